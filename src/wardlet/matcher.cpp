// Which hot files a call's targets name. Records of the logs that name one
// file count as one; a file target is looked up by its directory and name, a
// directory or a pattern against the records' paths, sorted once. Then the
// ranking the verdict shows. A call can name a hundred thousand targets
// against a log of ten thousand records: each distinct target is matched
// once, and equal lists of matches are one list.
#include <fnmatch.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "common/fs.hpp"
#include "common/speed.hpp"
#include "wardlet/attention.hpp"
#include "wardlet/attention_detail.hpp"
#include "wardlet/glob.hpp"
#include "wardlet/narrowing.hpp"

namespace mv::wardlet {

namespace {

using detail::hash_of;
using detail::place_records;
using detail::Places;

// Matches targets against the records of the log. A file is looked up by
// its directory and name; for a directory or a pattern the records' paths
// are built and sorted once, so that it looks only at the records below
// it. Each distinct target is matched once; one that is no directory is
// looked up again each time, by its name.
class Matcher {
 public:
  Matcher(const std::vector<AttentionRef>& attention, const std::vector<std::string>& roots,
          PathResolver& resolver, const std::vector<Narrowing>* narrowings = nullptr)
      : att_(attention), roots_(roots), resolver_(resolver), narrowings_(narrowings) {}

  // A group as the verdict lists it: the path of its latest action, the
  // sum of its records.
  std::string_view path(std::size_t group) const { return att_[shown_[group]].path; }
  std::uint32_t log(std::size_t group) const { return att_[shown_[group]].log; }
  const AttentionRecord& record(std::size_t group) const { return merged_[group]; }
  // The file a group names, resolved: the same for every spelling of it.
  std::string key(std::size_t group) const { return places_.path(group); }

  // Whether any file of the logs is hot.
  bool any_hot() {
    index_names();
    for (std::size_t g = 0; g < merged_.size(); ++g)
      if (group_[g] == g && merged_[g].score >= HOT_SCORE) return true;
    return false;
  }

  // The file of every hot group, resolved.
  std::vector<std::string> hot_keys() {
    index_names();
    std::vector<std::string> out;
    for (std::size_t g = 0; g < merged_.size(); ++g)
      if (group_[g] == g && merged_[g].score >= HOT_SCORE) out.push_back(key(g));
    return out;
  }

  // The hot groups a target matches, in order of discovery; equal lists
  // are the same list.
  const std::vector<std::size_t>* match(const Target& t) {
    if (narrowings_ && t.narrowed_by < narrowings_->size()) return narrowed(t);
    const Resolved& r = resolver_.target(t);
    // What is no directory is looked up by its name: cheaper than a table
    // of a hundred thousand such targets, and its list is the same each
    // time.
    if (!r.pattern && (r.path.empty() || r.path[0] != '/' || r.dead_end != std::string::npos))
      return keep_first(group_at(r.path));
    // (keyed by views of the resolver's paths, which outlive the matcher)
    auto& known = matched_[r.pattern ? 1 : 0];
    auto it = known.find(r.path);
    if (it == known.end()) it = known.emplace(r.path, compute(r)).first;
    return it->second;
  }

 private:
  // Matching a pattern against a path costs up to their lengths' product;
  // this is what all patterns of a call may spend. Beyond it a pattern
  // covers every record below its fixed directory (a warning too many
  // rather than a miss).
  static constexpr std::size_t PATTERN_BUDGET = 128u << 20;
  static constexpr std::size_t NO_RECORD = SIZE_MAX;
  // Deciding a hot file below a narrowed target costs a look at its path
  // by find's tests (and at most one look-up of its type, kept for the
  // call), or a few look-ups in a sync's source, which count as many; this
  // is how many all narrowed targets of a call may make. Beyond them a
  // narrowed target reaches all its path matches (a warning too many
  // rather than a miss).
  static constexpr std::size_t DECISIONS = std::size_t{1} << 20;
  static constexpr std::size_t SYNC_DECISION = 32;

  static std::size_t name_hash(std::uint32_t dir, std::string_view name) {
    return hash_of(name) ^ (dir * 0x9E3779B97F4A7C15ull >> 7);
  }

