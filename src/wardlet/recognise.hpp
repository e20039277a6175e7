// Which tool calls can destroy file content, and which files they name.
//
// A Bash command is read as a shell reader would at every command start (the
// start of the text or of a line, after ";", "&", "|", "(", a "{" word or a
// backquote, then optional blanks; a separator counts wherever it stands,
// inside quotes too). Transparent wrappers (sudo, command, env, nice, nohup,
// time, xargs, with their option words and env's NAME=value words) are
// skipped; a path-qualified or escaped verb ("/bin/rm", "\rm") is the verb.
//
// Hard (destroys content outright): rm with a short option word holding r, R
// or f (any letter case) or --recursive/--force; find ... -delete on the same
// line; ": > file"; truncate; dd if=/dev/zero; mkfs and mkfs.*; shred.
// Soft: every other rm at a command start, and any ">" redirection that is
// not an append, wherever it stands.
//
// Targets are shell words with one level of quotes and backslash escapes
// removed, in the order they appear: the non-option operands of rm (also an
// rm that is not at a command start, such as "git rm"), truncate and shred,
// the of= operand of dd, the start paths of a find that deletes, and the word
// after a ">" redirection ("&N" duplications are not files). Verbs compare
// without letter case for recognition, but only the lower-case names yield
// targets (a shell would not find "RM"). Nothing is expanded: no globs, no
// variables, no tilde (the attention scoring resolves paths).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace mv::wardlet {

inline constexpr std::string_view EDIT_TOOL = "Edit";
inline constexpr std::string_view BASH_TOOL = "Bash";
bool is_write_tool(std::string_view tool);  // "Write", "NotebookEdit"

struct Recognition {
  bool hard = false;
  bool soft = false;
  std::vector<std::string> targets;  // raw, in order of appearance
  bool destructive() const { return hard || soft; }
};

// Reads one Bash command. Linear in the length of the command.
Recognition recognise_command(std::string_view cmd);

// The raw target paths of a guarded call: the non-blank string values of
// "file_path", "path" and "notebook_path" of `tool_input` (stripped; other
// types are ignored), then, for a Bash call, the targets of its command.
std::vector<std::string> target_paths(const json::Value& tool_input,
                                      const Recognition* command = nullptr);

}  // namespace mv::wardlet
