/*
 * Keeps symbol entries in first-seen order, with `position` mapping each id to its slot so a
 * repeated id overwrites that slot, and writes them as one compact JSON object of id to
 * line_start, line_end, body_hash, confidence and path. symbol_index_json gives the same text
 * straight from graph nodes, holding only pointers and views into `nodes`, so the vector must stay
 * unchanged while it runs.
 */
#include "graph/symbol_index.hpp"

namespace mv::graph {

void SymbolIndex::put(Entry e) {
  // emplace stores the next slot only for a new id; for example, put(a), put(b), put(a') leaves
  // entries [a', b].
  auto [it, inserted] = position.emplace(e.id, entries.size());
  if (inserted)
    entries.push_back(std::move(e));
  else
    entries[it->second] = std::move(e);
}

namespace {

void append_field(std::string& out, const json::Value& v) { json::append_compact(out, v); }
void append_field(std::string& out, std::int64_t v) { out.append(std::to_string(v)); }
void append_field(std::string& out, std::string_view v) { json::append_string(out, v); }

// One `"id": {...}` member of the index.
template <class Int, class Text>
void append_entry(std::string& out, std::string_view id, const Int& line_start, const Int& line_end,
                  const Text& body_hash, const Text& confidence, const Text& path) {
  // The template lets json::Value entries and raw Node fields share one field order, so both paths
  // give identical text.
  json::append_string(out, id);
  out.append(": {\"line_start\": ");
  append_field(out, line_start);
  out.append(", \"line_end\": ");
  append_field(out, line_end);
  out.append(", \"body_hash\": ");
  append_field(out, body_hash);
  out.append(", \"confidence\": ");
  append_field(out, confidence);
  out.append(", \"path\": ");
  append_field(out, path);
  out.push_back('}');
}

}  // namespace

std::string SymbolIndex::to_json() const {
  std::string out = "{";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (i) out.append(", ");
    append_entry(out, e.id, e.line_start, e.line_end, e.body_hash, e.confidence, e.path);
  }
  out.push_back('}');
  return out;
}

std::string symbol_index_json(const std::vector<Node>& nodes, std::size_t& count) {
  // Views of the nodes: an id seen again keeps its first place and takes
  // the later node's values, as SymbolIndex::put does.
  std::vector<const Node*> order;
  // Keys view the nodes' own id strings, so no id is copied.
  std::unordered_map<std::string_view, std::size_t> position;
  for (const Node& n : nodes) {
    if (n.kind != "symbol") continue;
    auto [it, inserted] = position.emplace(n.id, order.size());
    if (inserted)
      order.push_back(&n);
    else
      order[it->second] = &n;
  }
  count = order.size();
  std::string out = "{";
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Node& n = *order[i];
    if (i) out.append(", ");
    // Converting to string_view selects the quoted-string overload of append_field, while the line
    // numbers take the integer one.
    std::string_view body_hash = n.body_hash, confidence = n.confidence, path = n.path;
    append_entry(out, n.id, n.line_start, n.line_end, body_hash, confidence, path);
  }
  out.push_back('}');
  return out;
}

}  // namespace mv::graph
