// The attention logs this installation knows: `wardlet_logs.json` in the
// installation's data directory (beside the executables, where td keeps its
// data), so that the guard can read the logs of sessions started below a
// directory a command deletes:
//   {"logs": [{"dir": DATA_DIR, "recorded": SECONDS}, ...]}
// the newest first, each DATA_DIR the resolved directory that holds a log,
// SECONDS (epoch) when its recorder last wrote it, as far as the list knows.
//
// The recorder notes its log each time it has written it. A log listed with
// a time at most KNOWN_LOG_REFRESH_SECONDS old is left as it is: the list is
// read, not rewritten, so a busy session costs one rewrite a minute, not one
// per record. Otherwise the entry moves to the front with the new time. So
// the list is ordered by last record to within that interval: a log keeps
// its place among the KEEP_KNOWN_LOGS kept while fewer other logs recorded
// more than the interval after it last did.
//
// A rewrite keeps the newest KEEP_KNOWN_LOGS and drops the entries whose log
// is gone. It is written whole through a temporary file, flushed to the disk
// before it is renamed into place, under its own lock (KNOWN_LOGS_LOCK), for
// which a writer waits at most KNOWN_LOGS_LOCK_WAIT_MS; a lock path that is
// no regular file is replaced, and a directory there that cannot be removed
// leaves the lock on the data directory itself, as for `.tandrel`'s locks.
// Temporary files a killed writer left go once older than ten minutes.
//
// Reading costs the same whatever the file holds: at most the first
// MAX_KNOWN_LOGS_BYTES of it (1,000 entries of PATH_MAX bytes take 4 MiB,
// 12 MiB with every character escaped as non-ASCII) and the first
// KEEP_KNOWN_LOGS entries are read; the parse stops there. Of a larger file,
// or one damaged part-way, the entries complete before that point count;
// the next rewrite leaves a list of its own. A list of plain paths
// ({"logs": [DATA_DIR, ...]}, no entry an object) is the form earlier
// versions wrote, oldest first: what is read of it is taken last entry
// first, its times unknown (0), so a rewrite keeps its newest. An entry
// that is no absolute path is skipped; one that is not in normal form (".",
// "..", repeated or trailing slashes) is read as it resolves, and a
// directory listed twice counts once, where it first appears.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wardlet/writing.hpp"

namespace mv::wardlet {

inline constexpr std::size_t KEEP_KNOWN_LOGS = 1000;
inline constexpr std::size_t MAX_KNOWN_LOGS_BYTES = 16u << 20;
inline constexpr std::int64_t KNOWN_LOG_REFRESH_SECONDS = 60;

// The data directories listed in `registry_dir`'s file, newest first (see
// above for what is read); none when it is missing or cannot be read.
std::vector<std::string> known_logs(const std::string& registry_dir);

// Notes that the log in `data_dir` (resolved here) was written at `now`:
// lists it, or moves it to the front when its time is stale. Returns "" or
// the one line for standard error saying why the list could not be written.
std::string add_known_log(const std::string& registry_dir, const std::string& data_dir,
                          std::int64_t now);

// Whether `name` is a file the list's writer makes in its directory (the
// list, its lock, or a temporary file of its own).
bool is_known_logs_file(std::string_view name);

}  // namespace mv::wardlet
