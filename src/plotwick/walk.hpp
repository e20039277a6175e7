// The project walk: which files a scan reads, and in which order.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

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
    ".idea", ".vscode", "__pycache__",  "venv",         ".venv",  ".tandrel",
};
// SKIP_DIRS and `more`.
std::vector<std::string_view> skip_dirs_and(std::initializer_list<std::string_view> more);

// plotwick's walk rules.
inline constexpr std::size_t DIR_DENSITY_CAP = 500;
const WalkSettings& plotwick_walk();

// The files to scan under `root`, in walk order: top-down, a directory's own
// files before its subdirectories', in listing order. Links to directories are
// followed while they stay inside the root (`root_resolved`, as the caller
// resolved it once), and never around a cycle.
std::vector<std::string> walk_files(const std::string& root, const std::string& root_resolved,
                                    const WalkSettings& settings);

}  // namespace mv::plotwick
