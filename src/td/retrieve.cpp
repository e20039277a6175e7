// Retrieval ranking: scores every node and edge of the graph for a query and
// keeps the best entry per file and the best edges.
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "common/speed.hpp"
#include "common/text.hpp"
#include "td/logs.hpp"
#include "td/paths.hpp"
#include "td/query.hpp"
#include "td/retrieve.hpp"
#include "td/td_internal.hpp"

namespace mv::td {

namespace {

// Length of the first n elements of a list of `len` (sequence-slice rule:
// a negative n drops |n| elements from the end).
std::size_t slice_len(std::size_t len, long long n) {
  if (n >= 0) return std::min<std::size_t>(len, static_cast<std::size_t>(n));
  unsigned long long drop = static_cast<unsigned long long>(-(n + 1)) + 1;
  return drop >= len ? 0 : len - static_cast<std::size_t>(drop);
}

// Counts and marks per text without a node allocation per key (the degree
// map holds about one key per node of the graph). Callers hash a key a few
// steps ahead and prefetch its slot: on large graphs the probes are cache
// misses and would otherwise dominate the retrieval.
class FlatCounter {
 public:
  // Marks that travel with a key's count.
  static constexpr std::uint32_t BUTTON = 1, BADGE = 2;

  explicit FlatCounter(std::size_t expected) : table_(expected) {}

  static std::size_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }
  void prefetch(std::size_t h) const { table_.prefetch(h); }
  // Counts one more occurrence of a non-empty key and adds marks to it.
  void add(std::string_view key, std::size_t h, std::uint32_t marks = 0) {
    if (size_ + 1 > table_.room())
      table_.grow([](const Slot& s) { return hash(std::string_view(s.ptr, s.len)); });
    Slot& s = find(key, h);
    if (!s.ptr) {
      s.ptr = key.data();
      s.len = static_cast<std::uint32_t>(key.size());
      ++size_;
    }
    s.count_marks = (s.count_marks + ONE) | marks;
  }
  // The count and marks of a key (0 and 0 when never added).
  std::pair<std::uint64_t, std::uint32_t> get(std::string_view key, std::size_t h) const {
    const Slot& s = const_cast<FlatCounter*>(this)->find(key, h);
    return {s.count_marks / ONE, s.count_marks & (ONE - 1)};
  }

