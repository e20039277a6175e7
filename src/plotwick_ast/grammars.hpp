// Which tree-sitter grammars serve this process, decided once when the
// scanner starts.
#pragma once

#include <string>
#include <string_view>

#include <tree_sitter/api.h>

#include "plotwick/languages.hpp"

namespace mv::plotwick_ast {

struct Grammars {
  // TypeScript, TSX, JavaScript and Python all loaded: their files take the
  // syntax-tree paths (and the graph's ast_mode is true).
  bool ast_available = false;
  const TSLanguage* ts = nullptr;
  const TSLanguage* tsx = nullptr;
  const TSLanguage* js = nullptr;
  const TSLanguage* py = nullptr;
  // The Go grammar, decided on its own: Go files are parsed whenever it is
  // set, whatever became of the others.
  const TSLanguage* go = nullptr;
  // Why the TypeScript/JavaScript/Python path is unusable (empty when it is).
  std::string failure;
};

// Loads the compiled-in grammars. `absent` lists grammars to treat as missing
// ("core", "typescript", "tsx", "javascript", "python", "go", separated by
// commas): the seam through which tests reach the fallback paths. A grammar
// whose ABI this tree-sitter library cannot load counts as failing.
Grammars load_grammars(std::string_view absent = {});

// The process's grammars. The first call loads them (honouring the test-only
// environment variable MOSSVANE_AST_ABSENT_GRAMMARS, same form as `absent`)
// and prints the fallback warning on stdout when the TypeScript/JavaScript/
// Python path is unusable.
const Grammars& grammars();
// Replaces the process's grammars (tests).
void set_grammars(const Grammars& g);

// The grammar that parses a language's files in this process: its row's
// grammar when that is loaded and usable (the TypeScript, TSX, JavaScript and
// Python grammars only all together); null when there is none.
const TSLanguage* tree_language(const Grammars& g, const plotwick::Language& row);

// The compiled-in grammar name of a language ("typescript", "tsx",
// "javascript", "python", "go"; empty for any other), and back (null for an
// unknown name): how a language is named to the parse helper.
std::string_view language_name(const TSLanguage* lang);
const TSLanguage* language_named(std::string_view name);

// "[warn] tree-sitter not available, falling back to regex: " + reason.
std::string fallback_warning(const Grammars& g);

}  // namespace mv::plotwick_ast
