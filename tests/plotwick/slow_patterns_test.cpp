// Patterns that run in a possessive / (*SKIP) form because their plain form
// is quadratic across start positions on some inputs. Each pair below holds
// the plain form and the form the code runs; both must give the same matches
// (every group span) on thousands of random texts over the words and
// characters that matter to the pattern, and on the inputs that made the
// plain form slow (smaller here, so that the plain form finishes quickly).
//
// Why the fast forms match exactly what the plain forms match. The code at
// each site names the argument it relies on (A, B or C).
//
// A. A modifier run made possessive, with (*SKIP) after it: Swift type and
//    func declarations (extractor and keywords), the Java/Kotlin type
//    pattern (its forms compared in lang_jvm_test.cpp), the JVM `type`
//    keyword pattern and Kotlin's line-start modifiers.
//    1. The run splits into its words one way only: at any position at most
//       one run word fits (no word is a prefix of another), and a word's
//       trailing white space is taken whole, since no word and no keyword
//       begins with white space (an attribute's name too is taken whole:
//       white space must follow it).
//    2. What follows the run (the keyword: "func", class/struct/..., or
//       class/interface/...) is no prefix of a run word and no run word is a
//       prefix of it ("interface" and "internal" part at their sixth letter),
//       and it begins with none of the run words' first characters where the
//       run holds single white-space characters. So only the longest run can
//       be followed by it, and giving back iterations never helps: making the
//       run possessive loses no match.
//    3. A later start inside a failed run either begins one of its words
//       (same run end, same failure) or lies inside a word, where no run word
//       can begin (no run word holds its own first characters or white space
//       after its first character; a line start lies in the run's white
//       space). So the search may resume at the run's end, which is what
//       (*SKIP) does. The plain form instead re-reads the rest of the run from
//       every start inside it (seconds to minutes on 300 KB files of blank or
//       modifier-only lines).
//
// B. The same run where a shorter run can matter (the JVM `method` keyword
//    pattern: "public static foo(" gives back "static"): the plain form is
//    the first branch, tried whole at each start; only when it fails there
//    does the second branch take the run possessively and (*SKIP)(*FAIL)
//    past it, which by A.3 loses no later match. The second branch holds no
//    group and never matches, so matches and groups are the plain form's.
//
// C. The C/C++ function pattern with (*SKIP) after its parameter run,
//    ^[\w:*&<>\s]+?\s+([A-Za-z_]\w*)\s*\([^;{]*+(*SKIP)\{ (extractor and
//    summary). Everything before the "(" is drawn from a class that holds
//    neither "(", ";" nor "{", so from any start the "(" is the first
//    character outside that class, and the parameter run from it ends at the
//    first ";" or "{" after it. When that is a ";" (or the end), every start
//    before it reaches a "(" before it, or that ";" itself, and fails the
//    same way; no other path of the failed start does better either. The
//    plain form runs from every line start to the same ";" on long runs of
//    body-less declarations.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/regex.hpp"
#include "plotwick/keywords.hpp"
#include "plotwick/summary.hpp"
#include "plotwick/symbols.hpp"

namespace {

using mv::re::Regex;

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out.append(s);
  return out;
}

struct FormPair {
  const char* label;
  const char* plain;
  const char* fast;
  unsigned flags;
  std::vector<std::string> pieces;       // the alphabet of the random texts
  std::vector<std::string> adversarial;  // runs that made the plain form slow
  int random_texts = 4000;
};

// Compares the two forms; returns the number of matches seen.
std::size_t expect_forms_agree(const FormPair& p, unsigned seed) {
  const Regex plain(p.plain, p.flags);
  const Regex fast(p.fast, p.flags);
  std::vector<std::string> samples = p.adversarial;
  std::mt19937 rng(seed);
  for (int n = 0; n < p.random_texts; ++n) {
    std::string s;
    const int len = 1 + static_cast<int>(rng() % 16);
    for (int i = 0; i < len; ++i) s += p.pieces[rng() % p.pieces.size()];
    samples.push_back(std::move(s));
  }
  std::size_t total = 0;
  for (const auto& s : samples) {
    SCOPED_TRACE(std::string(p.label) + ": " + (s.size() > 200 ? s.substr(0, 200) + "..." : s));
    const auto a = mv::re::finditer(plain, s);
    const auto b = mv::re::finditer(fast, s);
    total += a.size();
    EXPECT_EQ(a.size(), b.size());
    if (a.size() != b.size()) continue;
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].spans, b[i].spans);
  }
  return total;
}

