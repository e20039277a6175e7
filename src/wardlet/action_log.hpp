// The attention log, `.tandrel/chat_action_graph.json`: a JSON object whose
// "actions" list records what the agent read and edited, each action an
// object {"kind": ..., "ts": epoch seconds, "payload": {"file": ...}}. The
// guard reads it; `wardlet --record` (a PostToolUse hook) appends to it, and
// other tools may write it too, so members it does not know are kept.
//
// Reading. Only the four kinds below count. "ts" is a whole number: a missing
// or false-like value is 0, true is 1, a number is cut toward zero, a string
// holding a whole decimal number is read as one. An action whose "kind" is
// no string, whose "payload" is no object, whose "file" is no non-empty
// string, or whose "ts" is none of these (or beyond 64 bits) is skipped on
// its own. So is one whose value is a NaN or Infinity token or an integer
// beyond 64 bits where one of those fields is read: a bad record never makes
// the whole log unreadable. A lone surrogate escape ("\ud800") reads as a
// NUL, which no file name holds, so an action whose "kind", "file" or "ts"
// holds one counts for nothing; the recorder, which reads by these rules
// too, keeps it with "\u0000" in its place. Text after the log's JSON
// document is not read.
// A log that is not JSON at all, starts with a byte-order mark, nests deeper
// than the JSON reader's limit, or is no object with an "actions" list is
// damaged: the guard warns on every call that can reach its project, and
// the recorder replaces it with the actions it can still read in it.
// Of the counted actions the guard keeps at most the KEEP_ACTIONS newest,
// as the recorder keeps them (the latest times, of equal times the later
// ones), so that a log the recorder did not write costs a call no more than
// one it did; how many it left is said. Reading costs the parse of the text
// and little per action: one parser serves every log of a call, and only
// the files of the actions kept are copied out of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs.hpp"
#include "wardlet/writing.hpp"

namespace mv::wardlet {

// What --record keeps: the actions of the last day (older ones weigh less
// than 2^-24 of a new one), at most this many, the newest.
inline constexpr std::int64_t KEEP_SECONDS = 24 * 3600;
inline constexpr std::size_t KEEP_ACTIONS = 10000;

// A counted action: one of the weighted kinds, with a file (a view into the
// parsed log that holds it) and a time.
struct ActionRef {
  int weight = 0;     // "read" 2, "read_cache_hit" 1, "register_edit" 8, "edit_observation" 5
  bool read = false;  // a read, else an edit
  std::string_view file;
  std::int64_t ts = 0;
};
// The counted actions of a log, as views, with what they point into.
struct LogView {
  std::vector<ActionRef> actions;
  std::shared_ptr<const void> owner;
};

// How reading a data directory's log went: read (its newest `max_actions`
// counted actions, in order, and the number of older ones left), missing,
// larger than the bytes the reader may still spend (not read), one the
// guard may not open (permissions: its errno in `err`), or damaged: no
// regular file, or no log (text that is no JSON document, a top level that
// is no object, "actions" that is no list). Text after the log's JSON
// document is not read: the document counts. The views of a read log point
// into a block of its own: they outlive the next read.
enum class LogState { Read, Missing, TooLarge, Unreadable, Damaged };
struct LogRead {
  LogState state = LogState::Missing;
  int err = 0;            // Unreadable: why
  std::size_t bytes = 0;  // what was read
  std::size_t left = 0;   // counted actions beyond the newest `max_actions`, not kept
  std::optional<LogView> view;
};
LogRead read_attention_log(const std::string& data_dir, std::size_t max_bytes,
                           std::size_t max_actions = KEEP_ACTIONS);

// What one guard call reads at most: this many logs, this many bytes of
// logs in all, of each log its KEEP_ACTIONS newest counted actions, and
// this many counted actions in all (scoring and matching cost about as many
// records: ten logs the recorder filled).
// The log is read whole, so a runaway file cannot exhaust memory: the
// recorder reads at most READ_LOG_BYTES of it too (a larger one is damaged
// to it, and replaced). Messages give the bytes in whole MiB.
inline constexpr std::size_t READ_LOGS = 64;
inline constexpr std::size_t READ_LOG_BYTES = 64u << 20;
static_assert(READ_LOG_BYTES % (1u << 20) == 0);
inline constexpr std::size_t READ_ACTIONS = 10 * KEEP_ACTIONS;

// The newest KEEP_ACTIONS counted actions of a data directory's log, in
// order; nullopt when it is missing, larger than READ_LOG_BYTES or damaged
// (see above).
std::optional<LogView> read_attention_log_view(const std::string& data_dir);

// Appends one action ("read" or "register_edit") at time `now` to the log of
// `data_dir` (created with its directory when missing), under an exclusive
// lock (waiting at most `wait` for it), and rewrites the log whole through a
// temporary file beside it, flushed to the disk before it replaces the log:
// actions older than KEEP_SECONDS, or whose time cannot be read, go, and of
// the rest at most the KEEP_ACTIONS newest stay (equal times keep the later
// ones), in their order. A log that cannot be read as one is replaced, and a
// warning is returned, and the actions still readable in it are kept (each
// whole action object that can be told apart); text after the log's JSON
// document goes, with a warning too. So is any failure to write returned.
// A log that is there but could not be read (another user's, an I/O error;
// the guard names it "[not read: REASON]") is no damaged one: it stays as it
// is, nothing is recorded, and the line saying so is returned, as for a lock
// not taken. One that is no regular file, or larger than READ_LOG_BYTES, is
// replaced as damaged.
// Returns "" on success; `written`, when given, tells whether the log was
// written (a warning may come with a written log).
// Temporary files older than ten minutes that a killed writer left in the
// data directory go.
std::string record_action(const std::string& data_dir, std::string_view kind,
                          const std::string& file, std::int64_t now,
                          std::chrono::milliseconds wait = RECORD_LOCK_WAIT,
                          bool* written = nullptr);

}  // namespace mv::wardlet
