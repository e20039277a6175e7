// Shell pattern matching as the user's shell matches, not as the guard's C
// locale does.
#pragma once

#include <string>

namespace mv::wardlet {

// Whether `pattern` matches `subject` with fnmatch's `flags`, or could in
// the user's locale: there a "?" or a bracket expression takes one
// character, which in UTF-8 is several bytes ("caf?.py" matches "café.py"),
// so against a subject with a byte past ASCII each of them may take one
// byte or more (never a "/" under FNM_PATHNAME), wherever the pattern's
// other characters fit.
bool glob_matches(const std::string& pattern, const std::string& subject, int flags);

}  // namespace mv::wardlet
