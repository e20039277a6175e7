// C and C++: reflection-macro types and functions of game-engine code, then
// types and namespaces, then function definitions. Every record is exported.
#include <string_view>

#include "common/regex.hpp"
#include "common/text.hpp"
#include "plotwick/symbols.hpp"

namespace mv::plotwick {

namespace {

bool is_skip_word(std::string_view name) {
  static constexpr std::string_view kSkip[] = {"if",     "for",   "while", "switch", "return",
                                               "sizeof", "catch", "else",  "do"};
  for (std::string_view w : kSkip)
    if (w == name) return true;
  return false;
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
  // The function pattern with a (*SKIP) after its parameter run: the matches
  // of the plain form (no "+(*SKIP)"), linear on long runs of body-less
  // declarations. Why they agree: argument C in tests/plotwick/slow_patterns_test.cpp.
  static const re::Regex func_re(R"(^[\w:*&<>\s]+?\s+([A-Za-z_]\w*)\s*\([^;{]*+(*SKIP)\{)", re::M);
  constexpr std::int64_t kWindow = 50;

  SymbolCollector c(content, file_path);
  for_each_symbol_match(uclass_re, content, c.index, [&](const re::Match& m, std::int64_t ln) {
    c.add_window(m.group(1), ln, kWindow, "model", true);
  });
  for_each_symbol_match(uenum_re, content, c.index, [&](const re::Match& m, std::int64_t ln) {
    c.add_window(m.group(1), ln, kWindow, "model", true);
  });
  for_each_symbol_match(ufunction_re, content, c.index, [&](const re::Match& m, std::int64_t ln) {
    const std::string_view name = m.group(1);
    if (is_skip_word(name)) return;
    c.add_window(name, ln, kWindow, "use_case", true);
  });
  for_each_symbol_match(type_re, content, c.index, [&](const re::Match& m, std::int64_t ln) {
    const std::string_view name = m.has(1) ? m.group(1) : m.group(2);
    // The declaring keyword is the first word of the match; every keyword
    // of the pattern is followed by white space.
    const bool is_namespace = text::lstrip(m.group(0)).starts_with("namespace");
    c.add_window(name, ln, kWindow, is_namespace ? "utility" : "model", true);
  });
  for_each_symbol_match(func_re, content, c.index, [&](const re::Match& m, std::int64_t ln) {
    const std::string_view name = m.group(1);
    if (is_skip_word(name)) return;
    c.add_window(name, ln, kWindow, "use_case", true);
  });
  return std::move(c.symbols);
}

}  // namespace mv::plotwick
