// td's graph: the file in the data directory read with the fields td reads,
// or a scan of the project written there when there is none yet.
#include <string>
#include <utility>

#include "common/fs.hpp"
#include "common/json.hpp"
#include "graph/info_graph.hpp"
#include "plotwick/road.hpp"
#include "plotwick/scan.hpp"
#include "td/graph.hpp"
#include "td/paths.hpp"

namespace mv::td {

Graph load_graph_file(const std::string& path) {
  graph::ReadOptions opt;
  opt.fields = GRAPH_FIELDS;
  return graph::read_graph_file(path, opt);
}

Graph load_graph_at(const std::string& graph_json, const std::string& data_dir,
                    const std::string& root, const BuildNotice& notice) {
  if (mv::fs::exists(graph_json)) return load_graph_file(graph_json);
  const plotwick::ProjectRoot project = plotwick::project_root(root, plotwick::RootText::AsGiven);
  if (notice.before_scan) notice.before_scan();
  {
    const graph::InfoGraph info = plotwick::scan_with(plotwick::plotwick_scanner(), project);
    mv::fs::make_dirs(data_dir);
    graph::write_info_graph_file(info, graph_json);
    if (notice.after_write) notice.after_write(info);
  }
  return load_graph_file(graph_json);
}

std::string graph_root_note(const Graph& g, const std::string& project, graph::RootCheck how,
                            std::string_view prefix) {
  const json::Value* recorded = graph::head_value(g, "root");
  if (!recorded || !recorded->is_string()) return {};
  const std::string root =
      graph::foreign_root(recorded->get_ref<const std::string&>(), project, how);
  if (root.empty()) return {};
  const std::string here = mv::fs::resolve(project);
  return std::string(prefix) + "td's graph was built for " + root + ", not for " + here +
         "; rebuild it for this project with: td scan --root " + here + "\n";
}

Graph load_graph() {
  return load_graph_at(locations().graph_json, locations().data_dir, locations().default_root);
}

}  // namespace mv::td