  const std::vector<AttentionRef>& att_;
  const std::vector<std::string>& roots_;
  bool placed_ = false;
  bool indexed_ = false;
  bool built_ = false;
  Places places_;
  // For files: the directories by their resolved path (directories that
  // resolve alike share the first one's number), the first record by
  // (that number, name), and by spelled path.
  std::unordered_map<std::string_view, std::uint32_t> dir_at_;
  std::vector<std::uint32_t> same_dir_;
  speed::ProbeTable<std::uint32_t> by_name_;
  std::unordered_map<std::string_view, std::size_t> by_spelled_;
  // For directories and patterns: each record's path, the records by path,
  // and the first record of each path.
  std::vector<std::string> where_;
  std::vector<std::size_t> sorted_;
  // Per record, the group's first record; per group (at that index), its
  // summed record and the record whose path it shows.
  std::vector<std::size_t> group_;
  std::vector<AttentionRecord> merged_;
  std::vector<std::size_t> shown_;
  PathResolver& resolver_;
  std::deque<std::vector<std::size_t>> lists_;
  const std::vector<std::size_t> none_;
  std::unordered_map<std::size_t, const std::vector<std::size_t>*> single_;  // by group
  std::unordered_map<std::string, const std::vector<std::size_t>*> results_;
  std::unordered_map<std::string_view, const std::vector<std::size_t>*> matched_[2];  // by pattern
  std::size_t budget_ = PATTERN_BUDGET;
  const std::vector<Narrowing>* narrowings_;
  std::unordered_map<std::string, const std::vector<std::size_t>*> narrowed_;
  std::size_t decisions_ = DECISIONS;
  std::vector<char> types_;  // per group, its type once looked up

  // The hot groups a narrowed target removes: of those its path matches,
  // each decided by its resolved path below the target. (A pattern keeps
  // all it matches: its files lie below no one place.) Past DECISIONS for
  // the call, one reaches all its path matches.
  const std::vector<std::size_t>* narrowed(const Target& t) {
    Target whole = t;
    whole.narrowed_by = NOT_NARROWED;
    const std::vector<std::size_t>* all = match(whole);
    const Resolved& r = resolver_.target(t);
    if (all->empty() || r.pattern || r.path.empty() || r.path[0] != '/') return all;
    // (finds that remove alike, a start spelled anew, decide once)
    const Narrowing& n = (*narrowings_)[t.narrowed_by];
    const auto* find = std::get_if<FindNarrowing>(&n);
    std::string key =
        (find ? "f" + deciding_key(*find) : "s" + std::to_string(t.narrowed_by)) + '\0' + r.path;
    auto [it, added] = narrowed_.try_emplace(std::move(key), nullptr);
    if (!added) return it->second;
    const std::size_t cost = find ? deciding_cost(*find) : SYNC_DECISION;
    if (all->size() > decisions_ / cost) return it->second = all;
    decisions_ -= all->size() * cost;
    const bool typed = needs_type(n);
    if (typed) types_.resize(merged_.size(), UNLOOKED_TYPE);
    std::vector<std::size_t> kept;
    for (std::size_t g : *all) {
      const std::string path = places_.path(g);
      if (fs::is_within(path, r.path)) {
        if (!narrowed_removes(n, r.path, path, typed ? type_once(types_[g], path) : '\0',
                              resolver_))
          continue;
      }
      kept.push_back(g);
    }
    lists_.push_back(std::move(kept));
    return it->second = &lists_.back();
  }

  void place() {
    if (placed_) return;
    placed_ = true;
    places_ = place_records(att_, roots_);
  }