// Runs of modifier-only lines, each followed by endings that fail and
// endings that complete a declaration.
std::vector<std::string> modifier_runs(const std::vector<std::string>& units) {
  std::vector<std::string> out;
  for (const auto& u : units)
    for (const char* end : {"x", ";", "func go()", "class C", "struct S", "\n  func f", ""})
      out.push_back("}\n" + repeat(u, 1500) + end + "\n;func;class;struct;extension;");
  return out;
}

// Words, white space and a few characters that must not confuse the runs;
// the common pieces appear more than once to make declarations frequent.
const std::vector<std::string> SWIFT_PIECES = {
    "public",   "private",  "internal", "open",      "final", "fileprivate", "static", "class",
    "mutating", "override", "@a",       "@objc",     "func",  "func",        "func",   "struct",
    "enum",     "protocol", "actor",    "extension", "pub",   "fi",          "x",      "_b",
    " ",        " ",        " ",        "\n",        "\n",    "\t",          "\r\n",   "(",
    "\x1c",     "\u00a0",   "\u2028",   "\u00e9"};

const std::vector<std::string> SWIFT_RUNS =
    modifier_runs({"public\n", "public ", "  @a \n", "@a\n", "\n", " \n", "static\n", "class\n",
                   "open \n", "final\t\n", "fileprivate\n", "private  \n", "mutating\n",
                   "override \n", "internal\n", "  public static\n"});

TEST(SlowPatterns, SwiftExtractorFormsAgree) {
  const FormPair type{
      "swift type",
      R"(^(?:public\s+|private\s+|internal\s+|open\s+|final\s+|fileprivate\s+)*(?:class|struct|enum|protocol|actor)\s+([A-Za-z_]\w*))",
      R"(^(?:public\s+|private\s+|internal\s+|open\s+|final\s+|fileprivate\s+)*+(*SKIP)(?:class|struct|enum|protocol|actor)\s+([A-Za-z_]\w*))",
      mv::re::M,
      SWIFT_PIECES,
      SWIFT_RUNS,
      12000};
  const FormPair func{
      "swift func",
      R"(^(?:\s*)(?:public\s+|private\s+|internal\s+|open\s+|static\s+|class\s+|mutating\s+|override\s+|@\w+\s+)*func\s+([A-Za-z_]\w*))",
      R"(^\s*+(?:public\s+|private\s+|internal\s+|open\s+|static\s+|class\s+|mutating\s+|override\s+|@\w+\s+)*+(*SKIP)func\s+([A-Za-z_]\w*))",
      mv::re::M,
      SWIFT_PIECES,
      SWIFT_RUNS,
      12000};
  EXPECT_GT(expect_forms_agree(type, 21), 300u);
  EXPECT_GT(expect_forms_agree(func, 22), 300u);
}

TEST(SlowPatterns, SwiftKeywordFormsAgree) {
  const FormPair type{
      "swift keyword type",
      R"(^(?:public\s+|private\s+|internal\s+|open\s+|final\s+)*(?:class|struct|enum|protocol|actor|extension)\s+([A-Za-z_]\w*))",
      R"(^(?:public\s+|private\s+|internal\s+|open\s+|final\s+)*+(*SKIP)(?:class|struct|enum|protocol|actor|extension)\s+([A-Za-z_]\w*))",
      mv::re::M,
      SWIFT_PIECES,
      SWIFT_RUNS,
      12000};
  const FormPair func{
      "swift keyword func",
      R"(^(?:\s*)(?:public\s+|private\s+|internal\s+|open\s+|static\s+|class\s+|mutating\s+|override\s+)*func\s+([A-Za-z_]\w*))",
      R"(^\s*+(?:public\s+|private\s+|internal\s+|open\s+|static\s+|class\s+|mutating\s+|override\s+)*+(*SKIP)func\s+([A-Za-z_]\w*))",
      mv::re::M,
      SWIFT_PIECES,
      SWIFT_RUNS,
      12000};
  EXPECT_GT(expect_forms_agree(type, 23), 300u);
  EXPECT_GT(expect_forms_agree(func, 24), 300u);
}

