/*
 * Checks the Dart symbol extractor. It removes block comments while keeping their line breaks,
 * then runs its patterns one after another for column-0 types, methods and getters. Records are
 * ordered by pattern rather than by position in the text, a leading underscore gives a false flag,
 * each name is recorded once, and each record ends sixty lines after its start or at the last
 * line. The tables fix which declaration shapes match and how comment removal moves match starts,
 * and further tests check that line-break style does not change the output and that very long
 * blank runs still finish.
 */
#include <gtest/gtest.h>

#include <string>

#include "extract_expect.hpp"
#include "plotwick/symbols.hpp"

using Case = extract_test::LabelledCase;
using extract_test::filler;
using extract_test::src;
using mv::plotwick::extract_symbols_dart;

namespace {

TEST(ExtractDart, PatternsRunOneAfterTheOther) {
  const std::string s =
      src({"library x;", "", "abstract class Repo {", "  Future<List<User>> fetchAll();",
           "  String get name => tag;", "  void _reset() {}", "}", "", "class _Impl extends Repo {",
           "  static int count(int a) => a;", "}"});
  extract_test::expect_records(extract_symbols_dart(s, "lib/repo.dart"),
                               {{"Repo", "model", 2, 10, "high", true},
                                {"_Impl", "model", 8, 10, "high", false},
                                {"fetchAll", "use_case", 3, 10, "high", true},
                                {"_reset", "use_case", 5, 10, "high", false},
                                {"count", "use_case", 9, 10, "high", true},
                                {"name", "use_case", 4, 10, "high", true}},
                               "lib/repo.dart", s);
}

TEST(ExtractDart, BlockCommentsAreRemovedButLinesKept) {
  const std::string s = src({"/*", " * header", " */", "class A {", "  /* c */ void f() {}",
                             "  void g() {", "    if (x) {}", "    else if (y) {}", "  }", "}"});
  extract_test::expect_records(extract_symbols_dart(s, "f"),
                               {{"A", "model", 3, 9, "high", true},
                                {"f", "use_case", 4, 9, "high", true},
                                {"g", "use_case", 5, 9, "high", true}},
                               "f", s);
}

TEST(ExtractDart, CommentRemovalTable) {
  const std::vector<Case> cases = {
      {"comment before a type at a line start",
       "/* c */class B {}\n",
       {{"B", "model", 0, 0, "high", true}}},
      {"commented-out declarations",
       src({"/*", "class Gone {}", "void gone() {}", "*/", "class Kept {}"}),
       {{"Kept", "model", 4, 4, "high", true}}},
      {"comment spanning lines before a declaration on its last line",
       src({"int a = 0; /* x", "y */", "class After {}"}),
       {{"After", "model", 2, 2, "high", true}}},
      // The stripped text starts with the blank after "*/", which stands on line 1.
      {"comment ending mid-line",
       src({"/* one", "two */ void joined() {}"}),
       {{"joined", "use_case", 1, 1, "high", true}}},
      // Here the match starts at the blank between the comments, on line 0.
      {"blank between comments",
       src({"/* a */ /* b */", "void h() {}", "/* c */"}),
       {{"h", "use_case", 0, 2, "high", true}}},
      {"unclosed comment stays",
       src({"/* open", "class Open {}"}),
       {{"Open", "model", 1, 1, "high", true}}},
      {"line comments stay",
       src({"// class NotRemoved {}", "class Line {}"}),
       {{"Line", "model", 1, 1, "high", true}}},
      {"comment inside a string is removed too",
       src({"var s = '/*';", "class Hidden {}", "var t = '*/';", "class Shown {}"}),
       {{"Shown", "model", 3, 3, "high", true}}},
  };
  extract_test::run_labelled_cases(extract_symbols_dart, cases);
}

TEST(ExtractDart, DeclarationTable) {
  // Only class, abstract class, mixin, enum and extension at column 0 start a type, so an indented
  // class and sealed or base classes give nothing. A getter needs a type before get, so bare is
  // skipped, and a return type holding ? or a blank stops a method. Call lines such as return
  // compute(1); pass for declarations, while if, for, while, switch, return and catch are never
  // taken as names.
  const std::vector<Case> cases = {
      {"indented and sealed types",
       src({"  class Inner {}", "sealed class S {}", "base class B {}"}),
       {}},
      {"mixin, enum, extension",
       src({"mixin M {}", "enum Color { red }", "extension Ext on int {}"}),
       {{"M", "model", 0, 2, "high", true},
        {"Color", "model", 1, 2, "high", true},
        {"Ext", "model", 2, 2, "high", true}}},
      {"getters",
       src({"class G {", "  static final int get total => 1;", "  late String get label => name;",
            "  int get _hidden => 0;", "  get bare => 1;", "}"}),
       {{"G", "model", 0, 5, "high", true},
        {"total", "use_case", 1, 5, "high", true},
        {"label", "use_case", 2, 5, "high", true},
        {"_hidden", "use_case", 3, 5, "high", false}}},
      {"types with blanks or ? are not return types",
       src({"class T {", "  String? maybe() {}", "  Map<String, int> m() {}", "}"}),
       {{"T", "model", 0, 3, "high", true}}},
      {"blank line above a method",
       src({"class A {", "", "  void f() {}", "}"}),
       {{"A", "model", 0, 3, "high", true}, {"f", "use_case", 1, 3, "high", true}}},
      {"constructor line is taken but the name is the class's",
       src({"class C {", "  const C(this.x);", "  Widget build(Object ctx) {}", "}"}),
       {{"C", "model", 0, 3, "high", true}, {"build", "use_case", 2, 3, "high", true}}},
      {"statements look like declarations",
       src({"void main() {", "  return compute(1);", "  for (;;) {}", "  else if (y) {}", "}"}),
       {{"main", "use_case", 0, 4, "high", true}, {"compute", "use_case", 1, 4, "high", true}}},
      {"statement keywords are never names",
       src({"x if (a) {}", "y for (b) {}", "z while (c) {}", "w switch (d) {}", "v return (e);",
            "u catch (f) {}", "t done (g);"}),
       {{"done", "use_case", 6, 6, "high", true}}},
      {"generic return type",
       "Future<List<User>> load() async {}\n",
       {{"load", "use_case", 0, 0, "high", true}}},
      {"empty text", "", {}},
  };
  extract_test::run_labelled_cases(extract_symbols_dart, cases);
}

TEST(ExtractDart, WindowOfSixtyLines) {
  const std::string s =
      filler(0, 10) + "class Early {}\n" + filler(11, 139) + "void late() {}\n" + filler(151, 49);
  extract_test::expect_records(
      extract_symbols_dart(s, "f"),
      {{"Early", "model", 10, 70, "high", true}, {"late", "use_case", 150, 199, "high", true}}, "f",
      s);
}

TEST(ExtractDart, LineBreakStyleDoesNotMatter) {
  // The text holds a block comment, a blank line, an inline comment and a getter, so comment
  // removal and line counting are both exercised when the breaks are \r\n.
  extract_test::expect_same_under_crlf(extract_symbols_dart,
                                       src({"/* licence", " */", "class W {", "", "  /* note */",
                                            "  int get n => 1;", "  void f() {}", "}"}));
}

TEST(ExtractDart, LongBlankRunsFinish) {
  // 300000 blank lines follow the first two declarations; the call must return, and Head, as the
  // first type, must lead the records.
  const std::string s = "class Head {}\nvoid first() {}\n" + std::string(300000, '\n') + "}\n" +
                        std::string(300, '\n') + "void last() {}\n";
  const auto got = extract_symbols_dart(s, "big.dart");
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0].name, "Head");
}

}  // namespace
