/*
 * Checks extract_symbols_php against exact records, each giving a name, a kind, zero-based first
 * and last lines, a confidence and an export flag. The cases fix how the matching behaves rather
 * than what PHP means. A match can start on the line above its declaration, and export is read
 * from the text within twenty characters of the match start. Blocks end by brace counting with a
 * cap, and functions are recorded before types, so a name already taken by a function drops the
 * type. expect_records compares one input, run_labelled_cases a table, and expect_same_under_crlf
 * a CRLF copy.
 */
#include <gtest/gtest.h>

#include <string>

#include "extract_expect.hpp"
#include "plotwick/symbols.hpp"

using Case = extract_test::LabelledCase;
using extract_test::src;
using mv::plotwick::extract_symbols_php;

namespace {

TEST(ExtractPhp, MethodVisibility) {
  // An indented declaration is matched from the blank right before its
  // modifier or before "function", so it starts on its own line.
  const std::string s =
      src({"<?php", "class Cart {", "    public function bar() {", "    }",
           "    public static function make() {}", "    static public function odd() {}",
           "    private static function baz() {}", "    protected function qux()", "    {", "    }",
           "    function plain() {}", "    public final function fin() {}",
           "    function publicApi() {}", "}"});
  extract_test::expect_records(extract_symbols_php(s, "app/Cart.php"),
                               {{"bar", "use_case", 2, 3, "high", true},
                                {"make", "use_case", 4, 4, "high", true},
                                {"odd", "use_case", 5, 5, "high", true},
                                {"baz", "use_case", 6, 6, "high", false},
                                {"qux", "use_case", 7, 9, "high", false},
                                {"plain", "use_case", 10, 10, "high", false},
                                {"fin", "use_case", 11, 11, "high", false},
                                {"publicApi", "use_case", 12, 12, "high", true},
                                {"Cart", "model", 1, 13, "high", true}},
                               "app/Cart.php", s);
}

TEST(ExtractPhp, UnmodifiedFunctionStartsOnTheLineAbove) {
  // The match begins at the line feed that ends the line above the declaration.
  const std::string render = "<?php\nnamespace App;\n\nfunction render($x) {\n    return $x;\n}\n";
  extract_test::expect_records(extract_symbols_php(render, "f"),
                               {{"render", "use_case", 2, 5, "high", false}}, "f", render);
  // Brace counting for b starts on the "}" above it, which takes the depth
  // below zero, so b ends on its own line.
  const std::string ab = "<?php\nfunction a() {\n}\nfunction b() {\n    x();\n}\n";
  extract_test::expect_records(
      extract_symbols_php(ab, "f"),
      {{"a", "use_case", 0, 2, "high", false}, {"b", "use_case", 2, 3, "high", false}}, "f", ab);
  // Nothing precedes a declaration at offset 0.
  EXPECT_TRUE(extract_symbols_php("function first() {}\n", "f").empty());
}

TEST(ExtractPhp, DeclarationTable) {
  // Matching ignores comments and word boundaries: "This function handles" in a doc comment yields
  // handles, "interface below" yields below, and subclass ends in the keyword class. Keywords are
  // case-sensitive, so FUNCTION and CLASS give nothing and Public does not export cap. A name must
  // follow the keyword directly, which drops closures, fn, &getRef, new class and ::class. With
  // Dup the function step runs first and the class is dropped, and a repeated __construct keeps
  // only its first record.
  const std::vector<Case> cases = {
      {"doc comment words",
       src({"<?php", "/**", " * This function handles the cart.", " */"}),
       {{"handles", "use_case", 2, 3, "high", false}}},
      {"line comment word",
       src({"<?php", "// the interface below", "$x = 1;"}),
       {{"below", "model", 1, 2, "high", true}}},
      {"use function",
       src({"<?php", "use function Foo\\bar;"}),
       {{"Foo", "use_case", 1, 1, "high", false}}},
      {"closures, arrow functions, by-reference",
       src({"<?php", "$f = function ($x) {", "};", "$g = fn($x) => $x;",
            "    public function &getRef() {}"}),
       {}},
      {"upper-case keywords", src({"<?php", "  FUNCTION loud() {}", "CLASS Foo {}"}), {}},
      {"capitalised modifier is plain white space",
       src({"<?php", "  Public function cap() {}"}),
       {{"cap", "use_case", 1, 1, "high", false}}},
      {"the four kinds of type",
       src({"<?php", "abstract class Base {}", "final class Leaf extends Base {}",
            "trait Greets {}", "enum Suit: string {}", "interface Shape {", "}"}),
       {{"Base", "model", 1, 1, "high", true},
        {"Leaf", "model", 2, 2, "high", true},
        {"Greets", "model", 3, 3, "high", true},
        {"Suit", "model", 4, 4, "high", true},
        {"Shape", "model", 5, 6, "high", true}}},
      {"anonymous class and ::class", src({"<?php", "$x = new class {};", "echo Foo::class;"}), {}},
      {"keyword at the end of a longer word",
       src({"<?php", "// subclass Foo here"}),
       {{"Foo", "model", 1, 1, "high", true}}},
      {"functions before types",
       src({"<?php", "class Dup {}", "function Dup() {}"}),
       {{"Dup", "use_case", 1, 1, "high", false}}},
      {"repeated method name",
       src({"<?php", "class A {", "    public function __construct() {}", "}", "class B {",
            "    public function __construct() {}", "}"}),
       {{"__construct", "use_case", 2, 2, "high", true},
        {"A", "model", 1, 3, "high", true},
        {"B", "model", 4, 6, "high", true}}},
      {"empty text", "", {}},
      {"opening tag only", "<?php", {}},
  };
  extract_test::run_labelled_cases(extract_symbols_php, cases);
}

TEST(ExtractPhp, BlockEndsByBraceCounting) {
  // An unclosed type ends 100 lines after its start (or at the last line).
  std::string open = "<?php\nclass Open {\n";
  for (int i = 0; i < 150; ++i) open += "    $a[] = " + std::to_string(i) + ";\n";
  extract_test::expect_records(extract_symbols_php(open, "f"),
                               {{"Open", "model", 1, 101, "high", true}}, "f", open);
  const std::string short_open = "<?php\nclass Short {\n    $x = 1;\n";
  extract_test::expect_records(extract_symbols_php(short_open, "f"),
                               {{"Short", "model", 1, 2, "high", true}}, "f", short_open);
  // Escaped braces do not count; braces in strings do.
  const std::string esc =
      src({"<?php", "class Esc {", "    $r = '\\{';", "    $s = '{';", "}", "}"});
  extract_test::expect_records(extract_symbols_php(esc, "f"),
                               {{"Esc", "model", 1, 5, "high", true}}, "f", esc);
}

TEST(ExtractPhp, PublicWindowIsTwentyCharacters) {
  // "public" must lie within the 20 characters from the match start (the
  // blank before "function"); the window counts characters, not bytes.
  const std::string s = src({"<?php", " function xééépublic() {}", " function xéééépublic() {}"});
  // Counting from the blank before function, "x" is character 11, three é make 14 and public fills
  // 15 to 20, the last place in the window; a fourth é pushes its end to 21. Each é takes two
  // bytes, so a byte count would put public outside the window in both lines.
  const auto got = extract_symbols_php(s, "f");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0].exported);
  EXPECT_FALSE(got[1].exported);
}

TEST(ExtractPhp, LineBreakStyleDoesNotMatter) {
  extract_test::expect_same_under_crlf(
      extract_symbols_php, src({"<?php", "", "final class Svc {", "    public function run()",
                                "    {", "    }", "}", "function helper() {", "}"}));
}

}  // namespace
