#include "wardlet/attention.hpp"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "common/fs.hpp"
#include "common/speed.hpp"
#include "common/text.hpp"
#include "wardlet/attention_detail.hpp"

namespace mv::wardlet {

using detail::hash_of;
using detail::parent_view;

std::vector<std::string> find_data_dirs(const std::vector<Target>& paths,
                                        const std::optional<std::string>& td_data_dir,
                                        const std::string& own, PathResolver& resolver,
                                        const std::vector<std::string>& known) {
  if (td_data_dir && !td_data_dir->empty()) return {fs::normalize(*td_data_dir)};
  // (distance from the target that reached it, order found, data directory)
  std::vector<std::tuple<std::size_t, std::size_t, std::string>> found;  // (see above)
  std::set<std::pair<dev_t, ino_t>> logs;
  auto offer = [&](const std::string& data_dir, std::size_t distance) {
    struct stat st;
    const std::string log = fs::join(data_dir, ATTENTION_FILE);
    if (log.size() < PATH_MAX && ::stat(log.c_str(), &st) == 0 &&
        logs.emplace(st.st_dev, st.st_ino).second)
      found.emplace_back(distance, found.size(), data_dir);
  };
  if (!own.empty()) offer(fs::normalize(own), 0);
  const std::size_t first = found.size();  // the recorder's log stays first
  // Each root (a view of the resolver's path), whether it is a pattern's
  // directory, and the length of its part found to hold nothing: no log
  // lies there.
  struct Root {
    std::string_view path;
    bool pattern = false;
    std::size_t dead_end = std::string::npos;
  };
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
  // Above each target: a directory already tried was tried with every
  // directory above it, so a later root stops there. Directories too long to
  // look up, and those where a target holds nothing, are passed over without
  // building their candidate.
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
        offer(fs::normalize(fs::join(dir, DATA_DIR_NAME)), up_steps);
      }
      std::string_view up = parent_view(dir);
      if (up == dir) break;
      dir = up;
    }
  }
  // Below each directory target: the known logs that lie there.
  std::vector<std::string> below;
  for (const auto& k : known)
    if (!k.empty() && k[0] == '/') below.push_back(fs::normalize(k));
  std::sort(below.begin(), below.end());
  below.erase(std::unique(below.begin(), below.end()), below.end());
  if (!below.empty()) {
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
      if (reach[k].first != SIZE_MAX) offer(below[k], reach[k].first);
  }
  // The recorder's own log first, then the nearest.
  std::stable_sort(found.begin() + static_cast<std::ptrdiff_t>(first), found.end(),
                   [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
  std::vector<std::string> out;
  out.reserve(found.size());
  for (auto& f : found) out.push_back(std::move(std::get<2>(f)));
  return out;
}

// One record per file, in order of first appearance.
std::vector<AttentionRef> score_attention(const std::vector<ActionRef>& actions, std::int64_t now) {
  // Room for a record per action from the start: growing the list and the
  // index as records appear would copy and rehash them several times over.
  std::vector<AttentionRef> out;
  out.reserve(actions.size());
  // Each record's index + 1, by path.
  speed::ProbeTable<std::uint32_t> index(actions.size());
  // Actions of one second come in runs: their decay is worked out once.
  std::optional<std::int64_t> last_ts;
  double decay = 0;
  std::size_t seq = 0;
  for (const ActionRef& act : actions) {
    if (act.ts != last_ts) {
      last_ts = act.ts;
      // Ages beyond 64 bits only arise from absurd times; a wide difference
      // keeps them exact until they turn into the (vanishing) weight.
      __int128 age = static_cast<__int128>(now) - act.ts;
      if (age < 0) age = 0;
      decay = std::pow(2.0, -static_cast<double>(age) / 3600.0);
    }
    const std::string_view file = act.file;
    std::uint32_t& slot =
        index.find(hash_of(file), [&](std::uint32_t k) { return out[k - 1].path == file; });
    if (slot == 0) {
      out.push_back({file, {}, seq});
      slot = static_cast<std::uint32_t>(out.size());
    }
    const std::size_t at = slot - 1;
    if (act.ts >= out[at].rec.last_ts) out[at].last_at = seq;
    ++seq;
    AttentionRecord& rec = out[at].rec;
    rec.score += act.weight * decay;
    (act.read ? rec.reads : rec.edits) += 1;
    rec.last_ts = std::max(rec.last_ts, act.ts);
  }
  return out;
}

std::vector<AttentionRef> score_logs(const std::vector<LogView>& logs, std::int64_t now) {
  std::vector<AttentionRef> out;
  std::size_t seen = 0;
  for (const LogView& log : logs) seen += log.actions.size();
  out.reserve(seen);  // a record per action at most
  seen = 0;
  for (std::size_t k = 0; k < logs.size(); ++k) {
    std::vector<AttentionRef> one = score_attention(logs[k].actions, now);
    for (auto& r : one) {
      r.log = static_cast<std::uint32_t>(k);
      r.last_at += seen;  // later logs' actions count as later
      out.push_back(r);
    }
    seen += logs[k].actions.size();
  }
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
    if (::fnmatch(pat.c_str(), name.c_str(), FNM_PERIOD) != 0) return false;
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

}  // namespace mv::wardlet
