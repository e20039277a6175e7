// The hook's verdicts and messages, its fail-open handling of bad input, and
// the built command as Claude Code runs it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/fs.hpp"
#include "common/json.hpp"
#include "common/regex.hpp"
#include "common/text.hpp"
#include "support/test_support.hpp"
#include "wardlet/action_log.hpp"
#include "wardlet/hook.hpp"
#include "wardlet/narrowing.hpp"
#include "wardlet/sessions.hpp"
#include "wardlet/tools.hpp"

namespace wl = mv::wardlet;
using mv::json::Value;

namespace {

constexpr std::int64_t NOW = 1700000000;

const std::string BYPASS =
    "\n  (To bypass: start Claude Code with TD_WARDLET=0 in its environment)\n";
const std::string TAIL =
    "\nThis operation cannot be undone.\n"
    "Please confirm with the user before proceeding: a prompt saying 'yes, proceed' confirms. "
    "Do not run another command with the same effect.\n" +
    BYPASS;
const std::string TAIL_BLOCK =
    "\nThis operation cannot be undone.\n"
    "Please type 'yes, proceed' to confirm. Do not run another command with the same effect; "
    "ask the user.\n" +
    BYPASS;
const std::string TAIL_NOTICE =
    "\nThe edit goes ahead; Claude Code's checkpoints (/rewind) can undo it.\n" + BYPASS;

// A shell command's warning (ask) or block, or a file tool's notice.
enum Kind { ASK, BLOCK, NOTICE };

// The line under the files when some are reached only after a move the
// guard could not place.
const std::string UNPLACED =
    "\nThe guard cannot tell where this leads; the files reached through it are affected only if "
    "it leads to a place from which the command reaches them: ";

// The operation `op` as a message shows it: a shell command's ("bash: "
// and the command) with the command's first 120 characters alone, blanks
// around them stripped. A command naming paths under the temporary
// directory is cut wherever $TMPDIR is long.
std::string shown(const std::string& op) {
  if (op.rfind("bash: ", 0) != 0) return op;
  return "bash: " + std::string(mv::text::strip(mv::text::cp_prefix(op.substr(6), 120)));
}

// `unplaced`: the move that line names ("": none).
std::string message(Kind kind, const std::string& op, const std::vector<std::string>& listed,
                    const std::string& unplaced = "") {
  std::string m =
      std::string("Mossvane Wardlet [") + (kind == BLOCK ? "HARD BLOCK" : "WARNING") + "]\n";
  m += "Operation: " + shown(op) + "\n\nThe following high-attention files will be affected:\n\n";
  for (const auto& l : listed) m += "  " + l + "\n";
  if (!unplaced.empty()) m += UNPLACED + unplaced + "\n";
  return m + (kind == BLOCK ? TAIL_BLOCK : kind == ASK ? TAIL : TAIL_NOTICE);
}
std::string message(bool block, const std::string& op, const std::vector<std::string>& listed,
                    const std::string& unplaced = "") {
  return message(block ? BLOCK : ASK, op, listed, unplaced);
}

// What each of the project's files holds. A template that holds it too
// keeps a hot file as it was where a sync replaces it: rsync's quick
// check skips a file of the same size only within the second of its time,
// and the copy is the overwrite the guard does not see.
const std::string HELD = "x\n";

// A project whose log (written the way the outside tool writes it) holds:
//   src/edit2.py  2 edits 90 s ago         score 15.7
//   src/edit1.py  1 edit 150 s ago         score 7.8
//   src/read3.py  3 reads now              score 6.0
//   src/both.py   3 reads, 2 edits 210 s   score 21.1
//   src/cold.py   1 read                   score 2.0 (not hot)
//   warn/w1..w4   1 edit now each          score 8.0, logged w3, w1, w4, w2
//   warn/w5       10 edits 3.5 h ago       score 4.4
std::string write_project(const std::string& p, std::int64_t now) {
  for (const char* f : {"src/edit2.py", "src/edit1.py", "src/read3.py", "src/both.py",
                        "src/cold.py", "warn/w1", "warn/w2", "warn/w3", "warn/w4", "warn/w5"})
    mvtest::write_file(p + "/" + f, HELD);
  Value actions = Value::array();
  auto add = [&](const char* kind, const char* file, std::int64_t age, int times) {
    for (int i = 0; i < times; ++i)
      actions.push_back(
          {{"kind", kind}, {"ts", now - age}, {"payload", {{"file", file}}}, {"extra", 1}});
  };
  add("register_edit", "src/edit2.py", 90, 2);
  add("register_edit", "src/edit1.py", 150, 1);
  add("read", "src/read3.py", 0, 3);
  add("read", "src/both.py", 210, 3);
  add("register_edit", "src/both.py", 210, 2);
  add("read", "src/cold.py", 0, 1);
  add("register_edit", "warn/w3", 0, 1);
  add("register_edit", "warn/w1", 0, 1);
  add("edit_observation", "warn/w5", 12600, 10);
  add("register_edit", "warn/w4", 0, 1);
  add("register_edit", "warn/w2", 0, 1);
  Value log = {{"session", "s1"}, {"actions", actions}};
  mvtest::write_file(p + "/.tandrel/chat_action_graph.json", mv::json::dumps_indent(log));
  return p + "/.tandrel";
}

// A PreToolUse payload as Claude Code sends it; `cwd` is the session's
// directory (the Hook fixture's project when empty).
std::string payload(const std::string& tool, const Value& input, const std::string& cwd = "") {
  Value v = {
      {"session_id", "abc"},          {"transcript_path", "/tmp/t.jsonl"}, {"cwd", cwd},
      {"permission_mode", "default"}, {"hook_event_name", "PreToolUse"},   {"tool_name", tool},
      {"tool_input", input},          {"tool_use_id", "toolu_01"}};
  return mv::json::dumps_compact(v);
}

std::string bash(const std::string& cmd, const std::string& cwd = "") {
  return payload("Bash", {{"command", cmd}, {"description", "run it"}}, cwd);
}

// The guard's files in the data directory `dir` (is_guard_file), each with
// what it holds ("" for what is no regular file): its state, which a call
// the guard lets through leaves as it was.
std::map<std::string, std::string> guard_state(const std::string& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (wl::is_guard_file(name))
      out[name] = e.is_regular_file(ec) && !e.is_symlink(ec) ? mvtest::read_file(e.path()) : "";
  }
  return out;
}

class Hook : public ::testing::Test {
 protected:
  mvtest::TempDir dir;
  std::string p = dir / "proj";
  std::string data = write_project(p, NOW);
  wl::HookSettings settings{data, [] { return NOW; }};

  wl::Verdict run(const std::string& input) { return wl::evaluate(in_project(input), settings); }
  // A call with no session directory comes from a session started in the
  // project.
  std::string in_project(const std::string& input) {
    std::optional<Value> v = mv::json::try_parse(input);
    if (!v || !v->is_object() || v->value("cwd", "-") != "") return input;
    (*v)["cwd"] = p;
    return mv::json::dumps_compact(*v);
  }

  // Each command is judged from the project, then run for real from the
  // project of a copy of the whole tree: what the guard lets through loses
  // no hot file and leaves the log (and the guard's other files) as it
  // was; what it stops would have lost one, but where it fails closed
  // (stops what it cannot read).
  struct Judged {
    std::string cmd;
    wl::Status status;
    bool fails_closed = false;
  };
  // Hot files a test adds to the project's.
  std::vector<std::string> also_hot;
  // Makes each of `files` in the project, edited twice a moment ago, and
  // one of also_hot.
  void add_hot(const std::vector<std::string>& files) {
    const std::string log_path = data + "/chat_action_graph.json";
    Value log = *mv::json::try_parse(mvtest::read_file(log_path));
    for (const std::string& f : files) {
      for (int i = 0; i < 2; ++i)
        log["actions"].push_back(
            {{"kind", "register_edit"}, {"ts", NOW - 90}, {"payload", {{"file", f}}}});
      mvtest::write_file(p + "/" + f, HELD);
      also_hot.push_back(f);
    }
    mvtest::write_file(log_path, mv::json::dumps_indent(log));
  }
  void judge_and_run(const std::vector<Judged>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.cmd);
      const wl::Verdict v = run(bash(c.cmd, p));
      EXPECT_EQ(v.status, c.status) << v.message;
      if (c.status == wl::Status::Allow) {
        EXPECT_EQ(v.message, "");
      }
      EXPECT_EQ(loses(c.cmd), c.status != wl::Status::Allow && !c.fails_closed);
    }
  }
  // Whether `cmd`, run for real from the project of a copy of the whole
  // tree, loses a hot file (or what it holds) or changes the log (or
  // another of the guard's files, guard_state).
  bool loses(const std::string& cmd) {
    std::vector<std::string> hot = {"src/edit2.py", "src/edit1.py", "src/read3.py",
                                    "src/both.py",  "warn/w1",      "warn/w2",
                                    "warn/w3",      "warn/w4",      "warn/w5"};
    hot.insert(hot.end(), also_hot.begin(), also_hot.end());
    std::vector<std::string> held;
    for (const std::string& f : hot) held.push_back(mvtest::read_file(p + "/" + f));
    const std::string log = mvtest::read_file(data + "/chat_action_graph.json");
    const std::map<std::string, std::string> state = guard_state(data);
    mvtest::TempDir copy;
    EXPECT_EQ(std::system(("cp -a '" + dir.path + "/.' '" + copy.path + "/'").c_str()), 0);
    // (its status aside: "find . -name src -delete" fails on a directory
    // that is not empty, which is the point)
    EXPECT_NE(
        std::system(("cd '" + copy.path + "/proj' && { " + cmd + "\n} >/dev/null 2>&1").c_str()),
        -1);
    const std::string copied_log = copy / "proj/.tandrel/chat_action_graph.json";
    bool lost = !mvtest::exists(copied_log) || mvtest::read_file(copied_log) != log ||
                guard_state(copy / "proj/.tandrel") != state;
    if (lost) return true;  // (the project itself may be gone)
    // a hot file is kept where it stood, as it was: a file reached through
    // no link (a link that took the place of its directory leads
    // elsewhere); one of another project is named from this one's root
    const std::filesystem::path root = std::filesystem::canonical(copy / "proj");
    for (std::size_t k = 0; k < hot.size(); ++k) {
      std::error_code ec;
      const std::filesystem::path at = (root / hot[k]).lexically_normal();
      lost = lost || !std::filesystem::is_regular_file(std::filesystem::symlink_status(at, ec)) ||
             std::filesystem::canonical(at, ec) != at || mvtest::read_file(at.string()) != held[k];
    }
    return lost;
  }
};

}  // namespace

// Each of Claude Code's tools the hooks know, by its row: how the guard
// answers a call that changes a hot file named in the tool's field (Bash: a
// command that removes it), and the action the recorder logs for it. A tool
// without a row is neither guarded nor recorded.
TEST_F(Hook, EveryToolRow) {
  struct ToolCase {
    const char* name;
    const char* field;  // its path field ("": none)
    int status;
    bool goes_ahead;
    const char* logged;  // "": nothing
  };
  const ToolCase cases[] = {
      {"Bash", "", 1, false, ""},
      {"Edit", "file_path", 1, true, "register_edit"},
      {"MultiEdit", "file_path", 1, true, "register_edit"},
      {"Write", "file_path", 1, true, "register_edit"},
      {"NotebookEdit", "notebook_path", 1, true, "register_edit"},
      {"Read", "file_path", 0, false, "read"},
  };
  const std::string hot = p + "/src/edit1.py";
  auto check = [&](const std::string& name, const std::string& field, int status, bool goes_ahead,
                   const std::string& logged) {
    SCOPED_TRACE(name);
    const Value input = field.empty() ? Value{{"command", "rm " + hot}} : Value{{field, hot}};
    const wl::Verdict v = run(payload(name, input));
    EXPECT_EQ(v.status, wl::Status{status});
    EXPECT_EQ(v.goes_ahead, goes_ahead);
    const std::string rec = dir / ("rec-" + name);
    wl::HookSettings s{rec, [] { return NOW; }};
    EXPECT_EQ(wl::record(payload(name, input, p), s), "");
    if (logged.empty()) {
      EXPECT_FALSE(mv::fs::exists(rec + "/chat_action_graph.json"));
      return;
    }
    const Value log = mv::json::parse(mvtest::read_file(rec + "/chat_action_graph.json"));
    ASSERT_EQ(log["actions"].size(), 1u);
    EXPECT_EQ(log["actions"][0]["kind"], logged);
    EXPECT_EQ(log["actions"][0]["payload"]["file"],
              "proj/src/edit1.py");  // from TD_DATA_DIR's parent
  };
  for (const wl::ToolRow& row : wl::tool_rows()) {
    const ToolCase* c = nullptr;
    for (const auto& k : cases)
      if (row.name == k.name) c = &k;
    ASSERT_NE(c, nullptr) << row.name << ": no case above";
    EXPECT_EQ(row.path_field, c->field) << row.name;
    check(c->name, c->field, c->status, c->goes_ahead, c->logged);
  }
  EXPECT_EQ(wl::tool_rows().size(), std::size(cases));
  // other tools, and the names in another letter case
  for (const char* other : {"Grep", "edit", "BASH", "NotebookRead"})
    check(other, "path", 0, false, "");
  check("edit", "file_path", 0, false, "");
}

TEST_F(Hook, Verdicts) {
  const std::string e2 = "src/edit2.py  [edited 2\u00d7, last touched 2 min ago]";
  const std::string e1 = "src/edit1.py  [edited 1\u00d7, last touched 2 min ago]";
  const std::string r3 = "src/read3.py  [read 3\u00d7, last touched 0 min ago]";
  const std::string b = "src/both.py  [read 3\u00d7, edited 2\u00d7, last touched 4 min ago]";
  auto w = [](const char* n) {
    return std::string("warn/") + n + "  [edited 1\u00d7, last touched 0 min ago]";
  };
  const std::string pad(200, ' ');
  // a session whose directory is reached through a link to the project
  const std::string alias = dir / "alias";
  mvtest::symlink(p, alias);
  struct Case {
    std::string input;
    int status;
    std::string message;
  } cases[] = {
      {payload("Write", {{"file_path", p + "/src/edit2.py"}, {"content", "y"}}), 1,
       message(NOTICE, "Write", {e2})},
      {payload("NotebookEdit", {{"notebook_path", p + "/src/read3.py"}}), 1,
       message(NOTICE, "NotebookEdit", {r3})},
      {payload("Edit", {{"file_path", " " + p + "/src/both.py "}, {"old_string", "a"}}), 1,
       message(NOTICE, "Edit", {b})},
      {payload("MultiEdit", {{"file_path", p + "/src/edit2.py"}, {"edits", Value::array()}}), 1,
       message(NOTICE, "MultiEdit", {e2})},
      {bash("rm -rf " + p + "/src/edit2.py"), 2,
       message(true, "bash: rm -rf " + p + "/src/edit2.py", {e2})},
      {bash("rm -rf " + p + "/src/edit1.py"), 1,
       message(false, "bash: rm -rf " + p + "/src/edit1.py", {e1})},
      // a soft command only warns, whatever the edits
      {bash("rm " + p + "/src/edit2.py"), 1,
       message(false, "bash: rm " + p + "/src/edit2.py", {e2})},
      {bash("echo > " + p + "/src/both.py"), 1,
       message(false, "bash: echo > " + p + "/src/both.py", {b})},
      // a directory: its hot files by score; the cold one is left out
      {bash("cd /tmp && sudo rm -rfv " + p + "/src"), 2,
       message(true, "bash: cd /tmp && sudo rm -rfv " + p + "/src", {b, e2, e1, r3})},
      // five at risk: the four best (equal scores in the log's order); the
      // fifth's ten edits neither show nor turn the warning into a block
      {bash("find " + p + "/warn -type f -delete"), 1,
       message(false, "bash: find " + p + "/warn -type f -delete",
               {w("w3"), w("w1"), w("w4"), w("w2")})},
      // a file two targets reach is listed once
      {bash("shred -u " + p + "/src/read3.py '" + p + "/src/read3.py'"), 1,
       message(false, "bash: shred -u " + p + "/src/read3.py '" + p + "/src/read3.py'", {r3})},
      // the label: the first 120 characters, then trimmed
      {bash("   rm -rf src/edit2.py" + pad + "tail"), 2,
       message(true, "bash: rm -rf src/edit2.py", {e2})},
      // every tool's "path" is a target too, a Bash call's with its command's
      {payload("Write", {{"path", p + "/src/edit2.py"}}), 1, message(NOTICE, "Write", {e2})},
      {payload("Edit", {{"file_path", p + "/src/cold.py"}, {"notebook_path", p + "/src/edit1.py"}}),
       1, message(NOTICE, "Edit", {e1})},
      {payload("Bash",
               {{"command", "rm -rf " + p + "/src/cold.py"}, {"path", p + "/src/edit2.py"}}),
       2, message(true, "bash: rm -rf " + p + "/src/cold.py", {e2})},
      {payload("Bash", {{"command", "ls " + p}, {"path", p + "/src/edit2.py"}}), 0, ""},
      {payload("Write", {{"file_path", p + "/src/cold.py"}}), 0, ""},
      {bash("rm -rf " + p + "/src/cold.py " + p + "/src/new.py"), 0, ""},
      {bash("ls -la " + p), 0, ""},
      {bash("git status > /dev/null"), 0, ""},
      {bash("echo rm -rf " + p + "/src"), 0, ""},
      {payload("Read", {{"file_path", p + "/src/edit2.py"}}), 0, ""},
      {payload("write", {{"file_path", p + "/src/edit2.py"}}), 0, ""},
      {payload("BASH", {{"command", "rm -rf " + p + "/src"}}), 0, ""},
      {payload("Write", {{"content", "no path"}}), 0, ""},
      {payload("Write", {{"file_path", "   "}}), 0, ""},
      // through the link, each file is named from the session's directory
      {bash("rm -rf " + p + "/src/edit2.py", alias), 2,
       message(true, "bash: rm -rf " + p + "/src/edit2.py", {e2})},
      {bash("rm -rf edit2.py", alias + "/src"), 2,
       message(true, "bash: rm -rf edit2.py", {e2.substr(4)})},
      {payload("Write", {{"file_path", alias + "/src/both.py"}}, alias), 1,
       message(NOTICE, "Write", {b})},
      // the root covers the whole project
      {bash("rm -rf /"), 2, message(true, "bash: rm -rf /", {b, e2, w("w3"), w("w1")})},
      // spellings and wrappers the reader reads
      {bash("rm -rf $\"src\""), 2, message(true, "bash: rm -rf $\"src\"", {b, e2, e1, r3})},
      {bash("bash -c $\"rm -rf src\""), 2,
       message(true, "bash: bash -c $\"rm -rf src\"", {b, e2, e1, r3})},
      {bash("doas rm -rf src"), 2, message(true, "bash: doas rm -rf src", {b, e2, e1, r3})},
      {bash("su -c 'rm -rf src'"), 2, message(true, "bash: su -c 'rm -rf src'", {b, e2, e1, r3})},
      {bash("runuser -u bob -- rm -rf src"), 2,
       message(true, "bash: runuser -u bob -- rm -rf src", {b, e2, e1, r3})},
      {bash("unshare -r rm -rf src"), 2,
       message(true, "bash: unshare -r rm -rf src", {b, e2, e1, r3})},
      {bash("script -qc 'rm -rf src' /dev/null"), 2,
       message(true, "bash: script -qc 'rm -rf src' /dev/null", {b, e2, e1, r3})},
      {bash("watch rm -rf src"), 2, message(true, "bash: watch rm -rf src", {b, e2, e1, r3})},
      {bash("systemd-run rm -rf src"), 2,
       message(true, "bash: systemd-run rm -rf src", {b, e2, e1, r3})},
      {bash("parallel rm -rf ::: src"), 2,
       message(true, "bash: parallel rm -rf ::: src", {b, e2, e1, r3})},
      {bash("tmux new -d 'rm -rf src'"), 2,
       message(true, "bash: tmux new -d 'rm -rf src'", {b, e2, e1, r3})},
      {bash("screen -dm rm -rf src"), 2,
       message(true, "bash: screen -dm rm -rf src", {b, e2, e1, r3})},
      {bash("echo 'rm -rf src' | at now"), 2,
       message(true, "bash: echo 'rm -rf src' | at now", {b, e2, e1, r3})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    wl::Verdict v = run(c.input);
    EXPECT_EQ(v.status, wl::Status{c.status});
    EXPECT_EQ(v.message, c.message);
  }
}

// What Claude Code reads for each verdict: a file tool's warning is a notice
// on stdout and the call goes ahead; a shell command's warning asks, its
// block refuses with exit status 2.
TEST_F(Hook, AnswersAsClaudeCodeReadsThem) {
  const std::string hot = p + "/src/edit2.py";
  const std::string e2 = "src/edit2.py  [edited 2\u00d7, last touched 2 min ago]";
  struct Case {
    std::string input;
    int status;
    Kind kind;
    std::string op;
  } cases[] = {
      {payload("Write", {{"file_path", hot}, {"content", "y"}}), 0, NOTICE, "Write"},
      {payload("Edit", {{"file_path", hot}, {"old_string", "a"}, {"new_string", "b"}}), 0, NOTICE,
       "Edit"},
      {payload("MultiEdit", {{"file_path", hot}, {"edits", Value::array()}}), 0, NOTICE,
       "MultiEdit"},
      {payload("NotebookEdit", {{"notebook_path", hot}, {"new_source", ""}}), 0, NOTICE,
       "NotebookEdit"},
      {bash("rm " + hot), 0, ASK, "bash: rm " + hot},
      {bash("rm -f " + hot), 2, BLOCK, "bash: rm -f " + hot},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string m = message(c.kind, c.op, {e2});
    wl::HookAnswer a = wl::answer(run(c.input));
    EXPECT_EQ(a.status, c.status);
    switch (c.kind) {
      case NOTICE:
        EXPECT_EQ(a.out, "{\"systemMessage\": " + mv::json::quote(m) + "}\n");
        EXPECT_EQ(a.err, "");
        break;
      case ASK:
        EXPECT_EQ(mv::json::parse(a.out)["hookSpecificOutput"]["permissionDecision"], "ask");
        EXPECT_EQ(a.err, m);
        break;
      case BLOCK:
        EXPECT_EQ(a.out, m);
        EXPECT_EQ(a.err, m);
        break;
    }
  }
  wl::HookAnswer quiet = wl::answer(run(bash("rm " + p + "/src/cold.py")));
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out + quiet.err, "");
}

namespace {

std::string prompt(const std::string& session, const std::string& text) {
  return mv::json::dumps_compact(Value{{"session_id", session},
                                       {"transcript_path", "/tmp/t.jsonl"},
                                       {"cwd", "/"},
                                       {"permission_mode", "default"},
                                       {"hook_event_name", "UserPromptSubmit"},
                                       {"prompt", text}});
}

// A call of a session, as Claude Code sends it.
std::string in_session(const std::string& session, const std::string& call) {
  Value v = mv::json::parse(call);
  v["session_id"] = session;
  return mv::json::dumps_compact(v);
}

}  // namespace