  void index_names() {
    if (indexed_) return;
    indexed_ = true;
    place();
    same_dir_.reserve(places_.dirs.size());
    for (std::uint32_t d = 0; d < places_.dirs.size(); ++d)
      same_dir_.push_back(dir_at_.try_emplace(places_.dirs[d], d).first->second);
    by_name_ = speed::ProbeTable<std::uint32_t>(att_.size());
    // Records that name one file form a group: first those placed in a
    // directory, by (directory, name), then the spelled-out ones, which
    // join a group of the first kind when they name its file.
    const std::size_t n = att_.size();
    std::vector<std::size_t> rep(n);
    for (std::size_t i = 0; i < n; ++i) {
      const Places::Place& p = places_.at[i];
      if (p.dir == Places::NONE) continue;
      const std::uint32_t d = same_dir_[p.dir];
      std::uint32_t& slot = by_name_.find(name_hash(d, p.name), [&](std::uint32_t k) {
        return same_dir_[places_.at[k - 1].dir] == d && places_.at[k - 1].name == p.name;
      });
      if (slot == 0) slot = static_cast<std::uint32_t>(i + 1);
      rep[i] = slot - 1;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const Places::Place& p = places_.at[i];
      if (p.dir != Places::NONE) continue;
      const std::string& spelled = places_.spelled[p.spelled];
      const std::size_t placed = placed_at(spelled);
      rep[i] = placed != NO_RECORD ? placed : by_spelled_.emplace(spelled, i).first->second;
    }
    // Each group is led by its first record; it sums its records and shows
    // the path of its latest action.
    std::vector<std::size_t> lead(n, NO_RECORD);
    group_.resize(n);
    merged_.assign(n, {});
    shown_.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
      std::size_t& l = lead[rep[i]];
      if (l == NO_RECORD) l = i;
      group_[i] = l;
      AttentionRecord& m = merged_[l];
      const AttentionRef& a = att_[i];
      if (l == i || std::tie(a.rec.last_ts, a.last_at) >=
                        std::tie(att_[shown_[l]].rec.last_ts, att_[shown_[l]].last_at))
        shown_[l] = i;
      m.score += a.rec.score;
      m.reads += a.rec.reads;
      m.edits += a.rec.edits;
      m.last_ts = l == i ? a.rec.last_ts : std::max(m.last_ts, a.rec.last_ts);
    }
  }

  // The record placed in a directory under `path`'s directory and name;
  // NO_RECORD when none is.
  std::size_t placed_at(std::string_view path) const {
    const std::size_t k = path.rfind('/');
    if (k == std::string_view::npos) return NO_RECORD;
    const std::string_view dir = k == 0 ? std::string_view("/") : path.substr(0, k);
    const std::string_view name = path.substr(k + 1);
    auto at = dir_at_.find(dir);
    if (at == dir_at_.end()) return NO_RECORD;
    const std::uint32_t d = at->second;
    const std::uint32_t found = by_name_.find(name_hash(d, name), [&](std::uint32_t k) {
      const Places::Place& r = places_.at[k - 1];
      return r.dir != Places::NONE && same_dir_[r.dir] == d && r.name == name;
    });
    return found == 0 ? NO_RECORD : found - 1;
  }

  // The group of the records whose path is `path`; NO_RECORD when none is.
  std::size_t group_at(const std::string& path) {
    index_names();
    std::size_t found = placed_at(path);
    if (found == NO_RECORD)
      if (auto s = by_spelled_.find(path); s != by_spelled_.end()) found = s->second;
    return found == NO_RECORD ? NO_RECORD : group_[found];
  }

  // The paths, and their order, serve directories and patterns only; a call
  // that names single files never builds them.
  void build() {
    if (built_) return;
    built_ = true;
    place();
    where_.reserve(att_.size());
    for (std::size_t i = 0; i < att_.size(); ++i) where_.push_back(places_.path(i));
    index_names();
    for (std::size_t i = 0; i < where_.size(); ++i)
      if (!where_[i].empty() && where_[i][0] == '/') sorted_.push_back(i);
    // The paths compare as strings, but most pairs cheaply: two in one
    // directory differ in their names alone, and two in directories of
    // which neither holds the other (as "dir/" strings) compare as the
    // directories do, whose order is worked out once.
    const std::vector<std::string>& dirs = places_.dirs;
    auto slashed = [&](std::uint32_t d) { return dirs[d] == "/" ? dirs[d] : dirs[d] + "/"; };
    std::vector<std::string> keyed(dirs.size());
    std::vector<std::uint32_t> by_key(dirs.size());
    for (std::uint32_t d = 0; d < dirs.size(); ++d) {
      keyed[d] = slashed(d);
      by_key[d] = d;
    }
    std::sort(by_key.begin(), by_key.end(),
              [&](std::uint32_t a, std::uint32_t b) { return keyed[a] < keyed[b]; });
    // rank[d]: d's place in that order; reach[d]: the last place whose key
    // starts with d's (those of the directories below it, and its equals)
    std::vector<std::size_t> rank(dirs.size()), reach(dirs.size());
    std::vector<std::uint32_t> open;
    for (std::size_t k = 0; k <= by_key.size(); ++k) {
      while (!open.empty() &&
             (k == by_key.size() || !keyed[by_key[k]].starts_with(keyed[open.back()]))) {
        reach[open.back()] = k - 1;
        open.pop_back();
      }
      if (k == by_key.size()) break;
      rank[by_key[k]] = k;
      open.push_back(by_key[k]);
    }
    std::sort(sorted_.begin(), sorted_.end(), [&](std::size_t a, std::size_t b) {
      const Places::Place& pa = places_.at[a];
      const Places::Place& pb = places_.at[b];
      if (pa.dir != Places::NONE && pb.dir != Places::NONE) {
        if (pa.dir == pb.dir) return pa.name < pb.name;
        const std::size_t ra = rank[pa.dir], rb = rank[pb.dir];
        if (ra < rb ? rb > reach[pa.dir] : ra > reach[pb.dir]) return ra < rb;
      }
      return where_[a] < where_[b];
    });
  }
  // The records whose path starts with `prefix` (which ends with "/"), as a
  // range of sorted_; and the first record whose path is not below `path`.
  std::size_t lower(std::string_view path) const {
    return static_cast<std::size_t>(
        std::lower_bound(sorted_.begin(), sorted_.end(), path,
                         [&](std::size_t i, std::string_view p) { return where_[i] < p; }) -
        sorted_.begin());
  }
  std::pair<std::size_t, std::size_t> starting_with(const std::string& prefix) const {
    std::string next = prefix;
    next.back() = static_cast<char>(next.back() + 1);  // "/" + 1 is "0"
    return {lower(prefix), lower(next)};
  }

