/*
 * Holds the scanner's single table of per-extension language rows, built once as a function-local
 * static, and answers lookups with a linear, exact match on the extension. rules_of, extractor_of
 * and fence_language_of each go through language_of, so each falls back to null or to the bare
 * extension when no row matches.
 */
#include "plotwick/languages.hpp"

#include <string>

namespace mv::plotwick {

// Each language's rules, defined in its lang_<name>.cpp.
extern const LanguageRules TS_JS_RULES, PYTHON_RULES, GO_RULES, RUST_RULES, JAVA_RULES,
    KOTLIN_RULES, KOTLIN_SCRIPT_RULES, SCALA_RULES, C_SHARP_RULES, RUBY_RULES, PHP_RULES,
    C_CPP_RULES, DART_RULES, SWIFT_RULES, XAML_RULES;

const std::vector<Language>& languages() {
  using F = Family;
  // The syntax-tree scanner: parsed with symbols and a regex fallback; parsed
  // with symbols and no fallback; only walked.
  constexpr auto parsed = [](std::string_view grammar) {
    return TreeRules{.walked = true, .grammar = grammar, .symbols = true, .regex_symbols = true};
  };
  // Go is parsed with symbols but, unlike parsed(), without regex_symbols, so Go files get no
  // symbols when the go grammar is missing.
  constexpr TreeRules parsed_go{.walked = true, .grammar = "go", .symbols = true};
  constexpr TreeRules walked{.walked = true};
  // Rows that omit their tree rules get a default TreeRules: not walked, no grammar, no symbols.
  // Because the table is static, it and every row pointer handed out stay valid for the program's
  // life.
  static const std::vector<Language> table = {
      // extension, family, rules, code-fence language, retrieval bonus, tree rules
      {".ts", F::TsJs, &TS_JS_RULES, "typescript", 4, parsed("typescript")},
      {".tsx", F::TsJs, &TS_JS_RULES, "tsx", 4, parsed("tsx")},
      {".js", F::TsJs, &TS_JS_RULES, "javascript", 4, parsed("javascript")},
      {".jsx", F::TsJs, &TS_JS_RULES, "jsx", 4, parsed("javascript")},
      {".py", F::Python, &PYTHON_RULES, "python", 4, parsed("python")},
      {".go", F::Go, &GO_RULES, "go", 4, parsed_go},
      {".rs", F::Rust, &RUST_RULES, "", 0},
      {".java", F::Java, &JAVA_RULES, "", 0},
      {".kt", F::Kotlin, &KOTLIN_RULES, "", 0},
      {".kts", F::KotlinScript, &KOTLIN_SCRIPT_RULES, "", 0},
      {".scala", F::Scala, &SCALA_RULES, "", 0},
      {".cs", F::CSharp, &C_SHARP_RULES, "", 0},
      {".rb", F::Ruby, &RUBY_RULES, "", 0},
      {".php", F::Php, &PHP_RULES, "", 0},
      {".c", F::CCpp, &C_CPP_RULES, "", 0},
      {".cpp", F::CCpp, &C_CPP_RULES, "", 0},
      {".h", F::CCpp, &C_CPP_RULES, "", 0},
      {".hpp", F::CCpp, &C_CPP_RULES, "", 0},
      {".dart", F::Dart, &DART_RULES, "", 0},
      {".swift", F::Swift, &SWIFT_RULES, "", 0, walked},
      {".json", F::Json, nullptr, "", 0, walked},
      {".yaml", F::Yaml, nullptr, "", 0, walked},
      {".yml", F::Yaml, nullptr, "", 0, walked},
      {".md", F::Markdown, nullptr, "", -2, walked},
      {".xaml", F::Xaml, &XAML_RULES, "", 0},
  };
  return table;
}

const Language* language_of(std::string_view ext) {
  for (const Language& l : languages())
    if (l.ext == ext) return &l;
  return nullptr;
}

const LanguageRules* rules_of(std::string_view ext) {
  const Language* l = language_of(ext);
  return l ? l->rules : nullptr;
}

Extractor extractor_of(std::string_view ext) {
  const LanguageRules* r = rules_of(ext);
  // Null for an unknown extension, for a row without rules such as ".json", or for rules with no
  // extractor.
  return r ? r->extract : nullptr;
}

std::string_view fence_language_of(std::string_view ext_without_dot) {
  std::string dotted = ".";
  dotted += ext_without_dot;
  const Language* l = language_of(dotted);
  // For example, "py" gives "python", while "rs" (empty fence) and "txt" (no row) both come back
  // unchanged, as a view of the caller's text.
  return l && !l->fence.empty() ? l->fence : ext_without_dot;
}

}  // namespace mv::plotwick
