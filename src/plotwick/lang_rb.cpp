// Ruby declarations: methods, then classes and modules, at any indentation.
// Names with a leading "_" are private by convention and never listed.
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
constexpr std::int64_t RB_WINDOW = 40;
// Ruby methods (group 1), classes (group 2) and modules (group 3), at any
// indentation.
const re::Regex& rb_declaration_pattern() {
  static const re::Regex pattern(
      R"(^\s*(?:def\s+([A-Za-z_]\w*)|class\s+([A-Za-z_]\w*)|module\s+([A-Za-z_]\w*)))", re::M);
  return pattern;
}

}  // namespace

std::vector<SymbolRecord> extract_symbols_rb(std::string_view content, std::string_view file_path) {
  static const re::Regex DEF(R"(^\s*def\s+([A-Za-z_]\w*))", re::M);
  static const re::Regex TYPE(R"(^\s*(?:class|module)\s+([A-Za-z_]\w*))", re::M);

  SymbolCollector c(content, file_path);
  // A "_" name is dropped before it is remembered, so it never hides a later one.
  auto add_sym = [&c](std::string_view name, std::int64_t line_no, std::string_view sym_type) {
    if (name.empty() || name.front() == '_') return;
    c.add_window(name, line_no, RB_WINDOW, sym_type, true);
  };
  for_each_symbol_match(DEF, content, c.index, [&](const re::Match& m, std::int64_t line_no) {
    add_sym(m.group(1), line_no, "use_case");
  });
  for_each_symbol_match(TYPE, content, c.index, [&](const re::Match& m, std::int64_t line_no) {
    add_sym(m.group(1), line_no, "model");
  });
  return std::move(c.symbols);
}

namespace {

void declared_rb(FileKeywords& kw, std::string_view content) {
  kw.each(rb_declaration_pattern(), content, [&](const re::Match& m) {
    kw.add_name(m.first_of({1, 2, 3}));
  });
}

void rb_summary_names(SummaryNames& names, std::string_view content) {
  names.each_group(rb_declaration_pattern(), content, {1, 2, 3});
}

void rb_imports(EdgeSink& out) {
  static const re::Regex req(R"((?:require|require_relative)\s+['\"]([^'\"]+)['\"])");
  out.all(req, "requires");
}

}  // namespace

extern const LanguageRules RUBY_RULES{.extract = extract_symbols_rb,
                                      .keywords = declared_rb,
                                      .summary_names = rb_summary_names,
                                      .imports = rb_imports};

}  // namespace mv::plotwick
