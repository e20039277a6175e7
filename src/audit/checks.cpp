// The checks that read the graph alone (and, for test coverage, the sizes
// of a few files): dead exports, test coverage, circular dependencies and
// copy-paste.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "audit/audit.hpp"
#include "common/fs.hpp"
#include "common/regex.hpp"
#include "common/text.hpp"

namespace mv::audit {

std::vector<DeadExport> check_dead_exports(const Graph& g) {
  std::unordered_set<std::string_view> imported;
  imported.reserve(g.edges.size());
  for (const EdgeView& e : g.edges)
    if (rel_of(e.rel) != Rel::Other) imported.insert(e.to);

  std::vector<DeadExport> dead;
  for (const NodeView& n : g.nodes) {
    if (!is_symbol_node(n) || !n.exported) continue;
    if (imported.count(n.id)) continue;
    if (!is_code_file(graph::symbol_file_id(n))) continue;
    dead.push_back({std::string(graph::symbol_file_id(n)), std::string(n.name), line_start_of(n),
                    std::string(n.symbol_type)});
  }
  // Byte order of UTF-8 texts is code-point order.
  std::stable_sort(dead.begin(), dead.end(),
                   [](const DeadExport& a, const DeadExport& b) { return a.file < b.file; });
  if (dead.size() > 50) dead.resize(50);
  return dead;
}

namespace {

// A test/ or tests/ directory counts at the top of the project as it does
// further down (test/router.js beside lib/router.js is its test).
const re::Regex& test_pat() {
  static const re::Regex r(
      "(?:\\.test\\.|\\.spec\\.|_test\\.|test_|spec_|__tests__/|(?:^|/)tests?/)", re::I);
  return r;
}

// The name of a file id without its suffix.
std::string stem_of(std::string_view file_id) {
  std::size_t k = file_id.rfind('/');
  std::string_view name = k == std::string_view::npos ? file_id : file_id.substr(k + 1);
  std::string ext = fs::suffix(name);
  return std::string(name.substr(0, name.size() - ext.size()));
}

}  // namespace

Coverage check_test_coverage(const Graph& g, const std::string& root) {
  static const re::Regex suffix_re("(?:\\.test|\\.spec|_test|_spec)$", re::I);
  static const re::Regex prefix_re("^(?:test_|spec_)", re::I);

  std::vector<std::string_view> code_files;
  std::unordered_set<std::string> tested;
  for (const NodeView& n : g.nodes) {
    if (!is_file_node(n)) continue;
    if (re::search(test_pat(), n.id)) {
      std::string stem = re::sub(suffix_re, "", stem_of(n.id));
      stem = re::sub(prefix_re, "", stem);
      tested.insert(text::lower(stem));
    } else if (is_code_file(n.id)) {
      code_files.push_back(n.id);
    }
  }

  std::vector<std::string_view> untested;
  for (std::string_view id : code_files) {
    std::string stem = text::lower(stem_of(id));
    if (tested.count(stem) || text::one_of(stem, {"index", "main", "init", "app"})) continue;
    untested.push_back(id);
  }

  Coverage c;
  c.total_code_files = static_cast<std::int64_t>(code_files.size());
  c.tested_files = c.total_code_files - static_cast<std::int64_t>(untested.size());
  if (c.total_code_files > 0) {
    double q = static_cast<double>(c.tested_files) / static_cast<double>(c.total_code_files);
    c.coverage_pct = static_cast<std::int64_t>(std::nearbyint(q * 100.0));  // ties to even
  }

  std::vector<std::pair<std::string_view, std::int64_t>> sized;
  for (std::size_t i = 0; i < untested.size() && i < 20; ++i) {
    // A file outside the project root counts as one that cannot be read.
    struct stat st;
    const std::optional<std::string> p = project_file(root, untested[i]);
    std::int64_t size =
        p && ::stat(p->c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
    sized.emplace_back(untested[i], size);
  }
  std::stable_sort(sized.begin(), sized.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  for (std::size_t i = 0; i < sized.size() && i < 15; ++i) c.untested.emplace_back(sized[i].first);
  return c;
}

std::vector<Cycle> check_circular_deps(const Graph& g) {
  // Ids as small integers; targets of a source in the order their edges
  // first occur (a fixed order, so the cycles found are the same each run).
  std::unordered_map<std::string_view, std::uint32_t> index;
  std::vector<std::string_view> names;
  auto id_of = [&](std::string_view s) {
    auto [it, fresh] = index.try_emplace(s, static_cast<std::uint32_t>(names.size()));
    if (fresh) names.push_back(s);
    return it->second;
  };
  std::vector<std::vector<std::uint32_t>> adj;
  std::vector<std::uint32_t> sources;  // keys of adj in insertion order
  std::unordered_set<std::uint64_t> kept;
  for (const EdgeView& e : g.edges) {
    if (rel_of(e.rel) != Rel::Imports && rel_of(e.rel) != Rel::References) continue;
    if (e.from.empty() || e.to.empty() || e.from == e.to) continue;
    std::uint32_t s = id_of(e.from), d = id_of(e.to);
    if (!kept.insert((std::uint64_t{s} << 32) | d).second) continue;
    if (adj.size() < names.size()) adj.resize(names.size());
    if (adj[s].empty()) sources.push_back(s);
    adj[s].push_back(d);
  }
  adj.resize(names.size());

  std::vector<Cycle> cycles;
  std::vector<char> seen(names.size(), 0);
  std::vector<std::int64_t> pos(names.size(), -1);  // place on the current path, -1 when off it
  std::vector<std::uint32_t> path;
  struct Frame {
    std::uint32_t node;
    std::size_t next;
  };
  std::vector<Frame> stack;

  // The depth-first search keeps its own stack, so a chain of any length
  // fits; it visits, marks and records exactly where the recursive form would.
  const std::size_t starts = std::min<std::size_t>(sources.size(), 300);
  for (std::size_t i = 0; i < starts; ++i) {
    const std::uint32_t n = sources[i];
    if (seen[n]) continue;
    path.assign(1, n);
    pos[n] = 0;
    if (cycles.size() < 10) stack.push_back({n, 0});
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.next == adj[f.node].size()) {
        stack.pop_back();
        if (!stack.empty()) {
          pos[path.back()] = -1;
          path.pop_back();
        }
        continue;
      }
      const std::uint32_t nb = adj[f.node][f.next++];
      if (pos[nb] >= 0) {
        Cycle c;
        for (std::size_t k = static_cast<std::size_t>(pos[nb]); k < path.size(); ++k)
          c.emplace_back(names[path[k]]);
        cycles.push_back(std::move(c));
      } else if (!seen[nb]) {
        seen[nb] = 1;
        pos[nb] = static_cast<std::int64_t>(path.size());
        path.push_back(nb);
        if (cycles.size() < 10) {
          stack.push_back({nb, 0});
        } else {
          // The call would return at once.
          pos[nb] = -1;
          path.pop_back();
        }
      }
    }
    pos[n] = -1;
    path.clear();
    seen[n] = 1;
  }
  return cycles;
}

std::vector<CopyGroup> check_copy_paste(const Graph& g) {
  std::unordered_map<std::string_view, std::size_t> by_hash;
  std::vector<std::vector<const NodeView*>> groups;
  for (const NodeView& n : g.nodes) {
    if (!is_symbol_node(n)) continue;
    if (n.body_hash.empty() || line_end_of(n) - line_start_of(n) < 10 ||
        !is_code_file(graph::symbol_file_id(n)))
      continue;
    auto [it, fresh] = by_hash.try_emplace(n.body_hash, groups.size());
    if (fresh) groups.emplace_back();
    groups[it->second].push_back(&n);
  }
  std::vector<CopyGroup> dups;
  for (const auto& members : groups) {
    if (members.size() < 2) continue;
    CopyGroup row;
    row.copies = static_cast<std::int64_t>(members.size());
    row.lines = line_end_of(*members[0]) - line_start_of(*members[0]);
    for (std::size_t i = 0; i < members.size() && i < 5; ++i)
      row.symbols.push_back({std::string(graph::symbol_file_id(*members[i])),
                             std::string(members[i]->name), line_start_of(*members[i])});
    dups.push_back(std::move(row));
  }
  std::stable_sort(dups.begin(), dups.end(), [](const CopyGroup& a, const CopyGroup& b) {
    return a.copies * a.lines > b.copies * b.lines;
  });
  if (dups.size() > 12) dups.resize(12);
  return dups;
}

}  // namespace mv::audit
