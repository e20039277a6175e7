// The hook's verdicts and messages, its fail-open handling of bad input, and
// the built command as Claude Code runs it.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/regex.hpp"
#include "common/text.hpp"
#include "support/test_support.hpp"
#include "wardlet/hook.hpp"

namespace wl = mv::wardlet;
using mv::json::Value;

namespace {

constexpr std::int64_t NOW = 1700000000;

const std::string TAIL =
    "\nThis operation cannot be undone.\n"
    "Please confirm with the user before proceeding.\n"
    "\n  (To bypass: set TD_WARDLET=0 in your environment)\n";
const std::string TAIL_BLOCK =
    "\nThis operation cannot be undone.\n"
    "Please type 'yes, proceed' to confirm, or rephrase your request.\n"
    "\n  (To bypass: set TD_WARDLET=0 in your environment)\n";

std::string message(bool block, const std::string& op, const std::vector<std::string>& listed) {
  std::string m = std::string("Mossvane Wardlet [") + (block ? "HARD BLOCK" : "WARNING") + "]\n";
  m += "Operation: " + op + "\n\nThe following high-attention files will be affected:\n\n";
  for (const auto& l : listed) m += "  " + l + "\n";
  return m + (block ? TAIL_BLOCK : TAIL);
}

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
    mvtest::write_file(p + "/" + f, "x\n");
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

std::string payload(const std::string& tool, const Value& input) {
  Value v = {
      {"session_id", "abc"},          {"transcript_path", "/tmp/t.jsonl"}, {"cwd", "/"},
      {"permission_mode", "default"}, {"hook_event_name", "PreToolUse"},   {"tool_name", tool},
      {"tool_input", input}};
  return mv::json::dumps_compact(v);
}

std::string bash(const std::string& cmd) {
  return payload("Bash", {{"command", cmd}, {"description", "run it"}});
}

class Hook : public ::testing::Test {
 protected:
  mvtest::TempDir dir;
  std::string p = dir / "proj";
  std::string data = write_project(p, NOW);
  wl::HookSettings settings{data, [] { return NOW; }};

  wl::Verdict run(const std::string& input) { return wl::evaluate(input, settings); }
};

}  // namespace

TEST_F(Hook, Verdicts) {
  const std::string e2 = "src/edit2.py  [edited 2\u00d7, last touched 2 min ago]";
  const std::string e1 = "src/edit1.py  [edited 1\u00d7, last touched 2 min ago]";
  const std::string r3 = "src/read3.py  [read 3\u00d7, last touched 0 min ago]";
  const std::string b = "src/both.py  [read 3\u00d7, edited 2\u00d7, last touched 4 min ago]";
  auto w = [](const char* n) {
    return std::string("warn/") + n + "  [edited 1\u00d7, last touched 0 min ago]";
  };
  const std::string pad(200, ' ');
  struct Case {
    std::string input;
    int status;
    std::string message;
  } cases[] = {
      {payload("Write", {{"file_path", p + "/src/edit2.py"}, {"content", "y"}}), 1,
       message(false, "Write", {e2})},
      {payload("NotebookEdit", {{"notebook_path", p + "/src/read3.py"}}), 1,
       message(false, "NotebookEdit", {r3})},
      {payload("Edit", {{"file_path", " " + p + "/src/both.py "}, {"old_string", "a"}}), 1,
       message(false, "Edit", {b})},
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
      // each target yields its own entries
      {bash("shred -u " + p + "/src/read3.py '" + p + "/src/read3.py'"), 1,
       message(false, "bash: shred -u " + p + "/src/read3.py '" + p + "/src/read3.py'", {r3, r3})},
      // the label: the first 120 characters, then trimmed
      {bash("   rm -rf " + p + "/src/edit2.py" + pad + "tail"), 2,
       message(true, "bash: rm -rf " + p + "/src/edit2.py", {e2})},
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
      // the root covers the whole project
      {bash("rm -rf /"), 2, message(true, "bash: rm -rf /", {b, e2, w("w3"), w("w1")})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    wl::Verdict v = run(c.input);
    EXPECT_EQ(v.status, c.status);
    EXPECT_EQ(v.message, c.message);
  }
}

TEST_F(Hook, LabelCountsCharactersAndUnknownTimeShowsQuestionMark) {
  // é is two bytes: the cut counts characters.
  std::string cmd = "rm -rf " + p + "/src/edit2.py #";
  std::string label = cmd;
  while (mv::text::cp_len(label) < 120) label += "\u00e9";
  wl::Verdict v = run(bash(label + "\u00e9\u00e9\u00e9"));
  EXPECT_EQ(v.status, 2);
  EXPECT_NE(v.message.find("Operation: bash: " + label + "\n"), std::string::npos);

  // A time of 0 stays unknown ("?"), while its weight still counts against a
  // clock close to it.
  mvtest::write_file(
      data + "/chat_action_graph.json",
      R"({"actions": [{"kind": "register_edit", "ts": 0, "payload": {"file": "src/edit1.py"}},
                                     {"kind": "register_edit", "payload": {"file": "src/edit1.py"}}]})");
  wl::HookSettings early{data, [] { return std::int64_t{100}; }};
  v = wl::evaluate(bash("rm -r " + p + "/src/edit1.py"), early);
  EXPECT_EQ(v.status, 2);
  EXPECT_EQ(v.message, message(true, "bash: rm -r " + p + "/src/edit1.py",
                               {"src/edit1.py  [edited 2\u00d7, last touched ? min ago]"}));
}

