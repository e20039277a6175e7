// The project walk: which files a scan reads, and in which order.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs.hpp"

namespace mv::plotwick {

// What a walk skips and which files it lists. A scanner with other rules
// (other directory names, no density cap, another suffix list) brings its own.
struct WalkSettings {
  // Child directories with one of these names (exact) are never entered.
  std::vector<std::string_view> skip_dirs;
  // Child directories with one of these names are skipped when they hold a
  // directory named like build output ("classes", "libs", ...).
  std::vector<std::string_view> conditional_skip;
  // A directory holding more scannable names than this is left out with its
  // subtree; 0: no cap.
  std::size_t dir_density_cap = 0;
  // Whether the entry `name` of the directory `base` is a file to scan (asked
  // before the file system is).
  bool (*scannable)(std::string_view base, std::string_view name) = nullptr;
};

// The directory names that no scanner's walk enters: version control and
// tool state, dependencies, build output, editor and Python caches, virtual
// environments and mossvane's own data directory. Each scanner adds its own.
inline constexpr std::array<std::string_view, 13> SKIP_DIRS = {
    ".git",  ".beads",  ".beads-hooks", "node_modules", "vendor", "dist",     ".next",
    ".idea", ".vscode", "__pycache__",  "venv",         ".venv",  fs::DATA_DIR_NAME,
};
// SKIP_DIRS and `more`.
std::vector<std::string_view> skip_dirs_and(std::initializer_list<std::string_view> more);

// Where a scan gives up: beyond `max_files` files to scan (0: no limit), or
// once `deadline` has passed. Checked once per directory walked and once per
// file analysed.
struct ScanBounds {
  enum class Reason { Files, Time };
  std::size_t max_files = 0;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};
// A scan that passed its bounds; nothing of it is kept.
struct ScanStopped : std::runtime_error {
  ScanStopped(ScanBounds::Reason why, const std::string& what)
      : std::runtime_error(what), reason(why) {}
  ScanBounds::Reason reason;
};
// Throws ScanStopped when `files` files to scan have been found or the
// deadline has passed; nothing with null bounds.
void check_bounds(const ScanBounds* bounds, std::size_t files);

// plotwick's walk rules.
inline constexpr std::size_t DIR_DENSITY_CAP = 500;
const WalkSettings& plotwick_walk();

// The files to scan under `root`, in walk order: top-down, a directory's own
// files before its subdirectories', in listing order. Links to directories are
// followed while they stay inside the root (`root_resolved`, as the caller
// resolved it once), and never around a cycle.
// With `bounds`, a walk that finds more files than they allow, or runs past
// their deadline, throws ScanStopped.
std::vector<std::string> walk_files(const std::string& root, const std::string& root_resolved,
                                    const WalkSettings& settings,
                                    const ScanBounds* bounds = nullptr);

}  // namespace mv::plotwick
