// How a narrowed target's removal is decided for one path below it: the
// sync's source looked up at the same place, find's tests asked of the
// path; and for the guard's own state, every file of it find could match.
#include "wardlet/narrowing.hpp"

#include <dirent.h>
#include <sys/stat.h>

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

char type_of(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return S_ISDIR(st.st_mode) ? 'd' : S_ISLNK(st.st_mode) ? 'l' : 'f';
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
// its files or their writers' temporaries.
bool find_removes_state(const FindNarrowing& n, std::string_view rel, const std::string& dir) {
  const std::string lead = rel.empty() ? std::string() : std::string(rel) + "/";
  if (find_removes(n, rel, 'd')) return true;
  std::vector<std::string> names;
  if (!guard_files(dir, names)) return true;
  for (std::size_t k = 0; k < names.size(); ++k) {
    // (a fixed name that is not there yet would be a file)
    const char type = type_of(fs::join(dir, names[k]));
    if (find_removes(n, lead + names[k], type == 0 && k < std::size(STATE_NAMES) ? 'f' : type))
      return true;
  }
  return false;
}

}  // namespace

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
    if (state_name(name) || fs::is_atomic_temporary(name, state_name)) names.emplace_back(name);
  }
  ::closedir(d);
  return complete;
}

bool sync_deletes(const SyncDeletion& d, std::string_view rel, PathResolver& resolver) {
  if (has_component(rel, d.kept)) return false;
  if (d.source.unknown) return true;
  const Resolved& src = resolver.target({d.source.path, d.source.pattern, true});
  if (src.pattern || src.path.empty() || src.path[0] != '/') return true;
  const std::string entry = rel.empty() ? src.path : fs::join(src.path, std::string(rel));
  struct stat st;
  if (::lstat(entry.c_str(), &st) != 0) return true;  // lacked, or not known to be held
  return S_ISDIR(st.st_mode);
}

bool narrowed_removes(const Narrowing& n, std::string_view target, std::string_view path,
                      PathResolver& resolver) {
  const std::string_view rel = below(target, path);
  if (const auto* sync = std::get_if<SyncDeletion>(&n)) return sync_deletes(*sync, rel, resolver);
  return find_removes(std::get<FindNarrowing>(n), rel, type_of(std::string(path)));
}

bool narrowed_reaches_state(const Narrowing& n, std::string_view target, const std::string& state) {
  const std::string_view rel = below(target, state);
  // A sync deletes the state whatever its source holds: what the source
  // holds replaces it.
  if (const auto* sync = std::get_if<SyncDeletion>(&n)) return !has_component(rel, sync->kept);
  const FindNarrowing& find = std::get<FindNarrowing>(n);
  if (is_known_logs_file(fs::basename(state)) || type_of(state) == 'f')
    return find_removes(find, rel, 'f');
  return find_removes_state(find, rel, state);
}

}  // namespace mv::wardlet
