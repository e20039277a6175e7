// Which extractor serves a file: a syntax tree when its grammar loaded, else
// the regex fallbacks.
#include <optional>

#include "common/regex.hpp"
#include "common/text.hpp"
#include "plotwick/languages.hpp"
#include "plotwick/relations.hpp"
#include "plotwick_ast/extract.hpp"

namespace mv::plotwick_ast {

namespace {

// The language row's regex extractor where its tree rules fall back to it.
std::vector<SymbolRecord> fallback_symbols(std::string_view content, std::string_view file_id,
                                           const plotwick::Language* row) {
  const plotwick::Extractor extract =
      row && row->tree.regex_symbols && row->rules ? row->rules->extract : nullptr;
  return extract ? extract(content, file_id) : std::vector<SymbolRecord>{};
}

// The tree that serves a language row's files: its family's tree rules and
// its grammar, when the row names one and it is loaded.
struct TreeRoute {
  const TreeLanguage* rules;
  const TSLanguage* lang;
};
std::optional<TreeRoute> tree_route(const plotwick::Language* row) {
  const TSLanguage* lang = row ? tree_language(grammars(), *row) : nullptr;
  const TreeLanguage* rules = row ? tree_language_of(row->family) : nullptr;
  if (!lang || !rules) return std::nullopt;
  return TreeRoute{rules, lang};
}

}  // namespace

FileFindings analyse_text(std::string_view content, std::string_view file_id, std::string_view ext,
                          bool with_symbols) {
  return analyse_text(content, file_id, plotwick::language_of(ext), with_symbols);
}

FileFindings analyse_text(std::string_view content, std::string_view file_id,
                          const plotwick::Language* row, bool with_symbols) {
  if (auto r = tree_route(row)) {
    if (auto t = tree_analysis(*r->rules, r->lang, content, file_id, with_symbols))
      return std::move(*t);
    re::warn("[warn] tree-sitter could not parse " + std::string(file_id) +
             " (its parser failed); keeping its regex results");
  }
  // The same five scans that plotwick runs on every file before its
  // language-specific ones.
  FileFindings out;
  out.edges = plotwick::parse_import_relations(file_id, content);
  if (with_symbols) out.symbols = fallback_symbols(content, file_id, row);
  return out;
}

}  // namespace mv::plotwick_ast
