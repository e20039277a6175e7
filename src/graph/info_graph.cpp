// The JSON file of a scan's graph, and the edge de-duplication every scan
// ends with.
#include <algorithm>

#include "common/fs.hpp"
#include "common/parallel.hpp"
#include "graph/info_graph.hpp"

namespace mv::graph {

// Builds the same keys that append_node_indent writes: six shared ones, then a set chosen by kind,
// so a node of kind "file" gets content, summary and file_hash, and a node of any other kind (e.g.
// "symbol") gets the seven symbol fields instead.
json::Value as_dict(const Node& n) {
  json::Value d = json::Value::object();
  d["id"] = n.id;
  d["kind"] = n.kind;
  d["path"] = n.path;
  d["ext"] = n.ext;
  d["size"] = n.size;
  d["keywords"] = n.keywords;
  if (n.kind == "file") {
    d["content"] = n.content;
    d["summary"] = n.summary;
    d["file_hash"] = n.file_hash;
  } else {
    d["symbol_type"] = n.symbol_type;
    d["name"] = n.name;
    d["line_start"] = n.line_start;
    d["line_end"] = n.line_end;
    d["body_hash"] = n.body_hash;
    d["confidence"] = n.confidence;
    d["exported"] = n.exported;
  }
  return d;
}

json::Value as_dict(const Edge& e) {
  json::Value d = json::Value::object();
  d["from"] = e.from;
  d["to"] = e.to;
  d["rel"] = e.rel;
  return d;
}

namespace {
// Folds the three field hashes in order with a multiply and xor, so swapping from and to usually
// gives a different hash; equal edges always hash alike.
std::size_t edge_hash(const Edge& e) {
  std::hash<std::string_view> h;
  std::size_t x = h(e.from);
  x = x * 0x9E3779B97F4A7C15ull ^ h(e.to);
  return x * 0x9E3779B97F4A7C15ull ^ h(e.rel);
}
}  // namespace

std::vector<Edge> dedupe_edges(std::vector<Edge> edges) {
  // First occurrences are compacted to the front in place. The table holds
  // positions of kept edges (open addressing, at most half full); a
  // candidate is first swapped into the next kept position, so every
  // position in the table stays valid.
  std::size_t cap = 16;
  while (cap < 2 * edges.size()) cap *= 2;
  constexpr std::size_t EMPTY = static_cast<std::size_t>(-1);
  std::vector<std::size_t> table(cap, EMPTY);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    // Only positions below kept are in the table, and kept <= i, so moving the candidate to
    // edges[kept] never disturbs a stored edge.
    if (i != kept) std::swap(edges[kept], edges[i]);
    const Edge& e = edges[kept];
    std::size_t slot = edge_hash(e) & (cap - 1);
    bool seen = false;
    for (; table[slot] != EMPTY; slot = (slot + 1) & (cap - 1)) {
      if (edges[table[slot]] == e) {
        seen = true;
        break;
      }
    }
    // The probe stopped on the empty slot where this edge belongs; a duplicate leaves kept
    // unchanged, so the next candidate is swapped over it.
    if (!seen) table[slot] = kept++;
  }
  // The survivors keep first-occurrence order: A, B, A, C becomes A, B, C.
  edges.resize(kept);
  return edges;
}

// ---- indented JSON, written directly (the graph can be hundreds of MB) ----------

namespace {

void str_member(std::string& out, json::Scope& s, std::string_view k, std::string_view v) {
  json::next_member(out, s, k);
  json::append_string(out, v);
}

void int_member(std::string& out, json::Scope& s, std::string_view k, std::int64_t v) {
  json::next_member(out, s, k);
  out.append(std::to_string(v));
}

}  // namespace

