// Whether td's graph belongs to the project a command was given. There is one
// graph per installation; a command that reads a project's own files next to
// it says so when the graph was built for another project.
#pragma once

#include <optional>
#include <string>

#include "td/graph.hpp"

namespace mv::td {

// When the graph's recorded "root" (resolved) differs from `project_root`
// (already resolved): one line, without a prefix and without a final newline,
// naming both roots and the command that rebuilds the graph for the project.
// nullopt when they agree or the graph records no text root.
std::optional<std::string> graph_root_mismatch(const Graph& graph, const std::string& project_root);

}  // namespace mv::td
