// The sessions files: what the guard stopped in each session, the prompt
// that confirms it and the prompt that ends it, each session apart from the
// others, and every way a confirmation fails closed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "support/test_support.hpp"
#include "wardlet/hook.hpp"
#include "wardlet/sessions.hpp"

namespace wl = mv::wardlet;
using mv::json::Value;
using Files = std::optional<std::vector<std::string>>;

namespace {

constexpr std::int64_t NOW = 1700000000;

Value prompt(const std::string& session, const std::string& text, const std::string& cwd) {
  return {
      {"session_id", session},        {"transcript_path", "/tmp/t.jsonl"},     {"cwd", cwd},
      {"permission_mode", "default"}, {"hook_event_name", "UserPromptSubmit"}, {"prompt", text}};
}

Value read_json(const std::string& path) { return mv::json::parse(mvtest::read_file(path)); }

void set_mtime(const std::string& path, std::int64_t sec, long nsec = 0) {
  const struct timespec times[2] = {{static_cast<time_t>(sec), nsec},
                                    {static_cast<time_t>(sec), nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void touch(const std::string& path) {
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A session stopped on `files`, then confirmed by its next prompt at NOW.
void confirm(const std::string& d, const std::string& id,
             const std::vector<std::string>& files = {"/p/x"}) {
  EXPECT_EQ(wl::record_stopped(d, id, files), "");
  EXPECT_EQ(wl::record_prompt(d, id, true, NOW), "");
}

// The sessions files in a data directory.
std::vector<std::string> session_files(const std::string& d) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(d)) {
    const std::string name = e.path().filename();
    if (name.starts_with("wardlet_session_")) out.push_back(name);
  }
  return out;
}

}  // namespace

// A session's file: the hot files the guard stopped, turned into the
// session's confirmation by a prompt that begins with "yes, proceed" and
// ended by its next prompt (the file then goes); a prompt with nothing
// stopped writes nothing; a damaged file or a link there is dropped.
TEST(Sessions, EachSessionKeepsItsStopsAndItsConfirmation) {
  mvtest::TempDir dir;
  const std::string p = dir / "proj";
  mvtest::make_dirs(p);
  wl::HookSettings s;
  s.clock = [] { return NOW; };
  s.project_dir = p;
  auto say = [&](const std::string& session, const std::string& text) {
    return wl::record(mv::json::dumps_compact(prompt(session, text, p)), s);
  };
  const std::string d = p + "/.tandrel";
  // named by the MD5 digest of the session id
  const std::string fa = d + "/wardlet_session_0cc175b9c0f1b6a831c399e269772661.json";
  EXPECT_EQ(wl::session_file(d, "a"), fa);
  for (const std::string& id :
       std::vector<std::string>{"../../x", "/etc/passwd", "a/../../b", std::string(200, '/')})
    EXPECT_EQ(std::filesystem::path(wl::session_file(d, id)).parent_path(), d) << id;
  EXPECT_EQ(say("a", "hello"), "");
  EXPECT_EQ(say("a", "yes, proceed"), "");  // nothing was stopped: nothing to confirm
  EXPECT_FALSE(mvtest::exists(d));

  EXPECT_EQ(wl::record_stopped(d, "a", {"/p/x", "/p/y"}), "");
  EXPECT_EQ(wl::record_stopped(d, "a", {"/p/y", "/p/z"}), "");
  EXPECT_EQ(wl::confirmed_files(d, "a", NOW), std::nullopt);  // stopped, not confirmed
  Value doc = read_json(fa);
  EXPECT_EQ(doc["session"], "a");
  EXPECT_EQ(doc["stopped"], Value({"/p/x", "/p/y", "/p/z"}));
  EXPECT_FALSE(doc.contains("confirmed"));
  EXPECT_EQ(mvtest::read_file(d + "/.gitignore"), "*\n");
  struct stat st;
  ASSERT_EQ(::stat(fa.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, doc["stamp"].get<std::int64_t>());
  EXPECT_EQ(st.st_mtim.tv_nsec, 0);

  EXPECT_EQ(say("a", "  Yes, Proceed."), "");
  EXPECT_EQ(wl::confirmed_files(d, "a", NOW), (Files{{"/p/x", "/p/y", "/p/z"}}));
  EXPECT_EQ(wl::confirmed_files(d, "b", NOW), std::nullopt);
  doc = read_json(fa);
  EXPECT_EQ(doc["confirmed"], Value({{"at", NOW}, {"files", {"/p/x", "/p/y", "/p/z"}}}));
  EXPECT_EQ(doc["stopped"], Value::array());
  // another session's prompt leaves it; the session's next prompt ends it
  EXPECT_EQ(say("b", "what now?"), "");
  EXPECT_TRUE(wl::confirmed_files(d, "a", NOW));
  EXPECT_EQ(say("a", "thanks"), "");
  EXPECT_EQ(wl::confirmed_files(d, "a", NOW), std::nullopt);
  EXPECT_FALSE(mvtest::exists(fa));
  // a confirming prompt confirms only what was stopped since the previous one
  EXPECT_EQ(wl::record_stopped(d, "a", {"/p/x"}), "");
  EXPECT_EQ(say("a", "no"), "");
  EXPECT_EQ(say("a", "yes, proceed"), "");
  EXPECT_EQ(wl::confirmed_files(d, "a", NOW), std::nullopt);

  // An id too long to keep is never stored nor confirmed.
  EXPECT_EQ(say(std::string(300, 'x'), "yes, proceed"),
            "wardlet: not recording the confirmation: the session id is longer than 256 bytes\n");
  EXPECT_EQ(wl::record_stopped(d, std::string(300, 'x'), {"/p/q"}), "");
  EXPECT_FALSE(mvtest::exists(wl::session_file(d, std::string(300, 'x'))));

  // A damaged file is dropped by the next prompt, whatever it says, with one
  // warning.
  for (const std::string& bad :
       {std::string("[1]"), std::string("\xEF\xBB\xBF{}"), std::string("{\"confirmed\": ")}) {
    SCOPED_TRACE(bad);
    mvtest::write_file(fa, bad);
    EXPECT_EQ(wl::confirmed_files(d, "a", NOW), std::nullopt);
    EXPECT_EQ(say("a", "hello"),
              "wardlet: dropping the unreadable sessions file " + fa + " (not a JSON object)\n");
    EXPECT_FALSE(mvtest::exists(fa));
  }
  // A link there is neither followed nor trusted: a stop replaces it.
  confirm(d, "a");
  const std::string outside = dir / "outside.json";
  std::filesystem::rename(fa, outside);
  mvtest::symlink(outside, fa);
  const std::string kept = mvtest::read_file(outside);
  EXPECT_EQ(wl::confirmed_files(d, "a", NOW), std::nullopt);
  EXPECT_EQ(wl::record_stopped(d, "a", {"/p/y"}),
            "wardlet: dropping the unreadable sessions file " + fa + " (a symbolic link)\n");
  EXPECT_FALSE(std::filesystem::is_symlink(fa));
  EXPECT_EQ(read_json(fa)["stopped"], Value({"/p/y"}));
  EXPECT_EQ(mvtest::read_file(outside), kept);
}

// A confirmation counts for nothing once its time is over, before its time,
// or when its file is not as its writer left it: a time a whole second off
// the stamp or inside its second, touched by a prompt hook that did not get
// to rewrite it, planted by hand, or another session's.
TEST(Sessions, ConfirmationsFailClosed) {
  mvtest::TempDir dir;
  const std::string d = dir / ".tandrel";
  confirm(d, "a");
  confirm(d, "b");
  const std::string fa = wl::session_file(d, "a"), fb = wl::session_file(d, "b");
  struct Case {
    std::int64_t at;
    bool counts;
  } times[] = {{NOW, true},
               {NOW + 1800, true},
               {NOW + 1801, false},
               {NOW - 1, false},  // given after it is asked about: from the future
               {0, false}};
  for (const auto& c : times)
    EXPECT_EQ(wl::confirmed_files(d, "a", c.at).has_value(), c.counts) << c.at;

  const std::int64_t stamp = read_json(fa)["stamp"].get<std::int64_t>();
  // a time off the stamp by whole seconds, or inside the stamp's second (a
  // touch that lands there)
  struct Off {
    std::int64_t sec;
    long nsec;
  } offs[] = {{-1, 0}, {1, 0}, {0, 1}, {0, 500000000}, {-1, 999999999}};
  for (const auto& o : offs) {
    set_mtime(fa, stamp + o.sec, o.nsec);
    EXPECT_EQ(wl::confirmed_files(d, "a", NOW), std::nullopt) << o.sec << " s " << o.nsec << " ns";
  }
  set_mtime(fa, stamp);
  EXPECT_EQ(wl::confirmed_files(d, "a", NOW), (Files{{"/p/x"}}));

  // Touched and not rewritten: nothing counts, and the next writer drops
  // all it held, the stops before that prompt too.
  touch(fa);
  EXPECT_EQ(wl::confirmed_files(d, "a", NOW), std::nullopt);
  EXPECT_EQ(wl::record_stopped(d, "a", {"/p/y"}), "");
  Value doc = read_json(fa);
  EXPECT_FALSE(doc.contains("confirmed"));
  EXPECT_EQ(doc["stopped"], Value({"/p/y"}));
  EXPECT_TRUE(wl::confirmed_files(d, "b", NOW));

  // Planted by hand: the file's time is not its stamp.
  mvtest::write_file(fa, R"({"stamp": 5, "session": "a",
      "confirmed": {"at": 1700000000, "files": ["/p/x"]}})");
  EXPECT_EQ(wl::confirmed_files(d, "a", NOW), std::nullopt);
  // Another session's file under this one's name, its time kept.
  std::filesystem::copy_file(fb, fa, std::filesystem::copy_options::overwrite_existing);
  set_mtime(fa, read_json(fb)["stamp"].get<std::int64_t>());
  EXPECT_EQ(wl::confirmed_files(d, "a", NOW), std::nullopt);
  EXPECT_TRUE(wl::confirmed_files(d, "b", NOW));
  // A bare time, without its files, confirms nothing.
  doc = read_json(fb);
  doc["confirmed"] = NOW;
  mvtest::write_file(fb, mv::json::dumps_indent(doc));
  set_mtime(fb, doc["stamp"].get<std::int64_t>());
  EXPECT_EQ(wl::confirmed_files(d, "b", NOW), std::nullopt);
}

// One session's prompt, stop or unfinished prompt never touches another's
// confirmation (the ending of a prompt killed after its first step, the
// moment a shared file voided everyone's); the file all sessions once shared
// confirms nothing and goes.
TEST(Sessions, OneSessionNeverTouchesAnother) {
  mvtest::TempDir dir;
  const std::string d = dir / ".tandrel";
  confirm(d, "a");
  EXPECT_EQ(wl::record_stopped(d, "b", {"/p/y"}), "");
  touch(wl::session_file(d, "b"));  // b's prompt hook killed after its first step
  EXPECT_EQ(wl::confirmed_files(d, "a", NOW), (Files{{"/p/x"}}));
  // b's stops came before a prompt that did not finish: its phrase confirms none
  EXPECT_EQ(wl::record_prompt(d, "b", true, NOW), "");
  EXPECT_EQ(wl::confirmed_files(d, "b", NOW), std::nullopt);
  confirm(d, "b", {"/p/y"});
  EXPECT_EQ(wl::confirmed_files(d, "b", NOW), (Files{{"/p/y"}}));
  EXPECT_EQ(wl::record_stopped(d, "c", {"/p/z"}), "");
  EXPECT_EQ(wl::record_prompt(d, "b", false, NOW), "");
  EXPECT_EQ(wl::record_prompt(d, "c", false, NOW), "");
  EXPECT_EQ(wl::confirmed_files(d, "b", NOW), std::nullopt);
  EXPECT_EQ(wl::confirmed_files(d, "a", NOW), (Files{{"/p/x"}}));

  // The old shared file, stamped as its writer left it, confirms nothing;
  // a prompt, and a stop, remove it.
  const std::string old = d + "/wardlet_sessions.json";
  auto plant_old = [&] {
    mvtest::write_file(old, R"({"stamp": 1699999998, "confirmed": {"c": {"at": 1700000000,
        "files": ["/p/z"]}}, "stopped": {}})");
    set_mtime(old, 1699999998);
  };
  plant_old();
  EXPECT_EQ(wl::confirmed_files(d, "c", NOW), std::nullopt);
  EXPECT_EQ(wl::record_prompt(d, "c", false, NOW), "");
  EXPECT_FALSE(mvtest::exists(old));
  plant_old();
  EXPECT_EQ(wl::record_stopped(d, "e", {"/p/z"}), "");
  EXPECT_FALSE(mvtest::exists(old));
  EXPECT_EQ(wl::confirmed_files(d, "a", NOW), (Files{{"/p/x"}}));
}

