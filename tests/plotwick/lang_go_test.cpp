/*
 * Checks the Go symbol extractor. Column-0 type declarations whose underlying type starts with
 * struct or interface become model records, and column-0 func declarations, with or without a
 * receiver, become use_case records. Types are recorded before functions, a name is kept only from
 * its first record, and the flag is true in these cases only for names starting with an upper-case
 * letter. Each record ends fifty lines after its start or at the last line, comments and raw
 * strings are not skipped, and line-break style must not change the output.
 */
#include <gtest/gtest.h>

#include <string>

#include "extract_expect.hpp"
#include "plotwick/symbols.hpp"

using Case = extract_test::LabelledCase;
using extract_test::filler;
using extract_test::src;
using mv::plotwick::extract_symbols_go;

namespace {

TEST(ExtractGo, DeclarationTable) {
  // Grouped type blocks, type parameters on a function or type, function literals and indented
  // funcs give no records, nor do types whose underlying type is something else. structure passes,
  // since only the leading struct is tested. Keyword and name may be split across lines, as Spread
  // and Run show, and the record then starts at the keyword's line.
  const std::vector<Case> cases = {
      {"method on pointer receiver",
       "func (s *Server) Start() {\n}\n",
       {{"Start", "use_case", 0, 1, "high", true}}},
      {"method on generic receiver",
       "func (s *Stack[T]) Push(v T) {\n}\n",
       {{"Push", "use_case", 0, 1, "high", true}}},
      {"plain functions and export rule",
       src({"func main() {}", "func init() {}", "func newServer() {}", "func _scratch() {}",
            "func Handler () {}"}),
       {{"main", "use_case", 0, 4, "high", false},
        {"init", "use_case", 1, 4, "high", false},
        {"newServer", "use_case", 2, 4, "high", false},
        {"_scratch", "use_case", 3, 4, "high", false},
        {"Handler", "use_case", 4, 4, "high", true}}},
      {"struct and interface",
       src({"type Server struct {", "}", "type reader interface{ R() }"}),
       {{"Server", "model", 0, 2, "high", true}, {"reader", "model", 2, 2, "high", false}}},
      {"generic function", "func Map[T any](xs []T) []T {\n}\n", {}},
      {"function literal and indented func",
       src({"var f = func(x int) {}", "func(x int) {}", "\tfunc inner() {}", " func spaced() {}"}),
       {}},
      {"grouped type block", src({"type (", "\tA struct{}", "\tB interface{}", ")"}), {}},
      {"non-struct types",
       src({"type ID int", "type Alias = Other", "type Stack[T any] struct {", "}"}),
       {}},
      {"underlying type beginning with struct",
       "type Row structure\n",
       {{"Row", "model", 0, 0, "high", true}}},
      {"declaration spread over lines",
       src({"type", "Spread", "struct {}", "func (r *R)", "Run () {}"}),
       {{"Spread", "model", 0, 4, "high", true}, {"Run", "use_case", 3, 4, "high", true}}},
      {"column 0 inside comments and raw strings",
       src({"/*", "func Commented() {}", "*/", "var s = `", "type InRaw struct{}", "`"}),
       {{"InRaw", "model", 4, 5, "high", true}, {"Commented", "use_case", 1, 5, "high", true}}},
      {"empty text", "", {}},
  };
  extract_test::run_labelled_cases(extract_symbols_go, cases);
}

TEST(ExtractGo, FirstNameWinsAcrossReceiversAndKinds) {
  // String is defined on two receivers: one record, from the first. The
  // function named like a type loses, since types are all recorded first,
  // even though it comes first in the text.
  const std::string s =
      src({"func Server() {}", "type A struct{}", "type Server struct{}",
           "func (a A) String() string { return \"\" }",
           "func (s Server) String() string { return \"\" }", "func string() {}"});
  // string stays a separate record because names are compared case-sensitively, and its flag is
  // false because it starts lower-case.
  extract_test::expect_records(extract_symbols_go(s, "pkg/a.go"),
                               {{"A", "model", 1, 5, "high", true},
                                {"Server", "model", 2, 5, "high", true},
                                {"String", "use_case", 3, 5, "high", true},
                                {"string", "use_case", 5, 5, "high", false}},
                               "pkg/a.go", s);
}

TEST(ExtractGo, WindowOfFiftyLines) {
  // Late, found by the type step, comes before early. early ends at 10 + 50 = 60, and Late ends at
  // the last line, 199.
  const std::string s = filler(0, 10) + "func early() {}\n" + filler(11, 169) +
                        "type Late struct{}\n" + filler(181, 19);
  extract_test::expect_records(
      extract_symbols_go(s, "f"),
      {{"Late", "model", 180, 199, "high", true}, {"early", "use_case", 10, 60, "high", false}},
      "f", s);
}

TEST(ExtractGo, RecordFields) {
  const std::string s =
      src({"package main", "", "func ServeHTTP(w W, r *R) {", "\tw.Write(nil)", "}"});
  const auto got = extract_symbols_go(s, "cmd/main.go");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, "cmd/main.go::ServeHTTP");
  EXPECT_EQ(got[0].line_start, 2);
  EXPECT_EQ(got[0].line_end, 4);
  // md5("func ServeHTTP(w W, r *R) {\n\tw.Write(nil)\n}")[:8]
  EXPECT_EQ(got[0].body_hash, "f981252c");
  EXPECT_EQ(got[0].confidence, "high");
}

TEST(ExtractGo, LineBreakStyleDoesNotMatter) {
  // A struct with a field and a method on a value receiver, each after a blank line, check both
  // step kinds under \r\n breaks.
  extract_test::expect_same_under_crlf(
      extract_symbols_go,
      src({"package p", "", "type T struct {", "\tx int", "}", "", "func (t T) M() {", "}"}));
}

}  // namespace
