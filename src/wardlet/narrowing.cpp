// How a narrowed target's removal is decided for one path below it: the
// sync's source looked up at the same place, find's tests asked of the
// path; and for the guard's own state, every file of it find could match.
#include "wardlet/narrowing.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <variant>

#include "common/fs.hpp"
#include "wardlet/log_registry.hpp"
#include "wardlet/writing.hpp"

namespace mv::wardlet {

namespace {

// `path` below `target` ("" when they are the same).
std::string_view below(std::string_view target, std::string_view path) {
  if (path.size() <= target.size()) return {};
  return path.substr(target == "/" ? 1 : target.size() + 1);
}

// The names of the guard's files in a data directory, and in the
// installation's.
constexpr std::string_view STATE_NAMES[] = {ATTENTION_FILE,    LOG_LOCK,        SESSIONS_LOCK,
                                            OLD_SESSIONS_FILE, KNOWN_LOGS_FILE, KNOWN_LOGS_LOCK};

bool state_name(std::string_view name) {
  return std::find(std::begin(STATE_NAMES), std::end(STATE_NAMES), name) != std::end(STATE_NAMES) ||
         name.starts_with(SESSION_FILE_PREFIX);
}

// A data directory holds a few files; past this many entries the ones not
// looked at count as matched.
constexpr std::size_t MAX_STATE_ENTRIES = 4096;

// Whether find removes a file of the guard's in the directory `dir`, `rel`
// below its start: one of its names, or an entry there now that is one of
// its files or their writers' temporaries. (A removal that is not recursive
// takes a directory only once it is empty: by the files find took from it
// first, "find . -type d -empty -delete" leaves a data directory that holds
// them.)
bool find_removes_state(const FindNarrowing& n, std::string_view rel, const std::string& dir) {
  const std::string lead = rel.empty() ? std::string() : std::string(rel) + "/";
  if (n.below && find_removes(n, rel, 'd')) return true;
  std::vector<std::string> names;
  if (!guard_files(dir, names)) return true;
  for (std::size_t k = 0; k < names.size(); ++k) {
    // (a fixed name that is not there yet would be a file)
    const char type = path_type(fs::join(dir, names[k]));
    if (find_removes(n, lead + names[k], type == 0 && k < std::size(STATE_NAMES) ? 'f' : type))
      return true;
  }
  return false;
}

}  // namespace

bool is_guard_file(std::string_view name) {
  return state_name(name) || fs::is_atomic_temporary(name, state_name);
}

bool guard_files(const std::string& dir, std::vector<std::string>& names) {
  names.assign(std::begin(STATE_NAMES), std::end(STATE_NAMES));
  DIR* d = ::opendir(dir.c_str());
  if (!d) return errno == ENOENT || errno == ENOTDIR;
  bool complete = true;
  std::size_t seen = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (++seen > MAX_STATE_ENTRIES) {
      complete = false;
      break;
    }
    if (std::find(std::begin(STATE_NAMES), std::end(STATE_NAMES), name) != std::end(STATE_NAMES))
      continue;
    if (is_guard_file(name)) names.emplace_back(name);
  }
  ::closedir(d);
  return complete;
}

