// The recorder: what a PostToolUse payload adds to the attention log, how the
// log is kept, and the built command as Claude Code runs it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/json.hpp"
#include "support/test_support.hpp"
#include "wardlet/action_log.hpp"
#include "wardlet/hook.hpp"
#include "wardlet/sessions.hpp"

namespace wl = mv::wardlet;
using mv::json::Value;

namespace {

constexpr std::int64_t NOW = 1700000000;

Value post(const std::string& tool, const Value& input, const std::string& cwd) {
  return {{"session_id", "abc"},
          {"transcript_path", "/tmp/t.jsonl"},
          {"cwd", cwd},
          {"permission_mode", "default"},
          {"hook_event_name", "PostToolUse"},
          {"tool_name", tool},
          {"tool_input", input},
          {"tool_response", {{"success", true}}},
          {"tool_use_id", "toolu_01"}};
}

Value log_at(const std::string& data_dir) {
  return mv::json::parse(mvtest::read_file(data_dir + "/chat_action_graph.json"));
}

// (kind, file, ts) of each action of a log; a payload that is no object
// shows as its text
using Rows = std::vector<std::tuple<std::string, std::string, std::int64_t>>;
Rows rows(const Value& log) {
  Rows out;
  for (const auto& a : log["actions"]) {
    const Value& payload = a["payload"];
    out.emplace_back(a["kind"].get<std::string>(),
                     payload.is_object() ? payload["file"].get<std::string>()
                                         : mv::json::dumps_compact(payload),
                     a["ts"].get<std::int64_t>());
  }
  return out;
}

std::string action(const std::string& kind, const std::string& file, std::int64_t ts) {
  return R"({"kind": ")" + kind + R"(", "ts": )" + std::to_string(ts) +
         R"(, "payload": {"file": ")" + file + "\"}}";
}

}  // namespace

