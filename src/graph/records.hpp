// Filling typed records from one parsed element of the "nodes" or "edges"
// list, keeping only the fields asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

#include "common/speed.hpp"
#include "graph/arena.hpp"
#include "graph/graph.hpp"
#include "graph/prior.hpp"

namespace mv::graph::detail {

// Where a record's field texts are kept. Runs of records repeat some values
// (a symbol's path is its file's id, a file's edges share their "from"), so
// a value equal to the last one kept for its field shares its bytes.
struct TextKeeper {
  TextKeeper(TextArena& a, const std::vector<NodeView>& ns) : arena(a), nodes(&ns) {}

  TextArena& arena;
  std::string scratch;
  std::string_view last_path, last_kind, last_ext, last_confidence, last_from, last_rel,
      last_symbol_type, last_file;

  // Node ids, for the edges that point at nodes (a file's "contains" edges,
  // in the order the nodes were read); `next_node` is where the next one
  // should be. The other ones are found by their hash, node index + 1 in
  // `id_slots`, made on the first need.
  const std::vector<NodeView>* nodes = nullptr;
  std::size_t next_node = 0;
  std::optional<speed::ProbeTable<std::uint32_t>> id_slots;
  void index_node_ids();

  Text keep(std::string_view s) { return Text::view_of(arena.copy(s)); }
  // A text that ends `whole` (a symbol's name ending its id) shares its bytes.
  Text keep_suffix(std::string_view s, const Text& whole);
  // `in_order`: s is most likely the id of the node after the last one
  // found so (a "contains" edge's target).
  Text keep_node_id(std::string_view s, bool in_order = true);
  Text keep_like(std::string_view s, std::string_view& last) {
    if (s != last) last = arena.copy(s);
    return Text::view_of(last);
  }
  // The value's text form (Python str()) without a temporary for strings.
  std::string_view text_of(simdjson::dom::element v);
};

void fill_node(NodeView& n, simdjson::dom::element el, TextKeeper& tk, FieldSet fields);
void fill_edge(EdgeView& e, simdjson::dom::element el, TextKeeper& tk, FieldSet fields);

// The file records of the "nodes" list, taken from each element as the
// reader parses it (a later "nodes" list starts them afresh).
struct PriorSink {
  std::vector<PriorRecord> records;  // in document order
  bool unusable = false;             // an element that is no object, a file entry without "id"
};
void take_prior(PriorSink& sink, const NodeView& n, simdjson::dom::element el);

// read_graph_file, with the nodes' file records handed to `prior` (null: none).
Graph read_graph_file(const std::string& path, const ReadOptions& options, PriorSink* prior);

// Python type name of a parsed value ("list", "dict", "int", ...).
const char* dom_type_name(simdjson::dom::element v);

}  // namespace mv::graph::detail
