// The syntax-tree scanner's walk, scan, comparison mode and command: the scan
// road of plotwick with this scanner's walk rules and per-file analysis.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "plotwick/road.hpp"

namespace mv::plotwick_ast {

// This scanner's own settings (plotwick's constants of the same names differ).
extern const std::vector<std::string_view> SKIP_DIRS;
inline constexpr std::size_t MAX_FILE_BYTES = 300000;
inline constexpr std::size_t MAX_CONTENT_CHARS = 24000;
extern const std::vector<std::string_view> SYMBOL_EXTS;

// Whether a path relative to the project root names a file to scan: one of
// the 11 suffixes (any case), not inside a "venv" or ".venv" directory. The
// root itself may lie anywhere, a venv included.
bool should_scan(std::string_view rel_path);
const plotwick::WalkSettings& walk_settings();
std::vector<std::string> walk_files(const std::string& root);

const plotwick::Scanner& ast_scanner();
// The in-memory scan; the graph carries "ast_mode".
plotwick::InfoGraph scan(const std::string& root,
                         const plotwick::PriorMap* existing_nodes = nullptr);
// The graph in its indented JSON form, replacing the file at `path`.
void write_graph_file(const plotwick::InfoGraph& g, const std::string& path);

// Scans `root` with this scanner and with plotwick's, writes both graphs and
// prints the side-by-side report on stdout.
void compare(const std::string& root, const std::string& ast_out, const std::string& regex_out);

}  // namespace mv::plotwick_ast
