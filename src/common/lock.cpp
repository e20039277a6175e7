#include "common/lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

#include "common/fs.hpp"

namespace mv::fs {

namespace {

using Clock = std::chrono::steady_clock;

// Takes the lock on `f` before `deadline`, polling: flock() itself cannot
// be given a time. The pause grows from 1 ms to 16 ms, so that a lock let go
// soon is taken soon and a long wait costs little. `f` is closed on failure.
bool take(int f, Clock::time_point deadline, int& err) {
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (::flock(f, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      err = errno;
      break;
    }
    const auto now = Clock::now();
    if (now >= deadline) {
      err = ETIMEDOUT;
      break;
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    if (pause < std::chrono::milliseconds(16)) pause *= 2;
  }
  ::close(f);
  return false;
}

}  // namespace

FileLock::FileLock(FileLock&& other) noexcept : fd(std::exchange(other.fd, -1)), err(other.err) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) ::close(fd);
    fd = std::exchange(other.fd, -1);
    err = other.err;
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd >= 0) ::close(fd);
}

FileLock lock_file(const std::string& path, std::chrono::milliseconds wait,
                   const std::string& fallback_dir) {
  const auto deadline = Clock::now() + wait;
  FileLock lock;
  for (int attempt = 0; attempt < 20; ++attempt) {
    int f = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    struct stat st;
    if (f >= 0 && (::fstat(f, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(f);
      f = -1;
      errno = EINVAL;
    }
    if (f < 0) {
      lock.err = errno;
      struct stat here;
      if (::lstat(path.c_str(), &here) != 0) {
        if (errno == ENOENT) continue;  // gone meanwhile
        return lock;
      }
      if (S_ISREG(here.st_mode)) return lock;  // a plain failure (permissions)
      if (S_ISDIR(here.st_mode)) {
        if (::rmdir(path.c_str()) == 0) continue;
        if (fallback_dir.empty()) return lock;
        const int d = ::open(fallback_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (d < 0) {
          lock.err = errno;
          return lock;
        }
        if (take(d, deadline, lock.err)) lock.fd = d;
        return lock;
      }
      try {
        write_file_atomic(path, "");
      } catch (const WriteError&) {
        return lock;
      }
      continue;
    }
    if (!take(f, deadline, lock.err)) return lock;
    struct stat now;
    if (::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
      lock.fd = f;
      return lock;
    }
    ::close(f);  // replaced meanwhile: lock the file that is there now
  }
  // Replaced under every attempt: not held, and the reason must not read as
  // success.
  if (lock.err == 0) lock.err = EAGAIN;
  return lock;
}

}  // namespace mv::fs
