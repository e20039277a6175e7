// Rust declarations: public functions, then structs, enums and traits, all in
// column 0. Items inside impl blocks or modules are indented and not listed.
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
constexpr std::int64_t RS_WINDOW = 50;
}  // namespace

std::vector<SymbolRecord> extract_symbols_rs(std::string_view content, std::string_view file_path) {
  static const re::Regex PUB_FN(R"(^pub(?:\s*\([^)]*\))?\s+(?:async\s+)?fn\s+([A-Za-z_]\w*))",
                                re::M);
  static const re::Regex TYPE(R"(^(?P<pub>pub\s+)?(?:struct|enum|trait)\s+([A-Za-z_]\w*))", re::M);

  SymbolCollector c(content, file_path);
  // Only public functions are found, so every function record is exported.
  for_each_symbol_match(PUB_FN, content, c.index, [&](const re::Match& m, std::int64_t line_no) {
    c.add_window(m.group(1), line_no, RS_WINDOW, "use_case", true);
  });
  // A type is exported when it was declared with a leading "pub".
  for_each_symbol_match(TYPE, content, c.index, [&](const re::Match& m, std::int64_t line_no) {
    c.add_window(m.group(2), line_no, RS_WINDOW, "model", m.has(1));
  });
  return std::move(c.symbols);
}

namespace {

void declared_rs(FileKeywords& kw, std::string_view content) {
  static const re::Regex fn(R"(^(?:pub(?:\s*\([^)]*\))?\s+)?fn\s+([A-Za-z_]\w*))", re::M);
  static const re::Regex type(
      R"(^(?:pub\s+)?(?:struct|enum|trait|impl(?:\s+\w+\s+for)?)\s+([A-Za-z_]\w*))", re::M);
  kw.each(fn, content, [&](const re::Match& m) { kw.add_name(m.group(1)); });
  kw.each(type, content, [&](const re::Match& m) { kw.add_name(m.group(1)); });
}

void rs_summary_names(SummaryNames& names, std::string_view content) {
  static const re::Regex pat(
      R"(^(?:pub(?:\s*\([^)]*\))?\s+)?fn\s+([A-Za-z_]\w*)|^(?:pub\s+)?(?:struct|enum|trait)\s+([A-Za-z_]\w*))",
      re::M);
  names.each_group(pat, content, {1, 2});
}

void rs_imports(EdgeSink& out) {
  static const re::Regex use(R"(^use\s+([\w:]+))", re::M);
  static const re::Regex mod(R"(^mod\s+([A-Za-z_]\w*))", re::M);
  out.all(use, "imports");
  out.all(mod, "imports");
}

}  // namespace

extern const LanguageRules RUST_RULES{.extract = extract_symbols_rs,
                                      .keywords = declared_rs,
                                      .summary_names = rs_summary_names,
                                      .imports = rs_imports};

}  // namespace mv::plotwick
