// Locks with a bounded wait: taken once the holder lets go within the wait,
// given up (ETIMEDOUT) when it does not.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>

#include "common/lock.hpp"
#include "support/test_support.hpp"

namespace {

// A child process that holds the lock on `path` until it is killed, or for
// `hold_ms` when that is not 0; returns once the lock is held.
pid_t hold_lock(const std::string& path, int hold_ms) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0666);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    if (hold_ms > 0) {
      ::usleep(static_cast<useconds_t>(hold_ms) * 1000);
      ::_exit(0);
    }
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char c;
  const bool held = ::read(ready[0], &c, 1) == 1;
  ::close(ready[0]);
  return held ? pid : -1;
}

void end(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace

TEST(FileLock, WaitsAtMostItsBound) {
  using std::chrono::milliseconds;
  mvtest::TempDir dir;
  const std::string path = dir / "x.lock";

  const pid_t forever = hold_lock(path, 0);
  ASSERT_GT(forever, 0);
  mv::fs::FileLock given_up = mv::fs::lock_file(path, milliseconds(100));
  EXPECT_FALSE(given_up.held());
  EXPECT_EQ(given_up.err, ETIMEDOUT);
  end(forever);

  // let go within the wait: taken, and held against another taker
  const pid_t briefly = hold_lock(path, 200);
  ASSERT_GT(briefly, 0);
  mv::fs::FileLock taken = mv::fs::lock_file(path, milliseconds(60000));
  EXPECT_TRUE(taken.held());
  ::waitpid(briefly, nullptr, 0);
  EXPECT_FALSE(mv::fs::lock_file(path, milliseconds(0)).held());
  mv::fs::FileLock moved = std::move(taken);
  EXPECT_FALSE(taken.held());
  EXPECT_TRUE(moved.held());
  moved = mv::fs::FileLock();  // let go
  EXPECT_TRUE(mv::fs::lock_file(path, milliseconds(0)).held());
}
