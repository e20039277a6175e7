// Symbols and import edges read from syntax trees, the regex fallbacks, and
// the dispatch between them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plotwick/file_ids.hpp"
#include "plotwick/languages.hpp"
#include "plotwick/road.hpp"
#include "plotwick_ast/grammars.hpp"
#include "plotwick_ast/tree.hpp"
#include "plotwick_ast/tree_language.hpp"

namespace mv::plotwick_ast {

using plotwick::Edge;
using plotwick::FileFindings;
using plotwick::SymbolRecord;

// The tree analysis of a text by a language's rules in this process: import
// edges and, when `with_symbols`, symbols. Throws std::runtime_error when the
// parser gives up.
FileFindings analyse_tree(const TreeLanguage& rules, const TSLanguage* lang,
                          std::string_view content, std::string_view file_id, bool with_symbols);
// The same, in this process when the text is small enough for the
// tree-sitter core to handle any error recovery in it, else (or when
// `isolate`) in the parse helper. Nothing when the helper failed: the core
// gave up on the text.
std::optional<FileFindings> tree_analysis(const TreeLanguage& rules, const TSLanguage* lang,
                                          std::string_view content, std::string_view file_id,
                                          bool with_symbols, bool isolate = false);

// ---- dispatch --------------------------------------------------------------------
// A file's import edges and, when `with_symbols`, its symbols, with one parse
// of its text. By suffix and by the loaded grammars: a syntax tree, else the
// regex fallbacks (the import forms every file gets, and the language row's
// extractor where its tree rules allow one; no symbols for others). A text on
// which the tree-sitter core fails takes the regex fallbacks.
FileFindings analyse_text(std::string_view content, std::string_view file_id, std::string_view ext,
                          bool with_symbols);
// The same for a file whose language row (null: none) is already found.
FileFindings analyse_text(std::string_view content, std::string_view file_id,
                          const plotwick::Language* row, bool with_symbols);

}  // namespace mv::plotwick_ast
