// Java, Kotlin and Scala: type declarations and methods, found in the text
// with its block comments removed; lines are counted in the original text.
#include "common/regex.hpp"
#include "plotwick/symbols.hpp"

namespace mv::plotwick {

std::vector<SymbolRecord> extract_symbols_java(std::string_view content,
                                               std::string_view file_path) {
  // The type pattern, with its modifier run made possessive and a (*SKIP)
  // after it; it finds exactly the matches of the plain form
  //   (?:public|private|protected|\s)+(?:class|...|@interface)\s+([A-Za-z_]\w*)
  // but in linear time on long white-space runs, where the plain form retries
  // every start inside the run (minutes on a 300 KB file). Why the matches are
  // the same: from any position at most one run word fits ("public",
  // "private", "protected", one white-space character), so the run splits
  // into words one way only; every keyword begins with a character that
  // starts no run word, so only the longest run can be followed by a keyword
  // and giving back part of it never helps. A later start inside a failed run
  // either begins one of its words (same run end, same failure) or lies inside
  // one of them, where no run can begin (no 'p' or white space there), so the
  // search may resume at the run's end.
  static const re::Regex type_re(
      R"((?:public|private|protected|\s)++(*SKIP)(?:class|interface|enum|record|object|data\s+class|sealed\s+class|abstract\s+class|@interface)\s+([A-Za-z_]\w*))");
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
