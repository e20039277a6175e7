// glob_matches against what bash 5.2 does with the same pattern and name,
// run as LC_ALL=C.UTF-8 bash and LC_ALL=C bash (globasciiranges on, as it
// is by default): a match in either counts.
#include <gtest/gtest.h>

#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "wardlet/glob.hpp"
#include "wardlet/targets.hpp"

namespace wl = mv::wardlet;

namespace {

struct Row {
  std::string pattern;
  std::string subject;
  bool matches;
};

void check(const std::vector<Row>& rows, int flags) {
  for (const Row& r : rows) {
    // (a long one by its length and its end)
    auto shown = [](const std::string& s) {
      return s.size() <= 80 ? s : std::to_string(s.size()) + " bytes ..." + s.substr(s.size() - 8);
    };
    SCOPED_TRACE(shown(r.pattern) + " ~ " + shown(r.subject));
    EXPECT_EQ(wl::glob_matches(r.pattern, r.subject, flags), r.matches);
  }
}

}  // namespace

// "é" is one character of two bytes (\xc3\xa9) in UTF-8, two characters
// in the C locale.
TEST(Glob, ABracketTakesWhatTheShellsTakes) {
  check(
      {
          {"caf?.py", "café.py", true},   // UTF-8: one character
          {"caf??.py", "café.py", true},  // C: two bytes
          {"caf???.py", "café.py", false},
          {"caf[!x].py", "café.py", true},
          {"caf[^x].py", "café.py", true},
          {"[^x]", "a", true},
          {"[^x]", "x", false},
          {"[a[^]", "^", true},  // inside a bracket, "[^" is two members
          {"[a[^]", "b", false},
          {"[a[^]x]", "^x]", true},
          {"\\[^x]", "[^x]", true},  // escaped: no bracket
          {"[^x", "[^x", true},      // unclosed: a "[" itself
          {"caf[[:alpha:]].py", "café.py", true},
          {"caf[[:lower:]].py", "café.py", true},
          {"caf[[:digit:]].py", "café.py", false},
          // ranges by code point, as globasciiranges takes them
          {"caf[a-d].py", "café.py", false},
          {"caf[a-z].py", "café.py", false},
          {"caf[e-ê].py", "café.py", true},
          {"caf[é].py", "café.py", true},
          // "]" first is a member
          {"caf[]x].py", "café.py", false},
          {"caf[]x].py", "caf].py", true},
          {"caf[]x].py", "cafx.py", true},
          // an equivalence class is the character alone in both locales
          {"caf[[=e=]].py", "café.py", false},
          {"caf[[=a=]].py", "cafa.py", true},
          {"caf[[=a=]].py", "cafA.py", false},
          // no "]": a "[" itself
          {"caf[x.py", "café.py", false},
          {"caf[x.py", "caf[x.py", true},
          {"caf[.py", "caf[.py", true},
          // a bracket takes no name just for its bytes past ASCII
          {"[x]", "café.py", false},
          {"[slug]", "[slug]", false},
          {"[slug]", "s", true},
          // where the name or the pattern is no UTF-8, bash matches bytes
          {"caf?.py", "caf\xe9.py", true},
          {"caf??.py", "caf\xc3\xa9\xff.py", false},
          {"caf???.py", "caf\xc3\xa9\xff.py", true},
          {"caf[é].py", "caf\xc3.py", true},
          {"caf\xc3?", "café", true},
          {"?\xff", "é\xff", false},
      },
      FNM_PERIOD);
  // a leading "." only explicitly, and under FNM_PATHNAME never a "/"
  check(
      {
          {"?afé", ".afé", false},
          {"[.]afé", ".afé", false},
          {"src?caf?.py", "src/café.py", false},
          {"src/*/caf?", "src/é/café", true},
      },
      FNM_PATHNAME | FNM_PERIOD);
}

// A pattern of any length is matched, not taken to match: one past 4,096
// bytes decides a name past ASCII as a short one does.
TEST(Glob, ALongPatternIsMatchedToo) {
  const std::string a(5000, 'a');
  check(
      {
          {a + "?", a + "é", true},
          {a + "[!x]", a + "é", true},
          {a + "[x]", a + "é", false},
          {a + "?", "café", false},
      },
      FNM_PERIOD);
}

