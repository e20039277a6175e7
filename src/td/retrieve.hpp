// Retrieval: the capability index and its boosts, and the ranking of a
// graph's files and edges for a query.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "td/graph.hpp"

namespace mv::td {

// ---- capability index ----------------------------------------------------------------

struct CapabilityEntry {
  std::string name;
  std::vector<std::string> keywords;
  std::vector<std::string> files;
  bool operator==(const CapabilityEntry&) const = default;
};
// A larger index counts as unreadable (one line on standard error).
inline constexpr std::size_t CAPABILITY_INDEX_LIMIT = std::size_t{64} << 20;
// A missing, unreadable or non-regular file (or a directory) gives no entries.
std::vector<CapabilityEntry> load_capability_index(const std::string& path);
// Parses the text of an index (already decoded).
std::vector<CapabilityEntry> parse_capability_index(std::string_view text);
// File item -> boost, in first-insertion order.
using BoostMap = std::vector<std::pair<std::string, std::int64_t>>;
BoostMap capability_file_boosts(const std::vector<std::string>& query_terms,
                                const std::vector<CapabilityEntry>& caps);

// ---- retrieval -------------------------------------------------------------------

struct RetrieveResult {
  // Ranked rows: the node's keys without "content" plus "_score", "_role",
  // "_intent"; or, when nothing scored, the first top_files records as stored.
  std::vector<json::Value> files;
  std::vector<json::Value> edges;  // edge records as stored
};

// Reads locations().capability_index on every call.
RetrieveResult retrieve(const Graph& graph, std::string_view query, long long top_files,
                        long long top_edges);
// Same, with an explicit capability index path.
RetrieveResult retrieve_with_index(const Graph& graph, std::string_view query, long long top_files,
                                   long long top_edges, const std::string& capability_index);

// A value of a result row as the listings show it (Python's str()); "None"
// for a missing key or a row that is not an object.
std::string row_text(const json::Value& row, const char* key);
// An edge row as the listings show it: "from --rel--> to".
std::string relation_text(const json::Value& edge);

}  // namespace mv::td
