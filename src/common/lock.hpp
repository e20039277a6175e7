// Exclusive locks on lock files, with a bounded wait: a hook that waits for a
// lock must give up before its caller's timeout runs the call unguarded.
#pragma once

#include <chrono>
#include <string>

namespace mv::fs {

// An exclusive flock() held until the record goes out of scope (or is
// moved from). `fd` is -1 when it is not held, with the reason in `err`
// (ETIMEDOUT when the wait ran out).
struct FileLock {
  int fd = -1;
  int err = 0;
  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();
  bool held() const { return fd >= 0; }
};

// Locks the lock file at `path` (created when missing), waiting at most
// `wait` for another holder to let go. A path that is no regular file (a
// link, a FIFO, a directory planted there) is replaced by a fresh file
// renamed onto it; its target is never opened. A directory that cannot be
// removed leaves the lock on `fallback_dir` instead, which every taker then
// locks (none when it is empty). The lock holds only once the path still
// names the file locked.
FileLock lock_file(const std::string& path, std::chrono::milliseconds wait,
                   const std::string& fallback_dir = {});

}  // namespace mv::fs