  // The hot groups of the records found, in the order of the log.
  const std::vector<std::size_t>* keep(std::vector<std::size_t> found) {
    for (std::size_t& i : found) i = group_[i];
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::vector<std::size_t> hot;
    for (std::size_t g : found)
      if (merged_[g].score >= HOT_SCORE) hot.push_back(g);
    lists_.push_back(std::move(hot));
    return &lists_.back();
  }
  const std::vector<std::size_t>* keep_first(std::size_t g) {
    // (most files named are not hot: they share one empty list, as equal
    // lists may)
    if (g == NO_RECORD || !(merged_[g].score >= HOT_SCORE)) return &none_;
    auto [it, added] = single_.try_emplace(g, nullptr);
    if (added) {
      lists_.push_back({g});
      it->second = &lists_.back();
    }
    return it->second;
  }

  // Every record at or below a directory.
  const std::vector<std::size_t>* below(std::string_view dir, bool itself) {
    std::string key = "\x02" + std::string(dir) + (itself ? "+" : "");
    if (auto it = results_.find(key); it != results_.end()) return it->second;
    build();
    std::vector<std::size_t> found;
    const std::string prefix = dir == "/" ? std::string("/") : std::string(dir) + "/";
    auto [lo, hi] = starting_with(prefix);
    for (std::size_t k = lo; k < hi; ++k)
      if (where_[sorted_[k]] != "/") found.push_back(sorted_[k]);
    if (itself)
      for (std::size_t k = lower(dir); k < sorted_.size() && where_[sorted_[k]] == dir; ++k)
        found.push_back(sorted_[k]);
    return results_[key] = keep(std::move(found));
  }

  const std::vector<std::size_t>* compute(const Resolved& r) {
    const std::string& target = r.path;
    if (r.pattern) {
      // A record matches when it, or the directory above it at the
      // pattern's depth, matches the pattern.
      build();
      const std::string_view dir = std::string_view(target).substr(0, r.prefix);
      const std::string prefix = dir == "/" ? std::string("/") : std::string(dir) + "/";
      std::string pattern = escaped_pattern(dir);
      pattern += target.substr(r.prefix);
      // (read once: one whose component no name can hold names no file,
      // and a path too short for it is passed over)
      const Glob glob = read_glob(pattern, FNM_PATHNAME | FNM_PERIOD);
      if (!names_fit(glob)) return keep({});
      auto [lo, hi] = starting_with(prefix);
      if (hi - lo > budget_ / (target.size() + 1)) {
        budget_ = 0;
        return below(dir, false);
      }
      const std::size_t depth =
          static_cast<std::size_t>(std::count(
              target.begin() + static_cast<std::ptrdiff_t>(r.prefix), target.end(), '/')) +
          (dir == "/" ? 1 : 0);
      std::vector<std::size_t> found;
      std::string cut;
      for (std::size_t k = lo; k < hi; ++k) {
        const std::string& p = where_[sorted_[k]];
        // p cut after `depth` components below dir
        std::size_t end = dir == "/" ? 0 : dir.size();
        for (std::size_t c = 0; c < depth && end != std::string::npos; ++c)
          end = p.find('/', end + 1);
        cut.assign(p, 0, end);
        const std::size_t cost = pattern.size() * (cut.size() + 1);
        if (cost > budget_) {
          budget_ = 0;
          return below(dir, false);
        }
        budget_ -= cost;
        if (glob_matches(glob, cut)) found.push_back(sorted_[k]);
      }
      return keep(std::move(found));
    }
    if (target.empty() || target[0] != '/' || r.dead_end != std::string::npos ||
        !fs::is_dir(target))
      return keep_first(group_at(target));
    // A directory: every file at or below it, each decided by the first
    // record that names it.
    return below(target, true);
  }
};

}  // namespace

