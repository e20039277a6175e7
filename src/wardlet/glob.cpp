#include "wardlet/glob.hpp"

#include <fnmatch.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace mv::wardlet {

namespace {

// Past this length a pattern is not widened (each bracket is looked for
// its end, which costs the rest of the pattern): it counts as matching.
constexpr std::size_t MAX_WIDENED = 4096;

bool past_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// Where the bracket expression opening at pattern[open] ends (the index of
// its "]"), as fnmatch reads one: a leading "!" or "^", then a "]" that is
// a member, classes ("[:alpha:]", "[=e=]", "[.x.]") and escaped characters
// inside; npos when it has no end, and the "[" is then an ordinary
// character.
std::size_t bracket_end(std::string_view pattern, std::size_t open, bool escapes) {
  std::size_t i = open + 1;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) ++i;
  if (i < pattern.size() && pattern[i] == ']') ++i;
  for (; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == ']') return i;
    if (c == '\\' && escapes) {
      ++i;
    } else if (c == '[' && i + 1 < pattern.size() &&
               (pattern[i + 1] == ':' || pattern[i + 1] == '=' || pattern[i + 1] == '.')) {
      const char kind[] = {pattern[i + 1], ']', '\0'};
      const std::size_t close = pattern.find(kind, i + 2);
      if (close == std::string_view::npos) return std::string_view::npos;
      i = close + 1;
    }
  }
  return std::string_view::npos;
}

// `pattern` with each "?" and each bracket expression that no backslash
// escapes made "?*": one byte or more. Empty when it has none.
std::string widened(std::string_view pattern, int flags) {
  const bool escapes = (flags & FNM_NOESCAPE) == 0;
  std::string out;
  bool any = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\' && escapes && i + 1 < pattern.size()) {
      out.append(pattern.substr(i, 2));
      ++i;
      continue;
    }
    std::size_t end = i;
    if (c == '[') end = bracket_end(pattern, i, escapes);
    if (c == '?' || (c == '[' && end != std::string_view::npos)) {
      out += "?*";
      any = true;
      i = end;
    } else {
      out += c;
    }
  }
  return any ? out : std::string();
}

}  // namespace

bool glob_matches(const std::string& pattern, const std::string& subject, int flags) {
  if (::fnmatch(pattern.c_str(), subject.c_str(), flags) == 0) return true;
  if (pattern.find_first_of("?[") == std::string::npos || !past_ascii(subject)) return false;
  if (pattern.size() > MAX_WIDENED) return true;
  const std::string wide = widened(pattern, flags);
  return !wide.empty() && ::fnmatch(wide.c_str(), subject.c_str(), flags) == 0;
}

}  // namespace mv::wardlet
