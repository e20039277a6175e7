// Dart declarations: column-0 types, then functions and methods, then typed
// getters. Block comments are cut out first so that commented-out code gives
// no records; line numbers still refer to the original text.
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
constexpr std::int64_t DART_WINDOW = 60;

bool dart_exported(std::string_view name) { return !name.empty() && name.front() != '_'; }
// Dart types in column 0 (group 1: the name): symbols, keywords and summary
// names.
const re::Regex& dart_type_pattern() {
  static const re::Regex pattern(
      R"(^(?:abstract\s+)?(?:class|mixin|extension|enum)\s+([A-Za-z_]\w*))", re::M);
  return pattern;
}

// Dart functions and methods (group 1: the name), at a line start after any
// indentation: an optional "static", a return type (any run of word
// characters, "<" and ">", which takes in Future, void and the like), the
// name and "(". Symbols, keywords and summary names all read it; names that
// begin with "_" are symbols (not exported) but neither keywords nor names.
const re::Regex& dart_function_pattern() {
  static const re::Regex pattern(R"(^\s*(?:static\s+)?[\w<>]+\s+([a-zA-Z_]\w*)\s*\()", re::M);
  return pattern;
}

// A function name the keywords and the summary take: not private, and not a
// statement word that the pattern mistakes for one ("else if (").
bool public_function_name(std::string_view name) {
  return !name.starts_with('_') && !is_statement_word(name, DART_FUNCTIONS);
}

}  // namespace

std::vector<SymbolRecord> extract_symbols_dart(std::string_view content,
                                               std::string_view file_path) {
  static const re::Regex GETTER(
      R"(^\s*(?:static\s+)?(?:final\s+|const\s+|late\s+)?(?:[\w<>]+)\s+get\s+([a-zA-Z_]\w*))",
      re::M);

  SymbolCollector c(content, file_path);
  const CommentFreeText stripped = remove_block_comments(content);
  const std::string_view text = stripped.text;

  auto add_sym = [&c](std::string_view name, std::int64_t line_no) {
    c.add_window(name, line_no, DART_WINDOW, "use_case", dart_exported(name));
  };
  for_each_symbol_match(
      dart_type_pattern(), text, c.index,
      [&](const re::Match& m, std::int64_t line_no) {
        c.add_window(m.group(1), line_no, DART_WINDOW, "model", dart_exported(m.group(1)));
      },
      &stripped);
  for_each_symbol_match(
      dart_function_pattern(), text, c.index,
      [&](const re::Match& m, std::int64_t line_no) {
        if (!is_statement_word(m.group(1), DART_FUNCTIONS)) add_sym(m.group(1), line_no);
      },
      &stripped);
  for_each_symbol_match(
      GETTER, text, c.index,
      [&](const re::Match& m, std::int64_t line_no) { add_sym(m.group(1), line_no); }, &stripped);
  return std::move(c.symbols);
}

namespace {

void declared_dart(FileKeywords& kw, std::string_view content) {
  kw.each(dart_type_pattern(), content, [&](const re::Match& m) { kw.add_name(m.group(1)); });
  kw.each(dart_function_pattern(), content, [&](const re::Match& m) {
    if (public_function_name(m.group(1))) kw.add_name(m.group(1));
  });
}

void dart_summary_names(SummaryNames& names, std::string_view content) {
  names.each_group(dart_type_pattern(), content, {1});
  names.each(dart_function_pattern(), content, [&](const re::Match& m) {
    if (public_function_name(m.group(1))) names.offer(m.group(1));
  });
}

void dart_imports(EdgeSink& out) {
  static const re::Regex imp(R"(^import\s+['\"]([^'\"]+)['\"])", re::M);
  static const re::Regex exp(R"(^export\s+['\"]([^'\"]+)['\"])", re::M);
  static const re::Regex part(R"(^part\s+['\"]([^'\"]+)['\"])", re::M);
  out.all(imp, "imports");
  out.all(exp, "exports");
  out.all(part, "imports");
}

}  // namespace

extern const LanguageRules DART_RULES{.extract = extract_symbols_dart,
                                      .keywords = declared_dart,
                                      .summary_names = dart_summary_names,
                                      .imports = dart_imports};

}  // namespace mv::plotwick