TEST(SlowPatterns, CFunctionFormsAgree) {
  // The extractor's and the summary's function pattern (one text).
  std::vector<std::string> runs;
  for (const char* u : {"int f(int a)\n", "a b(\n", "static void g(void)\n", "x y(z)\n\n",
                        "  a::b *c(d &e)\n", "\n", " \n", " * a b c\n", "  a b \\\n"})
    for (const char* end : {";", "{", "x", "a b(c) {", "a b(;", ""})
      // The engine gives up at once when no "{" follows; the closing "{"
      // makes it do the work.
      runs.push_back(repeat(u, 1500) + end + "\n{");
  const FormPair fn{
      "c function",
      R"(^[\w:*&<>\s]+?\s+([A-Za-z_]\w*)\s*\([^;{]*\{)",
      R"(^[\w:*&<>\s]+?\s+([A-Za-z_]\w*)\s*\([^;{]*+(*SKIP)\{)",
      mv::re::M,
      {"int", "int", "a", "f", "_g", "x1", " ", " ",  " ", "\n", "\n",   "\t",     "(",     "(",
       ")",   ";",   "{", "{", "}",  "*",  "&", "::", "<", ">",  "\\\n", "\u00e9", "\u00a0"},
      runs,
      100000};
  EXPECT_GT(expect_forms_agree(fn, 31), 300u);
}

TEST(SlowPatterns, JvmKeywordFormsAgree) {
  const std::vector<std::string> pieces = {
      "public", "private", "protected", "static",  "final",  "class",  "interface", "enum",
      "record", "if",      "for",       "while",   "return", "p",      "pub",       "s",
      "f",      "foo",     "A",         "List<T>", "int[]",  "classy", "iff",       " ",
      " ",      " ",       "  ",        "\n",      "\n",     "\t",     "(",         "(",
      ")",      "<",       ">",         "[",       "]",      "\u00a0", "\u00e9",    "\u2028"};
  std::vector<std::string> runs;
  for (const char* u : {"\n", " \n", "  \t \n", " ", "public ", "static\n", "private\t",
                        "protected \n", "final\n", "public static\n"})
    for (const char* end :
         {"x", "foo(", "foo bar(", "static foo(", "class C", "int[] a (", "return x(", ""})
      runs.push_back("a" + repeat(u, 400) + end + "\n;(;class ;");
  const FormPair type{
      "jvm keyword type",
      R"((?:public|private|protected|static|final|\s)+(?:class|interface|enum|record)\s+([A-Za-z_]\w*))",
      R"((?:public|private|protected|static|final|\s)++(*SKIP)(?:class|interface|enum|record)\s+([A-Za-z_]\w*))",
      mv::re::NONE,
      pieces,
      runs,
      20000};
  const FormPair method{
      "jvm keyword method",
      R"((?:public|private|protected|static|final|\s)+(?!class|if|for|while|return)\w[\w<>\[\]]*\s+([A-Za-z_]\w*)\s*\()",
      R"((?:(?:public|private|protected|static|final|\s)+(?!class|if|for|while|return)\w[\w<>\[\]]*\s+([A-Za-z_]\w*)\s*\(|(?:public|private|protected|static|final|\s)++(*SKIP)(*FAIL)))",
      mv::re::NONE,
      pieces,
      runs,
      20000};
  EXPECT_GT(expect_forms_agree(type, 41), 300u);
  EXPECT_GT(expect_forms_agree(method, 42), 300u);

  std::vector<std::string> kt_runs;
  for (const char* u : {"public\n", "data \n", "open\n", "sealed\t\n", "  \n", "abstract\n",
                        "internal\n", "private protected\n"})
    for (const char* end : {"x", "fun go()", "class C", "interface I", "internal", ""})
      kt_runs.push_back("}\n" + repeat(u, 1500) + end + "\n;fun;class;");
  const FormPair kt{
      "kotlin keyword declaration",
      R"(^(?:(?:public|private|internal|protected|open|data|sealed|abstract)\s+)*(?:class|object|interface|fun)\s+([A-Za-z_]\w*))",
      R"(^(?:(?:public|private|internal|protected|open|data|sealed|abstract)\s+)*+(*SKIP)(?:class|object|interface|fun)\s+([A-Za-z_]\w*))",
      mv::re::M,
      {"public",   "private", "internal", "protected", "open",   "data",  "sealed",
       "abstract", "class",   "object",   "interface", "fun",    "fun",   "inter",
       "intern",   "op",      "x",        "A",         " ",      " ",     " ",
       "\n",       "\n",      "\t",       "\r\n",      "\u00a0", "\u00e9"},
      kt_runs,
      12000};
  EXPECT_GT(expect_forms_agree(kt, 43), 300u);
}

