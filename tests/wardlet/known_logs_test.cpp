// The logs the guard reads besides its own and those above a target: the
// list of known logs, the sessions started below a directory a command
// deletes, the files named from the session's directory, and the bounds on
// what one call reads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/fs.hpp"
#include "common/json.hpp"
#include "support/test_support.hpp"
#include "wardlet/action_log.hpp"
#include "wardlet/hook.hpp"
#include "wardlet/log_registry.hpp"

namespace wl = mv::wardlet;
using mv::json::Value;
using Strings = std::vector<std::string>;

namespace {

constexpr std::int64_t NOW = 1700000000;

// A project p/NAME below `dir` with a log: its data directory.
std::string log_under(const mvtest::TempDir& dir, const std::string& name) {
  const std::string d = dir / ("p/" + name + "/.tandrel");
  mvtest::write_file(d + "/chat_action_graph.json", "{}");
  return d;
}

// An entry of the list as the recorder writes it.
Value entry(const std::string& d, std::int64_t t) { return Value{{"dir", d}, {"recorded", t}}; }

std::string call(const std::string& event, const std::string& cwd, const std::string& tool,
                 const Value& input) {
  return mv::json::dumps_compact(Value{{"session_id", "s-" + cwd},
                                       {"transcript_path", "/tmp/t.jsonl"},
                                       {"cwd", cwd},
                                       {"permission_mode", "default"},
                                       {"hook_event_name", event},
                                       {"tool_name", tool},
                                       {"tool_input", input}});
}

// An installation (its data directory holds the known logs) and the
// sessions that run in it, each with the hooks in ~/.claude/settings.json:
// its project is the directory it was started in.
struct Installation {
  mvtest::TempDir dir;
  std::string data = dir / "install/bin/data";
  std::string home = dir / "home";

  wl::HookSettings settings(const std::string& session_dir, bool known = true) const {
    wl::HookSettings s;
    s.clock = [] { return NOW; };
    s.home = home;
    s.project_dir = session_dir;
    if (known) s.known_logs_dir = data;
    return s;
  }
  // The session started in `cwd` edits (or reads) `file` (relative to cwd)
  // `times` times.
  void edit(const std::string& cwd, const std::string& file, int times,
            const char* tool = "Edit") const {
    mvtest::write_file(cwd + "/" + file, "x\n");
    for (int i = 0; i < times; ++i)
      EXPECT_EQ(wl::record(call("PostToolUse", cwd, tool, {{"file_path", cwd + "/" + file}}),
                           settings(cwd)),
                "");
  }
  wl::Verdict guard(const std::string& cwd, const std::string& cmd, bool known = true) const {
    return wl::evaluate(call("PreToolUse", cwd, "Bash", {{"command", cmd}}), settings(cwd, known));
  }
};

// The files a message lists, each line as it stands.
Strings listed(const std::string& message) {
  Strings out;
  std::size_t at = message.find("affected:\n\n");
  if (at == std::string::npos) return out;
  at += 11;
  while (at < message.size() && message.compare(at, 2, "  ") == 0) {
    const std::size_t end = message.find('\n', at);
    out.push_back(message.substr(at + 2, message.find("  [", at) - at - 2));
    at = end + 1;
  }
  return out;
}

}  // namespace

