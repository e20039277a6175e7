/*
 * Checks the Java extractor, which also accepts Kotlin and Scala shapes. Block comments are
 * removed while positions still map back to the file's lines, and then a type step, a step for
 * methods with visibility words and a step for indented members run in turn. For types the flag is
 * true when public lies within 20 characters of the match start, which begins at the white space
 * or break before the modifiers. One test runs the type pattern in a plain and a possessive
 * (*SKIP) form over fixed and random texts and requires equal spans, and another checks that
 * degenerate inputs still finish.
 */
#include <gtest/gtest.h>

#include <random>

#include "common/regex.hpp"
#include "extract_expect.hpp"
#include "plotwick/symbols.hpp"

using namespace extract_test;
using mv::plotwick::extract_symbols_java;

namespace {

TEST(ExtractJava, TypeDeclarations) {
  run_cases(
      extract_symbols_java,
      {
          {"public class Foo {}", {{"Foo", "model", 0, 0, "high", true}}},
          {"class Foo {}", {}},
          // The modifier run starts with the line break that ends line 0.
          {"}\n\n\npublic class Foo {}", {{"Foo", "model", 0, 3, "high", true}}},
          // "public" must fit in the 20 characters from the match start.
          {"x;\n" + repeat(" ", 13) + "public class X {}", {{"X", "model", 0, 1, "high", true}}},
          {"x;\n" + repeat(" ", 14) + "public class X {}", {{"X", "model", 0, 1, "high", false}}},
          {"public final class Foo {}", {{"Foo", "model", 0, 0, "high", false}}},
          {"class A {\n    public static class Inner {}\n}",
           {{"Inner", "model", 1, 2, "high", false}}},
          {" sealed  class S\n enum class E\n @interface Ann\n record R(int a)\n",
           // "enum class E": "enum" is the keyword and "class" the name.
           {{"S", "model", 0, 3, "high", false},
            {"class", "model", 0, 3, "high", false},
            {"Ann", "model", 1, 3, "high", false},
            {"R", "model", 2, 3, "high", false}}},
      });
}

TEST(ExtractJava, KotlinFileInPatternOrder) {
  run_cases(extract_symbols_java, {
                                      {lines({"", "data class P(val x: Int)", "object Reg {",
                                              "    fun go() {}", "    private fun hid() {}", "}"}),
                                       {{"P", "model", 0, 5, "high", false},
                                        {"Reg", "model", 1, 5, "high", false},
                                        {"hid", "use_case", 4, 5, "high", false},
                                        {"go", "use_case", 3, 5, "high", true}}},
                                  });
}

// An upper-case method name, synchronized before final, a leading type parameter and the
// lower-case type format give no record, while nested generics and an array return type pass. The
// visibility step runs first, so reset comes before tidy, and tidy still gets a true flag.
TEST(ExtractJava, MethodsWithVisibility) {
  run_cases(
      extract_symbols_java,
      {
          {"  public String Label(int x) {}", {}},
          {"  public String toString() {}", {{"toString", "use_case", 0, 0, "high", true}}},
          {"public static final synchronized String name() {}",
           {{"name", "use_case", 0, 0, "high", true}}},
          {"public static synchronized final String name() {}", {}},
          {"public <T> T get(Class<T> c) {}", {}},
          {"private format fmt() {}", {}},
          {"public Map<String, List<Integer>> index() {}",
           {{"index", "use_case", 0, 0, "high", true}}},
          {"public int[] values() {}", {{"values", "use_case", 0, 0, "high", true}}},
          {"private void publicize() {}", {{"publicize", "use_case", 0, 0, "high", true}}},
          {"private void hide() {}", {{"hide", "use_case", 0, 0, "high", false}}},
          {"public void add(int a) {}\npublic void add(long a) {}",
           {{"add", "use_case", 0, 1, "high", true}}},
          {"    void tidy() {}\n    public void reset() {}",
           {{"reset", "use_case", 1, 1, "high", true}, {"tidy", "use_case", 0, 1, "high", true}}},
      });
}

TEST(ExtractJava, IndentedMembers) {
  run_cases(
      extract_symbols_java,
      {
          {"x;\n\nvoid run() {\n}", {{"run", "use_case", 1, 3, "high", true}}},
          {"void run() {\n}", {}},
          {"  def apply(x: Int) = x\n  List<String> names() {}\n  int[] ids() {}\n",
           {{"apply", "use_case", 0, 2, "high", true},
            {"names", "use_case", 1, 2, "high", true},
            {"ids", "use_case", 2, 2, "high", true}}},
          {"  return compute(x);\n  if (a) {}\n  @Override void x() {}\n  newThing make() {}\n",
           {}},
          {"  Foo Bar() {}\n", {}},
      });
}

TEST(ExtractJava, BlockCommentsAreRemovedButLinesCountInTheFile) {
  run_cases(extract_symbols_java,
            {
                {lines({"package a;", "", "/**", " * Doc", " */", "public class Foo {",
                        "    /** x */", "    public void bar() {}", "}"}),
                 {{"Foo", "model", 0, 8, "high", true}, {"bar", "use_case", 7, 8, "high", true}}},
                // A declaration inside a comment is gone; an unclosed comment stays.
                {"/* public class Hidden {} */\n public class Shown {}",
                 {{"Shown", "model", 0, 1, "high", true}}},
                {"/* public class Open {}\n", {{"Open", "model", 0, 0, "high", true}}},
                // Text joined across a removed comment still maps back to the file's lines.
                {"int a;/*\n\n\n*/ public class Late {}", {{"Late", "model", 3, 3, "high", true}}},
                {"/*a*//*b*/\n/*c*/\n    void m() {}", {{"m", "use_case", 0, 2, "high", true}}},
            });
}

// The extractor runs the type pattern in a possessive form with (*SKIP); it
// must give the same matches as the plain form.
TEST(ExtractJava, TypePatternFormsAgree) {
  // In the plain form the modifier run may give back characters, so after a failure each position
  // inside a run is tried again.
  static const mv::re::Regex plain(
      R"((?:public|private|protected|\s)+(?:class|interface|enum|record|object|data\s+class|sealed\s+class|abstract\s+class|@interface)\s+([A-Za-z_]\w*))");
  // ++ keeps the whole run, and (*SKIP) makes a failure past it restart the search after the run
  // instead of at each position inside it, which limits the work on long runs.
  static const mv::re::Regex fast(
      R"((?:public|private|protected|\s)++(*SKIP)(?:class|interface|enum|record|object|data\s+class|sealed\s+class|abstract\s+class|@interface)\s+([A-Za-z_]\w*))");
  // The hand-picked cases cover modifiers glued to keywords, near-miss words such as publi and
  // pub, breaks inside the run, a non-ASCII space and a modifier outside the set.
  std::vector<std::string> samples = {"public class A",
                                      " class A",
                                      "publicclass A",
                                      "privateclass A",
                                      " publi class A",
                                      "ppublic class A",
                                      "public  public\tprivate protected\n@interface A",
                                      "pub class A",
                                      "publi\nclass A",
                                      "x data  class B",
                                      " sealed\n\nclass C",
                                      "protectedenum E",
                                      "p class A",
                                      "\u3000class A",
                                      " abstractclass A",
                                      "  \n  public static class I",
                                      "\n object O\n record R"};
  // Random texts over the words and characters that matter.
  const std::vector<std::string> pieces = {
      "public", "private",  "protected", " ",   "\n", "\t", "class",      "enum",   "data",
      "sealed", "abstract", "p",         "pub", "x",  "A",  "@interface", "record", "object"};
  // The fixed seed gives the same 3000 random texts on every run, so a failing sample, printed by
  // SCOPED_TRACE, can be repeated; each text joins 1 to 12 pieces.
  std::mt19937 rng(11);
  for (int n = 0; n < 3000; ++n) {
    std::string s;
    const int len = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < len; ++i) s += pieces[rng() % pieces.size()];
    samples.push_back(s);
  }
  std::size_t total = 0;
  for (const auto& s : samples) {
    SCOPED_TRACE(s);
    const auto a = mv::re::finditer(plain, s);
    total += a.size();
    const auto b = mv::re::finditer(fast, s);
    // Counts must match before the spans are compared one by one, so the loop never reads past the
    // end of b.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].spans, b[i].spans);
    }
  }
  EXPECT_GT(total, 100u);  // the samples exercise matches, not only misses
}

TEST(ExtractJava, PathologicalInputsFinish) {
  const std::string head = "public class First {}\n";
  // Unclosed comments, never-closed generics and a '<' without a '>' are added to the shapes
  // stressed for the other languages, and the head class must still come first.
  const std::vector<std::string> tails = {
      repeat(" ", 300000) + "x class",               // long white-space run
      repeat(" \n", 150000) + "x class",             // many blank lines
      repeat("/*", 150000),                          // unclosed comments
      "public Map<" + repeat("List<", 60000) + "x",  // deep generics, never closed
      "  a<b" + repeat(" c", 150000),                // '<' without '>'
      repeat("public ", 40000) + "x class",          // long modifier run
      repeat("x", 300000),                           // one long line
  };
  for (const auto& tail : tails) {
    const auto got = extract_symbols_java(head + tail, "P.java");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].name, "First");
  }
}

}  // namespace
