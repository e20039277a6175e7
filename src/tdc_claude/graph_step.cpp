/*
 * Loads td's graph for a project root, letting load_graph rescan when the stored graph is not for
 * that root. An unsaved scan is kept in memory. Callbacks report progress on stderr: the reason
 * for the scan, then the build time with node and edge counts. A scan that could not be stored is
 * still returned, with a line saying why.
 */
#include <cstdio>
#include <string>

#include "common/command.hpp"
#include "common/fs.hpp"
#include "plotwick/scan.hpp"
#include "tdc_claude/tdc_claude.hpp"

namespace mv::tdc_claude {

td::Graph ensure_graph(const std::string& project_root) {
  const bool had_graph = fs::exists(td::locations().graph_json);
  std::string damage;
  double t0 = 0;
  // A read-only installation still packs: from the scan in memory.
  td::GraphOptions options{
      .root = project_root, .rebuild = td::Rebuild::IfNotForRoot, .keep_unsaved = true};
  // before_scan reads `damage`, so its message names the damage only when this callback ran before
  // it.
  options.notice.damaged = [&](const std::string& why) { damage = why; };
  options.notice.before_scan = [&] {
    const std::string why = !damage.empty() ? "[tdc] Graph cannot be used (" + damage + ")"
                            : had_graph     ? "[tdc] Graph of another project"
                                            : "[tdc] No graph found";
    const std::string msg = why + " \u2014 scanning " + project_root + " ...\n";
    std::fputs(msg.c_str(), stderr);
    // Starts the clock that after_write subtracts from, so the reported time covers the scan
    // through the write.
    t0 = mv::wall_clock();
  };
  options.notice.after_write = [&](const graph::InfoGraph& g) {
    const double elapsed = mv::wall_clock() - t0;
    std::fprintf(stderr, "[tdc] Graph built in %.1fs: %lld nodes, %lld edges\n", elapsed,
                 static_cast<long long>(g.node_count), static_cast<long long>(g.edge_count));
  };
  td::LoadedGraph loaded = td::load_graph(options);
  // A non-empty reason means the graph came from a scan that was kept only in memory.
  if (!loaded.unsaved.empty()) {
    const std::string msg = "[tdc] Graph could not be saved (" + loaded.unsaved +
                            ") \u2014 packing from the scan, which was not stored\n";
    std::fputs(msg.c_str(), stderr);
  }
  return std::move(*loaded.graph);
}

}  // namespace mv::tdc_claude
