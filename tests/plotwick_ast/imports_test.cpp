// Import and require edges from syntax trees, and the regex fallback.
#include <gtest/gtest.h>

#include "plotwick_ast/extract.hpp"

using namespace mv::plotwick_ast;

namespace {

// The import edges of a text of suffix `ext`.
std::vector<Edge> imports(std::string_view c, std::string_view f, std::string_view ext) {
  // Passing false asks for no symbols, so only the edges are taken.
  return analyse_text(c, f, ext, false).edges;
}

// (to, rel) of each edge, in order; every edge comes from the given file.
using Pairs = std::vector<std::pair<std::string, std::string>>;
// Each edge's from is checked inside the loop without stopping it, so the pairs are still
// compared; order and duplicates are kept, so each case also pins the order in which edges come
// out.
Pairs pairs(const std::vector<Edge>& edges, std::string_view from) {
  Pairs out;
  for (const auto& e : edges) {
    EXPECT_EQ(e.from, from);
    out.emplace_back(e.to, e.rel);
  }
  return out;
}

struct ImportCase {
  std::string source;
  Pairs want;
};

TEST(AstImports, TypeScriptAndJavaScript) {
  // require('a', "b") yields an edge per string argument, while an identifier, a template literal
  // and require.resolve yield none; an empty specifier still gives an edge with an empty target,
  // and two imports of 'm' give two edges.
  const std::vector<ImportCase> cases = {
      {"import React from 'react';\nimport type { A } from \"./types\";\nimport './polyfill';\n",
       {{"react", "imports"}, {"./types", "imports"}, {"./polyfill", "imports"}}},
      // Re-exports and dynamic imports are no import statements.
      {"export { a } from './a';\nconst m = import('./lazy');\nawait import('./b');\n", {}},
      {"const a = require('a', \"b\");\nfoo(require('x'));\nrequire.resolve('y');\nrequire(name);\n"
       "require(`t`);\n",
       {{"a", "requires"}, {"b", "requires"}, {"x", "requires"}}},
      // Only a callee spelled exactly "require": longer, shorter, qualified and
      // non-ASCII names are other functions.
      {"requires('a');\nrequir('b');\nobj.require('c');\nrequire\u00e9('d');\n"
       "\u00e9require('e');\nrequire('f');\n",
       {{"f", "requires"}}},
      {"import x from '';\nfunction f() { const y = require('inner'); }\n",
       {{"", "imports"}, {"inner", "requires"}}},
      {"import a from 'm';\nimport b from 'm';\n", {{"m", "imports"}, {"m", "imports"}}},
      {"", {}},
  };
  // Each case runs under all four suffixes, so every script grammar must give the same edges for
  // it.
  for (const auto& ext : {".ts", ".js", ".tsx", ".jsx"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(ext) + ": " + c.source);
      EXPECT_EQ(pairs(imports(c.source, "src/f", ext), "src/f"), c.want);
    }
  }
}

TEST(AstImports, Python) {
  // Aliases drop out and leave the dotted module path; relative dots stay in the target, a star
  // import names its package, and an import inside a function body is counted.
  const std::vector<ImportCase> cases = {
      {"import os.path as osp, sys\n", {{"os.path", "imports"}, {"sys", "imports"}}},
      {"from . import views\nfrom ..core.utils import x\nfrom pkg import *\n",
       {{".", "imports"}, {"..core.utils", "imports"}, {"pkg", "imports"}}},
      {"def f():\n    import json\n", {{"json", "imports"}}},
      {"x = 1\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(pairs(imports(c.source, "a.py", ".py"), "a.py"), c.want);
  }
}

TEST(AstImports, Go) {
  // An alias or a blank identifier keeps the imported path, while the raw-string and empty paths
  // in the block yield no edge.
  const std::vector<ImportCase> cases = {
      {"package main\nimport (\n  \"fmt\"\n  str \"strings\"\n  _ \"embed\"\n  `raw`\n  \"\"\n)\n",
       {{"fmt", "imports"}, {"strings", "imports"}, {"embed", "imports"}}},
      {"package main\nimport \"os\"\n", {{"os", "imports"}}},
      {"package main\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(pairs(imports(c.source, "m.go", ".go"), "m.go"), c.want);
  }
}

// A suffix that no grammar serves (Swift) takes the import scans every file gets.
TEST(AstImports, RegexFallbackScansInOrder) {
  // These pin the fallback scans' order and reach: the React line yields the path before the bound
  // name, a parenthesised block only its first path, an aliased line the alias, and a comment is
  // scanned like code; a brace list split over lines, a bare import, a spaced require and from p
  // import(z) yield nothing.
  const std::vector<ImportCase> cases = {
      {"import \"fmt\"\n", {{"fmt", "imports"}}},
      {"import (\n  \"a\"\n  \"b\"\n)\n", {{"a", "imports"}}},
      {"import str \"strings\"\n", {{"str", "imports"}}},
      {"import React from 'react'\n", {{"react", "imports"}, {"React", "imports"}}},
      {"import { a } from './a'\nimport {\n  b\n} from './b'\n", {{"./a", "imports"}}},
      {"import 'side'\n", {}},
      {"require('x')\nrequire( 'y' )\n", {{"x", "requires"}}},
      {"import os.path\nimport a, b\nfrom . import x\nfrom .sib import y\nfrom p import(z)\n",
       {{"os.path", "imports"}, {"a", "imports"}, {".", "imports"}, {".sib", "imports"}}},
      {"// see: import \"in-comment\"\n", {{"in-comment", "imports"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(pairs(imports(c.source, "x.swift", ".swift"), "x.swift"), c.want);
  }
}

}  // namespace