std::vector<Attention> find_at_risk(const std::vector<AttentionRef>& attention,
                                    const std::vector<std::string>& roots,
                                    const std::vector<Target>& paths, PathResolver& resolver,
                                    const std::vector<Narrowing>* narrowings) {
  std::vector<Attention> at_risk;
  if (attention.empty()) return at_risk;
  Matcher m(attention, roots, resolver, narrowings);
  for (const auto& raw : paths)
    for (std::size_t g : *m.match(raw))
      at_risk.push_back({std::string(m.path(g)), m.record(g), m.log(g)});
  return at_risk;
}

Ranked rank_at_risk(const std::vector<AttentionRef>& attention,
                    const std::vector<std::string>& roots, const std::vector<Target>& paths,
                    std::size_t keep, PathResolver& resolver,
                    const std::vector<Narrowing>* narrowings) {
  Ranked out;
  if (attention.empty() || keep == 0) return out;
  Matcher m(attention, roots, resolver, narrowings);
  std::unordered_set<std::size_t> distinct;

  // The best `keep` entries so far as (record, the target that found it),
  // best first: higher score, then earlier discovery.
  std::vector<std::pair<std::size_t, std::size_t>> best;
  auto offer = [&](std::size_t rec, std::size_t by) {
    const double score = m.record(rec).score;
    if (best.size() == keep && m.record(best.back().first).score >= score) return;
    auto pos = std::find_if(best.begin(), best.end(),
                            [&](const auto& b) { return m.record(b.first).score < score; });
    best.insert(pos, {rec, by});
    if (best.size() > keep) best.pop_back();
  };
  // Each file is listed once, where it was first found (however many
  // targets reach it, its entries are equal): a list matched again adds
  // nothing to list, and of a new one only its own best `keep` files not
  // found before can still enter.
  std::unordered_set<const std::vector<std::size_t>*> seen;
  for (std::size_t by = 0; by < paths.size(); ++by) {
    const std::vector<std::size_t>* match = m.match(paths[by]);
    const auto& hot = *match;
    out.count += hot.size();
    if (!seen.insert(match).second) continue;
    std::vector<std::size_t> order;
    for (std::size_t k = 0; k < hot.size(); ++k) {
      if (!distinct.insert(hot[k]).second) continue;
      order.push_back(k);
      out.hot.push_back(m.key(hot[k]));
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return m.record(hot[a]).score > m.record(hot[b]).score;
    });
    if (order.size() > keep) order.resize(keep);
    for (std::size_t k : order) offer(hot[k], by);
  }
  for (const auto& [rec, by] : best) {
    out.top.push_back({std::string(m.path(rec)), m.record(rec), m.log(rec)});
    out.found_by.push_back(by);
  }
  return out;
}

bool any_hot(const std::vector<AttentionRef>& attention, const std::vector<std::string>& roots) {
  if (attention.empty()) return false;
  PathResolver resolver;
  Matcher m(attention, roots, resolver);
  return m.any_hot();
}

std::vector<std::string> hot_files(const std::vector<AttentionRef>& attention,
                                   const std::vector<std::string>& roots, PathResolver& resolver) {
  if (attention.empty()) return {};
  Matcher m(attention, roots, resolver);
  return m.hot_keys();
}

}  // namespace mv::wardlet
