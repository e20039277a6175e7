// Which tool calls can destroy file content, and which files they name.
//
// A Bash command is read the way a shell reads it: words with their quotes
// and backslash escapes removed, "#" comments to the end of the line,
// here-document bodies as data, command substitutions ("$(...)", backquotes,
// "<(...)") and the STRING of "sh|bash|zsh|dash ... -c STRING" as commands of
// their own. A command starts at the start of the text, after ";", "&", "|",
// a line feed, "(" and "{" and after the words "!", "if", "then", "do",
// "else", "elif", "while" and "until"; leading NAME=value words and the
// transparent wrappers (sudo, command, env, nice, nohup, time, xargs,
// busybox, exec, timeout with its duration, each with its option words) are
// skipped; a path-qualified verb ("/bin/rm") is the verb.
//
// Hard (destroys content outright): rm with a short option word holding r, R
// or f (any letter case) or --recursive/--force, before or after its
// operands; find with -delete, or with -exec/-execdir/-ok/-okdir running such
// an rm; ": > file"; truncate; dd if=/dev/zero; mkfs and mkfs.*; shred.
// Soft: every other rm (also run by find -exec), and any redirection that
// overwrites a file (">", ">|", "&>", ">&file"; not ">>", not ">&2").
//
// Targets, in the order they appear: the non-option operands of rm (also an
// rm that is not the command, such as "git rm"), truncate and shred, the of=
// operand of dd, the start paths of a find that deletes, and the file of an
// overwriting redirection. Verbs compare without letter case for
// recognition, but only the lower-case names yield targets (a shell would
// not find "RM"). "~", "~/...", "$HOME", "${HOME}", "$PWD" and "${PWD}" at the
// start of a target expand (HOME as given, PWD the directory the command runs
// in); other variables and "~user" stay as written. A "cd DIR" moves the
// directory that later relative targets of the same text start from ("cd"
// alone and "cd -" leave it unknown: they start from the session's directory
// again). An unquoted "*", "?" or "[" makes the target a pattern.
// Targets read from standard input (xargs rm) are out of reach.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace mv::wardlet {

inline constexpr std::string_view EDIT_TOOL = "Edit";
inline constexpr std::string_view BASH_TOOL = "Bash";
bool is_write_tool(std::string_view tool);  // "Write", "NotebookEdit"

struct Target {
  // A path as written (relative ones start from the session's directory), or
  // for a pattern the shell pattern, with quoted pattern characters and
  // backslashes escaped by a backslash.
  std::string path;
  bool pattern = false;
  // Read from a shell command: expanded already ("~" in a tool's path field
  // is expanded when the path is resolved).
  bool from_command = false;
  bool operator==(const Target&) const = default;
};

struct Recognition {
  bool hard = false;
  bool soft = false;
  std::vector<Target> targets;  // in order of appearance
  bool destructive() const { return hard || soft; }
};

// Reads one Bash command; `home` is what "~" and "$HOME" expand to (nothing
// expands without it). Linear in the length of the command.
Recognition recognise_command(std::string_view cmd,
                              const std::optional<std::string>& home = std::nullopt);

// The targets of a guarded call: the non-blank string values of "file_path",
// "path" and "notebook_path" of `tool_input` (stripped; other types are
// ignored), then, for a Bash call, the targets of its command.
std::vector<Target> target_paths(const json::Value& tool_input,
                                 const Recognition* command = nullptr);

}  // namespace mv::wardlet
