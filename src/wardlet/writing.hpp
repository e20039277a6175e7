// What the writers of the data directory's files share: its lock, and the
// way they word a file they cannot read.
#pragma once

#include <optional>
#include <string>

#include "common/fs.hpp"

namespace mv::wardlet::detail {

// Holds an exclusive lock on the log's lock file until it goes out of
// scope. A lock path that is no regular file (a link, a FIFO, a directory
// planted there) is replaced as the log is, by a fresh file renamed onto it;
// its target is never opened. A directory that cannot be removed leaves the
// lock on the data directory itself, which every recorder then takes. The
// lock holds only once the path still names the file locked.
struct Lock {
  int fd = -1;
  int err = 0;
  Lock(const std::string& data_dir, const std::string& path);
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  bool take(int f);
  void lock_dir(const std::string& dir);
};

// Makes the data directory, takes the log's lock (which also guards the
// sessions file) and clears what writers killed mid-write left there; an
// error text, and no lock, when one of those fails.
std::string lock_for_writing(const std::string& data_dir, std::optional<Lock>& lock);

// Why a file the recorder rewrites could not be read (not when it is missing).
std::string unreadable_because(const fs::ReadResult& r);

}  // namespace mv::wardlet::detail