 private:
  // The count above the two mark bits (a key is counted at most twice per
  // edge, far below 2^30).
  static constexpr std::uint32_t ONE = 4;
  // A used slot has a non-null ptr (only non-empty keys are counted).
  struct Slot {
    const char* ptr;
    std::uint32_t len;
    std::uint32_t count_marks;
    bool used() const { return ptr != nullptr; }
  };
  Slot& find(std::string_view key, std::size_t h) {
    // Node ids and the edge ends naming them share their bytes: most keys
    // match by address.
    return table_.find(h, [&](const Slot& s) {
      return s.len == key.size() &&
             (s.ptr == key.data() || std::memcmp(s.ptr, key.data(), key.size()) == 0);
    });
  }
  speed::ProbeTable<Slot> table_;
  std::size_t size_ = 0;
};

// Orders the first `want` entries of v by `before` (a strict total order),
// continuing where an earlier call stopped; `sorted` is how far v is ordered.
template <class T, class Less>
void sort_prefix(std::vector<T>& v, std::size_t& sorted, std::size_t want, Less before) {
  want = std::min(want, v.size());
  if (want <= sorted) return;
  std::partial_sort(v.begin() + static_cast<std::ptrdiff_t>(sorted),
                    v.begin() + static_cast<std::ptrdiff_t>(want), v.end(), before);
  sorted = want;
}

// What the capability index gives a query: the boosts in index order, and
// the exact file items for lookups.
struct Boosts {
  BoostMap list;
  std::unordered_map<std::string_view, std::int64_t> exact;
};

Boosts capability_boosts(const QueryContext& ctx, const std::string& capability_index) {
  Boosts b;
  b.list = capability_file_boosts(ctx.terms, load_capability_index(capability_index));
  for (const auto& [k, boost] : b.list) b.exact.emplace(k, boost);
  return b;
}

constexpr std::size_t AHEAD = 8;  // keys hashed and prefetched this far ahead

// Degrees and button/badge consumers ("from" of an import whose target names
// a button or a badge), in one table; an empty "from" is no key, its marks
// are kept apart.
struct Degrees {
  explicit Degrees(std::size_t expected) : table(expected) {}
  FlatCounter table;
  std::uint32_t empty_id_marks = 0;
};

void count_degrees(const std::vector<GraphEdge>& edges, Degrees& degrees) {
  FlatCounter& degree = degrees.table;
  std::size_t from_h[AHEAD], to_h[AHEAD];
  auto hash_ahead = [&](std::size_t j) {
    from_h[j % AHEAD] = FlatCounter::hash(edges[j].from);
    to_h[j % AHEAD] = FlatCounter::hash(edges[j].to);
    degree.prefetch(from_h[j % AHEAD]);
    degree.prefetch(to_h[j % AHEAD]);
  };
  for (std::size_t j = 0; j < std::min(AHEAD, edges.size()); ++j) hash_ahead(j);
  std::string to_l;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const GraphEdge& e = edges[i];
    if (!e.is_object) throw std::runtime_error("graph edge is not an object");
    const std::size_t hf = from_h[i % AHEAD], ht = to_h[i % AHEAD];
    if (i + AHEAD < edges.size()) hash_ahead(i + AHEAD);
    std::uint32_t marks = 0;
    if (e.rel == "imports") {
      detail::lower_into(to_l, e.to);
      if (to_l.find("button") != std::string::npos) marks |= FlatCounter::BUTTON;
      if (to_l.find("badge") != std::string::npos) marks |= FlatCounter::BADGE;
    }
    if (!e.from.empty())
      degree.add(e.from, hf, marks);
    else
      degrees.empty_id_marks |= marks;
    if (!e.to.empty()) degree.add(e.to, ht);
  }
}

using Scored = std::vector<std::pair<std::int64_t, std::size_t>>;  // score, index

// The capability boosts of one node id: its exact item, and every item that
// is a directory ("x/") or a prefix ("x*") of it.
std::int64_t capability_boost(std::string_view node_id, const Boosts& boosts) {
  std::int64_t s = 0;
  if (auto it = boosts.exact.find(node_id); it != boosts.exact.end()) s += it->second;
  for (const auto& [pref, b] : boosts.list) {
    if (pref.empty()) continue;
    if (pref.back() == '/') {
      if (node_id.starts_with(pref)) s += b;
    } else if (pref.back() == '*') {
      if (node_id.starts_with(std::string_view(pref).substr(0, pref.size() - 1))) s += b;
    }
  }
  return s;
}

// Every node's score: score_node, the capability boosts, its degree and the
// button/badge adjustments. Nodes above zero, in graph order.
Scored score_nodes(const std::vector<GraphNode>& nodes, const QueryContext& ctx,
                   const Boosts& boosts, const Degrees& degrees) {
  const FlatCounter& degree = degrees.table;
  const bool q_button = ctx.q.find("button") != std::string::npos;
  const bool q_badge = ctx.q.find("badge") != std::string::npos;
  Scored scored;
  scored.reserve(nodes.size());
  std::size_t id_h[AHEAD];
  for (std::size_t j = 0; j < std::min(AHEAD, nodes.size()); ++j) {
    id_h[j] = FlatCounter::hash(nodes[j].id);
    degree.prefetch(id_h[j]);
  }
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const std::size_t h = id_h[i % AHEAD];
    if (i + AHEAD < nodes.size()) {
      id_h[i % AHEAD] = FlatCounter::hash(nodes[i + AHEAD].id);
      degree.prefetch(id_h[i % AHEAD]);
    }
    const GraphNode& n = nodes[i];
    const std::string_view node_id = n.id;
    std::int64_t s = score_node(n, ctx) + capability_boost(node_id, boosts);
    const auto [count, marks] =
        node_id.empty() ? std::pair<std::uint64_t, std::uint32_t>{0, degrees.empty_id_marks}
                        : degree.get(node_id, h);
    const bool button_consumer = marks & FlatCounter::BUTTON,
               badge_consumer = marks & FlatCounter::BADGE;
    s += std::min<std::int64_t>(static_cast<std::int64_t>(count) / 3, 4);
    if (q_button && button_consumer) s += 6;
    if (q_button && !q_badge && badge_consumer) s -= 2;
    if (q_badge && badge_consumer) s += 4;
    if (s > 0) scored.emplace_back(s, i);
  }
  return scored;
}

