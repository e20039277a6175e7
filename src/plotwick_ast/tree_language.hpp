// The rules of a language whose files the scanner reads from syntax trees.
//
// Each tree language lives in one file (tree_ts.cpp, tree_py.cpp,
// tree_go.cpp) that exports one TreeLanguage; the rows of its grammars in
// GRAMMARS (grammars.hpp) name it. A rule names the node type it acts on
// beside the code that acts: the walk calls it for nodes of that type only,
// so the list of types a language reads is its list of rules and cannot
// drift from them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plotwick/file_ids.hpp"
#include "plotwick/languages.hpp"
#include "plotwick_ast/tree.hpp"

namespace mv::plotwick {
struct FileKeywords;
struct SymbolCollector;
}  // namespace mv::plotwick

namespace mv::plotwick_ast {

// What one walk of a file's tree hands its rules.
struct TreeWalk {
  const SyntaxTree& tree;
  std::string_view file_id;
  std::vector<plotwick::Edge>& edges;
  // Null when the file's symbols are not wanted: the symbol rules do not run.
  plotwick::SymbolCollector* symbols;
  // The language's marked rows of the text (TreeLanguage::marked_rows),
  // ascending; empty without symbols.
  std::vector<std::int64_t> marked_rows;

  std::string_view src() const { return tree.src; }
  void edge(std::string_view to, const char* rel) {
    edges.push_back(plotwick::Edge{std::string(file_id), std::string(to), rel});
  }
};

using NodeAction = void (*)(TreeWalk& w, TSNode n, const TSNode* parent);

// A node type and what the rules do with a node of it: its import edges,
// then its symbols (either may be null). One row per type.
struct NodeRule {
  std::string_view type;
  NodeAction imports = nullptr;
  NodeAction symbols = nullptr;
};

struct TreeLanguage {
  plotwick::Family family;
  std::span<const NodeRule> rules;
  // Rows of the text that some symbol rule grades by (Python: route
  // decorators), computed once per file before the walk. Null: none.
  std::vector<std::int64_t> (*marked_rows)(std::string_view content) = nullptr;
  // The declared names a file's keywords take after its route words.
  void (*keywords)(plotwick::FileKeywords& kw, std::string_view content) = nullptr;
  // Whether the summary reads the file's doc text and names as plotwick's
  // rules for its suffix do; otherwise it reads only its first lines and path.
  bool summary_reads_names = false;
};

}  // namespace mv::plotwick_ast