TEST(Record, WhatEachToolAdds) {
  mvtest::TempDir dir;
  const std::string p = dir / "proj";
  mvtest::make_dirs(p + "/src");
  mvtest::make_dirs(dir / "other");
  wl::HookSettings s;
  s.clock = [] { return NOW; };
  s.project_dir = p;
  auto rec = [&](const std::string& tool, const Value& input, const std::string& cwd) {
    return wl::record(mv::json::dumps_compact(post(tool, input, cwd)), s);
  };
  EXPECT_EQ(rec("Read", {{"file_path", p + "/src/a.py"}}, p), "");
  EXPECT_EQ(rec("Edit", {{"file_path", p + "/src/a.py"}, {"old_string", "a"}}, p), "");
  EXPECT_EQ(rec("MultiEdit", {{"file_path", " " + p + "/src/b.py "}, {"edits", Value::array()}}, p),
            "");
  EXPECT_EQ(rec("Write", {{"file_path", "c.py"}, {"content", ""}}, p + "/src"), "");  // from cwd
  EXPECT_EQ(rec("NotebookEdit", {{"notebook_path", p + "/n.ipynb"}, {"new_source", ""}}, p), "");
  EXPECT_EQ(rec("Write", {{"file_path", dir / "other/x.txt"}}, p), "");  // outside: absolute
  EXPECT_EQ(rec("Edit", {{"file_path", p + "/src/../src/./d.py"}}, p), "");
  // a session whose directory is a linked spelling of the project: its
  // paths are still relative to the project
  mvtest::symlink(p, dir / "alias");
  EXPECT_EQ(rec("Edit", {{"file_path", dir / "alias/src/e.py"}}, dir / "alias"), "");
  EXPECT_EQ(rec("Read", {{"file_path", "f.py"}}, dir / "alias/src"), "");
  // nothing for other tools, missing or odd paths, or payloads that do not read
  EXPECT_EQ(rec("Bash", {{"command", "rm -rf src"}, {"file_path", p + "/src/a.py"}}, p), "");
  EXPECT_EQ(rec("Grep", {{"pattern", "x"}, {"path", p}}, p), "");
  EXPECT_EQ(rec("NotebookEdit", {{"file_path", p + "/n.ipynb"}}, p), "");
  EXPECT_EQ(rec("Read", {{"file_path", 5}}, p), "");
  EXPECT_EQ(rec("Read", {{"file_path", "  "}}, p), "");
  EXPECT_EQ(rec("Read", Value::array(), p), "");
  EXPECT_EQ(wl::record("not json", s), "");
  EXPECT_EQ(wl::record(mv::json::dumps_compact(post("Read", {{"file_path", "x"}}, p)) + " x", s),
            "");
  EXPECT_EQ(rows(log_at(p + "/.tandrel")), (Rows{{"read", "src/a.py", NOW},
                                                 {"register_edit", "src/a.py", NOW},
                                                 {"register_edit", "src/b.py", NOW},
                                                 {"register_edit", "src/c.py", NOW},
                                                 {"register_edit", "n.ipynb", NOW},
                                                 {"register_edit", dir / "other/x.txt", NOW},
                                                 {"register_edit", "src/d.py", NOW},
                                                 {"register_edit", "src/e.py", NOW},
                                                 {"read", "src/f.py", NOW}}));

  // Without CLAUDE_PROJECT_DIR the root is the payload's cwd; with
  // TD_DATA_DIR the log is there, its paths relative to the directory that
  // holds it, as the guard reads them.
  s.project_dir.reset();
  EXPECT_EQ(rec("Read", {{"file_path", dir / "other/x.txt"}}, dir / "other"), "");
  // the same through a link to it, the file named by its real path
  mvtest::symlink(dir / "other", dir / "other_link");
  EXPECT_EQ(rec("Read", {{"file_path", dir / "other/z.txt"}}, dir / "other_link"), "");
  EXPECT_EQ(rows(log_at(dir / "other/.tandrel")),
            (Rows{{"read", "x.txt", NOW}, {"read", "z.txt", NOW}}));
  s.td_data_dir = dir / "data/.tandrel";
  EXPECT_EQ(rec("Read", {{"file_path", dir / "data/y.txt"}}, p), "");
  EXPECT_EQ(rows(log_at(dir / "data/.tandrel")), (Rows{{"read", "y.txt", NOW}}));
}

TEST(Record, KeepsTheLastDayAndTheNewestActions) {
  mvtest::TempDir dir;
  const std::string d = dir / ".tandrel";
  const std::string f = d + "/chat_action_graph.json";
  std::string log = R"({"session": "s1", "actions": [)";
  log += action("read", "old", NOW - wl::KEEP_SECONDS - 1) + ", ";
  log += action("read", "day", NOW - wl::KEEP_SECONDS) + ", ";
  log +=
      R"({"kind": "prompt", "ts": )" + std::to_string(NOW - 5) + R"(, "text": "other tools'"}, )";
  log += R"({"kind": "read", "payload": {"file": "no time"}}, )";
  log += R"({"kind": "read", "ts": "soon", "payload": {"file": "bad time"}}, 7, )";
  log += action("read", "future", NOW + 100);
  log += R"(], "extra": {"keep": [1, 2.5, NaN, 123456789012345678901234567890]}})";
  mvtest::write_file(f, log);
  EXPECT_EQ(wl::record_action(d, "register_edit", "new", NOW), "");
  EXPECT_EQ(mvtest::read_file(f),
            R"({
  "session": "s1",
  "actions": [
    {
      "kind": "read",
      "ts": 1699913600,
      "payload": {
        "file": "day"
      }
    },
    {
      "kind": "prompt",
      "ts": 1699999995,
      "text": "other tools'"
    },
    {
      "kind": "read",
      "ts": 1700000100,
      "payload": {
        "file": "future"
      }
    },
    {
      "kind": "register_edit",
      "ts": 1700000000,
      "payload": {
        "file": "new"
      }
    }
  ],
  "extra": {
    "keep": [
      1,
      2.5,
      NaN,
      123456789012345678901234567890
    ]
  }
})");

  // At most the newest KEEP_ACTIONS: by time, equal times keep the later
  // ones, and the order of the log stays.
  std::string big = R"({"actions": [)";
  for (std::size_t i = 0; i < wl::KEEP_ACTIONS + 5; ++i) {
    // two early ones out of order, then a tie at the cut
    std::int64_t t = i == 0 ? NOW - 10 : i < 8 ? NOW - 100 : NOW - 50;
    big += (i ? ", " : "") + action("read", "f" + std::to_string(i), t);
  }
  mvtest::write_file(f, big + "]}");
  EXPECT_EQ(wl::record_action(d, "read", "last", NOW), "");
  Rows got = rows(log_at(d));
  ASSERT_EQ(got.size(), wl::KEEP_ACTIONS);
  EXPECT_EQ(std::get<1>(got[0]), "f0");
  EXPECT_EQ(std::get<1>(got[1]), "f7");  // f1..f6 of the oldest went, the last of them stayed
  EXPECT_EQ(std::get<1>(got[2]), "f8");
  EXPECT_EQ(std::get<1>(got.back()), "last");
}