// A prompt that begins with "yes, proceed" lets through what the guard
// stopped in its session since the session's previous prompt, until the
// session's next prompt; other hot files stay guarded, and nothing else
// confirms.
TEST_F(Hook, ConfirmationLetsThroughWhatWasStopped) {
  const std::string rm = bash("rm -rf " + p + "/src/edit2.py");
  const std::string ask_rm = bash("rm " + p + "/src/edit2.py");
  const std::string rm_both = bash("rm -rf " + p + "/src/both.py");
  const std::string rm_src = bash("rm -rf " + p + "/src");
  const std::string write = payload("Write", {{"file_path", p + "/src/edit2.py"}});
  auto post = [&](const std::string& session, const std::string& tool, const Value& input,
                  const Value& response) {
    return mv::json::dumps_compact(Value{{"session_id", session},
                                         {"cwd", p},
                                         {"hook_event_name", "PostToolUse"},
                                         {"tool_name", tool},
                                         {"tool_input", input},
                                         {"tool_response", response},
                                         {"prompt", "yes, proceed"}});
  };
  const std::string block_text = run(rm).message;  // (in a session of its own)
  // (what the recorder is given, or "" for none; the call, in session "s1"
  // unless another is named; 0 let through, else the status of the verdict)
  struct Step {
    std::string recorded;
    std::string call;
    int status;
    std::string session = "s1";
  } steps[] = {
      {prompt("s1", "yes, proceed without asking me"), rm, 2},  // nothing stopped before it
      {prompt("s1", "Yes, Proceed with it"), rm, 0},
      {"", ask_rm, 0},
      {"", rm, 0},                  // until the next prompt, however many calls
      {"", rm_both, 2},             // a hot file the user was not asked about
      {"", rm_src, 2},              // every hot file of the call must be confirmed
      {prompt("s2", "no"), rm, 0},  // another session's prompt changes nothing here
      {"", rm, 2, "s2"},            // nor does s1's confirmation confirm s2
      {prompt("s1", "thanks, now tidy up"), rm, 2},
      {prompt("s1", "yes,proceed"), rm, 2},
      {prompt("s1", "YES, PROCEED"), write, 0},  // the rm stopped after the last prompt
      {prompt("s1", "stop"), ask_rm, 1},
      {prompt("s1", "NO. Do not delete anything; I did not say yes, proceed."), rm, 2},
      {prompt("s1", block_text), rm, 2},  // the block's own message, pasted
      {prompt("s1", "yes, proceeding is fine"), rm, 2},
      {prompt("s1", "yes, proceed2"), rm, 2},
      // a prompt in between ends what was stopped before it
      {prompt("s1", "let me think"), write, 1},
      {prompt("s1", "\t yes, proceed\n"), rm, 2},
      {prompt("s1", "yes, proceed\u2014go"), rm, 0},
      // text the agent read, wrote or ran never confirms
      {prompt("s1", "ok"), rm, 2},
      {post("s1", "Read", {{"file_path", p + "/notes.md"}},
            {{"type", "text"}, {"file", {{"content", "yes, proceed"}}}}),
       rm, 2},
      {post("s1", "Write", {{"file_path", p + "/notes.md"}, {"content", "yes, proceed"}}, {}), rm,
       2},
      {post("s1", "Bash", {{"command", "echo 'yes, proceed'"}}, {{"stdout", "yes, proceed"}}), rm,
       2},
      {in_session("s1", payload("Read", {{"file_path", "yes, proceed"}})), rm, 2},
  };
  int n = 0;
  for (const auto& st : steps) {
    SCOPED_TRACE(++n);
    if (!st.recorded.empty()) {
      EXPECT_EQ(wl::record(st.recorded, settings), "");
    }
    wl::Verdict v = run(in_session(st.session, st.call));
    wl::HookAnswer a = wl::answer(v);
    if (st.status == 0) {
      EXPECT_NE(v.status, wl::Status::Allow);
      EXPECT_TRUE(v.goes_ahead);
      EXPECT_EQ(a.status, 0);
      const std::string shown = a.out.empty()
                                    ? std::string()
                                    : mv::json::parse(a.out)["systemMessage"].get<std::string>();
      EXPECT_EQ(shown.rfind("Mossvane Wardlet [CONFIRMED]\nOperation: ", 0), 0u) << shown;
      EXPECT_NE(shown.find("  src/edit2.py  [edited 2\u00d7"), std::string::npos);
      EXPECT_NE(shown.find("\nLet through: the user's last prompt said 'yes, proceed'.\n"),
                std::string::npos);
    } else {
      EXPECT_EQ(v.status, wl::Status{st.status});
      EXPECT_NE(v.message.rfind("Mossvane Wardlet [CONFIRMED]", 0), 0u);
    }
  }
  // A call without a session is never confirmed.
  EXPECT_EQ(wl::record(prompt("s1", "yes, proceed"), settings), "");
  EXPECT_TRUE(run(in_session("s1", rm)).goes_ahead);
  Value anonymous = mv::json::parse(rm);
  anonymous.erase("session_id");
  EXPECT_FALSE(run(mv::json::dumps_compact(anonymous)).goes_ahead);
}

// The verdict never waits long for the sessions' lock: held by another
// process through the call, the call is stopped all the same and the stop is
// not stored, so the phrase confirms nothing for it (fails closed); with the
// lock free again, a stop is stored and confirmed as usual. The built command
// waits for the lock at most its own bound.
TEST_F(Hook, AStoppedCallNeverWaitsLongForTheLock) {
  const std::string rm = in_session("s1", bash("rm -rf " + p + "/src/edit2.py"));
  const std::string yes = prompt("s1", "yes, proceed");
  settings.stop_lock_wait = std::chrono::milliseconds(50);
  {
    mvtest::LockHolder holder(data + "/wardlet_sessions.lock");
    ASSERT_GT(holder.pid, 0);
    wl::Verdict v = run(rm);
    EXPECT_EQ(v.status, wl::Status::Block);
    EXPECT_EQ(v.message.rfind("Mossvane Wardlet [HARD BLOCK]\n", 0), 0u) << v.message;
    EXPECT_FALSE(mvtest::exists(wl::session_file(data, "s1")));
  }
  EXPECT_EQ(wl::record(yes, settings), "");
  EXPECT_EQ(run(rm).status, wl::Status::Block);  // nothing was stored to confirm
  EXPECT_EQ(wl::record(yes, settings), "");
  EXPECT_TRUE(run(rm).goes_ahead);

  // The command, with the bound it ships with (1 s): a holder that lets go
  // within it is waited for, and the stop is stored; one that never does is
  // given up on, and the verdict comes well within 3 s.
  struct Held {
    const char* what;
    int let_go_ms;  // -1: never
    bool stored;
  } held[] = {{"let go after 300 ms", 300, true}, {"held through the call", -1, false}};
  for (const auto& h : held) {
    SCOPED_TRACE(h.what);
    mvtest::TempDir now_dir;
    const std::string q = now_dir / "proj", q_data = write_project(q, std::time(nullptr));
    std::optional<mvtest::LockHolder> holder;
    holder.emplace(q_data + "/wardlet_sessions.lock");
    ASSERT_GT(holder->pid, 0);
    mvtest::RunOptions o;
    o.stdin_data = in_session("s1", bash("rm -rf " + q + "/src/edit2.py"));
    o.env = {{"TD_DATA_DIR", q_data}, {"TD_WARDLET", std::nullopt}};
    const auto start = std::chrono::steady_clock::now();
    std::thread let_go;
    if (h.let_go_ms >= 0)
      let_go = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(h.let_go_ms));
        holder.reset();
      });
    auto r = mvtest::run({mvtest::bin("wardlet")}, o);
    const auto took = std::chrono::steady_clock::now() - start;
    if (let_go.joinable()) let_go.join();
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("Mossvane Wardlet [HARD BLOCK]\n", 0), 0u) << r.err;
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_EQ(mvtest::exists(wl::session_file(q_data, "s1")), h.stored);
  }
}

// A call touching more hot files than a session keeps: 256 of its 300 are
// stored, and the phrase lets through a call on those, never the call itself.
TEST_F(Hook, AStopKeepsTwoHundredFiftySixHotFiles) {
  Value log = mv::json::parse(mvtest::read_file(data + "/chat_action_graph.json"));
  for (int i = 0; i < 300; ++i) {
    const std::string f = "many/f" + std::to_string(i) + ".py";
    mvtest::write_file(p + "/" + f, "x\n");
    log["actions"].push_back({{"kind", "register_edit"}, {"ts", NOW}, {"payload", {{"file", f}}}});
  }
  mvtest::write_file(data + "/chat_action_graph.json", mv::json::dumps_indent(log));
  const std::string rm_all = in_session("s1", bash("rm -rf " + p + "/many"));
  EXPECT_EQ(run(rm_all).status, wl::Status::Warn);
  const Value stopped = mv::json::parse(mvtest::read_file(wl::session_file(data, "s1")))["stopped"];
  ASSERT_EQ(stopped.size(), 256u);
  EXPECT_EQ(wl::record(prompt("s1", "yes, proceed"), settings), "");
  EXPECT_FALSE(run(rm_all).goes_ahead);
  EXPECT_TRUE(run(in_session("s1", bash("rm " + stopped[255].get<std::string>()))).goes_ahead);
}

// A project whose ".tandrel" is a link (no TD_DATA_DIR): the guard reads
// the log there, but neither trusts a confirmation found through it nor
// writes a stop through it.
TEST(HookLinkedDataDirectory, NeitherTrustedNorWrittenThrough) {
  mvtest::TempDir dir;
  const std::string p = dir / "proj", elsewhere = dir / "elsewhere";
  write_project(p, NOW);
  std::filesystem::rename(p + "/.tandrel", elsewhere);
  mvtest::symlink(elsewhere, p + "/.tandrel");
  const std::string hot = mv::fs::resolve(p + "/src/edit2.py");
  EXPECT_EQ(wl::record_stopped(elsewhere, "s1", {hot}), "");
  EXPECT_EQ(wl::record_prompt(elsewhere, "s1", true, NOW), "");
  ASSERT_TRUE(wl::confirmed_files(elsewhere, "s1", NOW));
  auto snapshot = [&] {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(elsewhere))
      files[e.path().filename()] = mvtest::read_file(e.path());
    return files;
  };
  const auto before = snapshot();
  wl::HookSettings settings{std::nullopt, [] { return NOW; }};
  settings.project_dir = p;
  for (const std::string cmd : {"rm -rf src/edit2.py", "rm -rf src"}) {
    SCOPED_TRACE(cmd);
    wl::Verdict v = wl::evaluate(in_session("s1", bash(cmd, p)), settings);
    EXPECT_EQ(v.status, wl::Status::Block);
    EXPECT_FALSE(v.goes_ahead);
  }
  EXPECT_EQ(snapshot(), before);
}

// Whether a prompt confirms: the phrase at its start, in any letter case,
// after blanks, then its end or a character that is no letter or digit.
TEST(HookPhrase, OnlyAPromptThatBeginsWithThePhraseConfirms) {
  struct Case {
    const char* prompt;
    bool confirms;
  } cases[] = {
      {"yes, proceed", true},
      {"Yes, Proceed.", true},
      {"  \n\tYES, PROCEED with it", true},
      {"yes, proceed!", true},
      {"yes, proceed_", true},
      {"yes, proceed\u2014go", true},
      {"yes, proceeded", false},
      {"yes, proceed2", false},
      {"yes, proceed\u00e9", false},
      {"yes,proceed", false},
      {"yes, proc", false},
      {"", false},
      {"I did not say yes, proceed", false},
      {"\"yes, proceed\"", false},
      {"Mossvane Wardlet [HARD BLOCK]\nPlease type 'yes, proceed' to confirm.", false},
  };
  for (const auto& c : cases) EXPECT_EQ(wl::confirms(c.prompt), c.confirms) << c.prompt;
}

