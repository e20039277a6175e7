// Relation edges of a file, and the linear scanners behind them checked
// against the pattern forms they replace.
#include "plotwick/relations.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/regex.hpp"
#include "common/text.hpp"

using namespace mv::plotwick;

namespace {

// ---- relation edges ---------------------------------------------------------------

struct RelCase {
  // The file path given to parse_relations, the text it parses, and the exact (rel, to) pairs
  // expected back, in order and with repeats.
  std::string path, text;
  // Compared as a whole vector, so the order of edges and any duplicate edges matter as much as
  // which edges appear.
  std::vector<std::pair<std::string, std::string>> want;  // (rel, to)
};

// Parses each case under the fixed file id "the/id" and checks every edge against it. Only rel and
// to go into the compared list, so one shared from-check covers all cases.
void run_relation_cases(const std::vector<RelCase>& cases) {
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> got;
    // The third argument is the file id. Every edge's from must equal it, whatever the path says.
    for (const auto& e : parse_relations(c.path, c.text, "the/id")) {
      EXPECT_EQ(e.from, "the/id");
      got.emplace_back(e.rel, e.to);
    }
    // On mismatch, the path and text are printed so the failing case can be found among the list.
    EXPECT_EQ(got, c.want) << c.path << "\n" << c.text;
  }
}

// The expected lists record the exact order and repeats the parser yields. Several outputs for one
// input, such as two "react" imports, must all be kept.
TEST(Relations, AlwaysOnPatterns) {
  run_relation_cases({
      {"src/App.tsx",
       "import React from 'react';\nimport { useState } from 'react';\n"
       "import './styles/app.css';\nconst x = require('./util');\n",
       {{"imports", "react"},
        {"imports", "react"},
        {"requires", "./util"},
        {"imports", "React"},
        {"references", "/styles/app.cs"}}},
      {"src/App.tsx",
       "import React from 'react';\nimport \"./styles/app.css\";\n",
       {{"imports", "./styles/app.css"},
        {"imports", "react"},
        {"imports", "React"},
        {"references", "/styles/app.cs"}}},
      {"main.go",
       "package main\n\nimport (\n\t\"fmt\"\n\t\"os\"\n)\n\nfunc main() {}\n\nimport \"strings\"\n",
       {{"imports", "fmt"}, {"imports", "strings"}}},
      {"m.py",
       "from .base import Model\nimport os, sys\nfrom __future__ import annotations\n",
       {{"imports", "os"}, {"imports", ".base"}, {"imports", "__future__"}}},
      {"a.ts",
       "import type { Props } from './types';",
       {{"imports", "./types"}, {"imports", "type"}}},
      {"a.ts", "import {\n  a,\n} from './x';\n", {}},
      {"a.ts", "import x\nfrom 'y';\n", {{"imports", "y"}, {"imports", "x"}}},
      {"a.js", "const m = prerequire('z');", {{"requires", "z"}}},
      {"a.js", "", {}},
      {"a.js", "nothing to see here", {}},
      // The white space around the stretch may cross lines; the stretch may not.
      {"a.ts", "import\n\n  {a}  \n  from\n'm'", {{"imports", "m"}}},
      {"a.ts", "import  from 'q'", {{"imports", "q"}, {"imports", "from"}}},
      {"a.ts", "import from 'q'", {{"imports", "from"}}},
      {"a.ts", "import a from \"b' c", {{"imports", "b"}, {"imports", "a"}}},
      {"a.ts", "reimport x from 'y'; import z from ''", {{"imports", "y"}}},
  });
}

