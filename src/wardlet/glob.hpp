// Shell pattern matching as the user's shell matches, not as the guard's C
// locale does.
#pragma once

#include <string>

namespace mv::wardlet {

// Whether `pattern` matches `subject` with fnmatch's `flags` as bash does
// in a UTF-8 locale or in the C locale: a match in either counts. In UTF-8
// a "?" or a bracket expression takes one character, which may be several
// bytes ("caf?.py" matches "café.py"), classes know the letters past ASCII,
// and a range takes the characters between its ends by code point (bash's
// default globasciiranges); in C each takes one byte. A name or a pattern
// that is no UTF-8 bash matches by bytes, as the C locale does. A leading
// "^" in a bracket expression is "not", as "!" is, whatever
// POSIXLY_CORRECT says.
bool glob_matches(const std::string& pattern, const std::string& subject, int flags);

}  // namespace mv::wardlet