// A session started below a directory a command deletes is seen through the
// list of known logs: its log lies below the target, not above it.
TEST(KnownLogs, SessionsStartedBelowATargetAreSeen) {
  Installation in;
  const std::string root = in.dir / "proj";
  in.edit(root + "/src/flask", "app.py", 2);
  in.edit(root + "/packages/api", "src/app.ts", 2);
  mvtest::make_dirs(root + "/packages/web/src");
  const std::string py = "src/flask/app.py", ts = "packages/api/src/app.ts";
  struct Case {
    std::string cmd;
    Strings files;
  } cases[] = {
      {"rm -rf src/flask", {py}},
      {"rm -rf src", {py}},
      {"rm -rf .", {ts, py}},                     // equal scores: the order the logs are read
      {"find . -name '*.py' -delete", {py}},  // of find's start path, what its tests match
      {"find . -type f -delete", {ts, py}},
      {"rm -rf packages", {ts}},
      {"rm -rf packages/*/src", {ts}},
      {"find packages -name '*.ts' -delete", {ts}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    const wl::Verdict v = in.guard(root, c.cmd);
    EXPECT_EQ(v.status, wl::Status::Block);
    EXPECT_EQ(v.message.rfind("Mossvane Wardlet [HARD BLOCK]\nOperation: bash: " + c.cmd + "\n", 0),
              0u)
        << v.message;
    EXPECT_EQ(listed(v.message), c.files);
  }
  // Without the list only the nearer target finds it.
  EXPECT_EQ(in.guard(root, "rm -rf src/flask", false).status, wl::Status::Block);
  EXPECT_EQ(in.guard(root, "rm -rf src", false).status, wl::Status::Allow);
  // Targets that hold no such session stay allowed.
  EXPECT_EQ(in.guard(root, "rm -rf packages/web", true).status, wl::Status::Allow);
  EXPECT_EQ(in.guard(root, "rm -rf packages/*/lib", true).status, wl::Status::Allow);
  // TD_DATA_DIR set: that log alone.
  wl::HookSettings s = in.settings(root);
  s.td_data_dir = root + "/.tandrel";
  mvtest::write_file(root + "/.tandrel/chat_action_graph.json", "{\"actions\": []}");
  EXPECT_EQ(wl::evaluate(call("PreToolUse", root, "Bash", {{"command", "rm -rf src"}}), s).status,
            wl::Status::Allow);
}

// Every message names a file from the session's directory: relative inside
// it, absolute outside it, whichever log recorded it.
TEST(KnownLogs, FilesAreNamedFromTheSessionsDirectory) {
  Installation in;
  const std::string home = in.home;
  const std::string proj = home + "/proj";
  in.edit(home, "proj/src/flask/config.py", 2);  // a session started in $HOME
  in.edit(proj + "/src/flask", "app.py", 2);
  in.edit(proj, "docs/guide.md", 2);
  struct Case {
    std::string cwd, cmd;
    Strings files;
  } cases[] = {
      {proj, "rm -rf src", {"src/flask/config.py", "src/flask/app.py"}},
      {proj + "/src", "rm -rf flask/app.py", {"flask/app.py"}},
      {proj + "/src/flask", "rm -rf ../../docs", {proj + "/docs/guide.md"}},
      {home, "rm -rf proj/src/flask/config.py", {"proj/src/flask/config.py"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cwd + ": " + c.cmd);
    const wl::Verdict v = in.guard(c.cwd, c.cmd);
    EXPECT_EQ(v.status, wl::Status::Block);
    Strings got = listed(v.message);
    std::sort(got.begin(), got.end());
    Strings want = c.files;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << v.message;
  }
  // A file tool's notice too.
  const wl::Verdict v =
      wl::evaluate(call("PreToolUse", proj, "Write", {{"file_path", proj + "/src/flask/app.py"}}),
                   in.settings(proj));
  EXPECT_TRUE(v.goes_ahead);
  EXPECT_EQ(listed(v.message), Strings{"src/flask/app.py"});
}

// The list: each log once, the newest 1,000 kept, entries whose log is
// gone dropped when it is rewritten, a list that cannot be written one line
// on stderr.
TEST(KnownLogs, TheListKeepsTheNewestLogsThatExist) {
  mvtest::TempDir dir;
  const std::string reg = dir / "data";
  const std::string file = reg + "/wardlet_logs.json";
  auto log_in = [&](const std::string& name) { return log_under(dir, name); };
  EXPECT_EQ(wl::known_logs(reg), Strings{});
  const std::string a = log_in("a"), b = log_in("b");
  EXPECT_EQ(wl::add_known_log(reg, a, NOW), "");
  EXPECT_EQ(wl::add_known_log(reg, dir / "p/b/./.tandrel", NOW + 1), "");  // resolved
  EXPECT_EQ(wl::add_known_log(reg, a, NOW + 2), "");  // recorded just now: left in place
  EXPECT_EQ(wl::known_logs(reg), (Strings{b, a}));
  EXPECT_EQ(mvtest::read_file(file),
            "{\n  \"logs\": [\n    {\n      \"dir\": " + mv::json::quote(b) +
                ",\n      \"recorded\": " + std::to_string(NOW + 1) + "\n    },\n    {\n" +
                "      \"dir\": " + mv::json::quote(a) + ",\n      \"recorded\": " +
                std::to_string(NOW) + "\n    }\n  ]\n}\n");

  // 1,001 listed, one's log gone: adding drops it and the oldest, and keeps
  // 1,000, the new one first.
  Value full = {{"logs", Value::array()}};
  for (int i = 0; i < 1000; ++i) {
    full["logs"].push_back(entry(log_in("n" + std::to_string(i)), NOW - i));
    if (i == 500) full["logs"].push_back(entry(dir / "p/gone/.tandrel", NOW - i));
  }
  mvtest::write_file(file, mv::json::dumps_indent(full));
  const std::string c = log_in("c");
  EXPECT_EQ(wl::add_known_log(reg, c, NOW + 10), "");
  Strings got = wl::known_logs(reg);
  ASSERT_EQ(got.size(), 1000u);
  EXPECT_EQ(got.front(), c);
  EXPECT_EQ(got[501], log_in("n500"));
  EXPECT_EQ(got[502], log_in("n501"));
  EXPECT_EQ(got.back(), log_in("n998"));
  // A listed log whose time is stale moves to the front and stands there
  // once: the full list still keeps 1,000.
  EXPECT_EQ(wl::add_known_log(reg, log_in("n700"), NOW + 100), "");
  got = wl::known_logs(reg);
  ASSERT_EQ(got.size(), 1000u);
  EXPECT_EQ(got.front(), log_in("n700"));
  EXPECT_EQ(std::count(got.begin(), got.end(), log_in("n700")), 1);
  EXPECT_EQ(got.back(), log_in("n998"));

  // A damaged list is started anew; entries that are no absolute path are
  // not read, nor is what follows the point where it stops parsing.
  mvtest::write_file(file, "{\"logs\": [\"rel/.tandrel\", 7, {\"dir\": \"" + a +
                               "\"}, {\"dir\": 1}, \"" + b + "\", {\"dir\": \"" + a +
                               "/x\\u0000y\"}, \"/z\\u0000\"]}");
  EXPECT_EQ(wl::known_logs(reg), (Strings{a, b}));
  mvtest::write_file(file, "{\"logs\": [{\"dir\": \"" + a + "\"}, {\"dir\": \"" + b + "\" ,,]}");
  EXPECT_EQ(wl::known_logs(reg), Strings{a});
  for (const char* damaged : {"not json", "[\"/x/.tandrel\"]", "{\"other\": [\"/x/.tandrel\"]}"}) {
    mvtest::write_file(file, damaged);
    EXPECT_EQ(wl::known_logs(reg), Strings{}) << damaged;
  }
  EXPECT_EQ(wl::add_known_log(reg, b, NOW), "");
  EXPECT_EQ(wl::known_logs(reg), Strings{b});

  // Cannot be written: one line, nothing else.
  mvtest::write_file(dir / "file", "");
  const std::string said = wl::add_known_log(dir / "file/data", a, NOW);
  EXPECT_EQ(said.rfind("wardlet: cannot add " + a + " to the known logs in ", 0), 0u) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
  // Its lock held elsewhere: the wait ends, with one line worded as the
  // other locks' are.
  const int fd = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_EQ(wl::add_known_log(reg, c, NOW), "wardlet: cannot add " + c + " to the known logs in " +
                                                file + ": another process held " + file +
                                                ".lock for 2 s\n");
  ::close(fd);
  EXPECT_EQ(wl::add_known_log(reg, c, NOW), "");
  EXPECT_EQ(wl::known_logs(reg), (Strings{c, b}));
}

// A listed log moves up when its recorder writes: its place is its last
// record's, to within a minute, so a busy session does not rewrite the list
// on every record, and a clock set back moves it again.
TEST(KnownLogs, LogsAreOrderedByTheirLastRecord) {
  mvtest::TempDir dir;
  const std::string reg = dir / "data";
  const std::string file = reg + "/wardlet_logs.json";
  auto log_in = [&](const std::string& name) { return log_under(dir, name); };
  // The first listed of 1,000 logs; its session records two minutes ago,
  // then 999 other logs are listed (998 of them planted in front of it, in
  // no order): it stays, and the old ones go.
  const std::string busy = log_in("busy");
  Value list = {{"logs", Value::array()}};
  for (int i = 998; i >= 0; --i)
    list["logs"].push_back(entry(log_in("old" + std::to_string(i)), NOW - 3600 + i));
  list["logs"].push_back(entry(busy, NOW - 7200));
  mvtest::write_file(file, mv::json::dumps_indent(list));
  EXPECT_EQ(wl::add_known_log(reg, busy, NOW - 120), "");
  EXPECT_EQ(wl::known_logs(reg).front(), busy);
  list = mv::json::parse(mvtest::read_file(file));
  ASSERT_EQ(list["logs"].size(), 1000u);
  for (int i = 0; i < 998; ++i)
    list["logs"].insert(list["logs"].begin(),
                        entry(log_in("new" + std::to_string(i)), NOW - 60 + i % 7));
  mvtest::write_file(file, mv::json::dumps_indent(list));
  EXPECT_EQ(wl::add_known_log(reg, log_in("last"), NOW), "");
  Strings got = wl::known_logs(reg);
  ASSERT_EQ(got.size(), 1000u);
  EXPECT_EQ(got.front(), log_in("last"));
  EXPECT_EQ(got.back(), busy);
  EXPECT_EQ(std::count(got.begin(), got.end(), log_in("old998")), 0);

  // Rewritten only when its time is more than a minute off.
  mvtest::TempDir other;
  const std::string reg2 = other / "data", file2 = reg2 + "/wardlet_logs.json";
  const std::string first = log_in("first"), second = log_in("second");
  ASSERT_EQ(wl::add_known_log(reg2, second, NOW), "");
  ASSERT_EQ(wl::add_known_log(reg2, first, NOW), "");
  const std::string before = mvtest::read_file(file2);
  struct Case {
    std::int64_t at;
    bool rewritten;
  } cases[] = {
      {NOW + 30, false},
      {NOW + 60, false},
      {NOW + 61, true},  // second moves up
      {NOW - 1, true},   // a clock set back
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    const std::string was = mvtest::read_file(file2);
    EXPECT_EQ(wl::add_known_log(reg2, second, c.at), "");
    EXPECT_EQ(mvtest::read_file(file2) != was, c.rewritten);
    if (c.rewritten) {
      EXPECT_EQ(wl::known_logs(reg2), (Strings{second, first}));
      EXPECT_EQ(mv::json::parse(mvtest::read_file(file2))["logs"][0]["recorded"], c.at);
    }
  }
  EXPECT_NE(before, mvtest::read_file(file2));
}

// What the reader takes is bounded whatever the file holds: the first
// 1,000 entries and the first 16 MiB; the next rewrite leaves a list of its
// own.
TEST(KnownLogs, TheReaderReadsABoundedPart) {
  mvtest::TempDir dir;
  const std::string reg = dir / "data";
  const std::string file = reg + "/wardlet_logs.json";
  const std::string a = dir / "p/a/.tandrel";
  mvtest::write_file(a + "/chat_action_graph.json", "{}");
  // A planted list of 3.4 million entries, 32 MiB.
  std::string planted = "{\"logs\": [";
  planted.reserve(33u << 20);
  for (int i = 0; i < 3400000; ++i) {
    if (i) planted += ", ";
    planted += "\"/n/" + std::to_string(i) + "\"";
  }
  planted += "]}";
  ASSERT_GT(planted.size(), 32u << 20);
  mvtest::write_file(file, planted);
  Strings got = wl::known_logs(reg);
  ASSERT_EQ(got.size(), 1000u);
  EXPECT_EQ(got.front(), "/n/999");  // plain paths: the last read is the newest
  EXPECT_EQ(got.back(), "/n/0");
  EXPECT_EQ(wl::add_known_log(reg, a, NOW), "");
  EXPECT_EQ(wl::known_logs(reg), Strings{a});  // the others' logs are gone
  EXPECT_LT(mvtest::read_file(file).size(), 1000u);

  // Bytes: an entry that ends past the bound is not read, those before it
  // are.
  const std::string pad(16u << 20, ' ');
  mvtest::write_file(file, "{\"logs\": [\"/x/.tandrel\"," + pad + "\"/y/.tandrel\"]}");
  EXPECT_EQ(wl::known_logs(reg), Strings{"/x/.tandrel"});
  mvtest::write_file(file, "{\"logs\": [\"/x/.tandrel\"," + pad.substr(100) + "\"/y/.tandrel\"]}");
  EXPECT_EQ(wl::known_logs(reg), (Strings{"/y/.tandrel", "/x/.tandrel"}));
}

// One entry per directory, in its resolved form: the writer resolves what
// it adds; the reader reads an entry not in normal form as it resolves.
TEST(KnownLogs, OneSpellingPerDirectory) {
  mvtest::TempDir dir;
  const std::string reg = dir / "data";
  const std::string file = reg + "/wardlet_logs.json";
  const std::string p = mv::fs::resolve(dir / "p");
  const std::string src = p + "/src/.tandrel";
  mvtest::write_file(src + "/chat_action_graph.json", "{}");
  for (const std::string& spelling :
       {p + "/src/../src/.tandrel", p + "/./src/./.tandrel", p + "/src/.tandrel/",
        p + "//src//.tandrel"}) {
    EXPECT_EQ(wl::add_known_log(reg, spelling, NOW), "") << spelling;
    EXPECT_EQ(wl::known_logs(reg), Strings{src}) << spelling;
    const Value logs = mv::json::parse(mvtest::read_file(file))["logs"];
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0]["dir"], src);
  }
  // Planted spellings: the links on the way count ("link/.." is the
  // parent of the link's target, not p).
  mvtest::make_dirs(p + "/deep/down");
  ASSERT_EQ(::symlink((p + "/deep/down").c_str(), (p + "/link").c_str()), 0);
  mvtest::write_file(p + "/deep/src/.tandrel/chat_action_graph.json", "{}");
  Value planted = {{"logs",
                    {p + "/src/./.tandrel", p + "//src/.tandrel/", p + "/x/../src/.tandrel", src,
                     p + "/link/../src/.tandrel"}}};
  mvtest::write_file(file, mv::json::dumps_indent(planted));
  EXPECT_EQ(wl::known_logs(reg), (Strings{p + "/deep/src/.tandrel", src}));
}

