// The attention logs this installation knows: `wardlet_logs.json` in the
// installation's data directory (beside the executables, where td keeps its
// data), so that the guard can read the logs of sessions started below a
// directory a command deletes:
//   {"logs": [DATA_DIR, ...]}
// each DATA_DIR the resolved directory that holds a log, the latest added
// last. The recorder adds its log when it writes it and it is not listed
// yet; a rewrite keeps the newest KEEP_KNOWN_LOGS and drops the entries
// whose log is gone. It is rewritten whole through a temporary file,
// flushed to the disk before it is renamed into place, under its own lock,
// which a writer waits for at most LOCK_WAIT_MS.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mv::wardlet {

inline constexpr std::string_view KNOWN_LOGS_FILE = "wardlet_logs.json";
inline constexpr std::size_t KEEP_KNOWN_LOGS = 1000;
inline constexpr int KNOWN_LOGS_LOCK_WAIT_MS = 2000;

// The data directories listed in `registry_dir`'s file, as listed (absolute
// paths only); none when it is missing or cannot be read.
std::vector<std::string> known_logs(const std::string& registry_dir);

// Adds `data_dir` (resolved here) to the list in `registry_dir` when it is
// not listed yet. Returns "" or the one line for standard error saying why
// it could not be written.
std::string add_known_log(const std::string& registry_dir, const std::string& data_dir);

}  // namespace mv::wardlet
