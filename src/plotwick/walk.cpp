#include "plotwick/walk.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

#include "common/fs.hpp"
#include "common/text.hpp"
#include "plotwick/languages.hpp"

namespace mv::plotwick {

namespace {

constexpr std::array<std::string_view, 5> ARTIFACT_MARKERS = {"classes", "libs", "generated", "tmp",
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
  std::string out = base == "/" ? std::string() : base;
  out.push_back('/');
  out.append(name);
  return out;
}

enum class EntryKind { Dir, Other, LinkLoop };

// What the entry is once symbolic links are followed. The type from the
// listing settles it without a system call unless the entry is a link or of
// unknown type.
EntryKind entry_kind(const std::string& base, std::string_view name, unsigned char d_type) {
  if (d_type == DT_DIR) return EntryKind::Dir;
  if (d_type != DT_LNK && d_type != DT_UNKNOWN) return EntryKind::Other;
  struct stat st;
  if (::stat(join_base(base, name).c_str(), &st) != 0)
    return errno == ELOOP ? EntryKind::LinkLoop : EntryKind::Other;
  return S_ISDIR(st.st_mode) ? EntryKind::Dir : EntryKind::Other;
}

// A path for a message: the bytes that are not UTF-8 as \xNN.
std::string printable_path(std::string_view path) {
  std::string out;
  for (std::size_t i = 0; i < path.size();) {
    if (std::size_t n = text::seq_len(path, i)) {
      out.append(path.substr(i, n));
      i += n;
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(path[i++]));
      out.append(buf);
    }
  }
  return out;
}

// Entries of one kind the walk leaves out: how many, and the first met.
struct LeftOut {
  std::size_t count = 0;
  std::string first;
  void add(const std::string& path) {
    if (count++ == 0) first = path;
  }
  void report(const char* what) const {
    if (count == 0) return;
    std::fprintf(stderr, "[warn] skipped %zu %s; first: %s\n", count, what,
                 printable_path(first).c_str());
  }
};

struct DirId {
  dev_t dev;
  ino_t ino;
  bool operator==(const DirId&) const = default;
};

struct Walker {
  const WalkSettings& settings;
  const ScanBounds* bounds;
  std::string root_resolved;
  std::vector<std::string> files;
  std::vector<DirId> descent;  // directories on the current path, to end link cycles
  // Entries that cannot be read as files or directories: unreadable
  // directories, FIFOs, sockets, devices, link loops.
  LeftOut unreadable;
  // Names that are not UTF-8. A file id is its path, and every output holds
  // it as UTF-8 text: such names would turn into U+FFFD there, several files
  // with one id that names none of them.
  LeftOut undecodable;

  // Whether the part of a resolved link target below the root is UTF-8.
  bool decodable_below_root(const std::string& target) const {
    return text::is_valid_utf8(
        std::string_view(target).substr(std::min(target.size(), root_resolved.size())));
  }

  bool keep_dir(const std::string& base, const std::string& d, unsigned char d_type) {
    if (listed(d, settings.skip_dirs)) return false;
    std::string full = join_base(base, d);
    if (listed(d, settings.conditional_skip)) {
      std::vector<fs::DirEntry> entries;
      if (fs::list_dir(full, entries)) {
        for (const auto& e : entries) {
          if (std::find(ARTIFACT_MARKERS.begin(), ARTIFACT_MARKERS.end(), e.name) ==
              ARTIFACT_MARKERS.end())
            continue;
          if (entry_kind(full, e.name, e.d_type) == EntryKind::Dir) return false;
        }
      }
    }
    if (!text::is_valid_utf8(d)) {
      undecodable.add(full);
      return false;
    }
    if (d_type != DT_DIR && fs::is_symlink(full)) {
      std::string target = fs::resolve(full);
      if (!fs::is_within(target, root_resolved)) return false;
      if (!decodable_below_root(target)) {
        undecodable.add(full);
        return false;
      }
    }
    return true;
  }