TEST_F(Hook, UnreadableInputAllows) {
  const std::string hot = bash("rm -rf " + p + "/src/edit2.py");
  ASSERT_EQ(run(hot).status, 2);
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
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.message, "");
  }
  // A log that cannot be read allows too.
  for (const std::string& log :
       {std::string("{\"actions\": ["), std::string("\xEF\xBB\xBF{}"), std::string(100000, '['),
        std::string("[1, 2]"), std::string("{\"actions\": 5}")}) {
    mvtest::write_file(data + "/chat_action_graph.json", log);
    EXPECT_EQ(run(hot).status, 0) << log.substr(0, 40);
  }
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

TEST(HookCommand, AsClaudeCodeRunsIt) {
  mvtest::TempDir dir;
  const std::string p = dir / "proj";
  write_project(p, std::time(nullptr));
  // Relative targets resolve against the hook's working directory, and the
  // data directory is found from the targets.
  auto r = hook(bash("rm -rf src/edit2.py"), p);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out.rfind("Mossvane Wardlet [HARD BLOCK]\nOperation: bash: rm -rf src/edit2.py\n", 0),
            0u)
      << r.out;
  EXPECT_NE(r.out.find("  src/edit2.py  [edited 2\u00d7, last touched "), std::string::npos);
  EXPECT_EQ(r.err, r.out);  // shown to the model on a block
  r = hook(bash("rm -rf edit2.py"), p + "/src");
  EXPECT_EQ(r.status, 2);
  r = hook(payload("Write", {{"file_path", "src/read3.py"}}), p);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, r.out);

  // The switch: exactly "0" turns the hook off before it reads anything.
  r = hook("not json at all", p, {{"TD_WARDLET", "0"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
  for (const char* on : {"", " 0", "00", "false"}) {
    r = hook(bash("rm -rf src/edit2.py"), p, {{"TD_WARDLET", on}});
    EXPECT_EQ(r.status, 2) << '"' << on << '"';
  }
  // TD_DATA_DIR relative to the working directory.
  mvtest::make_dirs(dir / "away");
  r = hook(bash("rm -rf ../proj/src/edit2.py"), dir / "away",
           {{"TD_DATA_DIR", "../proj/.tandrel"}});
  EXPECT_EQ(r.status, 2);
  r = hook(bash("rm -rf ../proj/src/edit2.py"), dir / "away", {{"TD_DATA_DIR", "nowhere"}});
  EXPECT_EQ(r.status, 0);

  // Bad input never crashes and never gives a verdict.
  for (const std::string& bad : {std::string(), std::string("{\"tool_name\": \"Bash\""),
                                 std::string(2000000, '{'), std::string("\x00\xFF\xFE", 3)}) {
    r = hook(bad, p);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
  }
}

// The settings snippet in the README registers the hook; run it the way
// Claude Code does: the matcher picks the tool, the command runs in a shell
// in the project directory with the payload on standard input.
TEST(HookCommand, ReadmeRegistration) {
  std::string readme = mvtest::read_file(std::string(MOSSVANE_SOURCE_DIR) + "/README.md");
  auto section = readme.find("### wardlet");
  ASSERT_NE(section, std::string::npos);
  auto open = readme.find("```json\n", section);
  ASSERT_NE(open, std::string::npos);
  open += 8;
  auto close = readme.find("```", open);
  Value settings = mv::json::parse(readme.substr(open, close - open));
  const Value& entries = settings["hooks"]["PreToolUse"];
  ASSERT_EQ(entries.size(), 1u);
  mv::re::Regex matcher("^(?:" + entries[0]["matcher"].get<std::string>() + ")$");
  for (const char* tool : {"Bash", "Write", "Edit", "NotebookEdit"})
    EXPECT_TRUE(mv::re::search(matcher, tool)) << tool;
  for (const char* tool : {"Read", "Grep", "WebFetch"})
    EXPECT_FALSE(mv::re::search(matcher, tool)) << tool;
  ASSERT_EQ(entries[0]["hooks"].size(), 1u);
  EXPECT_EQ(entries[0]["hooks"][0]["type"], "command");
  const std::string command = entries[0]["hooks"][0]["command"].get<std::string>();

  mvtest::TempDir dir;
  const std::string p = dir / "proj";
  write_project(p, std::time(nullptr));
  mvtest::RunOptions o;
  o.cwd = p;
  o.stdin_data = bash("rm -rf src/edit2.py");
  const char* path = std::getenv("PATH");
  o.env = {{"PATH", std::string(MOSSVANE_BIN_DIR) + ":" + (path ? path : "/usr/bin:/bin")},
           {"CLAUDE_PROJECT_DIR", p},
           {"TD_DATA_DIR", std::nullopt},
           {"TD_WARDLET", std::nullopt}};
  auto r = mvtest::run({"/bin/sh", "-c", command}, o);
  EXPECT_EQ(r.status, 2) << command << "\n" << r.err;
  EXPECT_EQ(r.out.rfind("Mossvane Wardlet [HARD BLOCK]\n", 0), 0u);
  o.stdin_data = bash("ls src");
  EXPECT_EQ(mvtest::run({"/bin/sh", "-c", command}, o).status, 0);
}
