// Which extractor serves a file: a syntax tree when its grammar loaded, else
// the regex fallbacks.
#include <optional>

#include "common/regex.hpp"
#include "common/text.hpp"
#include "plotwick/symbols.hpp"
#include "plotwick_ast/extract.hpp"

namespace mv::plotwick_ast {

namespace {

struct TreeRoute {
  Family family;
  const TSLanguage* lang;
};

std::optional<TreeRoute> tree_route(std::string_view ext) {
  const Grammars& g = grammars();
  if (g.ast_available && is_ts_js(ext)) return TreeRoute{Family::TsJs, ts_js_language(g, ext)};
  if (g.ast_available && ext == ".py") return TreeRoute{Family::Python, g.py};
  if (g.go && ext == ".go") return TreeRoute{Family::Go, g.go};
  return std::nullopt;
}

// plotwick's regex extractors; Go and every other suffix get nothing.
std::vector<SymbolRecord> fallback_symbols(std::string_view content, std::string_view file_id,
                                           std::string_view ext) {
  if (is_ts_js(ext)) return plotwick::extract_symbols_ts(content, file_id);
  if (ext == ".py") return plotwick::extract_symbols_py(content, file_id);
  return {};
}

}  // namespace

std::vector<SymbolRecord> extract_symbols(std::string_view content, std::string_view file_id,
                                          std::string_view ext) {
  return analyse_file(content, file_id, ext, true).symbols;
}

std::vector<Edge> extract_imports(std::string_view content, std::string_view file_id,
                                  std::string_view ext) {
  return analyse_file(content, file_id, ext, false).edges;
}

FileTrees analyse_file(std::string_view content, std::string_view file_id, std::string_view ext,
                       bool with_symbols) {
  if (auto r = tree_route(ext)) {
    if (auto t = tree_analysis(r->family, r->lang, content, file_id, with_symbols))
      return std::move(*t);
    re::warn("[warn] tree-sitter could not parse " + std::string(file_id) +
             " (its parser failed); keeping its regex results");
  }
  FileTrees out;
  out.edges = parse_relations_regex(file_id, content);
  if (with_symbols) out.symbols = fallback_symbols(content, file_id, ext);
  return out;
}

}  // namespace mv::plotwick_ast
