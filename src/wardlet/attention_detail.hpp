// The attention lookups' inside, shared by their files: resolver.cpp
// resolves a call's targets (PathResolver); log_search.cpp finds the logs
// above and below them and tells which directories a target reaches;
// attention.cpp scores a log's actions per file; record_places.cpp places
// each record in its resolved directory; matcher.cpp matches targets
// against the placed records and ranks the hot files among them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wardlet/attention.hpp"

namespace mv::wardlet::detail {

// The directory part of an absolute or relative normalised path, as a view
// of it: "/" for a child of the root, "." for a bare name.
inline std::string_view parent_view(std::string_view p) {
  const std::size_t k = p.rfind('/');
  if (k == std::string_view::npos) return ".";
  if (k == 0) return p.substr(0, 1);
  return p.substr(0, k);
}

inline std::size_t hash_of(std::string_view s) { return std::hash<std::string_view>()(s); }

// Where the log's records lie (joined to the project root), resolved. A
// directory is resolved once, through its resolved parent; the last
// component needs a look of its own only when it may be a link: in a
// directory holding many records the directory is listed once and its links
// picked out, elsewhere each record's entry is looked at. A record in a
// directory is kept as (directory, name); one whose name is a link, or
// whose path cannot be split so, has its resolved path spelled out.
struct Places {
  static constexpr std::uint32_t NONE = UINT32_MAX;
  struct Place {
    std::uint32_t dir = NONE;  // else `spelled` holds the path
    std::uint32_t spelled = NONE;
    std::string_view name;
  };
  std::vector<Place> at;          // per record
  std::vector<std::string> dirs;  // resolved path per directory
  std::vector<std::string> spelled;
  std::deque<std::string> names;  // names that are not views of the records

  // Record `i` under its resolved path, spelled out.
  void spell(std::size_t i, std::string path) {
    at[i].dir = NONE;
    at[i].spelled = static_cast<std::uint32_t>(spelled.size());
    spelled.push_back(std::move(path));
  }

  std::string path(std::size_t i) const {
    const Place& p = at[i];
    if (p.dir == NONE) return spelled[p.spelled];
    const std::string& d = dirs[p.dir];
    std::string out;
    out.reserve(d.size() + 1 + p.name.size());
    out += d;
    if (d != "/") out += '/';
    out += p.name;
    return out;
  }
};

// The places of the records `att`, each below the root of its log,
// `roots[log]` (a relative root from the process's directory).
Places place_records(const std::vector<AttentionRef>& att, const std::vector<std::string>& roots);

}  // namespace mv::wardlet::detail