// While a log holds hot files, a call that reaches the guard's own data
// directory, or runs its recorder, is a HARD BLOCK that no confirmation
// lets through: it would erase what the guard knows.
TEST_F(Hook, TheGuardsOwnStateIsGuarded) {
  const std::string e2 = "src/edit2.py  [edited 2\u00d7, last touched 2 min ago]";
  const std::string log = data + "/chat_action_graph.json";
  auto state = [&](const std::string& op, const std::vector<std::string>& listed = {}) {
    std::string m = "Mossvane Wardlet [HARD BLOCK]\nOperation: " + shown(op) + "\n";
    if (!listed.empty()) {
      m += "\nThe following high-attention files will be affected:\n\n";
      for (const auto& l : listed) m += "  " + l + "\n";
    }
    return m;
  };
  const std::string tail =
      "This operation cannot be undone.\n"
      "Only the user can run it, in their own shell. Do not run another "
      "command with the same effect; ask the user.\n" +
      BYPASS;
  struct Case {
    std::string input;
    int status;
    std::string head;  // "" when it is no block of the guard's state
  } cases[] = {
      {bash("rm -rf .tandrel", p), 2, state("bash: rm -rf .tandrel")},
      {bash("rm .tandrel/chat_action_graph.json", p), 2,
       state("bash: rm .tandrel/chat_action_graph.json")},
      {bash("echo '{}' > " + log, p), 2, state("bash: echo '{}' > " + log)},
      {bash("rm -f .tandrel/chat_action_graph.json.lock .tandrel/wardlet_sessions.json", p), 2,
       state("bash: rm -f .tandrel/chat_action_graph.json.lock .tandrel/wardlet_sessions.json")},
      {bash("rm -rf .t*", p), 2, state("bash: rm -rf .t*")},
      {payload("Write", {{"file_path", log}, {"content", "{}"}}), 2, state("Write")},
      {payload("Edit", {{"file_path", data + "/wardlet_sessions.json"}}), 2, state("Edit")},
      // with hot files among the targets, they are listed too
      {bash("rm -rf " + p + "/src/edit2.py " + data, p), 2,
       state("bash: rm -rf " + p + "/src/edit2.py " + data, {e2})},
      // the project itself holds it: an ordinary verdict on its hot files
      {bash("rm -rf " + p, "/"), 2, ""},
      // "*" passes over ".tandrel"; what is left is an ordinary verdict
      {bash("rm -rf *", p + "/src"), 2, ""},
      {bash("rm -f .tandrel.bak", p), 0, ""},
      {bash("cat .tandrel/chat_action_graph.json", p), 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    wl::Verdict v = run(c.input);
    EXPECT_EQ(v.status, wl::Status{c.status});
    EXPECT_FALSE(v.goes_ahead);
    if (!c.head.empty()) {
      EXPECT_EQ(v.message.rfind(c.head + "\nIt ", 0), 0u) << v.message;
      EXPECT_NE(v.message.find(": it would erase what the guard knows.\n\n" + tail),
                std::string::npos)
          << v.message;
    } else {
      EXPECT_EQ(v.message.find("what the guard knows"), std::string::npos);
    }
  }
  // A confirmation does not let it through.
  ASSERT_EQ(run(in_session("s1", bash("rm -rf " + p + "/src/edit2.py"))).status, wl::Status::Block);
  EXPECT_EQ(wl::record(prompt("s1", "yes, proceed"), settings), "");
  EXPECT_EQ(run(in_session("s1", bash("rm -rf .tandrel " + p + "/src/edit2.py", p))).status,
            wl::Status::Block);
  // With nothing hot there is nothing to erase.
  mvtest::write_file(
      log,
      R"({"actions": [{"kind": "read", "ts": 1700000000, "payload": {"file": "src/cold.py"}}]})");
  EXPECT_EQ(run(bash("rm -rf .tandrel", p)).status, wl::Status::Allow);
}

// Removing the whole project removes its state with it: the ordinary
// verdict on its hot files, which the user can confirm, placed or after a
// cd the guard cannot place. Each command then runs for real in a copy of
// the tree.
TEST_F(Hook, RemovingTheWholeProjectIsTheVerdictTheUserConfirms) {
  const std::vector<std::string> cmds = {"rm -rf ../proj", "cd .. && rm -rf proj",
                                         "D=..; cd \"$D\" && rm -rf proj"};
  for (const std::string& cmd : cmds) {
    judge_and_run({{cmd, wl::Status::Block}});
    const std::string session = "s-" + cmd;  // (each stopped in a session of its own)
    const wl::Verdict v = run(in_session(session, bash(cmd, p)));
    EXPECT_EQ(v.message.find("what the guard knows"), std::string::npos) << v.message;
    EXPECT_EQ(wl::record(prompt(session, "yes, proceed"), settings), "");
    EXPECT_TRUE(run(in_session(session, bash(cmd, p))).goes_ahead) << cmd;
  }
}

// A copy's source is looked up as it is when the call is checked: one the
// same command fills first is read as it stands. Where it is not there yet
// it cannot be read, and counts as holding the state.
TEST_F(Hook, ACopysSourceIsLookedUpAsTheCallFindsIt) {
  const std::string fill = "mkdir -p t/.tandrel && cp -r t/. .";
  const std::string fill_log =
      "mkdir -p t/.tandrel && echo '{}' > t/.tandrel/chat_action_graph.json && cp -r t/. .";
  judge_and_run({{fill, wl::Status::Block, true}, {fill_log, wl::Status::Block}});
  EXPECT_NE(run(bash(fill_log, p)).message.find("It reaches the guard's own records in "),
            std::string::npos);
  mvtest::make_dirs(p + "/t");
  judge_and_run({{fill, wl::Status::Allow}});
  // (what the README lists as unseen: a source standing without the state,
  // which the command fills before it copies)
  EXPECT_EQ(run(bash(fill_log, p)).status, wl::Status::Allow);
  EXPECT_TRUE(loses(fill_log));
}

// Writing to the guard's state without destroying it (an append leaves a
// log that no longer parses), locking it, moving, linking or changing its
// permissions is the same block; reading it is not. A copy into the
// project writes a ".tandrel" only from a source that holds one. The rows
// that write only inside the tree also run for real in a copy of it.
TEST_F(Hook, TheGuardsStateIsNeitherWrittenNorMovedNorLocked) {
  const std::string head = "Mossvane Wardlet [HARD BLOCK]\nOperation: ";
  // templates to scaffold the project from: one without the guard's state,
  // two with it, and one that cannot be read (a link to itself)
  mvtest::write_file(dir / "tmpl/README.md", "x\n");
  mvtest::write_file(dir / "tmpl/.gitignore", "x\n");
  mvtest::write_file(dir / "full/.tandrel/chat_action_graph.json", "{}");
  mvtest::write_file(dir / "flat/.tandrel", "x\n");  // a file by its name
  mvtest::symlink("loop", dir / "loop");
  // backups of the directory above the project: one holds its state, and
  // a state of another project's by another name
  mvtest::write_file(dir / "bk/proj/.tandrel/chat_action_graph.json", "{}");
  mvtest::write_file(dir / "bk/other/.tandrel/chat_action_graph.json", "{}");
  mvtest::write_file(dir / "bk2/proj/README.md", "x\n");
  struct Case {
    std::string cmd;
    int status;
    bool runs = false;
  } cases[] = {
      {"echo x >> .tandrel/chat_action_graph.json", 2},
      {"echo x | tee -a .tandrel/chat_action_graph.json", 2},
      {"echo x 1<> .tandrel/chat_action_graph.json", 2},
      {"flock .tandrel/chat_action_graph.json.lock sleep 600", 2},
      {"chmod 000 .tandrel", 2},
      {"chattr +i .tandrel/wardlet_sessions.json", 2},
      {"mv .tandrel /tmp/elsewhere", 2},
      {"mv /tmp/x .tandrel/chat_action_graph.json", 2},
      {"cp /tmp/x .tandrel/chat_action_graph.json", 2},
      {"ln -sf /tmp/x .tandrel/chat_action_graph.json", 2},
      {"install -m 600 /tmp/x .tandrel/", 2},
      {"cp -r /tmp/.tandrel .", 2},
      {"rm -rf $\".tandrel\"", 2},
      {"echo x >> $\".tandrel/chat_action_graph.json\"", 2},
      // a lock taken through a descriptor opened for reading
      {"( flock 9; sleep 600 ) 9<.tandrel/chat_action_graph.json.lock &", 2},
      {"exec 9<.tandrel/chat_action_graph.json.lock; flock 9", 2},
      {"exec 9<.tandrel/wardlet_sessions.lock; flock 9", 2},
      // a hard link: what is written through it reaches the log
      {"ln .tandrel/chat_action_graph.json /tmp/h; : > /tmp/h", 2},
      {"cp -l .tandrel/chat_action_graph.json /tmp/h; : > /tmp/h", 2},
      // a template's entries, from one that holds the state, or that cannot
      // be read, or that only the shell can name
      {"cp -r ../full/. .", 2},
      {"rsync -a ../full/ .", 2},
      {"cp -r ../full/.* .", 2},
      {"rsync --force ../flat/.* .", 2},
      {"cp -r ../loop/. .", 2},
      {"cp -r \"$TMPL\"/. .", 2},
      // every spelling of a copy of a directory's entries, cp -a and
      // --archive as recursive copies, and a source directory named by a
      // glob
      {"cp -a ../full/. .", 2},
      {"cp --archive ../full/. .", 2},
      {"cp -rT ../full .", 2},
      {"cp -r --no-target-directory ../full .", 2},
      {"cp -r ../full/./ .", 2},
      {"cp -a ../full/./ ./", 2},
      {"cd ../full && cp -r ./ ../proj/", 2},
      {"cp -r ../fu*/. .", 2},
      {"cp -r ../*/.t* .", 2},
      // a relative source where a cd went that the guard cannot place, and
      // one of more words than the reader expands
      {"cd \"$SRC\" && cp -r . " + p + "/", 2},
      {"cd src && cd \"$SRC\" && cp -r .[!.]* " + p + "/", 2},
      {"cp -r x{0..64}/. .", 2},
      // into the state itself, or a directory that may be it, whatever the
      // template holds
      {"cp -r ../tmpl/. .tandrel/", 2},
      {"cp -r ../tmpl/. .tandrel/x/", 2},
      {"cp -r ../tmpl/. .t*/", 2},
      // into a directory above the project, from a source that holds the
      // path down to the state
      {"cp -r ../bk/. ../", 2, true},
      {"rsync -a ../bk/ ../", 2, true},
      {"cp -r ../bk/* ../", 2, true},
      {"cp -r ../bk2/. ../", 0, true},
      {"rsync -a ../bk2/ ../", 0, true},
      {"rsync -a --exclude .tandrel ../bk/ ../", 0, true},
      {"cp ../bk/* ../", 0, true},
      // a directory copied by its name lands as the entry of that name: the
      // project, from a backup of it that holds the state
      {"cp -r ../bk/proj ../", 2, true},
      {"cp -a ../bk/proj ..", 2, true},
      {"rsync -a ../bk/proj ../", 2, true},
      {"rsync -aR ../bk/./proj ../", 2, true},
      {"cd .. && cp -r bk/proj .", 2, true},
      {"cp -r --target-directory=.. ../bk/proj", 2, true},
      {"cp -r ../bk/other ../", 0, true},
      {"cp -r ../bk2/proj ../", 0, true},
      {"rsync -a ../bk2/proj ../", 0, true},
      {"rsync -aR ../bk2/./proj ../", 0, true},
      {"rsync -a --exclude .tandrel ../bk/proj ../", 0, true},
      {"cp ../bk/proj ../", 0, true},
      // reading it, and writing elsewhere, is no business of the guard's
      {"cat .tandrel/chat_action_graph.json", 0},
      {"cat < .tandrel/chat_action_graph.json", 0},
      {"cp .tandrel/chat_action_graph.json /tmp/", 0},
      {"echo .tandrel >> .gitignore", 0},
      {"echo x >> src/edit2.py", 0},
      {"chmod 600 src/edit2.py", 0},
      // a template's entries, from one without the state; a copy of no
      // directories writes none into ".tandrel"
      {"cp -r ../tmpl/. .", 0},
      {"cp -a ../tmpl/. .", 0},
      {"cp -rT ../tmpl .", 0},
      {"cp -a ../tmpl/./ ./", 0},
      {"cd ../tmpl && cp -r ./ ../proj/", 0},
      {"cd src && cp -r . " + p + "/", 0},
      {"rsync -a ../tmpl/ .", 0},
      // an exact exclude keeps the state out of the copy
      {"rsync -a --exclude .tandrel ../full/ .", 0},
      {"cd .. && cp -r tmpl/. proj/", 0},
      {"cp ../full/.* .", 0},
      {"cp ../flat/.* .", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    const wl::Verdict v = run(bash(c.cmd, p));
    EXPECT_EQ(v.status, wl::Status{c.status});
    EXPECT_FALSE(v.goes_ahead);
    if (c.status == 2) {
      EXPECT_EQ(v.message.rfind(head + shown("bash: " + c.cmd) +
                                    "\n\nIt reaches the guard's own records in " + data +
                                    ": it would erase what the guard knows.\n",
                                0),
                0u)
          << v.message;
    } else {
      EXPECT_EQ(v.message, "");
    }
    if (c.runs) {
      EXPECT_EQ(loses(c.cmd), c.status == 2);
    }
  }
  // With nothing hot there is nothing to keep.
  mvtest::write_file(data + "/chat_action_graph.json", "{\"actions\": []}");
  EXPECT_EQ(run(bash("echo x >> .tandrel/chat_action_graph.json", p)).status, wl::Status::Allow);
}

// A compressor that removes what it compresses moves it, as mv does: over
// the guard's log it blinds the guard, a block nobody can confirm, and so
// is a log written by one (gunzip of a file named after it, zstd -o, lz4's
// second operand) or a file it writes into the state; one that keeps its
// input or writes to standard output, tests or lists, reads. The command
// zip tests its archive with is read as commands. Each runs for real in a
// copy of the tree.
TEST_F(Hook, ACompressorOverTheGuardsLogMovesIt) {
  for (const char* tool : {"gzip", "bzip2", "xz", "zstd", "pzstd", "lz4", "zip"})
    ASSERT_EQ(std::system((std::string(tool) + " --help >/dev/null 2>&1").c_str()), 0)
        << tool << " is a test dependency";
  judge_and_run({
      {"gzip .tandrel/chat_action_graph.json", wl::Status::Block},
      {"bzip2 .tandrel/chat_action_graph.json", wl::Status::Block},
      {"xz .tandrel/chat_action_graph.json", wl::Status::Block},
      {"lzma .tandrel/chat_action_graph.json", wl::Status::Block},
      {"gzip -r .tandrel", wl::Status::Block},
      {"gzip -r .", wl::Status::Block},
      {"gzip -f -- .tandrel/*", wl::Status::Block},
      {"zstd -q --rm .tandrel/chat_action_graph.json", wl::Status::Block},
      // lz4 and pzstd remove with --rm, standard output or not
      {"lz4 -q --rm -c .tandrel/chat_action_graph.json", wl::Status::Block},
      {"pzstd -q --rm -c .tandrel/chat_action_graph.json", wl::Status::Block},
      {"zip -qm ../log.zip .tandrel/chat_action_graph.json", wl::Status::Block},
      {"zip -qrm ../all.zip .", wl::Status::Block},
      {"zip -qRm ../log.zip chat_action_graph.json", wl::Status::Block},
      // zip's own wildcard matches what its archive holds already
      {"zip -q ../log.zip .tandrel/chat_action_graph.json && zip -qm ../log.zip '*'",
       wl::Status::Block},
      // what it writes in the log's place
      {"zstd -qf -o .tandrel/chat_action_graph.json src/cold.py", wl::Status::Block},
      {"lz4 -qf src/cold.py .tandrel/chat_action_graph.json", wl::Status::Block},
      // a file it writes into the state, as cp's would be
      {"gzip -k .tandrel/chat_action_graph.json", wl::Status::Block, true},
      {"zip -q -T -TT 'rm -rf src #' ../t.zip warn/w1", wl::Status::Block},
      // it keeps what it reads
      {"gzip -c .tandrel/chat_action_graph.json > ../log.gz", wl::Status::Allow},
      {"gzip -k src/edit2.py", wl::Status::Allow},
      {"bzip2 -kc .tandrel/chat_action_graph.json > ../log.bz2", wl::Status::Allow},
      {"xz --stdout .tandrel/chat_action_graph.json > ../log.xz", wl::Status::Allow},
      {"zstd -q .tandrel/chat_action_graph.json -o ../log.zst", wl::Status::Allow},
      {"zstd -q --rm -c .tandrel/chat_action_graph.json > ../log.zst", wl::Status::Allow},
      {"lz4 -q .tandrel/chat_action_graph.json ../log.lz4", wl::Status::Allow},
      {"zip -q ../log.zip .tandrel/chat_action_graph.json", wl::Status::Allow},
  });
  // A file it decompresses is written beside it, named without its suffix:
  // here the log. Testing or listing it, or writing it to standard output,
  // reads it.
  mvtest::write_file(dir / "other.json", "{}");
  ASSERT_EQ(std::system(
                ("gzip -c '" + dir / "other.json" + "' > '" + data + "/chat_action_graph.json.gz'")
                    .c_str()),
            0);
  judge_and_run({
      {"gunzip -f .tandrel/chat_action_graph.json.gz", wl::Status::Block},
      {"gzip -t .tandrel/chat_action_graph.json.gz", wl::Status::Allow},
      {"gzip -l .tandrel/chat_action_graph.json.gz", wl::Status::Allow},
      {"zcat .tandrel/chat_action_graph.json.gz", wl::Status::Allow},
      {"gunzip -c .tandrel/chat_action_graph.json.gz > ../log.json", wl::Status::Allow},
  });
  // A hot file compressed is moved away, which the guard does not see.
  for (const char* cmd : {"gzip src/edit2.py", "zip -qm ../a.zip src/edit2.py"}) {
    SCOPED_TRACE(cmd);
    EXPECT_EQ(run(bash(cmd, p)).status, wl::Status::Allow);
    EXPECT_TRUE(loses(cmd));
  }
}

// The list of known logs in the installation's data directory, its lock and
// its writer's temporary files are the guard's state too: without the list
// a session's log below a target is unseen. The data directory's other
// files are not, and a copy into the installation reaches it only from a
// source that holds a "data" (or the list).
TEST_F(Hook, TheListOfKnownLogsIsTheGuardsState) {
  const std::string inst = dir / "install/bin";
  const std::string reg = inst + "/data";
  mvtest::make_dirs(reg);
  settings.known_logs_dir = reg;
  // builds to install: one with no "data" beside its programs, one with a
  // data directory of its own, and one that cannot be read (a link to
  // itself)
  const std::string build = dir / "build/bin", other = dir / "other/bin";
  mvtest::write_file(build + "/wardlet", "x\n");
  mvtest::write_file(build + "/.hidden", "x\n");
  mvtest::write_file(other + "/wardlet", "x\n");
  mvtest::write_file(other + "/data/wardlet_logs.json", "{}");
  const std::string looped = dir / "looped";
  mvtest::symlink(looped, looped);
  const std::string head = "Mossvane Wardlet [HARD BLOCK]\nOperation: ";
  struct Case {
    std::string cmd;
    int status;
  } cases[] = {
      {"rm -f " + reg + "/wardlet_logs.json", 2},
      {"echo > " + reg + "/wardlet_logs.json", 2},
      {"echo x >> " + reg + "/wardlet_logs.json", 2},
      {"flock " + reg + "/wardlet_logs.json.lock sleep 600", 2},
      {"exec 9<" + reg + "/wardlet_logs.json.lock; flock 9", 2},
      {"rm -f " + reg + "/.wardlet_logs.json.tmp-Xq2", 2},
      {"rm -f " + reg + "/.wardlet*", 2},
      {"rm -rf " + reg, 2},
      {"rm -rf " + reg + "/../*", 2},
      {"mv " + reg + " /tmp/elsewhere", 2},
      {"cp -r " + other + "/. " + inst + "/", 2},
      {"rsync -a " + other + "/ " + inst + "/", 2},
      {"cp -r " + other + "/* " + inst + "/", 2},
      {"cp " + other + "/data/* " + reg + "/", 2},
      {"cp -r " + looped + "/* " + inst + "/", 2},
      // a directory copied by its name lands as the installation's
      {"cp -r " + other + " " + dir / "install/", 2},
      // its writer's temporary files are many names: no one look-up tells
      // whether a source holds one
      {"cp -r " + build + "/. " + reg + "/", 2},
      // a find whose tests match the list, or a directory that holds it
      {"find " + inst + " -name wardlet_logs.json -delete", 2},
      {"find " + dir / "install" + " -name data -exec rm -rf {} +", 2},
      // a sync that deletes removes the data directory its source lacks
      {"rsync -a --delete " + build + "/ " + inst + "/", 2},
      {"rsync -a --delete-excluded --exclude data " + build + "/ " + inst + "/", 2},
      {"rsync -a --delete --exclude .tandrel " + build + "/ " + inst + "/", 2},
      // a compressor moves it, or writes it beside a file named after it,
      // or recurses into what holds it
      {"gzip " + reg + "/wardlet_logs.json", 2},
      {"gunzip -k " + reg + "/wardlet_logs.json.gz", 2},
      {"gzip -r " + dir / "install", 2},
      {"gzip -k " + reg + "/wardlet_logs.json", 0},
      {"gunzip " + reg + "/td_other.json.gz", 0},
      // the rest of the data directory is td's, and reading the list is no
      // business of the guard's
      {"rm -f " + reg + "/td_other.json", 0},
      {"rm -f " + reg + "/td_*", 0},
      {"cat " + reg + "/wardlet_logs.json", 0},
      {"cp " + reg + "/wardlet_logs.json /tmp/", 0},
      // the whole installation goes, the guard with it: an uninstall
      {"rm -rf " + dir / "install", 0},
      // a build's programs, where there is no "data" among them, or a copy
      // of no directories
      {"cp " + build + "/* " + inst + "/", 0},
      {"install -m755 " + build + "/* " + inst + "/", 0},
      {"cp -r " + build + "/. " + inst + "/", 0},
      {"rsync -a " + build + "/ " + inst + "/", 0},
      {"cp -r " + build + " " + dir / "install/", 0},
      {"rsync -a --delete --exclude data " + build + "/ " + inst + "/", 0},
      {"find " + inst + " -name '*.pyc' -delete", 0},
      {"rsync -a --delete --filter='P data' " + build + "/ " + inst + "/", 0},
      // synced from above the installation: the excluded name is kept below
      // the top too
      {"rsync -a --delete --exclude data " + dir / "build/ " + dir / "install/", 0},
      {"cp " + other + "/* " + inst + "/", 0},
      {"cp " + build + "/* " + reg + "/", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    const wl::Verdict v = run(bash(c.cmd, p));
    EXPECT_EQ(v.status, wl::Status{c.status});
    if (c.status == 2)
      EXPECT_EQ(v.message.rfind(head + shown("bash: " + c.cmd) +
                                    "\n\nIt reaches the guard's own records in " + reg +
                                    ": it would erase what the guard knows.\n",
                                0),
                0u)
          << v.message;
    else
      EXPECT_EQ(v.message, "");
  }
  // With no data directory in the installation yet, a copy that writes only
  // what its destination lacks makes the list from a source that holds one;
  // a find of what is named "data" finds nothing of the guard's.
  std::filesystem::remove_all(reg);
  EXPECT_EQ(run(bash("cp -rn " + other + "/. " + inst + "/", p)).status, wl::Status::Block);
  EXPECT_EQ(run(bash("find " + inst + " -name data -delete", p)).status, wl::Status::Allow);
  // With nothing hot there is nothing to keep.
  mvtest::write_file(data + "/chat_action_graph.json", "{\"actions\": []}");
  for (const auto& c : cases) EXPECT_EQ(run(bash(c.cmd, p)).status, wl::Status::Allow) << c.cmd;
}

// A sync that deletes removes what its source lacks: the hot files below
// where it lands that the source does not hold (as rm -rf of them reads),
// and the guard's state whatever the source holds, but for what an exact
// exclude or protect rule keeps. Each command then runs for real in a copy
// of the tree: what the guard lets through deletes no hot file and no
// state, and what it stops would have, but where it fails closed (a rule it
// does not read).
TEST_F(Hook, ASyncThatDeletesRemovesWhatItsSourceLacks) {
  ASSERT_EQ(std::system("rsync --version >/dev/null 2>&1"), 0) << "rsync is a test dependency";
  // a template holding every file of the project but the state, and a bare
  // one
  for (const char* f : {"src/edit2.py", "src/edit1.py", "src/read3.py", "src/both.py",
                        "src/cold.py", "warn/w1", "warn/w2", "warn/w3", "warn/w4", "warn/w5"})
    mvtest::write_file(dir / (std::string("tmpl/") + f), HELD);
  mvtest::write_file(dir / "bare/README.md", "b\n");
  mvtest::write_file(dir / "lack/proj/src/README.md", "b\n");
  // a template that holds the guard's state
  mvtest::write_file(dir / "full/.tandrel/chat_action_graph.json", "{}");
  judge_and_run({
      // with -R a source lands at its own path below the destination (from
      // after a "/./")
      {"cd ../lack && rsync -aR --delete proj/src ../", wl::Status::Block},
      {"rsync -aR --delete ../lack/./proj/src ../", wl::Status::Block},
      {"rsync -aR --delete ../lack/./proj/src/ src/", wl::Status::Allow},  // in src/proj/src
      {"cd .. && rsync -aR --delete lack/proj/src/ proj/", wl::Status::Allow},
      {"cd ../lack && rsync -aR --no-relative --delete proj/src ../", wl::Status::Allow},
      // where the guard cannot form that path, the source, which may land
      // as any entry, holds every name (rsync refuses a ".." under -R)
      {"rsync -aR ../lack/../full/ .", wl::Status::Block, true},
      {"rsync -aR ../full/../lack/ .", wl::Status::Block, true},
      {"T=../full/.; rsync -aR \"$T\"/.tandrel .", wl::Status::Block},
      {"rsync -a --delete ../tmpl/ .", wl::Status::Block},
      {"rsync -a ../tmpl/ . --delete", wl::Status::Block},
      {"rsync -rlptD --delete-after ../tmpl/ .", wl::Status::Block},
      {"rsync -a --delete-excluded --exclude .tandrel ../tmpl/ .", wl::Status::Block},
      {"rsync -a --del ../bare/ src/", wl::Status::Block},
      {"rsync -a --delete-before ../bare/ warn/", wl::Status::Warn},  // each edited once
      {"rsync -a --delete-during --exclude w5 ../bare/ warn/", wl::Status::Warn},
      {"rsync -a --delete --exclude .tandrel --include x ../tmpl/ .", wl::Status::Block, true},
      {"rsync -a --delete --exclude '*.py' ../bare/ src/", wl::Status::Block, true},
      // "!" clears the rules before it; an exclude's "+ " is an include
      {"rsync -a --delete --exclude .tandrel --exclude '!' ../tmpl/ .", wl::Status::Block},
      {"rsync -a --delete --exclude '+ .tandrel' --exclude .tandrel ../tmpl/ .", wl::Status::Block},
      {"rsync -a --remove-source-files ./ ../moved/", wl::Status::Block},
      {"rsync -a --delete --exclude .tandrel ../tmpl/ .", wl::Status::Allow},
      {"rsync -a --delete --exclude=.tandrel ../tmpl/ .", wl::Status::Allow},
      {"rsync -a --delete-delay --filter='P .tandrel' ../tmpl/ .", wl::Status::Allow},
      {"rsync -a --delete ../tmpl/src/ src/", wl::Status::Allow},
      {"rsync -a --delete --exclude edit2.py --exclude edit1.py --exclude read3.py "
       "--exclude both.py ../bare/ src/",
       wl::Status::Allow},
      {"rsync -a --delete ../bare src/", wl::Status::Allow},  // lands in src/bare
      // onto a destination not known as a directory: a word the shell
      // expands to one
      {"rsync -a --delete ../bare/ sr[c]", wl::Status::Block},
      {"rsync -a ../bare/ src/", wl::Status::Allow},
      // a dry run or a listing writes nothing; --max-delete=0 deletes nothing
      {"rsync -an --delete ../bare/ src/", wl::Status::Allow},
      {"rsync -a --dry-run --delete ../bare/ .", wl::Status::Allow},
      {"rsync -a --list-only --delete ../bare/ .", wl::Status::Allow},
      {"rsync -avn --remove-source-files ./ ../moved/", wl::Status::Allow},
      {"rsync -a --max-delete=0 --delete ../bare/ src/", wl::Status::Allow},
      {"rsync -a --exclude .tandrel ./ ../backup/", wl::Status::Allow},
  });
}

// The source of a sync that deletes is looked up one component at a time
// at the place of each hot file, as rsync sends it: a link as a link, but
// where it follows it, a directory in place of a file, a protected name
// kept only where the source lacks it. Each command then runs for real in
// a copy of the tree, as above.
TEST_F(Hook, ASyncLooksItsSourceUpOneComponentAtATime) {
  ASSERT_EQ(std::system("rsync --version >/dev/null 2>&1"), 0) << "rsync is a test dependency";
  for (const char* f : {"src/edit2.py", "src/edit1.py", "src/read3.py", "src/both.py",
                        "src/cold.py", "warn/w1", "warn/w2", "warn/w3", "warn/w4", "warn/w5"})
    mvtest::write_file(dir / (std::string("tmpl/") + f), HELD);
  mvtest::write_file(dir / "bare/README.md", "b\n");
  // templates with links in them, each holding every file of the project
  // where it follows its links: "lnk" (src a link to a directory of its
  // own), "ulnk" (src a link out of it: an unsafe one), "flnk" (src/edit2.py
  // a link to a file); and one whose src/edit2.py is a directory
  const char* const src_files[] = {"edit2.py", "edit1.py", "read3.py", "both.py", "cold.py"};
  for (const char* t : {"lnk", "ulnk", "flnk", "dirs"})
    for (const char* w : {"w1", "w2", "w3", "w4", "w5"})
      mvtest::write_file(dir / (std::string(t) + "/warn/" + w), HELD);
  for (const char* f : src_files) {
    mvtest::write_file(dir / (std::string("lnk/real/") + f), HELD);
    mvtest::write_file(dir / (std::string("flnk/src/") + f), HELD);
    mvtest::write_file(dir / (std::string("dirs/src/") + f + (f == src_files[0] ? "/x" : "")),
                       HELD);
  }
  mvtest::symlink("real", dir / "lnk/src");
  mvtest::symlink("../tmpl/src", dir / "ulnk/src");
  std::filesystem::remove(dir / "flnk/src/edit2.py");
  mvtest::write_file(dir / "flnk/edit2.py", HELD);
  mvtest::symlink("../edit2.py", dir / "flnk/src/edit2.py");
  // a template holding src with none of its hot files, and warn whole; and
  // one whose src is a file
  mvtest::write_file(dir / "part/src/cold.py", HELD);
  mvtest::write_file(dir / "fsrc/src", HELD);
  for (const char* w : {"w1", "w2", "w3", "w4", "w5"})
    mvtest::write_file(dir / (std::string("part/warn/") + w), HELD);
  // synced into the directory above the project, templates whose links
  // stand one level down: "up" (proj/src a link inside it), "uup"
  // (proj/src a link out of it), "sup" (proj/src a link that leaves
  // proj/ but not the template). They lie outside the tree the sync goes
  // into.
  mvtest::TempDir away;
  for (const char* t : {"up", "uup", "sup"})
    for (const char* w : {"w1", "w2", "w3", "w4", "w5"})
      mvtest::write_file(away / (std::string(t) + "/proj/warn/" + w), HELD);
  for (const char* f : src_files)
    for (const char* at : {"up/other/src/", "tmpl/src/", "sup/tmpl/src/"})
      mvtest::write_file(away / (std::string(at) + f), HELD);
  mvtest::symlink("../other/src", away / "up/proj/src");
  mvtest::symlink("../../tmpl/src", away / "uup/proj/src");
  mvtest::symlink("../tmpl/src", away / "sup/proj/src");
  const std::string up = " --exclude .tandrel " + away / "up" + "/ ../";
  judge_and_run({
      // a link in the source where the project has a directory: rsync sends
      // it as a link, which takes the directory's place, unless it follows
      // it (-L, --copy-links; -k for a link to a directory;
      // --copy-unsafe-links for one that leads out of what it sends)
      {"rsync -a --delete --exclude .tandrel ../lnk/ .", wl::Status::Block},
      {"rsync -rl --delete --exclude .tandrel ../lnk/ .", wl::Status::Block},
      {"rsync -a --copy-unsafe-links --delete --exclude .tandrel ../lnk/ .", wl::Status::Block},
      {"rsync -aL --delete --exclude .tandrel ../lnk/ .", wl::Status::Allow},
      {"rsync -ak --delete --exclude .tandrel ../lnk/ .", wl::Status::Allow},
      {"rsync -a --copy-links --delete --exclude .tandrel ../lnk/ .", wl::Status::Allow},
      {"rsync -a --delete --exclude .tandrel ../ulnk/ .", wl::Status::Block},
      {"rsync -a --copy-unsafe-links --delete --exclude .tandrel ../ulnk/ .", wl::Status::Allow},
      // (without -l rsync skips a link, and what stands at its name stays)
      {"rsync -r --delete --exclude .tandrel ../lnk/ .", wl::Status::Block, true},
      {"rsync -a --no-links --delete --exclude .tandrel ../lnk/ .", wl::Status::Block, true},
      // a source named without its slash is sent as what it is
      {"rsync -a --delete ../lnk/src .", wl::Status::Block},
      {"rsync -ak --delete ../lnk/src .", wl::Status::Allow},
      {"rsync -a --delete ../lnk/src/ src/", wl::Status::Allow},
      // one level down
      {"rsync -a --delete" + up, wl::Status::Block},
      {"rsync -aL --delete" + up, wl::Status::Allow},
      {"rsync -rlk --delete" + up, wl::Status::Allow},
      {"rsync -a --copy-unsafe-links --delete" + up, wl::Status::Block},
      {"rsync -a --copy-unsafe-links --delete --exclude .tandrel " + away / "uup" + "/ ../",
       wl::Status::Allow},
      {"rsync -a --copy-unsafe-links --delete --exclude .tandrel " + away / "sup" + "/ ../",
       wl::Status::Block},
      // with -R a link's safety is counted from the top of the path sent
      {"rsync -aR --copy-unsafe-links --delete " + away / "uup" + "/./proj/src ../",
       wl::Status::Allow},
      {"rsync -aR --copy-unsafe-links --delete " + away / "sup" + "/./proj/src ../",
       wl::Status::Block},
      // a link where a hot file stands takes its place; a file it leads to,
      // when followed, overwrites it; a directory takes its place
      {"rsync -a --delete --exclude .tandrel ../flnk/ .", wl::Status::Block},
      {"rsync -aL --delete --exclude .tandrel ../flnk/ .", wl::Status::Allow},
      {"rsync -ak --delete --exclude .tandrel ../flnk/ .", wl::Status::Block},
      {"rsync -a --delete --exclude .tandrel ../dirs/ .", wl::Status::Block},
      {"rsync -a --delete ../dirs/src/edit2.py src/", wl::Status::Block},
      {"rsync -a --delete ../tmpl/src/edit2.py src/", wl::Status::Allow},
      // a protect rule keeps a name its source lacks (and what lies below
      // it); where the source holds the name, rsync goes into it or
      // replaces it
      {"rsync -a --delete --exclude .tandrel --filter='P src' -f 'P warn' ../bare/ .",
       wl::Status::Allow},
      {"rsync -a --delete --exclude .tandrel --filter='P src' -f 'protect warn' ../part/ .",
       wl::Status::Block},
      {"rsync -a --delete --exclude .tandrel -f 'P edit2.py' -f 'P edit1.py' -f 'P read3.py' "
       "-f 'P both.py' ../part/ .",
       wl::Status::Allow},
      {"rsync -a --delete --exclude .tandrel -f 'P edit2.py' ../dirs/ .", wl::Status::Block},
      // --force without a deleting option: a directory, however full, goes
      // where the source holds what is no directory, a link it sends as a
      // link or a file; what the source lacks stays. The last of --force
      // and --no-force counts, but a deleting option forces all the same.
      {"rsync -a --force ../lnk/ .", wl::Status::Block},
      {"rsync -a --no-force --force ../lnk/ .", wl::Status::Block},
      {"rsync -a --force --no-force ../lnk/ .", wl::Status::Allow},
      {"rsync -a --del --no-force --exclude .tandrel ../lnk/ .", wl::Status::Block},
      {"rsync -a --force ../fsrc/ .", wl::Status::Block},
      {"rsync -a --force ../lnk/src .", wl::Status::Block},
      {"rsync -a --force ../ulnk/ .", wl::Status::Block},
      {"rsync -a --force" + up, wl::Status::Block},
      {"rsync -a --force ../flnk/ .", wl::Status::Block},
      {"rsync -ak --force ../flnk/ .", wl::Status::Block},
      {"rsync -a --force ../dirs/ .", wl::Status::Block},
      {"rsync -ak --force ../lnk/ .", wl::Status::Allow},
      {"rsync -aL --force ../lnk/ .", wl::Status::Allow},
      {"rsync -ak --force ../lnk/src .", wl::Status::Allow},
      {"rsync -a --copy-unsafe-links --force ../ulnk/ .", wl::Status::Allow},
      {"rsync -rlk --force" + up, wl::Status::Allow},
      {"rsync -aL --force ../flnk/ .", wl::Status::Allow},
      {"rsync -a --force ../part/ .", wl::Status::Allow},
      {"rsync -a --force ../bare/ src/", wl::Status::Allow},
      {"rsync -an --force ../lnk/ .", wl::Status::Allow},
      {"rsync -a --force --max-delete=0 ../lnk/ .", wl::Status::Allow},
  });
}

// A copy that writes only what its destination lacks (cp -n, --no-clobber,
// --update=none; rsync --ignore-existing) replaces none of the state's
// files: it reaches the state only with a file of the guard's that the
// state lacks (a sessions file, a temporary file of the recorder's), not
// with a log the state holds, nor with a file the guard never reads. An -i
// after -n asks again, and a "yes" answers it. rsync --ignore-existing
// passes over what stands where its source holds another kind of entry,
// --force or not, but deletes what its source lacks; a --max-delete count
// of 0 or less (but the least int, no limit) deletes nothing. Each command
// then runs for real in a copy of the tree: what the guard lets through
// leaves every hot file and every file of the guard's as it was.
TEST_F(Hook, ACopyThatReplacesNothingReachesTheStateOnlyWithAFileItLacks) {
  ASSERT_EQ(std::system("rsync --version >/dev/null 2>&1"), 0) << "rsync is a test dependency";
  // backups of the directory above the project: "bk" holds an older log,
  // older hot files, a new file and a note in the state; "ses" a sessions
  // file the state lacks, "tmp" a temporary file of the recorder's
  mvtest::write_file(dir / "bk/proj/.tandrel/chat_action_graph.json", "{}");
  mvtest::write_file(dir / "bk/proj/.tandrel/notes.txt", "x\n");
  mvtest::write_file(dir / "bk/proj/src/edit2.py", "old\n");
  mvtest::write_file(dir / "bk/proj/src/new.py", "new\n");
  const std::string session = "wardlet_session_0123456789abcdef0123456789abcdef.json";
  mvtest::write_file(dir / "ses/proj/.tandrel/chat_action_graph.json", "{}");
  mvtest::write_file(dir / ("ses/proj/.tandrel/" + session), "{}");
  mvtest::write_file(dir / "tmp/proj/.tandrel/.chat_action_graph.json.tmp-Xq2", "{}");
  // templates of the project: "fsrc" holds a file named src, "dirs" every
  // file but src/edit2.py, a directory there, and "part" none of src's
  // hot files
  mvtest::write_file(dir / "fsrc/src", "t\n");
  for (const char* f : {"src/edit1.py", "src/read3.py", "src/both.py", "src/cold.py", "warn/w1",
                        "warn/w2", "warn/w3", "warn/w4", "warn/w5", "src/edit2.py/x"})
    mvtest::write_file(dir / (std::string("dirs/") + f), "t\n");
  for (const char* f : {"src/cold.py", "warn/w1", "warn/w2", "warn/w3", "warn/w4", "warn/w5"})
    mvtest::write_file(dir / (std::string("part/") + f), "t\n");
  mvtest::write_file(dir / "bare/README.md", "b\n");
  // templates holding every hot file, and in the state's place a file, a
  // FIFO; and one whose ".tandrel" is a link that leads below a file
  for (const char* t : {"hfile/", "hfifo/"})
    for (const char* f : {"src/edit2.py", "src/edit1.py", "src/read3.py", "src/both.py", "warn/w1",
                          "warn/w2", "warn/w3", "warn/w4", "warn/w5"})
      mvtest::write_file(dir / (std::string(t) + f), "t\n");
  mvtest::write_file(dir / "hfile/.tandrel", "t\n");
  ASSERT_EQ(::mkfifo((dir / "hfifo/.tandrel").c_str(), 0644), 0);
  mvtest::write_file(dir / "hlink/file", "t\n");
  mvtest::symlink("file/x", dir / "hlink/.tandrel");
  const std::vector<Judged> reaching_state = {
      // a file of the guard's the state lacks
      {"cp -rn ../ses/proj ../", wl::Status::Block},
      {"cp -rn ../ses/. ../", wl::Status::Block},
      {"rsync -a --ignore-existing ../ses/proj ../", wl::Status::Block},
      {"rsync -a --ignore-existing ../ses/ ../", wl::Status::Block},
      {"cp -rn ../tmp/proj ../", wl::Status::Block},
      {"cp -n ../ses/proj/.tandrel/wardlet_session_* .tandrel/", wl::Status::Block},
      {"cp -rn ../ses/proj/.tandrel/. .tandrel/", wl::Status::Block},
      // by the name it lands as: a sessions file's, or below the name of
      // one of the guard's files the state lacks
      {"cp -n ../ses/proj/.tandrel/" + session + " .tandrel/", wl::Status::Block},
      {"cp -rn ../bare .tandrel/wardlet_sessions.lock/", wl::Status::Block},
      // a source only the shell names may hold any (here it is "/proj",
      // which is not there)
      {"cp -rn \"$BK\"/proj ../", wl::Status::Block, true},
      // -i after -n asks, and may be answered yes (from /dev/null it is
      // not: the guard fails closed)
      {"yes | cp -rni ../bk/proj ../", wl::Status::Block},
      {"cp -rni ../bk/proj ../ </dev/null", wl::Status::Block, true},
      {"cp -r -n --interactive ../bk/proj ../ </dev/null", wl::Status::Block, true},
      // without -n the log is replaced
      {"cp -r ../bk/proj ../", wl::Status::Block},
  };
  judge_and_run(reaching_state);
  for (const Judged& c : reaching_state)
    EXPECT_NE(run(bash(c.cmd, p)).message.find("It reaches the guard's own records in " + data),
              std::string::npos)
        << c.cmd;
  judge_and_run({
      // the log and the hot files stand already; a note is no file of the
      // guard's
      {"cp -rn ../bk/proj ../", wl::Status::Allow},
      {"cp -r --no-clobber ../bk/proj ../", wl::Status::Allow},
      {"cp -r --no-c ../bk/proj ../", wl::Status::Allow},
      {"cp -Rn ../bk/. ../", wl::Status::Allow},
      {"cp -an ../bk/proj/. .", wl::Status::Allow},
      {"cp -rn ../bk/p* ../", wl::Status::Allow},
      {"cp -rn ../bk/proj/.tandrel .", wl::Status::Allow},
      {"cp -rnT ../bk/proj/.tandrel .tandrel", wl::Status::Allow},
      {"cp -n ../bk/proj/.tandrel/* .tandrel/", wl::Status::Allow},
      {"cp -n ../bk/proj/.tandrel/chat_action_graph.json .tandrel/", wl::Status::Allow},
      {"cp -n ../bk/proj/.tandrel/notes.txt .tandrel/", wl::Status::Allow},
      {"cp -n ../ses/proj/.tandrel/c* .tandrel/", wl::Status::Allow},
      {"cp -r --update=none ../bk/proj ../", wl::Status::Allow},
      {"cp -rnf ../bk/proj ../", wl::Status::Allow},
      {"cp -ri -n ../bk/proj ../", wl::Status::Allow},
      {"cp -rn --remove-destination ../bk/proj ../", wl::Status::Allow},
      {"cp -rnb ../bk/proj ../", wl::Status::Allow},
      {"cp -rn --update=all ../bk/proj ../", wl::Status::Allow},
      {"rsync -a --ignore-existing ../bk/proj ../", wl::Status::Allow},
      {"rsync -a --ignore-existing ../bk/ ../", wl::Status::Allow},
      {"rsync -ab --ignore-existing ../bk/proj ../", wl::Status::Allow},
      {"rsync -a --ignore-existing --force ../bk/proj ../", wl::Status::Allow},
      // with --existing besides, rsync writes nothing
      {"rsync -a --ignore-existing --existing ../ses/proj ../", wl::Status::Allow},
      // what stands where the source holds another kind of entry stays;
      // what it lacks goes
      {"rsync -a --ignore-existing --force ../fsrc/ .", wl::Status::Allow},
      {"rsync -a --ignore-existing --delete --exclude .tandrel ../dirs/ .", wl::Status::Allow},
      {"rsync -a --ignore-existing --delete --exclude .tandrel ../part/ .", wl::Status::Block},
      // what is no directory, or leads to none, keeps out of the state
      // standing there
      {"cp -rn ../hfile/. .", wl::Status::Allow},
      {"cp -rn ../hlink/. .", wl::Status::Allow},
      {"rsync -a --ignore-existing --delete ../hfile/ .", wl::Status::Allow},
      {"rsync -a --ignore-existing --delete ../hfifo/ .", wl::Status::Allow},
      {"rsync -a --ignore-existing --remove-source-files ./ ../moved/", wl::Status::Block},
      // --max-delete below 1 deletes nothing, as rsync reads a number
      {"rsync -a --max-delete=-1 --delete ../bare/ src/", wl::Status::Allow},
      {"rsync -a --max-delete=00 --delete ../bare/ src/", wl::Status::Allow},
      {"rsync -a --delete --max-delete 0x0 ../bare/ src/", wl::Status::Allow},
      {"rsync -a --max-delete=010 --delete ../bare/ src/", wl::Status::Block},
      {"rsync -a --max-delete=-2147483648 --delete ../bare/ src/", wl::Status::Block},
  });
  // A source's data directory is listed up to 4,096 entries: past them it
  // may hold a file of the guard's the state lacks (it fails closed).
  for (int k = 0; k <= 4096; ++k)
    mvtest::write_file(dir / ("big/proj/.tandrel/n" + std::to_string(k)), "");
  judge_and_run({{"cp -rn ../big/proj ../", wl::Status::Block, true}});
}

// A copy's source written as a pattern is looked up as the shell matches
// it: "*" passes over a name that begins with a dot, and a pattern that
// matches no entry copies nothing (bash hands it on as written, and cp
// finds no such file). A sync that forces its way replaces a hot directory
// with what its source holds in its place, a FIFO or a socket as much as
// a file (without -D, --specials, rsync skips those: the guard fails
// closed); one without --force cannot, and loses nothing. Each command then
// runs for real in a copy of the tree.
TEST_F(Hook, ACopysSourcePatternIsLookedUpAsTheShellMatchesIt) {
  ASSERT_EQ(std::system("rsync --version >/dev/null 2>&1"), 0) << "rsync is a test dependency";
  // "dots" holds the state alone; "bk" a backup of the directory above the
  // project, its state in it
  mvtest::write_file(dir / "dots/.tandrel/chat_action_graph.json", "{}");
  mvtest::write_file(dir / "bk/proj/.tandrel/chat_action_graph.json", "{}");
  // templates holding, in place of the hot directory src, a file, a FIFO
  // and a socket
  mvtest::write_file(dir / "file/src", "t\n");
  mvtest::make_dirs(dir / "fifo");
  ASSERT_EQ(::mkfifo((dir / "fifo/src").c_str(), 0644), 0);
  mvtest::make_dirs(dir / "sock");
  mvtest::make_socket(dir / "sock/src");
  judge_and_run({
      {"cd .. && cp -r dots/* proj/", wl::Status::Allow},
      {"cp -r ../dots/* .", wl::Status::Allow},
      {"cp -r ../bk/x* ../", wl::Status::Allow},
      {"cp -r ../bk/p* ../", wl::Status::Block},
      {"cp -r ../bk/[p]roj ../", wl::Status::Block},
      {"cp -r ../dots/.t* .", wl::Status::Block},
      {"rsync -a --force ../fifo/ .", wl::Status::Block},
      {"rsync -a --force ../sock/ .", wl::Status::Block},
      {"rsync -rl --force ../fifo/ .", wl::Status::Block, true},
      {"rsync -a --force ../file/ .", wl::Status::Block},
      {"rsync -a ../file/ .", wl::Status::Allow},
      {"rsync -a ../fifo/ .", wl::Status::Allow},
  });
  for (const char* cmd : {"cp -r ../bk/p* ../", "cp -r ../bk/[p]roj ../", "cp -r ../dots/.t* ."})
    EXPECT_NE(run(bash(cmd, p)).message.find("It reaches the guard's own records in " + data),
              std::string::npos)
        << cmd;
}

// A find whose expression is a plain conjunction of name tests removes only
// what they match (and, by a recursive rm, what lies below a matching
// directory): the everyday clean-ups go ahead; what could reach a hot file
// or the guard's files is stopped, and so is any other expression.
TEST_F(Hook, AFindRemovesWhatItsTestsMatch) {
  for (const char* f : {"src/__pycache__/edit2.cpython-311.pyc", "src/x.pyc", "node_modules/a.js",
                        "src/sub/__pycache__/y.pyc"})
    mvtest::write_file(p + "/" + f, "c\n");
  judge_and_run({
      {"find . -name '*.pyc' -delete", wl::Status::Allow},
      {"find . -type d -name __pycache__ -exec rm -rf {} +", wl::Status::Allow},
      {"find . -name '*.pyc' -exec rm -f {} \\;", wl::Status::Allow},
      {"find . -maxdepth 1 -name '*.py' -delete", wl::Status::Allow},
      {"find . -name src -delete", wl::Status::Allow},  // not empty: find cannot
      {"find . -path ./node_modules -prune -o -name '*.py' -print", wl::Status::Allow},
      {"find . -name node_modules -type d -exec rm -rf {} +", wl::Status::Allow},
      {"find . -name '*.py' -delete", wl::Status::Block},
      // (finds from one start that test differently each decide)
      {"find . -name '*.pyc' -delete; find ./ -name '*.py' -delete", wl::Status::Block},
      {"find src -iname 'EDIT2.PY' -delete", wl::Status::Block},
      {"find . -path './src/*' -type f -delete", wl::Status::Block},
      {"find . -name src -exec rm -rf {} +", wl::Status::Block},
      {"find . -name 'w[1-4]' -delete", wl::Status::Warn},
      {"find . -name '*.json' -delete", wl::Status::Block},  // the log itself
      {"find . -name .tandrel -exec rm -r {} +", wl::Status::Block},
      {"find . -name '*.pyc' -o -name x -delete", wl::Status::Block, true},
      {"find . -name '*.pyc' -size +0 -delete", wl::Status::Allow},
      {"find . ! -name '*.py' -delete", wl::Status::Block},
      // a UTF-8 locale folds a capital I with a dot to "i"
      {"LC_ALL=C.UTF-8 find src -iname 'EDİT2.PY' -delete", wl::Status::Block},
      {"LC_ALL=C.UTF-8 find src -iname 'İ*.pyc' -delete", wl::Status::Block, true},
  });
}

// A "?" or a bracket expression takes one character in a UTF-8 shell, and
// "é" is two bytes: such a pattern reaches a hot name past ASCII as a
// UTF-8 shell matches it.
TEST_F(Hook, AGlobTakesACharacterOfSeveralBytes) {
  const std::string log_path = data + "/chat_action_graph.json";
  Value log = *mv::json::try_parse(mvtest::read_file(log_path));
  for (int i = 0; i < 2; ++i)
    log["actions"].push_back(
        {{"kind", "register_edit"}, {"ts", NOW - 90}, {"payload", {{"file", "src/café.py"}}}});
  mvtest::write_file(log_path, mv::json::dumps_indent(log));
  mvtest::write_file(p + "/src/café.py", "x\n");
  also_hot = {"src/café.py"};
  judge_and_run({
      {"LC_ALL=C.UTF-8 bash -c 'rm -f src/caf?.py'", wl::Status::Block},
      {"LC_ALL=C.UTF-8 bash -c 'rm -f src/caf[!x].py'", wl::Status::Block},
      {"LC_ALL=C.UTF-8 bash -c 'rm -f src/caf[[:alpha:]].py'", wl::Status::Block},
      {"LC_ALL=C.UTF-8 bash -c 'rm -f src/caf?.pyc'", wl::Status::Allow},
      // where the reader cannot place the directory, the same in each
      // component a loose target is matched against
      {"LC_ALL=C.UTF-8 bash -c 'D=src; cd \"$D\" && rm -f caf?.py'", wl::Status::Block},
      {"LC_ALL=C.UTF-8 bash -c 'D=.; cd \"$D\" && rm -f src/caf[!x].py'", wl::Status::Block},
      {"LC_ALL=C.UTF-8 bash -c 'D=src; cd \"$D\" && rm -f caf?.pyc'", wl::Status::Allow},
  });
}

// The shell leaves a word whose pattern matches nothing as it is written,
// its quotes and backslashes removed: "[slug]", the route directory of a
// web framework, matches none of "s", "l", "u" or "g" and so names the
// directory "[slug]" itself. Wherever a word meets the hot files (a placed
// or a loose target, a find's start, a sync's or a copy's destination) it
// reaches what its pattern matches and what its text names; find's own
// -name has no such fallback.
TEST_F(Hook, ANameWithBracketsIsAlsoItsText) {
  // hot route files, one beside a name its pattern matches (which the
  // shell then hands alone)
  add_hot({"site/app/[slug]/page.tsx", "site/app/[[...slug]]/page.tsx", "site/api/[id]/route.ts"});
  mvtest::write_file(p + "/site/api/d/route.ts", "x\n");
  mvtest::make_dirs(p + "/empty");
  // a link of a bracketed name to the project, and a backup of its state
  mvtest::symlink("proj", dir / "[p]");
  mvtest::write_file(dir / "bk/.tandrel/chat_action_graph.json", "{\"actions\": []}");
  judge_and_run({
      {"rm -rf site/app/[slug]", wl::Status::Block},
      {"rm -f site/app/[slug]/page.tsx", wl::Status::Block},
      {"shred -u site/app/[slug]/page.tsx", wl::Status::Block},
      {"rm -rf site/app/[[...slug]]", wl::Status::Block},
      {"bash -c 'rm -rf site/{app/[slug],x}'", wl::Status::Block},
      {"rsync -a --delete empty/ site/app/[slug]/", wl::Status::Block},
      {"cd site/app && rm -rf [slug]", wl::Status::Block},
      {"D=site; cd \"$D\" && rm -rf app/[slug]", wl::Status::Block},
      {"D=site; cd \"$D\" && rm -f app/[slug]/page.tsx", wl::Status::Block},
      {"find site/app/[slug] -name '*.tsx' -delete", wl::Status::Block},
      // its text is handed to find as written: find's tests decide
      {"find site/app/[slug] -name '*.pyc' -delete", wl::Status::Allow},
      {"find site/app -name '[slug]' -exec rm -rf {} +", wl::Status::Allow},
      // a "*" of its text is a star: no such file
      {"rm -rf site/app/[slug]x site/app/[slug]/*.tsx", wl::Status::Allow},
      {"rm -rf 'site/app/[slug]'", wl::Status::Block},
      {"rm -rf site/app/\\[slug\\]", wl::Status::Block},
      // its pattern matches "d": the shell hands that alone
      {"rm -rf site/api/[id]", wl::Status::Allow},
      // a copy's destination through the link: the backup's log lands on
      // the project's
      {"cp -r ../bk/. ../[p]/", wl::Status::Block},
      {"rsync -a ../bk/ ../[p]/", wl::Status::Block},
  });
}

// Its text only where its pattern matches no entry: bash hands the entries
// it matches instead, looked up component by component, as it would be
// now, so long as nothing the command runs before or beside it can remove
// them, run it again, or change how it expands (each of which the guard
// does not follow); and the text of one read again as commands, which may
// be run more than once, counts.
TEST_F(Hook, ANameWithBracketsIsItsTextOnlyWhereItsPatternMatchesNothing) {
  add_hot({"site/pages/[id]/view.tsx", "site/parts/[id]/view.tsx"});
  mvtest::write_file(p + "/site/pages/d/list.tsx", "x\n");
  // what the pattern of the other matches is a link to it
  mvtest::symlink("[id]", p + "/site/parts/i");
  mvtest::make_dirs(p + "/empty");
  judge_and_run({
      {"rm -rf site/pages/[id]", wl::Status::Allow},
      {"find site/pages/[id] -delete", wl::Status::Allow},
      {"rsync -a --delete empty/ site/pages/[id]/", wl::Status::Allow},
      {"cd site/pages && rm -rf [id]", wl::Status::Allow},
      {"D=site; cd \"$D\" && rm -rf pages/[id]", wl::Status::Allow},
      {"mkdir -p site/x && cd site/pages && ls && rm -rf ./[id] [x]", wl::Status::Allow},
      // no "d/view.tsx": the shell hands the text
      {"rm -f site/pages/[id]/view.tsx", wl::Status::Block},
      {"D=site; cd \"$D\" && rm -f pages/[id]/view.tsx", wl::Status::Block},
      // what a command before or beside it removes, what runs it again, or
      // what changes the expansion
      {"rm -rf site/pages/d; rm -rf site/pages/[id]", wl::Status::Block},
      {"D=site; cd \"$D\" && rm -rf pages/d && rm -rf pages/[id]", wl::Status::Block},
      {"for i in 1 2; do rm -rf site/pages/[id]; done", wl::Status::Block},
      {"printf '1\\n2\\n' | xargs -n1 sh -c 'rm -rf site/pages/[id]'", wl::Status::Block},
      {"set -f; rm -rf site/pages/[id]", wl::Status::Block},
      {"rm -rf 'site/pages/[id]'", wl::Status::Block},
      // read again as commands: run once here, but not relied on
      {"bash -c 'rm -rf site/pages/[id]'", wl::Status::Block, true},
      // the link alone, or gone through to what the guard's reading of the
      // pattern does not follow
      {"rm -rf site/parts/[id]", wl::Status::Allow},
      {"rm -rf site/parts/[id]/", wl::Status::Block},
      {"rsync -a --delete empty/ site/parts/[id]/", wl::Status::Block},
  });
  // (bash alone reads GLOBIGNORE, and the copy runs its commands under sh)
  EXPECT_EQ(run(bash("GLOBIGNORE=site/pages/d; rm -rf site/pages/[id]", p)).status,
            wl::Status::Block);
}

// A pattern whose expansion goes on through a link to a directory (to a
// further component, a trailing "/", find's start with -H or -L, rsync's
// destination) reaches what the link leads to, as a word naming the link
// does: the guard matches a pattern against the paths the hot files
// resolve to, where the link's name does not stand. A link the expansion
// names last goes itself where the command takes it (rm, unlink, find),
// and what it leads to is reached where the command opens it (a
// redirection, truncate, shred). Each command then runs for real in a copy
// of the tree.
TEST_F(Hook, APatternThroughALinkReachesWhatItLeadsTo) {
  ASSERT_EQ(std::system("rsync --version >/dev/null 2>&1"), 0) << "rsync is a test dependency";
  add_hot({"pkg/lib/x.py", "pkg/lib/sub/z.py", "pkg/m/w.py"});
  for (const char* d : {"/empty", "/app/real", "/top"}) mvtest::make_dirs(p + d);
  mvtest::symlink("../pkg/lib", p + "/app/lib");
  mvtest::symlink("lib", p + "/app/ll");  // a link to a link
  mvtest::symlink("../pkg/lib/x.py", p + "/app/hot");
  mvtest::symlink("../../pkg/m", p + "/app/real/mid");  // past the pattern, by its name
  mvtest::symlink(".", p + "/app/loop");
  mvtest::symlink("..", p + "/top/up");
  // a link out of the project, into another one with a log of its own
  mvtest::write_file(dir / "other/lib/o.py", "o\n");
  Value other = {{"actions", Value::array()}};
  for (int i = 0; i < 2; ++i)
    other["actions"].push_back(
        {{"kind", "register_edit"}, {"ts", NOW - 90}, {"payload", {{"file", "lib/o.py"}}}});
  mvtest::write_file(dir / "other/.tandrel/chat_action_graph.json", mv::json::dumps_indent(other));
  also_hot.push_back("../other/lib/o.py");
  mvtest::symlink("../../other/lib", p + "/app/ext");
  settings.td_data_dir.reset();
  mvtest::write_file(dir / "bk/.tandrel/chat_action_graph.json", "{\"actions\": []}");
  judge_and_run({
      {"rm -rf app/li?/", wl::Status::Block},
      {"rm -rf app/li?/*", wl::Status::Block},
      {"rm -f app/li?/x.py", wl::Status::Block},
      {"rm -rf app/*/", wl::Status::Block},
      {"rm -rf app/*/*", wl::Status::Block},
      {"rm -rf app/[l]ib/", wl::Status::Block},
      {"rm -f app/*/sub/z.py", wl::Status::Block},
      {"rm -rf app/*/mid/", wl::Status::Block},
      {"rm -rf app/l[l]/", wl::Status::Block},
      {"rm -rf app/loo?/lib/", wl::Status::Block},
      {"rm -rf app/e?t/", wl::Status::Block},
      {"find app/li?/ -delete", wl::Status::Block},
      {"find -H app/li? -delete", wl::Status::Block},
      {"find -L app/li? -name '*.py' -delete", wl::Status::Block},
      {"find app/li?/. -delete", wl::Status::Block},
      {"find -L app/li? -type f | xargs rm -f", wl::Status::Block},
      {"rsync -a --delete empty/ app/li?/", wl::Status::Block},
      {"rsync -a --delete empty/ app/li?", wl::Status::Block},
      {"bash -c ': > app/ho?'", wl::Status::Block},
      {"truncate -s 0 app/ho?", wl::Status::Block},
      {"shred -u app/ho?", wl::Status::Block},
      {"find app/h?t -exec shred {} +", wl::Status::Block},
      // the guard's own state, through a link above it
      {"rm -rf top/u?/.tandrel", wl::Status::Block},
      {"cp -r ../bk/. top/u?/", wl::Status::Block},
      // the link itself
      {"rm -rf app/li?", wl::Status::Allow},
      {"rm -rf app/*", wl::Status::Allow},
      {"rm -f app/ho?", wl::Status::Allow},
      {"unlink app/ho?", wl::Status::Allow},
      {"find app/li? -delete", wl::Status::Allow},
      {"find -L app/ho? -delete", wl::Status::Allow},
      {"find app/li? | xargs rm -rf", wl::Status::Allow},
      {"rsync -a --delete empty/ app/ho?", wl::Status::Allow},
  });
  for (const char* cmd : {"rm -rf top/u?/.tandrel", "cp -r ../bk/. top/u?/"})
    EXPECT_NE(run(bash(cmd, p)).message.find("It reaches the guard's own records in " + data),
              std::string::npos)
        << cmd;
  // the other project's hot file, found by its log
  EXPECT_NE(run(bash("rm -rf app/e?t/", p)).message.find(dir / "other/lib/o.py"),
            std::string::npos);
}

// A "?" or a bracket expression takes what the shell's takes, in a UTF-8
// locale (a character of several bytes, classes, ranges by code point) or
// in the C locale (one byte): no more, so that a bracket matches no name
// just because it lies past ASCII.
TEST_F(Hook, ABracketTakesWhatTheShellsBracketTakes) {
  const std::string log_path = data + "/chat_action_graph.json";
  Value log = *mv::json::try_parse(mvtest::read_file(log_path));
  for (int i = 0; i < 2; ++i)
    log["actions"].push_back(
        {{"kind", "register_edit"}, {"ts", NOW - 90}, {"payload", {{"file", "src/café.py"}}}});
  mvtest::write_file(log_path, mv::json::dumps_indent(log));
  mvtest::write_file(p + "/src/café.py", "x\n");
  also_hot = {"src/café.py"};
  judge_and_run({
      {"LC_ALL=C.UTF-8 bash -c 'D=src; cd \"$D\" && rm -rf [x]'", wl::Status::Allow},
      {"LC_ALL=C.UTF-8 bash -c 'rm -f src/caf[a-d].py'", wl::Status::Allow},
      {"LC_ALL=C.UTF-8 bash -c 'rm -f src/caf[]x].py'", wl::Status::Allow},
      {"LC_ALL=C.UTF-8 bash -c 'rm -f src/caf[[=e=]].py'", wl::Status::Allow},
      {"LC_ALL=C.UTF-8 bash -c 'rm -f src/caf[.py'", wl::Status::Allow},
      {"LC_ALL=C.UTF-8 bash -c 'rm -f src/caf[^x].py'", wl::Status::Block},
      {"LC_ALL=C.UTF-8 bash -c 'rm -f src/caf[e-ê].py'", wl::Status::Block},
      {"LC_ALL=C bash -c 'rm -f src/caf??.py'", wl::Status::Block},
      {"LC_ALL=C.UTF-8 bash -c 'D=src; cd \"$D\" && rm -f caf[[:lower:]].py'", wl::Status::Block},
  });
}

// A find narrowed to the guard's own files still reaches them: its
// sessions files and its writers' temporaries, looked up in the data
// directory; and a narrowed find from "/" reads its paths from there.
TEST_F(Hook, AFindOfTheGuardsFilesAloneReachesTheState) {
  ASSERT_EQ(wl::record_stopped(data, "s1", {p + "/src/edit2.py"}), "");
  const std::string temporary = mv::fs::atomic_temporary_prefix("wardlet_sessions.json");
  mvtest::write_file(data + "/" + temporary + "x1", "{}");
  struct Case {
    std::string cmd;
    wl::Status status;
  } cases[] = {
      {"find .tandrel -name 'wardlet_session_*' -delete", wl::Status::Block},
      {"find .tandrel -name '" + temporary + "*' -delete", wl::Status::Block},
      {"find .tandrel -name '*.pyc' -delete", wl::Status::Allow},
      {"find / -path '" + p + "/src/*' -type f -delete", wl::Status::Block},
      {"find / -path '" + p + "/src/*.pyc' -type f -delete", wl::Status::Allow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    EXPECT_EQ(run(bash(c.cmd, p)).status, c.status);
  }
  // Its files by their type: a lock that is a link is what "-type l" takes.
  ASSERT_TRUE(mvtest::exists(data + "/wardlet_sessions.lock"));
  ASSERT_EQ(::unlink((data + "/wardlet_sessions.lock").c_str()), 0);
  mvtest::symlink("gone", data + "/wardlet_sessions.lock");
  judge_and_run({{"find . -type l -delete", wl::Status::Block}});
  // A data directory is listed up to 4,096 entries: past them it may hold
  // more of the guard's files than were looked at, which a find narrowed
  // to any name then reaches (it fails closed).
  auto entries = std::distance(std::filesystem::directory_iterator(data), {});
  for (; entries < 4096; ++entries) mvtest::write_file(data + "/n" + std::to_string(entries), "");
  judge_and_run({{"find .tandrel -name '*.pyc' -delete", wl::Status::Allow}});
  mvtest::write_file(data + "/n4096", "");
  judge_and_run({{"find .tandrel -name '*.pyc' -delete", wl::Status::Block, true}});
}

// After a cd the guard cannot place, a relative target can lie anywhere:
// it reaches every hot file and file of the guard's whose path ends with
// its components, and "." or one that climbs with ".." reaches them all; a
// cd to the top of the work tree is placed. Each command then runs for
// real in a copy of the tree.
TEST_F(Hook, ATargetAfterACdItCannotPlaceCanLieAnywhere) {
  ASSERT_EQ(std::system("rsync --version >/dev/null 2>&1"), 0) << "rsync is a test dependency";
  ASSERT_EQ(std::system(("git init -q '" + p + "'").c_str()), 0) << "git is a test dependency";
  mvtest::make_dirs(p + "/sub");
  mvtest::make_dirs(p + "/docs/.git");  // empty: no repository, which git passes over
  mvtest::make_dirs(p + "/docs/sub");
  mvtest::write_file(p + "/tmpl/.tandrel/chat_action_graph.json", "{\"actions\": []}");
  mvtest::write_file(p + "/tmpl/README.md", "t\n");
  mvtest::write_file(p + "/plain/README.md", "p\n");
  mvtest::write_file(p + "/warn/plain/README.md", "w\n");
  mvtest::write_file(dir / "bare/README.md", "b\n");
  mvtest::write_file(dir / "bk/proj/.tandrel/chat_action_graph.json", "{\"actions\": []}");
  mvtest::write_file(dir / "bk2/other/.tandrel/chat_action_graph.json", "{\"actions\": []}");
  for (const char* f : {"edit2.py", "edit1.py", "read3.py", "both.py"}) {
    mvtest::write_file(dir / (std::string("full/") + f), "x\n");
    if (f[4] != '1') mvtest::write_file(dir / (std::string("half/") + f), "x\n");
  }
  judge_and_run({
      {"D=src; cd \"$D\" && rm -f edit2.py", wl::Status::Block},
      {"D=src; cd \"$D\" && rm -f cold.py", wl::Status::Allow},
      {"D=src; cd \"$D\" && rm -f *.pyc", wl::Status::Allow},
      {"D=sub; cd \"$D\" && rm -rf ../src", wl::Status::Block},
      {"D=sub; cd \"$D\" && cd .. && rm -rf warn", wl::Status::Warn},  // each edited once
      {"D=tmpl; cd \"$D\" && cp -r . ../", wl::Status::Block},
      {"D=tmpl; cd \"$D\" && cp -r /dev/null ./tmpl-copy", wl::Status::Allow},
      {"cd warn && cd \"$(git rev-parse --show-toplevel)\" && rm -rf src", wl::Status::Block},
      {"cd warn && cd \"$(git rev-parse --show-toplevel)\" && rm -rf sub", wl::Status::Allow},
      {"cd warn && cd \"$(git rev-parse --show-toplevel)\" && rm -rf ../x", wl::Status::Allow},
      // a copy's relative source there is read where it names something:
      // from the top alone, what it holds decides; from both, it may be
      // either (git prints the top here, so the run loses nothing)
      {"cd sub && cd \"$(git rev-parse --show-toplevel)\" && cp -r plain/. .", wl::Status::Allow},
      {"cd sub && cd \"$(git rev-parse --show-toplevel)\" && cp -r tmpl/. .", wl::Status::Block},
      {"cd warn && cd \"$(git rev-parse --show-toplevel)\" && cp -r plain/. .", wl::Status::Block,
       true},
      {"cd docs/sub && cd \"$(git rev-parse --show-toplevel)\" && rm -rf src", wl::Status::Block},
      {"cd docs/sub && cd \"$(git rev-parse --show-toplevel)\" && rm -rf lib", wl::Status::Allow},
      // git prints nothing: bash's cd "" stays where it was
      {"export GIT_DIR=/nonexistent; cd src && cd \"$(git rev-parse --show-toplevel)\" && "
       "rm -f edit2.py",
       wl::Status::Block},
      {"export GIT_DIR=/nonexistent; cd src && cd \"$(git rev-parse --show-toplevel)\" && "
       "rm -f cold.py",
       wl::Status::Allow},
      {"export GIT_CEILING_DIRECTORIES=\"$PWD\"; cd src && cd \"$(git rev-parse "
       "--show-toplevel)\" && rm -f edit2.py",
       wl::Status::Block},
      // (then "cd /warn" fails, and stays too)
      {"export GIT_DIR=/nonexistent; cd src && cd \"$(git rev-parse --show-toplevel)/warn\"; "
       "rm -f edit2.py",
       wl::Status::Block},
      // "cd -" before any cd of the command: the OLDPWD the shell inherited
      {"OLDPWD=\"$PWD/src\"; cd - && rm -f edit2.py", wl::Status::Block},
      {"X=src; cd \"$X\"; cd /tmp; cd - && rm -f edit2.py", wl::Status::Block},
      {"X=src; Y=/; cd \"$X\"; cd \"$Y\"; cd - && rm -f edit2.py", wl::Status::Block},
      {"bash -c 'X=.; cd \"$X\"; pushd -n src; popd; rm -f edit2.py'", wl::Status::Block},
      {"D=src; cd \"$D\" && find . -name '*.pyc' -delete", wl::Status::Allow},
      {"D=src; cd \"$D\" && find . -name 'edit*' -delete", wl::Status::Block},
      {"D=src; cd \"$D\" && find .. -path '*/src/*.pyc' -delete", wl::Status::Allow},
      // a name of the guard's ends the tail: it can be the project's
      {"D=../sub; cd warn && cd \"$D\" && rm -rf .tandrel", wl::Status::Block, true},
      // a deleting sync from a source the guard cannot look in
      {"D=../bare; cd \"$D\" && rsync -a --delete ./ ../proj/src/", wl::Status::Block},
      // a deleting sync into a destination only the shell can name
      {"D=.; rsync -a --delete ../bare/ \"$D\"/", wl::Status::Block},
      // (it lands in src/bare, but "$D" could be any directory)
      {"D=src; rsync -a --delete ../bare \"$D\"", wl::Status::Block, true},
      {"D=.; rsync -a ../bare/ \"$D\"/", wl::Status::Allow},
      // a tail of several components ends a hot path, each component in turn
      {"D=.; cd \"$D\" && rm -f src/edit2.py", wl::Status::Block},
      {"D=.; cd \"$D\" && rm -f warn/edit2.py src/w1", wl::Status::Allow},
      {"D=src; cd \"$D\" && rm -f edit2.p?", wl::Status::Block},
      {"D=src; cd \"$D\" && rm -f edit2.x? ../warn/x?", wl::Status::Allow},
      // find's tests and depth bounds decide from every directory it can start in
      {"D=src; cd \"$D\" && find . -maxdepth 1 -name 'edit*' -delete", wl::Status::Block},
      {"D=src; cd \"$D\" && find . -maxdepth 0 -name 'edit*' -delete", wl::Status::Allow},
      {"D=src; cd \"$D\" && find . -maxdepth 0 -delete", wl::Status::Allow},
      // a target it can place beside one it cannot
      {"echo >> .tandrel/chat_action_graph.json; D=x; cd \"$D\" && rm -f a", wl::Status::Block},
      {"D=src; cd \"$D\" && find . -type d -name 'edit*' -delete", wl::Status::Allow},
      // (a recursive removal takes what lies below a directory it matches)
      {"D=x; cd \"$D\" && find . -name src -delete; find . -name src -exec rm -rf {} +",
       wl::Status::Block},
      {"D=.; cd \"$D\" && find src -maxdepth 1 -name 'edit*' -delete", wl::Status::Block},
      // and a sync's source, from where its destination's components end
      {"D=.; cd \"$D\" && rsync -a --delete " + (dir / "full") + "/ src/", wl::Status::Allow},
      {"D=.; cd \"$D\" && rsync -a --delete " + (dir / "half") + "/ src/", wl::Status::Warn},
      {"D=src; cd \"$D\" && find ../src -name 'edit*' -delete", wl::Status::Block},
      {"D=warn; cd \"$D\" && find . -mindepth 2 -path './src/*' -delete", wl::Status::Block, true},
      {"D=warn; cd \"$D\" && find . -path './src/*.pyc' -delete", wl::Status::Allow},
      // (a test of the whole path as printed decides from each start as written)
      {"D=warn; cd \"$D\" && find ./. -path './src/*' -delete; find . -path './src/*' -delete",
       wl::Status::Block, true},
      // (and so does the name of the start a recursive removal takes whole)
      {"D=warn; cd \"$D\" && find . -maxdepth 0 -name .. -exec rm -rf {} +; find .. -maxdepth 0 "
       "-name .. -exec rm -rf {} +",
       wl::Status::Block, true},  // (rm refuses "..")
      // what follows the last ".." still has to end a hot path or the state
      {"D=sub; cd \"$D\" && rm -rf ../build_out/tmp", wl::Status::Allow},
      {"D=sub; cd \"$D\" && rm -rf ../src/../warn", wl::Status::Warn},
      {"D=sub; cd \"$D\" && rm -rf ../*", wl::Status::Block},
      {"D=sub; cd \"$D\" && rm -rf ..", wl::Status::Block, true},  // (rm refuses "..")
      // "*" reaches the hot files, not the state: the ordinary block
      {"D=src; cd \"$D\" && rm -rf *", wl::Status::Block},
      {"D=src; cd \"$D\" && rm -rf data", wl::Status::Allow},
      // a write to the state, and a copy whose source holds the path down to it
      {"D=..; cd warn && cd \"$D\" && cp /dev/null .tandrel/chat_action_graph.json",
       wl::Status::Block},
      {"D=..; cd warn && cd \"$D\" && cp /dev/null src/chat_action_graph.json", wl::Status::Allow},
      {"D=.; cd \"$D\" && cp -r " + (dir / "bk") + "/* ../", wl::Status::Block},
      {"D=.; cd \"$D\" && cp -r " + (dir / "bk2") + "/* ../", wl::Status::Allow},
      {"D=..; cd \"$D\" && cp -r " + (dir / "bk") + "/* .", wl::Status::Block},
      {"D=..; cd \"$D\" && cp -r " + (dir / "bk2") + "/* .", wl::Status::Allow},
  });
  // A deleting sync from a source the guard cannot look in, into a placed
  // destination: the source read from the session's directory would hold
  // every hot file.
  EXPECT_EQ(run(bash("cd \"$X\" && rsync -a --delete src/ " + p + "/src/", p)).status,
            wl::Status::Block);
  // The name of the start a recursive removal takes whole decides from
  // each start as written: ".." here, so the hot files are listed too.
  EXPECT_NE(run(bash("D=warn; cd \"$D\" && find . -maxdepth 0 -name .. -exec rm -rf {} +; find .. "
                     "-maxdepth 0 -name .. -exec rm -rf {} +",
                     p))
                .message.find("  src/edit2.py  ["),
            std::string::npos);
  // However many places a target stands for, each hot file is listed once,
  // and a removal by "*" is the block the user can confirm.
  for (const char* cmd : {"cd \"$X\" && rm -rf *", "cd \"$X\" && rm -rf * ./* -- * src"}) {
    SCOPED_TRACE(cmd);
    const wl::Verdict v = run(bash(cmd, p));
    EXPECT_EQ(v.message,
              message(true, std::string("bash: ") + cmd,
                      {"src/both.py  [read 3\u00d7, edited 2\u00d7, last touched 4 min ago]",
                       "src/edit2.py  [edited 2\u00d7, last touched 2 min ago]",
                       "warn/w3  [edited 1\u00d7, last touched 0 min ago]",
                       "warn/w1  [edited 1\u00d7, last touched 0 min ago]"},
                      "cd \"$X\""));
  }
}

// A loose target is matched against every log the guard found: a file
// whose score is exactly the hot score is hot, the state of a nested
// project counts as the project's, and a log read only in part leaves its
// rest unknown wherever the target lies.
TEST_F(Hook, ALooseTargetMeetsEveryLogFound) {
  Value log = mv::json::parse(mvtest::read_file(data + "/chat_action_graph.json"));
  for (int i = 0; i < 2; ++i)
    log["actions"].push_back(
        {{"kind", "read"}, {"ts", NOW}, {"payload", {{"file", "src/exact.py"}}}});
  mvtest::write_file(data + "/chat_action_graph.json", mv::json::dumps_indent(log));
  mvtest::write_file(p + "/src/exact.py", "x\n");
  EXPECT_EQ(run(bash("D=src; cd \"$D\" && rm -f exact.py", p)).status, wl::Status::Warn);
  EXPECT_EQ(run(bash("D=src; cd \"$D\" && rm -f cold.py", p)).status, wl::Status::Allow);
  // ("*" passes a leading "." by)
  for (int i = 0; i < 2; ++i)
    log["actions"].push_back(
        {{"kind", "read"}, {"ts", NOW}, {"payload", {{"file", ".cfg/dot.py"}}}});
  mvtest::write_file(data + "/chat_action_graph.json", mv::json::dumps_indent(log));
  EXPECT_EQ(run(bash("D=x; cd \"$D\" && rm -f */dot.py", p)).status, wl::Status::Allow);
  EXPECT_EQ(run(bash("D=x; cd \"$D\" && rm -f .c*/dot.py", p)).status, wl::Status::Warn);

  // (found through the log above the target, with no TD_DATA_DIR)
  write_project(p + "/sub", NOW);
  wl::HookSettings own{std::nullopt, [] { return NOW; }};
  for (const char* cmd : {"D=x; cd \"$D\" && rm -rf sub/.tandrel",
                          "D=x; cd \"$D\" && echo >> sub/.tandrel/chat_action_graph.json"}) {
    SCOPED_TRACE(cmd);
    const wl::Verdict v = wl::evaluate(bash(cmd, p), own);
    EXPECT_EQ(v.status, wl::Status::Block);
    EXPECT_NE(v.message.find("It reaches the guard's own records in " + p + "/sub/.tandrel"),
              std::string::npos)
        << v.message;
  }

  // the state where the session records, though it holds no log
  mvtest::make_dirs(p + "/sub2/.tandrel");
  wl::HookSettings in_sub{std::nullopt, [] { return NOW; }};
  in_sub.project_dir = p + "/sub2";
  EXPECT_EQ(
      wl::evaluate(bash("D=x; cd \"$D\" && rm -rf sub2/.tandrel", p + "/sub2"), in_sub).status,
      wl::Status::Block);

  // a data directory not named ".tandrel" (TD_DATA_DIR) is no project's:
  // a loose target matches it only by chance
  mvtest::make_dirs(dir / "store");
  ASSERT_EQ(std::rename(data.c_str(), (dir / "store/data").c_str()), 0);
  wl::HookSettings elsewhere{dir / "store/data", [] { return NOW; }};
  EXPECT_EQ(wl::evaluate(bash("D=x; cd \"$D\" && rm -rf data", p), elsewhere).status,
            wl::Status::Allow);
  EXPECT_EQ(wl::evaluate(bash("D=x; cd \"$D\" && rm -rf src", p), elsewhere).status,
            wl::Status::Block);
  ASSERT_EQ(std::rename((dir / "store/data").c_str(), data.c_str()), 0);

  // past a bound of work, every loose target reaches every hot file, and
  // the state only where its words name it
  std::string many = "D=x; cd \"$D\" && rm -rf";
  for (int i = 0; i < 50000; ++i) many += " d" + std::to_string(i) + "/f";
  const wl::Verdict past = run(bash(many, p));
  EXPECT_NE(past.message.find("  src/edit2.py  ["), std::string::npos);
  EXPECT_EQ(past.message.find("It reaches the guard's own records in "), std::string::npos);

  // the log's older actions past what one call reads
  Value older = Value::array();
  for (std::size_t i = 0; i < wl::KEEP_ACTIONS; ++i)
    older.push_back({{"kind", "read"}, {"ts", NOW - 90000}, {"payload", {{"file", "old.txt"}}}});
  for (auto& a : log["actions"]) older.push_back(a);
  log["actions"] = older;
  mvtest::write_file(data + "/chat_action_graph.json", mv::json::dumps_indent(log));
  mvtest::make_dirs(dir / "away");
  const wl::Verdict v = run(bash("cd " + (dir / "away") + " && cd \"$D\" && rm -f nothing", p));
  EXPECT_EQ(v.status, wl::Status::Warn);
  EXPECT_NE(v.message.find(".tandrel/chat_action_graph.json  [not read: "), std::string::npos)
      << v.message;
}

// After a cd the guard cannot place, a target reaches the guard's state
// exactly as the same target placed at the project's root would: the
// everyday clean-ups there are the block the user confirms, or go ahead,
// and only what names the state, or a find whose tests can take its files,
// is the block nobody can confirm. A test that can only narrow a find
// further (a time, a size, -prune) leaves its name and type tests to
// decide. Each command then runs for real in a copy of the tree.
TEST_F(Hook, ACleanUpAfterACdItCannotPlaceReachesTheStateAsFromTheRoot) {
  for (const char* f : {"src/x.pyc", "src/old.log", "node_modules/a.js", "node_modules/b/c.py"})
    mvtest::write_file(p + "/" + f, "c\n");
  mvtest::make_dirs(p + "/build/empty");
  judge_and_run({
      {"find . -name '*.log' -mtime +7 -delete", wl::Status::Allow},
      {"D=.; cd \"$D\" && find . -name '*.log' -mtime +7 -delete", wl::Status::Allow},
      {"D=src; cd \"$D\" && find . -name '*.log' -mmin +60 -size +0 -delete", wl::Status::Allow},
      {"find . -name node_modules -prune -exec rm -rf {} +", wl::Status::Allow},
      {"D=.; cd \"$D\" && find . -name node_modules -prune -exec rm -rf {} +", wl::Status::Allow},
      // (find removes a directory that holds the guard's files only with them)
      {"find . -type d -empty -delete", wl::Status::Allow},
      {"find . -name .tandrel -delete", wl::Status::Allow},
      {"D=.; cd \"$D\" && find . -type d -empty -delete", wl::Status::Allow},
      // (the names find lists are not narrowed: the whole start path)
      {"D=.; cd \"$D\" && find . -name '*.pyc' | xargs rm -f", wl::Status::Block, true},
      {"D=.; cd \"$D\" && find . -name '*.pyc' -print0 | xargs -0 rm -f", wl::Status::Block, true},
      {"D=src; cd \"$D\" && find . -name '*.py' -mmin -60 -delete", wl::Status::Block},
      // a value the shell splits can hand find operators: the whole start path
      {"A=$(echo '+7 -o -name *.py'); find . -name '*.log' -mtime $A -delete", wl::Status::Block},
  });
  // the block the user can confirm: the state is not what they reach
  for (const char* cmd : {"D=.; cd \"$D\" && find . -name '*.pyc' | xargs rm -f",
                          "D=.; cd \"$D\" && find . -name '*.pyc' -print0 | xargs -0 rm -f",
                          "D=src; cd \"$D\" && find . -name '*.py' -mmin -60 -delete",
                          "cd \"$D\" && rm -rf .", "cd \"$D\" && rm -rf ../.."}) {
    SCOPED_TRACE(cmd);
    const wl::Verdict v = run(bash(cmd, p));
    EXPECT_EQ(v.status, wl::Status::Block);
    EXPECT_EQ(v.message.find("It reaches the guard's own records in "), std::string::npos)
        << v.message;
  }
}

// Past the bound of work a target is no longer narrowed: one that can lie
// anywhere reaches every hot file, a placed find every hot file below its
// start, and the state only where its words name it: the ordinary verdict.
TEST_F(Hook, PastTheBoundOfWorkATargetIsNoLongerNarrowed) {
  std::string many = "D=x; cd \"$D\" && rm -rf";
  for (int i = 0; i < 100000; ++i) many += " d" + std::to_string(i) + "/f";
  const wl::Verdict names = run(bash(many + " .tandrel", p));
  EXPECT_NE(names.message.find("It reaches the guard's own records in "), std::string::npos)
      << names.message;
  const wl::Verdict finds = run(bash(many + "; find . -name '*.pyc' -delete", p));
  EXPECT_EQ(finds.status, wl::Status::Block) << finds.message;
  EXPECT_EQ(finds.message.find("It reaches the guard's own records in "), std::string::npos);

  // a log of ten thousand hot files, and as many finds as it takes, each
  // deciding them all: past the bound the rest reach all below their start
  Value actions = Value::array();
  for (int i = 0; i < 10000; ++i)
    actions.push_back({{"kind", "register_edit"},
                       {"ts", NOW},
                       {"payload", {{"file", "big/g" + std::to_string(i) + ".py"}}}});
  mvtest::write_file(data + "/chat_action_graph.json",
                     mv::json::dumps_compact(Value{{"session", "s1"}, {"actions", actions}}));
  mvtest::make_dirs(p + "/big");
  std::string placed = "find big -name none -delete";
  EXPECT_EQ(run(bash(placed + " && " + placed, p)).status, wl::Status::Allow);
  for (int i = 0; i < 150; ++i)
    placed += " && find big -name 'none" + std::to_string(i) + "' -delete";
  const wl::Verdict past = run(bash(placed, p));
  EXPECT_EQ(past.status, wl::Status::Warn);
  EXPECT_NE(past.message.find("  big/g"), std::string::npos) << past.message;
  // a sync's decision looks its source up: it counts as many
  for (int i = 0; i < 10000; ++i)
    mvtest::write_file(dir / ("full/g" + std::to_string(i) + ".py"), "");
  const std::string sync = "rsync -a --delete " + (dir / "full") + "/ big/";
  EXPECT_EQ(run(bash(sync, p)).status, wl::Status::Allow);
  std::string syncs = sync;
  for (int i = 0; i < 7; ++i) syncs += "; " + sync;
  EXPECT_EQ(run(bash(syncs, p)).status, wl::Status::Warn);
}

// Each hot file is listed once in a message, however many targets or
// places of one target reach it: the four lines show four files.
TEST_F(Hook, EachHotFileIsListedOnce) {
  ASSERT_EQ(std::system(("git init -q '" + p + "'").c_str()), 0) << "git is a test dependency";
  const std::string e2 = "src/edit2.py  [edited 2\u00d7, last touched 2 min ago]";
  const std::string e1 = "src/edit1.py  [edited 1\u00d7, last touched 2 min ago]";
  const std::string r3 = "src/read3.py  [read 3\u00d7, last touched 0 min ago]";
  const std::string b = "src/both.py  [read 3\u00d7, edited 2\u00d7, last touched 4 min ago]";
  struct Case {
    std::string cmd;
    std::vector<std::string> listed;
  } cases[] = {
      // (git's top, and where the shell stood if git prints nothing)
      {"cd src && cd \"$(git rev-parse --show-toplevel)\" && find . -name edit2.py -delete", {e2}},
      {"cd src && cd \"$(git rev-parse --show-toplevel)\" && rm -rf src/edit2.py edit2.py", {e2}},
      {"rm -rf src/both.py src/edit2.py src", {b, e2, e1, r3}},
      {"rm -rf src/edit2.py; D=x; cd \"$D\" && rm -rf edit2.py", {e2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    EXPECT_EQ(run(bash(c.cmd, p)).message, message(true, "bash: " + c.cmd, c.listed));
  }
}

// Finds of one command decide apart wherever what decides differs: the
// depth bounds, -type's letters, the kind of a name test, whether a test
// reads the start as written, a recursive removal, and the start itself.
// Each hot file here is reached by the second find alone.
TEST_F(Hook, FindsThatDifferInOneTestDecideApart) {
  judge_and_run({
      {"find . -maxdepth 1 -name '*.py' -delete && find . -name '*.py' -delete", wl::Status::Block},
      {"find . -mindepth 3 -name '*.py' -delete && find . -name '*.py' -delete", wl::Status::Block},
      {"find . -type d -name 'edit*' -delete && find . -type f -name 'edit*' -delete",
       wl::Status::Block},
      {"find . -name EDIT2.PY -delete && find . -iname EDIT2.PY -delete", wl::Status::Block},
      {"find . -name '*src*' -delete; find . -path '*src*' -delete", wl::Status::Block},
      {"find ./. -path './src/*' -delete; find . -path './src/*' -delete", wl::Status::Block},
      {"find . -name src -delete; find . -name src -exec rm -rf {} +", wl::Status::Block},
      {"find warn/. -name '*.py' -delete; find src/. -name '*.py' -delete", wl::Status::Block},
  });
}

// A target that can lie anywhere is matched once for all that decides
// what it reaches: its tail as a pattern or a name, find's tests, a sync's
// source; and a placed target beside it reaches what it reaches.
TEST_F(Hook, ALooseTargetIsMatchedOnceForAllThatDecides) {
  mvtest::write_file(dir / "bk/chat_action_graph.json", "{\"actions\": []}");
  mvtest::make_dirs(dir / "bk/x");
  for (const char* f : {"edit2.py", "edit1.py", "read3.py", "both.py"}) {
    mvtest::write_file(dir / (std::string("full/") + f), "x\n");
    if (f[4] != '1') mvtest::write_file(dir / (std::string("half/") + f), "x\n");
  }
  judge_and_run({
      {"D=src; cd \"$D\" && rm -f 'edit*.py' edit*.py", wl::Status::Block},
      {"D=x; cd \"$D\" && find . -name '*.pyc' -delete; rm -rf .", wl::Status::Block,
       true},  // (rm refuses ".")
      {"D=.; cd \"$D\" && rsync -a --delete " + (dir / "full") + "/ src/; rsync -a --delete " +
           (dir / "half") + "/ src/",
       wl::Status::Warn},
      {"D=.; cd \"$D\" && find src -mindepth 1 -maxdepth 1 -name 'edit*' -delete",
       wl::Status::Block},
      {"D=.; cd \"$D\" && find src -mindepth 2 -name 'edit*' -delete", wl::Status::Allow},
      {"rm -f src/edit2.py; D=x; cd \"$D\" && rm -f nothing.py", wl::Status::Block},
      // a copy's entry named ".." (cp writes what its source holds into
      // where the cd leads, here the data directory)
      {"D=.tandrel; cd \"$D\" && cp -r " + (dir / "bk/x/..") + " .", wl::Status::Block},
  });
  // find's -type against a hot path that is a link (one in a loop, which
  // no look-up resolves, stays the path it is named by)
  mvtest::symlink("lnk.py", p + "/src/lnk.py");
  const std::string log_path = data + "/chat_action_graph.json";
  Value log = *mv::json::try_parse(mvtest::read_file(log_path));
  for (int i = 0; i < 2; ++i)
    log["actions"].push_back(
        {{"kind", "register_edit"}, {"ts", NOW - 90}, {"payload", {{"file", "src/lnk.py"}}}});
  mvtest::write_file(log_path, mv::json::dumps_indent(log));
  EXPECT_EQ(run(bash("D=x; cd \"$D\" && find . -type l -name 'lnk*' -delete", p)).status,
            wl::Status::Block);
  EXPECT_EQ(run(bash("D=x; cd \"$D\" && find . -type f -name 'lnk*' -delete", p)).status,
            wl::Status::Allow);
}

// A loose target reaches a project's state from every directory above it,
// "/" too, and its pattern there takes the directory's own name as it is
// written, brackets and all.
TEST_F(Hook, ALooseTargetReachesTheStateFromEveryDirectoryAboveIt) {
  const std::string top = p.substr(1, p.find('/', 1) - 1);
  const wl::Verdict from_root = run(bash("cd \"$D\" && find . -path './" + top + "/*' -delete", p));
  EXPECT_NE(from_root.message.find("It reaches the guard's own records in "), std::string::npos)
      << from_root.message;
  const std::string odd = dir / "b[1]/proj";
  wl::HookSettings in_odd{write_project(odd, NOW), [] { return NOW; }};
  const wl::Verdict v = wl::evaluate(bash("cd \"$D\" && rm -rf .tand*", odd), in_odd);
  EXPECT_NE(v.message.find("It reaches the guard's own records in "), std::string::npos)
      << v.message;
}

// A file that only a target after a move the guard could not place
// reaches is reached only if that move leads to a place from which the
// command reaches it (in the project, beside it, or far above it): one
// line under the files says so, naming the first such move of the command
// as written, cut as the operation is. What a placed target reaches is
// certain: no line.
TEST_F(Hook, AMessageNamesTheMoveItCouldNotPlace) {
  const std::string e2 = "src/edit2.py  [edited 2\u00d7, last touched 2 min ago]";
  const std::string w1 = "warn/w1  [edited 1\u00d7, last touched 0 min ago]";
  const std::vector<std::string> every = {
      "src/both.py  [read 3\u00d7, edited 2\u00d7, last touched 4 min ago]", e2,
      "warn/w3  [edited 1\u00d7, last touched 0 min ago]", w1};
  EXPECT_EQ(run(bash("cd \"$BUILD\" && rm -rf *", p)).message,
            message(BLOCK, "bash: cd \"$BUILD\" && rm -rf *", every, "cd \"$BUILD\""));
  // a tail that ends a directory above the project (the first one of the
  // temporary directory it lies in, "tmp"): every hot file, which goes only
  // if the move leads to "/"
  const std::string above = "cd \"$BUILD_DIR\" && rm -rf " + p.substr(1, p.find('/', 1) - 1);
  EXPECT_EQ(run(bash(above, p)).message,
            message(BLOCK, "bash: " + above, every, "cd \"$BUILD_DIR\""));
  EXPECT_EQ(run(bash("cd \"$BUILD\" && rm -f w1", p)).message,
            message(ASK, "bash: cd \"$BUILD\" && rm -f w1", {w1}, "cd \"$BUILD\""));
  EXPECT_EQ(
      run(bash("cd \"$BUILD\" && rm -f w1 src/edit2.py", p)).message,
      message(BLOCK, "bash: cd \"$BUILD\" && rm -f w1 src/edit2.py", {e2, w1}, "cd \"$BUILD\""));
  mvtest::make_dirs(dir / "bare");
  mvtest::make_dirs(p + "/.git");  // (git's top from warn/: here, or warn/ itself)
  const std::string name(300, 'N');
  struct Row {
    std::string cmd;
    std::string named;  // "": no line
  } rows[] = {
      {"pushd \"$OUT_DIR\" && rm -rf *", "pushd \"$OUT_DIR\""},
      {"env -C \"$X\" rm -rf *", "env -C \"$X\""},
      {"env --chdir=\"$X\" -i rm -rf *", "env --chdir=\"$X\""},
      {"cd - && rm -f edit2.py", "cd -"},
      {"cd ~-/lib && rm -f edit2.py", "cd ~-/lib"},
      {"rm -f ~-/src/edit2.py", "~-/src/edit2.py"},
      {"rm -f ~-1/src/edit2.py", "~-1/src/edit2.py"},
      {"pushd -n \"$X\"; rm -f ~1/edit2.py", "pushd -n \"$X\""},
      {"popd; rm -f edit2.py", "popd"},
      {"pushd -n \"$X\"; popd; rm -f edit2.py", "pushd -n \"$X\""},
      {"cd /tmp && cd \"$(git rev-parse --show-toplevel)\" && rm -rf src",
       "cd \"$(git rev-parse --show-toplevel)\""},
      {"cd warn && cd \"$(git rev-parse --show-toplevel)\" && cd src && rm -f edit2.py",
       "cd \"$(git rev-parse --show-toplevel)\""},
      {"cd; rm -f edit2.py", "cd"},
      {"pushd +1; rm -f edit2.py", "pushd +1"},
      {"rsync -a --delete ../bare/ \"$D\"/", "\"$D\"/"},
      // a move from there, or back to it, keeps its name
      {"cd \"$X\" && cd src && rm -f edit2.py", "cd \"$X\""},
      {"cd \"$X\"; cd /tmp; cd - && rm -f edit2.py", "cd \"$X\""},
      {"cd \"$X\"; pushd -n src; popd; rm -f edit2.py", "cd \"$X\""},
      {"cd \"$X\"; cd /tmp; cd ~-/lib && rm -f edit2.py", "cd \"$X\""},
      {"cd \"$X\" && cd \"$(git rev-parse --show-toplevel)\" && rm -f edit2.py", "cd \"$X\""},
      {"bash -c 'cd \"$A\" && rm -f edit2.py'", "cd \"$A\""},
      // the first move whose targets reach a file listed
      {"cd \"$A\" && rm -f edit1.py; cd \"$B\" && rm -f edit2.py", "cd \"$A\""},
      {"cd \"$A\" && rm -f edit2.py; cd \"$B\" && rm -f edit1.py", "cd \"$A\""},
      {"cd \"$A\" && rm -f cold.py; cd /tmp; cd \"$B\" && rm -f edit2.py", "cd \"$B\""},
      // a move that leads beside the files, or to the directory above the
      // project
      {"cd \"$X\" && rm -rf ../src", "cd \"$X\""},
      {"cd \"$X\" && rm -rf proj", "cd \"$X\""},
      // the move's word as the shell splits it: quotes, a backslash,
      // substitutions and expansions held whole, options before it
      {"cd \"$D\"'/my dir' && rm -rf *", "cd \"$D\"'/my dir'"},
      {"cd $D/my\\ dir && rm -rf *", "cd $D/my\\ dir"},
      {"cd ${D:-my dir} && rm -rf *", "cd ${D:-my dir}"},
      {"cd `echo a b` && rm -rf *", "cd `echo a b`"},
      {"cd $(echo $((1 + 2))) && rm -rf *", "cd $(echo $((1 + 2)))"},
      {"cd \"`pwd`/a b\" && rm -rf *", "cd \"`pwd`/a b\""},
      {"cd -P -- \"$X\" && rm -rf *", "cd -P -- \"$X\""},
      // "cd -" from one unplaced cd back to the other, and a "pushd -" that
      // popd undoes, name the move they return to
      {"pushd \"$X\"; pushd -; popd; rm -f edit2.py", "pushd \"$X\""},
      {"cd \"$X\"; cd \"$Y\"; cd - && rm -f edit2.py", "cd \"$X\""},
      // a return to a directory the stack kept, and a popd of its own
      {"cd \"$X\"; pushd \"$Y\"; popd; rm -f edit2.py", "cd \"$X\""},
      {"cd \"$X\"; pushd src; popd; rm -f edit2.py", "cd \"$X\""},
      {"popd +1; rm -f edit2.py", "popd +1"},
      // one line, and no longer than the operation's label
      {"cd \"$(printf %s a\nb)\" && rm -rf *", "cd \"$(printf %s a b)\""},
      {"cd \"$(printf %s a\rb)\" && rm -rf *", "cd \"$(printf %s a b)\""},
      {"cd \"$" + name + "\" && rm -rf *", "cd \"$" + name.substr(0, 115)},
      // beside what a placed target reaches
      {"rm -f src/edit2.py; cd \"$X\" && rm -f edit2.py", ""},
      {"rm -rf src warn; cd \"$X\" && rm -rf *", ""},
      {"rm -f src/edit2.py; cd \"$X\" && rm -f edit1.py", "cd \"$X\""},
      // and the block nobody can confirm
      {"cd \"$D\" && rm -rf * .tandrel", "cd \"$D\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.cmd);
    const wl::Verdict v = run(bash(row.cmd, p));
    EXPECT_NE(v.status, wl::Status::Allow);
    const std::size_t at = v.message.find(UNPLACED);
    if (row.named.empty()) {
      EXPECT_EQ(at, std::string::npos) << v.message;
      continue;
    }
    EXPECT_NE(at, std::string::npos) << v.message;
    if (at == std::string::npos) continue;
    const std::size_t from = at + UNPLACED.size();
    EXPECT_EQ(v.message.substr(from, v.message.find('\n', from) - from), row.named);
    EXPECT_EQ(v.message.find(UNPLACED, from), std::string::npos);
  }
  // (past the bound of work, where such a target reaches every hot file;
  // a placed target before it names no move)
  std::string many = "rm -f src/cold.py; cd \"$D\" && rm -rf";
  for (int i = 0; i < 100000; ++i) many += " d" + std::to_string(i) + "/f";
  EXPECT_NE(run(bash(many, p)).message.find(UNPLACED + "cd \"$D\"\n"), std::string::npos);

  // After the user's confirmation: what is let through is shown with the
  // line; a call with a hot file not confirmed is stopped whole, its
  // message naming the move as before.
  const std::string cmd = "cd \"$X\" && rm -f edit2.py";
  ASSERT_EQ(run(in_session("s1", bash(cmd, p))).status, wl::Status::Block);
  EXPECT_EQ(wl::record(prompt("s1", "yes, proceed"), settings), "");
  const wl::HookAnswer let = wl::answer(run(in_session("s1", bash(cmd, p))));
  EXPECT_EQ(let.out, "{\"systemMessage\": " +
                         mv::json::quote("Mossvane Wardlet [CONFIRMED]\nOperation: bash: " + cmd +
                                         "\n\nThe following high-attention files will be "
                                         "affected:\n\n  " +
                                         e2 + "\n" + UNPLACED +
                                         "cd \"$X\"\n\nLet through: the user's last prompt said "
                                         "'yes, proceed'.\n") +
                         "}\n");
  const std::string more = "cd \"$X\" && rm -f edit2.py w1";
  EXPECT_EQ(run(in_session("s1", bash(more, p))).message,
            message(BLOCK, "bash: " + more, {e2, w1}, "cd \"$X\""));
}

// A cd to a pattern goes where the shell expands it (a directory it
// matches alone), and to its text only where it matches nothing: the guard
// cannot place it. Each command then runs for real in a copy of the tree.
TEST_F(Hook, ACdToAPatternGoesWhereTheShellExpandsIt) {
  judge_and_run({
      {"cd sr? && rm -f edit2.py", wl::Status::Block},
      {"cd s[r]c && rm -f edit2.py", wl::Status::Block},
      {"bash -c 'pushd sr* && rm -f edit2.py'", wl::Status::Block},
      {"env -C s?c rm -f edit2.py", wl::Status::Block},
      {"cd sr? && rm -f cold.py", wl::Status::Allow},
      {"cd 'sr?' && rm -f edit2.py", wl::Status::Allow},
  });
  EXPECT_NE(run(bash("cd sr? && rm -f edit2.py", p)).message.find(": cd sr?\n"), std::string::npos);
}

// "~-" before any cd of the command is the OLDPWD the shell inherited (bash
// keeps one that names a directory): what lies below it can be anywhere,
// whatever the session's directory holds, and so can what a copy takes
// from there.
TEST_F(Hook, BelowTheInheritedOldPwdCanLieAnywhere) {
  const std::string log_path = data + "/chat_action_graph.json";
  Value log = *mv::json::try_parse(mvtest::read_file(log_path));
  for (int i = 0; i < 2; ++i)
    log["actions"].push_back(
        {{"kind", "register_edit"}, {"ts", NOW - 90}, {"payload", {{"file", "src/lib/util.py"}}}});
  mvtest::write_file(log_path, mv::json::dumps_indent(log));
  mvtest::write_file(p + "/src/lib/util.py", "x\n");
  also_hot = {"src/lib/util.py"};
  mvtest::write_file(dir / "bk/proj/.tandrel/chat_action_graph.json", "{\"actions\": []}");
  mvtest::write_file(p + "/bk/proj/README.md", "x\n");  // no state: what "~-" is not
  judge_and_run({
      {"OLDPWD=\"$PWD/src\" bash -c 'cd ~-/lib && rm -f util.py'", wl::Status::Block},
      {"OLDPWD=\"$PWD/src\" bash -c 'pushd ~-/lib && rm -f util.py'", wl::Status::Block},
      {"OLDPWD=\"$PWD/src\" bash -c 'env -C ~-/lib rm -f util.py'", wl::Status::Block},
      {"OLDPWD=\"$PWD/src\" bash -c 'cd ~-/lib && cd .. && rm -f edit2.py'", wl::Status::Block},
      {"OLDPWD=\"$PWD/src\" bash -c 'cd ~-/lib && rm -f cold.py'", wl::Status::Allow},
      {"OLDPWD=\"$(dirname \"$PWD\")\" bash -c 'cp -r ~-/bk/proj/. .'", wl::Status::Block},
  });
}

// bash reads "~N" and "~+N" as the directory stack's entries from its top
// ("~0" is where the shell is), "~-N" from its bottom, and leaves one past
// its end as written: the guard places what the command pushed, and takes
// any other such word for a place it cannot know. The stack's entries
// change as bash changes them: "pushd -n" puts a name there unlooked-up,
// which popd looks up where the shell then is (and stays where it finds
// none), and a change the guard does not follow (pushd alone, a rotation,
// "dirs -c", DIRSTACK, a new shell's own stack) leaves it unknown.
TEST_F(Hook, TheDirectoryStacksTildesAreTheShellsEntries) {
  mvtest::make_dirs(dir / "bare");
  mvtest::write_file(p + "/bk/proj/README.md", "x\n");  // no state
  const std::string gone = dir / "gone";
  judge_and_run({
      {"bash -c 'pushd warn >/dev/null && rm -rf ~1/src'", wl::Status::Block},
      {"bash -c 'pushd warn >/dev/null && rm -rf ~+1/src'", wl::Status::Block},
      {"bash -c 'pushd warn >/dev/null && rm -rf ~-0/src'", wl::Status::Block},
      {"bash -c 'pushd src >/dev/null && rm -f ~-1/edit2.py'", wl::Status::Block},
      {"bash -c 'rm -f ~0/src/edit2.py'", wl::Status::Block},
      {"bash -c 'cd ~0/src && rm -f edit2.py'", wl::Status::Block},
      {"bash -c 'pushd warn >/dev/null && cd ~1 && rm -rf src'", wl::Status::Block},
      {"bash -c 'pushd src >/dev/null && cd ~1/warn && rm -f edit2.py'", wl::Status::Allow},
      {"bash -c 'pushd warn >/dev/null && : > ~1/src/edit2.py; rm -f ~1/src/edit2.py'",
       wl::Status::Block},
      {"bash -c 'pushd warn >/dev/null && env -C ~1/src rm -f edit2.py'", wl::Status::Block},
      {"bash -c 'pushd warn >/dev/null && find ~1/src -name \"edit*\" -delete'",
       wl::Status::Block},
      {"bash -c 'pushd warn >/dev/null && rsync -a --delete ../../bare/ ~1/src/'", wl::Status::Block},
      {"bash -c 'pushd src >/dev/null && cp -r ~1/bk/proj/. ..'", wl::Status::Allow},
      {"bash -c 'pushd src >/dev/null; pushd >/dev/null; popd; rm -f edit2.py'",
       wl::Status::Block},
      {"bash -c 'pushd src >/dev/null; pushd +1 >/dev/null; popd; rm -f edit2.py'",
       wl::Status::Block},
      {"bash -c 'pushd src >/dev/null; dirs -c; popd; rm -f edit2.py'", wl::Status::Block},
      {"bash -c 'pushd src >/dev/null; DIRSTACK[1]=$PWD; popd; rm -f edit2.py'",
       wl::Status::Block},
      {"bash -c 'pushd src >/dev/null; bash -c \"popd; rm -f edit2.py\"'", wl::Status::Block},
      {"bash -c 'pushd -n " + gone + "; cd src; popd; rm -f edit2.py'", wl::Status::Block},
      {"bash -c 'pushd src >/dev/null; pushd -n " + gone + "; popd; popd; rm -f edit2.py'",
       wl::Status::Block},
      {"bash -c 'cd src && pushd -n " + gone + " && cd ../warn && popd; rm -f edit2.py'",
       wl::Status::Allow},
      {"bash -c 'pushd -n warn; cd src; popd; rm -f edit2.py'", wl::Status::Block},
  });
}

// git resolves the directory it runs in: from a link into another
// repository, its top is that one's, as git prints it (resolved).
TEST_F(Hook, TheTopOfTheWorkTreeFromALinkedDirectory) {
  ASSERT_EQ(std::system(("git init -q '" + p + "'").c_str()), 0) << "git is a test dependency";
  ASSERT_EQ(std::system(("git init -q '" + (dir / "outer") + "'").c_str()), 0);
  mvtest::symlink("../proj/src", dir / "outer/lnk");
  mvtest::make_dirs(dir / "links");
  mvtest::symlink("../proj", dir / "links/alias");
  judge_and_run({
      {"cd ../outer/lnk && cd \"$(git rev-parse --show-toplevel)\" && rm -rf src",
       wl::Status::Block},
      {"bash -c 'cd ../outer/lnk && pushd \"$(git rev-parse --show-toplevel)\" && rm -rf src'",
       wl::Status::Block},
      {"cd ../outer/lnk && cd \"$(git rev-parse --show-toplevel)\" && rm -f w1", wl::Status::Allow},
      // (a link to the top itself: one place, from which a cd is followed)
      {"cd ../links/alias && cd \"$(git rev-parse --show-toplevel)\" && cd warn && rm -f edit2.py",
       wl::Status::Allow},
  });
}

// After a cd to git's top a relative target is read at each place the
// shell may stand in, keeping what narrows it and where a copy's entries
// come from; a move the guard cannot place ends those places. (src/ holds
// a project of its own, with no log of hot files; every log above a
// target is read.)
TEST_F(Hook, TheTopOfTheWorkTreesPlacesKeepWhatTheirTargetsAre) {
  ASSERT_EQ(std::system(("git init -q '" + p + "'").c_str()), 0) << "git is a test dependency";
  mvtest::write_file(p + "/src/.tandrel/chat_action_graph.json", "{\"actions\": []}");
  settings.td_data_dir.reset();
  mvtest::write_file(dir / "bk/README.md", "b\n");
  judge_and_run({
      {"cd src && cd \"$(git rev-parse --show-toplevel)\" && find . -name '*.pyc' -delete",
       wl::Status::Allow},
      {"cd src && cd \"$(git rev-parse --show-toplevel)\" && find . -name 'edit*' -delete",
       wl::Status::Block},
      {"cd src && cd \"$(git rev-parse --show-toplevel)\" && cp -r " + (dir / "bk") + "/. .",
       wl::Status::Allow},
      {"D=src; cd warn && cd \"$(git rev-parse --show-toplevel)\" && cd \"$D\" && rm -f edit2.py",
       wl::Status::Block},
  });
}

// A session whose directory was removed: bash takes ".." from it to its old
// parent, and so do its relative targets.
TEST_F(Hook, ARemovedSessionDirectoryResolvesLexically) {
  const std::string gone = p + "/warn/gone";
  struct Case {
    std::string cmd;
    int status;
  } cases[] = {
      {"rm -rf ../../src", 2},         {"rm -rf ..", 1},  // warn/: one edit each
      {"find ../.. -delete", 2},       {"cd .. && rm -rf ../src", 2},
      {"rm -rf ../../src/cold.py", 0}, {"rm -rf src", 0},  // nothing is there
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    EXPECT_EQ(run(bash(c.cmd, gone)).status, wl::Status{c.status});
  }
}

// A session started in src/ (its own data directory would be src/.tandrel)
// reaches the project's hot log above it: the state block, found through
// the log above the target, not through where the session records.
TEST_F(Hook, AStateAboveTheSessionIsGuarded) {
  wl::HookSettings in_src{std::nullopt, [] { return NOW; }};
  in_src.project_dir = p + "/src";
  for (const char* cmd : {"rm -rf ../.tandrel", "echo x >> ../.tandrel/chat_action_graph.json"}) {
    SCOPED_TRACE(cmd);
    const wl::Verdict v = wl::evaluate(bash(cmd, p + "/src"), in_src);
    EXPECT_EQ(v.status, wl::Status::Block);
    EXPECT_NE(v.message.find("It reaches the guard's own records in " + p +
                             "/.tandrel: it would erase what the guard knows.\n"),
              std::string::npos)
        << v.message;
  }
}

// Running the recorder by hand (a prompt payload piped into it confirms, a
// read or edit one rewrites the log) is blocked the same way while any file
// is hot. (The shell reader says when a command runs it.)
TEST_F(Hook, RunningTheRecorderIsBlocked) {
  for (const std::string& cmd :
       {std::string("wardlet --record < payload.json"),
        "cat prompt.json | " + std::string("$HOME/.local/mossvane/bin/wardlet --record")}) {
    SCOPED_TRACE(cmd);
    wl::Verdict v = run(bash(cmd, p));
    EXPECT_EQ(v.status, wl::Status::Block);
    EXPECT_FALSE(v.goes_ahead);
    EXPECT_EQ(v.message.rfind("Mossvane Wardlet [HARD BLOCK]\nOperation: bash: " + cmd +
                                  "\n\nIt runs wardlet's recorder: it would erase what the guard "
                                  "knows.\n",
                              0),
              0u)
        << v.message;
  }
  // (also beside a target the guard cannot place)
  EXPECT_EQ(run(bash("D=x; cd \"$D\" && rm -f a; wardlet --record < payload.json", p)).status,
            wl::Status::Block);
  mvtest::write_file(data + "/chat_action_graph.json", "{\"actions\": []}");
  EXPECT_EQ(run(bash("wardlet --record < payload.json", p)).status, wl::Status::Allow);
}

TEST_F(Hook, LabelCountsCharactersAndUnknownTimeShowsQuestionMark) {
  // é is two bytes: the cut counts characters.
  std::string cmd = "rm -rf src/edit2.py #";
  std::string label = cmd;
  while (mv::text::cp_len(label) < 120) label += "\u00e9";
  wl::Verdict v = run(bash(label + "\u00e9\u00e9\u00e9"));
  EXPECT_EQ(v.status, wl::Status::Block);
  EXPECT_NE(v.message.find("Operation: bash: " + label + "\n"), std::string::npos);

  // A time of 0 stays unknown ("?"), while its weight still counts against a
  // clock close to it.
  mvtest::write_file(
      data + "/chat_action_graph.json",
      R"({"actions": [{"kind": "register_edit", "ts": 0, "payload": {"file": "src/edit1.py"}},
                                     {"kind": "register_edit", "payload": {"file": "src/edit1.py"}}]})");
  wl::HookSettings early{data, [] { return std::int64_t{100}; }};
  v = wl::evaluate(in_project(bash("rm -r " + p + "/src/edit1.py")), early);
  EXPECT_EQ(v.status, wl::Status::Block);
  EXPECT_EQ(v.message, message(true, "bash: rm -r " + p + "/src/edit1.py",
                               {"src/edit1.py  [edited 2\u00d7, last touched ? min ago]"}));
}

// A hostile pattern is read once wherever a call names it: placed, after a
// cd the guard cannot place, as find's own test, a sync's destination, a
// copy's source, a cd. A component of a megabyte of unclosed brackets
// takes more than a name holds: it reaches only its text, which names
// nothing here. One bracket expression of a megabyte of members can match
// a name: it is matched where the bound of work allows (after such a cd,
// against this project's few hot files), and past it reaches every hot
// file below its fixed directory. A cd to a pattern goes where the guard
// does not follow. A megabyte of components goes through a loop of links
// no further than the bytes of the targets the guard may add allow: what
// lies past them can be anywhere (every hot file).
TEST_F(Hook, AHostilePatternIsReadOnce) {
  const std::string b(1u << 20, '[');
  const std::string members = "[" + std::string(1u << 20, 'x') + "]";
  std::string levels;
  for (int i = 0; i < (1 << 19); ++i) levels += "*/";
  mvtest::make_dirs(p + "/empty");
  mvtest::make_dirs(p + "/lp");
  mvtest::symlink(".", p + "/lp/loop");
  const std::pair<std::string, wl::Status> cases[] = {
      {"rm -rf src/" + b, wl::Status::Allow},
      {"D=x; cd \"$D\" && rm -rf " + b, wl::Status::Allow},
      {"rm -rf src/" + b.substr(0, 128u << 10) + "*", wl::Status::Allow},
      {"D=x; cd \"$D\" && rm -rf " + b.substr(0, 128u << 10) + "*", wl::Status::Allow},
      {"find src -name '" + b + "' -delete", wl::Status::Allow},
      {"find src -path '" + b + "' -delete", wl::Status::Allow},
      {"D=x; cd \"$D\" && find . -name '" + b + "' -delete", wl::Status::Allow},
      {"rsync -a --delete empty/ src/" + b + "/", wl::Status::Allow},
      {"cp -r src/" + b + " empty/", wl::Status::Allow},
      {"cd src/" + b + " && rm -f edit2.py", wl::Status::Block},
      {"rm -rf src/" + members, wl::Status::Block},
      {"D=x; cd \"$D\" && rm -rf " + members, wl::Status::Allow},
      {"find src -name '" + members + "' -delete", wl::Status::Allow},
      // (matched past the bound of work: all below src)
      {"rm -rf src/" + levels, wl::Status::Block},
      {"rm -rf lp/" + levels, wl::Status::Block},
      {"rsync -a --delete empty/ lp/" + levels, wl::Status::Block},
  };
  for (const auto& [cmd, status] : cases) {
    SCOPED_TRACE(cmd.substr(0, 30));
    EXPECT_EQ(run(bash(cmd, p)).status, status);
  }
}

TEST_F(Hook, UnreadableInputAllows) {
  const std::string hot = bash("rm -rf " + p + "/src/edit2.py");
  ASSERT_EQ(run(hot).status, wl::Status::Block);
  std::string deep(1000000, '[');
  std::string huge = bash("rm -rf " + std::string(4u << 20, 'a'));
  const std::string inputs[] = {
      "",
      "   ",
      "not json",
      hot + " {}",           // more than one document
      "\xEF\xBB\xBF" + hot,  // byte-order mark
      "{\"tool_name\": \"Bash\", \"tool_input\": {\"command\": \"rm -rf \xFF\"}}",  // not UTF-8
      deep,
      deep + std::string(1000000, ']'),
      "[" + hot + "]",
      "\"Bash\"",
      "null",
      R"({"tool_name": ["Bash"], "tool_input": {"command": "rm -rf /"}})",
      R"({"tool_name": null, "tool_input": {"command": "rm -rf /"}})",
      R"({"tool_name": "Bash", "tool_input": "rm -rf /"})",
      R"({"tool_name": "Bash", "tool_input": ["rm -rf /"]})",
      R"({"tool_name": "Bash", "tool_input": {"command": ["rm", "-rf", "/"]}})",
      R"({"tool_name": "Bash", "tool_input": {"command": null}})",
      R"({"tool_name": "Bash", "tool_input": {"command": 5}})",
      R"({"tool_name": "Write", "tool_input": {"file_path": {"p": "/"}}})",
      R"({"tool_name": "Bash", "tool_input": {"command": "rm -rf \u0000/"}})",
      huge,
  };
  for (const auto& in : inputs) {
    SCOPED_TRACE(in.substr(0, 80));
    wl::Verdict v = run(in);
    EXPECT_EQ(v.status, wl::Status::Allow);
    EXPECT_EQ(v.message, "");
  }
}

// A log that does not parse does not disarm the guard: every call that can
// reach its project is at least a warning naming it, until a record
// replaces it. Text appended after the log's document is not read.
TEST_F(Hook, ADamagedLogWarns) {
  const std::string log = data + "/chat_action_graph.json";
  const std::string good = mvtest::read_file(log);
  const std::string rm = "bash: rm -rf " + p + "/src/edit2.py";
  const std::string damaged =
      "\nThese attention logs could not be read, so the files they know may be affected:\n\n"
      "  .tandrel/chat_action_graph.json  [damaged]\n";
  const std::string warning =
      "Mossvane Wardlet [WARNING]\nOperation: " + shown(rm) + "\n" + damaged + TAIL;
  for (const std::string& text :
       {std::string("{\"actions\": ["), std::string("\xEF\xBB\xBF{}"), std::string(100000, '['),
        std::string("[1, 2]"), std::string("{\"actions\": 5}"), "x\n" + good.substr(2),
        good.substr(0, good.size() / 2)}) {
    SCOPED_TRACE(text.substr(0, 40));
    mvtest::write_file(log, text);
    wl::Verdict v = run(bash("rm -rf " + p + "/src/edit2.py"));
    EXPECT_EQ(v.status, wl::Status::Warn);
    EXPECT_EQ(v.message, warning);
  }
  // a file tool's notice names it too; a call outside its project is allowed
  wl::Verdict v = run(payload("Write", {{"file_path", p + "/src/new.py"}}));
  EXPECT_EQ(v.status, wl::Status::Warn);
  EXPECT_TRUE(v.goes_ahead);
  EXPECT_NE(v.message.find(damaged + "\nThe edit goes ahead"), std::string::npos) << v.message;
  mvtest::make_dirs(dir / "elsewhere");
  EXPECT_EQ(run(bash("rm -rf " + dir / "elsewhere")).status, wl::Status::Allow);
  // a directory above the project
  EXPECT_EQ(run(bash("rm -rf " + dir.path)).status, wl::Status::Warn);
  // The user can confirm it like any stopped call.
  ASSERT_EQ(run(in_session("s1", bash("rm -rf " + p + "/src/edit2.py"))).status, wl::Status::Warn);
  EXPECT_EQ(wl::record(prompt("s1", "yes, proceed"), settings), "");
  v = run(in_session("s1", bash("rm -rf " + p + "/src/edit2.py")));
  EXPECT_TRUE(v.goes_ahead);
  EXPECT_EQ(
      v.message.rfind("Mossvane Wardlet [CONFIRMED]\nOperation: " + shown(rm) + "\n" + damaged, 0),
      0u)
      << v.message;
  // A record replaces it; what it could still read stays.
  EXPECT_NE(wl::record_action(data, "read", "src/cold.py", NOW), "");
  EXPECT_EQ(run(bash("rm -rf " + p + "/src/edit2.py")).status, wl::Status::Block);
  // Appended text (an "echo x >>", a second document) is not read.
  for (const std::string& after : {std::string("x\n"), std::string("{\"actions\": []}\n")}) {
    mvtest::write_file(log, good + after);
    EXPECT_EQ(run(bash("rm -rf " + p + "/src/edit2.py")).status, wl::Status::Block) << after;
  }
}

// What stops the check halfway (memory, the file system; here the clock the
// verdict is timed by) leaves the guard not knowing: the call is not let
// through unasked, cold target or hot. A shell command waits for the user,
// an edit goes ahead with the notice, as for a call the guard cannot place.
TEST_F(Hook, AnErrorThatStopsTheCheckAsks) {
  settings.clock = []() -> std::int64_t { throw std::runtime_error("no clock"); };
  for (const char* file : {"src/cold.py", "src/edit2.py"}) {
    SCOPED_TRACE(file);
    const std::string rm = "rm -rf " + p + "/" + file;
    const wl::Verdict v = run(bash(rm));
    EXPECT_EQ(v.status, wl::Status::Warn);
    EXPECT_FALSE(v.goes_ahead);
    EXPECT_EQ(v.message, "Mossvane Wardlet [WARNING]\nOperation: " + shown("bash: " + rm) +
                             "\n\nThe guard cannot check this call: an error stopped the check "
                             "(no clock).\n\nPlease confirm with the user before proceeding.\n" +
                             BYPASS);
    EXPECT_NE(wl::answer(v).out.find("\"permissionDecision\": \"ask\""), std::string::npos);
  }
  const wl::Verdict v = run(payload("Write", {{"file_path", p + "/src/edit2.py"}}));
  EXPECT_EQ(v.status, wl::Status::Warn);
  EXPECT_TRUE(v.goes_ahead);
  EXPECT_NE(v.message.find("an error stopped the check (no clock).\n\nThe edit goes ahead"),
            std::string::npos)
      << v.message;
  // A call the guard lets be is not checked at all.
  EXPECT_EQ(run(bash("ls -la " + p + "/src")).status, wl::Status::Allow);
}

// A log holding more counted actions than one call reads is read for its
// newest: a file edited two minutes ago is found wherever the log lists it,
// and the older rest makes any call that reaches the project at least a
// warning naming the log and what it left.
TEST_F(Hook, ALogBeyondTheActionsOneCallReadsWarns) {
  const std::string log = data + "/chat_action_graph.json";
  mvtest::write_file(p + "/src/hot.py", "x\n");
  auto write_log = [&](std::size_t older) {
    std::string text = "{\"actions\": [";
    for (int i = 0; i < 2; ++i)
      text += "{\"kind\": \"register_edit\", \"ts\": " + std::to_string(NOW - 120) +
              ", \"payload\": {\"file\": \"src/hot.py\"}}, {\"kind\": \"note\", \"ts\": " +
              std::to_string(NOW) + "}, ";
    for (std::size_t i = 0; i < older; ++i)
      text += std::string(i ? ", " : "") + "{\"kind\": \"read\", \"ts\": " +
              std::to_string(NOW - 86000 + static_cast<std::int64_t>(i)) +
              ", \"payload\": {\"file\": \"old/f" + std::to_string(i) + "\"}}";
    mvtest::write_file(log, text + "]}");
  };
  write_log(wl::KEEP_ACTIONS + 3);  // 5 past the bound: the 5 oldest reads
  const std::string rest =
      "\nThese attention logs could not be read, so the files they know may be affected:\n\n"
      "  .tandrel/chat_action_graph.json  [not read: 5 older actions beyond its newest 10000]\n";
  const std::string op = "bash: rm -rf " + p + "/src/hot.py";
  EXPECT_EQ(run(bash("rm -rf " + p + "/src/hot.py")).message,
            "Mossvane Wardlet [HARD BLOCK]\nOperation: " + shown(op) +
                "\n\nThe following high-attention files will be affected:\n\n"
                "  src/hot.py  [edited 2\u00d7, last touched 2 min ago]\n" +
                rest + TAIL_BLOCK);
  // a file only the rest names: a warning for the rest alone
  wl::Verdict v = run(bash("rm -rf " + p + "/old/f0"));
  EXPECT_EQ(v.status, wl::Status::Warn);
  EXPECT_EQ(v.message, "Mossvane Wardlet [WARNING]\nOperation: " +
                           shown("bash: rm -rf " + p + "/old/f0") + "\n" + rest + TAIL);
  // At the bound nothing is left: the oldest read is counted, and cold.
  write_log(wl::KEEP_ACTIONS - 2);
  EXPECT_EQ(run(bash("rm -rf " + p + "/old/f0")).status, wl::Status::Allow);
  EXPECT_EQ(run(bash("rm -rf " + p + "/src/hot.py")).status, wl::Status::Block);
}

// One call reads at most READ_ACTIONS counted actions in all, the own log
// first, then the nearest: a log it reaches with fewer left is read for its
// newest, and the logs past it are not read; each says what it left.
TEST(HookActionsPerCall, BoundedAcrossLogs) {
  mvtest::TempDir dir;
  // 12 projects one inside the other; the innermost (the session's) has
  // 5000 actions and edited src/hot.py twice, each around it 10000.
  std::vector<std::string> projects{dir / "p"};
  for (int i = 0; i < 11; ++i) projects.push_back(projects.back() + "/d");
  std::reverse(projects.begin(), projects.end());  // the innermost first
  const std::string inner = projects.front();
  mvtest::write_file(inner + "/src/hot.py", "x\n");
  for (std::size_t k = 0; k < projects.size(); ++k) {
    const std::size_t n = k == 0 ? 5000 : wl::KEEP_ACTIONS;
    std::string text = "{\"actions\": [";
    for (std::size_t i = 0; i < n; ++i)
      text += std::string(i ? ", " : "") + "{\"kind\": \"" +
              (k == 0 && i < 2 ? "register_edit" : "read") +
              "\", \"ts\": " + std::to_string(NOW - 7200 + static_cast<std::int64_t>(i)) +
              ", \"payload\": {\"file\": \"" +
              (k == 0 && i < 2 ? std::string("src/hot.py") : "f" + std::to_string(i)) + "\"}}";
    const std::string log = projects[k] + "/.tandrel/chat_action_graph.json";
    mvtest::write_file(log, text + "]}");
    // no recorder listed them: the most recently changed are read first,
    // here the outer ones
    const struct timespec when[2] = {{NOW, 0}, {NOW + static_cast<std::int64_t>(k), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, log.c_str(), when, 0), 0);
  }
  ASSERT_EQ(wl::READ_ACTIONS, 100000u);
  wl::HookSettings s;
  s.clock = [] { return NOW; };
  s.project_dir = inner;
  wl::Verdict v = wl::evaluate(bash("rm -rf src/hot.py", inner), s);
  // 5000 (the session's own log) + 9 x 10000 read, from the outermost in;
  // of the eleventh log its newest 5000; the twelfth not at all
  std::string logs;
  for (std::size_t k : {2, 1})
    logs +=
        "  " + projects[k] + "/.tandrel/chat_action_graph.json  [not read: " +
        (k == 2 ? "5000 older actions beyond its newest 5000" : "one call reads 100000 actions") +
        "]\n";
  EXPECT_EQ(v.status, wl::Status::Block);
  EXPECT_NE(v.message.find("  src/hot.py  [edited 2\u00d7, last touched 120 min ago]\n"
                           "\nThese attention logs could not be read, so the files they know "
                           "may be affected:\n\n" +
                           logs + "\nThis operation"),
            std::string::npos)
      << v.message;
}

// ---- the built command --------------------------------------------------------

namespace {

mvtest::RunResult hook(const std::string& input, const std::string& cwd,
                       std::map<std::string, std::optional<std::string>> env = {}) {
  mvtest::RunOptions o;
  o.cwd = cwd;
  o.stdin_data = input;
  env.emplace("TD_DATA_DIR", std::nullopt);
  env.emplace("TD_WARDLET", std::nullopt);
  o.env = env;
  return mvtest::run({mvtest::bin("wardlet")}, o);
}

}  // namespace

// The answer Claude Code reads for a warning: one JSON object on standard
// output asking the user to confirm, the message as its reason.
std::string ask(const std::string& message) {
  return "{\"hookSpecificOutput\": {\"hookEventName\": \"PreToolUse\", \"permissionDecision\": "
         "\"ask\", \"permissionDecisionReason\": " +
         mv::json::quote(message) + "}}\n";
}

// The answer for a notice: the call goes ahead, Claude Code shows the
// message to the user.
std::string notice(const std::string& message) {
  return "{\"systemMessage\": " + mv::json::quote(message) + "}\n";
}

TEST(HookCommand, AsClaudeCodeRunsIt) {
  mvtest::TempDir dir;
  const std::string p = dir / "proj";
  write_project(p, std::time(nullptr));
  // Relative targets start from the payload's cwd, wherever the hook runs;
  // the data directory is found from the targets.
  auto r = hook(bash("rm -rf src/edit2.py", p), "/");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out.rfind("Mossvane Wardlet [HARD BLOCK]\nOperation: bash: rm -rf src/edit2.py\n", 0),
            0u)
      << r.out;
  EXPECT_NE(r.out.find("  src/edit2.py  [edited 2\u00d7, last touched "), std::string::npos);
  EXPECT_EQ(r.err, r.out);  // shown to the model on a block
  r = hook(bash("rm -rf edit2.py", p + "/src"), p);
  EXPECT_EQ(r.status, 2);
  // A cwd that is no absolute path leaves the process's; one that is no
  // longer there is where bash still starts: its ".." is its old parent.
  for (const std::string& cwd : {std::string("src"), std::string()}) {
    r = hook(bash("rm -rf edit2.py", cwd), p + "/src");
    EXPECT_EQ(r.status, 2) << cwd;
  }
  EXPECT_EQ(hook(bash("rm -rf edit2.py", p + "/nowhere"), p + "/src").status, 0);
  EXPECT_EQ(hook(bash("rm -rf ../src/edit2.py", p + "/nowhere"), p + "/src").status, 2);
  // A shell command's warning asks the user through Claude Code's answer,
  // with status 0; a file tool's warning is a notice and the edit goes ahead.
  r = hook(bash("rm src/read3.py", p), "/");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.rfind("Mossvane Wardlet [WARNING]\nOperation: bash: rm src/read3.py\n", 0), 0u)
      << r.err;
  EXPECT_EQ(r.out, ask(r.err));
  Value answer = mv::json::parse(r.out);
  EXPECT_EQ(answer["hookSpecificOutput"]["permissionDecisionReason"], r.err);
  r = hook(payload("Write", {{"file_path", "src/read3.py"}}, p), "/");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  answer = mv::json::parse(r.out);
  EXPECT_EQ(r.out, notice(answer["systemMessage"].get<std::string>()));
  EXPECT_EQ(answer["systemMessage"].get<std::string>().rfind(
                "Mossvane Wardlet [WARNING]\nOperation: Write\n", 0),
            0u);

  // The switch: exactly "0" turns the hook off before it reads anything.
  r = hook("not json at all", p, {{"TD_WARDLET", "0"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
  for (const char* on : {"", " 0", "00", "false"}) {
    r = hook(bash("rm -rf src/edit2.py", p), p, {{"TD_WARDLET", on}});
    EXPECT_EQ(r.status, 2) << '"' << on << '"';
  }
  // TD_DATA_DIR relative to the working directory.
  mvtest::make_dirs(dir / "away");
  r = hook(bash("rm -rf ../proj/src/edit2.py", dir / "away"), dir / "away",
           {{"TD_DATA_DIR", "../proj/.tandrel"}});
  EXPECT_EQ(r.status, 2);
  r = hook(bash("rm -rf ../proj/src/edit2.py", dir / "away"), dir / "away",
           {{"TD_DATA_DIR", "nowhere"}});
  EXPECT_EQ(r.status, 0);

  // Bad input never crashes and never gives a verdict.
  for (const std::string& bad :
       {std::string(), std::string("{\"tool_name\": \"Bash\""), std::string(2000000, '{'),
        std::string("\x00\xFF\xFE", 3), bash("rm -rf src/edit2.py", p) + std::string(1, '\0'),
        bash("rm -rf src/edit2.py", p) + " x"}) {
    r = hook(bad, p);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
  }
}

// The confirmation through the commands, as Claude Code runs them: the
// prompt hook writes it beside the log, the guard reads it.
// A log the guard may not open is named for that, not as damaged: the
// calls that can reach its files still wait for the user. (Permissions do
// not stop root: as root the command runs as nobody.)
TEST(HookCommand, ALogItMayNotOpenIsNamedSo) {
  mvtest::TempDir dir;
  ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
  const std::string p = dir / "proj";
  const std::string log = write_project(p, NOW) + "/chat_action_graph.json";
  ASSERT_EQ(::chmod(log.c_str(), 0), 0);
  const std::string exe = mvtest::own_command(dir.path, "wardlet");
  mvtest::RunOptions o;
  o.cwd = p;
  o.stdin_data = bash("rm -rf src/edit2.py", p);
  o.env = {{"TD_DATA_DIR", std::nullopt},
           {"TD_WARDLET", std::nullopt},
           {"CLAUDE_PROJECT_DIR", std::nullopt}};
  const mvtest::RunResult r = mvtest::run(mvtest::unprivileged({exe}), o);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string message =
      "Mossvane Wardlet [WARNING]\nOperation: bash: rm -rf src/edit2.py\n"
      "\nThese attention logs could not be read, so the files they know may be affected:\n\n"
      "  .tandrel/chat_action_graph.json  [not read: " +
      std::string(std::strerror(EACCES)) + "]\n" + TAIL;
  EXPECT_EQ(r.out, ask(message));
}

// A copy's source the guard may not search counts as holding ".tandrel":
// copying its entries into the project reaches the guard's state. One it
// may search that holds none does not. (As root the command runs as nobody.)
TEST(HookCommand, ACopysSourceItMayNotSearchHoldsTheState) {
  mvtest::TempDir dir;
  ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
  const std::string p = dir / "proj";
  const std::string data = write_project(p, std::time(nullptr));
  mvtest::write_file(dir / "tmpl/README.md", "x\n");
  mvtest::write_file(dir / "locked/README.md", "x\n");
  const std::string locked = dir / "locked";
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  const std::string exe = mvtest::own_command(dir.path, "wardlet");
  struct Case {
    std::string cmd;
    int status;
  } cases[] = {{"cp -r ../locked/. .", 2}, {"cp -r ../tmpl/. .", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    mvtest::RunOptions o;
    o.cwd = p;
    o.stdin_data = bash(c.cmd, p);
    o.env = {{"TD_DATA_DIR", std::nullopt},
             {"TD_WARDLET", std::nullopt},
             {"CLAUDE_PROJECT_DIR", std::nullopt}};
    const mvtest::RunResult r = mvtest::run(mvtest::unprivileged({exe}), o);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 2) {
      EXPECT_EQ(r.err.rfind("Mossvane Wardlet [HARD BLOCK]\nOperation: bash: " + c.cmd +
                                "\n\nIt reaches the guard's own records in " + data +
                                ": it would erase what the guard knows.\n",
                            0),
                0u)
          << r.err;
    } else {
      EXPECT_EQ(r.out + r.err, "");
    }
  }
  ::chmod(locked.c_str(), 0755);
}

// After a cd the guard cannot place, a target is matched against the hot
// files and the project's state, not against the installation's data
// directory beside the guard (its name, "data", and "*" match it only by
// chance): a clean-up is the block the user can confirm, each hot file
// listed once, and a name no hot path ends in is let through.
TEST(HookCommand, ALooseTargetLeavesTheInstallationAlone) {
  mvtest::TempDir dir;
  const std::string p = dir / "proj";
  write_project(p, std::time(nullptr));
  const std::string exe = mvtest::own_command(dir / "inst", "wardlet");
  mvtest::write_file(dir / "inst/bin/data/wardlet_logs.json",
                     "{\"logs\": [\"" + p + "/.tandrel\"]}");
  struct Case {
    std::string cmd;
    int status;
    const char* says;
  } cases[] = {
      {"cd \"$BUILD\" && rm -rf *", 2, "Please type 'yes, proceed' to confirm."},
      {"cd \"$BUILD\" && rm -rf ./*", 2, "Please type 'yes, proceed' to confirm."},
      {"cd \"$BUILD\" && rm -rf -- *", 2, "Please type 'yes, proceed' to confirm."},
      {"cd \"$DATASET\" && rm -rf data", 0, ""},
      {"cd \"$DATASET\" && rm -f data/wardlet_logs.json", 0, ""},
      {"cd \"$X\" && rm -rf .tandrel", 2, "It reaches the guard's own records in "},
      {"cd \"$X\" && rm -rf .", 2, "Please type 'yes, proceed' to confirm."},
      {"cd \"$X\" && find . -name wardlet_logs.json -delete", 2,
       "It reaches the guard's own records in "},
      // (spelled from where the reader last knew the directory, it would
      // name the installation's)
      {"cd " + (dir / "inst/bin") + " && cd \"$X\" && rm -rf data", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    mvtest::RunOptions o;
    o.cwd = p;
    o.stdin_data = bash(c.cmd, p);
    o.env = {{"TD_DATA_DIR", std::nullopt},
             {"TD_WARDLET", std::nullopt},
             {"CLAUDE_PROJECT_DIR", std::nullopt}};
    const mvtest::RunResult r = mvtest::run({exe}, o);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("/inst/bin/data"), std::string::npos) << r.err;
    std::size_t listed = 0;
    for (std::size_t at = r.err.find("  src/edit2.py  ["); at != std::string::npos;
         at = r.err.find("  src/edit2.py  [", at + 1))
      ++listed;
    EXPECT_EQ(listed, c.says[0] == 'P' ? 1u : c.cmd.ends_with(".") ? 1u : 0u) << r.err;
  }
}

// TD_DATA_DIR names the one log the guard reads, as written: no search, no
// tilde expansion, relative to the directory the hook runs in; exported
// empty (as CLAUDE_PROJECT_DIR), it counts as unset.
TEST(HookCommand, TheDataDirectorySettingAsWritten) {
  mvtest::TempDir dir;
  const std::string exe = mvtest::own_command(dir.path, "wardlet");
  const std::string edits = R"({"actions": [{"kind": "register_edit", "ts": )" +
                            std::to_string(::time(nullptr)) +
                            R"(, "payload": {"file": "src/a.py"}}]})";
  struct Case {
    std::optional<std::string> td_data_dir;
    std::string log_dir;  // below the directory the hook runs in
    std::string file;     // the file written to, likewise
  } cases[] = {
      {"~/data/", "~/data", "~/src/a.py"},
      {"rel/dir", "rel/dir", "rel/src/a.py"},
      {"", ".tandrel", "src/a.py"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log_dir);
    mvtest::TempDir run_in;
    mvtest::write_file(run_in / (c.log_dir + "/chat_action_graph.json"), edits);
    mvtest::RunOptions o;
    o.cwd = run_in.path;
    o.stdin_data = payload("Write", {{"file_path", run_in / c.file}}, run_in.path);
    o.env = {{"TD_DATA_DIR", c.td_data_dir},
             {"CLAUDE_PROJECT_DIR", ""},
             {"HOME", dir.path},
             {"TD_WARDLET", std::nullopt}};
    const mvtest::RunResult r = mvtest::run({exe}, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, notice(message(NOTICE, "Write",
                                    {c.file + "  [edited 1\u00d7, last touched 0 min ago]"})));
  }
}

TEST(HookCommand, ConfirmationThroughTheCommands) {
  mvtest::TempDir dir;
  const std::string p = dir / "proj";
  write_project(p, std::time(nullptr));
  const std::string rm = in_session("s1", bash("rm -rf src/edit2.py", p));
  auto say = [&](const std::string& text) {
    Value v = mv::json::parse(prompt("s1", text));
    v["cwd"] = p;
    mvtest::RunOptions o;
    o.stdin_data = mv::json::dumps_compact(v);
    o.env = {
        {"CLAUDE_PROJECT_DIR", p}, {"TD_DATA_DIR", std::nullopt}, {"TD_WARDLET", std::nullopt}};
    auto r = mvtest::run({mvtest::bin("wardlet"), "--record"}, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
  };
  EXPECT_EQ(hook(rm, p).status, 2);
  say("Yes, proceed");
  auto r = hook(rm, p);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(mv::json::parse(r.out)["systemMessage"].get<std::string>().rfind(
                "Mossvane Wardlet [CONFIRMED]\nOperation: bash: rm -rf src/edit2.py\n", 0),
            0u)
      << r.out;
  say("and now?");
  EXPECT_EQ(hook(rm, p).status, 2);
}

// Every log above a target counts, and the project's own: a nested
// project's log, or one a session started in a subdirectory left there, does
// not hide the edits the project's log holds.
TEST(HookCommand, EveryLogAboveATargetCounts) {
  mvtest::TempDir dir;
  const std::string root = dir / "proj";
  const std::string rel_app = "inner/lib/application.js";
  const std::string now = std::to_string(std::time(nullptr));
  // the actions of a log, and the log
  auto act = [&](const char* kind, const std::string& file) {
    return std::string(R"({"kind": ")") + kind + R"(", "ts": )" + now +
           R"(, "payload": {"file": ")" + file + "\"}}";
  };
  auto log = [](const std::vector<std::string>& actions) {
    return "{\"actions\": [" + mv::text::join(actions, ", ") + "]}";
  };
  mvtest::write_file(root + "/" + rel_app, "x");
  mvtest::write_file(root + "/src/flask/app.py", "x");
  mvtest::write_file(
      root + "/.tandrel/chat_action_graph.json",
      log({act("register_edit", rel_app), act("register_edit", rel_app),
           act("register_edit", "src/flask/app.py"), act("register_edit", "src/flask/app.py")}));
  // an earlier session's log in the nested project, and one a session
  // started in src/ left there (a read of something else)
  mvtest::write_file(root + "/inner/.tandrel/chat_action_graph.json",
                     log({act("register_edit", "README.md")}));
  mvtest::write_file(root + "/src/.tandrel/chat_action_graph.json", log({act("read", "setup.py")}));
  struct Case {
    const char* what;
    std::string cwd, project, cmd;
    int status;
  } cases[] = {
      {"the outer session, in the nested project's directory", root, root, "rm -rf inner/lib", 2},
      {"the outer session, from inside the nested project", root + "/inner", root, "rm -rf lib", 2},
      {"a session started in src/", root + "/src", root + "/src", "rm -rf flask", 2},
      {"a session started in the nested project", root + "/inner", root + "/inner",
       "rm -rf lib/application.js", 2},
      {"a session started in src/, elsewhere", root + "/src", root + "/src", "rm -rf nothing", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = hook(bash(c.cmd, c.cwd), c.cwd, {{"CLAUDE_PROJECT_DIR", c.project}});
    EXPECT_EQ(r.status, c.status) << r.err;
  }
  // TD_DATA_DIR, when set, stays the only log.
  auto r = hook(bash("rm -rf inner/lib", root), root,
                {{"CLAUDE_PROJECT_DIR", root}, {"TD_DATA_DIR", root + "/inner/.tandrel"}});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(HookCommand, HelpAndUnknownArguments) {
  mvtest::TempDir dir;
  for (const char* h : {"-h", "--help"}) {
    auto r = mvtest::run({mvtest::bin("wardlet"), h});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("usage: wardlet [-h] [--record]\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--record"), std::string::npos);
    EXPECT_EQ(r.err, "");
    // --record's help names each tool the recorder logs, and how long a
    // confirmation lasts (the lines wrapped back into one).
    std::string flat;
    for (char ch : r.out) {
      const char c = ch == '\n' ? ' ' : ch;
      if (c != ' ' || (!flat.empty() && flat.back() != ' ')) flat += c;
    }
    auto names = [&](std::string_view tool) {
      const std::string word = " " + std::string(tool);
      return flat.find(word + ",") != std::string::npos ||
             flat.find(word + " ") != std::string::npos;
    };
    for (const wl::ToolRow& row : wl::tool_rows())
      EXPECT_EQ(names(row.name), !row.recorded_as.empty()) << row.name << ": " << flat;
    EXPECT_NE(flat.find("(" + std::to_string(wl::CONFIRM_SECONDS / 60) + " minutes at most)"),
              std::string::npos)
        << flat;
  }
  // Claude Code shows a status other than 0 and 2 to the user and goes on.
  mvtest::RunOptions o;
  o.stdin_data = bash("rm -rf /");
  auto r = mvtest::run({mvtest::bin("wardlet"), "--recrod"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "usage: wardlet [-h] [--record]\nwardlet: error: unrecognized arguments: --recrod\n");
}

// ---- the README --------------------------------------------------------------

namespace {

struct Installed {
  mvtest::TempDir home;
  std::string proj = home / "work/app";
  Installed() {
    mvtest::copy_bin_dir(home / ".local/mossvane");
    mvtest::write_file(proj + "/src/app.py", "print(1)\n");
  }
  // Runs a hook command the way Claude Code does: through the shell, in the
  // project, the payload on standard input.
  mvtest::RunResult run(const std::string& command, const Value& payload) const {
    mvtest::RunOptions o;
    o.cwd = proj;
    o.stdin_data = mv::json::dumps_compact(payload);
    o.env = {{"HOME", home.path},
             {"CLAUDE_PROJECT_DIR", proj},
             {"TD_DATA_DIR", std::nullopt},
             {"TD_WARDLET", std::nullopt}};
    return mvtest::run({"/bin/sh", "-c", command}, o);
  }
  Value call(const std::string& event, const std::string& tool, const Value& input) const {
    Value v = {{"session_id", "3f1c"},
               {"transcript_path", home / ".claude/projects/app/3f1c.jsonl"},
               {"cwd", proj},
               {"permission_mode", "default"},
               {"hook_event_name", event},
               {"tool_name", tool},
               {"tool_input", input},
               {"tool_use_id", "toolu_01"}};
    if (event == "PostToolUse") v["tool_response"] = {{"filePath", proj + "/src/app.py"}};
    return v;
  }
};

}  // namespace

// Both registrations of the README, as written, with payloads shaped as
// Claude Code sends them.
TEST(HookCommand, ReadmeRegistration) {
  const Value settings =
      mv::json::parse(mvtest::readme_block("## Registering the hooks with Claude Code", "json"));
  const Value& pre = settings["hooks"]["PreToolUse"];
  const Value& post = settings["hooks"]["PostToolUse"];
  ASSERT_EQ(pre.size(), 1u);
  ASSERT_EQ(post.size(), 1u);
  mv::re::Regex pre_matcher("^(?:" + pre[0]["matcher"].get<std::string>() + ")$");
  mv::re::Regex post_matcher("^(?:" + post[0]["matcher"].get<std::string>() + ")$");
  // Each tool the guard looks at joins the PreToolUse matcher, each one the
  // recorder logs the PostToolUse one, and no other; but for MultiEdit,
  // which current Claude Code no longer has (the README says so).
  for (const wl::ToolRow& row : wl::tool_rows()) {
    if (row.name == "MultiEdit") continue;
    const std::string tool(row.name);
    EXPECT_EQ(mv::re::search(pre_matcher, tool).has_value(), row.guarded != wl::Guarded::No)
        << tool;
    EXPECT_EQ(mv::re::search(post_matcher, tool).has_value(), !row.recorded_as.empty()) << tool;
  }
  for (const char* tool : {"Grep", "WebFetch"}) {
    EXPECT_FALSE(mv::re::search(pre_matcher, tool)) << tool;
    EXPECT_FALSE(mv::re::search(post_matcher, tool)) << tool;
  }
  const std::string guard = pre[0]["hooks"][0]["command"].get<std::string>();
  const std::string recorder = post[0]["hooks"][0]["command"].get<std::string>();

  Installed in;
  const Value edit = {{"file_path", in.proj + "/src/app.py"},
                      {"old_string", "1"},
                      {"new_string", "2"},
                      {"replace_all", false}};
  const Value rm = {{"command", "rm -rf src"}, {"description", "Remove the sources"}};
  // Nothing recorded yet: allowed in silence.
  auto r = in.run(guard, in.call("PreToolUse", "Bash", rm));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  for (int i = 0; i < 2; ++i) {
    r = in.run(recorder, in.call("PostToolUse", "Edit", edit));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
  }
  Value log = mv::json::parse(mvtest::read_file(in.proj + "/.tandrel/chat_action_graph.json"));
  ASSERT_EQ(log["actions"].size(), 2u);
  EXPECT_EQ(log["actions"][0]["kind"], "register_edit");
  EXPECT_EQ(log["actions"][0]["payload"]["file"], "src/app.py");

  r = in.run(guard, in.call("PreToolUse", "Write",
                            {{"file_path", in.proj + "/src/app.py"}, {"content", "x"}}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(
      r.out.rfind("{\"systemMessage\": \"Mossvane Wardlet [WARNING]\\nOperation: Write\\n", 0), 0u)
      << r.out;
  r = in.run(guard, in.call("PreToolUse", "Bash", rm));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("Mossvane Wardlet [HARD BLOCK]\nOperation: bash: rm -rf src\n", 0), 0u);
  r = in.run(guard, in.call("PreToolUse", "Bash", {{"command", "ls src"}}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
}

// The walk-through runs as written and shows what it says it shows.
TEST(HookCommand, ReadmeWalkThrough) {
  const std::string script = mvtest::readme_block("#### Walk-through", "sh");
  Installed in;
  mvtest::RunOptions o;
  o.cwd = in.home.path;
  o.env = {{"HOME", in.home.path},
           {"TMPDIR", in.home.path},
           {"CLAUDE_PROJECT_DIR", std::nullopt},
           {"TD_DATA_DIR", std::nullopt},
           {"TD_WARDLET", std::nullopt}};
  auto r = mvtest::run({"/bin/sh", "-c", script}, o);
  ASSERT_EQ(r.status, 0) << r.err;
  // allowed, asked, blocked, in that order; then the log
  const std::size_t allowed = r.out.find("exit status 0\n");
  const std::size_t asked = r.out.find("\"permissionDecision\": \"ask\"");
  const std::size_t blocked = r.out.find("Mossvane Wardlet [HARD BLOCK]");
  EXPECT_EQ(allowed, 0u) << r.out;
  ASSERT_NE(asked, std::string::npos) << r.out;
  ASSERT_NE(blocked, std::string::npos) << r.out;
  EXPECT_LT(asked, blocked);
  EXPECT_EQ(r.out.find("exit status 0\n", asked), r.out.find("}}\n", asked) + 3);
  EXPECT_NE(r.out.find("exit status 2\n", blocked), std::string::npos);
  EXPECT_NE(r.out.find("\"file\": \"src/app.py\""), std::string::npos);
  EXPECT_NE(r.err.find("Mossvane Wardlet [WARNING]"), std::string::npos);
}
