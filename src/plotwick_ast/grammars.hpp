// The tree-sitter grammars compiled in, one row each, and which of them serve
// this process, decided once when the scanner starts.
//
// Adding a grammar is its row in GRAMMARS (with its entry function declared
// above the table), its pin in scripts/grammars.sha256 and its sources in
// CMakeLists.txt; a new tree language
// also brings its tree_<name>.cpp, which exports the TreeLanguage its row
// names.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include <tree_sitter/api.h>

#include "plotwick/languages.hpp"
#include "plotwick_ast/tree_language.hpp"

#ifdef MOSSVANE_AST_GRAMMARS
extern "C" {
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_tsx(void);
const TSLanguage* tree_sitter_javascript(void);
const TSLanguage* tree_sitter_python(void);
const TSLanguage* tree_sitter_go(void);
}
// A grammar's entry function; null in a build without the grammars.
#define MOSSVANE_GRAMMAR_ENTRY(fn) fn
#else
#define MOSSVANE_GRAMMAR_ENTRY(fn) nullptr
#endif

namespace mv::plotwick_ast {

// Each tree language's rules, defined in its tree_<name>.cpp.
extern const TreeLanguage TS_TREE, PY_TREE, GO_TREE;

// How a grammar is loaded.
enum class GrammarGroup {
  // The core group loads as one step, in table order, that stops at its first
  // failure; its grammars serve only all together (and the graph's ast_mode
  // says whether they do). Its failure is the fallback warning's reason.
  Core,
  // Loaded on its own after the core group, silently: its files are parsed
  // whenever it loads, whatever became of the others (though not when the
  // tree-sitter core itself is missing).
  Alone,
};

struct Grammar {
  std::string_view name;    // as the language rows and `absent` name it
  std::string_view module;  // what the fallback warning says is missing
  const TSLanguage* (*entry)();
  GrammarGroup group;
  const TreeLanguage* tree;  // the rules that read its trees
};

inline constexpr Grammar GRAMMARS[] = {
    // name, module, entry function, loading group, tree language
    {"typescript", "tree_sitter_typescript", MOSSVANE_GRAMMAR_ENTRY(tree_sitter_typescript),
     GrammarGroup::Core, &TS_TREE},
    {"tsx", "tree_sitter_typescript", MOSSVANE_GRAMMAR_ENTRY(tree_sitter_tsx), GrammarGroup::Core,
     &TS_TREE},
    {"javascript", "tree_sitter_javascript", MOSSVANE_GRAMMAR_ENTRY(tree_sitter_javascript),
     GrammarGroup::Core, &TS_TREE},
    {"python", "tree_sitter_python", MOSSVANE_GRAMMAR_ENTRY(tree_sitter_python), GrammarGroup::Core,
     &PY_TREE},
    {"go", "tree_sitter_go", MOSSVANE_GRAMMAR_ENTRY(tree_sitter_go), GrammarGroup::Alone, &GO_TREE},
};

struct Grammars {
  // Every grammar of the core group loaded: their files take the syntax-tree
  // paths (and the graph's ast_mode is true).
  bool ast_available = false;
  // The language of each row of GRAMMARS; null where it did not load.
  std::array<const TSLanguage*, std::size(GRAMMARS)> languages{};
  // Why the core group is unusable (empty when it is usable).
  std::string failure;

  // The loaded language of the named grammar; null when it did not load.
  const TSLanguage* loaded(std::string_view name) const;
};

// Loads the compiled-in grammars. `absent` lists grammars to treat as missing
// ("core" for the tree-sitter core, or grammar names, separated by commas):
// the seam through which tests reach the fallback paths. A grammar whose ABI
// this tree-sitter library cannot load counts as failing.
Grammars load_grammars(std::string_view absent = {});

// The process's grammars. The first call loads them (honouring the test-only
// environment variable MOSSVANE_AST_ABSENT_GRAMMARS, same form as `absent`)
// and prints the fallback warning on stdout when the core group is unusable.
const Grammars& grammars();
// Replaces the process's grammars (tests).
void set_grammars(const Grammars& g);

// The grammar that parses a language's files in this process: its row's
// grammar when that is loaded and usable (a core grammar only when the whole
// core group is); null when there is none.
const TSLanguage* tree_language(const Grammars& g, const plotwick::Language& row);

// The compiled-in grammar name of a language (empty for any other), and back
// (null for an unknown name): how a language is named to the parse helper.
std::string_view language_name(const TSLanguage* lang);
const TSLanguage* language_named(std::string_view name);

// The tree language of a family; null for a family without one.
const TreeLanguage* tree_language_of(plotwick::Family f);

// "[warn] tree-sitter not available, falling back to regex: " + reason.
std::string fallback_warning(const Grammars& g);

}  // namespace mv::plotwick_ast