namespace {

// What a sync's source holds at one entry, as rsync sends it: a link it
// follows counts as what it leads to, any other as a link (Other).
enum class Held { Nothing, Directory, File, Other };

// Whether rsync takes the link `entry`, whose name in its list of files has
// `depth` components before its own, for an unsafe one, as it counts: an
// absolute link, or one whose ".." climb above the top of that list. One
// that cannot be read counts as safe: it stays a link.
bool unsafe_link(const std::string& entry, std::size_t depth) {
  char buf[4096];
  const ssize_t n = ::readlink(entry.c_str(), buf, sizeof buf);
  if (n <= 0 || static_cast<std::size_t>(n) == sizeof buf) return false;
  const std::string_view to(buf, static_cast<std::size_t>(n));
  if (to[0] == '/') return true;
  auto level = static_cast<std::ptrdiff_t>(depth);
  for (std::size_t at = 0;;) {
    const std::size_t slash = to.find('/', at);
    const std::string_view c = to.substr(at, slash == std::string_view::npos ? slash : slash - at);
    if (c == "..") {
      if (--level < 0) return true;
    } else if (!c.empty() && c != "." && slash != std::string_view::npos) {
      ++level;
    }
    if (slash == std::string_view::npos) return false;
    at = slash + 1;
  }
}

Held held(const SyncDeletion& d, const std::string& entry, std::size_t depth) {
  struct stat st;
  if (::lstat(entry.c_str(), &st) != 0) return errno == ENOENT ? Held::Nothing : Held::Other;
  if (S_ISLNK(st.st_mode)) {
    struct stat to;
    if (::stat(entry.c_str(), &to) != 0) return Held::Other;
    if (!d.follows_links && !(d.follows_dir_links && S_ISDIR(to.st_mode)) &&
        !(d.follows_unsafe_links && unsafe_link(entry, depth)))
      return Held::Other;
    st = to;
  }
  return S_ISDIR(st.st_mode) ? Held::Directory : S_ISREG(st.st_mode) ? Held::File : Held::Other;
}

// The directory a sync's source lands with, resolved (into `root`); false
// where the guard cannot look in it, or where rsync sends it as the link it
// is (a source named without a trailing slash).
bool source_root(const SyncDeletion& d, PathResolver& resolver, std::string& root) {
  if (d.source.unknown) return false;
  const Resolved& src = resolver.target({d.source.path, d.source.pattern, true});
  if (src.pattern || src.path.empty() || src.path[0] != '/') return false;
  root = src.path;
  const std::string_view path = d.source.path;
  const std::string_view name = fs::after_last_slash(path);
  if (name.empty() || name == "." || name == "..") return true;
  const std::string_view up = path.substr(0, path.size() - name.size());
  const Resolved& dir = resolver.target({up.empty() ? "." : std::string(up), false, true});
  if (dir.path.empty() || dir.path[0] != '/') return false;
  return held(d, fs::join(dir.path, std::string(name)), d.depth == 0 ? 0 : d.depth - 1) !=
         Held::Other;
}

// Where a look-up of `rel` in the sync's source, one component at a time
// from `entry` (its root) on, stops: at the first component it does not hold
// as a directory (`at`, its offset in `rel`, and what it holds there), or
// past the last (`at` = rel.size(), every one a directory).
struct Stop {
  std::size_t at;
  Held held;
};

Stop look_up(const SyncDeletion& d, std::string_view rel, std::string entry) {
  std::size_t at = 0;
  for (std::size_t depth = d.depth; at < rel.size(); ++depth) {
    const std::size_t slash = std::min(rel.find('/', at), rel.size());
    entry += '/';
    entry += rel.substr(at, slash - at);
    const Held h = held(d, entry, depth);
    if (h != Held::Directory) return {at, h};
    at = slash + 1;
  }
  return {rel.size(), Held::Directory};
}

// Whether a protect rule keeps what lies at `rel` when the source lacks
// its component at `at`: rsync removes that entry, but for the protected
// names at or below it.
bool protected_below(const SyncDeletion& d, std::string_view rel, std::size_t at) {
  return has_component(rel.substr(at), d.protected_names);
}

// The look-up of `rel` in the sync's source from its root `root`, the root
// itself for "".
Stop look_up_from(const SyncDeletion& d, std::string_view rel, std::string root) {
  if (rel.empty()) return {0, held(d, root, d.depth)};
  return look_up(d, rel, std::move(root));
}

// Whether a sync replaces what stands where its source holds another kind
// of entry: not one that writes only what its destination lacks (rsync
// --ignore-existing), which passes over what stands there, whatever it is.
bool replaces(const SyncDeletion& d) { return d.source.writes == CopySource::Writes::Everything; }

// Whether a sync reaches the guard's state at `rel`, a directory below where
// it lands: what its source holds there replaces it, and what its source
// lacks goes, but for what an exclude keeps and a protected name the
// source lacks. One that forces its way without deleting replaces it only
// with what is no directory, at its name or above it (what it writes into
// it is a copy's). One that replaces nothing keeps it where its source
// holds what is no directory, there or above it, and deletes in it only
// where the source holds it as a directory, or lacks it.
bool sync_reaches_state(const SyncDeletion& d, std::string_view rel, PathResolver& resolver) {
  if (has_component(rel, d.kept)) return false;
  std::string root;
  if (d.keeps_lacked) {
    if (!replaces(d)) return false;
    if (!source_root(d, resolver, root)) return true;
    const Held h = look_up_from(d, rel, std::move(root)).held;
    return h == Held::File || h == Held::Other;
  }
  if (!replaces(d)) {
    if (!source_root(d, resolver, root)) return true;
    const Stop stop = look_up_from(d, rel, std::move(root));
    if (stop.held == Held::File || stop.held == Held::Other) return false;
    return stop.held == Held::Directory || !protected_below(d, rel, stop.at);
  }
  if (d.protected_names.empty() || rel.empty() || !source_root(d, resolver, root)) return true;
  const Stop stop = look_up(d, rel, std::move(root));
  return stop.held != Held::Nothing || !protected_below(d, rel, stop.at);
}

}  // namespace

bool sync_deletes(const SyncDeletion& d, std::string_view rel, PathResolver& resolver) {
  if (has_component(rel, d.kept)) return false;
  std::string root;
  if (!source_root(d, resolver, root)) return true;
  const Stop stop = look_up_from(d, rel, std::move(root));
  switch (stop.held) {
    case Held::Nothing: return !d.keeps_lacked && !protected_below(d, rel, stop.at);
    // a file overwrites the hot file, but takes a directory's place
    case Held::File: return replaces(d) && rel.find('/', stop.at) != std::string_view::npos;
    case Held::Directory:  // (it takes the hot file's place)
    case Held::Other: return replaces(d);
  }
  return true;
}

bool narrowed_removes(const Narrowing& n, std::string_view target, std::string_view path, char type,
                      PathResolver& resolver) {
  const std::string_view rel = below(target, path);
  if (const auto* sync = std::get_if<SyncDeletion>(&n)) return sync_deletes(*sync, rel, resolver);
  return find_removes(std::get<FindNarrowing>(n), rel, type);
}

bool needs_type(const Narrowing& n) {
  const auto* find = std::get_if<FindNarrowing>(&n);
  return find && !find->types.empty();
}

char path_type(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return S_ISDIR(st.st_mode) ? 'd' : S_ISLNK(st.st_mode) ? 'l' : 'f';
}

char type_once(char& slot, const std::string& path) {
  if (slot == UNLOOKED_TYPE) slot = path_type(path);
  return slot;
}

bool narrowed_reaches_state(const Narrowing& n, std::string_view target, const std::string& state,
                            PathResolver& resolver) {
  const std::string_view rel = below(target, state);
  if (const auto* sync = std::get_if<SyncDeletion>(&n))
    return sync_reaches_state(*sync, rel, resolver);
  const FindNarrowing& find = std::get<FindNarrowing>(n);
  if (is_known_logs_file(fs::basename(state)) || path_type(state) == 'f')
    return find_removes(find, rel, 'f');
  return find_removes_state(find, rel, state);
}

}  // namespace mv::wardlet