// A "[" that opens no bracket expression is a character itself, as bash
// takes it; under FNM_PATHNAME an expression ends within its component, as
// bash matches a path one component at a time (glibc's fnmatch reads
// "[/]" as an expression that no "/" can match). A run of "*" is one.
TEST(Glob, AnUnclosedBracketIsItsCharacter) {
  check(
      {
          {"[[*", "[[x", true},
          {"[[", "[[", true},
          {"[x", "[x", true},
          {"[[x]", "x", true},
          {"[[x]", "[x", false},
          {"[[:alpha:]", "[a", true},
          {"[[:alpha:]", "[[", false},
          {"[]", "[]", true},
          {"[!]", "[!]", true},
          {"[]]", "]", true},
          {"a\\[b]", "a[b]", true},
          {"x**y", "xy", true},
      },
      FNM_PERIOD);
  check({{"a[/]b", "a[/]b", true}, {"[a/b]", "[a/b]", true}, {"[a/b]", "a", false}},
        FNM_PATHNAME | FNM_PERIOD);
  // a pattern of a million unclosed brackets, read once
  const std::string brackets(1u << 20, '[');
  check({{brackets, brackets, true},
         {brackets + "*", brackets + "x", true},
         {brackets, "[[[", false}},
        FNM_PATHNAME | FNM_PERIOD);
}

// What a pattern takes at least: a component that takes more bytes than a
// name holds (255) can match no name; one character of several bytes
// takes its bytes.
TEST(Glob, AComponentTooLongForANameMatchesNone) {
  struct Fit {
    std::string pattern;
    bool fits;
  };
  const Fit rows[] = {
      {std::string(255, 'a'), true},
      {std::string(256, 'a'), false},
      {"*" + std::string(255, '?') + "*", true},
      {std::string(256, '?'), false},
      {std::string(300, '*') + "x", true},
      {"x/" + std::string(128, '\xc3') + std::string(128, '\xa9'), false},
      {std::string(300, '[') + "/x", false},
      {"[" + std::string(1000, 'x') + "]", true},
      {std::string(200, '\\') + std::string(200, '\\'), true},  // escaped: 200 characters
  };
  for (const Fit& r : rows) {
    SCOPED_TRACE(r.pattern.substr(0, 40));
    EXPECT_EQ(wl::names_fit(wl::read_glob(r.pattern, FNM_PATHNAME | FNM_PERIOD)), r.fits);
  }
}

// What a pattern's expansion finds now, as bash finds it: component by
// component, a literal one looked up, a pattern matched against a
// directory's entries ("." only explicitly, "." and ".." never), the
// last any entry (a dangling link too), but before a trailing "/". What
// it cannot list, goes through a link to a directory, or finds past the
// entries it may read, it cannot tell.
TEST(Glob, AnExpansionLooksEachComponentUp) {
  mvtest::TempDir dir;
  mvtest::write_file(dir / "a/[id]/v", "");
  mvtest::make_dirs(dir / "a/d");
  mvtest::make_dirs(dir / ".h");
  mvtest::write_file(dir / "f", "");
  mvtest::symlink("nowhere", dir / "l");
  mvtest::make_dirs(dir / "in");
  mvtest::symlink("../a/d", dir / "in/ld");
  using enum wl::Expansion;
  struct Row {
    std::string pattern;
    wl::Expansion found;
  };
  const Row rows[] = {
      {"a/[id]", Some},
      {"a/[id]/", Some},
      {"a/[x]", None},
      {"a/[id]/v", None},
      {"a/\\[id\\]/v", Some},
      {"*/[d]", Some},
      {"[f]", Some},
      {"[f]/", None},
      {"[l]", Some},
      {"[.]h", None},
      {"?h", None},
      {".[h]", Some},
      {"a/.*", None},
      {"nope/[x]", None},
      {dir / "a/[id]", Some},
      {std::string(300, '[') + "/x", None},
      // a link to a directory: itself, or what the guard does not follow
      {"in/[l]d", Some},
      {"in/[l]d/", Unknown},
      {"in/l[d]/x", Unknown},
      {"in/ld/[x]", None},  // the fixed front, as the guard resolves it
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.pattern.substr(0, 40));
    std::size_t budget = 100;
    EXPECT_EQ(wl::expand_now(r.pattern[0] == '/' ? "/nowhere" : dir.path, r.pattern, budget),
              r.found);
  }
  std::size_t budget = 1;
  EXPECT_EQ(wl::expand_now(dir.path, "a/[id]", budget), Unknown);
  EXPECT_EQ(budget, 0u);
  // (a directory it may not list; root lists it all the same)
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod((dir / "a").c_str(), 0), 0);
    budget = 100;
    EXPECT_EQ(wl::expand_now(dir.path, "a/[id]", budget), Unknown);
    ::chmod((dir / "a").c_str(), 0755);
  }
}

