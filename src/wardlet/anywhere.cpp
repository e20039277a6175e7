// Where a target that can lie anywhere lies: a relative target read after
// a cd the reader could not place is matched once against the hot files'
// own paths (each decided by where its components can end that path, and
// by find's tests or a sync's source from there), and against the
// projects' state from each directory where it reaches it, so that the
// matcher and the state's checks read what it reaches as any other target.
#include <fnmatch.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "common/fs.hpp"
#include "wardlet/attention.hpp"
#include "wardlet/glob.hpp"
#include "wardlet/narrowing.hpp"

namespace mv::wardlet {

namespace {

// Past this much work for one call (component comparisons, and the
// components of each path a narrowing decides), every target that can lie
// anywhere reaches every hot file.
constexpr std::size_t WORK = std::size_t{1} << 22;
// Entries a call may read to look up, where the text of a pattern would
// reach a hot file, whether the pattern matches an entry there; past them
// the text reaches it.
constexpr std::size_t TEXT_ENTRIES = std::size_t{1} << 16;
// The steps of a pattern's match that cost as much as one comparison of
// names: a short pattern costs no more than a name.
constexpr std::size_t PATTERN_STEPS = 32;

std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < path.size();) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) out.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// The path of the components [from, to) of `c`, absolute or relative.
std::string joined(const std::vector<std::string>& c, std::size_t from, std::size_t to,
                   bool absolute) {
  std::string out;
  for (std::size_t k = from; k < to; ++k) {
    if (absolute || k > from) out += '/';
    out += c[k];
  }
  return out.empty() && absolute ? "/" : out;
}

// A target's tail, component by component: its names, or its patterns,
// each read once and matched by the shell's rules (a leading "." only
// explicitly).
struct LooseTail {
  std::vector<std::string> names;
  std::vector<Glob> globs;  // none for a tail of names

  LooseTail(std::vector<std::string> c, bool pattern) : names(std::move(c)) {
    if (pattern)
      for (const std::string& n : names) globs.push_back(read_glob(n, FNM_PERIOD));
  }
  std::size_t size() const { return names.size(); }
  // Whether a name can match each of its patterns.
  bool fits() const {
    return std::all_of(globs.begin(), globs.end(), [](const Glob& g) { return names_fit(g); });
  }
  // Whether its component `j` names `name`; a pattern's match costs work
  // by its length and the name's, as fnmatch's does at most (one the name
  // is too short for costs none).
  bool names_at(std::size_t j, const std::string& name, std::size_t& work) const {
    if (globs.empty()) return names[j] == name;
    if (name.size() < globs[j].least[0]) return false;
    work += match_cost(globs[j], name.size()) / PATTERN_STEPS;
    return glob_matches(globs[j], name);
  }
};

// Whether the first `count` components of the tail `t` (all of them by
// default) name the components of `c` that start at `at`.
bool tail_at(const LooseTail& t, const std::vector<std::string>& c, std::size_t at,
             std::size_t& work, std::size_t count = SIZE_MAX) {
  count = std::min(count, t.size());
  work += count;
  for (std::size_t j = 0; j < count; ++j)
    if (!t.names_at(j, c[at + j], work)) return false;
  return true;
}

// Where the text of a pattern (Target::unless_matched) is handed: from the
// directories where the pattern, looked up there now, matches no entry (or
// cannot be looked up), each looked up once, within the entries the call
// may read.
class TextPlaces {
 public:
  TextPlaces(std::string pattern, std::size_t& entries)
      : pattern_(std::move(pattern)), entries_(entries) {}
  bool handed_in(const std::string& dir) {
    if (pattern_.empty()) return true;
    auto [it, added] = handed_.try_emplace(dir, true);
    if (added) it->second = expand_now(dir, pattern_, entries_) != Expansion::Some;
    return it->second;
  }

 private:
  std::string pattern_;
  std::size_t& entries_;
  std::unordered_map<std::string, bool> handed_;
};