// The extractors themselves on the full-size inputs: they finish and still
// find the declarations around the runs.
TEST(SlowPatterns, SwiftExtractorOnModifierRuns) {
  for (const char* unit : {"public\n", "  @a \n", "static\n", "class\n", "\n", "open \n"}) {
    SCOPED_TRACE(unit);
    const std::string text =
        "class First {}\n" + repeat(unit, 40000) + "x\n    public func last() {}\n";
    const auto got = mv::plotwick::extract_symbols_swift(text, "A.swift");
    ASSERT_GE(got.size(), 2u);  // lines of "class" also declare a type named "class"
    EXPECT_EQ(got.front().name, "First");
    EXPECT_EQ(got.back().name, "last");
    EXPECT_EQ(got.back().line_start, 40002);
  }
  // A run that ends in a declaration is one match: the function starts at the
  // first line of the run.
  const std::string text = "x\n" + repeat("  @a \n", 40000) + "func tail() {}\n";
  const auto got = mv::plotwick::extract_symbols_swift(text, "B.swift");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "tail");
  EXPECT_EQ(got[0].line_start, 1);
}

TEST(SlowPatterns, CExtractorOnBodilessDeclarations) {
  const std::string text =
      "int first(void) {\n}\n" + repeat("int f(int a)\n", 25000) + ";\nint last(void) {\n}\n";
  const auto got = mv::plotwick::extract_symbols_c_cpp(text, "a.c");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, "first");
  EXPECT_EQ(got[1].name, "last");
  EXPECT_EQ(got[1].line_start, 25003);
  const std::string summary = mv::plotwick::make_summary(text, "src/a.c", ".c");
  EXPECT_NE(summary.find("Contains 2 functions/classes: first, last."), std::string::npos)
      << summary;
}

TEST(SlowPatterns, SwiftKeywordsOnModifierRuns) {
  const std::string text =
      "public class First {}\n" + repeat("public\n", 40000) + "x\n  static func lastCall() {}\n";
  const auto kw = mv::plotwick::extract_keywords(text, ".swift");
  const auto has = [&](std::string_view w) {
    return std::find(kw.begin(), kw.end(), w) != kw.end();
  };
  EXPECT_TRUE(has("first"));
  EXPECT_TRUE(has("lastcall"));
  EXPECT_TRUE(has("call"));
}

TEST(SlowPatterns, JvmKeywordsOnLongRuns) {
  for (const char* unit : {"\n", " \n", "public\n", "static "}) {
    SCOPED_TRACE(unit);
    const std::string text = "public class First {\n" + repeat(unit, 40000) +
                             "x;\n  public static int lastCount(int a) {}\n}\n";
    const auto kw = mv::plotwick::extract_keywords(text, ".java");
    const auto has = [&](std::string_view w) {
      return std::find(kw.begin(), kw.end(), w) != kw.end();
    };
    EXPECT_TRUE(has("first"));
    EXPECT_TRUE(has("lastcount"));
  }
  const std::string kt = "class First\n" + repeat("data\n", 40000) + "x\nopen fun lastCall()\n";
  const auto kw = mv::plotwick::extract_keywords(kt, ".kt");
  EXPECT_NE(std::find(kw.begin(), kw.end(), "lastcall"), kw.end());
}

}  // namespace
