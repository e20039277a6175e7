// Java, Kotlin and Scala: type declarations and methods, found in the text
// with its block comments removed; lines are counted in the original text.
#include "common/regex.hpp"
#include "plotwick/keywords.hpp"
#include "plotwick/languages.hpp"
#include "plotwick/relations.hpp"
#include "plotwick/summary.hpp"
#include "plotwick/symbols.hpp"

namespace mv::plotwick {

// Member declarations: the matches, in order and with the same group spans, of
//   ^\s+(?!public|private|protected|static|final|default|class|if|for|while|return|new|@)
//   ([A-Za-z]\w*(?:<[^;{]*?>)?(?:\[\])?)\s+([a-z]\w*)\s*\(        (multi-line)
// found in linear time. Run as one pattern, the lazy generic part rescans
// from every '<' up to the next ';' or '{': on many lines like "  a<b c" with
// neither for a long stretch, each line start costs the whole stretch
// (seconds on 300 KB). A (*SKIP) after a failed generic would be wrong, since
// a later line can still match without one ("  a<b c\n  int foo(").
//
// Call the part after the generic T = (?:\[\])?\s+([a-z]\w*)\s*\( .
//  - At a line start only the longest white-space run and the longest word
//    can go on: a shorter run leaves white space where a letter must come, a
//    shorter word leaves a word character where '<', '[' or white space must
//    come. So a start's outcome depends on the word after its run alone.
//  - When the word is not followed by '<' the generic cannot take part, and
//    the whole form runs as one pattern (`head_re`, first branch). Its
//    possessive run with (*SKIP) is safe: every line start inside a failed
//    run reaches the same word and fails alike.
//  - When the word is followed by '<' (second branch, ending before it), the
//    form without the generic fails there ('<' is neither '[' nor white
//    space), and the lazy generic takes the first '>' after the '<', before
//    the first ';' or '{' after it, at which T matches right after the '>'.
//    Whether T matches after a given '>' does not depend on where the search
//    began, and a T match holds no '>', so one pass of '>T' (`close_re`)
//    finds every '>' at which T matches. The '<' positions come in increasing
//    order, so the next such '>' and the next ';' or '{' are both kept as
//    moving positions: each start costs O(1) amortised.
//  - After a failure the search goes on after the word: line starts inside
//    the run before it reach the same word. After a generic match, head
//    matches that begin inside it are skipped. They end before its end: one
//    that begins before the '>' holds only white space, word characters,
//    "[]" and a final '(', so it ends before the '>'; a line start after the
//    '>' lies in the run before the name, and from there the name is the
//    word, followed by white space and '(' where neither branch goes on. So
//    the next one looked at is the first at or after the match end, as with
//    the one pattern.
std::vector<re::Match> java_member_matches(std::string_view text) {
  // Groups: 1 the word, 2 the "[]" after it, 3 the name; 3 is unset when the
  // word is followed by '<'.
  static const re::Regex head_re(
      R"(^\s++(*SKIP)(?!public|private|protected|static|final|default|class|if|for|while|return|new|@)([A-Za-z]\w*)(?:((?:\[\])?)\s+([a-z]\w*)\s*\(|(?=<)))",
      re::M);
  // Groups: 1 the "[]" after the '>', 2 the name.
  static const re::Regex close_re(R"(>((?:\[\])?)\s+([a-z]\w*)\s*\()");

  std::vector<re::Match> out;
  std::vector<re::Match> closes;  // every '>' followed by T, found on first need
  bool closes_found = false;
  std::size_t next_close = 0;  // first entry of `closes` after the current '<'
  // First ';' or '{' at or after the last '<' that needed it; it stays right
  // for every later '<' before it.
  std::size_t stop = 0;
  bool stop_known = false;
  std::size_t resume = 0;  // end of the last match
  re::for_each_match(head_re, text, [&](const re::Match& h) {
    if (h.start() < resume) return true;
    re::Match m;
    m.subject = text;
    if (h.has(3)) {
      m.spans = {h.spans[0], {h.start(1), h.end(2)}, h.spans[3]};
    } else {
      const std::size_t from = h.end() + 1;  // just after the '<'
      if (!closes_found) {
        closes = re::finditer(close_re, text);
        closes_found = true;
      }
      while (next_close < closes.size() && closes[next_close].start() < from) ++next_close;
      if (!stop_known || stop < from) {
        stop = text.find_first_of(";{", from);
        if (stop == std::string_view::npos) stop = text.size();
        stop_known = true;
      }
      if (next_close == closes.size() || closes[next_close].start() >= stop) return true;
      const re::Match& k = closes[next_close];
      m.spans = {{h.start(), k.end()}, {h.start(1), k.end(1)}, k.spans[2]};
    }
    resume = m.end();
    out.push_back(std::move(m));
    return true;
  });
  return out;
}

std::vector<SymbolRecord> extract_symbols_java(std::string_view content,
                                               std::string_view file_path) {
  // The type pattern, with its modifier run made possessive and a (*SKIP)
  // after it: the matches of the plain "+" run, linear on long white-space
  // runs (argument A in tests/plotwick/slow_patterns_test.cpp).
  static const re::Regex type_re(
      R"((?:public|private|protected|\s)++(*SKIP)(?:class|interface|enum|record|object|data\s+class|sealed\s+class|abstract\s+class|@interface)\s+([A-Za-z_]\w*))");
  static const re::Regex method_re(
      R"((?:public|private|protected)\s+(?:static\s+)?(?:final\s+)?(?:default\s+)?(?:synchronized\s+)?(?!class|if|for|while|return|new)(?:\w[\w<>\[\]]*|(?:\w+\s*<[^;{(]*?>))\s+([A-Za-z_]\w*)\s*\()");
  constexpr std::int64_t WINDOW = 60;

  SymbolCollector c(content, file_path);
  const CommentFreeText stripped = remove_block_comments(content);
  const std::string_view text = stripped.text;
  const re::Utf8Scope utf8(text);

  for_each_symbol_match(
      type_re, text, c.index,
      [&](const re::Match& m, std::int64_t ln) {
        c.add_window(m.group(1), ln, WINDOW, "model", window_has(text, m.start(), 20, "public"));
      },
      &stripped);
  for_each_symbol_match(
      method_re, text, c.index,
      [&](const re::Match& m, std::int64_t ln) {
        const std::string_view name = m.group(1);
        if (name.empty() || name.front() < 'a' || name.front() > 'z') return;
        c.add_window(name, ln, WINDOW, "use_case", window_has(text, m.start(), 30, "public"));
      },
      &stripped);
  for (const re::Match& m : java_member_matches(text))
    c.add_window(m.group(2), c.index.line_of(stripped.original_offset(m.start())), WINDOW,
                 "use_case", true);
  return std::move(c.symbols);
}

namespace {

void declared_jvm(FileKeywords& kw, std::string_view content, bool kotlin) {
  // The modifier runs below are possessive with (*SKIP) after them, so that a
  // long run (a 300 KB file of blank lines) is read once, not from each of
  // its characters; tests/plotwick/slow_patterns_test.cpp argues why the
  // matches stay the plain forms'. `type`: argument A.
  static const re::Regex type(
      R"((?:public|private|protected|static|final|\s)++(*SKIP)(?:class|interface|enum|record)\s+([A-Za-z_]\w*))");
  // `method`: the plain form first, whole; a failed start's run is then
  // skipped by a second branch that never matches (argument B).
  static const re::Regex method(
      R"((?:(?:public|private|protected|static|final|\s)+(?!class|if|for|while|return)\w[\w<>\[\]]*\s+([A-Za-z_]\w*)\s*\(|(?:public|private|protected|static|final|\s)++(*SKIP)(*FAIL)))");
  // Kotlin's line-start modifiers, each with its white space: argument A.
  static const re::Regex kt(
      R"(^(?:(?:public|private|internal|protected|open|data|sealed|abstract)\s+)*+(*SKIP)(?:class|object|interface|fun)\s+([A-Za-z_]\w*))",
      re::M);
  kw.each(type, content, [&](const re::Match& m) { kw.add_name(m.group(1)); });
  kw.each(method, content, [&](const re::Match& m) { kw.add_name(m.group(1)); });
  if (kotlin) kw.each(kt, content, [&](const re::Match& m) { kw.add_name(m.group(1)); });
}

void declared_java(FileKeywords& kw, std::string_view content) { declared_jvm(kw, content, false); }

void declared_kotlin(FileKeywords& kw, std::string_view content) {
  declared_jvm(kw, content, true);
}

// Java and Kotlin files; not Kotlin scripts or Scala.
void jvm_summary_names(SummaryNames& names, std::string_view content) {
  static const re::Regex pat(R"((?:class|interface|enum|fun|record)\s+([A-Za-z_]\w*))");
  names.each_group(pat, content, {1});
}

void jvm_imports(EdgeSink& out) {
  static const re::Regex imp(R"(^import\s+([\w.]+))", re::M);
  out.all(imp, "imports");
}

}  // namespace

// Java, Kotlin (files and scripts) and Scala share the extractor and the
// import form; the declared names of keywords and summaries differ.
extern const LanguageRules JAVA_RULES{.extract = extract_symbols_java,
                                      .keywords = declared_java,
                                      .summary_names = jvm_summary_names,
                                      .imports = jvm_imports};
extern const LanguageRules KOTLIN_RULES{.extract = extract_symbols_java,
                                        .keywords = declared_kotlin,
                                        .summary_names = jvm_summary_names,
                                        .imports = jvm_imports};
extern const LanguageRules KOTLIN_SCRIPT_RULES{.extract = extract_symbols_java,
                                               .imports = jvm_imports};
extern const LanguageRules SCALA_RULES{.extract = extract_symbols_java, .imports = jvm_imports};

}  // namespace mv::plotwick
