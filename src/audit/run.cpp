// The run of the seven checks, and where the --fix launcher is found.
#include <unistd.h>

#include <cstdio>

#include "audit/audit.hpp"
#include "common/fs.hpp"
#include "common/text.hpp"

namespace mv::audit {

namespace {

// The regular-file test comes first because access with X_OK also passes a searchable directory.
bool is_executable_file(const std::string& p) {
  return fs::is_regular(p) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

// Runs the seven checks in a fixed order over one shared Sources, so the source-reading checks
// read each file at most once; the report points at g, which must outlive it.
Report run_checks(const Graph& g, const std::string& root, std::FILE* progress) {
  Report r;
  r.graph = &g;
  Sources src(g, root);
  // Prints the label before a check runs and "done" after it returns, so a throwing check leaves
  // its progress line unfinished.
  auto step = [&](const char* label, auto&& fn) {
    std::fprintf(progress, "  %s...  ", label);
    std::fflush(progress);
    fn();
    std::fprintf(progress, "done\n");
  };
  step("dead exports", [&] { r.dead_exports = check_dead_exports(g); });
  step("test coverage", [&] { r.test_coverage = check_test_coverage(g, root); });
  step("circular deps", [&] { r.circular_deps = check_circular_deps(g); });
  step("copy-paste", [&] { r.copy_paste = check_copy_paste(g); });
  step("DB in routes", [&] { r.db_in_routes = check_db_in_routes(g, src); });
  step("TODOs", [&] { r.todos = check_todos(g, src); });
  step("error handling", [&] { r.missing_error_handling = check_missing_error_handling(g, src); });
  if (const std::size_t n = src.refused())
    std::fprintf(progress,
                 "  Skipped %zu file%s whose path leads outside the project root; read as "
                 "empty.\n",
                 n, n == 1 ? "" : "s");
  r.debt_score = debt_score(r);
  return r;
}

// Tries the executable's own directory first, only when it is absolute, then each absolute PATH
// entry in order; with PATH "bin:/usr/bin" only "/usr/bin/tdc" is tried there, and finding none
// gives an empty string.
std::string find_tdc(const std::string& exe_dir, const char* path_value) {
  if (!exe_dir.empty() && exe_dir[0] == '/') {
    std::string beside = fs::join(exe_dir, "tdc");
    if (is_executable_file(beside)) return beside;
  }
  if (!path_value) return {};
  for (const std::string& dir : text::split(path_value, ":")) {
    // A relative entry would name a program in whatever directory the
    // command runs in, which may be the audited project itself.
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = fs::join(dir, "tdc");
    if (is_executable_file(candidate)) return candidate;
  }
  return {};
}

}  // namespace mv::audit
