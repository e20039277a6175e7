// Go declarations: struct and interface types, then functions and methods,
// all in column 0. Go's own rule decides the export flag: a capital first letter.
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/regex.hpp"
#include "plotwick/keywords.hpp"
#include "plotwick/languages.hpp"
#include "plotwick/symbols.hpp"

namespace mv::plotwick {

namespace {
constexpr std::int64_t GO_WINDOW = 50;

bool go_exported(std::string_view name) {
  return !name.empty() && name.front() >= 'A' && name.front() <= 'Z';
}
}  // namespace

const re::Regex& go_type_pattern() {
  static const re::Regex pattern(R"(^type\s+([A-Za-z_]\w*)\s+(?:struct|interface))", re::M);
  return pattern;
}

const re::Regex& go_function_pattern() {
  // The receiver group is skipped: a method is listed under its own name.
  static const re::Regex pattern(R"(^func\s+(?:\([^)]+\)\s+)?([A-Za-z_]\w*)\s*\()", re::M);
  return pattern;
}

std::vector<SymbolRecord> extract_symbols_go(std::string_view content, std::string_view file_path) {
  SymbolCollector c(content, file_path);
  for_each_symbol_match(
      go_type_pattern(), content, c.index, [&](const re::Match& m, std::int64_t line_no) {
        c.add_window(m.group(1), line_no, GO_WINDOW, "model", go_exported(m.group(1)));
      });
  for_each_symbol_match(
      go_function_pattern(), content, c.index, [&](const re::Match& m, std::int64_t line_no) {
        c.add_window(m.group(1), line_no, GO_WINDOW, "use_case", go_exported(m.group(1)));
      });
  return std::move(c.symbols);
}

namespace {

// Keywords: exported functions and methods only.
void declared_go(FileKeywords& kw, std::string_view content) {
  static const re::Regex fn(R"(^func\s+(?:\([^)]+\)\s+)?([A-Z]\w*))", re::M);
  kw.each(fn, content, [&](const re::Match& m) { kw.add_name(m.group(1)); });
}

}  // namespace

extern const LanguageRules GO_RULES{.extract = extract_symbols_go, .keywords = declared_go};

}  // namespace mv::plotwick
