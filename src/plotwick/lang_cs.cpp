// C#: types and methods that begin with an access word.
#include "common/regex.hpp"
#include "plotwick/keywords.hpp"
#include "plotwick/languages.hpp"
#include "plotwick/relations.hpp"
#include "plotwick/summary.hpp"
#include "plotwick/symbols.hpp"

namespace mv::plotwick {

// Types are scanned before methods, so every type record comes before any method record. Neither
// pattern is anchored or multiline, so a match may start anywhere in a line. A type counts as
// exported when window_has finds "public" within 20 of the match start, and a method within 30.
// Every record gets a window of 60.
std::vector<SymbolRecord> extract_symbols_cs(std::string_view content, std::string_view file_path) {
  static const re::Regex type_re(
      R"((?:public|internal|private|protected)\s+(?:(?:static|abstract|sealed|partial|new|override|virtual|extern|unsafe)\s+)*(?:class|interface|enum|struct|record)\s+([A-Za-z_]\w*))");
  // The lookahead keeps class, if, for, while, return and new from being taken as the return type.
  static const re::Regex method_re(
      R"((?:public|private|protected|internal)\s+(?:static\s+)?(?:async\s+)?(?:virtual\s+|override\s+)?(?!class\b|if\b|for\b|while\b|return\b|new\b)[\w<>\[\]?]+\s+([A-Za-z_]\w*)\s*\()");
  constexpr std::int64_t WINDOW = 60;

  SymbolCollector c(content, file_path);
  for_each_symbol_match(type_re, content, c.index, [&](const re::Match& m, std::int64_t ln) {
    c.add_window(m.group(1), ln, WINDOW, "model", window_has(content, m.start(), 20, "public"));
  });
  for_each_symbol_match(method_re, content, c.index, [&](const re::Match& m, std::int64_t ln) {
    const std::string_view name = m.group(1);
    // Names that the pattern still takes but that CS_METHODS lists give no record.
    if (is_statement_word(name, CS_METHODS)) return;
    c.add_window(name, ln, WINDOW, "use_case", window_has(content, m.start(), 30, "public"));
  });
  return std::move(c.symbols);
}

namespace {

// Each type name and then each method name goes through add_name, so its camel-case words become
// keywords too, until the list reaches its cap.
void declared_cs(FileKeywords& kw, std::string_view content) {
  static const re::Regex type(
      R"((?:public|private|protected|internal)\s+(?:(?:static|abstract|sealed|partial|new|override|virtual|extern|unsafe)\s+)*(?:class|interface|enum|struct|record)\s+([A-Za-z_]\w*))");
  static const re::Regex method(
      R"((?:public|private|protected|internal)\s+(?:static\s+)?(?:async\s+)?(?:virtual\s+|override\s+)?(?!class|if|for|while|return)[\w<>\[\]?]+\s+([A-Za-z_]\w*)\s*\()");
  kw.each(type, content, [&](const re::Match& m) { kw.add_name(m.group(1)); });
  kw.each(method, content, [&](const re::Match& m) { kw.add_name(m.group(1)); });
}

// Any class, interface, enum, struct or record keyword followed by a name offers that name,
// whether or not an access word comes before it.
void cs_summary_names(SummaryNames& names, std::string_view content) {
  static const re::Regex pat(R"((?:class|interface|enum|struct|record)\s+([A-Za-z_]\w*))");
  names.each_group(pat, content, {1});
}

// Each line that starts with "using" and a dotted name gives an "imports" relation.
void cs_imports(EdgeSink& out) {
  static const re::Regex use(R"(^using\s+([\w.]+))", re::M);
  out.all(use, "imports");
}

}  // namespace

// Binds the four C# hooks into one LanguageRules value.
extern const LanguageRules C_SHARP_RULES{.extract = extract_symbols_cs,
                                         .keywords = declared_cs,
                                         .summary_names = cs_summary_names,
                                         .imports = cs_imports};

}  // namespace mv::plotwick