// One target that can lie anywhere, as it decides the hot files.
struct Loose {
  Target::Reach reach;
  LooseTail tail;
  const Narrowing* narrowed;
  std::size_t decision = 1;  // what deciding a path costs beyond its components
  TextPlaces* text;          // where it is handed, for the text of a pattern
};

// Whether `t` removes the hot file whose components are `c` from some
// directory where it can lie (`type`: the file's, looked up once for the
// call where a narrowing needs it).
bool reaches_file(const Loose& t, const std::vector<std::string>& c, const std::string& file,
                  char& type, PathResolver& resolver, std::size_t& work) {
  const std::size_t n = c.size(), m = t.tail.size();
  // (a "." or a climb is a directory: at most the file's parent; a tail
  // can name the file itself)
  const std::size_t last = t.reach == Target::Reach::Anywhere ? n - 1 : n - m;
  for (std::size_t i = 0; i <= last && m <= n; ++i) {
    if (t.reach == Target::Reach::Tail &&
        (!tail_at(t.tail, c, i, work) || !t.text->handed_in(joined(c, 0, i, true))))
      continue;
    if (!t.narrowed) return true;
    const std::size_t from = t.reach == Target::Reach::Tail ? i + m : i;
    const std::string rel = joined(c, from, n, false);
    work += n - from + t.decision;
    if (const auto* sync = std::get_if<SyncDeletion>(t.narrowed)) {
      if (sync_deletes(*sync, rel, resolver)) return true;
      continue;
    }
    if (find_removes(std::get<FindNarrowing>(*t.narrowed), rel,
                     needs_type(*t.narrowed) ? type_once(type, file) : 0))
      return true;
  }
  return false;
}

// The hot files of `places` one target reaches, by their place in the
// list (`parts`: each one's components; `types`: each one's type once
// looked up); false past the work.
bool reached_files(const Loose& t, const AnywherePlaces& places,
                   const std::vector<std::vector<std::string>>& parts, std::vector<char>& types,
                   PathResolver& resolver, std::size_t& work, std::vector<std::size_t>& out) {
  for (std::size_t k = 0; k < places.files.size(); ++k) {
    const std::string& file = places.files[k];
    if (file.empty() || file[0] != '/') {
      out.push_back(k);  // (a file the guard cannot place can lie there)
      continue;
    }
    if (reaches_file(t, parts[k], file, types[k], resolver, work)) out.push_back(k);
    if (work > WORK) return false;
  }
  return true;
}

// A target naming `path` (no pattern, narrowed by nothing).
Target file_target(std::string path) {
  Target at;
  at.path = std::move(path);
  at.from_command = true;
  return at;
}

// `t` placed at `path`, as any target read from a command.
Target placed_at(const Target& t, std::string path) {
  Target at = t;
  at.reach = Target::Reach::Placed;
  at.tail.clear();
  at.from_command = true;
  at.path = std::move(path);
  at.pattern = false;
  return at;
}

// The directories from which `t` can reach the state, each above a data
// directory (a cd lands in one only on purpose): where its components end
// a data directory's path, a path inside it or a directory above it (where
// the state's checks count it only when find's tests, a sync's source or
// a copy's source decide); for one that can be any directory, each
// directory above them where find's tests, a sync's source or a copy's
// source decide. A target placed there reaches the state exactly as the
// state's checks count it from the project's root: one removed whole from
// above it reaches none ("rm -rf ." there is the block the user confirms).
std::vector<std::string> state_anchors(const Target& t, const AnywherePlaces& places,
                                       std::size_t& work) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  auto add = [&](std::string dir) {
    if (seen.insert(dir).second) out.push_back(std::move(dir));
  };
  const bool whole = t.narrowed_by == NOT_NARROWED && t.copied_from == NO_SOURCE;
  if (t.reach == Target::Reach::Anywhere && whole) return out;
  const LooseTail tail(components(t.tail), t.pattern);
  for (const std::string& dir : places.state_dirs) {
    const std::vector<std::string> c = components(dir);
    if (t.reach == Target::Reach::Anywhere) {
      // (a copy's entries with no pattern of their own land in the
      // directory itself)
      if (t.copied_from != NO_SOURCE && t.tail.empty()) add(dir);
      for (std::size_t n = 0; n < c.size(); ++n) add(joined(c, 0, n, true));
      continue;
    }
    for (std::size_t i = 0; i < c.size(); ++i) {
      if (tail_at(tail, c, i, work, c.size() - i)) add(joined(c, 0, i, true));
    }
  }
  return out;
}

}  // namespace

