// Which logs a call reaches: the data directories above its targets, and
// the known ones below a target that is a directory; and whether a resolved
// target covers or reaches a directory, or reaches the guard's state (a
// copy's entries by what its source holds). A log counts both ways because
// a call can take a project's files from inside the project or from above
// it.
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/fs.hpp"
#include "wardlet/attention.hpp"
#include "wardlet/attention_detail.hpp"
#include "wardlet/glob.hpp"
#include "wardlet/narrowing.hpp"

namespace mv::wardlet {

using detail::parent_view;

namespace {

// The logs found so far: each once (by its file's identity), with what
// orders them.
struct Found {
  std::string dir;
  std::size_t listed;       // its place in the list of known logs; SIZE_MAX for none
  struct timespec written;  // its log's last modification
  std::size_t distance;     // from the target that reached it
};
struct Offers {
  std::vector<Found> found;
  std::set<std::pair<dev_t, ino_t>> logs;
  // The list is newest first: a log's place there is how recently it was
  // recorded.
  std::unordered_map<std::string, std::size_t> place;

  explicit Offers(const std::vector<std::string>& listed) {
    place.reserve(listed.size());
    for (std::size_t k = 0; k < listed.size(); ++k) place.emplace(listed[k], k);
  }
  // Takes `data_dir` when it holds a log not taken yet.
  void offer(const std::string& data_dir, std::size_t distance) {
    struct stat st;
    const std::string log = fs::join(data_dir, ATTENTION_FILE);
    if (log.size() < PATH_MAX && ::stat(log.c_str(), &st) == 0 &&
        logs.emplace(st.st_dev, st.st_ino).second) {
      const auto it = place.find(data_dir);
      found.push_back({data_dir, it == place.end() ? SIZE_MAX : it->second, st.st_mtim, distance});
    }
  }
};

// Where the search starts from a target: a view of the resolver's path (a
// pattern's fixed directory), whether it is a pattern's, and the length of
// its part found to hold nothing: no log lies there.
struct Root {
  std::string_view path;
  bool pattern = false;
  std::size_t dead_end = std::string::npos;
};

std::vector<Root> search_roots(const std::vector<Target>& paths, PathResolver& resolver) {
  std::vector<Root> roots;
  std::unordered_set<std::string_view> seen;
  // (a call can name a hundred thousand targets: tables sized once, not
  // rehashed as they grow)
  resolver.reserve(paths.size());
  seen.reserve(paths.size());
  for (const auto& p : paths) {
    const Resolved& r = resolver.target(p);
    std::string_view root = r.pattern ? std::string_view(r.path).substr(0, r.prefix) : r.path;
    if (seen.insert(root).second) roots.push_back({root, r.pattern, r.dead_end});
  }
  return roots;
}

// Above each target: a directory already tried was tried with every
// directory above it, so a later root stops there. Directories too long to
// look up, and those where a target holds nothing, are passed over without
// building their candidate.
void offer_above(const std::vector<Root>& roots, Offers& offers) {
  const std::size_t suffix = DATA_DIR_NAME.size() + ATTENTION_FILE.size() + 2;
  std::unordered_set<std::string_view> tried;
  tried.reserve(roots.size());
  for (const auto& [root, pattern, dead_end] : roots) {
    if (root.empty()) continue;
    std::size_t up_steps = 0;
    for (std::string_view dir = root;; ++up_steps) {
      const bool dead = dead_end != std::string::npos && dir.size() >= dead_end;
      if (!dead && dir.size() + suffix < PATH_MAX) {
        if (!tried.emplace(dir).second) break;
        offers.offer(fs::normalize(fs::join(dir, DATA_DIR_NAME)), up_steps);
      }
      std::string_view up = parent_view(dir);
      if (up == dir) break;
      dir = up;
    }
  }
}

// Below each directory target: the known logs (`listed`, normalized) that
// lie there, each at its least distance from one.
void offer_below(const std::vector<Root>& roots, const std::vector<std::string>& listed,
                 Offers& offers) {
  std::vector<std::string> below;
  for (const auto& k : listed)
    if (!k.empty() && k[0] == '/') below.push_back(k);
  std::sort(below.begin(), below.end());
  below.erase(std::unique(below.begin(), below.end()), below.end());
  if (below.empty()) return;
  auto depth = [](std::string_view p) {
    return static_cast<std::size_t>(std::count(p.begin(), p.end(), '/'));
  };
  std::vector<std::pair<std::size_t, std::size_t>> reach(below.size(), {SIZE_MAX, 0});
  for (const auto& [root, pattern, dead_end] : roots) {
    if (root.empty() || root[0] != '/') continue;
    if (dead_end != std::string::npos && root.size() >= dead_end) continue;  // holds nothing
    const std::string prefix = root == "/" ? std::string("/") : std::string(root) + "/";
    auto lo = std::lower_bound(below.begin(), below.end(), prefix);
    std::string next = prefix;
    next.back() = static_cast<char>(next.back() + 1);
    auto hi = std::lower_bound(lo, below.end(), next);
    if (lo == hi || (!pattern && !fs::is_dir(std::string(root)))) continue;
    const std::size_t from = root == "/" ? 0 : depth(root);
    for (auto it = lo; it != hi; ++it) {
      const std::size_t distance = depth(*it) - 1 - from;
      auto& r = reach[static_cast<std::size_t>(it - below.begin())];
      r.first = std::min(r.first, distance);
    }
  }
  for (std::size_t k = 0; k < below.size(); ++k)
    if (reach[k].first != SIZE_MAX) offers.offer(below[k], reach[k].first);
}

// The most recently recorded first, so that what a call's budget leaves
// unread is old: the listed ones in the list's order, then those no
// recorder listed (another tool's, a cloned repository's) by their last
// change; the nearest first where that ties.
void order_by_recency(std::vector<Found>::iterator from, std::vector<Found>::iterator to) {
  std::stable_sort(from, to, [](const Found& a, const Found& b) {
    if (a.listed != b.listed) return a.listed < b.listed;
    const auto wa = std::tie(a.written.tv_sec, a.written.tv_nsec);
    const auto wb = std::tie(b.written.tv_sec, b.written.tv_nsec);
    if (a.listed == SIZE_MAX && wa != wb) return wa > wb;
    return a.distance < b.distance;
  });
}

}  // namespace

std::vector<std::string> find_data_dirs(const std::vector<Target>& paths, const std::string& own,
                                        PathResolver& resolver,
                                        const std::vector<std::string>& known) {
  std::vector<std::string> listed;  // in the list's order, newest first
  listed.reserve(known.size());
  for (const auto& k : known) listed.push_back(fs::normalize(k));
  Offers offers(listed);
  if (!own.empty()) offers.offer(fs::normalize(own), 0);
  const std::size_t first = offers.found.size();  // the recorder's log stays first
  const std::vector<Root> roots = search_roots(paths, resolver);
  offer_above(roots, offers);
  offer_below(roots, listed, offers);
  std::vector<Found>& found = offers.found;
  order_by_recency(found.begin() + static_cast<std::ptrdiff_t>(first), found.end());
  std::vector<std::string> out;
  out.reserve(found.size());
  for (auto& f : found) out.push_back(std::move(f.dir));
  return out;
}

bool covers(const Resolved& target, std::string_view dir) {
  const std::string_view t = target.path;
  if (!target.pattern) return fs::is_within(t, dir);
  // A pattern: its fixed directory lies inside `dir`, or its components
  // match those of `dir` below the fixed directory, each at its depth, and
  // reach down to `dir` itself.
  const std::string_view fixed = t.substr(0, target.prefix);
  if (fs::is_within(fixed, dir)) return true;
  if (!fs::is_within(dir, fixed)) return false;
  std::string_view below = dir.substr(fixed.size());
  std::string_view rest = t.substr(std::min(t.size(), target.prefix + (fixed == "/" ? 0 : 1)));
  while (!below.empty() && below[0] == '/') below.remove_prefix(1);
  for (;;) {
    if (below.empty()) return true;
    if (rest.empty()) return false;  // the pattern ends above `dir`
    const std::size_t a = below.find('/'), b = rest.find('/');
    const std::string name(below.substr(0, a)), pat(rest.substr(0, b));
    if (!glob_matches(pat, name, FNM_PERIOD)) return false;
    below = a == std::string_view::npos ? std::string_view() : below.substr(a + 1);
    rest = b == std::string_view::npos ? std::string_view() : rest.substr(b + 1);
  }
}

bool reaches(const Resolved& target, std::string_view dir) {
  if (covers(target, dir)) return true;
  const std::string_view t = target.path;
  if (!target.pattern) return fs::is_within(dir, t);
  // A pattern that ends above `dir` reaches it when it covers the directory
  // above `dir` at its depth.
  const std::string_view fixed = t.substr(0, target.prefix);
  if (!fs::is_within(dir, fixed)) return false;
  const std::size_t depth =
      static_cast<std::size_t>(
          std::count(t.begin() + static_cast<std::ptrdiff_t>(target.prefix), t.end(), '/')) +
      (fixed == "/" ? 1 : 0);
  std::size_t end = fixed == "/" ? 0 : fixed.size();
  for (std::size_t c = 0; c < depth && end != std::string_view::npos; ++c)
    end = dir.find('/', end + 1);
  return end != std::string_view::npos && covers(target, dir.substr(0, end));
}

namespace {

// What of a copy's source lands where the guard's state lies: nothing, an
// entry of the source (its path; the pattern its names are copied by, ""
// for all), an entry the copy writes inside the state (the state's own
// entry of that name, `inside`), or what the guard cannot tell.
struct Landing {
  enum class Kind : std::uint8_t { Nothing, Entry, Inside, Unknown };
  Kind kind = Kind::Unknown;
  std::string path;
  std::string names;
  std::string inside;
};

// The entry by the name `name` of a copy's source, as the copy finds its
// entries: in the directory whose contents it copies ("tmpl/."), or that
// it copies by its own name ("bk/proj", what lies below the entry it lands
// as), or among those its last component matches ("bin/*") in the
// directory before it; or, for a `name` of several components
// ("proj/.tandrel"), what lies below such an entry. One entry looked up,
// however many the directory holds. Only a source directory that is there
// and has no such entry holds none: one that cannot be read (or whose word
// only the shell can expand, "$TMPL/."), or whose directory is a pattern
// itself ("*/bin/*"), may hold it.
Landing source_entry(const CopySource& from, std::string_view name, PathResolver& resolver) {
  using enum Landing::Kind;
  if (from.unknown) return {};
  const Resolved& src = resolver.target({from.path, from.pattern, true});
  std::string_view dir = src.path;
  if (src.pattern) {
    if (from.contents) return {};
    dir = dir.substr(0, src.prefix);
    const std::string_view names = std::string_view(src.path).substr(
        std::min(src.path.size(), src.prefix + (dir == "/" ? 0 : 1)));
    if (names.find('/') != std::string_view::npos) return {};
    const std::string entry_name(name.substr(0, name.find('/')));
    if (!glob_matches(std::string(names), entry_name, FNM_PERIOD)) return {Nothing};
  }
  std::string entry = fs::join(std::string(dir), std::string(name));
  struct stat st;
  if (::lstat(entry.c_str(), &st) == 0) return {Entry, std::move(entry)};
  if (errno != ENOENT || !fs::is_dir(std::string(dir))) return {};
  return {Nothing};
}

// What lands in the directory whose entries `t` (a pattern of its last
// component alone) are: the entries of the source's directory that it
// names.
Landing entries_of(const Resolved& t, const CopySource& from, PathResolver& resolver) {
  const std::string_view rest = std::string_view(t.path).substr(t.prefix);
  if (from.unknown || from.contents == from.pattern ||
      std::count(rest.begin(), rest.end(), '/') > 1)
    return {};
  const std::string names(fs::after_last_slash(t.path));
  const Resolved& src = resolver.target({from.path, from.pattern, true});
  if (!src.pattern) return {Landing::Kind::Entry, src.path, names};
  const std::string_view dir = std::string_view(src.path).substr(0, src.prefix);
  // (a directory of the source that is a pattern may be any)
  if (dir.size() + (dir == "/" ? 0 : 1) + fs::after_last_slash(src.path).size() != src.path.size())
    return {};
  return {Landing::Kind::Entry, std::string(dir), names};
}

// What of a copy's source `from` lands at the guard's `state`, for its
// entries `t` that cover or reach it. A copy's entries are held to their
// source only where `state` lies at or below the depth of their last
// component: what lies inside a directory the destination's own
// components reach is reached all the same ("cp -r tmpl/. .tandrel/"),
// and a state inside an entry the copy writes into is reached where the
// source holds the path down to it ("cp -r bk/. ../" writes proj/.tandrel
// from a bk that holds one). So is the entry a directory copied by its own
// name lands as: a state inside it is reached where the source holds the
// path down to it ("cp -r bk/proj ../").
Landing landing(const Resolved& t, const CopySource& from, bool covered, const std::string& state,
                PathResolver& resolver) {
  using enum Landing::Kind;
  // (the state's entry that `path`, inside it, lies at or below)
  auto first_inside = [&](std::string_view path) {
    const std::string_view rest = path.substr(std::min(path.size(), state.size() + 1));
    if (rest.empty()) return Landing{};
    return Landing{Inside, {}, {}, std::string(rest.substr(0, rest.find('/')))};
  };
  if (covered && !t.pattern) {
    if (t.path != state) return first_inside(t.path);
    // (the source itself lands as the state)
    if (from.unknown || from.pattern || from.contents) return {};
    return {Entry, resolver.target({from.path, false, true}).path};
  }
  if (!t.pattern) {
    const std::string_view inside =
        std::string_view(state).substr(t.path == "/" ? 1 : t.path.size() + 1);
    if (has_component(inside, from.excluded)) return {Nothing};
    return source_entry(from, inside, resolver);
  }
  const std::string_view fixed = std::string_view(t.path).substr(0, t.prefix);
  if (fixed == state) return entries_of(t, from, resolver);
  if (fs::is_within(fixed, state)) return first_inside(fixed);
  auto depth = [](std::string_view p) { return std::count(p.begin(), p.end(), '/'); };
  const std::string_view rest = std::string_view(t.path).substr(t.prefix);
  const std::string_view below =
      std::string_view(state).substr(std::min(state.size(), fixed == "/" ? 0 : fixed.size()));
  if (has_component(below, from.excluded)) return {Nothing};  // kept from the copy
  const auto entries = depth(rest) + (fixed == "/" ? 1 : 0);
  if (covered && depth(below) != entries) return {};
  if (covered && !from.reaches_directories && fs::is_dir(state)) return {Nothing};
  // the entry at the depth of the last component, and what lies below it
  std::string_view inside = below;
  for (auto k = entries; k > 0 && !inside.empty(); --k)
    inside.remove_prefix(std::min(inside.size(), inside.find('/') + 1));
  return source_entry(from, inside, resolver);
}

// Whether what lands at `state` (`at`, from a copy that writes only what
// its destination lacks) makes a file of the guard's there: a state that
// is not there yet takes whatever the source holds; one that is keeps its
// entries, and gains only the names of the guard's files (its own names,
// sessions files, their writers' temporaries: what else lands there the
// guard never reads) that it lacks and the source holds. The source's
// entry is listed, as far as a data directory's entries are looked at.
bool makes_guard_file(const Landing& at, const std::string& state) {
  using enum Landing::Kind;
  struct stat st;
  if (::lstat(state.c_str(), &st) != 0) return errno != ENOENT || at.kind != Nothing;
  if (at.kind == Nothing || !S_ISDIR(st.st_mode)) return false;
  if (at.kind == Unknown) return true;
  if (at.kind == Inside)
    return is_guard_file(at.inside) && !fs::lexists(fs::join(state, at.inside));
  // (what is no directory keeps out of one that stands there)
  if (::stat(at.path.c_str(), &st) != 0) return errno != ENOENT && errno != ENOTDIR;
  if (!S_ISDIR(st.st_mode)) return false;
  std::vector<std::string> names;
  if (!guard_files(at.path, names)) return true;
  for (const std::string& n : names)
    if ((at.names.empty() || glob_matches(at.names, n, FNM_PERIOD)) &&
        fs::lexists(fs::join(at.path, n)) && !fs::lexists(fs::join(state, n)))
      return true;
  return false;
}

}  // namespace

bool reaches_state(const Resolved& t, const CopySource* from, const Narrowing* narrowed,
                   const std::string& state, PathResolver& resolver) {
  if (narrowed && !t.pattern && fs::is_within(state, t.path))
    return narrowed_reaches_state(*narrowed, t.path, state, resolver);
  const bool covered = covers(t, state);
  if (!covered && !(from && from->reaches_directories && reaches(t, state))) return false;
  if (!from) return true;
  const Landing at = landing(t, *from, covered, state, resolver);
  switch (from->writes) {
    case CopySource::Writes::Everything: return at.kind != Landing::Kind::Nothing;
    case CopySource::Writes::Lacked: return makes_guard_file(at, state);
    case CopySource::Writes::Nothing: return false;
  }
  return true;
}

}  // namespace mv::wardlet
