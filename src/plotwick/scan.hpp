// Project walk, scan pipeline, SQLite store and the plotwick command.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "plotwick/graph.hpp"

namespace mv::plotwick {

bool should_scan(std::string_view path);
std::vector<std::string> walk_files(const std::string& root);

// The in-memory scan. `existing_nodes` may be null.
InfoGraph scan(const std::string& root, const PriorMap* existing_nodes = nullptr);

struct SqliteScanResult {
  std::string root;
  std::string db_path;
  std::int64_t node_count = 0, edge_count = 0, file_count = 0, symbol_count = 0;
};
SqliteScanResult scan_to_sqlite(const std::string& root, const std::string& db_path,
                                const PriorMap* existing_nodes = nullptr);
PriorMap _sqlite_get_existing_nodes(const std::string& db_path);
// The prior-node map from an earlier JSON graph file at `path`. Any failure
// gives an empty map: the scan then analyses every file afresh.
PriorMap read_prior_json(const std::string& path);

// The plotwick command; returns the exit status.
int plotwick_main(int argc, char** argv);

}  // namespace mv::plotwick
