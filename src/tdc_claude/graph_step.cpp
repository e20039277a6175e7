#include <cstdio>
#include <string>

#include "common/command.hpp"
#include "common/fs.hpp"
#include "plotwick/scan.hpp"
#include "tdc_claude/tdc_claude.hpp"

namespace mv::tdc_claude {

td::Graph _ensure_graph_at(const std::string& project_root, const std::string& data_dir,
                           const std::string& graph_json) {
  if (mv::fs::exists(graph_json)) {
    // td's own loader for td's own file (it also covers the file vanishing
    // after the test above).
    return graph_json == td::GRAPH_JSON() ? td::load_graph() : td::load_graph_file(graph_json);
  }
  std::string msg = "[tdc] No graph found \u2014 scanning " + project_root + " ...\n";
  std::fputs(msg.c_str(), stderr);
  const double t0 = mv::wall_clock();
  plotwick::InfoGraph g = plotwick::scan(project_root);
  mv::fs::make_dirs(data_dir);
  td::write_graph(g, graph_json);
  const double elapsed = mv::wall_clock() - t0;
  std::fprintf(stderr, "[tdc] Graph built in %.1fs: %lld nodes, %lld edges\n", elapsed,
               static_cast<long long>(g.node_count), static_cast<long long>(g.edge_count));
  return td::graph_from_info(std::move(g));
}

td::Graph _ensure_graph(const std::string& project_root) {
  return _ensure_graph_at(project_root, td::DATA_DIR(), td::GRAPH_JSON());
}

}  // namespace mv::tdc_claude
