// The tree languages by family: a language's files are read from syntax
// trees when its family has a row here and its row in plotwick's language
// table names a grammar.
#include "plotwick_ast/tree_language.hpp"

namespace mv::plotwick_ast {

extern const TreeLanguage TS_TREE;
extern const TreeLanguage PY_TREE;
extern const TreeLanguage GO_TREE;

const TreeLanguage* tree_language_of(plotwick::Family f) {
  static const TreeLanguage* const table[] = {&TS_TREE, &PY_TREE, &GO_TREE};
  for (const TreeLanguage* l : table)
    if (l->family == f) return l;
  return nullptr;
}

}  // namespace mv::plotwick_ast
