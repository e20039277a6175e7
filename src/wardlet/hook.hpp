// The guard (a PreToolUse hook) and the recorder (a PostToolUse and
// UserPromptSubmit hook).
//
// The guard reads the pending tool call, and allows it (silent), warns or
// blocks with a message naming the high-attention files it would destroy. In
// Claude Code's words: a shell command's warning is an answer on standard
// output asking the user to confirm ("permissionDecision": "ask"), a block is
// exit status 2 with the message on standard error, which Claude Code hands
// the model, and on standard output as well. A file tool's warning is a
// notice ("systemMessage") and the edit goes ahead: Claude Code's checkpoints
// can undo it. The guard reads the log the recorder writes, every log above a
// target and every known log below a directory target; their records add up.
// A message names a file relative to the session's directory when it lies
// inside it, else absolute. A log it cannot read (damaged, or past what one
// call reads) makes a call that can reach its files at least a warning that
// names it. Of the logs one call reads, the recorder's own comes first, then
// the most recently recorded.
//
// A shell command it asks about or blocks is noted with the session (its hot
// files); a prompt that begins with "yes, proceed" confirms those, and until
// the session's next prompt (30 minutes at most) a guarded call whose hot
// files were all among them goes ahead with a notice of what was let through.
// A call that reaches the guard's own data directory or its list of known
// logs (the directory that holds the list, or a file of the list's in it; not
// a directory above it, which goes with the installation; a shell command
// also when it only writes to, locks, moves, links or changes the permissions
// of it or a file in it), or runs its recorder, is blocked while any file is
// hot, whatever was confirmed.
//
// Both fail open on what they cannot read: a payload that is no JSON
// document, and a call they do not handle, end with status 0. An error that
// stops the guard's check halfway asks instead (see evaluate). How a run is
// set up (the environment, the clock, the waits) is in settings.hpp.
#pragma once

#include <string>
#include <string_view>

#include "wardlet/settings.hpp"

namespace mv::wardlet {

// What the guard makes of a call: it lets it be (silent), warns (asks the
// user, or lets an edit go ahead with a notice) or blocks it (HARD BLOCK).
enum class Status { Allow = 0, Warn = 1, Block = 2 };

struct Verdict {
  Status status = Status::Allow;
  std::string message;  // empty when allowed; ends with a line feed
  // The call goes ahead and the message is a notice to the user: a file
  // tool's warning (the edit can be rewound), or a call whose hot files the
  // user confirmed with 'yes, proceed'.
  bool goes_ahead = false;
};

// The guard's verdict on one payload text (what Claude Code writes to the
// hook's standard input). A call it stops is noted in its session's file
// (at most stop_lock_wait is spent on that). A call it takes but cannot
// finish checking (an error stops the check) is a warning, as one it cannot
// place is: the guard does not know what the call reaches.
Verdict evaluate(std::string_view payload, const HookSettings& settings);

// What the command writes for a verdict: the answer on standard output, the
// text for standard error, and the exit status.
struct HookAnswer {
  std::string out;
  std::string err;
  int status = 0;
};
HookAnswer answer(const Verdict& v);

// --record: appends the read or edit of a PostToolUse payload to the
// attention log, or notes whether a UserPromptSubmit payload's prompt
// confirms its session. The project's own ".tandrel" is not written through
// when it is a link or leads out of the project. Returns what goes to
// standard error ("" when all went well).
std::string record(std::string_view payload, const HookSettings& settings);

}  // namespace mv::wardlet
