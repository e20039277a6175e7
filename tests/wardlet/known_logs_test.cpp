// The logs the guard reads besides its own and those above a target: the
// list of known logs, the sessions started below a directory a command
// deletes, the files named from the session's directory, and the bounds on
// what one call reads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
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
      {"find . -name '*.py' -delete", {ts, py}},  // find's start path is the target
      {"rm -rf packages", {ts}},
      {"rm -rf packages/*/src", {ts}},
      {"find packages -name '*.ts' -delete", {ts}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    const wl::Verdict v = in.guard(root, c.cmd);
    EXPECT_EQ(v.status, 2);
    EXPECT_EQ(v.message.rfind("Mossvane Wardlet [HARD BLOCK]\nOperation: bash: " + c.cmd + "\n", 0),
              0u)
        << v.message;
    EXPECT_EQ(listed(v.message), c.files);
  }
  // Without the list only the nearer target finds it.
  EXPECT_EQ(in.guard(root, "rm -rf src/flask", false).status, 2);
  EXPECT_EQ(in.guard(root, "rm -rf src", false).status, 0);
  // Targets that hold no such session stay allowed.
  EXPECT_EQ(in.guard(root, "rm -rf packages/web", true).status, 0);
  EXPECT_EQ(in.guard(root, "rm -rf packages/*/lib", true).status, 0);
  // TD_DATA_DIR set: that log alone.
  wl::HookSettings s = in.settings(root);
  s.td_data_dir = root + "/.tandrel";
  mvtest::write_file(root + "/.tandrel/chat_action_graph.json", "{\"actions\": []}");
  EXPECT_EQ(wl::evaluate(call("PreToolUse", root, "Bash", {{"command", "rm -rf src"}}), s).status,
            0);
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
    EXPECT_EQ(v.status, 2);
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

// The list: added to once per log, the newest 1,000 kept, entries whose log
// is gone dropped when it is rewritten, a list that cannot be written one
// line on stderr.
TEST(KnownLogs, TheListKeepsTheNewestLogsThatExist) {
  mvtest::TempDir dir;
  const std::string reg = dir / "data";
  const std::string file = reg + "/wardlet_logs.json";
  auto log_in = [&](const std::string& name) {
    const std::string d = dir / ("p/" + name + "/.tandrel");
    mvtest::write_file(d + "/chat_action_graph.json", "{}");
    return d;
  };
  EXPECT_EQ(wl::known_logs(reg), Strings{});
  const std::string a = log_in("a"), b = log_in("b");
  EXPECT_EQ(wl::add_known_log(reg, a), "");
  EXPECT_EQ(wl::add_known_log(reg, dir / "p/b/./.tandrel"), "");  // resolved
  EXPECT_EQ(wl::add_known_log(reg, a), "");
  EXPECT_EQ(wl::known_logs(reg), (Strings{a, b}));
  EXPECT_EQ(mvtest::read_file(file), "{\n  \"logs\": [\n    " + mv::json::quote(a) + ",\n    " +
                                         mv::json::quote(b) + "\n  ]\n}\n");

  // 1,001 listed, one's log gone: adding drops it and the oldest, and keeps
  // 1,000.
  Value full = {{"logs", Value::array()}};
  for (int i = 0; i < 1000; ++i) {
    full["logs"].push_back(log_in("n" + std::to_string(i)));
    if (i == 500) full["logs"].push_back(dir / "p/gone/.tandrel");
  }
  mvtest::write_file(file, mv::json::dumps_indent(full));
  const std::string c = log_in("c");
  EXPECT_EQ(wl::add_known_log(reg, c), "");
  Strings got = wl::known_logs(reg);
  ASSERT_EQ(got.size(), 1000u);
  EXPECT_EQ(got.front(), log_in("n1"));
  EXPECT_EQ(got[499], log_in("n500"));
  EXPECT_EQ(got[500], log_in("n501"));
  EXPECT_EQ(got.back(), c);

  // A damaged list is started anew; entries that are no absolute path are
  // not read.
  mvtest::write_file(file, "{\"logs\": [\"rel/.tandrel\", 7, \"" + a + "\"]}");
  EXPECT_EQ(wl::known_logs(reg), Strings{a});
  mvtest::write_file(file, "not json");
  EXPECT_EQ(wl::known_logs(reg), Strings{});
  EXPECT_EQ(wl::add_known_log(reg, b), "");
  EXPECT_EQ(wl::known_logs(reg), Strings{b});

  // Cannot be written: one line, nothing else.
  mvtest::write_file(dir / "file", "");
  const std::string said = wl::add_known_log(dir / "file/data", a);
  EXPECT_EQ(said.rfind("wardlet: cannot add " + a + " to the known logs in ", 0), 0u) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
  // Its lock held elsewhere: the wait ends, with one line.
  const int fd = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_EQ(wl::add_known_log(reg, c), "wardlet: cannot add " + c + " to the known logs in " +
                                           file + ": Connection timed out\n");
  ::close(fd);
  EXPECT_EQ(wl::add_known_log(reg, c), "");
  EXPECT_EQ(wl::known_logs(reg), (Strings{b, c}));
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
}

// One call reads at most 64 logs, and 64 MiB of logs in all, the nearest
// first; a log left unread makes a call that can reach its files at least a
// warning naming it.
TEST(KnownLogs, WhatOneCallReadsIsBounded) {
  Installation in;
  const std::string top = in.dir / "top";
  // 64 nested sessions below top and one beside them, each with a log; the
  // deepest edited a file twice, the others read something once.
  std::string d = top;
  for (int i = 0; i < 64; ++i) {
    d += "/d";
    in.edit(d, i == 63 ? "deep.py" : "f.py", i == 63 ? 2 : 1, i == 63 ? "Edit" : "Read");
  }
  in.edit(top + "/other", "f.py", 1, "Read");
  mvtest::make_dirs(in.dir / "elsewhere");
  const std::string deep_log = d.substr(top.size() + 1) + "/.tandrel/chat_action_graph.json";
  wl::Verdict v = in.guard(top, "rm -rf .");
  EXPECT_EQ(v.status, 1);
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
  // 64 logs are read: without the one beside, the deep log is among them.
  EXPECT_EQ(in.guard(top, "rm -rf d").status, 2);
  // A target its files cannot lie below is not held up.
  EXPECT_EQ(in.guard(top, "rm -rf " + in.dir / "elsewhere").status, 0);

  // Bytes: the own log first; one past what is left is not read.
  const std::string proj = in.dir / "proj";
  in.edit(proj + "/sub", "x.py", 2);
  mvtest::write_file(proj + "/.tandrel/chat_action_graph.json",
                     "{\"actions\": []}" + std::string((64u << 20) - 100, ' '));
  v = in.guard(proj, "rm -rf sub");
  EXPECT_EQ(v.status, 1);
  EXPECT_NE(v.message.find("  sub/.tandrel/chat_action_graph.json  [not read: "), std::string::npos)
      << v.message;
  // An own log beyond the bound is not read either.
  ASSERT_EQ(::truncate((proj + "/.tandrel/chat_action_graph.json").c_str(), (64 << 20) + 1), 0);
  v = in.guard(proj, "rm -rf sub");
  EXPECT_NE(v.message.find("  .tandrel/chat_action_graph.json  [not read: "), std::string::npos)
      << v.message;
  EXPECT_EQ(v.status, 2);  // the session below is read now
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
