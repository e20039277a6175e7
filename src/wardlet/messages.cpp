// The wording of the guard's messages: the verdict and the operation, the
// hot files and the unread logs a message lists, and the lines that close
// it. What a call gets is the guard's to decide (hook.cpp); how it is said
// lives here, in one place, so that every message words a file, a log and
// the way out alike.
#include "wardlet/messages.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.hpp"

namespace mv::wardlet::detail {

namespace {

// What a message shows of a shell command: its first characters.
constexpr std::size_t LABEL_CHARS = 120;

// `command` cut as a message shows it.
std::string_view shown(std::string_view command) {
  return text::strip(text::cp_prefix(command, LABEL_CHARS));
}

// Minutes since `last_ts`, rounded half to even; "?" for an unknown time.
std::string minutes_ago(std::int64_t now, std::int64_t last_ts) {
  if (last_ts == 0) return "?";
  const __int128 diff = static_cast<__int128>(now) - last_ts;
  const double minutes = std::nearbyint(static_cast<double>(diff) / 60.0);
  return std::to_string(static_cast<long long>(minutes));
}

// The files a message lists.
std::string file_list(const std::vector<Attention>& top, std::int64_t now) {
  std::string m = "\nThe following high-attention files will be affected:\n\n";
  for (const auto& e : top) {
    std::string parts;
    if (e.rec.reads) parts += "read " + std::to_string(e.rec.reads) + "\u00d7";
    if (e.rec.edits) {
      if (!parts.empty()) parts += ", ";
      parts += "edited " + std::to_string(e.rec.edits) + "\u00d7";
    }
    m += "  " + e.path + "  [" + parts + ", last touched " + minutes_ago(now, e.rec.last_ts) +
         " min ago]\n";
  }
  return m;
}

constexpr std::size_t LISTED_LOGS = 4;

// The logs a message names as unread.
std::string unread_list(const std::vector<UnreadLog>& unread) {
  if (unread.empty()) return {};
  std::string m =
      "\nThese attention logs could not be read, so the files they know may be affected:\n\n";
  for (std::size_t i = 0; i < unread.size() && i < LISTED_LOGS; ++i)
    m += "  " + unread[i].path +
         (unread[i].left.empty() ? "  [damaged]\n" : "  [not read: " + unread[i].left + "]\n");
  if (unread.size() > LISTED_LOGS)
    m += "  (and " + std::to_string(unread.size() - LISTED_LOGS) + " more)\n";
  return m;
}

// The line under the files listed when some are reached only after a move
// the guard could not place: the move, cut as an operation is, on one line.
// (That place need not be in the project: the targets after a move reach
// files from beside it, "cd \"$D\" && rm -rf ../src", or from far above,
// "cd \"$D\" && rm -rf tmp" from "/" with the project under /tmp.)
std::string unplaced_line(std::string_view move) {
  std::string line(shown(move));
  std::replace_if(
      line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return "\nThe guard cannot tell where this leads; the files reached through it are affected "
         "only if it leads to a place from which the command reaches them: " +
         line + "\n";
}

// The files a message lists, and the line on a move the guard could not
// place after which some are reached.
std::string files(const std::vector<Attention>& top, std::int64_t now, std::string_view unplaced) {
  if (top.empty()) return {};
  return file_list(top, now) + (unplaced.empty() ? std::string() : unplaced_line(unplaced));
}

// The message's head: the verdict, the operation and the files listed.
std::string head(std::string_view sev, const std::string& op_label,
                 const std::vector<Attention>& top, std::int64_t now,
                 const std::vector<UnreadLog>& unread, std::string_view unplaced) {
  return std::string("Mossvane Wardlet [") + std::string(sev) + "]\nOperation: " + op_label + "\n" +
         files(top, now, unplaced) + unread_list(unread);
}

constexpr std::string_view BYPASS =
    "\n  (To bypass: start Claude Code with TD_WARDLET=0 in its environment)\n";

}  // namespace

std::string message(Closing closing, const std::string& op_label, const std::vector<Attention>& top,
                    std::int64_t now, const std::vector<UnreadLog>& unread,
                    std::string_view unplaced) {
  std::string m = head(closing == Closing::Block ? "HARD BLOCK" : "WARNING", op_label, top, now,
                       unread, unplaced);
  switch (closing) {
    case Closing::Block:
      m += "\nThis operation cannot be undone.\n"
           "Please type 'yes, proceed' to confirm. Do not run another command with the same "
           "effect; ask the user.\n";
      break;
    case Closing::Ask:
      m += "\nThis operation cannot be undone.\n"
           "Please confirm with the user before proceeding: a prompt saying 'yes, proceed' "
           "confirms. Do not run another command with the same effect.\n";
      break;
    case Closing::Notice:
      m += "\nThe edit goes ahead; Claude Code's checkpoints (/rewind) can undo it.\n";
      break;
  }
  m += BYPASS;
  return m;
}

std::string state_message(const std::string& op_label, const std::string& what,
                          const std::vector<Attention>& top, std::int64_t now,
                          std::string_view unplaced) {
  std::string m = "Mossvane Wardlet [HARD BLOCK]\nOperation: " + op_label + "\n";
  m += files(top, now, unplaced);
  m += "\nIt " + what + ": it would erase what the guard knows.\n";
  m += "\nThis operation cannot be undone.\n"
       "Only the user can run it, in their own shell. Do not run another command with the same "
       "effect; ask the user.\n";
  m += BYPASS;
  return m;
}

std::string confirmed_message(const std::string& op_label, const std::vector<Attention>& top,
                              std::int64_t now, const std::vector<UnreadLog>& unread,
                              std::string_view unplaced) {
  return head("CONFIRMED", op_label, top, now, unread, unplaced) +
         "\nLet through: the user's last prompt said 'yes, proceed'.\n";
}

std::string unchecked_message(const std::string& op_label, bool file_tool,
                             const std::string& reason) {
  std::string m = "Mossvane Wardlet [WARNING]\nOperation: " + op_label +
                  "\n\nThe guard cannot check this call: " + reason + ".\n";
  m += file_tool ? "\nThe edit goes ahead; Claude Code's checkpoints (/rewind) can undo it.\n"
                 : "\nPlease confirm with the user before proceeding.\n";
  m += BYPASS;
  return m;
}

std::string shell_label(std::string_view command) {
  return "bash: " + std::string(shown(command));
}

std::string left_by_bytes() {
  return "one call reads " + std::to_string(READ_LOGS) + " logs, " +
         std::to_string(READ_LOG_BYTES >> 20) + " MiB";
}

std::string left_by_actions() {
  return "one call reads " + std::to_string(READ_ACTIONS) + " actions";
}

std::string left_older(std::size_t left, std::size_t kept) {
  return std::to_string(left) + " older actions beyond its newest " + std::to_string(kept);
}

std::string left_unreadable(int err) { return std::strerror(err); }

}  // namespace mv::wardlet::detail
