// Java, Kotlin and Scala: type declarations and methods, found in the text
// with its block comments removed; lines are counted in the original text.
#include "common/regex.hpp"
#include "plotwick/symbols.hpp"

namespace mv::plotwick {

std::vector<SymbolRecord> extract_symbols_java(std::string_view content,
                                               std::string_view file_path) {
  static const re::Regex type_re(
      R"((?:public|private|protected|\s)+(?:class|interface|enum|record|object|data\s+class|sealed\s+class|abstract\s+class|@interface)\s+([A-Za-z_]\w*))");
  static const re::Regex method_re(
      R"((?:public|private|protected)\s+(?:static\s+)?(?:final\s+)?(?:default\s+)?(?:synchronized\s+)?(?!class|if|for|while|return|new)(?:\w[\w<>\[\]]*|(?:\w+\s*<[^;{(]*?>))\s+([A-Za-z_]\w*)\s*\()");
  static const re::Regex member_re(
      R"(^\s+(?!public|private|protected|static|final|default|class|if|for|while|return|new|@)([A-Za-z]\w*(?:<[^;{]*?>)?(?:\[\])?)\s+([a-z]\w*)\s*\()",
      re::M);
  constexpr std::int64_t kWindow = 60;

  SymbolCollector c(content, file_path);
  const CommentFreeText stripped = remove_block_comments(content);
  const std::string_view text = stripped.text;

  for_each_symbol_match(
      type_re, text, c.index,
      [&](const re::Match& m, std::int64_t ln) {
        c.add_window(m.group(1), ln, kWindow, "model", window_has(text, m.start(), 20, "public"));
      },
      &stripped);
  for_each_symbol_match(
      method_re, text, c.index,
      [&](const re::Match& m, std::int64_t ln) {
        const std::string_view name = m.group(1);
        if (name.empty() || name.front() < 'a' || name.front() > 'z') return;
        c.add_window(name, ln, kWindow, "use_case", window_has(text, m.start(), 30, "public"));
      },
      &stripped);
  for_each_symbol_match(
      member_re, text, c.index,
      [&](const re::Match& m, std::int64_t ln) {
        c.add_window(m.group(2), ln, kWindow, "use_case", true);
      },
      &stripped);
  return std::move(c.symbols);
}

}  // namespace mv::plotwick