  void walk(const std::string& base) {
    check_bounds(bounds, files.size());
    struct stat st;
    if (::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    DirId id{st.st_dev, st.st_ino};
    if (std::find(descent.begin(), descent.end(), id) != descent.end()) {
      unreadable.add(base);  // a link back to a directory above it
      return;
    }

    std::vector<fs::DirEntry> entries;
    if (!fs::list_dir(base, entries)) {
      unreadable.add(base);
      return;
    }
    std::vector<fs::DirEntry> dirnames;
    std::vector<fs::DirEntry> filenames;
    for (auto& e : entries) {
      switch (entry_kind(base, e.name, e.d_type)) {
        case EntryKind::Dir: dirnames.push_back(std::move(e)); break;
        case EntryKind::LinkLoop:
          unreadable.add(join_base(base, e.name));
          [[fallthrough]];  // still a name of the directory, for the density cap
        case EntryKind::Other: filenames.push_back(std::move(e)); break;
      }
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
      if (!text::is_valid_utf8(f->name)) {
        undecodable.add(full);
        continue;
      }
      if (f->d_type == DT_REG) {  // a regular file and no link: nothing to check
        files.push_back(std::move(full));
        continue;
      }
      struct stat fst;
      if (::stat(full.c_str(), &fst) != 0) continue;  // a dangling link, or a loop said above
      if (!S_ISREG(fst.st_mode)) {
        unreadable.add(full);
        continue;
      }
      struct stat lst;
      if (::lstat(full.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        // A file link that leads out of the project would let a checked-out
        // tree pull any readable file (keys, tokens) into the graph.
        const std::string target = fs::resolve(full);
        if (!fs::is_within(target, root_resolved)) continue;
        if (!decodable_below_root(target)) {
          undecodable.add(full);
          continue;
        }
      }
      files.push_back(std::move(full));
    }
    check_bounds(bounds, files.size());

    descent.push_back(id);
    for (const auto& d : kept) walk(join_base(base, d));
    descent.pop_back();
  }
};

}  // namespace

std::vector<std::string_view> skip_dirs_and(std::initializer_list<std::string_view> more) {
  std::vector<std::string_view> out(SKIP_DIRS.begin(), SKIP_DIRS.end());
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

const WalkSettings& plotwick_walk() {
  static const WalkSettings settings{
      // And Unreal Engine's generated and saved directories.
      .skip_dirs = skip_dirs_and({"Intermediate", "Binaries", "DerivedDataCache", "Saved"}),
      .conditional_skip = {"build"},
      .dir_density_cap = DIR_DENSITY_CAP,
      // Only the name's suffix decides: a bare name holds no "venv/" part, and
      // directories named venv are skipped by name instead.
      .scannable = [](std::string_view, std::string_view name) { return scannable_suffix(name); },
  };
  return settings;
}

void check_bounds(const ScanBounds* bounds, std::size_t files) {
  if (!bounds) return;
  if (bounds->max_files && files > bounds->max_files)
    throw ScanStopped(ScanBounds::Reason::Files,
                      "more than " + std::to_string(bounds->max_files) + " files to scan");
  if (std::chrono::steady_clock::now() > bounds->deadline)
    throw ScanStopped(ScanBounds::Reason::Time, "the scan ran out of time");
}

std::vector<std::string> walk_files(const std::string& root, const std::string& root_resolved,
                                    const WalkSettings& settings, const ScanBounds* bounds) {
  Walker w{settings, bounds, root_resolved, {}, {}, {}, {}};
  w.walk(fs::normalize(root));
  w.unreadable.report(
      "entries that are neither regular files nor readable directories (FIFOs, sockets, "
      "devices, unreadable directories, link loops)");
  w.undecodable.report("files or directories whose names are not valid UTF-8");
  return std::move(w.files);
}

}  // namespace mv::plotwick
