// What the writers of the data directory's files share: taking a lock in it
// with a bounded wait, the temporary files killed writers leave there, and
// the way they word a file they cannot read.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/fs.hpp"
#include "common/lock.hpp"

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
inline constexpr std::int64_t STALE_TMP_SECONDS = 600;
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