PlacedAnywhere place_anywhere(const std::vector<Target>& targets,
                              const std::vector<Narrowing>& narrowings,
                              const AnywherePlaces& places, bool hot, PathResolver& resolver) {
  PlacedAnywhere out;
  std::size_t work = 0;
  std::size_t entries = TEXT_ENTRIES;
  std::vector<bool> listed(places.files.size(), false);
  // Equal targets (a find's start spelled anew, the same tests) decide
  // alike: each is matched once.
  std::unordered_set<std::string> done;
  // (each hot file split into its components once, for every target, and
  // its type looked up at most once)
  std::vector<std::vector<std::string>> parts;
  std::vector<char> types;
  for (const Target& t : targets) {
    if (t.reach == Target::Reach::Placed) continue;
    const Narrowing* narrowed =
        t.narrowed_by < narrowings.size() ? &narrowings[t.narrowed_by] : nullptr;
    // (a copy's entries keep their own pattern after the directory)
    const bool own_tail =
        t.reach == Target::Reach::Tail || (t.copied_from != NO_SOURCE && !t.tail.empty());
    for (const std::string& dir : state_anchors(t, places, work)) {
      if (!own_tail) {
        out.state.push_back(placed_at(t, dir));
        continue;
      }
      const std::string front = t.pattern ? escaped_pattern(dir) : dir;
      out.state.push_back(placed_at(t, front == "/" ? "/" + t.tail : front + "/" + t.tail));
      out.state.back().pattern = t.pattern;
    }
    if (!hot || t.copied_from != NO_SOURCE || work > WORK) continue;
    std::string key = std::string(1, static_cast<char>(t.reach)) + (t.pattern ? "p" : "l") +
                      t.tail + '\0' + t.unless_matched + '\0';
    const auto* find = narrowed ? std::get_if<FindNarrowing>(narrowed) : nullptr;
    if (find)
      key += deciding_key(*find);
    else if (narrowed)
      key += std::to_string(t.narrowed_by);  // (a sync's source decides)
    if (done.count(key)) continue;
    TextPlaces text(t.unless_matched, entries);
    const Loose loose{t.reach, LooseTail(components(t.tail), t.pattern), narrowed,
                      find ? deciding_cost(*find) : 1, &text};
    // (a pattern no name can match is handed as written, its text another
    // target)
    if (t.reach == Target::Reach::Tail && !loose.tail.fits()) continue;
    if (parts.size() != places.files.size()) {
      for (const std::string& file : places.files) parts.push_back(components(file));
      types.assign(places.files.size(), UNLOOKED_TYPE);
    }
    std::vector<std::size_t> reached;
    if (!reached_files(loose, places, parts, types, resolver, work, reached)) continue;
    done.insert(std::move(key));
    for (std::size_t k : reached)
      if (!listed[k]) {
        listed[k] = true;
        out.hot.push_back(file_target(places.files[k]));
        out.hot.back().unplaced_by = t.unplaced_by;
      }
  }
  // Past the work a target is no longer narrowed: one that can lie anywhere
  // reaches every hot file (all below "/"); the state stays where its
  // words name it, a few look-ups a data directory.
  if (work > WORK) {
    const auto first = std::find_if(targets.begin(), targets.end(), [](const Target& t) {
      return t.reach != Target::Reach::Placed;
    });
    out.hot.assign(1, file_target("/"));
    if (first != targets.end()) out.hot.back().unplaced_by = first->unplaced_by;
  }
  return out;
}

}  // namespace mv::wardlet
