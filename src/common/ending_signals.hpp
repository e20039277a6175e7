// Files a process must not leave behind when a signal ends it: the temporary
// files its writers make beside their outputs. While one is registered, a
// SIGTERM, SIGHUP or SIGINT (Ctrl-C) removes every registered file first and
// then ends the process as it would have ended it; a signal the process was
// started with ignored stays ignored. A file-size limit (SIGXFSZ) is an
// error of the write meanwhile, not the end of the process.
#pragma once

#include <string>

namespace mv::fs {

// One registered file, from set() (or construction) to clear() (or
// destruction). Register the path before the file is made and clear it once
// the file is gone or renamed onto its output: a signal in between removes
// at most a name that no longer exists. Thread-safe; at most a few dozen
// files are registered at once (a file beyond that, or a path too long for
// the registry, is left to the sweep of stale temporaries).
class RemovedOnEndingSignal {
 public:
  RemovedOnEndingSignal() = default;
  explicit RemovedOnEndingSignal(const std::string& path) { set(path); }
  ~RemovedOnEndingSignal() { clear(); }
  RemovedOnEndingSignal(const RemovedOnEndingSignal&) = delete;
  RemovedOnEndingSignal& operator=(const RemovedOnEndingSignal&) = delete;

  // Registers `path` in place of the one registered before, if any.
  void set(const std::string& path);
  // The file is no longer removed by a signal.
  void clear();

 private:
  int slot_ = -1;
};

}  // namespace mv::fs
