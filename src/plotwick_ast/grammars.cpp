#include "plotwick_ast/grammars.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "common/text.hpp"

#ifdef MOSSVANE_AST_GRAMMARS
extern "C" {
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_tsx(void);
const TSLanguage* tree_sitter_javascript(void);
const TSLanguage* tree_sitter_python(void);
const TSLanguage* tree_sitter_go(void);
}
#endif

namespace mv::plotwick_ast {

namespace {

using LanguageFn = const TSLanguage* (*)();

bool listed(std::string_view absent, std::string_view name) {
  for (const auto& piece : text::split(absent, ","))
    if (text::strip(piece) == name) return true;
  return false;
}

// The entry point of a compiled-in language, or null.
LanguageFn entry(std::string_view name) {
#ifdef MOSSVANE_AST_GRAMMARS
  if (name == "typescript") return tree_sitter_typescript;
  if (name == "tsx") return tree_sitter_tsx;
  if (name == "javascript") return tree_sitter_javascript;
  if (name == "python") return tree_sitter_python;
  if (name == "go") return tree_sitter_go;
#endif
  return nullptr;
}

std::string grammar_name(std::string_view name) {
  if (name == "tsx") return "tree_sitter_typescript";
  return "tree_sitter_" + std::string(name);
}

// The language of one grammar, or the reason it cannot serve.
const TSLanguage* load_one(std::string_view name, std::string_view absent, std::string& why) {
  LanguageFn fn = entry(name);
  if (!fn || listed(absent, name)) {
    why = "No module named '" + grammar_name(name) + "'";
    return nullptr;
  }
  const TSLanguage* lang = fn();
  const std::uint32_t abi = lang ? ts_language_version(lang) : 0;
  if (!lang || abi < TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION ||
      abi > TREE_SITTER_LANGUAGE_VERSION) {
    why = "Incompatible Language version " + std::to_string(abi) + ". Must be between " +
          std::to_string(TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION) + " and " +
          std::to_string(TREE_SITTER_LANGUAGE_VERSION);
    return nullptr;
  }
  return lang;
}

std::optional<Grammars>& state() {
  static std::optional<Grammars> g;
  return g;
}

}  // namespace

Grammars load_grammars(std::string_view absent) {
  Grammars g;
  const bool core = !listed(absent, "core");
  // TypeScript (both languages), JavaScript and Python as one step that stops
  // at its first failure.
  [&] {
    if (!core) {
      g.failure = "No module named 'tree_sitter'";
      return;
    }
    const TSLanguage** slots[] = {&g.ts, &g.tsx, &g.js, &g.py};
    const std::string_view names[] = {"typescript", "tsx", "javascript", "python"};
    for (std::size_t i = 0; i < 4; ++i) {
      *slots[i] = load_one(names[i], absent, g.failure);
      if (!*slots[i]) return;
    }
    g.ast_available = true;
  }();
  // Go on its own, silently.
  if (core) {
    std::string ignored;
    g.go = load_one("go", absent, ignored);
  }
  return g;
}

const TSLanguage* tree_language(const Grammars& g, const plotwick::Language& row) {
  const std::string_view grammar = row.tree.grammar;
  if (grammar == "go") return g.go;
  if (!g.ast_available) return nullptr;
  if (grammar == "typescript") return g.ts;
  if (grammar == "tsx") return g.tsx;
  if (grammar == "javascript") return g.js;
  if (grammar == "python") return g.py;
  return nullptr;
}

std::string_view language_name(const TSLanguage* lang) {
  if (!lang) return {};
  for (std::string_view name : {"typescript", "tsx", "javascript", "python", "go"})
    if (LanguageFn fn = entry(name); fn && fn() == lang) return name;
  return {};
}

const TSLanguage* language_named(std::string_view name) {
  LanguageFn fn = name.empty() ? nullptr : entry(name);
  return fn ? fn() : nullptr;
}

std::string fallback_warning(const Grammars& g) {
  return "[warn] tree-sitter not available, falling back to regex: " + g.failure;
}

const Grammars& grammars() {
  auto& s = state();
  if (!s) {
    const char* absent = std::getenv("MOSSVANE_AST_ABSENT_GRAMMARS");
    s = load_grammars(absent ? absent : "");
    if (!s->ast_available) {
      std::printf("%s\n", fallback_warning(*s).c_str());
      std::fflush(stdout);
    }
  }
  return *s;
}

void set_grammars(const Grammars& g) { state() = g; }

}  // namespace mv::plotwick_ast
