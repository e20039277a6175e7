// File keywords, file summaries and structural peers of the syntax-tree
// scanner.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plotwick/file_ids.hpp"
#include "plotwick/languages.hpp"

namespace mv::plotwick_ast {

// At most 80 tokens: route registration words, then the declared names of
// TS/JS (exports), Python (top-level defs and classes) and Go (funcs, struct
// and interface types). `row` is the file's language row (null: none).
std::vector<std::string> ast_keywords(std::string_view content, const plotwick::Language* row);

// One line of at most 250 characters: a lead (doc text, first meaningful
// line or the path's domain words) and, for Python and TS/JS, the names
// sentence.
std::string ast_summary(std::string_view content, std::string_view path,
                        const plotwick::Language* row);

// Two "structural_peer" edges (both directions) for every pair of files of
// one directory whose stems form a conventional pair (routes/middleware,
// controller/service, model/schema, ...).
std::vector<plotwick::Edge> structural_peer_edges(const std::vector<std::string>& file_ids);

}  // namespace mv::plotwick_ast