// Suffix case matters here: "Main.CS" gives no edge while "Main.cs" gives one. "dir.rs/x" and
// ".rs" give none, so only these exact names and suffixes are tested.
TEST(Relations, LanguageGroups) {
  run_relation_cases({
      {"T.java",
       "import static org.junit.Assert.assertEquals;\nimport java.util.List;\n",
       {{"imports", "static"},
        {"imports", "java.util.List"},
        {"imports", "static"},
        {"imports", "java.util.List"}}},
      {"A.swift",
       "import UIKit\nimport Foundation.NSString\n",
       {{"imports", "UIKit"},
        {"imports", "Foundation.NSString"},
        {"imports", "UIKit"},
        {"imports", "Foundation"}}},
      {"Main.CS", "using System.Text;\n", {}},
      {"Main.cs", "using System.Text;\n", {{"imports", "System.Text"}}},
      {"a.dart",
       "import 'package:flutter/material.dart';\nexport 'src/b.dart';\npart 'a.g.dart';\n",
       {{"imports", "package:flutter/material.dart"},
        {"exports", "src/b.dart"},
        {"imports", "a.g.dart"},
        {"references", "flutter/material.dart"},
        {"references", "src/b.dart"}}},
      {"lib.rs",
       "use std::collections::HashMap;\nuse crate::{a, b};\nmod parser;\npub mod lexer;\n",
       {{"imports", "std::collections::HashMap"}, {"imports", "crate::"}, {"imports", "parser"}}},
      {"x.rb",
       "require 'json'\nrequire_relative './lib/x'\n",
       {{"requires", "json"}, {"requires", "./lib/x"}}},
      {"x.php",
       "use App\\Models\\User;\nrequire('vendor/autoload.php');\n",
       {{"requires", "vendor/autoload.php"},
        {"imports", "App\\Models\\User"},
        {"references", "vendor/autoload.php"}}},
      {"x.c",
       "#include <stdio.h>\n#include \"util/str.h\"\n  #include \"x.h\"\n",
       {{"includes", "util/str.h"}, {"references", "util/str.h"}}},
      {"x.hpp", "#include \"a.h\"\n", {{"includes", "a.h"}}},
      {"w.xaml",
       "<Window x:Class=\"A.First\">\n<Page x:Class=\"B.Second\"/>\n",
       {{"references", "A.First"}}},
      {"b.kts", "import a.b\n", {{"imports", "a.b"}, {"imports", "a.b"}}},
      {"b.scala", "import a.b\n", {{"imports", "a.b"}, {"imports", "a.b"}}},
      {"dir.rs/x", "use a;\n", {}},
      {".rs", "use a;\n", {}},
  });
}

// README.md, which has no slash, gives no edge. Runs glued together after a suffix still yield
// separate references.
TEST(Relations, PathLikeReferences) {
  run_relation_cases({
      {"README.md",
       "See guide/setup.md, ./src/app.tsx, lib/util.cpp, styles/main.css, guide/v1.2/intro.md, "
       "README.md and config/app.json.",
       {{"references", "guide/setup.md"},
        {"references", "/src/app.tsx"},
        {"references", "lib/util.cpp"},
        {"references", "styles/main.cs"},
        {"references", "2/intro.md"},
        {"references", "config/app.json"}}},
      {"n.md",
       "a/b.tsxa/c.pyé/d.h x/Y.JS",
       {{"references", "a/b.tsx"}, {"references", "a/c.py"}, {"references", "/d.h"}}},
  });
}

// An absolute path with a separately given id: the edge's from is the id "src/a.py", not the path.
TEST(Relations, FileIdFromRoot) {
  const std::string path = "/proj/root/src/a.py";
  auto edges = parse_relations(path, "import os\n", "src/a.py");
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0], (Edge{"src/a.py", "os", "imports"}));
}

// ---- the linear scanners against their pattern forms -------------------------------

std::string random_text(std::mt19937& rng, const std::vector<std::string>& pieces, int max_len) {
  // Up to max_len pieces are drawn, not bytes, and zero draws gives an empty string. Multi-byte
  // pieces such as "é" make longer strings.
  std::uniform_int_distribution<int> len(0, max_len);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::string s;
  for (int n = len(rng); n > 0; --n) s += pieces[pick(rng)];
  return s;
}