TEST(Record, DamagedLogsAreReplacedWithOneWarning) {
  mvtest::TempDir dir;
  const std::string d = dir / ".tandrel";
  const std::string f = d + "/chat_action_graph.json";
  for (const std::string& bad :
       {std::string("{\"actions\": ["), std::string("\xEF\xBB\xBF{}"), std::string("[1, 2]"),
        std::string("{\"actions\": 5}"), std::string("x{}")}) {
    SCOPED_TRACE(bad);
    mvtest::write_file(f, bad);
    const std::string warning = wl::record_action(d, "read", "a", NOW);
    EXPECT_EQ(warning.rfind("wardlet: replacing the unreadable attention log " + f + " (", 0), 0u)
        << warning;
    EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1);
    EXPECT_EQ(rows(log_at(d)), (Rows{{"read", "a", NOW}}));
  }
  // The whole line, for a log that starts with a byte-order mark.
  mvtest::write_file(f, "\xEF\xBB\xBF" + std::string("{\"actions\": []}"));
  EXPECT_EQ(wl::record_action(d, "read", "a", NOW),
            "wardlet: replacing the unreadable attention log " + f + " (a byte-order mark)\n");
  // A lone surrogate spoils only its string: it reads, and is written, as a
  // NUL (which names no file).
  mvtest::write_file(f, "{\"actions\": [" + action("read", "b\\ud800", NOW) + "]}");
  EXPECT_EQ(wl::record_action(d, "read", "a", NOW), "");
  EXPECT_EQ(rows(log_at(d)), (Rows{{"read", std::string("b\0", 2), NOW}, {"read", "a", NOW}}));
  EXPECT_NE(mvtest::read_file(f).find("\"b\\u0000\""), std::string::npos);
  // and so in what is salvaged from a damaged log
  mvtest::write_file(f, "x{\"actions\": [" + action("read", "b\\ud800", NOW) + "]}");
  EXPECT_NE(wl::record_action(d, "read", "a", NOW), "");
  EXPECT_EQ(rows(log_at(d)), (Rows{{"read", std::string("b\0", 2), NOW}, {"read", "a", NOW}}));
  // Text after the log's document goes, with a warning; the document stays.
  for (const std::string& after : {std::string(" {}"), std::string("\0", 1), std::string("x\n")}) {
    mvtest::write_file(f, "{\"actions\": [" + action("read", "b", NOW) + "]}" + after);
    EXPECT_EQ(wl::record_action(d, "read", "a", NOW),
              "wardlet: dropping the text after the JSON document of " + f + "\n");
    EXPECT_EQ(rows(log_at(d)), (Rows{{"read", "b", NOW}, {"read", "a", NOW}}));
  }
  // What cannot be written is reported, never thrown.
  mvtest::write_file(dir / "file", "");
  EXPECT_NE(wl::record_action(dir / "file/.tandrel", "read", "a", NOW), "");
}

