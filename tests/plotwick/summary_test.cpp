// The one-line summary of a file.
#include "plotwick/summary.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.hpp"

using namespace mv::plotwick;

namespace {

// ---- file summary -----------------------------------------------------------------

struct SumCase {
  // Arguments to make_summary in call order, then the exact expected summary. The suffix is passed
  // on its own, and is empty for files without one.
  std::string content, path, ext, want;
};

// Every case goes through make_summary. EXPECT_EQ does not stop the loop, so all mismatches are
// reported, each with its path, suffix and raw content so the failing case can be found.
void run_summary_cases(const std::vector<SumCase>& cases) {
  for (const auto& c : cases)
    EXPECT_EQ(make_summary(c.content, c.path, c.ext), c.want)
        << "path " << c.path << " ext " << c.ext << "\n"
        << c.content;
}

// Empty content yields no lead, so the summary falls back to "Handles " plus the stem and its
// nearest kept parent directory. The cases show which parts go. src and lib segments are dropped
// whatever their case: SRC/Lib/Util.py gives only Util. Backslashes and "." segments act as
// separators. Each "_" or "-" becomes one space without merging runs, so __init__ leaves three
// spaces after mypkg. A stem that comes out empty gives an empty summary, as with "." and src/.py.
TEST(Summary, DomainFromPath) {
  run_summary_cases({
      {"", "src/index.ts", ".ts", "Handles index."},
      {"", "", "", ""},
      {"", "mypkg/__init__.py", ".py", "Handles mypkg   init."},
      {"", "packages/ui-kit/src/Button_Group.tsx", ".tsx", "Handles ui kit Button Group."},
      {"", "SRC/Lib/Util.py", ".py", "Handles Util."},
      {"", "lib/MAIN", "", "Handles MAIN."},
      {"", "guide/v1.2/README.md", ".md", "Handles v1.2 README."},
      {"", "a/b/c/d.e.py", ".py", "Handles c d.e."},
      {"", "pkg\\core\\user_store.py", ".py", "Handles core user store."},
      {"", "./src/./x-y.go", ".go", "Handles x y."},
      {"", "src", "", "Handles src."},
      {"", ".", "", ""},
      {"", "src/.py", ".py", ""},
  });
}

// The cases fix the lead rules. A quoted docstring is unwrapped only when its inner text has at
// least eight characters and no apostrophe; otherwise the whole quoted line is kept. Candidate
// lines shorter than ten characters are passed over: "import os" is skipped and "import sys" is
// taken. Stripping the leading "#" run leaves a following "//" in place. Trailing dots collapse
// into the one final period, so ten dots give ".". The Go and Swift cases get no names list.
TEST(Summary, Lead) {
  std::string seventy_a;
  // Seventy one-letter words joined by spaces make 1 + 69 × 2 = 139 characters. The unwrapped lead
  // therefore passes the 120-character cut.
  for (int i = 0; i < 70; ++i) seventy_a += i ? " a" : "a";
  run_summary_cases({
      {"\"\"\"Utility helpers for dates.\"\"\"\n\ndef parse_date(s):\n    pass\n\n"
       "def _hidden():\n    pass\n\nclass DateRange:\n    def span(self):\n        pass\n",
       "util/dates.py", ".py",
       "Utility helpers for dates. Contains 2 functions/classes: parse_date, DateRange."},
      {"\"\"\"Reads the config...\"\"\"\n", "c.py", ".py", "Reads the config."},
      {"'''Mixed quote kinds\"\"\"\n", "c.py", ".py", "Mixed quote kinds."},
      {"\"\"\"Don't do this here\"\"\"\n", "c.py", ".py", "\"\"\"Don't do this here\"\"\"."},
      {"\"\"\"Short\"\"\"\n", "c.py", ".py", "\"\"\"Short\"\"\"."},
      {"\"\"\"Exactly8\"\"\"\n", "c.py", ".py", "Exactly8."},
      {"\"\"\"          \"\"\"\n", "c.py", ".py", "\"\"\"          \"\"\"."},
      {"#!/usr/bin/env python3\n\"\"\"A doc string here.\"\"\"\n", "c.py", ".py",
       "!/usr/bin/env python3."},
      {"import os\nimport sys\n", "c.py", ".py", "import sys."},
      {"import React from 'react';\n", "c.ts", ".ts", "import React from 'react';."},
      {"/**\n * Renders the user card.\n * Shows the avatar and the name.\n */\n"
       "export default function UserCard() {}\nexport class Store {}\n",
       "ui/card.ts", ".ts",
       "Renders the user card. Shows the avatar and the name. Contains 2 functions/classes: "
       "UserCard, Store."},
      {"// a\n/* header */\n", "x.ts", ".ts", "* header */."},
      {"/**/\n", "a.js", ".js", "Handles a."},
      {"package main\n\nfunc Foo() {}\n", "cmd/x.go", ".go", "package main."},
      {"import UIKit\nfunc foo() {}\nclass Bar {}\n", "x.swift", ".swift", "import UIKit."},
      {"..........\n", "x.txt", ".txt", "."},
      {"\"\"\"" + seventy_a + "\"\"\"", "x.py", ".py", seventy_a.substr(0, 120) + "."},
      // Only the first five lines are tried; "#" and "/" prefixes go.
      {"a\nb\nc\nd\ne\nlong enough line\n", "m/x.txt", ".txt", "Handles m x."},
      {"a\nb\nc\nd\n### // long enough line\n", "x.txt", ".txt", "// long enough line."},
      // Lines break at every splitlines boundary, not only "\n".
      {"short\u2028long enough line", "x.txt", ".txt", "long enough line."},
      {"\xc2\x85 abc\x0c  0123456789", "x.txt", ".txt", "0123456789."},
  });
}

// Cuts count code points, not bytes. Each é is two UTF-8 bytes. The lead is cut to 120 of the 300
// characters and gains a period, giving 121 code points.
TEST(Summary, LeadAndSummaryCutsCountCharacters) {
  std::string line;
  for (int i = 0; i < 300; ++i) line += "é";
  auto s = make_summary(line + "\n", "x.txt", ".txt");
  EXPECT_EQ(mv::text::cp_len(s), 121u);
  EXPECT_EQ(s, std::string(mv::text::cp_prefix(line, 120)) + ".");

  // Lead plus names beyond 250 characters: cut exactly at 250, no final period.
  std::string content = line + "\n";
  // Five classes with 40-letter names put the names list well past the 250-code-point limit. The
  // 121-point lead plus " Contains 5 functions/classes: " plus five names with separators runs to
  // over 350.
  for (char c : std::string("abcde")) content += "class " + std::string(40, c) + " {}\n";
  s = make_summary(content, "X.java", ".java");
  EXPECT_EQ(mv::text::cp_len(s), 250u);
  EXPECT_NE(s.back(), '.');
  EXPECT_EQ(s.substr(0, s.find(" Contains")), std::string(mv::text::cp_prefix(line, 120)) + ".");
  EXPECT_NE(s.find(" Contains 5 functions/classes: " + std::string(40, 'a') + ", "),
            std::string::npos);
}

// With no lead, the names list follows the path fallback. At most four names are shown, and a
// fifth or later becomes "...". The count is capped at 5, so six and five functions give the same
// text. A single name of any kind is called "function". Per-language rules shown here include the
// following. A Ruby "self." method yields "self". A Rust fn inside an impl block is skipped. XAML
// takes the last dotted part of x:Class and drops the repeated x:Name. C and C++ if, switch and
// catch blocks are not taken as functions.
TEST(Summary, Names) {
  std::string six, five;
  for (char c : std::string("abcdef")) six += "\nfunction " + std::string(1, c) + "() {}";
  for (char c : std::string("abcde")) five += "\nfunction " + std::string(1, c) + "() {}";
  // Contents start with five blank lines so that no lead is found.
  const std::string P = "\n\n\n\n\n";
  run_summary_cases({
      {P + six, "a/b.js", ".js", "Handles a b. Contains 5 functions/classes: a, b, c, d, ...."},
      {P + five, "a/b.js", ".js", "Handles a b. Contains 5 functions/classes: a, b, c, d, ...."},
      {P + "function only() {}", "a/b.js", ".js", "Handles a b. Contains 1 function: only."},
      {P + "class Only {}", "a/b.js", ".js", "Handles a b. Contains 1 function: Only."},
      {P + "function a(){}\nfunction b(){}\nfunction c(){}\nfunction d(){}", "a/b.js", ".js",
       "Handles a b. Contains 4 functions/classes: a, b, c, d."},
      {P + "class A\n  def self.build\n  end\n  def run\n  end\nend\n", "a/b.rb", ".rb",
       "Handles a b. Contains 3 functions/classes: A, self, run."},
      {P + "pub(crate) fn build() {}\npub async fn go() {}\nimpl X {\n    fn inner() {}\n}\n"
           "pub struct Config;\nenum Mode {}\n",
       "a/b.rs", ".rs", "Handles a b. Contains 3 functions/classes: build, Config, Mode."},
      {P + "<Window x:Class=\"My.App.MainWindow\">\n<Button x:Name=\"OkButton\"/>\n"
           "<Grid x:Name=\"MainWindow\"/>\n",
       "a/b.xaml", ".xaml", "Handles a b. Contains 2 functions/classes: MainWindow, OkButton."},
      // Names repeat only once; an indented Python method does not count.
      {P + "def run():\n  def inner():\n    pass\ndef run():\n  pass\n", "a/b.py", ".py",
       "Handles a b. Contains 1 function: run."},
      // Patterns without "^" match inside words and comments.
      {P + "// subclass Bar of things\n", "a/B.java", ".java",
       "Handles a B. Contains 1 function: Bar."},
      {P + "int add(int a, int b) {\n  if (a) {\n  }\n}\nstruct Point {};\n", "a/b.c", ".c",
       "Handles a b. Contains 2 functions/classes: Point, add."},
      {P + "int add(int a) {\n  switch (a) {\n  }\n  try {\n  }\n  catch (Error& e) {\n  }\n}\n",
       "a/b.cpp", ".cpp", "Handles a b. Contains 1 function: add."},
      {P + "class Home extends StatelessWidget {\n  Widget build(BuildContext c) {\n"
           "    if (x) {}\n  }\n}\n",
       "a/b.dart", ".dart", "Handles a b. Contains 2 functions/classes: Home, build."},
      {P + "function a(){}\nclass B {}\ninterface C {}\ntrait D {}\n", "a/b.php", ".php",
       "Handles a b. Contains 4 functions/classes: a, B, C, D."},
      {P + "public record Point(int X);\ninternal struct S {}\n", "a/b.cs", ".cs",
       "Handles a b. Contains 2 functions/classes: Point, S."},
  });
}

}  // namespace
