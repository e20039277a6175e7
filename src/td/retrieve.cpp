// Retrieval ranking: scores every node and edge of the graph for a query and
// keeps the best entry per file and the best edges.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "common/text.hpp"
#include "td/td.hpp"

namespace mv::td {

namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Length of the first n elements of a list of `len` (sequence-slice rule:
// a negative n drops |n| elements from the end).
std::size_t slice_len(std::size_t len, long long n) {
  if (n >= 0) return std::min<std::size_t>(len, static_cast<std::size_t>(n));
  unsigned long long drop = static_cast<unsigned long long>(-(n + 1)) + 1;
  return drop >= len ? 0 : len - static_cast<std::size_t>(drop);
}

}  // namespace

RetrieveResult retrieve(const Graph& graph, std::string_view query, long long top_files,
                        long long top_edges) {
  return retrieve_with_index(graph, query, top_files, top_edges, CAPABILITY_INDEX());
}

RetrieveResult retrieve_with_index(const Graph& graph, std::string_view query, long long top_files,
                                   long long top_edges, const std::string& capability_index) {
  if (!graph.nodes_problem.empty())
    throw std::runtime_error("'" + graph.nodes_problem + "' object is not iterable as graph nodes");
  if (!graph.edges_problem.empty())
    throw std::runtime_error("'" + graph.edges_problem + "' object is not iterable as graph edges");

  // 1. Query analysis.
  std::vector<std::string> terms = tokenize_query(query);
  const QueryContext ctx = make_query_context(query, terms);
  const std::string& intent = ctx.intent;
  const std::string& q = ctx.q;
  const auto caps = load_capability_index(capability_index);
  const BoostMap cap_boost = capability_file_boosts(ctx.terms, caps);
  std::unordered_map<std::string_view, std::int64_t> cap_exact;
  for (const auto& [k, b] : cap_boost) cap_exact.emplace(k, b);

  const auto& nodes = graph.nodes;
  const auto& edges = graph.edges;

  // 3. Degrees and button/badge consumers.
  std::unordered_map<std::string_view, std::int64_t> degree;
  degree.reserve(edges.size());
  std::unordered_set<std::string_view> button_consumers, badge_consumers;
  for (const auto& e : edges) {
    if (!e.is_object) throw std::runtime_error("graph edge is not an object");
    if (!e.from.empty()) ++degree[e.from];
    if (!e.to.empty()) ++degree[e.to];
    if (e.rel == "imports") {
      const std::string to_l = mv::text::lower(e.to);
      if (to_l.find("button") != std::string::npos) button_consumers.insert(e.from);
      if (to_l.find("badge") != std::string::npos) badge_consumers.insert(e.from);
    }
  }

  // 4. Node scores.
  const bool q_button = q.find("button") != std::string::npos;
  const bool q_badge = q.find("badge") != std::string::npos;
  std::vector<std::pair<std::int64_t, std::size_t>> node_scored;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const GraphNode& n = nodes[i];
    std::int64_t s = score_node(n, ctx);
    const std::string& node_id = n.id;
    if (auto it = cap_exact.find(node_id); it != cap_exact.end()) s += it->second;
    for (const auto& [pref, b] : cap_boost) {
      if (pref.empty()) continue;
      if (pref.back() == '/') {
        if (starts_with(node_id, pref)) s += b;
      } else if (pref.back() == '*') {
        if (starts_with(node_id, std::string_view(pref).substr(0, pref.size() - 1))) s += b;
      }
    }
    std::int64_t d = 0;
    if (auto it = degree.find(node_id); it != degree.end()) d = it->second;
    s += std::min<std::int64_t>(d / 3, 4);
    if (q_button && button_consumers.count(node_id)) s += 6;
    if (q_button && !q_badge && badge_consumers.count(node_id)) s -= 2;
    if (q_badge && badge_consumers.count(node_id)) s += 4;
    if (s > 0) node_scored.emplace_back(s, i);
  }

  // 5. Highest score first, then ascending id; ties keep graph order.
  std::stable_sort(node_scored.begin(), node_scored.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return nodes[a.second].id < nodes[b.second].id;
  });

  // 6. One row per file.
  RetrieveResult result;
  std::vector<std::size_t> chosen;
  std::vector<std::int64_t> chosen_scores;
  std::unordered_set<std::string_view> seen_file_bases;
  for (const auto& [s, idx] : node_scored) {
    if (top_files <= 0 || static_cast<long long>(chosen.size()) >= top_files) break;
    const GraphNode& n = nodes[idx];
    const std::string& node_id = n.id;
    const std::string_view kind = n.has_kind ? std::string_view(n.kind) : std::string_view("file");
    std::string_view base = node_id;
    if (kind == "symbol") {
      auto cut = node_id.find("::");
      if (cut != std::string::npos) base = std::string_view(node_id).substr(0, cut);
    }
    if (!seen_file_bases.insert(base).second) continue;
    chosen.push_back(idx);
    chosen_scores.push_back(s);
  }
  std::unordered_set<std::string_view> chosen_ids;
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    const GraphNode& n = nodes[chosen[k]];
    json::Value row = node_dict(graph, chosen[k], false);
    row["_score"] = chosen_scores[k];
    row["_role"] = node_role(n.id, n.ext);
    row["_intent"] = intent;
    result.files.push_back(std::move(row));
    chosen_ids.insert(n.id);
  }

  // 8. Edge scores.
  std::vector<std::pair<std::int64_t, std::size_t>> edge_scored;
  std::string blob;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const GraphEdge& e = edges[i];
    blob.clear();
    blob += e.from;
    blob += ' ';
    blob += e.rel;
    blob += ' ';
    blob += e.to;
    std::int64_t s = 2 * score_text(blob, ctx.terms);
    if ((e.has_from && chosen_ids.count(e.from)) || (e.has_to && chosen_ids.count(e.to))) s += 4;
    if ((e.has_from && cap_exact.count(e.from)) || (e.has_to && cap_exact.count(e.to))) s += 2;
    if (e.rel == "imports") s += 1;
    if (s > 0) edge_scored.emplace_back(s, i);
  }
  // 9. Highest first, then ascending from, then ascending to.
  std::stable_sort(edge_scored.begin(), edge_scored.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    const GraphEdge& ea = edges[a.second];
    const GraphEdge& eb = edges[b.second];
    if (ea.from != eb.from) return ea.from < eb.from;
    return ea.to < eb.to;
  });

  // 10-11. Chosen edges, then the fallbacks.
  const std::size_t n_edges = slice_len(edge_scored.size(), top_edges);
  for (std::size_t k = 0; k < n_edges; ++k) result.edges.push_back(edge_dict(graph, edge_scored[k].second));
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

}  // namespace mv::td
