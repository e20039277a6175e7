// The Java/Kotlin/Scala member scan: it must find exactly the matches (every
// group span) of the plain member pattern, which is kept here only, on random
// texts over the characters and words that matter to it and on the inputs
// that made the plain pattern slow (smaller here, so that it finishes); and
// the extractor must get through the full-size inputs with their records.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/regex.hpp"
#include "plotwick/symbols.hpp"

namespace {

using mv::plotwick::java_member_matches;

const char* const PLAIN_MEMBER =
    R"(^\s+(?!public|private|protected|static|final|default|class|if|for|while|return|new|@)([A-Za-z]\w*(?:<[^;{]*?>)?(?:\[\])?)\s+([a-z]\w*)\s*\()";

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out.append(s);
  return out;
}

// Compares the scan with the plain pattern; returns the number of matches.
std::size_t expect_same_matches(const std::vector<std::string>& samples) {
  static const mv::re::Regex plain(PLAIN_MEMBER, mv::re::M);
  std::size_t total = 0;
  for (const auto& s : samples) {
    SCOPED_TRACE(s.size() > 200 ? s.substr(0, 200) + "..." : s);
    const auto want = mv::re::finditer(plain, s);
    const auto got = java_member_matches(s);
    total += want.size();
    EXPECT_EQ(want.size(), got.size());
    if (want.size() != got.size()) continue;
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(want[i].spans, got[i].spans) << "match " << i;
      EXPECT_EQ(got[i].subject.data(), s.data());
    }
  }
  return total;
}

TEST(JavaMember, ScanAgreesWithPlainPatternOnRandomTexts) {
  // Line starts with white space (ASCII, Python-only and Unicode spaces,
  // U+2028 which is white space but no line end), words that may or may not
  // begin a member, the characters that open, close and stop a generic, and
  // a few ready-made line pieces so that matches are frequent.
  const std::vector<std::string> pieces = {
      "\n",   "\n",      "\n",     "\n  ",   "\n  ",    "\n\t",       "\r\n",    " ",
      " ",    "  ",      "\t",     "\u00a0", "\u2028",  "\u3000",     "\x1c",    "\u0085",
      "<",    "<",       "<",      ">",      ">",       ">",          ">>",      ";",
      "{",    "(",       "(",      ")",      "[]",      "[",          "]",       ",",
      "@",    "public",  "static", "final",  "new",     "newList",    "class",   "return",
      "iff",  "int",     "a",      "b",      "foo",     "get",        "List",    "Map",
      "T",    "x1",      "_y",     "\u00e9", "B\u00e9", "  int foo(", "  a<b c", "  List<T> get(",
      "> m(", ">[] n (", " x("};
  std::vector<std::string> samples;
  std::mt19937 rng(57);
  for (int n = 0; n < 30000; ++n) {
    std::string s;
    const int len = 1 + static_cast<int>(rng() % 20);
    for (int i = 0; i < len; ++i) s += pieces[rng() % pieces.size()];
    samples.push_back(std::move(s));
  }
  // Hand-picked cases: a generic closed on a later line, one cut by ';' or
  // '{', the first fitting '>' of several, brackets after it, a later line
  // that matches without a generic inside an open one, starts inside a
  // white-space run, a name that must begin in lower case, keywords as the
  // prefix of the word.
  for (const char* s : {"  Map<K, V> get(",
                        "  List<\n  T> all (",
                        "  a<b c\n  int foo(",
                        "  a<b;\n  c> d(",
                        "  a<b{ c> d(",
                        "  a<b> c> d(",
                        "  a<b>[] c(",
                        "  a<b>[]c(",
                        "  a<b> C(",
                        "\n\n \n  x y(",
                        "  newList x(",
                        "  returns x(",
                        "  @A x(",
                        "  int[] a(",
                        "  int [] a(",
                        "  a<b\n  int foo(x> y(",
                        "  a<b\n  c> d(\n  e f(",
                        "\u2028x y(",
                        " \u2028 x y(",
                        "x\n\u00a0a<b> c(",
                        "  \xff x y("})
    samples.push_back(s);
  EXPECT_GT(expect_same_matches(samples), 2500u);  // about half of them through a generic
}

TEST(JavaMember, ScanAgreesWithPlainPatternOnSlowInputs) {
  std::vector<std::string> samples;
  for (const char* unit : {"  a<b c\n", "  a<b c(\n", "  a<\n", "\ta<b> c\n", "  a<b>> c d\n",
                           "  a<b> C(\n", " \n", "  x<y\n\n"})
    for (const char* end :
         {"  int foo(", "  Map<K, V> bar(", "> x(", ";\n  int foo(", "{\n  a<b> c(", "  a", ""})
      samples.push_back(repeat(unit, 1500) + end + "\n;\n  k<v> w(\n");
  // Each ends in a member after a ';', found by both.
  EXPECT_GT(expect_same_matches(samples), samples.size());
}

TEST(JavaMember, ExtractorOnLongOpenGenerics) {
  using mv::plotwick::extract_symbols_java;
  for (const char* unit : {"  a<b c\n", "  a<b c(\n", "  a<b> c\n", "  a<\n"}) {
    SCOPED_TRACE(unit);
    const std::string text =
        "public class First {\n" + repeat(unit, 37500) + "  int lastOne(int a) {\n  }\n}\n";
    const auto got = extract_symbols_java(text, "A.java");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].name, "First");
    EXPECT_EQ(got[1].name, "lastOne");
    EXPECT_EQ(got[1].line_start, 37501);
  }
  // With no ';' or '{' in between, the '<' of the first line is closed by
  // the last line's generic: one member spanning the whole stretch, recorded
  // at the first line.
  const std::string text = repeat("  a<b c\n", 37500) + "  Map<K, V> bar(\n";
  const auto got = extract_symbols_java(text, "B.java");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "bar");
  EXPECT_EQ(got[0].line_start, 0);
}

}  // namespace
