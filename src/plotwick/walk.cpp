#include "plotwick/walk.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "common/fs.hpp"
#include "common/text.hpp"
#include "plotwick/languages.hpp"

namespace mv::plotwick {

namespace {

constexpr std::array<std::string_view, 5> kArtifactMarkers = {"classes", "libs", "generated", "tmp",
                                                              "reports"};

bool listed(std::string_view name, const std::vector<std::string_view>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool scannable_suffix(std::string_view name) {
  std::string suf = fs::suffix(name);
  if (suf.empty()) return false;
  return language_of(text::lower(suf)) != nullptr;
}

std::string join_base(const std::string& base, std::string_view name) {
  if (base == ".") return std::string(name);
  if (base == "/") return "/" + std::string(name);
  std::string out = base;
  out.push_back('/');
  out.append(name);
  return out;
}

// Is the entry a directory once symbolic links are followed?
// The type from the listing settles it without a system call unless the
// entry is a link or of unknown type.
bool entry_is_dir(const std::string& base, std::string_view name, unsigned char d_type) {
  if (d_type == DT_DIR) return true;
  if (d_type != DT_LNK && d_type != DT_UNKNOWN) return false;
  struct stat st;
  return ::stat(join_base(base, name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct DirId {
  dev_t dev;
  ino_t ino;
  bool operator==(const DirId&) const = default;
};

struct Walker {
  const WalkSettings& settings;
  std::string root_resolved;
  std::vector<std::string> files;
  std::vector<DirId> descent;  // directories on the current path, to end link cycles

  bool keep_dir(const std::string& base, const std::string& d, unsigned char d_type) {
    if (listed(d, settings.skip_dirs)) return false;
    std::string full = join_base(base, d);
    if (listed(d, settings.conditional_skip)) {
      std::vector<fs::DirEntry> entries;
      if (fs::list_dir(full, entries)) {
        for (const auto& e : entries) {
          if (std::find(kArtifactMarkers.begin(), kArtifactMarkers.end(), e.name) ==
              kArtifactMarkers.end())
            continue;
          if (entry_is_dir(full, e.name, e.d_type)) return false;
        }
      }
    }
    if (d_type != DT_DIR && fs::is_symlink(full)) {
      std::string target = fs::resolve(full);
      if (!fs::is_within(target, root_resolved)) return false;
    }
    return true;
  }

  void walk(const std::string& base) {
    struct stat st;
    if (::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    DirId id{st.st_dev, st.st_ino};
    if (std::find(descent.begin(), descent.end(), id) != descent.end()) return;  // a link cycle

    std::vector<fs::DirEntry> entries;
    if (!fs::list_dir(base, entries)) return;
    std::vector<fs::DirEntry> dirnames;
    std::vector<fs::DirEntry> filenames;
    for (auto& e : entries) {
      if (entry_is_dir(base, e.name, e.d_type))
        dirnames.push_back(std::move(e));
      else
        filenames.push_back(std::move(e));
    }
    std::vector<std::string> kept;
    for (auto& d : dirnames)
      if (keep_dir(base, d.name, d.d_type)) kept.push_back(std::move(d.name));

    std::vector<const fs::DirEntry*> scannable_here;
    for (const auto& f : filenames)
      if (settings.scannable(base, f.name)) scannable_here.push_back(&f);
    if (settings.dir_density_cap && scannable_here.size() > settings.dir_density_cap)
      return;  // too dense: the whole subtree goes

    for (const fs::DirEntry* f : scannable_here) {
      std::string full = join_base(base, f->name);
      if (f->d_type == DT_REG) {  // a regular file and no link: nothing to check
        files.push_back(std::move(full));
        continue;
      }
      struct stat fst;
      if (::stat(full.c_str(), &fst) != 0 || !S_ISREG(fst.st_mode)) continue;
      // A file link that leads out of the project would let a checked-out
      // tree pull any readable file (keys, tokens) into the graph.
      struct stat lst;
      if (::lstat(full.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) &&
          !fs::is_within(fs::resolve(full), root_resolved))
        continue;
      files.push_back(std::move(full));
    }

    descent.push_back(id);
    for (const auto& d : kept) walk(join_base(base, d));
    descent.pop_back();
  }
};

}  // namespace

bool should_scan(std::string_view path) {
  std::string norm = fs::normalize(path);
  if (text::contains(norm, "/venv/") || text::contains(norm, "/.venv/")) return false;
  return scannable_suffix(fs::basename(norm));
}

const WalkSettings& plotwick_walk() {
  static const WalkSettings settings{
      .skip_dirs = {".git", ".beads", ".beads-hooks", "node_modules", "vendor", "dist", ".next",
                    ".idea", ".vscode", "__pycache__", "venv", ".venv", ".tandrel", "Intermediate",
                    "Binaries", "DerivedDataCache", "Saved"},
      .conditional_skip = {"build"},
      .dir_density_cap = DIR_DENSITY_CAP,
      // Only the name's suffix decides: a bare name holds no "venv/" part, and
      // directories named venv are skipped by name instead.
      .scannable = [](std::string_view, std::string_view name) { return scannable_suffix(name); },
  };
  return settings;
}

std::vector<std::string> walk_files(const std::string& root, const WalkSettings& settings) {
  Walker w{settings, fs::resolve(root), {}, {}};
  w.walk(fs::normalize(root));
  return std::move(w.files);
}

}  // namespace mv::plotwick
