// C and C++: reflection-macro types and functions of game-engine code, then
// types and namespaces, then function definitions. Every record is exported.
#include <string_view>

#include "common/regex.hpp"
#include "common/text.hpp"
#include "plotwick/keywords.hpp"
#include "plotwick/languages.hpp"
#include "plotwick/relations.hpp"
#include "plotwick/summary.hpp"
#include "plotwick/symbols.hpp"

namespace mv::plotwick {

namespace {

// C and C++ function definitions: a declaration line whose parameter list is
// followed by "{" (group 1: the name).
const re::Regex& c_function_pattern() {
  // (*SKIP) after the parameter run: the matches of the plain form (no
  // "+(*SKIP)"), linear on long runs of body-less declarations. Why they
  // agree: argument C in tests/plotwick/slow_patterns_test.cpp.
  static const re::Regex pattern(R"(^[\w:*&<>\s]+?\s+([A-Za-z_]\w*)\s*\([^;{]*+(*SKIP)\{)", re::M);
  return pattern;
}

// C and C++ types and namespaces in column 0 (group 1: the name).
const re::Regex& c_type_pattern() {
  static const re::Regex pattern(R"(^(?:class|struct|enum|union|namespace)\s+([A-Za-z_]\w*))",
                                 re::M);
  return pattern;
}

}  // namespace

std::vector<SymbolRecord> extract_symbols_c_cpp(std::string_view content,
                                                std::string_view file_path) {
  static const re::Regex uclass_re(
      R"(^(?:UCLASS|USTRUCT|UINTERFACE)\s*\([^)]*\)\s*\n\s*(?:class|struct)\s+(?:\w+_API\s+)?([A-Za-z_]\w*))",
      re::M);
  static const re::Regex uenum_re(
      R"(^UENUM\s*\([^)]*\)\s*\n\s*enum\s+(?:class\s+)?(?:\w+_API\s+)?([A-Za-z_]\w*))", re::M);
  static const re::Regex ufunction_re(
      R"(^\s*UFUNCTION\s*\([^)]*\)\s*\n\s*(?:virtual\s+|static\s+|FORCEINLINE\s+)*[\w:*&<>\s]+?\s+([A-Za-z_]\w*)\s*\()",
      re::M);
  static const re::Regex type_re(
      R"(^\s*(?:class|struct|union|namespace)\s+(?:\w+_API\s+)?([A-Za-z_]\w*)|^\s*enum\s+(?:class\s+)?(?:\w+_API\s+)?([A-Za-z_]\w*))",
      re::M);
  constexpr std::int64_t WINDOW = 50;

  SymbolCollector c(content, file_path);
  for_each_symbol_match(uclass_re, content, c.index, [&](const re::Match& m, std::int64_t ln) {
    c.add_window(m.group(1), ln, WINDOW, "model", true);
  });
  for_each_symbol_match(uenum_re, content, c.index, [&](const re::Match& m, std::int64_t ln) {
    c.add_window(m.group(1), ln, WINDOW, "model", true);
  });
  for_each_symbol_match(ufunction_re, content, c.index, [&](const re::Match& m, std::int64_t ln) {
    const std::string_view name = m.group(1);
    if (is_statement_word(name, C_FUNCTION_SYMBOLS)) return;
    c.add_window(name, ln, WINDOW, "use_case", true);
  });
  for_each_symbol_match(type_re, content, c.index, [&](const re::Match& m, std::int64_t ln) {
    const std::string_view name = m.has(1) ? m.group(1) : m.group(2);
    // The declaring keyword is the first word of the match; every keyword
    // of the pattern is followed by white space.
    const bool is_namespace = text::lstrip(m.group(0)).starts_with("namespace");
    c.add_window(name, ln, WINDOW, is_namespace ? "utility" : "model", true);
  });
  for_each_symbol_match(c_function_pattern(), content, c.index,
                        [&](const re::Match& m, std::int64_t ln) {
                          const std::string_view name = m.group(1);
                          if (is_statement_word(name, C_FUNCTION_SYMBOLS)) return;
                          c.add_window(name, ln, WINDOW, "use_case", true);
                        });
  return std::move(c.symbols);
}

namespace {

void declared_c_cpp(FileKeywords& kw, std::string_view content) {
  // A name and "(" with no ";" after it on its line: definitions rather
  // than prototypes.
  static const re::Regex fn(R"(^[\w:*&<>\s]+?\s+([A-Za-z_]\w*)\s*\([^;]*$)", re::M);
  kw.each(fn, content, [&](const re::Match& m) {
    auto name = m.group(1);
    if (!is_statement_word(name, C_FUNCTION_NAMES)) kw.add_name(name);
  });
  kw.each(c_type_pattern(), content, [&](const re::Match& m) { kw.add_name(m.group(1)); });
}

void c_cpp_summary_names(SummaryNames& names, std::string_view content) {
  names.each_group(c_type_pattern(), content, {1});
  names.each(c_function_pattern(), content, [&](const re::Match& m) {
    auto name = m.group(1);
    if (!is_statement_word(name, C_FUNCTION_NAMES)) names.offer(name);
  });
}

void c_cpp_imports(EdgeSink& out) {
  static const re::Regex inc(R"re(^#include\s+"([^"]+)")re", re::M);
  out.all(inc, "includes");
}

}  // namespace

extern const LanguageRules C_CPP_RULES{.extract = extract_symbols_c_cpp,
                                       .keywords = declared_c_cpp,
                                       .summary_names = c_cpp_summary_names,
                                       .imports = c_cpp_imports};

}  // namespace mv::plotwick
