/*
 * Keeps symbol entries in the order their ids were first put, with a map from id to position. A
 * repeated id overwrites its entry in place. to_json writes one JSON object keyed by id in that
 * order, and symbol_index_from_nodes fills an index from the "symbol" nodes of a node list.
 */
#include "plotwick/symbol_index.hpp"

namespace mv::plotwick {

void SymbolIndex::put(Entry e) {
  // emplace keeps an existing position, so a later entry with the same id replaces the earlier one
  // without moving it.
  auto [it, inserted] = position.emplace(e.id, entries.size());
  if (inserted)
    entries.push_back(std::move(e));
  else
    entries[it->second] = std::move(e);
}

std::string SymbolIndex::to_json() const {
  std::string out = "{";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (i) out.append(", ");
    json::append_string(out, e.id);
    out.append(": {\"line_start\": ");
    json::append_compact(out, e.line_start);
    out.append(", \"line_end\": ");
    json::append_compact(out, e.line_end);
    out.append(", \"body_hash\": ");
    json::append_compact(out, e.body_hash);
    out.append(", \"confidence\": ");
    json::append_compact(out, e.confidence);
    out.append(", \"path\": ");
    json::append_compact(out, e.path);
    out.push_back('}');
  }
  out.push_back('}');
  return out;
}

SymbolIndex symbol_index_from_nodes(const std::vector<Node>& nodes) {
  SymbolIndex idx;
  for (const Node& n : nodes) {
    if (n.kind != "symbol") continue;
    idx.put({n.id, n.line_start, n.line_end, n.body_hash, n.confidence, n.path});
  }
  return idx;
}

}  // namespace mv::plotwick
