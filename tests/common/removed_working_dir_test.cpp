// The seven commands started in a directory that was removed under them (a
// terminal left where `git checkout` or `rm -rf` took the directory away):
// a relative path is never placed under "/" instead.
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

const std::string GONE = "the working directory no longer exists";

// What one command does in a removed directory.
struct Row {
  std::vector<std::string> argv;  // argv[0]: the command's name
  std::optional<std::string> stdin_data;
  std::optional<std::string> project_root;  // TANDREL_PROJECT_ROOT, unset when nullopt
  int status;
  std::string err;        // the whole of stderr
  std::string out_holds;  // a line stdout holds ("" : stdout is empty)
};

class RemovedWorkingDir : public ::testing::Test {
 protected:
  mvtest::TempDir dir;
  std::string bin, proj, home;
  int runs = 0;

  void SetUp() override {
    bin = mvtest::copy_bin_dir(dir.path);
    proj = dir / "proj";
    home = dir / "home";
    mvtest::write_file(proj + "/src/orders.py", "def list_orders(db):\n    return db.all()\n");
    mvtest::make_dirs(home);
  }

  // Runs the row's command in a fresh directory that the child removes
  // before it starts the command. A command that scans without bound is
  // stopped rather than left running.
  mvtest::RunResult run(const Row& row) {
    mvtest::RunOptions o;
    o.cwd = dir / ("gone-" + std::to_string(runs++));
    mvtest::make_dirs(o.cwd);
    o.remove_cwd = true;
    o.stdin_data = row.stdin_data;
    o.env["HOME"] = home;
    o.env["PATH"] = "/usr/bin:/bin";
    o.env["TANDREL_PROJECT_ROOT"] = row.project_root;
    for (const char* name : {"TD_DATA_DIR", "CLAUDE_PROJECT_DIR", "TD_WARDLET", "TD_QUERY"})
      o.env[name] = std::nullopt;
    std::vector<std::string> argv = {"/usr/bin/timeout", "120", bin + "/" + row.argv[0]};
    argv.insert(argv.end(), row.argv.begin() + 1, row.argv.end());
    return mvtest::run(argv, o);
  }

  void check(const Row& row) {
    const mvtest::RunResult r = run(row);
    const std::string what = row.argv[0] + (row.argv.size() > 1 ? " " + row.argv[1] : "");
    EXPECT_EQ(r.status, row.status) << what << "\n" << r.err;
    EXPECT_EQ(r.err, row.err) << what;
    if (row.out_holds.empty())
      EXPECT_EQ(r.out, "") << what;
    else
      EXPECT_NE(r.out.find(row.out_holds), std::string::npos) << what << "\n" << r.out;
  }
};

}  // namespace

