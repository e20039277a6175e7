// PHP declarations: named functions and methods anywhere in the text, then
// classes, interfaces, traits and enums. Both kinds end where the braces that
// open on or after their first line close again.
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/regex.hpp"
#include "plotwick/keywords.hpp"
#include "plotwick/languages.hpp"
#include "plotwick/relations.hpp"
#include "plotwick/summary.hpp"
#include "plotwick/symbols.hpp"

namespace mv::plotwick {

namespace {
constexpr std::size_t PUBLIC_CHARS = 20;
}  // namespace

std::vector<SymbolRecord> extract_symbols_php(std::string_view content,
                                              std::string_view file_path) {
  static const re::Regex FUNC(
      R"((?:(?:public|private|protected)\s+|\s)(?:static\s+)?function\s+([A-Za-z_]\w*))");
  static const re::Regex TYPE(R"((?:class|interface|trait|enum)\s+([A-Za-z_]\w*))");

  SymbolCollector c(content, file_path);
  auto add_sym = [&c](std::string_view name, std::int64_t line_no, std::string_view sym_type,
                      bool exported) {
    if (name.empty() || c.has(name)) return;  // spares the brace count
    c.add(name, line_no, find_block_end_ts(c.index.lines, line_no), sym_type, "high", exported);
  };
  // A function counts as public when "public" occurs in the first 20
  // characters from the match start, where its modifiers stand.
  for_each_symbol_match(FUNC, content, c.index, [&](const re::Match& m, std::int64_t line_no) {
    add_sym(m.group(1), line_no, "use_case",
            window_has(content, m.start(), PUBLIC_CHARS, "public"));
  });
  for_each_symbol_match(TYPE, content, c.index, [&](const re::Match& m, std::int64_t line_no) {
    add_sym(m.group(1), line_no, "model", true);
  });
  return std::move(c.symbols);
}

namespace {

void declared_php(FileKeywords& kw, std::string_view content) {
  static const re::Regex def(
      R"((?:function\s+([A-Za-z_]\w*)|class\s+([A-Za-z_]\w*)|interface\s+([A-Za-z_]\w*)|trait\s+([A-Za-z_]\w*)))");
  kw.each(def, content, [&](const re::Match& m) { kw.add_name(m.first_of({1, 2, 3, 4})); });
}

void php_summary_names(SummaryNames& names, std::string_view content) {
  static const re::Regex pat(R"((?:function|class|interface|trait)\s+([A-Za-z_]\w*))");
  names.each_group(pat, content, {1});
}

void php_imports(EdgeSink& out) {
  static const re::Regex use(R"(^use\s+([\w\\]+))", re::M);
  out.all(use, "imports");
}

}  // namespace

extern const LanguageRules PHP_RULES{.extract = extract_symbols_php,
                                     .keywords = declared_php,
                                     .summary_names = php_summary_names,
                                     .imports = php_imports};

}  // namespace mv::plotwick
