// symbol_index.json: symbol id -> line_start, line_end, body_hash, confidence, path.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "common/json.hpp"
#include "graph/info_graph.hpp"

namespace mv::graph {

struct SymbolIndex {
  struct Entry {
    std::string id;
    json::Value line_start, line_end, body_hash, confidence, path;
  };
  std::vector<Entry> entries;
  std::unordered_map<std::string, std::size_t> position;

  // An id seen before keeps its first position and takes the new values.
  void put(Entry e);
  std::size_t size() const { return entries.size(); }
  // The compact one-line form.
  std::string to_json() const;
};

// The compact text of the index of the symbol nodes among `nodes` (the same
// as put() of each in turn would give); `count` is its number of symbols.
std::string symbol_index_json(const std::vector<Node>& nodes, std::size_t& count);

}  // namespace mv::graph
