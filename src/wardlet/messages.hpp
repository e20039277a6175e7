// The wording of the guard's messages (messages.cpp): each names the
// verdict and the operation, lists the hot files and the unread logs, and
// closes with what happens next and how to bypass the guard. Every message
// ends with a line feed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wardlet/attention.hpp"

namespace mv::wardlet::detail {

// A log the guard could not read, or read only in part, as a message names
// it: damaged, or what it left unread.
struct UnreadLog {
  std::string path;  // the log file, as a message names it
  std::string left;  // "" when it is damaged
};

// How a message names a shell command: "bash: " and its first 120
// characters, blanks around them stripped.
std::string shell_label(std::string_view command);

// What a log left unread, as a message says it: the logs or bytes one call
// reads were spent, or its counted actions, or `left` older actions lie
// beyond the `kept` newest.
std::string left_by_bytes();
std::string left_by_actions();
std::string left_older(std::size_t left, std::size_t kept);
// A log the guard may not open: why, as the system says it.
std::string left_unreadable(int err);

// How the message closes: a shell command asks for (or is refused without)
// the user's confirmation; a file tool's edit goes ahead with a notice.
enum class Closing { Block, Ask, Notice };

// The message on a call that reaches hot files (`top`, their last touch
// shown in minutes before `now`) or logs the guard could not read.
// `unplaced`: the move (as written, "cd \"$BUILD\"") that the guard could
// not place and after which alone some of the files are reached, for a
// line under them saying so; "" when the files are certain.
std::string message(Closing closing, const std::string& op_label, const std::vector<Attention>& top,
                    std::int64_t now, const std::vector<UnreadLog>& unread,
                    std::string_view unplaced = {});

// The block of a call that reaches the guard's own state: its data
// directory, or its recorder. No confirmation lets it through.
// `what` says what the call does to it.
std::string state_message(const std::string& op_label, const std::string& what,
                          const std::vector<Attention>& top, std::int64_t now,
                          std::string_view unplaced = {});

// What a confirmed session's call shows the user as it goes ahead.
std::string confirmed_message(const std::string& op_label, const std::vector<Attention>& top,
                              std::int64_t now, const std::vector<UnreadLog>& unread,
                              std::string_view unplaced = {});

// The warning on a call the guard cannot check (it cannot place it, or an
// error stopped the check), for `reason`: a shell command waits for the
// user's confirmation, a file tool's edit goes ahead.
std::string unchecked_message(const std::string& op_label, bool file_tool,
                             const std::string& reason);

}  // namespace mv::wardlet::detail
