// What a find whose expression is a plain conjunction of name tests, -type
// and the depth bounds removes below one start path: each path decided by
// itself, as find decides it on its walk, with find's own matching (fnmatch
// with no flags, so that wildcards match a leading "." and -path's "*" a
// "/"; FNM_CASEFOLD for -iname and -ipath).
#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs.hpp"
#include "wardlet/narrowing.hpp"

namespace mv::wardlet {

namespace {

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

// One element of a pattern: a character, "?", "*", or a bracket
// expression (its text, brackets included).
struct Element {
  enum class Kind { Char, Any, Star, Set } kind;
  char c = 0;
  std::string_view set;
};

// Where the bracket expression opening at p[i] ends (past its "]"); npos
// when it has no end, and the "[" stands for itself.
std::size_t bracket_end(std::string_view p, std::size_t i) {
  std::size_t k = i + 1;
  if (k < p.size() && (p[k] == '!' || p[k] == '^')) ++k;
  if (k < p.size() && p[k] == ']') ++k;  // a "]" first is one of its characters
  while (k < p.size() && p[k] != ']') {
    if (p[k] == '\\' && k + 1 < p.size()) {
      k += 2;
    } else if (p[k] == '[' && k + 1 < p.size() &&
               (p[k + 1] == ':' || p[k + 1] == '=' || p[k + 1] == '.')) {
      const char kind = p[k + 1];
      const std::size_t close = p.find(std::string{kind, ']'}, k + 2);
      if (close == std::string_view::npos) return std::string_view::npos;
      k = close + 2;
    } else {
      ++k;
    }
  }
  return k < p.size() ? k + 1 : std::string_view::npos;
}

std::vector<Element> elements(std::string_view p) {
  std::vector<Element> out;
  for (std::size_t i = 0; i < p.size();) {
    const char c = p[i];
    if (c == '*') {
      out.push_back({Element::Kind::Star});
      ++i;
    } else if (c == '?') {
      out.push_back({Element::Kind::Any});
      ++i;
    } else if (c == '\\' && i + 1 < p.size()) {
      out.push_back({Element::Kind::Char, p[i + 1]});
      i += 2;
    } else if (c == '\\') {
      // a backslash at the end: taken as anything, so as never to miss
      out.push_back({Element::Kind::Any});
      ++i;
    } else if (c == '[') {
      const std::size_t end = bracket_end(p, i);
      if (end == std::string_view::npos) {
        out.push_back({Element::Kind::Char, c});
        ++i;
      } else {
        out.push_back({Element::Kind::Set, 0, p.substr(i, end - i)});
        i = end;
      }
    } else {
      out.push_back({Element::Kind::Char, c});
      ++i;
    }
  }
  return out;
}

char folded(char c, bool casefold) {
  return casefold ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c;
}

bool element_takes(const Element& e, char c, bool casefold) {
  switch (e.kind) {
    case Element::Kind::Char: return folded(e.c, casefold) == folded(c, casefold);
    case Element::Kind::Any: return true;
    case Element::Kind::Star: return true;
    case Element::Kind::Set: {
      const std::string set(e.set);
      const char one[2] = {c, '\0'};
      return ::fnmatch(set.c_str(), one, casefold ? FNM_CASEFOLD : 0) == 0;
    }
  }
  return true;
}

// Whether `pattern` matches some string that starts with `front`: the
// pattern's elements are run over `front` as an automaton, and any of them
// still alive at its end can go on to match some rest (a bracket that
// matches no character at all is counted as alive).
bool matches_some_extension(std::string_view pattern, std::string_view front, bool casefold) {
  const std::vector<Element> es = elements(pattern);
  const std::size_t n = es.size();
  std::vector<char> alive(n + 1, 0), next(n + 1, 0);
  // a "*" may match nothing: what follows it is alive with it
  auto close_over_stars = [&](std::vector<char>& set) {
    for (std::size_t i = 0; i < n; ++i)
      if (set[i] && es[i].kind == Element::Kind::Star) set[i + 1] = 1;
  };
  alive[0] = 1;
  close_over_stars(alive);
  for (char c : front) {
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (!alive[i] || !element_takes(es[i], c, casefold)) continue;
      next[es[i].kind == Element::Kind::Star ? i : i + 1] = 1;
      any = true;
    }
    if (!any) return false;
    close_over_stars(next);
    alive.swap(next);
  }
  return true;
}

bool test_matches(const FindTest& t, std::string_view subject, bool any_suffix) {
  const bool casefold = case_blind(t);
  if (locale_may_differ(t.pattern, subject, casefold)) return true;
  if (any_suffix) return matches_some_extension(t.pattern, subject, casefold);
  return ::fnmatch(t.pattern.c_str(), std::string(subject).c_str(), casefold ? FNM_CASEFOLD : 0) ==
         0;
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
bool passes(const FindNarrowing& n, std::string_view rel, std::size_t depth, char type,
            bool any_suffix) {
  if (depth < n.min_depth || depth > n.max_depth) return false;
  if (type != 0 && !n.types.empty() && n.types.find(type) == std::string::npos) return false;
  const std::string_view name = rel.empty() ? start_name(n.start) : fs::after_last_slash(rel);
  std::string path;
  for (const FindTest& t : n.tests) {
    const bool whole = t.kind == FindTest::Kind::Path || t.kind == FindTest::Kind::IPath;
    if (whole && path.empty()) path = printed_path(n.start, rel);
    if (!test_matches(t, whole ? std::string_view(path) : name, any_suffix)) return false;
  }
  return true;
}

}  // namespace

bool find_removes(const FindNarrowing& n, std::string_view rel, char type, bool any_suffix) {
  std::size_t depth = rel.empty() ? 0 : 1;
  for (char c : rel) depth += c == '/';
  if (passes(n, rel, depth, type, any_suffix)) return true;
  if (!n.below || rel.empty()) return false;
  // a recursive removal of a directory above it: the start, then each
  // directory of rel's on the way down
  std::size_t d = 0;
  for (std::size_t at = 0;; ++d) {
    if (passes(n, rel.substr(0, at == 0 ? 0 : at - 1), d, 'd', false)) return true;
    const std::size_t slash = rel.find('/', at);
    if (slash == std::string_view::npos) return false;
    at = slash + 1;
  }
}

}  // namespace mv::wardlet
