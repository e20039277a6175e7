// Where a target that can lie anywhere lies: a relative target read after
// a cd the reader could not place stands for the same target from every
// directory where it reaches a hot file or a file of the guard's, so that
// the matcher and the state's checks read it as they read any other.
#include <fnmatch.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/fs.hpp"
#include "wardlet/attention.hpp"

namespace mv::wardlet {

namespace {

// Past this many component comparisons (and places given out) for one
// call, every target that can lie anywhere covers everything.
constexpr std::size_t WORK = std::size_t{1} << 22;

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < path.size();) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// The directory of the first `n` components of an absolute path.
std::string leading(const std::vector<std::string_view>& c, std::size_t n) {
  std::string out;
  for (std::size_t k = 0; k < n; ++k) {
    out += '/';
    out += c[k];
  }
  return out.empty() ? "/" : out;
}

// `t` placed at `path` (no pattern), as any target read from a command.
Target placed_at(const Target& t, std::string path) {
  Target at = t;
  at.reach = Target::Reach::Placed;
  at.tail.clear();
  at.from_command = true;
  at.path = std::move(path);
  at.pattern = false;
  return at;
}

// The directories from which a target can lie anywhere reaches the places.
struct Anchors {
  std::vector<std::string> dirs;
  std::unordered_set<std::string> seen;
  void add(std::string dir) {
    if (seen.insert(dir).second) dirs.push_back(std::move(dir));
  }
};

// Each directory from which `tail`'s components name a path at or above a
// place: where they end one of the places' paths or a directory above it.
bool tail_anchors(std::string_view tail, bool pattern, const std::vector<std::string>& places,
                  std::size_t& work, Anchors& out) {
  const std::vector<std::string_view> t = components(tail);
  std::vector<std::string> t_text(t.begin(), t.end());
  std::string name;
  for (const std::string& place : places) {
    const std::vector<std::string_view> c = components(place);
    for (std::size_t i = 0; i + t.size() <= c.size(); ++i) {
      work += t.size();
      if (work > WORK) return false;
      bool all = true;
      for (std::size_t j = 0; all && j < t.size(); ++j) {
        if (!pattern) {
          all = t[j] == c[i + j];
          continue;
        }
        name.assign(c[i + j]);
        all = ::fnmatch(t_text[j].c_str(), name.c_str(), FNM_PERIOD) == 0;
      }
      if (all) out.add(leading(c, i));
    }
  }
  return true;
}

// Every directory above a place, and the places of `dirs` themselves.
const Anchors& everywhere(const std::vector<std::string>& files,
                          const std::vector<std::string>& dirs, Anchors& all) {
  if (!all.dirs.empty()) return all;
  for (const auto* list : {&files, &dirs})
    for (const std::string& p : *list) {
      const std::vector<std::string_view> c = components(p);
      for (std::size_t n = 0; n < c.size(); ++n) all.add(leading(c, n));
      if (list == &dirs) all.add(leading(c, c.size()));
    }
  return all;
}

// Past the work: each target that can lie anywhere as one that removes
// all below "/", narrowed by nothing.
std::vector<Target> everything(const std::vector<Target>& targets) {
  std::vector<Target> out;
  out.reserve(targets.size());
  for (const Target& t : targets) {
    if (t.reach == Target::Reach::Placed) {
      out.push_back(t);
      continue;
    }
    out.push_back(placed_at(t, "/"));
    out.back().narrowed_by = NOT_NARROWED;
  }
  return out;
}

}  // namespace

std::vector<Target> place_anywhere(const std::vector<Target>& targets,
                                   const AnywherePlaces& places) {
  std::vector<Target> out;
  out.reserve(targets.size());
  std::size_t work = 0;
  Anchors all;
  for (const Target& t : targets) {
    if (t.reach == Target::Reach::Placed) {
      out.push_back(t);
      continue;
    }
    if (t.reach == Target::Reach::Anywhere) {
      // (one that removes all it names, from "/", as from every directory)
      if (t.narrowed_by == NOT_NARROWED && t.copied_from == NO_SOURCE) {
        out.push_back(placed_at(t, "/"));
        continue;
      }
      const Anchors& from = everywhere(places.files, places.state_dirs, all);
      work += from.dirs.size();
      if (work > WORK) return everything(targets);
      for (const std::string& dir : from.dirs) out.push_back(placed_at(t, dir));
      continue;
    }
    Anchors from;
    if (!tail_anchors(t.tail, t.pattern, places.files, work, from) ||
        !tail_anchors(t.tail, t.pattern, places.state_files, work, from))
      return everything(targets);
    work += from.dirs.size();
    if (work > WORK) return everything(targets);
    for (const std::string& dir : from.dirs) {
      const std::string front = t.pattern ? escaped_pattern(dir) : dir;
      out.push_back(placed_at(t, front == "/" ? "/" + t.tail : front + "/" + t.tail));
      out.back().pattern = t.pattern;
    }
  }
  return out;
}

}  // namespace mv::wardlet