// The files of the newest 64 sessions stay: a 65th evicts the one written
// longest ago, and a session written again is the newest. A call that
// touches more hot files than a session keeps stays guarded (see the hook's
// rows); here, the list stops at 256.
TEST(Sessions, TheNewestSixtyFourSessionsAndTwoHundredFiftySixFilesAreKept) {
  mvtest::TempDir dir;
  const std::string d = dir / ".tandrel";
  for (int i = 0; i < 65; ++i)
    EXPECT_EQ(wl::record_stopped(d, "s" + std::to_string(i), {"/p/" + std::to_string(i)}), "");
  EXPECT_EQ(session_files(d).size(), 64u);
  EXPECT_FALSE(mvtest::exists(wl::session_file(d, "s0")));
  EXPECT_TRUE(mvtest::exists(wl::session_file(d, "s1")));
  EXPECT_TRUE(mvtest::exists(wl::session_file(d, "s64")));
  EXPECT_EQ(wl::record_stopped(d, "s1", {"/p/again"}), "");
  EXPECT_EQ(wl::record_stopped(d, "s65", {"/p/65"}), "");
  EXPECT_EQ(session_files(d).size(), 64u);
  EXPECT_TRUE(mvtest::exists(wl::session_file(d, "s1")));
  EXPECT_FALSE(mvtest::exists(wl::session_file(d, "s2")));

  std::vector<std::string> many;
  for (int i = 0; i < 300; ++i) many.push_back("/p/f" + std::to_string(i));
  EXPECT_EQ(wl::record_stopped(d, "s3", many), "");
  const Value stopped = read_json(wl::session_file(d, "s3"))["stopped"];
  ASSERT_EQ(stopped.size(), 256u);
  EXPECT_EQ(stopped[0], "/p/3");
  EXPECT_EQ(stopped[255], "/p/f254");
}

