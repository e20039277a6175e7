#include "plotwick/languages.hpp"

#include <string>

namespace mv::plotwick {

// Each language's rules, defined in its lang_<name>.cpp.
extern const LanguageRules kTsJsRules, kPythonRules, kGoRules, kRustRules, kJavaRules, kKotlinRules,
    kKotlinScriptRules, kScalaRules, kCSharpRules, kRubyRules, kPhpRules, kCCppRules, kDartRules,
    kSwiftRules, kXamlRules;

const std::vector<Language>& languages() {
  using F = Family;
  // The syntax-tree scanner: parsed with symbols and a regex fallback; parsed
  // with symbols and no fallback; only walked.
  constexpr auto parsed = [](std::string_view grammar) {
    return TreeRules{.walked = true, .grammar = grammar, .symbols = true, .regex_symbols = true};
  };
  constexpr TreeRules parsed_go{.walked = true, .grammar = "go", .symbols = true};
  constexpr TreeRules walked{.walked = true};
  static const std::vector<Language> table = {
      // extension, family, rules, code-fence language, retrieval bonus, tree rules
      {".ts", F::TsJs, &kTsJsRules, "typescript", 4, parsed("typescript")},
      {".tsx", F::TsJs, &kTsJsRules, "tsx", 4, parsed("tsx")},
      {".js", F::TsJs, &kTsJsRules, "javascript", 4, parsed("javascript")},
      {".jsx", F::TsJs, &kTsJsRules, "jsx", 4, parsed("javascript")},
      {".py", F::Python, &kPythonRules, "python", 4, parsed("python")},
      {".go", F::Go, &kGoRules, "go", 4, parsed_go},
      {".rs", F::Rust, &kRustRules, "", 0},
      {".java", F::Java, &kJavaRules, "", 0},
      {".kt", F::Kotlin, &kKotlinRules, "", 0},
      {".kts", F::KotlinScript, &kKotlinScriptRules, "", 0},
      {".scala", F::Scala, &kScalaRules, "", 0},
      {".cs", F::CSharp, &kCSharpRules, "", 0},
      {".rb", F::Ruby, &kRubyRules, "", 0},
      {".php", F::Php, &kPhpRules, "", 0},
      {".c", F::CCpp, &kCCppRules, "", 0},
      {".cpp", F::CCpp, &kCCppRules, "", 0},
      {".h", F::CCpp, &kCCppRules, "", 0},
      {".hpp", F::CCpp, &kCCppRules, "", 0},
      {".dart", F::Dart, &kDartRules, "", 0},
      {".swift", F::Swift, &kSwiftRules, "", 0, walked},
      {".json", F::Json, nullptr, "", 0, walked},
      {".yaml", F::Yaml, nullptr, "", 0, walked},
      {".yml", F::Yaml, nullptr, "", 0, walked},
      {".md", F::Markdown, nullptr, "", -2, walked},
      {".xaml", F::Xaml, &kXamlRules, "", 0},
  };
  return table;
}

const Language* language_of(std::string_view ext) {
  for (const Language& l : languages())
    if (l.ext == ext) return &l;
  return nullptr;
}

std::optional<Family> family_of(std::string_view ext) {
  const Language* l = language_of(ext);
  if (!l) return std::nullopt;
  return l->family;
}

const LanguageRules* rules_of(std::string_view ext) {
  const Language* l = language_of(ext);
  return l ? l->rules : nullptr;
}

Extractor extractor_of(std::string_view ext) {
  const LanguageRules* r = rules_of(ext);
  return r ? r->extract : nullptr;
}

std::string_view fence_language_of(std::string_view ext_without_dot) {
  std::string dotted = "." + std::string(ext_without_dot);
  const Language* l = language_of(dotted);
  return l && !l->fence.empty() ? l->fence : ext_without_dot;
}

}  // namespace mv::plotwick
