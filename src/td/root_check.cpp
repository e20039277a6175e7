/*
 * Compares the graph's recorded "root", resolved through the filesystem helper, with the given
 * project root by plain string equality, and returns a one-line rebuild hint only when they
 * differ.
 */
#include "td/root_check.hpp"

#include "common/fs.hpp"

namespace mv::td {

std::optional<std::string> graph_root_mismatch(const Graph& graph, const std::string& project_root) {
  const json::Value* recorded = graph::head_value(graph, "root");
  // A graph with no "root" entry, or one that is not text, is never reported as a mismatch.
  if (recorded == nullptr || !recorded->is_string()) return std::nullopt;
  const std::string graph_root = mv::fs::resolve(recorded->get_ref<const std::string&>());
  if (graph_root == project_root) return std::nullopt;
  return "td's graph was built for " + graph_root + ", not for " + project_root +
         "; rebuild it for this project with: td scan --root " + project_root;
}

}  // namespace mv::td
