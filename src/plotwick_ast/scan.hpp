// The syntax-tree scanner and its comparison mode: the scan road of plotwick
// with this scanner's walk rules and per-file analysis.
#pragma once

#include <string>

#include "plotwick/road.hpp"

namespace mv::plotwick_ast {

// This scanner: its walk (the suffixes whose language rows have it walk them,
// the common skipped directory names and "build", no per-directory cap),
// plotwick's size limits, and the per-file analysis of syntax trees.
const plotwick::Scanner& ast_scanner();

// Scans `root` (checked and resolved once by the caller) with this scanner
// and with plotwick's, writes both graphs and prints the side-by-side report
// on stdout.
void compare(const plotwick::ProjectRoot& root, const std::string& ast_out,
             const std::string& regex_out);

}  // namespace mv::plotwick_ast