TEST_F(RemovedWorkingDir, EveryCommandEndsWithOneLineAndWritesNothing) {
  const std::string bash_rm =
      R"({"hook_event_name": "PreToolUse", "session_id": "s", "tool_name": "Bash",)"
      R"( "tool_input": {"command": "rm -rf src"}})";
  const std::string gone_cwd = proj + "/build";
  const std::string bash_rm_in_gone_cwd =
      R"({"hook_event_name": "PreToolUse", "session_id": "s", "tool_name": "Bash",)"
      R"( "tool_input": {"command": "rm -rf src"}, "cwd": ")" +
      gone_cwd + R"("})";
  const std::string edit_to_do =
      R"({"hook_event_name": "PreToolUse", "session_id": "s", "tool_name": "Edit",)"
      R"( "tool_input": {"file_path": ")" +
      proj + R"(/src/orders.py", "old_string": "db", "new_string": "store"}})";
  const std::string edit_done =
      R"({"hook_event_name": "PostToolUse", "session_id": "s", "tool_name": "Edit",)"
      R"( "tool_input": {"file_path": "src/orders.py"}})";
  const Row rows[] = {
      {{"plotwick"},
       {},
       {},
       1,
       "plotwick: error: " + GONE + ": cd into the project, or name it with --root\n",
       ""},
      {{"plotwick", "--root", proj},
       {},
       {},
       1,
       "plotwick: error: " + GONE + ": cd into the project, or name it with --out\n",
       ""},
      {{"plotwick_ast"},
       {},
       {},
       1,
       "plotwick_ast: error: " + GONE + ": cd into the project, or name it with --root\n",
       ""},
      {{"td", "retrieve", "--query", "orders"},
       {},
       {},
       1,
       "td: error: " + GONE + ": cd into the project, or name it with TANDREL_PROJECT_ROOT\n",
       ""},
      {{"td", "scan"},
       {},
       {},
       1,
       "td: error: " + GONE + ": cd into the project, or name it with --root\n",
       ""},
      // A relative project root needs the working directory as much.
      {{"td", "scan"},
       {},
       "proj",
       1,
       "td: error: " + GONE + ": cd into the project, or name it with --root\n",
       ""},
      // Nor is an event logged for a project named relative to it: without
      // one it would show in every project's trail.
      {{"td", "action", "log", "--kind", "edit", "--summary", "src/orders.py"},
       {},
       ".",
       1,
       "td: error: " + GONE + ": cd into the project, or name it with TANDREL_PROJECT_ROOT\n",
       ""},
      // The prompt hook still primes: the block says why it has no files.
      {{"td", "prime"},
       {},
       {},
       0,
       "note: " + GONE + ": cd into the project, or name it with TANDREL_PROJECT_ROOT\n",
       "## Relevant Files (Top 0)\n- (" + GONE +
           ": cd into the project, or name it with TANDREL_PROJECT_ROOT)\n"},
      {{"bundlet", "orders"},
       {},
       {},
       1,
       "bundlet: error: " + GONE +
           ": cd into the project, or name it with the PROJECT_ROOT "
           "argument\n",
       ""},
      {{"tdc-claude", "--dry-run", "orders"},
       {},
       {},
       1,
       "[tdc] Error: " + GONE + ": cd into the project, or name it with --project-root\n",
       ""},
      {{"audit"},
       {},
       {},
       1,
       "audit: error: " + GONE + ": cd into the project, or name it with --root\n",
       ""},
      // The guard cannot place a shell command's relative paths: it asks.
      {{"wardlet"},
       bash_rm,
       {},
       0,
       "Mossvane Wardlet [WARNING]\nOperation: bash: rm -rf src\n\nThe guard cannot check this "
       "call: " +
           GONE +
           " and the hook input names no directory.\n\nPlease confirm with the user before "
           "proceeding.\n\n  (To bypass: start Claude Code with TD_WARDLET=0 in its "
           "environment)\n",
       R"("permissionDecision": "ask")"},
      // One whose own directory is gone too says so.
      {{"wardlet"},
       bash_rm_in_gone_cwd,
       {},
       0,
       "Mossvane Wardlet [WARNING]\nOperation: bash: rm -rf src\n\nThe guard cannot check this "
       "call: " +
           GONE + " and the hook input's directory " + gone_cwd +
           " no longer exists.\n\nPlease confirm with the user before proceeding.\n\n  (To "
           "bypass: start Claude Code with TD_WARDLET=0 in its environment)\n",
       R"("permissionDecision": "ask")"},
      // An edit goes ahead, with a notice that it could not be checked.
      {{"wardlet"},
       edit_to_do,
       {},
       0,
       "",
       "The guard cannot check this call: " + GONE +
           " and the hook input names no directory.\\n\\nThe edit goes ahead"},
      // Nor does its recorder write a record it cannot place.
      {{"wardlet", "--record"},
       edit_done,
       {},
       0,
       "wardlet: not recording: " + GONE + " and the hook input names no directory\n",
       ""},
  };
  for (const Row& row : rows) check(row);
  // Nothing was scanned into td's data directory, nor anything else written.
  EXPECT_FALSE(mvtest::exists(bin + "/data/info_graph.json"));
  EXPECT_FALSE(mvtest::exists(bin + "/data/action_events.jsonl"));
  EXPECT_FALSE(mvtest::exists(proj + "/.tandrel"));
  EXPECT_FALSE(mvtest::exists(home + "/.tandrel"));
}

TEST_F(RemovedWorkingDir, NamedPlacesNeedNoWorkingDirectory) {
  const std::string bash_rm_in_proj =
      R"({"hook_event_name": "PreToolUse", "session_id": "s", "tool_name": "Bash",)"
      R"( "tool_input": {"command": "rm -rf src"}, "cwd": ")" +
      proj + R"("})";
  const Row rows[] = {
      {{"td", "prime"}, {}, proj, 0, "", "- src/orders.py"},
      {{"bundlet", "orders", proj}, {}, {}, 0, "", "src/orders.py"},
      {{"tdc-claude", "--dry-run", "-r", proj, "orders"}, {}, {}, 0, "", "src/orders.py"},
      // The session's own directory places the call: nothing watched there.
      {{"wardlet"}, bash_rm_in_proj, {}, 0, "", ""},
  };
  for (const Row& row : rows) check(row);

  // With the session's directory in the hook input the guard works as ever:
  // an rm -rf of a file edited twice there is a hard block.
  const long now = static_cast<long>(std::time(nullptr));
  const std::string edit = R"({"kind": "register_edit", "ts": )" + std::to_string(now) +
                           R"(, "payload": {"file": "src/orders.py"}})";
  mvtest::write_file(proj + "/.tandrel/chat_action_graph.json",
                     R"({"actions": [)" + edit + ", " + edit + "]}");
  const mvtest::RunResult r = run({{"wardlet"}, bash_rm_in_proj, {}, 0, "", ""});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.out.rfind("Mossvane Wardlet [HARD BLOCK]\nOperation: bash: rm -rf src\n", 0), 0u)
      << r.out;
  EXPECT_NE(r.out.find("src/orders.py"), std::string::npos) << r.out;
}
