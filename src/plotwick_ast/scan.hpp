// The syntax-tree scanner's walk, scan, comparison mode and command: the scan
// road of plotwick with this scanner's walk rules and per-file analysis.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "plotwick/road.hpp"

namespace mv::plotwick_ast {

// The walk skips these directory names at every depth; files of the other
// sizes and content prefixes are plotwick's (MAX_FILE_BYTES,
// MAX_CONTENT_CHARS), which this scanner shares.
extern const std::vector<std::string_view> SKIP_DIRS;
// The walk: the suffixes (any case) whose language rows have the syntax-tree
// scanner walk them, SKIP_DIRS pruned, no per-directory cap.
const plotwick::WalkSettings& walk_settings();

const plotwick::Scanner& ast_scanner();
// The in-memory scan; the graph carries "ast_mode".
plotwick::InfoGraph scan(const std::string& root,
                         const plotwick::PriorMap* existing_nodes = nullptr);

// Scans `root` (checked and resolved once by the caller) with this scanner
// and with plotwick's, writes both graphs and prints the side-by-side report
// on stdout.
void compare(const plotwick::ProjectRoot& root, const std::string& ast_out,
             const std::string& regex_out);

}  // namespace mv::plotwick_ast
