/*
 * Checks UTF-8 text helpers and a regex wrapper against Python's str and re behaviour. The text
 * side covers lossy decoding, code point counts and cuts, casing, whitespace and line splitting,
 * and repr; the regex side covers substitution, splitting, anchors, groups and flags. Subjects
 * holding ill-formed UTF-8 never match. A Utf8Scope over a known text lets views into it be
 * checked only at their ends. Searches run inside a for_each_match callback keep their own group
 * state, one compiled pattern is used from several threads at once, and hitting the backtracking
 * limit prints a warning naming the active SubjectLabel while keeping earlier matches.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/regex.hpp"
#include "common/text.hpp"

namespace t = mv::text;
namespace re = mv::re;

TEST(Text, DecodeLossyDropsIllFormedBytesAndKeepsBom) {
  struct Case {
    std::string in, out;
  };
  // Ill-formed bytes are dropped, not replaced. A truncated sequence loses only its own bytes and
  // decoding resumes at the next byte, so the "A" after the two leading bytes survives.
  std::vector<Case> cases = {
      {"abc", "abc"},
      {"a\xff"
       "b",
       "ab"},
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},  // BOM stays
      {"\xC0\xAF", ""},                    // overlong
      {"\xED\xA0\x80z", "z"},              // surrogate
      {"\xF4\x90\x80\x80", ""},            // > U+10FFFF
      {"\xE2\x82"
       "A",
       "A"},  // truncated sequence, resync
      {"\xC3\xA9", "\xC3\xA9"},
  };
  for (auto& c : cases) EXPECT_EQ(t::decode_lossy(c.in), c.out) << c.in;
  // decode_replace puts one EF BF BD, the UTF-8 of U+FFFD, in place of each ill-formed run: one
  // for the truncated two-byte start and one for the lone FF.
  EXPECT_EQ(t::decode_replace("a\xE2\x82"
                              "b\xff"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  // decode_source turns "\r\n" and a lone "\r" into "\n". In "c\r\xff\nd" the bad byte is dropped
  // before line ends are joined, so "\r\n" gives one break and "c" is followed by a single "\n".
  EXPECT_EQ(t::decode_source("a\r\nb\rc\r\xff\nd"), "a\nb\nc\nd");
  EXPECT_EQ(t::decode_source("x\r\xff\n"), "x\n");  // "\r", bad byte, "\n": decode first, one break
  // The variant that takes the buffer gives the same text.
  for (const char* raw : {"a\r\nb\rc\r\xff\nd", "x\r\xff\n", "plain\n\xc3\xa9", "bad\xc3\n", ""})
    EXPECT_EQ(t::decode_source_from(std::string(raw)), t::decode_source(raw)) << raw;
  // A C0 lead byte always begins an overlong form, so it is rejected, while the four-byte sequence
  // is well formed.
  EXPECT_FALSE(t::is_valid_utf8("\xC0\x80"));
  EXPECT_TRUE(t::is_valid_utf8("\xF0\x9F\x98\x80"));
}

TEST(Text, CodePointLengthsAndCuts) {
  std::string s = "h\xC3\xA9llo\xF0\x9F\x98\x80!";
  // s holds "h", a two-byte character, "llo", a four-byte character and "!": 1 + 1 + 3 + 1 + 1 = 7
  // code points in 11 bytes.
  EXPECT_EQ(t::cp_len(s), 7u);
  // cp_prefix keeps whole code points, so 2 gives "h" and the two-byte character (3 bytes), and a
  // count past the end gives back the whole string.
  EXPECT_EQ(t::cp_prefix(s, 2), "h\xC3\xA9");
  EXPECT_EQ(t::cp_prefix(s, 6), "h\xC3\xA9llo\xF0\x9F\x98\x80");
  EXPECT_EQ(t::cp_prefix(s, 100), s);
  // Byte offset 3 falls right after the two-byte character, which is code point index 2.
  EXPECT_EQ(t::byte_to_cp(s, 3), 2u);
}

TEST(Text, PythonCasing) {
  struct Case {
    std::string in, lower;
  };
  // The sigma cases differ only in the letters around the sigma, so lowering depends on context as
  // in Python, and one case lowers a single code point to two.
  std::vector<Case> lowers = {
      {"ABC", "abc"},
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // final sigma
      {"\xCE\xA3\xCE\x91 \xCE\xA3.", "\xCF\x83\xCE\xB1 \xCF\x83."},
      {"a\xCE\xA3 b", "a\xCF\x82 b"},
      {"\xE1\xBA\x9E", "\xC3\x9F"},
  };
  for (auto& c : lowers) EXPECT_EQ(t::lower(c.in), c.lower) << c.in;
  struct UCase {
    std::string in, upper;
  };
  // upper can turn one code point into several: "STRASSE" and "FILE" have more code points than
  // their inputs.
  std::vector<UCase> uppers = {
      {"stra\xC3\x9F"
       "e",
       "STRASSE"},
      {"\xEF\xAC\x81le", "FILE"},
      {"po\xC5\xBFt", "POST"},
      {"\xC5\x89", "\xCA\xBCN"},
      {"abc", "ABC"},
  };
  for (auto& c : uppers) EXPECT_EQ(t::upper(c.in), c.upper) << c.in;
  // Route methods go through upper then lower.
  EXPECT_EQ(t::lower(t::upper("po\xC5\xBFt")), "post");
}

TEST(Text, WhitespaceSplitStripAndLines) {
  // split_ws treats the control bytes 0x1c and 0x1f as separators, as Python's str.split does,
  // together with Unicode spaces.
  EXPECT_EQ(t::split_ws("a\x1c"
                        "b\x1f"
                        "c"),
            (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(t::split_ws("  \xC2\xA0x  y\xE3\x80\x80"), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(t::strip("\xE2\x80\x83 hi \n"), "hi");
  EXPECT_EQ(t::collapse_ws(" a \n\t b "), "a b");
  // An explicit separator keeps the empty field between two adjacent separators.
  EXPECT_EQ(t::split("a__b", "_"), (std::vector<std::string>{"a", "", "b"}));
  // Lines break at "\n", "\r\n", "\x0b" and a multi-byte line separator. A final break adds no
  // empty line, so "\n\n" gives 2 lines and "" gives none.
  auto lines = t::splitlines(
      "a\nb\r\nc\x0b"
      "d\xE2\x80\xA8"
      "e\n");
  EXPECT_EQ(lines, (std::vector<std::string_view>{"a", "b", "c", "d", "e"}));
  EXPECT_TRUE(t::splitlines("").empty());
  EXPECT_EQ(t::splitlines("\n\n").size(), 2u);
  // A cap on the lines gives the first ones of the whole split.
  EXPECT_EQ(t::splitlines("a\r\nb\x1c"
                          "c\nd",
                          2),
            (std::vector<std::string_view>{"a", "b"}));
  EXPECT_EQ(t::splitlines("a\nb", 1), (std::vector<std::string_view>{"a"}));
  EXPECT_EQ(t::splitlines("a\nb", 5), (std::vector<std::string_view>{"a", "b"}));
  // A cap of 0 gives no lines, even for non-empty text.
  EXPECT_TRUE(t::splitlines("a", 0).empty());
  EXPECT_EQ(t::strip_chars("__init__", "_"), "init");
}

TEST(Regex, WhitespaceClassIsPythons) {
  re::Regex ws(R"(\s)");
  // Of the three characters in the subject, 0x1c and the final two-byte one count as \s, while the
  // three-byte one between them does not.
  EXPECT_EQ(re::findall(ws, "\x1c\xE1\xA0\x8E\xC2\x85"),
            (std::vector<std::string>{"\x1c", "\xC2\x85"}));
  re::Regex neg(R"([^\s]+)");
  EXPECT_EQ(re::findall(neg,
                        "ab\x1f"
                        "cd"),
            (std::vector<std::string>{"ab", "cd"}));
  re::Regex nonspace(R"(\S+)");
  EXPECT_EQ(re::findall(nonspace, "x\x1dy"), (std::vector<std::string>{"x", "y"}));
}

TEST(Regex, CallStylesFollowPython) {
  re::Regex xs("x*");
  // As in Python 3.7+, "x*" matches the empty string at every position as well as the run "x", so
  // "abxd" becomes "-a-b--d-": the two dashes before d are the "x" and the empty match right after
  // it.
  EXPECT_EQ(re::sub(xs, "-", "abxd"), "-a-b--d-");
  re::Regex camel("([a-z0-9])([A-Z])");
  // The pattern needs a lowercase letter or digit right before an uppercase one, so only "dX" in
  // "loadXMLFile" is split.
  EXPECT_EQ(re::sub(camel, R"(\1 \2)", "loadXMLFile"), "load XMLFile");
  re::Regex caret("^", re::M);
  // With M, "^" matches at 0 and after each "\n", including the last one: 3 matches.
  EXPECT_EQ(re::findall(caret, "a\nb\n").size(), 3u);  // also after a final "\n"
  re::Regex b(R"(\b)");
  std::vector<std::size_t> starts;
  for (auto& m : re::finditer(b, "ab cd")) starts.push_back(m.start());
  // \b matches at 0, 2, 3 and 5 in "ab cd": at both ends of each word.
  EXPECT_EQ(starts, (std::vector<std::size_t>{0, 2, 3, 5}));
  re::Regex sp("(,)|;");
  // The split keeps the pattern's groups in the result, and the ";" separator, which leaves the
  // group unset, contributes "".
  EXPECT_EQ(re::split(sp, "a,b;c"), (std::vector<std::string>{"a", ",", "b", "", "c"}));
  // Unset groups are not empty groups.
  auto m = re::search(re::Regex("(a)|(b)"), "b");
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->has(1));
  EXPECT_TRUE(m->has(2));
  // match anchors at the start position it is given, so "b" fails from 0 and succeeds from 1.
  EXPECT_FALSE(re::match(re::Regex("b"), "ab"));
  EXPECT_TRUE(re::match(re::Regex("b"), "ab", 1));
  EXPECT_TRUE(re::fullmatch(re::Regex("a+"), "aaa"));
  EXPECT_FALSE(re::fullmatch(re::Regex("a+"), "aab"));
  // "$" matches before a final newline; "." stops at "\n" only.
  EXPECT_TRUE(re::search(re::Regex("b$"), "ab\n"));
  EXPECT_TRUE(re::search(re::Regex("a.b"), "a\rb"));
  EXPECT_FALSE(re::search(re::Regex("a.b"), "a\nb"));
  EXPECT_TRUE(re::search(re::Regex("a.b", re::S), "a\nb"));
  // Case-insensitive matching by Unicode folding.
  EXPECT_TRUE(re::search(re::Regex("post", re::I), "PO\xC5\xBFT"));
  // \w is Unicode; explicit ranges stay ASCII.
  EXPECT_EQ(re::findall(re::Regex(R"([A-Za-z_]\w*)"), "x\xC3\xA9t \xC3\xA9"),
            (std::vector<std::string>{"x\xC3\xA9t"}));
}

// One ill-formed byte anywhere in the subject stops all matching, even where a valid prefix would
// match.
TEST(Regex, InvalidSubjectNeverMatches) {
  EXPECT_FALSE(re::search(re::Regex("a"), "a\xff"));
  EXPECT_TRUE(re::finditer(re::Regex("a"), "a\xff").empty());
}

TEST(Regex, PiecesOfAKnownTextAreCheckedAtTheirEnds) {
  const std::string text =
      "a\xC3\xA9"
      "b \xE2\x80\xA8"
      "z";
  // Byte layout of text: "a" at 0, a two-byte character at 1–2, "b" at 3, a space at 4, a
  // three-byte character at 5–7, and "z" at 8.
  const std::string_view v = text;
  const re::Regex any(".");
  re::Utf8Scope scope(text);
  EXPECT_TRUE(re::valid_subject(v));
  EXPECT_TRUE(re::valid_subject(v.substr(1, 3)));  // "éb"
  EXPECT_TRUE(re::valid_subject(v.substr(v.size())));
  // A piece that cuts a character at either end is no valid subject.
  EXPECT_FALSE(re::valid_subject(v.substr(0, 2)));
  // substr(2, 3) starts inside the two-byte character, and substr(6, 3) starts inside the
  // three-byte one.
  EXPECT_FALSE(re::valid_subject(v.substr(2, 3)));
  EXPECT_FALSE(re::valid_subject(v.substr(6, 3)));
  EXPECT_FALSE(re::search(any, v.substr(2, 3)));
  EXPECT_TRUE(re::search(any, v.substr(1, 3)));
  // Other text is checked in full, and a scope over bad bytes vouches for nothing.
  EXPECT_FALSE(re::valid_subject("x\xFF"));
  const std::string bad = "ab\xFF";
  re::Utf8Scope bad_scope(bad);
  EXPECT_FALSE(re::valid_subject(bad));
  EXPECT_FALSE(re::search(any, std::string_view(bad)));
}

TEST(Regex, LimitErrorWarnsAndKeepsEarlierMatches) {
  // Catastrophic backtracking after one good match.
  re::Regex bad(R"((a+)+b|c)");
  // "c" matches at 0. (a+)+b then backtracks over 5000 'a' with no "b" and hits the limit, which
  // leaves exactly that first match.
  std::string subject = "c" + std::string(5000, 'a');
  std::size_t before = re::limit_warning_count();
  std::vector<re::Match> ms;
  {
    re::SubjectLabel label("pathological.txt");
    testing::internal::CaptureStderr();
    ms = re::finditer(bad, subject);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("pathological.txt"), std::string::npos);
    EXPECT_NE(err.find("(a+)+b|c"), std::string::npos);
  }
  EXPECT_EQ(ms.size(), 1u);
  // The counter moves by exactly one for this single search that hit the limit.
  EXPECT_EQ(re::limit_warning_count(), before + 1);
}

TEST(Regex, MatchesRunInsideACallbackKeepTheirOwnState) {
  // The inner searches run while the outer loop is between two matches, with
  // patterns of fewer and of many more groups than the outer one.
  re::Regex outer(R"((\w)(\w)=(\d+))");
  re::Regex inner_small(R"(\d)");
  std::string many;
  for (int i = 0; i < 20; ++i) many += "(.)";
  re::Regex inner_many(many);
  const std::string s = "ab=12 cd=345 ef=6";
  std::vector<std::string> seen;
  // The outer match's groups are read after the inner searches ran, so they show whether those
  // searches overwrote its state.
  re::for_each_match(outer, s, [&](const re::Match& m) {
    auto d = re::finditer(inner_small, m.group(3));
    auto big = re::search(inner_many, "abcdefghijklmnopqrstuvwxyz");
    // Twenty "(.)" groups over the alphabet make group 20 the twentieth letter, "t".
    EXPECT_TRUE(big && big->has(20) && big->group(20) == "t");
    seen.push_back(m.str(1) + m.str(2) + ":" + m.str(3) + "/" + std::to_string(d.size()));
    return true;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"ab:12/2", "cd:345/3", "ef:6/1"}));
  // A pattern of many groups after small ones on the same thread: every group
  // comes back, unset ones unset.
  re::Regex alt(R"((x)|(y)|(z)|(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)(m)(n)(o)(p)(q))");
  auto m = re::search(alt, "abcdefghijklmnopq");
  ASSERT_TRUE(m);
  // spans holds group 0 plus the 20 groups, 21 entries. Group 1 stays unset because the match took
  // the last alternative.
  ASSERT_EQ(m->spans.size(), 21u);
  EXPECT_FALSE(m->has(1));
  EXPECT_EQ(m->group(20), "q");
}

TEST(Regex, CompiledPatternsAreSharedAcrossThreads) {
  re::Regex word(R"((\w+)@(\w+))");
  std::string subject;
  for (int i = 0; i < 200; ++i) subject += "u" + std::to_string(i) + "@h" + std::to_string(i) + " ";
  std::vector<std::size_t> counts(8);
  std::vector<std::thread> pool;
  for (std::size_t t = 0; t < counts.size(); ++t)
    pool.emplace_back([&, t] {
      for (int r = 0; r < 50; ++r)
        re::for_each_match(word, subject, [&](const re::Match& m) {
          // In every "uN@hN" pair the digits after the first letter are equal, so each thread
          // should count 200 pairs × 50 passes = 10000.
          if (m.group(1).substr(1) == m.group(2).substr(1)) ++counts[t];
          return true;
        });
    });
  for (auto& th : pool) th.join();
  for (std::size_t c : counts) EXPECT_EQ(c, 200u * 50u);
}

TEST(Text, PythonRepr) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a", "'a'"},
      {"it's", "\"it's\""},
      {"say \"hi\"", "'say \"hi\"'"},
      {"both ' \"", "'both \\' \"'"},
      {"back\\slash", "'back\\\\slash'"},
      {"tab\tnl\n\r", "'tab\\tnl\\n\\r'"},
      {std::string("\x00\x7f\xc2\x85", 4), "'\\x00\\x7f\\x85'"},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "'\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80'"},
      {"\xe2\x80\x8b\xe2\x80\xa8", "'\\u200b\\u2028'"},
      {"\xf3\xa0\x80\x81", "'\\U000e0001'"},
      {"a\xff\xc3", "'a\\udcff\\udcc3'"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(mv::text::py_repr(in), want) << in;
}