TEST(RelationsScanner, PathCandidatesEqualPatternForm) {
  // The reference form: path_candidates must return exactly the spans, in order, that finditer
  // gives for this pattern.
  static const mv::re::Regex reference(
      R"(([A-Za-z0-9_\-/]+)\.(swift|scala|dart|java|json|yaml|tsx|jsx|kts|php|cpp|hpp|yml|go|py|ts|js|rs|cs|rb|kt|md|c|h))");
  std::vector<std::string> pieces;
  // One piece per character. Characters that occur twice in the source string, such as 's', 'p'
  // and '.', are drawn more often.
  for (char c : std::string("ab/._-jstsxon.cpphdmyJS")) pieces.emplace_back(1, c);
  for (const char* p : {"é", " ", "\n", ".json", ".c", ".yaml", ".kts", "swift", "scala", "rb"})
    pieces.emplace_back(p);
  // A fixed seed makes the inputs repeat from run to run, so a failure printed with its string
  // recurs.
  std::mt19937 rng(12345);
  std::size_t found = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string s = random_text(rng, pieces, 30);
    std::vector<TextSpan> want;
    for (const auto& m : mv::re::finditer(reference, s)) want.push_back({m.start(), m.end()});
    ASSERT_EQ(path_candidates(s), want) << s;
    found += want.size();
  }
  // On average, more than one match per input over the 20000 inputs.
  EXPECT_GT(found, 20000u);  // the inputs do exercise the matching paths
}

TEST(RelationsScanner, ImportFromEqualsPatternForm) {
  // Lazy stretch with at least one white-space character on each side. Group 1, the target, is the
  // non-empty run between quotes.
  static const mv::re::Regex reference(R"(import\s+.*?\s+from\s+[\'"]([^\'"]+)[\'"])");
  // Pieces weighted towards the shapes that decide a match: blank runs on
  // either side of the stretch, line breaks, quotes and empty targets.
  std::vector<std::string> pieces = {
      "import", "import ", "from",   " from ", " from '",    "from \"", "'a'", "\"\"", " ",
      " ",      "  ",      "\n",     "\t",     "'",          "\"",      "x",   "yz",   "\u00a0",
      "\u2028", "\x1c",    "\u180e", "é",      "importfrom", "{",       "\r"};
  std::mt19937 rng(777);
  std::size_t found = 0;
  for (int i = 0; i < 40000; ++i) {
    std::string s = random_text(rng, pieces, 24);
    std::vector<ImportFromMatch> want;
    for (const auto& m : mv::re::finditer(reference, s))
      want.push_back({{m.start(), m.end()}, {m.start(1), m.end(1)}});
    auto got = import_from_matches(s);
    ASSERT_EQ(got.size(), want.size()) << s;
    // Sizes are checked first, so this element-wise loop stays in range. It stops at the first
    // differing match.
    for (std::size_t k = 0; k < got.size(); ++k) ASSERT_EQ(got[k], want[k]) << s;
    found += want.size();
  }
  // This lower bound is smaller than the path test's because import/from/quote shapes complete
  // less often.
  EXPECT_GT(found, 1000u);  // the inputs do exercise the matching paths
}

TEST(RelationsScanner, LongLinesWithoutFromOrDot) {
  // Shapes on which the pattern forms backtrack heavily; the scanners must
  // still give the full result.
  std::string words;
  // 20000 imports with one from at the end: the leftmost "import" wins and its stretch runs across
  // all the others.
  for (int i = 0; i < 20000; ++i) words += "import a ";
  words += "from 'last'";
  auto m = import_from_matches(words);
  ASSERT_EQ(m.size(), 1u);
  // The single match starts at the first "import", at offset 0, not at the last one.
  EXPECT_EQ(m[0].match.start, 0u);
  EXPECT_EQ(words.substr(m[0].target.start, m[0].target.end - m[0].target.start), "last");

  // The characters ':', ';' and ',' lie outside the path class, so no run in the head reaches a
  // suffix.
  const std::string head = "data:image/png;base64,";
  std::string uri = head + std::string(200000, 'A') + "/x.md";
  auto c = path_candidates(uri);
  ASSERT_EQ(c.size(), 1u);
  // For example, the run starts just after the comma, at head.size(), and takes in all 200000 'A's
  // and "/x". It ends where ".md" finishes, at uri.size().
  EXPECT_EQ(c[0].start, head.size());
  EXPECT_EQ(c[0].end, uri.size());
}

}  // namespace
