// The writers' shared steps: taking a lock in a data directory with a
// bounded wait, wording a lock not taken or a file not read, and sweeping the
// temporary files a killed writer left.
#include "wardlet/writing.hpp"

#include <cerrno>
#include <cstring>
#include <exception>

namespace mv::wardlet {

namespace detail {

std::string lock_for_writing(const std::string& data_dir, std::string_view lock_name,
                             std::chrono::milliseconds wait, fs::FileLock& lock) {
  try {
    fs::make_dirs(data_dir);
  } catch (const std::exception& e) {
    return std::string("wardlet: cannot record in ") + data_dir + ": " + e.what() + "\n";
  }
  const std::string lock_path = fs::join(data_dir, lock_name);
  lock = fs::lock_file(lock_path, wait, data_dir);
  if (lock.held()) return {};
  return std::string("wardlet: ") + (lock.err == ETIMEDOUT ? "not recording: " : "") +
         lock_failure(lock_path, wait, lock.err) + "\n";
}

std::string lock_failure(const std::string& lock_path, std::chrono::milliseconds wait, int err) {
  if (err != ETIMEDOUT) return "cannot lock " + lock_path + ": " + std::strerror(err);
  const long long ms = wait.count();
  std::string secs = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    std::string frac = std::to_string(1000 + ms % 1000).substr(1);
    while (frac.back() == '0') frac.pop_back();
    secs += "." + frac;
  }
  return "another process held " + lock_path + " for " + secs + " s";
}

void sweep_stale_tmp(const std::string& dir,
                     const std::function<bool(std::string_view output_name)>& output,
                     std::int64_t now) {
  fs::remove_stale_temporaries(
      dir, [&](std::string_view name) { return fs::is_atomic_temporary(name, output); },
      STALE_TMP_SECONDS, now, fs::StaleKinds::AnyButDirectory);
}

std::string unreadable_because(const fs::ReadResult& r) {
  return r.status == fs::ReadStatus::TooLarge     ? "too large"
         : r.status == fs::ReadStatus::NotRegular ? "not a regular file"
                                                  : std::strerror(r.err);
}

}  // namespace detail

}  // namespace mv::wardlet
