/*
 * Turns graph nodes and edges into JSON dictionaries or into a streamed, indented JSON text, and
 * maps scanned paths to file ids relative to a resolved root. rel, rel_resolved and
 * FileIdResolver::file_id all end in rel_of_resolved and differ only in how much of the path they
 * resolve. file_id also keeps the last directory's resolution between calls. write_info_graph
 * builds the text in a buffer and hands it to a sink. info_graph_json collects the pieces into one
 * string, and write_info_graph_file streams them into an atomic writer that is committed at the
 * end.
 */
#include "plotwick/graph.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_set>

#include "common/fs.hpp"
#include "common/md5.hpp"

namespace mv::plotwick {

// Keys follow the same split as append_node_indent: file nodes carry content, summary and
// file_hash, and every other kind carries the symbol fields instead. The unused group is left out
// rather than written empty.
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

std::string rel_resolved(std::string_view path, const std::string& root_resolved) {
  return rel_of_resolved(fs::resolve(path), root_resolved);
}

// Inside the root, the root prefix and its separator are cut: root "/r" with p "/r/a/b" gives
// "a/b", root "/" with p "/x" gives "x", and p equal to the root gives ".". A path outside the
// root goes to fs::relative_to.
std::string rel_of_resolved(const std::string& p, const std::string& root_resolved) {
  if (fs::is_within(p, root_resolved)) {
    if (p.size() == root_resolved.size()) return ".";
    std::size_t skip = root_resolved.size();
    if (root_resolved != "/") ++skip;  // the separator after the root
    return p.substr(skip);
  }
  return fs::relative_to(p, root_resolved);
}

// The path is split at its last "/": "/a/b.txt" gives dir "/a" and name "b.txt", "/b.txt" gives
// dir "/", and a bare "b.txt" gives dir ".".
std::string FileIdResolver::file_id(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  struct stat st;
  // Names that can't be joined to a directory (empty, "." and ".."), paths lstat can't read, and
  // links themselves go through rel_resolved whole instead of through the directory cache.
  if (name.empty() || name == "." || name == ".." || ::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
    return rel_resolved(path, root_resolved);
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  // The cache is keyed by the unresolved directory text, so only consecutive calls that share the
  // same directory string reuse the resolution.
  if (dir != last_dir) {
    last_dir = dir;
    last_dir_resolved = fs::resolve(dir);
  }
  std::string resolved = last_dir_resolved;
  // Keeps a directory that resolves to "/" from giving "//name".
  if (resolved != "/") resolved.push_back('/');
  resolved.append(name);
  return rel_of_resolved(resolved, root_resolved);
}

// Resolves the root on every call; rel_resolved and FileIdResolver take a root that was resolved
// once.
std::string rel(std::string_view path, std::string_view root) {
  return rel_resolved(path, fs::resolve(root));
}

// Lines are joined with "\n" and get no trailing newline. With lines {"a","b","c"}, start 1 and
// end 5, the end is cut to 2 and "b\nc" is hashed. A start past the last line hashes the empty
// string.
std::string _body_hash(const std::vector<std::string_view>& lines, std::int64_t start, std::int64_t end) {
  std::string joined;
  const auto n = static_cast<std::int64_t>(lines.size());
  if (start < 0) start = 0;  // extractors never pass one; Python slicing would differ
  std::int64_t last = std::min(end, n - 1);
  for (std::int64_t i = start; i <= last; ++i) {
    if (i > start) joined.push_back('\n');
    joined.append(lines[static_cast<std::size_t>(i)]);
  }
  return short_hash(joined);
}

namespace {
// Gives the three field hashes different multipliers so that swapping from and to usually changes
// the hash; equal edges are still matched through Edge's defaulted operator==.
struct EdgeHash {
  std::size_t operator()(const Edge& e) const {
    std::hash<std::string> h;
    return h(e.from) ^ (h(e.to) * 31) ^ (h(e.rel) * 131);
  }
};
}  // namespace

// The set holds copies of the edges seen so far, and out keeps the first occurrence of each edge
// in input order.
std::vector<Edge> dedupe_edges(const std::vector<Edge>& edges) {
  std::unordered_set<Edge, EdgeHash> seen;
  seen.reserve(edges.size());
  std::vector<Edge> out;
  out.reserve(edges.size());
  for (const auto& e : edges) {
    if (seen.insert(e).second) out.push_back(e);
  }
  return out;
}

// ---- indented JSON, written directly (the graph can be hundreds of MB) ----------

namespace {

// Two spaces per nesting level.
void indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

void key(std::string& out, int level, std::string_view k) {
  indent(out, level);
  json::append_string(out, k);
  out.append(": ");
}

// last drops the trailing comma, for an object's final member.
void str_member(std::string& out, int level, std::string_view k, std::string_view v, bool last = false) {
  key(out, level, k);
  json::append_string(out, v);
  out.append(last ? "\n" : ",\n");
}

void int_member(std::string& out, int level, std::string_view k, std::int64_t v, bool last = false) {
  key(out, level, k);
  out.append(std::to_string(v));
  out.append(last ? "\n" : ",\n");
}

}  // namespace

// The opening brace goes at the current position with no indentation, because the caller has
// already indented. Members go one level deeper, and the closing brace goes back at level.
void append_node_indent(std::string& out, const Node& n, int level) {
  out.append("{\n");
  int l = level + 1;
  str_member(out, l, "id", n.id);
  str_member(out, l, "kind", n.kind);
  str_member(out, l, "path", n.path);
  str_member(out, l, "ext", n.ext);
  int_member(out, l, "size", n.size);
  key(out, l, "keywords");
  // An empty keyword list stays on one line as "[]".
  if (n.keywords.empty()) {
    out.append("[],\n");
  } else {
    out.append("[\n");
    for (std::size_t i = 0; i < n.keywords.size(); ++i) {
      indent(out, l + 1);
      json::append_string(out, n.keywords[i]);
      out.append(i + 1 < n.keywords.size() ? ",\n" : "\n");
    }
    indent(out, l);
    out.append("],\n");
  }
  if (n.kind == "file") {
    str_member(out, l, "content", n.content);
    str_member(out, l, "summary", n.summary);
    str_member(out, l, "file_hash", n.file_hash, true);
  } else {
    str_member(out, l, "symbol_type", n.symbol_type);
    str_member(out, l, "name", n.name);
    int_member(out, l, "line_start", n.line_start);
    int_member(out, l, "line_end", n.line_end);
    str_member(out, l, "body_hash", n.body_hash);
    str_member(out, l, "confidence", n.confidence);
    key(out, l, "exported");
    // exported is a symbol node's last member, so it takes no comma.
    out.append(n.exported ? "true\n" : "false\n");
  }
  indent(out, level);
  out.append("}");
}

// The counts are copied from g as stored, not derived from the sizes of nodes and edges.
void write_info_graph(const InfoGraph& g, const std::function<void(std::string_view)>& sink) {
  std::string buf;
  buf.append("{\n");
  str_member(buf, 1, "root", g.root);
  int_member(buf, 1, "node_count", g.node_count);
  int_member(buf, 1, "edge_count", g.edge_count);
  int_member(buf, 1, "file_count", g.file_count);
  int_member(buf, 1, "symbol_count", g.symbol_count);
  // A top-level list, one element at a time, handing full buffers to the sink.
  auto list = [&](std::string_view name, const auto& items, auto&& append_item, bool last) {
    key(buf, 1, name);
    if (items.empty()) {
      buf.append(last ? "[]\n" : "[],\n");
      return;
    }
    buf.append("[\n");
    for (std::size_t i = 0; i < items.size(); ++i) {
      indent(buf, 2);
      append_item(items[i]);
      buf.append(i + 1 < items.size() ? ",\n" : "\n");
      // The buffer is flushed only between elements, so each piece handed to the sink ends right
      // after a separator and holds about 1 MiB plus one element.
      if (buf.size() > (1u << 20)) {
        sink(buf);
        buf.clear();
      }
    }
    indent(buf, 1);
    buf.append(last ? "]\n" : "],\n");
  };
  list("nodes", g.nodes, [&](const Node& n) { append_node_indent(buf, n, 2); }, false);
  list("edges", g.edges, [&](const Edge& e) {
    buf.append("{\n");
    str_member(buf, 3, "from", e.from);
    str_member(buf, 3, "to", e.to);
    str_member(buf, 3, "rel", e.rel, true);
    indent(buf, 2);
    buf.append("}");
  }, !g.ast_mode);
  if (g.ast_mode) buf.append(*g.ast_mode ? "  \"ast_mode\": true\n" : "  \"ast_mode\": false\n");
  buf.append("}");
  // This final call always happens, even right after a flush, when it may carry only the closing
  // brace.
  sink(buf);
}

std::string info_graph_json(const InfoGraph& g) {
  std::string out;
  write_info_graph(g, [&](std::string_view piece) { out.append(piece); });
  return out;
}

// commit runs only after every piece of the graph has been handed to the writer.
void write_info_graph_file(const InfoGraph& g, const std::string& path) {
  fs::AtomicWriter w(path);
  write_info_graph(g, [&](std::string_view piece) { w.write(piece); });
  w.commit();
}

}  // namespace mv::plotwick
