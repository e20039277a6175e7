#include <cstdio>
#include <string>

#include "common/command.hpp"
#include "common/fs.hpp"
#include "plotwick/scan.hpp"
#include "tdc_claude/tdc_claude.hpp"

namespace mv::tdc_claude {

td::Graph ensure_graph(const std::string& project_root) {
  const td::Locations& loc = td::locations();
  const bool had_graph = mv::fs::exists(loc.graph_json);
  double t0 = 0;
  td::BuildNotice notice;
  notice.before_scan = [&] {
    std::string msg = std::string(had_graph ? "[tdc] Graph of another project \u2014 scanning "
                                            : "[tdc] No graph found \u2014 scanning ") +
                      project_root + " ...\n";
    std::fputs(msg.c_str(), stderr);
    t0 = mv::wall_clock();
  };
  notice.after_write = [&](const graph::InfoGraph& g) {
    const double elapsed = mv::wall_clock() - t0;
    std::fprintf(stderr, "[tdc] Graph built in %.1fs: %lld nodes, %lld edges\n", elapsed,
                 static_cast<long long>(g.node_count), static_cast<long long>(g.edge_count));
  };
  return td::load_graph_for_at(loc.graph_json, loc.data_dir, project_root, notice);
}

}  // namespace mv::tdc_claude
