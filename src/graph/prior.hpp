// The file records of an earlier graph, kept so that a re-scan reuses the
// keywords, content and summary of every file whose text is unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace mv::graph {

// A file record of an earlier graph. A field that the record lacks (or holds
// with another type) is nullopt.
struct PriorRecord {
  std::string id;
  std::optional<std::string> kind, path, ext;
  std::optional<std::int64_t> size;
  std::optional<std::vector<std::string>> keywords;
  std::optional<std::string> content, summary, file_hash;
  // A field present with another type than the graph writer gives it.
  bool mistyped = false;
};
using PriorMap = std::unordered_map<std::string, PriorRecord>;

// The file records of an earlier graph file, by id (a later record of the
// same id wins). A missing, unreadable or malformed file, a node that is not
// an object or a file node without "id" gives an empty map. `allow_bom`: a
// leading byte-order mark is skipped.
PriorMap read_prior_graph(const std::string& path, bool allow_bom);

}  // namespace mv::graph
