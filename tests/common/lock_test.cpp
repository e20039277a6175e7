// Locks with a bounded wait: taken once the holder lets go within the wait,
// given up (ETIMEDOUT) when it does not.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>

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

// Whether this process has `path` open (a caller in another thread has
// opened the file the path names).
bool opened_here(const std::string& path) {
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(e.path(), ec) == path) return true;
  }
  return false;
}

bool same_inode(int fd, const std::string& path) {
  struct stat a, b;
  return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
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

// A lock file replaced while a caller waits on the old one: once the old
// holder lets go, the caller holds the file the path names now, never the
// old one (another taker locks the new file: two writers at once), and waits
// for that file's own holder within what is left of its bound.
TEST(FileLock, AFileReplacedWhileWaitingIsLockedAnew) {
  using std::chrono::milliseconds;
  struct Case {
    const char* what;
    bool new_one_held;  // another process holds the new file through the wait
  } cases[] = {{"the new file free", false}, {"the new file held", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mvtest::TempDir dir;
    const std::string path = dir / "x.lock";
    const pid_t old_holder = hold_lock(path, 0);
    ASSERT_GT(old_holder, 0);
    auto waiting = std::async(std::launch::async,
                              [&] { return mv::fs::lock_file(path, milliseconds(2000)); });
    // the caller has the old file open, and waits on it
    const std::string real = std::filesystem::canonical(path);
    for (int i = 0; i < 1000 && !opened_here(real); ++i) ::usleep(1000);
    if (!opened_here(real)) {
      end(old_holder);
      FAIL() << "the caller never opened " << real;
    }
    mvtest::write_file(dir / "new.lock", "");
    std::filesystem::rename(dir / "new.lock", path);
    const pid_t new_holder = c.new_one_held ? hold_lock(path, 0) : 0;
    ASSERT_GE(new_holder, 0);
    end(old_holder);
    mv::fs::FileLock got = waiting.get();
    if (c.new_one_held) {
      EXPECT_FALSE(got.held());
      EXPECT_EQ(got.err, ETIMEDOUT);
      end(new_holder);
      continue;
    }
    ASSERT_TRUE(got.held());
    EXPECT_TRUE(same_inode(got.fd, path));
    EXPECT_FALSE(mv::fs::lock_file(path, milliseconds(0)).held());
  }
}
