// Pieces of the scan shared by the in-memory and the SQLite scan.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plotwick/graph.hpp"

namespace mv::plotwick {

// The per-file road: read, decode, id, hash, reuse test, file node, relation
// edges, symbols. Appends to `nodes` and `edges`; returns false (appending
// nothing) when the file cannot be read or is too large.
bool process_file(const std::string& path, FileIdResolver& ids, const PriorMap& prior,
                  std::vector<Node>& nodes, std::vector<Edge>& edges, std::int64_t& symbols_added);

}  // namespace mv::plotwick
