// What a recognition finds: the targets of a command and what it does to
// them. The shell reader fills these in; the guard and the attention
// lookups read them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mv::wardlet {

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

// Whether a target's pattern holds a "*", "?" or "[" that no backslash
// escapes.
bool has_unescaped_glob(std::string_view pattern);

// Whether `name`, a file's last component, is one of the locks of the
// guard's own state: a descriptor opened on one, even for reading
// ("exec 9<...lock; flock 9"), can hold it, so any redirection onto one
// touches the state.
bool is_state_lock(std::string_view name);

struct Recognition {
  bool hard = false;
  bool soft = false;
  std::vector<Target> targets;  // in order of appearance
  // Files the command writes to without destroying them, locks, moves,
  // links, or changes the permissions or attributes of: an appending
  // redirection (">>", "&>>", "<>"), any redirection onto a lock of the
  // guard's state (is_state_lock), tee's files, flock's lock file, the
  // sources of a hard link, and
  // what the verbs of the handlers changes_operands, moves and copies_into
  // reach (a destination directory by its entries). The guard's own state
  // may be none of these; they are no destructive targets.
  std::vector<Target> state_targets;
  // The reader stopped before the end of the command (its budget, its
  // nesting limit, or another of its limits): the rest it did not read counts
  // as touching every file below the session's directory, which is why the
  // recognition is then at least soft and its last target is ".".
  bool unread_rest = false;
  // The command runs the guard's own recorder ("wardlet ... --record").
  bool runs_recorder = false;
  bool destructive() const { return hard || soft; }
};

}  // namespace mv::wardlet