// A damaged log is replaced by what can still be read in it: each whole
// action, in order, whatever broke the text around it.
TEST(Record, ADamagedLogKeepsTheActionsItCanStillRead) {
  mvtest::TempDir dir;
  const std::string d = dir / ".tandrel";
  const std::string f = d + "/chat_action_graph.json";
  Value log = {{"actions", Value::array()}};
  for (const char* file : {"a", "b", "c", "d"})
    log["actions"].push_back({{"kind", "register_edit"},
                              {"ts", NOW},
                              {"payload", {{"file", file}}},
                              {"extra", {{"n", {{"m", 1}}}}}});
  const std::string text = mv::json::dumps_indent(log);
  const std::size_t c_at = text.find("\"c\"");
  // the log, damaged at its start, with c's "payload" no object
  auto c_payload = [&](const Value& payload) {
    Value changed = log;
    changed["actions"][2]["payload"] = payload;
    return "x\n" + mv::json::dumps_indent(changed).substr(2);
  };
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> kept;
  } cases[] = {
      {"written over at its start (1<>)", "x\n" + text.substr(2), {"a", "b", "c", "d"}},
      {"cut short inside c", text.substr(0, c_at + 2), {"a", "b"}},
      {"a stray quote in c's line",
       text.substr(0, c_at) + "\"" + text.substr(c_at),
       {"a", "b", "d"}},
      {"a stray brace before c", text.substr(0, c_at) + "}" + text.substr(c_at), {"a", "b", "d"}},
      {"junk in front", "\"}}]]{{" + text, {"a", "b", "c", "d"}},
      {"on one line, cut", mv::json::dumps_compact(log).substr(0, 300), {"a", "b"}},
      {"nothing of an action", "{\"actions\": [{\"kind\": \"read\", \"ts\": 1", {}},
      // an object with a "kind" whose "payload" is no object is no action
      {"c's payload a string", c_payload("c"), {"a", "b", "d"}},
      {"c's payload a list", c_payload(Value::array({Value{{"file", "c"}}})), {"a", "b", "d"}},
      {"c's payload null", c_payload(nullptr), {"a", "b", "d"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mvtest::write_file(f, c.text);
    const std::string warning = wl::record_action(d, "read", "new", NOW);
    EXPECT_EQ(warning.rfind("wardlet: replacing the unreadable attention log " + f + " (", 0), 0u)
        << warning;
    Rows want;
    for (const auto& k : c.kept) want.emplace_back("register_edit", k, NOW);
    want.emplace_back("read", "new", NOW);
    EXPECT_EQ(rows(log_at(d)), want);
    if (!c.kept.empty()) {
      EXPECT_EQ(log_at(d)["actions"][0]["extra"]["n"]["m"], 1);
    }
  }
}

// Claude Code runs the PostToolUse hooks of parallel tool calls at the same
// time: the lock keeps every action.
TEST(Record, ConcurrentRecordersLoseNothing) {
  mvtest::TempDir dir;
  const std::string exe = mvtest::own_command(dir.path, "wardlet");
  const std::string p = dir / "proj";
  mvtest::make_dirs(p);
  constexpr int N = 16;
  std::vector<pid_t> kids;
  for (int i = 0; i < N; ++i) {
    const std::string payload =
        mv::json::dumps_compact(post("Read", {{"file_path", p + "/f" + std::to_string(i)}}, p));
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      mvtest::RunOptions o;
      o.stdin_data = payload;
      o.env = {
          {"CLAUDE_PROJECT_DIR", p}, {"TD_DATA_DIR", std::nullopt}, {"TD_WARDLET", std::nullopt}};
      auto r = mvtest::run({exe, "--record"}, o);
      ::_exit(r.status == 0 && r.out.empty() && r.err.empty() ? 0 : 1);
    }
    kids.push_back(pid);
  }
  for (pid_t k : kids) {
    int st = 0;
    ::waitpid(k, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  EXPECT_EQ(log_at(p + "/.tandrel")["actions"].size(), static_cast<std::size_t>(N));
}

TEST(Record, CommandAlwaysExitsZero) {
  mvtest::TempDir dir;
  const std::string exe = mvtest::own_command(dir.path, "wardlet");
  const std::string p = dir / "proj";
  mvtest::make_dirs(p);
  const std::string payload =
      mv::json::dumps_compact(post("Edit", {{"file_path", p + "/a.py"}}, p));
  mvtest::RunOptions o;
  o.stdin_data = payload;
  o.env = {{"CLAUDE_PROJECT_DIR", p}, {"TD_DATA_DIR", std::nullopt}, {"TD_WARDLET", "0"}};
  auto r = mvtest::run({exe, "--record"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(mvtest::exists(p + "/.tandrel"));  // switched off
  o.env["TD_WARDLET"] = std::nullopt;
  mvtest::write_file(p + "/.tandrel/chat_action_graph.json", "garbage");
  r = mvtest::run({exe, "--record"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("replacing the unreadable attention log"), std::string::npos);
  o.env["TD_DATA_DIR"] = p + "/.tandrel/chat_action_graph.json/x";  // cannot be a directory
  r = mvtest::run({exe, "--record"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err, "");
}

namespace {

Value prompt(const std::string& session, const std::string& text, const std::string& cwd) {
  return {
      {"session_id", session},        {"transcript_path", "/tmp/t.jsonl"},     {"cwd", cwd},
      {"permission_mode", "default"}, {"hook_event_name", "UserPromptSubmit"}, {"prompt", text}};
}

void set_age(const std::string& path, std::time_t seconds) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - seconds;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

}  // namespace

// The recorder waits for the log's lock at most its bound (10 s; less here),
// then gives up with one line; nothing is written, and the command exits 0.
TEST(Record, TheRecorderGivesUpOnAHeldLock) {
  mvtest::TempDir dir;
  const std::string p = dir / "proj";
  const std::string d = p + "/.tandrel", lock = d + "/chat_action_graph.json.lock";
  mvtest::make_dirs(d);
  mvtest::LockHolder holder(lock);
  ASSERT_GT(holder.pid, 0);
  wl::HookSettings s;
  s.clock = [] { return NOW; };
  s.project_dir = p;
  s.record_lock_wait = std::chrono::milliseconds(100);
  const std::string edit =
      mv::json::dumps_compact(post("Edit", {{"file_path", p + "/src/a.py"}}, p));
  EXPECT_EQ(wl::record(edit, s),
            "wardlet: not recording: another process held " + lock + " for 0.1 s\n");
  EXPECT_FALSE(mvtest::exists(d + "/chat_action_graph.json"));
  s.record_lock_wait = std::chrono::milliseconds(250);
  EXPECT_EQ(wl::record(edit, s),
            "wardlet: not recording: another process held " + lock + " for 0.25 s\n");
}

// A log that is there but could not be read for another reason than damage
// (here a link to itself) is not replaced: what it holds is not known. The
// record is skipped with one line, as for a held lock. What is there but is
// no regular file is damaged, as the guard names it, and replaced.
TEST(Record, ALogThatCouldNotBeReadIsKeptADamagedOneReplaced) {
  mvtest::TempDir dir;
  const std::string d = dir / ".tandrel";
  const std::string f = d + "/chat_action_graph.json";
  mvtest::make_dirs(d);
  mvtest::symlink("chat_action_graph.json", f);
  EXPECT_EQ(wl::record_action(d, "read", "a", NOW),
            "wardlet: not recording: cannot read the attention log " + f + " (" +
                std::strerror(ELOOP) + ")\n");
  struct stat st;
  ASSERT_EQ(::lstat(f.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  std::filesystem::remove(f);
  ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
  EXPECT_EQ(wl::record_action(d, "read", "a", NOW),
            "wardlet: replacing the unreadable attention log " + f + " (not a regular file)\n");
  ASSERT_EQ(::lstat(f.c_str(), &st), 0);
  ASSERT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(rows(log_at(d)), (Rows{{"read", "a", NOW}}));
}

// Another user's log (mode 0600) in a ".tandrel" the recorder may write is
// kept byte for byte: the owner's edits still make their "rm -rf src" a
// block. (Permissions do not stop root: as root the command runs as nobody.)
TEST(Record, ALogItMayNotReadIsKept) {
  mvtest::TempDir dir;
  ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
  const std::string exe = mvtest::own_command(dir.path, "wardlet");
  const std::string p = dir / "proj";
  const std::string d = p + "/.tandrel", f = d + "/chat_action_graph.json";
  const std::int64_t now = ::time(nullptr);
  const std::string owners = "{\"actions\": [" + action("register_edit", "src/a.py", now) + ", " +
                             action("register_edit", "src/a.py", now) + "]}";
  mvtest::write_file(f, owners);
  mvtest::write_file(p + "/src/a.py", "x\n");
  ASSERT_EQ(::chmod(d.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(f.c_str(), 0), 0);
  mvtest::RunOptions o;
  o.cwd = p;
  o.stdin_data = mv::json::dumps_compact(post("Edit", {{"file_path", p + "/src/b.py"}}, p));
  o.env = {{"CLAUDE_PROJECT_DIR", p}, {"TD_DATA_DIR", std::nullopt}, {"TD_WARDLET", std::nullopt}};
  const mvtest::RunResult r = mvtest::run(mvtest::unprivileged({exe, "--record"}), o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "wardlet: not recording: cannot read the attention log " + f + " (" +
                       std::strerror(EACCES) + ")\n");
  ASSERT_EQ(::chmod(f.c_str(), 0600), 0);
  EXPECT_EQ(mvtest::read_file(f), owners);
  wl::HookSettings s;
  s.project_dir = p;
  const Value rm = {{"session_id", "s"},
                    {"cwd", p},
                    {"hook_event_name", "PreToolUse"},
                    {"tool_name", "Bash"},
                    {"tool_input", {{"command", "rm -rf src"}}}};
  EXPECT_EQ(wl::evaluate(mv::json::dumps_compact(rm), s).status, wl::Status::Block);
}

// A call made in a session directory that is gone is not placed against
// the recorder's own directory: one line, nothing written there, exit
// status 0. An absolute file in a project named by CLAUDE_PROJECT_DIR
// needs no session directory; and a prompt still ends the session's
// confirmation, as the guard finds it.
TEST(Record, NothingIsPlacedAgainstADirectoryThatIsGone) {
  mvtest::TempDir dir;
  const std::string exe = mvtest::own_command(dir.path, "wardlet");
  const std::string p = dir / "proj", run_in = dir / "hook", gone = p + "/build";
  const std::string d = p + "/.tandrel";
  mvtest::make_dirs(gone);
  mvtest::make_dirs(run_in);
  ASSERT_EQ(::rmdir(gone.c_str()), 0);
  auto record = [&](const Value& payload, const std::optional<std::string>& project,
                    const std::optional<std::string>& data_dir = std::nullopt) {
    mvtest::RunOptions o;
    o.cwd = run_in;
    o.stdin_data = mv::json::dumps_compact(payload);
    o.env = {
        {"CLAUDE_PROJECT_DIR", project}, {"TD_DATA_DIR", data_dir}, {"TD_WARDLET", std::nullopt}};
    return mvtest::run({exe, "--record"}, o);
  };
  const std::string skipped =
      "wardlet: not recording: the hook input's directory " + gone + " no longer exists\n";
  struct Case {
    const char* what;
    std::string file;
    std::optional<std::string> project;
    bool recorded;
    std::optional<std::string> data_dir = std::nullopt;
  } cases[] = {
      {"the project is the session's directory", p + "/src/a.py", std::nullopt, false},
      {"a file named from the session's directory", "src/a.py", p, false},
      {"a project named from the session's directory", p + "/src/a.py", "proj", false},
      {"an absolute file in a named project", p + "/src/a.py", p, true},
      {"an absolute file with the data directory set", p + "/src/a.py", std::nullopt, true, d},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(d);
    const mvtest::RunResult r =
        record(post("Edit", {{"file_path", c.file}}, gone), c.project, c.data_dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.recorded ? "" : skipped);
    EXPECT_TRUE(std::filesystem::is_empty(run_in));  // nothing lands in the hook's own directory
    if (!c.recorded) {
      EXPECT_FALSE(mvtest::exists(d + "/chat_action_graph.json"));
      continue;
    }
    const Rows got = rows(log_at(d));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::get<1>(got[0]), "src/a.py");
  }
  ASSERT_EQ(wl::record_stopped(d, "s1", {p + "/src/a.py"}), "");
  ASSERT_TRUE(mvtest::exists(wl::session_file(d, "s1")));
  const mvtest::RunResult r = record(prompt("s1", "go on", gone), p);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(mvtest::exists(wl::session_file(d, "s1")));
}

// An exported empty TD_DATA_DIR is unset: the recorder writes into the
// project's data directory, not into the one it runs in.
TEST(Record, AnEmptyDataDirectorySettingIsUnset) {
  mvtest::TempDir dir;
  const std::string exe = mvtest::own_command(dir.path, "wardlet");
  const std::string p = dir / "proj";
  mvtest::make_dirs(p + "/src");
  mvtest::RunOptions o;
  o.cwd = p + "/src";
  o.stdin_data =
      mv::json::dumps_compact(post("Read", {{"file_path", p + "/src/a.py"}}, p + "/src"));
  o.env = {{"CLAUDE_PROJECT_DIR", p}, {"TD_DATA_DIR", ""}, {"TD_WARDLET", std::nullopt}};
  auto r = mvtest::run({exe, "--record"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const Rows got = rows(log_at(p + "/.tandrel"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::get<1>(got[0]), "src/a.py");
  EXPECT_FALSE(mvtest::exists(p + "/src/.tandrel"));
}

// A killed writer's temporary files go after ten minutes (the log's with
// the log's writer, the sessions files' with theirs); a lock path that is no
// regular file is replaced, its target never touched.
TEST(Record, CleansUpAndReplacesAPlantedLock) {
  mvtest::TempDir dir;
  const std::string d = dir / ".tandrel";
  const std::string lock = d + "/chat_action_graph.json.lock";
  mvtest::make_dirs(d);
  struct Tmp {
    std::string name;
    std::time_t age;
    bool stays;
  } tmps[] = {
      {".chat_action_graph.json.tmp-a1", 11 * 60, false},
      {".chat_action_graph.json.tmp-b2", 9 * 60, true},
      {".other.json.tmp-d4", 60 * 60, true},
      {"chat_action_graph.json.tmp-e5", 60 * 60, true},
      {".wardlet_sessions.json.tmp-c3", 11 * 60, false},
      {".wardlet_session_0cc175b9c0f1b6a831c399e269772661.json.tmp-f6", 11 * 60, false},
      {".wardlet_session_0cc175b9c0f1b6a831c399e269772661.json.tmp-g7", 9 * 60, true},
  };
  for (const auto& t : tmps) {
    mvtest::write_file(d + "/" + t.name, std::string(1000, 'x'));
    set_age(d + "/" + t.name, t.age);
  }
  EXPECT_EQ(wl::record_action(d, "read", "a", NOW), "");
  for (const auto& t : tmps)
    EXPECT_EQ(mvtest::exists(d + "/" + t.name), t.stays || t.name.starts_with(".wardlet_"))
        << t.name;
  EXPECT_EQ(wl::record_stopped(d, "s", {"/p/x"}), "");
  for (const auto& t : tmps) EXPECT_EQ(mvtest::exists(d + "/" + t.name), t.stays) << t.name;

  const std::string outside = dir / "outside.txt";
  struct Planted {
    const char* what;
    std::function<void()> plant;
  } planted[] = {
      {"a link to a file", [&] { mvtest::symlink(outside, lock); }},
      {"a dangling link", [&] { mvtest::symlink(dir / "nowhere", lock); }},
      {"a link to a directory", [&] { mvtest::symlink(dir.path, lock); }},
      {"an empty directory", [&] { mvtest::make_dirs(lock); }},
      {"a directory with files", [&] { mvtest::write_file(lock + "/x", "x"); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
  };
  int n = 0;
  for (const auto& pl : planted) {
    SCOPED_TRACE(pl.what);
    mvtest::write_file(outside, "keep");
    std::filesystem::remove_all(lock);
    pl.plant();
    EXPECT_EQ(wl::record_action(d, "read", "f" + std::to_string(n), NOW), "");
    EXPECT_EQ(std::get<1>(rows(log_at(d)).back()), "f" + std::to_string(n));
    ++n;
    EXPECT_EQ(mvtest::read_file(outside), "keep");
    struct stat st;
    EXPECT_EQ(::lstat(lock.c_str(), &st), 0);
    EXPECT_FALSE(S_ISLNK(st.st_mode));
  }
  EXPECT_FALSE(mvtest::exists(dir / "nowhere"));
}

// A data directory that is a link is not written through, whatever it
// leads to: one line on stderr, exit status 0; the guard's log stays as it
// was.
TEST(Record, ALinkedDataDirectoryIsNotWrittenThrough) {
  mvtest::TempDir dir;
  const std::string exe = mvtest::own_command(dir.path, "wardlet");
  const std::string p = dir / "proj";
  mvtest::make_dirs(p + "/src");
  mvtest::make_dirs(dir / "elsewhere");
  const std::string edit =
      mv::json::dumps_compact(post("Edit", {{"file_path", p + "/src/a.py"}}, p));
  const std::string yes = mv::json::dumps_compact(prompt("s1", "yes, proceed", p));
  for (const std::string& target : {dir / "elsewhere", p + "/src"}) {
    SCOPED_TRACE(target);
    std::filesystem::remove_all(p + "/.tandrel");
    mvtest::symlink(target, p + "/.tandrel");
    for (const std::string& payload : {edit, yes}) {
      mvtest::RunOptions o;
      o.stdin_data = payload;
      o.env = {
          {"CLAUDE_PROJECT_DIR", p}, {"TD_DATA_DIR", std::nullopt}, {"TD_WARDLET", std::nullopt}};
      auto r = mvtest::run({exe, "--record"}, o);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "wardlet: not recording: " + p + "/.tandrel is a symbolic link\n");
    }
    std::vector<std::string> written;
    for (const auto& e : std::filesystem::directory_iterator(target))
      written.push_back(e.path().filename());
    EXPECT_EQ(written, std::vector<std::string>{}) << target;
  }
}

// Whoever creates the data directory leaves a ".gitignore" holding "*" in
// it; an existing data directory is left as it is.
TEST(Record, NewDataDirectoryIgnoresItself) {
  mvtest::TempDir dir;
  const std::string p = dir / "proj";
  mvtest::make_dirs(p);
  wl::HookSettings s;
  s.clock = [] { return NOW; };
  s.project_dir = p;
  EXPECT_EQ(wl::record(mv::json::dumps_compact(post("Read", {{"file_path", p + "/a"}}, p)), s), "");
  EXPECT_EQ(mvtest::read_file(p + "/.tandrel/.gitignore"), "*\n");

  const std::string q = dir / "old";
  mvtest::make_dirs(q + "/.tandrel");
  s.project_dir = q;
  EXPECT_EQ(wl::record(mv::json::dumps_compact(post("Read", {{"file_path", q + "/a"}}, q)), s), "");
  EXPECT_FALSE(mvtest::exists(q + "/.tandrel/.gitignore"));
}