// The best node of each file, best first, at most top_files of them: highest
// score, then ascending id; ties keep graph order (the index breaks them, so
// ordering only the needed prefix gives the same sequence as a stable sort of
// everything). A symbol stands for the file before its "::".
Scored pick_files(const std::vector<GraphNode>& nodes, Scored& scored, long long top_files) {
  auto before = [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    int c = nodes[a.second].id.view().compare(nodes[b.second].id);
    if (c != 0) return c < 0;
    return a.second < b.second;
  };
  Scored chosen;
  std::unordered_set<std::string_view> seen_file_bases;
  std::size_t sorted = 0;
  for (std::size_t k = 0; k < scored.size() && top_files > 0; ++k) {
    if (static_cast<long long>(chosen.size()) >= top_files) break;
    if (k >= sorted) {
      const std::size_t step = std::max<std::size_t>(
          64, 4 * static_cast<std::size_t>(std::min<long long>(top_files, 1 << 20)));
      sort_prefix(scored, sorted, std::max(sorted * 2, sorted + step), before);
    }
    const GraphNode& n = nodes[scored[k].second];
    const std::string_view node_id = n.id;
    const std::string_view kind = n.has_kind ? n.kind.view() : std::string_view("file");
    std::string_view base = node_id;
    if (kind == "symbol") {
      auto cut = node_id.find("::");
      if (cut != std::string_view::npos) base = node_id.substr(0, cut);
    }
    if (!seen_file_bases.insert(base).second) continue;
    chosen.push_back(scored[k]);
  }
  return chosen;
}

// Every edge's score: 2 per query term in "from rel to" (lower-cased), 4 when
// it touches a chosen node, 2 when it touches a capability file, 1 for an
// import. Edges above zero, in graph order.
Scored score_edges(const std::vector<GraphEdge>& edges, const QueryContext& ctx,
                   const std::unordered_set<std::string_view>& chosen_ids, const Boosts& boosts) {
  Scored scored;
  std::string blob, blob_lower;
  const detail::ScoringWords& words = *ctx.words;
  detail::WordMatcher::Hits hits;
  detail::WordMatcher::State state;
  // A run of edges shares its "from" and "rel" texts: the matcher resumes
  // after them.
  const char *prefix_from = nullptr, *prefix_rel = nullptr;
  std::size_t prefix_from_n = 0, prefix_rel_n = 0;
  bool prefix_ascii = false;
  detail::WordMatcher::State prefix_state = 0;
  std::vector<std::uint32_t> prefix_words;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const GraphEdge& e = edges[i];
    std::int64_t s = 0;
    if (!ctx.terms.empty()) {
      const detail::WordMatcher& m = words.matcher;
      m.begin(hits, state);
      bool ascii;
      if (e.from.data() == prefix_from && e.from.size() == prefix_from_n &&
          e.rel.data() == prefix_rel && e.rel.size() == prefix_rel_n && prefix_ascii) {
        state = prefix_state;
        m.resume(hits, prefix_words);
        ascii = true;
      } else {
        ascii = m.feed_ascii(state, e.from, hits) && m.feed_ascii(state, " ", hits) &&
                m.feed_ascii(state, e.rel, hits) && m.feed_ascii(state, " ", hits);
        prefix_from = e.from.data(), prefix_from_n = e.from.size();
        prefix_rel = e.rel.data(), prefix_rel_n = e.rel.size();
        prefix_ascii = ascii;
        if (ascii) {
          prefix_state = state;
          m.seen_words(hits, prefix_words);
        }
      }
      if (!(ascii && m.feed_ascii(state, e.to, hits))) {
        blob.clear();
        blob += e.from;
        blob += ' ';
        blob += e.rel;
        blob += ' ';
        blob += e.to;
        detail::lower_into(blob_lower, blob);
        m.begin(hits, state);
        m.feed(state, blob_lower, hits);
      }
      s = 2 * words.terms_found(hits);
    }
    if ((e.has_from && chosen_ids.count(e.from)) || (e.has_to && chosen_ids.count(e.to))) s += 4;
    if ((e.has_from && boosts.exact.count(e.from)) || (e.has_to && boosts.exact.count(e.to)))
      s += 2;
    if (e.rel == "imports") s += 1;
    if (s > 0) scored.emplace_back(s, i);
  }
  return scored;
}

