// What the writers of the guard's state share: the names of its files and
// locks, how long each writer waits for its lock, taking a lock with a
// bounded wait, the temporary files killed writers leave, and the way they
// word a file they cannot read. The formats themselves have their homes in
// action_log, sessions and log_registry.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/fs.hpp"
#include "common/lock.hpp"

namespace mv::wardlet {

using fs::DATA_DIR_NAME;

// In a data directory (`.tandrel`, or TD_DATA_DIR): the attention log and its
// lock, which the recorder waits at most RECORD_LOCK_WAIT for, then gives up
// with one line on standard error.
inline constexpr std::string_view ATTENTION_FILE = "chat_action_graph.json";
inline constexpr std::string_view LOG_LOCK = "chat_action_graph.json.lock";
inline constexpr std::chrono::milliseconds RECORD_LOCK_WAIT{10000};
// The sessions files and their lock. The guard waits at most
// STOP_LOCK_WAIT for it to store a stopped call's hot files: the verdict
// never waits longer; a stop not stored is one the phrase cannot confirm.
inline constexpr std::string_view SESSION_FILE_PREFIX = "wardlet_session_";
inline constexpr std::string_view SESSIONS_LOCK = "wardlet_sessions.lock";
// The one file every session once shared: it confirms nothing, and the
// writers of the sessions files remove it.
inline constexpr std::string_view OLD_SESSIONS_FILE = "wardlet_sessions.json";
inline constexpr std::chrono::milliseconds STOP_LOCK_WAIT{1000};

// In the installation's data directory: the list of known logs and its
// lock, which a writer waits at most KNOWN_LOGS_LOCK_WAIT_MS for.
inline constexpr std::string_view KNOWN_LOGS_FILE = "wardlet_logs.json";
inline constexpr std::string_view KNOWN_LOGS_LOCK = "wardlet_logs.json.lock";
inline constexpr int KNOWN_LOGS_LOCK_WAIT_MS = 2000;

}  // namespace mv::wardlet

namespace mv::wardlet::detail {

// Makes the data directory and takes the lock `lock_name` in it, waiting at
// most `wait` for another holder (a lock path that is no regular file is
// replaced; a directory there that cannot be removed leaves the lock on the
// data directory itself). "" once held, else the line for standard error.
std::string lock_for_writing(const std::string& data_dir, std::string_view lock_name,
                             std::chrono::milliseconds wait, fs::FileLock& lock);

// Why a lock at `lock_path` was not taken (`err` from fs::FileLock): "another
// process held LOCK for N s" when the wait ran out, else "cannot lock LOCK:
// REASON". Every lock of the guard's files words it so.
std::string lock_failure(const std::string& lock_path, std::chrono::milliseconds wait, int err);

// Temporary files a killed writer left beside the data directory's files
// go once they are older than this.
inline constexpr std::int64_t STALE_TMP_SECONDS = fs::STALE_TEMPORARY_SECONDS;
// Removes the atomic writer's temporary files in `dir` of the outputs
// `output` accepts by name, that are stale at `now` (every entry but a
// directory). For a writer holding its lock: no write of its own is under
// way then.
void sweep_stale_tmp(const std::string& dir,
                     const std::function<bool(std::string_view output_name)>& output,
                     std::int64_t now);

// Why a file the recorder rewrites could not be read (not when it is missing).
std::string unreadable_because(const fs::ReadResult& r);

}  // namespace mv::wardlet::detail
