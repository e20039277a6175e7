// What a find whose expression is a plain conjunction of name tests, -type
// and the depth bounds removes below one start path: each path decided by
// itself, as find decides it on its walk, with find's own matching (fnmatch
// with no flags, so that wildcards match a leading "." and -path's "*" a
// "/"; FNM_CASEFOLD for -iname and -ipath).
#include <fnmatch.h>
#include <limits.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/fs.hpp"
#include "wardlet/glob.hpp"
#include "wardlet/narrowing.hpp"

namespace mv::wardlet {

namespace {

// The bytes of a test's pattern that cost as much as deciding a path: a
// path's name or its components are a few dozen.
constexpr std::size_t PATTERN_BYTES = 32;

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool case_blind(const FindTest& t) {
  return t.kind == FindTest::Kind::IName || t.kind == FindTest::Kind::IPath;
}

// The guard matches in the C locale, the user's find in theirs: on a name
// with bytes past ASCII, "?" and brackets may take a character of several
// bytes, and case folding reaches letters past ASCII. There the guard
// cannot know, and counts it as a match.
bool locale_may_differ(std::string_view pattern, std::string_view subject, bool casefold) {
  return !is_ascii(subject) && (casefold || pattern.find_first_of("?[") != std::string_view::npos);
}

}  // namespace

FindTest find_test(FindTest::Kind kind, std::string pattern) {
  FindTest t{kind, std::move(pattern), {}};
  t.glob = read_glob(t.pattern, case_blind(t) ? FNM_CASEFOLD : 0);
  return t;
}

bool locale_decides(const FindTest& t) {
  return (case_blind(t) && !is_ascii(t.pattern)) || t.pattern.find("[=") != std::string::npos ||
         t.pattern.find("[.") != std::string::npos;
}

namespace {

bool test_matches(const FindTest& t, std::string_view subject) {
  if (locale_may_differ(t.pattern, subject, case_blind(t))) return true;
  return glob_matches(t.glob, std::string(subject));
}

// The name -name tests of the start path itself: its last component,
// trailing slashes aside ("a/" is "a"); "/" for a path of slashes only.
std::string_view start_name(std::string_view start) {
  const std::size_t last = start.find_last_not_of('/');
  if (last == std::string_view::npos) return start.empty() ? start : "/";
  return fs::after_last_slash(start.substr(0, last + 1));
}

// The path as find prints it, and -path tests: the start as written, then
// "/" (none after a start that ends in one) and `rel`.
std::string printed_path(std::string_view start, std::string_view rel) {
  std::string out(start);
  if (rel.empty()) return out;
  if (!out.ends_with('/')) out += '/';
  out += rel;
  return out;
}

// Whether the path `rel` below the start, at `depth`, of `type`, passes
// every test.
bool passes(const FindNarrowing& n, std::string_view rel, std::size_t depth, char type) {
  if (depth < n.min_depth || depth > n.max_depth) return false;
  if (type != 0 && !n.types.empty() && n.types.find(type) == std::string::npos) return false;
  const std::string_view name = rel.empty() ? start_name(n.start) : fs::after_last_slash(rel);
  std::string path;
  for (const FindTest& t : n.tests) {
    const bool whole = t.kind == FindTest::Kind::Path || t.kind == FindTest::Kind::IPath;
    if (whole && path.empty()) path = printed_path(n.start, rel);
    if (!test_matches(t, whole ? std::string_view(path) : name)) return false;
  }
  return true;
}

}  // namespace

bool find_removes(const FindNarrowing& n, std::string_view rel, char type) {
  std::size_t depth = rel.empty() ? 0 : 1;
  for (char c : rel) depth += c == '/';
  if (passes(n, rel, depth, type)) return true;
  if (!n.below || rel.empty()) return false;
  // a recursive removal of a directory above it: the start, then each
  // directory of rel's on the way down
  std::size_t d = 0;
  for (std::size_t at = 0;; ++d) {
    if (passes(n, rel.substr(0, at == 0 ? 0 : at - 1), d, 'd')) return true;
    const std::size_t slash = rel.find('/', at);
    if (slash == std::string_view::npos) return false;
    at = slash + 1;
  }
}

std::size_t deciding_cost(const FindNarrowing& n) {
  std::size_t cost = 1;
  for (const FindTest& t : n.tests) {
    const bool whole = t.kind == FindTest::Kind::Path || t.kind == FindTest::Kind::IPath;
    // (one that no name, or no path, is long enough for is passed over)
    if (t.glob.least[0] <= (whole ? std::size_t{PATH_MAX} : std::size_t{NAME_MAX}))
      cost += t.glob.spelled.size() / PATTERN_BYTES;
  }
  return cost;
}

std::string deciding_key(const FindNarrowing& n) {
  // (the start counts whole for tests of the whole path, else by the name
  // -name tests of the start itself, which a recursive removal takes too)
  bool whole = false;
  for (const FindTest& t : n.tests)
    whole = whole || t.kind == FindTest::Kind::Path || t.kind == FindTest::Kind::IPath;
  std::string key = n.types + '\0' + std::to_string(n.min_depth) + '\0' +
                    std::to_string(n.max_depth) + (n.below ? "r" : "-") + (whole ? "w" : "n") +
                    std::string(whole ? std::string_view(n.start) : start_name(n.start));
  for (const FindTest& t : n.tests) {
    key += '\0';
    key += static_cast<char>('0' + static_cast<int>(t.kind));
    key += t.pattern;
  }
  return key;
}

}  // namespace mv::wardlet
