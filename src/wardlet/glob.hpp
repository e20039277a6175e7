// Shell pattern matching as the user's shell matches, not as the guard's C
// locale does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mv::wardlet {

// A pattern read once, to be matched against many names or paths: where
// each of its bracket expressions ends, as the shell reads them (one with
// no end is a "[" itself, which the C library's matcher would look for
// again at each character it tries, to the end of the pattern), and how
// many bytes each of its components takes at least (a literal character
// its bytes, a "?" or a bracket expression one, a "*" none), so that a
// subject too short for it is passed over without matching. Matching it
// then costs at most its length times the subject's.
struct Glob {
  // As fnmatch is handed it: a "[" that opens no bracket expression
  // escaped, a "^" that opens one spelled "!" (bash takes either for
  // "not", glibc's fnmatch the "^" for itself when POSIXLY_CORRECT is set).
  std::string spelled;
  // Per component (between the "/"s under FNM_PATHNAME, else the whole
  // pattern), the least bytes a subject's component takes.
  std::vector<std::size_t> least;
  int flags = 0;
  // It holds a "?" or a bracket expression, which in UTF-8 takes one
  // character of one or more bytes.
  bool wide = false;
  bool star = false;  // it holds a "*"
  bool operator==(const Glob&) const = default;
};

// `pattern` read for fnmatch's `flags`: under FNM_PATHNAME a bracket
// expression ends within its component, as the shell, which matches a path
// one component at a time, reads it.
Glob read_glob(std::string_view pattern, int flags);

// Whether a name can match `g`: none of its components takes more bytes
// than a name holds (NAME_MAX). The shell leaves a word whose pattern can
// match nothing as it was written.
bool names_fit(const Glob& g);

// The steps matching `g` against a subject of `bytes` costs fnmatch at
// most: their lengths' sum, or their product where a "*" has it try the
// rest of the pattern at each character.
inline std::size_t match_cost(const Glob& g, std::size_t bytes) {
  return g.star ? g.spelled.size() * (bytes + 1) : g.spelled.size() + bytes;
}

// Whether `g` matches `subject` as bash does in a UTF-8 locale or in the C
// locale: a match in either counts. In UTF-8 a "?" or a bracket expression
// takes one character, which may be several bytes ("caf?.py" matches
// "café.py"), classes know the letters past ASCII, and a range takes the
// characters between its ends by code point (bash's default
// globasciiranges); in C each takes one byte. A name or a pattern that is
// no UTF-8 bash matches by bytes, as the C locale does. A leading "^" in a
// bracket expression is "not", as "!" is, whatever POSIXLY_CORRECT says.
bool glob_matches(const Glob& g, const std::string& subject);
// The same for a pattern matched once: read, then matched.
bool glob_matches(std::string_view pattern, const std::string& subject, int flags);

// What the shell's expansion of a target's pattern (its quoted pattern
// characters escaped by a backslash) finds now, from the directory `dir`
// for a relative one, looked up as bash looks it up: component by
// component, a pattern matched against the entries of each directory its
// front found (a leading "." only explicitly, "." and ".." never), a
// literal one looked up as it is, the last one any entry and the others
// directories (the last too, before a trailing "/"). Unknown where a
// directory on the way cannot be listed, where it goes through a link to a
// directory past the pattern's fixed front (the guard matches a pattern
// against the paths it names below that front, and reaches what such a
// link leads to only by what through_links adds), or past `budget` (which
// it spends: one an entry read, and for a match what it may cost fnmatch,
// counted in entries).
enum class Expansion { None, Some, Unknown };
Expansion expand_now(const std::string& dir, std::string_view pattern, std::size_t& budget);

// What a command does with a link its word's last component names: takes
// the link itself (rm, unlink, find's start), goes on to what it leads to
// where that is a directory (find -H or -L at its start, rsync's
// destination), or whatever it leads to (it opens, writes or changes it: a
// redirection, truncate, chmod, a copy's destination).
enum class LastLink : std::uint8_t { Itself, ToDirectory, Followed };

// The paths the shell's expansion of a target's pattern (spelled as
// expand_now's) hands through links to directories past the pattern's
// fixed front: the guard matches a pattern against the paths the hot files
// resolve to, where such a link's name does not stand. Looked up as
// expand_now looks up, from `dir`, but on through each such link, for
// every path the expansion hands (a dangling end passed over).
struct Through {
  // Each link a path the expansion hands goes through (to a further
  // component, a trailing "/", or where `last` says the command goes on
  // from the link its last component names), with the rest of the pattern
  // after it: a target's pattern, which the guard resolves through the
  // link.
  std::vector<std::string> paths;
  // Where the look-up cannot tell what a directory past the fixed front
  // holds (it cannot list it, or past `budget` or the links it may note),
  // any entry there may be a link leading anywhere, and so may any below
  // it: every link found counts as handed, and this is the rest of the
  // pattern after the last component the command goes through, spelled as
  // the pattern is (empty, or "/" alone, where that is the last), which
  // such a link can reach.
  std::optional<std::string> unknown;
  bool operator==(const Through&) const = default;
};
// Spends `budget` as expand_now does; a pattern none of whose components
// past its fixed front the command goes through costs nothing.
Through through_links(const std::string& dir, std::string_view pattern, LastLink last,
                      std::size_t& budget);

}  // namespace mv::wardlet