// Keywords go in a nested array one level deeper than the node's members; the kind branch matches
// as_dict.
void append_node_indent(std::string& out, const Node& n, int level) {
  json::Scope s = json::open_object(out, level);
  str_member(out, s, "id", n.id);
  str_member(out, s, "kind", n.kind);
  str_member(out, s, "path", n.path);
  str_member(out, s, "ext", n.ext);
  int_member(out, s, "size", n.size);
  json::next_member(out, s, "keywords");
  json::Scope kw = json::open_array(out, s.level + 1);
  for (const auto& k : n.keywords) {
    json::next_item(out, kw);
    json::append_string(out, k);
  }
  json::close_scope(out, kw);
  if (n.kind == "file") {
    str_member(out, s, "content", n.content);
    str_member(out, s, "summary", n.summary);
    str_member(out, s, "file_hash", n.file_hash);
  } else {
    str_member(out, s, "symbol_type", n.symbol_type);
    str_member(out, s, "name", n.name);
    int_member(out, s, "line_start", n.line_start);
    int_member(out, s, "line_end", n.line_end);
    str_member(out, s, "body_hash", n.body_hash);
    str_member(out, s, "confidence", n.confidence);
    json::next_member(out, s, "exported");
    out.append(n.exported ? "true" : "false");
  }
  json::close_scope(out, s);
}

// Writes the header counts, then both lists, then "ast_mode" only when set, handing the text to
// the sink in pieces of a little over 1 MiB plus a final rest.
void write_info_graph(const InfoGraph& g, const std::function<void(std::string_view)>& sink) {
  std::string buf;
  json::Scope top = json::open_object(buf);
  str_member(buf, top, "root", g.root);
  int_member(buf, top, "node_count", g.node_count);
  int_member(buf, top, "edge_count", g.edge_count);
  int_member(buf, top, "file_count", g.file_count);
  int_member(buf, top, "symbol_count", g.symbol_count);
  // A top-level list: runs of elements are rendered on every core and handed
  // to the sink in order, so the text is the one a single loop would write.
  const unsigned threads = parallel::thread_count();
  auto list = [&](std::string_view name, const auto& items, auto&& append_item) {
    json::next_member(buf, top, name);
    json::Scope arr = json::open_array(buf, top.level + 1);
    parallel::ordered_runs<std::string>(
        items.size(), 256, threads,
        [&](unsigned, std::size_t begin, std::size_t end, std::string& text) {
          // Each run works on its own copy of the array scope, so runs render independently on
          // different threads.
          json::Scope at = arr;
          at.count = begin;  // the separators depend only on the position
          for (std::size_t i = begin; i < end; ++i) {
            json::next_item(text, at);
            append_item(text, items[i]);
          }
        },
        [&](std::string& text) {
          buf.append(text);
          // Flushing here keeps the buffer near 1 MiB however large the graph is.
          if (buf.size() > (1u << 20)) {
            sink(buf);
            buf.clear();
          }
        });
    // The runs counted on copies, so arr itself still holds zero items; it gets the total before
    // closing.
    arr.count = items.size();
    json::close_scope(buf, arr);
  };
  list("nodes", g.nodes,
       [&](std::string& out, const Node& n) { append_node_indent(out, n, top.level + 2); });
  list("edges", g.edges, [&](std::string& out, const Edge& e) {
    json::Scope es = json::open_object(out, top.level + 2);
    str_member(out, es, "from", e.from);
    str_member(out, es, "to", e.to);
    str_member(out, es, "rel", e.rel);
    json::close_scope(out, es);
  });
  if (g.ast_mode) {
    json::next_member(buf, top, "ast_mode");
    buf.append(*g.ast_mode ? "true" : "false");
  }
  json::close_scope(buf, top);
  // The last piece always carries at least the closing brace.
  sink(buf);
}

// Holds the whole document in one string, unlike write_info_graph_file.
std::string info_graph_json(const InfoGraph& g) {
  std::string out;
  write_info_graph(g, [&](std::string_view piece) { out.append(piece); });
  return out;
}

void write_info_graph_file(const InfoGraph& g, const std::string& path) {
  fs::AtomicWriter w(path);
  write_info_graph(g, [&](std::string_view piece) { w.write(piece); });
  // Reached only after every piece went to the writer; an exception from rendering or writing
  // skips the commit.
  w.commit();
}

}  // namespace mv::graph
