// td's graph: the file in the data directory read with the fields td reads,
// or a scan of the project written there when there is none yet.
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

namespace {

// Scans `root` and makes the result the graph at `graph_json`.
Graph build_graph_at(const std::string& graph_json, const std::string& data_dir,
                     const std::string& root, const BuildNotice& notice) {
  const plotwick::ProjectRoot project = plotwick::project_root(root, plotwick::RootText::AsGiven);
  if (notice.before_scan) notice.before_scan();
  const std::string own =
      mv::fs::join(mv::fs::parent(graph_json),
                   "." + mv::fs::basename(graph_json) + ".build-" + std::to_string(::getpid()));
  struct Unlink {
    const std::string& path;
    bool keep = false;
    ~Unlink() {
      if (!keep) ::unlink(path.c_str());
    }
  } unlink_own{own};
  {
    const graph::InfoGraph info = plotwick::scan_with(plotwick::plotwick_scanner(), project);
    mv::fs::make_dirs(data_dir);
    graph::write_info_graph_file(info, own);
    if (notice.after_write) notice.after_write(info);
  }
  Graph g = load_graph_file(own);
  if (::rename(own.c_str(), graph_json.c_str()) != 0)
    throw mv::fs::WriteError("cannot replace " + graph_json + ": " + std::strerror(errno));
  unlink_own.keep = true;
  return g;
}

}  // namespace

Graph load_graph_at(const std::string& graph_json, const std::string& data_dir,
                    const std::string& root, const BuildNotice& notice) {
  if (mv::fs::exists(graph_json)) return load_graph_file(graph_json);
  return build_graph_at(graph_json, data_dir, root, notice);
}

Graph load_graph_for_at(const std::string& graph_json, const std::string& data_dir,
                        const std::string& root, const BuildNotice& notice) {
  if (!mv::fs::exists(graph_json)) return build_graph_at(graph_json, data_dir, root, notice);
  Graph g = load_graph_file(graph_json);
  const json::Value* recorded = graph::head_value(g, "root");
  if (!recorded || !recorded->is_string() ||
      graph::foreign_root(recorded->get_ref<const std::string&>(), root, graph::RootCheck::Same)
          .empty())
    return g;
  return build_graph_at(graph_json, data_dir, root, notice);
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

Graph load_graph_for_project() {
  return load_graph_for_at(locations().graph_json, locations().data_dir, locations().default_root);
}

}  // namespace mv::td
