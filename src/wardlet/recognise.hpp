// Which tool calls can destroy file content, and which files they name.
//
// A Bash command is read the way a shell reads it: words with their quotes
// and backslash escapes removed (the escapes of ANSI-C quoting, "$'...'",
// read as bash reads them), "#" comments to the end of the line,
// here-document bodies as data, brace expressions ("src/{a,b}.py",
// "{1..3}") expanded, command substitutions ("$(...)", backquotes, "<(...)",
// also inside "$((...))", an arithmetic command "((...))" and a
// here-document whose delimiter is unquoted) as commands of their own. Text
// a shell is handed runs as commands too: the STRING of
// "sh|bash|zsh|dash|ksh|mksh|ash ... -c STRING" (options may be clustered: "-ec",
// "-eo pipefail -c") and of "flock FILE -c STRING", the here-document or
// here-string of a shell with no script ("sh <<EOF", "bash <<<'...'"), the
// words of "eval", and literal text piped into such a shell ("... | sh",
// "| bash -s"): the words of echo (its escapes read, unless "-E") or of
// printf (its format applied to its arguments), or the here-document or
// here-string of cat, also through a "cat" with no file operand, and what
// the commands of a group write ("(echo ...) | sh", "{ echo ...; } | sh").
// Such a
// text is read once: the substitutions in it were read where they stood. A
// command starts at the start of the text, after ";", "&", "|", a line feed,
// "(" and "{" and after the words "!", "if", "then", "do", "else", "elif",
// "while" and "until" (any number of them), "coproc [NAME]" and a
// function's "function NAME"; leading NAME=value words and
// the transparent wrappers (sudo, command, builtin, env, nice, nohup, time,
// xargs, busybox, exec, setsid, stdbuf, ionice, timeout with its duration,
// chrt with its priority, taskset with its mask or cpu list, flock with its
// file or descriptor, each with its option words, clustered or not) are
// skipped (and words that start a command after them: "time ! cmd"), also
// in front of the command find runs; a path-qualified verb
// ("/bin/rm") is the verb. A "wardlet" verb with "--record" (or an
// abbreviation of it) among its words runs the guard's own recorder.
//
// Hard (destroys content outright): rm with a short option word holding r, R
// or f (any letter case) or --recursive/--force, before or after its
// operands; find with -delete, or with -exec/-execdir/-ok/-okdir running a
// hard command (find's expression words that take an argument, as "-name
// PATTERN", consume it); ": > file"; truncate; dd from /dev/zero,
// /dev/urandom, /dev/random or /dev/null; mkfs and mkfs.*; shred. Soft:
// every other rm (also run by find -exec), unlink, any other dd with of=,
// tee without -a, and any redirection that overwrites a file (">", ">|",
// "&>", ">&file"; not ">>", not ">&2").
//
// Targets, in the order they appear: the non-option operands of rm (also an
// rm that is not the command, such as "git rm": the word "rm" or a path
// ending in "/rm"), unlink, tee, truncate, shred
// and mkfs, the of= operand of dd, the start paths of a find that deletes
// ("." when it names none), and the file of an overwriting redirection.
// Verbs compare without letter case for recognition, but only the lower-case
// names yield targets (a shell would not find "RM"). "~", "~/...", "$HOME",
// "${HOME}", "$PWD", "${PWD}", "~+", "$(pwd)", "`pwd`" and "~-" at the
// start of a target expand (HOME as given, PWD the directory the command
// runs in, "~-" the one "cd -" would go to); other variables and "~user"
// stay as written.
//
// Directories: "cd DIR" and "pushd DIR" move the directory that later
// relative targets start from when DIR is an existing directory (or one a
// mkdir of the text made); a cd that would fail leaves it. "cd -" returns to
// the directory the last move left (the session's directory at first); "cd"
// alone and pushd's rotations go back to the session's directory; "pushd -n
// DIR" moves nothing; popd returns to where the matching pushd was ("popd
// -n" stays). A cd holds until the end of its shell: of "( ... )", a
// substitution, a -c string or fed text, a pipeline's command or one sent to
// the background, of a wrapped command ("env -C DIR" moves for its own
// command only), and of a coproc; "{ ...; }" is no shell of its own.
//
// An unquoted "*", "?" or "[" makes the target a pattern. Targets read from
// standard input (xargs rm) are out of reach, but for the names a find lists
// (with no -printf, -ls or -exec of its own) into xargs and on to rm,
// unlink, shred or truncate, also through filters between them (grep,
// sort, uniq, head, tail, sed, awk, cut, tr): they begin with find's start
// paths, which are targets too ("find src -type f | xargs rm -f" removes
// below src).
//
// A text handed to a shell is read, brace expressions expanded, the
// directory a cd went to written out before each relative target, and a cd
// that needs no look-up of its own (into a directory a mkdir made or one
// known already) followed, within a budget of a few times the command's
// length, and nesting deeper than a
// fixed limit is stepped over; so is a command word that brace expansion
// makes too many words of, and directories a mkdir makes or a cd looks up
// past the number the reader keeps. What was read before stands, and what lies
// beyond is not read, which makes the command at least soft with the
// session's directory (".") as its last target: the unread rest may touch
// any file below it.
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
