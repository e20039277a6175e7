#include "plotwick/languages.hpp"

#include <string>

#include "plotwick/symbols.hpp"

namespace mv::plotwick {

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
      // extension, family, extractor, code-fence language, retrieval bonus, tree rules
      {".ts", F::TsJs, extract_symbols_ts, "typescript", 4, parsed("typescript")},
      {".tsx", F::TsJs, extract_symbols_ts, "tsx", 4, parsed("tsx")},
      {".js", F::TsJs, extract_symbols_ts, "javascript", 4, parsed("javascript")},
      {".jsx", F::TsJs, extract_symbols_ts, "jsx", 4, parsed("javascript")},
      {".py", F::Python, extract_symbols_py, "python", 4, parsed("python")},
      {".go", F::Go, extract_symbols_go, "go", 4, parsed_go},
      {".rs", F::Rust, extract_symbols_rs, "", 0},
      {".java", F::Java, extract_symbols_java, "", 0},
      {".kt", F::Kotlin, extract_symbols_java, "", 0},
      {".kts", F::KotlinScript, extract_symbols_java, "", 0},
      {".scala", F::Scala, extract_symbols_java, "", 0},
      {".cs", F::CSharp, extract_symbols_cs, "", 0},
      {".rb", F::Ruby, extract_symbols_rb, "", 0},
      {".php", F::Php, extract_symbols_php, "", 0},
      {".c", F::CCpp, extract_symbols_c_cpp, "", 0},
      {".cpp", F::CCpp, extract_symbols_c_cpp, "", 0},
      {".h", F::CCpp, extract_symbols_c_cpp, "", 0},
      {".hpp", F::CCpp, extract_symbols_c_cpp, "", 0},
      {".dart", F::Dart, extract_symbols_dart, "", 0},
      {".swift", F::Swift, extract_symbols_swift, "", 0, walked},
      {".json", F::Json, nullptr, "", 0, walked},
      {".yaml", F::Yaml, nullptr, "", 0, walked},
      {".yml", F::Yaml, nullptr, "", 0, walked},
      {".md", F::Markdown, nullptr, "", -2, walked},
      {".xaml", F::Xaml, nullptr, "", 0},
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

bool is_symbol_ext(std::string_view ext) {
  const Language* l = language_of(ext);
  return l && l->extract;
}

std::string_view fence_language_of(std::string_view ext_without_dot) {
  std::string dotted = "." + std::string(ext_without_dot);
  const Language* l = language_of(dotted);
  return l && !l->fence.empty() ? l->fence : ext_without_dot;
}

}  // namespace mv::plotwick
