// Swift declarations: column-0 types, then functions at any indentation.
// Visibility is judged from a short window of text at the start of the match,
// so modifiers written on lines above a function still count.
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/regex.hpp"
#include "plotwick/keywords.hpp"
#include "plotwick/languages.hpp"
#include "plotwick/relations.hpp"
#include "plotwick/symbols.hpp"

namespace mv::plotwick {

namespace {
constexpr std::int64_t SWIFT_WINDOW = 60;

// The modifier words before a type and before a function, each with its
// white space, as the alternatives of a pattern; symbols and keywords read
// the same words.
constexpr std::string_view SWIFT_TYPE_MODIFIERS =
    R"(public\s+|private\s+|internal\s+|open\s+|final\s+)";
constexpr std::string_view SWIFT_FUNCTION_MODIFIERS =
    R"(public\s+|private\s+|internal\s+|open\s+|static\s+|class\s+|mutating\s+|override\s+)";
constexpr std::size_t PRIVACY_CHARS = 30;

// Exported unless "private" occurs in the first 30 characters from the match
// start (this also catches "fileprivate", and names that contain the word).
bool swift_exported(std::string_view text, const re::Match& m) {
  return !window_has(text, m.start(), PRIVACY_CHARS, "private");
}
}  // namespace

std::vector<SymbolRecord> extract_symbols_swift(std::string_view content,
                                                std::string_view file_path) {
  // Both patterns run with their modifier runs possessive and a (*SKIP)
  // after them: the matches of the plain greedy runs, linear on long runs of
  // modifier-only lines (argument A in tests/plotwick/slow_patterns_test.cpp).
  // Beside the common modifiers, "fileprivate" before a type and attributes
  // before a function.
  static const re::Regex TYPE(
      std::string(R"(^(?:)") + std::string(SWIFT_TYPE_MODIFIERS) +
          R"(|fileprivate\s+)*+(*SKIP)(?:class|struct|enum|protocol|actor)\s+([A-Za-z_]\w*))",
      re::M);
  static const re::Regex FUNC(std::string(R"(^\s*+(?:)") + std::string(SWIFT_FUNCTION_MODIFIERS) +
                                  R"(|@\w+\s+)*+(*SKIP)func\s+([A-Za-z_]\w*))",
                              re::M);

  SymbolCollector c(content, file_path);
  for_each_symbol_match(TYPE, content, c.index, [&](const re::Match& m, std::int64_t line_no) {
    c.add_window(m.group(1), line_no, SWIFT_WINDOW, "model", swift_exported(content, m));
  });
  for_each_symbol_match(FUNC, content, c.index, [&](const re::Match& m, std::int64_t line_no) {
    c.add_window(m.group(1), line_no, SWIFT_WINDOW, "use_case", swift_exported(content, m));
  });
  return std::move(c.symbols);
}

namespace {

void declared_swift(FileKeywords& kw, std::string_view content) {
  // Modifier runs possessive with a (*SKIP) after them: the matches of the
  // plain greedy runs, in linear time on long runs of modifier-only lines
  // (argument A in tests/plotwick/slow_patterns_test.cpp).
  static const re::Regex type(
      std::string(R"(^(?:)") + std::string(SWIFT_TYPE_MODIFIERS) +
          R"()*+(*SKIP)(?:class|struct|enum|protocol|actor|extension)\s+([A-Za-z_]\w*))",
      re::M);
  static const re::Regex fn(std::string(R"(^\s*+(?:)") + std::string(SWIFT_FUNCTION_MODIFIERS) +
                                R"()*+(*SKIP)func\s+([A-Za-z_]\w*))",
                            re::M);
  kw.each(type, content, [&](const re::Match& m) { kw.add_name(m.group(1)); });
  kw.each(fn, content, [&](const re::Match& m) { kw.add_name(m.group(1)); });
}

void swift_imports(EdgeSink& out) {
  static const re::Regex imp(R"(^import\s+([A-Za-z_]\w*))", re::M);
  out.all(imp, "imports");
}

}  // namespace

extern const LanguageRules SWIFT_RULES{
    .extract = extract_symbols_swift, .keywords = declared_swift, .imports = swift_imports};

}  // namespace mv::plotwick