// The list's lock is taken as `.tandrel`'s locks are: a directory or a link
// at its path does not stop registration, and the shipped wait lets a
// holder that lets go soon be waited for. Temporary files a killed writer
// left go after ten minutes.
TEST(KnownLogs, TheListsLockAndTemporaryFiles) {
  mvtest::TempDir dir;
  const std::string reg = dir / "data";
  const std::string lock = reg + "/wardlet_logs.json.lock";
  const std::string a = dir / "p/a/.tandrel";
  mvtest::write_file(a + "/chat_action_graph.json", "{}");
  std::int64_t at = NOW;
  // A directory that cannot be removed.
  mvtest::write_file(lock + "/held", "");
  EXPECT_EQ(wl::add_known_log(reg, a, at += 100), "");
  EXPECT_EQ(wl::known_logs(reg), Strings{a});
  // A link: replaced, its target never created.
  mv::fs::make_dirs(dir / "elsewhere");
  std::filesystem::remove_all(lock);
  ASSERT_EQ(::symlink((dir / "elsewhere/planted").c_str(), lock.c_str()), 0);
  EXPECT_EQ(wl::add_known_log(reg, a, at += 100), "");
  EXPECT_FALSE(mv::fs::lexists(dir / "elsewhere/planted"));
  EXPECT_TRUE(mv::fs::is_regular(lock) && !mv::fs::is_symlink(lock));

  // A holder that lets go after 300 ms is waited for.
  const int fd = ::open(lock.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  std::thread holder([fd] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::close(fd);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(wl::add_known_log(reg, a, at += 100), "");
  const auto took = std::chrono::steady_clock::now() - start;
  holder.join();
  EXPECT_GE(took, std::chrono::milliseconds(290));
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(mv::json::parse(mvtest::read_file(reg + "/wardlet_logs.json"))["logs"][0]["recorded"],
            at);

  // Temporary files: those older than ten minutes go at the next rewrite.
  const std::string old_tmp = reg + "/.wardlet_logs.json.tmp-old1",
                    new_tmp = reg + "/.wardlet_logs.json.tmp-new1",
                    other = reg + "/.other.json.tmp-old2";
  for (const auto& f : {old_tmp, new_tmp, other}) mvtest::write_file(f, "{");
  const std::time_t now = std::time(nullptr);
  for (const auto& f : {old_tmp, other}) {
    const struct timeval tv[2] = {{now - 601, 0}, {now - 601, 0}};
    ASSERT_EQ(::utimes(f.c_str(), tv), 0);
  }
  EXPECT_EQ(wl::add_known_log(reg, a, at += 100), "");
  EXPECT_FALSE(mv::fs::lexists(old_tmp));
  EXPECT_TRUE(mv::fs::lexists(new_tmp));
  EXPECT_TRUE(mv::fs::lexists(other));
}

// The recorder adds its log when it writes it; a list it cannot write costs
// one line on stderr and the action is recorded all the same.
TEST(KnownLogs, TheRecorderAddsItsLog) {
  Installation in;
  const std::string proj = in.dir / "proj";
  in.edit(proj, "a.py", 1);
  in.edit(proj, "b.py", 1);
  EXPECT_EQ(wl::known_logs(in.data), Strings{mv::fs::resolve(proj + "/.tandrel")});
  // a prompt writes no log
  mvtest::make_dirs(in.dir / "quiet");
  wl::record(call("UserPromptSubmit", in.dir / "quiet", "", Value::object()),
             in.settings(in.dir / "quiet"));
  EXPECT_EQ(wl::known_logs(in.data).size(), 1u);
  // the list's directory is a file
  wl::HookSettings s = in.settings(proj);
  mvtest::write_file(in.dir / "plain", "");
  s.known_logs_dir = in.dir / "plain";
  const std::string said =
      wl::record(call("PostToolUse", proj, "Read", {{"file_path", proj + "/a.py"}}), s);
  EXPECT_EQ(said.rfind("wardlet: cannot add ", 0), 0u) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
  EXPECT_EQ(mv::json::parse(mvtest::read_file(proj + "/.tandrel/chat_action_graph.json"))["actions"]
                .size(),
            3u);

  // Only a written log is listed: a record that waited for the log's lock
  // in vain, or could not replace the log, lists nothing.
  const std::string held = in.dir / "held", blocked = in.dir / "blocked";
  for (const auto& d : {held, blocked}) {
    mvtest::write_file(d + "/a.py", "x\n");
    EXPECT_EQ(wl::record(call("PostToolUse", d, "Read", {{"file_path", d + "/a.py"}}),
                         in.settings(d, false)),
              "");
  }
  const int fd = ::open((held + "/.tandrel/chat_action_graph.json.lock").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  std::filesystem::remove(blocked + "/.tandrel/chat_action_graph.json");
  mvtest::write_file(blocked + "/.tandrel/chat_action_graph.json/planted", "");
  for (const auto& d : {held, blocked}) {
    SCOPED_TRACE(d);
    wl::HookSettings quick = in.settings(d);
    quick.record_lock_wait = std::chrono::milliseconds(50);
    const std::string why =
        wl::record(call("PostToolUse", d, "Read", {{"file_path", d + "/a.py"}}), quick);
    EXPECT_NE(why, "");
    EXPECT_EQ(why.find("known logs"), std::string::npos) << why;
  }
  ::close(fd);
  EXPECT_EQ(wl::known_logs(in.data), Strings{mv::fs::resolve(proj + "/.tandrel")});
}

// One call reads at most 64 logs, and 64 MiB of logs in all, the nearest
// first; a log left unread makes a call that can reach its files at least a
// warning naming it.
TEST(KnownLogs, WhatOneCallReadsIsBounded) {
  Installation in;
  const std::string top = in.dir / "top";
  // 64 nested sessions below top and one beside them, each with a log; the
  // deepest edited a file twice, the others, recorded since, read something
  // once.
  Strings nested;
  for (std::string d = top; nested.size() < 64;) nested.push_back(d += "/d");
  const std::string d = nested.back();
  in.edit(d, "deep.py", 2);
  for (std::size_t i = 0; i + 1 < nested.size(); ++i) in.edit(nested[i], "f.py", 1, "Read");
  in.edit(top + "/other", "f.py", 1, "Read");
  mvtest::make_dirs(in.dir / "elsewhere");
  const std::string deep_log = d.substr(top.size() + 1) + "/.tandrel/chat_action_graph.json";
  wl::Verdict v = in.guard(top, "rm -rf .");
  EXPECT_EQ(v.status, wl::Status::Warn);
  EXPECT_EQ(v.message,
            "Mossvane Wardlet [WARNING]\nOperation: bash: rm -rf .\n\n"
            "These attention logs could not be read, so the files they know may be affected:\n\n"
            "  " +
                deep_log +
                "  [not read: one call reads 64 logs, 64 MiB]\n"
                "\nThis operation cannot be undone.\n"
                "Please confirm with the user before proceeding: a prompt saying 'yes, proceed' "
                "confirms. Do not run another command with the same effect.\n"
                "\n  (To bypass: start Claude Code with TD_WARDLET=0 in its environment)\n");
  // 64 logs are read, the most recently recorded: without the one beside,
  // the deep log is among them.
  EXPECT_EQ(in.guard(top, "rm -rf d").status, wl::Status::Block);
  // A target its files cannot lie below is not held up.
  EXPECT_EQ(in.guard(top, "rm -rf " + in.dir / "elsewhere").status, wl::Status::Allow);

  // Bytes: the own log first; one past what is left is not read.
  const std::string proj = in.dir / "proj";
  in.edit(proj + "/sub", "x.py", 2);
  mvtest::write_file(proj + "/.tandrel/chat_action_graph.json",
                     "{\"actions\": []}" + std::string((64u << 20) - 100, ' '));
  v = in.guard(proj, "rm -rf sub");
  EXPECT_EQ(v.status, wl::Status::Warn);
  EXPECT_NE(v.message.find("  sub/.tandrel/chat_action_graph.json  [not read: "), std::string::npos)
      << v.message;
  // An own log beyond the bound is not read either.
  ASSERT_EQ(::truncate((proj + "/.tandrel/chat_action_graph.json").c_str(), (64 << 20) + 1), 0);
  v = in.guard(proj, "rm -rf sub");
  EXPECT_NE(v.message.find("  .tandrel/chat_action_graph.json  [not read: "), std::string::npos)
      << v.message;
  EXPECT_EQ(v.status, wl::Status::Block);  // the session below is read now
}

// What a call's budget leaves unread is old: after the session's own log
// the logs are read most recently recorded first, whatever their place.
TEST(KnownLogs, TheNewestRecordedAreReadFirst) {
  Installation in;
  const std::string root = in.dir / "proj";
  mvtest::make_dirs(root);
  // 30 packages of 3,500 day-old reads, recorded one after the other; the
  // last recorded also edited hot.py twice three minutes ago. Together they
  // hold more actions than one call reads.
  for (int k = 0; k < 30; ++k) {
    const std::string pkg = root + "/packages/p" + (k < 10 ? "0" : "") + std::to_string(k);
    std::string text = "{\"actions\": [";
    for (int i = 0; i < 3500; ++i)
      text += std::string(i ? ", " : "") +
              "{\"kind\": \"read\", \"ts\": " + std::to_string(NOW - 86400) +
              ", \"payload\": {\"file\": \"f" + std::to_string(i) + ".py\"}}";
    if (k == 29) {
      mvtest::write_file(pkg + "/hot.py", "x\n");
      for (int i = 0; i < 2; ++i)
        text += ", {\"kind\": \"register_edit\", \"ts\": " + std::to_string(NOW - 180) +
                ", \"payload\": {\"file\": \"hot.py\"}}";
    }
    mvtest::write_file(pkg + "/.tandrel/chat_action_graph.json", text + "]}");
    ASSERT_EQ(wl::add_known_log(in.data, pkg + "/.tandrel", k == 29 ? NOW - 180 : NOW - 86400 + k),
              "");
  }
  wl::Verdict v = in.guard(root, "rm -rf packages");
  EXPECT_EQ(v.status, wl::Status::Block) << v.message;
  EXPECT_EQ(listed(v.message), Strings{"packages/p29/hot.py"});
  // the oldest is the rest left unread
  EXPECT_NE(v.message.find("  packages/p00/.tandrel/chat_action_graph.json  [not read: "),
            std::string::npos)
      << v.message;
}

// A list of plain paths, as earlier versions wrote it (each new log last,
// the oldest cut from the front), keeps its newest when it is rewritten.
TEST(KnownLogs, AnEarlierVersionsListKeepsItsNewest) {
  Installation in;
  const std::string root = in.dir / "proj";
  in.edit(root + "/packages/api", "src/app.ts", 2);
  Value plain = Value::array();
  for (int i = 0; i < 999; ++i) plain.push_back(log_under(in.dir, "n" + std::to_string(i)));
  plain.push_back(mv::fs::resolve(root + "/packages/api/.tandrel"));
  mvtest::write_file(in.data + "/wardlet_logs.json", mv::json::dumps_indent({{"logs", plain}}));
  EXPECT_EQ(wl::known_logs(in.data).front(), plain.back());
  EXPECT_EQ(in.guard(root, "rm -rf packages").status, wl::Status::Block);
  // another session records: the list is rewritten, newest first
  in.edit(in.dir / "elsewhere", "x.py", 1);
  const Strings got = wl::known_logs(in.data);
  ASSERT_EQ(got.size(), 1000u);
  EXPECT_EQ(got[0], mv::fs::resolve(in.dir / "elsewhere/.tandrel"));
  EXPECT_EQ(got[1], plain.back());
  EXPECT_EQ(got[999], plain[1]);  // the oldest went
  EXPECT_EQ(in.guard(root, "rm -rf packages").status, wl::Status::Block);
}

// As Claude Code runs the command: the list lies in the data directory
// beside the executable, where td keeps its data.
TEST(KnownLogs, TheCommandKeepsTheListBesideItself) {
  mvtest::TempDir dir;
  const std::string exe = mvtest::own_command(dir.path, "wardlet");
  const std::string root = dir / "proj", flask = root + "/src/flask";
  mvtest::write_file(flask + "/app.py", "x\n");
  auto run = [&](const std::string& cwd, const std::string& payload, bool record) {
    mvtest::RunOptions o;
    o.cwd = cwd;
    o.stdin_data = payload;
    o.env = {
        {"CLAUDE_PROJECT_DIR", cwd}, {"TD_DATA_DIR", std::nullopt}, {"TD_WARDLET", std::nullopt}};
    return record ? mvtest::run({exe, "--record"}, o) : mvtest::run({exe}, o);
  };
  for (int i = 0; i < 2; ++i) {
    auto r =
        run(flask, call("PostToolUse", flask, "Edit", {{"file_path", flask + "/app.py"}}), true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(wl::known_logs(dir / "bin/data"), Strings{mv::fs::resolve(flask + "/.tandrel")});
  auto r = run(root, call("PreToolUse", root, "Bash", {{"command", "rm -rf src"}}), false);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("\n  src/flask/app.py  [edited 2\u00d7, last touched "), std::string::npos)
      << r.err;
}
