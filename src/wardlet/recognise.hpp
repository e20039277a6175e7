// Which files a Bash command can destroy.
//
// A command is read the way a shell reads it: words with their quotes and
// backslash escapes removed (ANSI-C quoting, "$'...'", read as bash reads
// it, locale quoting, $"...", as the double-quoted text), "#" comments to
// the end of the line, here-document bodies as data, brace expressions
// ("src/{a,b}.py", "{1..3}") expanded, and command substitutions ("$(...)",
// backquotes, "<(...)", also inside "$((...))", an arithmetic command
// "((...))" and a here-document whose delimiter is unquoted) as commands of
// their own. A command starts at the start of the
// text, after ";", "&", "|", a line feed, "(" and "{", after the reserved
// words that open a command ("!", "if", "then", "do", "else", "elif",
// "while", "until", any number of them), "coproc [NAME]" and a function's
// "function NAME"; leading NAME=value words are skipped.
//
// The vocabulary is in tables (src/wardlet/wrappers.cpp, verbs.cpp and
// output.cpp), not here: WRAPPERS, the transparent wrappers skipped with
// their option words, clustered or not, and their own operands (a wrapper
// may stand before words that start a command: "time ! cmd"), or whose
// command is a command line (su -c, watch's words, parallel's template with
// its arguments); VERBS, the verbs with their strength, their spelling and
// a handler that finds their targets, runs the text they hand a shell (a
// "-c" string, eval's words, a here-document or here-string of a shell with
// no script) or moves the directory relative targets start from; and
// WRITERS, the commands whose output is known, which a shell they are piped
// into reads as commands ("echo ... | sh", "cat <<EOF | sh", a group's
// output: "(echo ...) | sh"), and the filters that pass on the names a find
// lists. Such a text is read once: the substitutions in it were read where
// they stood. A verb written path-qualified ("/bin/rm") is the verb; one in
// another letter case counts for its strength (where its row allows it) but
// yields no targets (a shell would not find "RM"). An rm that is not the
// command ("git rm") names the files after it: the word "rm" or a path
// ending in "/rm", nothing else.
//
// Hard verbs destroy content outright (also rm with a short option word
// holding r, R or f, in any letter case, or --recursive/--force, before or
// after its operands; find with -delete, or running a hard command by
// -exec, -execdir, -ok or -okdir; ": > file"; dd from /dev/zero,
// /dev/urandom, /dev/random or /dev/null); soft ones overwrite or remove,
// as does any redirection that overwrites a file (">", ">|", "&>",
// ">&file"; not ">>", not ">&2"). Targets come in the order they appear:
// the verbs' operands (options and their values left out), the start paths
// of a find that deletes ("." when it names none) and the file of an
// overwriting redirection. "~", "~/...", "$HOME", "${HOME}", "$PWD",
// "${PWD}", "~+", "$(pwd)", "`pwd`", "~-" and the directory stack's "~N",
// "~+N" and "~-N" at the start of a target expand (HOME as given, PWD the
// directory the command runs in, "~-" the one "cd -" would go to, "~N" an
// entry the command pushed, any other one where the reader does not
// follow); other variables and "~user" stay as written.
//
// Directories: "cd DIR" and "pushd DIR" move the directory that later
// relative targets start from when DIR is an existing directory (or one a
// mkdir of the text made); a cd that would fail leaves it. "cd -" returns to
// the directory the last move left; "cd -" before any move, "cd" alone,
// pushd's rotations and a cd to a word only the shell expands go where the
// reader does not follow, and a cd to the top of the work tree to one of a
// few places (Directories); "pushd -n DIR" moves nothing; popd returns to
// where the matching pushd was, or to what "pushd -n" put there where that
// is a directory ("popd -n" stays); a change to the stack the reader does
// not follow ("dirs -c", a rotation, a new shell's) leaves it unknown. A cd
// holds until the end of its shell: of "( ... )", a substitution, a -c
// string or fed text, a pipeline's command or one sent to the background,
// of a wrapped command ("env -C DIR" moves for its own command only), and
// of a coproc; "{ ...; }"
// is no shell of its own.
//
// An unquoted "*", "?" or "[" makes the target a pattern. Targets read from
// standard input (xargs rm) are out of reach, but for the names a find lists
// (with no -printf, -ls or -exec of its own) into xargs and on to a verb,
// also through the filters of WRITERS: they begin with find's start paths,
// which are targets too ("find src -type f | xargs rm -f" removes below
// src).
//
// A text handed to a shell is read, brace expressions expanded, the
// directory a cd went to written out before each relative target, and a cd
// that needs no look-up of its own (into a directory a mkdir made or one
// known already) followed, within a budget of a few times the command's
// length, and nesting deeper than a fixed limit is stepped over; so is a
// command word that brace expansion makes too many words of, and directories
// a mkdir makes or a cd looks up past the number the reader keeps. What was
// read before stands, and what lies beyond is not read, which makes the
// command at least soft with the session's directory (".") as its last
// target: the unread rest may touch any file below it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wardlet/targets.hpp"

namespace mv::wardlet {

// Reads one Bash command; `home` is what "~" and "$HOME" expand to (nothing
// expands without it); `cwd` is the session's directory, where a cd looks for
// its directory (empty: the process's). Linear in the length of the command.
Recognition recognise_command(std::string_view cmd,
                              const std::optional<std::string>& home = std::nullopt,
                              const std::string& cwd = {});

}  // namespace mv::wardlet