// What a pattern's expansion hands through links past its fixed front, as
// bash expands it: each link a path it hands goes on through (to a further
// component, a trailing "/", or the last where the command goes on from
// it), with the rest of the pattern after it; none on a way that ends in
// nothing or at a dangling link, nor for a link of the fixed front, which
// the guard resolves. Where it cannot tell (past its budget, past the links
// it may note, a loop the system will not follow), what lies past the last
// component the command goes through can be anywhere.
TEST(Glob, AnExpansionGoesOnThroughLinks) {
  mvtest::TempDir dir;
  mvtest::write_file(dir / "a/real/f", "");
  mvtest::symlink("real", dir / "a/lnk");
  mvtest::symlink("real/f", dir / "a/flink");
  mvtest::symlink("nowhere", dir / "a/dangle");
  mvtest::symlink(".", dir / "loop");
  mvtest::make_dirs(dir / "in");
  mvtest::symlink("../a/real", dir / "in/ld");
  mvtest::make_dirs(dir / "many");
  for (int i = 0; i < 300; ++i) mvtest::symlink(".", dir / ("many/l" + std::to_string(i)));
  using enum wl::LastLink;
  const std::string at = wl::escaped_pattern(dir.path) + "/";
  struct Row {
    std::string pattern;
    wl::LastLink last;
    std::vector<std::string> paths;
  };
  const Row rows[] = {
      {"a/l?k/", Itself, {"a/lnk/"}},
      {"a/l?k", Itself, {}},
      {"a/l?k", ToDirectory, {"a/lnk"}},
      {"a/fl?nk", ToDirectory, {}},
      {"a/fl?nk", Followed, {"a/flink"}},
      {"a/d?ngle", Followed, {}},
      {"a/*/f", Itself, {"a/lnk/f"}},
      {"a/*/[f]", Itself, {"a/lnk/[f]"}},
      {"a/*/nope", Itself, {}},
      {"a/l?k/nope/", Itself, {}},
      {"in/ld/*/", Itself, {}},
      {"in/l[d]/*", Itself, {"in/ld/*"}},
      {"lo?p/lo?p/a/l?k/", Itself, {"loop/lo?p/a/l?k/", "loop/loop/a/l?k/", "loop/loop/a/lnk/"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.pattern);
    std::size_t budget = 1000;
    const wl::Through t = wl::through_links(dir.path, r.pattern, r.last, budget);
    std::vector<std::string> expected;
    for (const std::string& p : r.paths) expected.push_back(at + p);
    EXPECT_EQ(t.paths, expected);
    EXPECT_FALSE(t.unknown);
  }
  struct Unknown {
    std::string pattern;
    wl::LastLink last;
    std::size_t budget;
    std::string rest;
  };
  std::string deep;
  for (int i = 0; i < 50; ++i) deep += "lo?p/";
  const Unknown unknown[] = {
      {"a/*/f", Itself, 3, "/f"},
      {"a/*", Followed, 0, ""},
      {"a/*/f/", Itself, 0, "/"},
      {deep + "a", Itself, 100000, "/a"},
      {"many/*/", Itself, 100000, "/"},
  };
  for (const Unknown& u : unknown) {
    SCOPED_TRACE(u.pattern);
    std::size_t budget = u.budget;
    const wl::Through t = wl::through_links(dir.path, u.pattern, u.last, budget);
    EXPECT_EQ(t.unknown, u.rest);
  }
  // A command that goes through nothing past the fixed front looks nothing
  // up.
  std::size_t budget = 0;
  EXPECT_EQ(wl::through_links(dir.path, "a/*", Itself, budget), wl::Through{});
}
