// tdc-claude: the pre-injection launcher. It makes sure td's graph exists,
// retrieves and packs context for a question, and replaces itself with
// `claude -p` carrying that context.
//
//   tdc-claude "Explain the auth flow"
//   tdc-claude --budget 4000 --max-files 10 "Design a loyalty system"
//   tdc-claude --json "Find the bug in orders"
//   tdc-claude --project-root /path/to/project "query"
//   tdc-claude --dry-run "query"
#pragma once

#include <string>
#include <vector>

#include "td/td.hpp"

namespace mv::tdc_claude {

// The parsed command line of one run.
struct Options {
  std::vector<std::string> query;
  std::string project_root = ".";
  bool root_named = false;  // --project-root was given
  long long budget = 5000;
  long long max_files = 8;
  std::string model = "claude-sonnet-4-6";
  bool json = false;
  bool dry_run = false;
  bool no_permissions = false;
  bool no_session = false;
  bool verbose = false;
};

// td's graph of project_root: td's graph file when it was built for that
// root; otherwise (none yet, another project's, or one that cannot be used)
// a scan of project_root written to that file (the data directory created),
// with progress lines on stderr. A scan that cannot be stored is used from
// memory, with one line on stderr saying why.
td::Graph ensure_graph(const std::string& project_root);

// The question words joined with single spaces, white space stripped at both
// ends (bytes that are not UTF-8 are kept as they are).
std::string join_query(const std::vector<std::string>& words);
// The prompt handed to claude: the pack, the question, the instructions.
std::string full_prompt(const std::string& context, const std::string& query);
// claude's argument vector (argv[0] "claude").
std::vector<std::string> claude_argv(const Options& opts, const std::string& prompt);
// A copy of `environ` (first occurrence of each name kept) without
// CLAUDECODE and CLAUDE_CODE_SESSION.
std::vector<std::string> claude_env(char** environ_in);
// shutil.which: the first executable, non-directory `name` in the
// directories of `path_value` (an empty entry is the working directory).
// "" when there is none.
std::string which(const std::string& name, const char* path_value);

// One run: checks the question and the root, packs the context, then prints
// it (--dry-run) or replaces the process with claude. Returns the exit status
// when it does not replace the process.
int launch(const Options& opts);

}  // namespace mv::tdc_claude
