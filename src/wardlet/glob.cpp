#include "wardlet/glob.hpp"

#include <fnmatch.h>
#include <locale.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace mv::wardlet {

namespace {

// The UTF-8 locale the shell's matching is read in beside the C locale:
// glibc's C.UTF-8, whose classes are Unicode's and whose ranges run by
// code point, as bash's do. None where the system lacks it.
locale_t utf8_locale() {
  static const locale_t utf8 = ::newlocale(LC_ALL_MASK, "C.UTF-8", locale_t{});
  return utf8;
}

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

// `pattern` with the "^" that opens a bracket expression spelled "!": bash
// takes either for "not", glibc's fnmatch the "^" for itself when
// POSIXLY_CORRECT is in the environment.
std::string negations_spelled(std::string pattern, int flags) {
  const bool escapes = (flags & FNM_NOESCAPE) == 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\' && escapes) {
      ++i;
    } else if (pattern[i] == '[') {
      const std::size_t end = bracket_end(pattern, i, escapes);
      if (end == std::string::npos) continue;
      if (pattern[i + 1] == '^') pattern[i + 1] = '!';
      i = end;
    }
  }
  return pattern;
}

bool spelled_matches(const std::string& pattern, const std::string& subject, int flags) {
  if (::fnmatch(pattern.c_str(), subject.c_str(), flags) == 0) return true;
  // ("*" and the pattern's own characters take the same bytes in either
  // locale, and so does a name of ASCII alone)
  if (pattern.find_first_of("?[") == std::string::npos || !past_ascii(subject)) return false;
  const locale_t utf8 = utf8_locale();
  // (without one the guard cannot tell: it counts as a match)
  if (utf8 == locale_t{}) return true;
  const locale_t was = ::uselocale(utf8);
  const bool matches = ::fnmatch(pattern.c_str(), subject.c_str(), flags) == 0;
  ::uselocale(was);
  return matches;
}

}  // namespace

bool glob_matches(const std::string& pattern, const std::string& subject, int flags) {
  if (pattern.find("[^") == std::string::npos) return spelled_matches(pattern, subject, flags);
  return spelled_matches(negations_spelled(pattern, flags), subject, flags);
}

}  // namespace mv::wardlet