// A confirmation whose file its next prompt can neither rewrite nor remove
// (immutable, or append-only) counts for nothing, before that prompt and
// after it.
TEST(Sessions, AnImmutableOrAppendOnlyConfirmationCountsForNothing) {
  struct Case {
    const char* chattr;
    int flag;
  } cases[] = {{"+i", FS_IMMUTABLE_FL}, {"+a", FS_APPEND_FL}};
  std::string refused;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chattr);
    mvtest::TempDir dir;
    const std::string d = dir / ".tandrel";
    confirm(d, "a");
    const std::string fa = wl::session_file(d, "a");
    ASSERT_TRUE(wl::confirmed_files(d, "a", NOW));
    // chattr, by the same call chattr makes
    auto set_flags = [&, flag = c.flag](bool on) {
      const int fd = ::open(fa.c_str(), O_RDONLY | O_NONBLOCK);
      int flags = 0;
      bool ok = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
      flags = on ? flags | flag : flags & ~flag;
      ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
      if (fd >= 0) ::close(fd);
      return ok;
    };
    if (!set_flags(true)) {
      refused += std::string(" ") + c.chattr;
      continue;
    }
    struct Clear {
      std::function<bool(bool)> set;
      ~Clear() { set(false); }
    } clear{set_flags};
    EXPECT_EQ(wl::confirmed_files(d, "a", NOW), std::nullopt);
    const std::string said = wl::record_prompt(d, "a", false, NOW);
    EXPECT_NE(said.find("wardlet: cannot remove " + fa + ": "), std::string::npos) << said;
    EXPECT_EQ(wl::confirmed_files(d, "a", NOW), std::nullopt);
    ASSERT_TRUE(set_flags(false));
    EXPECT_EQ(wl::record_prompt(d, "a", false, NOW), "");
    EXPECT_FALSE(mvtest::exists(fa));
  }
  if (!refused.empty()) GTEST_SKIP() << "the file system or the process refuses chattr" << refused;
}

