// The sessions files: per session, the hot files of the calls the guard
// stopped since its latest prompt, and what a prompt saying "yes, proceed"
// let through.
//
// Each session has a small file of its own beside the log, so that one
// session's prompt, stop or eviction never touches another's confirmation:
// `.tandrel/wardlet_session_<MD5 of the session id>.json` (the id is outside
// input: its digest names the file, never the id itself),
//   {"stamp": S, "written": N, "session": SESSION_ID,
//    "stopped": [FILE, ...],
//    "confirmed": {"at": T, "files": [FILE, ...]}}
// "stopped" holds the hot files (resolved paths) of the calls the guard
// stopped (asked about or blocked) since the session's latest prompt, at
// most KEEP_STOPPED_FILES; "confirmed", when there is one, the files a
// prompt saying "yes, proceed" let through and the time T of that prompt.
// N is when the file was written (nanoseconds since the epoch): the files of
// the newest KEEP_SESSIONS sessions stay. S is the file's modification time
// as its writer left it: a file touched since (a prompt hook's first step)
// confirms nothing, and the next writer drops what it held. The writers
// take the sessions' own lock (not the log's, which a recorder rewriting a
// large log holds for long) and flush each file before it replaces the old.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wardlet/writing.hpp"

namespace mv::wardlet {

inline constexpr std::size_t KEEP_SESSIONS = 64;
inline constexpr std::size_t KEEP_STOPPED_FILES = 256;
inline constexpr std::size_t MAX_SESSION_ID_BYTES = 256;
// A confirmation ends at the session's next prompt, and at the latest this
// long after the prompt that gave it.
inline constexpr std::int64_t CONFIRM_SECONDS = 30 * 60;

// The path of the sessions file of `session_id` in `data_dir`.
std::string session_file(const std::string& data_dir, std::string_view session_id);

// Whether a prompt confirms: it begins with "yes, proceed" in any letter
// case (after blanks), followed by its end or by a character that is no
// letter or digit.
bool confirms(std::string_view prompt);

// The files the confirmation of `session_id` lets through at `now`; nullopt
// when it has none that counts: none stored, its prompt more than
// CONFIRM_SECONDS ago or in the future, the file not as its writer left it,
// or a file its next prompt could not end (its directory not writable, the
// file no regular file, immutable or append-only).
std::optional<std::vector<std::string>> confirmed_files(const std::string& data_dir,
                                                        std::string_view session_id,
                                                        std::int64_t now);

// Records a prompt of a session: it ends the session's confirmation and its
// list of stopped files; a confirming prompt turns that list, when there is
// one, into the session's confirmation at `now`. The prompt first touches
// the session's file, which ends its confirmation even when the hook goes no
// further (the lock not taken within `wait`, the hook killed); a file that
// cannot be rewritten is removed. Nothing is written where the session has
// no file (nothing was stopped). Returns "" or the lines for standard error.
std::string record_prompt(const std::string& data_dir, std::string_view session_id, bool confirming,
                          std::int64_t now, std::chrono::milliseconds wait = RECORD_LOCK_WAIT);

// Adds the hot files of a call the guard stopped to the session's list (the
// data directory is created when missing), waiting at most `wait` for the
// lock; a new session's file evicts the oldest beyond KEEP_SESSIONS.
// Returns "" or the warning.
std::string record_stopped(const std::string& data_dir, std::string_view session_id,
                           const std::vector<std::string>& files,
                           std::chrono::milliseconds wait = STOP_LOCK_WAIT);

}  // namespace mv::wardlet
