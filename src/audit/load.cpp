// Where the auditor's graph comes from: .tandrel/info_graph.json under the
// project root, or the SQLite store beside it that a stub names.
#include <exception>
#include <stdexcept>

#include "audit/audit.hpp"
#include "audit/load.hpp"
#include "common/fs.hpp"
#include "graph/graph.hpp"
#include "graph/store.hpp"

namespace mv::audit {

Loaded load_graph(const std::string& root) {
  Loaded out;
  const std::string dir = fs::join(root, fs::DATA_DIR_NAME);
  const std::string path = fs::join(dir, "info_graph.json");
  if (!fs::exists(path)) return out;
  GraphHead head;
  try {
    read_graph_json(path, out.graph, head);
  } catch (const std::exception&) {
    out.graph = Graph{};
    return out;
  }
  if (!head.members) return out;
  out.found = true;
  out.recorded_root = head.root;
  if (!head.shape_error.empty()) throw std::runtime_error(head.shape_error);
  if (head.backend) {
    // The scanners write the store beside the stub; the stub's db_path may
    // be relative to wherever the scan ran, so it is not used.
    const std::string db = fs::join(dir, "info_graph.db");
    try {
      out.graph = graph::read_store(db);
    } catch (const std::exception& e) {
      // Reporting on no nodes would pass an unread project as a clean one.
      throw std::runtime_error("cannot read the graph store " + db + " (" + e.what() + ")");
    }
  }
  if (out.graph.nodes.empty())
    out.note = "The graph holds no nodes; the checks see nothing to report.";
  return out;
}

}  // namespace mv::audit

namespace mv::audit {

std::string root_note(const std::string& recorded_root, const std::string& root) {
  const std::string built_for = graph::foreign_root(recorded_root, root, graph::RootCheck::Same);
  if (built_for.empty()) return {};
  return "audit: the graph was built for " + built_for + ", not for " + root +
         "; rebuild it for this project with: plotwick --root " + root + " --out " +
         fs::join(fs::join(root, fs::DATA_DIR_NAME), "info_graph.json") + "\n";
}

}  // namespace mv::audit