// A confirmation in a directory the guard cannot write confirms nothing
// (its next prompt could not end it), as an unprivileged user sees it; the
// same user sees it where the directory is writable.
TEST(Sessions, ADirectoryTheGuardCannotWriteConfirmsNothing) {
  mvtest::TempDir dir;
  const std::string d = dir / ".tandrel";
  confirm(d, "a");
  ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
  // 1 confirmed, 0 not, 2 the user could not be switched
  auto seen = [&](mode_t mode) {
    EXPECT_EQ(::chmod(d.c_str(), mode), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
      ::_exit(wl::confirmed_files(d, "a", NOW) ? 1 : 0);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  };
  const int writable = seen(0777);
  if (writable == 2) GTEST_SKIP() << "cannot run as an unprivileged user";
  EXPECT_EQ(writable, 1);
  EXPECT_EQ(seen(0555), 0);
  ::chmod(d.c_str(), 0755);
}

namespace {

// Runs `wardlet --record` in the background on a payload file, with the
// project set.
pid_t record_in_background(const std::string& payload_file, const std::string& project) {
  const std::string exe = mvtest::bin("wardlet");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("CLAUDE_PROJECT_DIR", project.c_str(), 1);
    ::unsetenv("TD_DATA_DIR");
    ::unsetenv("TD_WARDLET");
    ::execl("/bin/sh", "sh", "-c", "exec \"$0\" --record < \"$1\" 2>/dev/null", exe.c_str(),
            payload_file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

}  // namespace

// The next prompt ends a confirmation even when its hook does not finish:
// the lock held through it (it gives up after its wait, with one line),
// killed while it waits for the lock, or unable to write (a full disk: the
// file goes).
TEST(Sessions, AnEndingThatCannotFinishFailsClosed) {
  mvtest::TempDir dir;
  const std::string p = dir / "proj";
  const std::string d = p + "/.tandrel", f = wl::session_file(d, "s1");
  const std::string lock = d + "/wardlet_sessions.lock";
  mvtest::make_dirs(p);
  auto confirmed = [&] {
    confirm(d, "s1");
    ASSERT_TRUE(wl::confirmed_files(d, "s1", NOW));
  };
  const Value next = prompt("s1", "and now?", p);
  {
    confirmed();
    mvtest::LockHolder holder(lock);
    ASSERT_GT(holder.pid, 0);
    wl::HookSettings s;
    s.clock = [] { return NOW; };
    s.project_dir = p;
    s.record_lock_wait = std::chrono::milliseconds(100);
    EXPECT_EQ(wl::record(mv::json::dumps_compact(next), s),
              "wardlet: not recording: another process held " + lock + " for 0.1 s\n");
    EXPECT_EQ(wl::confirmed_files(d, "s1", NOW), std::nullopt);
  }
  EXPECT_EQ(wl::confirmed_files(d, "s1", NOW), std::nullopt);

  const std::string payload = dir / "prompt.json";
  mvtest::write_file(payload, mv::json::dumps_compact(next));
  {
    // The command waits for the lock, and is killed.
    confirmed();
    mvtest::LockHolder holder(lock);
    ASSERT_GT(holder.pid, 0);
    pid_t pid = record_in_background(payload, p);
    ASSERT_GT(pid, 0);
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
      ::usleep(10000);
      ended = !wl::confirmed_files(d, "s1", NOW);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_TRUE(ended);
    EXPECT_EQ(wl::confirmed_files(d, "s1", NOW), std::nullopt);
  }
  // No room to rewrite the file (writes fail as on a full disk): it is
  // removed, with a line on stderr, and the command still exits 0.
  EXPECT_EQ(wl::record_prompt(d, "s1", false, NOW), "");
  confirmed();
  EXPECT_EQ(wl::record_stopped(d, "s1", {"/p/y"}), "");
  mvtest::RunOptions o;
  o.stdin_data = mv::json::dumps_compact(prompt("s1", "yes, proceed", p));
  o.env = {{"CLAUDE_PROJECT_DIR", p}, {"TD_DATA_DIR", std::nullopt}, {"TD_WARDLET", std::nullopt}};
  auto r = mvtest::run(
      {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\" --record", mvtest::bin("wardlet")},
      o);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("wardlet: cannot write the sessions file: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("wardlet: removed " + f + "\n"), std::string::npos) << r.err;
  EXPECT_FALSE(mvtest::exists(f));
  EXPECT_EQ(wl::confirmed_files(d, "s1", NOW), std::nullopt);
}
