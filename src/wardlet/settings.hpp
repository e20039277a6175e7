// How a hook run is set up: what the command reads of its environment and
// where it lies, the clock, and the longest waits for a lock. Tests set
// these fields themselves.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "wardlet/writing.hpp"

namespace mv::wardlet {

// TD_DATA_DIR and CLAUDE_PROJECT_DIR are set only when the environment
// holds them not empty: an exported empty one counts as unset, which the
// command decides where it reads them.
struct HookSettings {
  std::optional<std::string> td_data_dir;  // TD_DATA_DIR
  std::function<std::int64_t()> clock;     // epoch seconds; read once, after the log
  std::optional<std::string> home;         // HOME, for "~" and "$HOME" in commands
  std::optional<std::string> project_dir;  // CLAUDE_PROJECT_DIR, for --record
  // The installation's data directory, which holds the list of the logs
  // the recorder wrote (none: no list is read or written).
  std::optional<std::string> known_logs_dir;
  // The longest waits for a lock: the guard's to store a stopped call (the
  // verdict comes all the same), the recorder's before it gives up.
  std::chrono::milliseconds stop_lock_wait = STOP_LOCK_WAIT;
  std::chrono::milliseconds record_lock_wait = RECORD_LOCK_WAIT;
};

// The time now in epoch seconds: the settings' clock, else the system's.
inline std::int64_t now(const HookSettings& settings) {
  using namespace std::chrono;
  return settings.clock ? settings.clock()
                        : duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace mv::wardlet
