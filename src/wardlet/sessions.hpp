// The sessions file: per session, the hot files of the calls the guard
// stopped since its latest prompt, and what a prompt saying "yes, proceed"
// let through.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mv::wardlet {

// The sessions file, `.tandrel/wardlet_sessions.json` beside the log, under
// the log's lock:
//   {"stamp": S,
//    "confirmed": {SESSION_ID: {"at": T, "files": [FILE, ...]}, ...},
//    "stopped": {SESSION_ID: [FILE, ...], ...}}
// "stopped" holds the hot files (resolved paths) of the calls the guard
// stopped (asked about or blocked) in a session since its latest prompt;
// "confirmed" the files a prompt saying "yes, proceed" let through, and the
// time T of that prompt. Each map keeps the newest KEEP_SESSIONS sessions,
// a session at most KEEP_STOPPED_FILES files. Other members are kept. S is
// the file's modification time as its writer left it: a file touched since
// (a prompt hook's first step) confirms nothing until it is rewritten.
inline constexpr std::string_view CONFIRM_FILE = "wardlet_sessions.json";
inline constexpr std::size_t KEEP_SESSIONS = 64;
inline constexpr std::size_t KEEP_STOPPED_FILES = 256;
inline constexpr std::size_t MAX_SESSION_ID_BYTES = 256;
// A confirmation ends at the session's next prompt, and at the latest this
// long after the prompt that gave it.
inline constexpr std::int64_t CONFIRM_SECONDS = 30 * 60;

// Whether a prompt confirms: it begins with "yes, proceed" in any letter
// case (after blanks), followed by its end or by a character that is no
// letter or digit.
bool confirms(std::string_view prompt);

// The files the confirmation of `session_id` lets through at `now`; nullopt
// when it has none that counts: none stored, its prompt more than
// CONFIRM_SECONDS ago or in the future, the file not as its writer left it,
// or its directory not writable (where its next prompt could not end it).
std::optional<std::vector<std::string>> confirmed_files(const std::string& data_dir,
                                                        std::string_view session_id,
                                                        std::int64_t now);

// Records a prompt of a session: it ends the session's confirmation and its
// list of stopped files; a confirming prompt turns that list, when there is
// one, into the session's confirmation at `now`. When the file cannot be
// rewritten it is removed. Nothing is written where no sessions file exists
// (nothing was stopped). Returns "" or the warning, as record_action.
std::string record_prompt(const std::string& data_dir, std::string_view session_id, bool confirming,
                          std::int64_t now);

// Adds the hot files of a call the guard stopped to the session's list
// (the data directory is created when missing). Returns "" or the warning.
std::string record_stopped(const std::string& data_dir, std::string_view session_id,
                           const std::vector<std::string>& files);

}  // namespace mv::wardlet
