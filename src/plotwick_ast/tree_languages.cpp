// The tree languages by family: a language's files are read from syntax
// trees when its family has a row here and its row in plotwick's language
// table names a grammar.
#include "plotwick_ast/tree_language.hpp"

namespace mv::plotwick_ast {

extern const TreeLanguage kTsTree;
extern const TreeLanguage kPyTree;
extern const TreeLanguage kGoTree;

const TreeLanguage* tree_language_of(plotwick::Family f) {
  static const TreeLanguage* const table[] = {&kTsTree, &kPyTree, &kGoTree};
  for (const TreeLanguage* l : table)
    if (l->family == f) return l;
  return nullptr;
}

}  // namespace mv::plotwick_ast