// The first top_edges scored edges, best first: highest score, then
// ascending from, then ascending to (graph order for full ties).
std::vector<std::size_t> pick_edges(const std::vector<GraphEdge>& edges, Scored& scored,
                                    long long top_edges) {
  auto before = [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    const GraphEdge& ea = edges[a.second];
    const GraphEdge& eb = edges[b.second];
    int c = ea.from.view().compare(eb.from);
    if (c != 0) return c < 0;
    c = ea.to.view().compare(eb.to);
    if (c != 0) return c < 0;
    return a.second < b.second;
  };
  const std::size_t n = slice_len(scored.size(), top_edges);
  std::size_t sorted = 0;
  sort_prefix(scored, sorted, n, before);
  std::vector<std::size_t> out;
  out.reserve(n);
  for (std::size_t k = 0; k < n; ++k) out.push_back(scored[k].second);
  return out;
}

}  // namespace

RetrieveResult retrieve(const Graph& graph, std::string_view query, long long top_files,
                        long long top_edges) {
  return retrieve_with_index(graph, query, top_files, top_edges, locations().capability_index);
}

RetrieveResult retrieve_with_index(const Graph& graph, std::string_view query, long long top_files,
                                   long long top_edges, const std::string& capability_index) {
  if (!graph.nodes_problem.empty())
    throw std::runtime_error("'" + graph.nodes_problem + "' object is not iterable as graph nodes");
  if (!graph.edges_problem.empty())
    throw std::runtime_error("'" + graph.edges_problem + "' object is not iterable as graph edges");
  const auto& nodes = graph.nodes;
  const auto& edges = graph.edges;

  const QueryContext ctx = make_query_context(query, tokenize_query(query));
  const Boosts boosts = capability_boosts(ctx, capability_index);
  // One key per node and one per edge end outside the graph (imported
  // modules): sized so that a usual graph's table never grows.
  Degrees degrees(nodes.size() + edges.size() / 4 + 16);
  count_degrees(edges, degrees);
  Scored node_scored = score_nodes(nodes, ctx, boosts, degrees);

  RetrieveResult result;
  std::unordered_set<std::string_view> chosen_ids;
  for (const auto& [score, idx] : pick_files(nodes, node_scored, top_files)) {
    const GraphNode& n = nodes[idx];
    json::Value row = node_dict(graph, idx, false);
    row["_score"] = score;
    row["_role"] = node_role(n.id, n.ext);
    row["_intent"] = ctx.intent;
    result.files.push_back(std::move(row));
    chosen_ids.insert(n.id);
  }

  Scored edge_scored = score_edges(edges, ctx, chosen_ids, boosts);
  for (std::size_t i : pick_edges(edges, edge_scored, top_edges))
    result.edges.push_back(edge_dict(graph, i));

  // Nothing scored: the first records as stored.
  if (result.files.empty()) {
    const std::size_t n = slice_len(nodes.size(), top_files);
    for (std::size_t i = 0; i < n; ++i) result.files.push_back(node_dict(graph, i, true));
  }
  if (result.edges.empty()) {
    const std::size_t n = slice_len(edges.size(), top_edges);
    for (std::size_t i = 0; i < n; ++i) result.edges.push_back(edge_dict(graph, i));
  }
  return result;
}

std::string row_text(const json::Value& row, const char* key) {
  if (!row.is_object()) return "None";
  auto it = row.find(key);
  if (it == row.end()) return "None";
  return mode_text(*it);
}

std::string relation_text(const json::Value& edge) {
  return row_text(edge, "from") + " --" + row_text(edge, "rel") + "--> " + row_text(edge, "to");
}

}  // namespace mv::td
