// td's graph: the one graph file of the installation, read with the fields
// td reads (see graph/graph.hpp for the reader), or built by a scan.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "graph/graph.hpp"
#include "graph/info_graph.hpp"
#include "plotwick/walk.hpp"

namespace mv::td {

using graph::GraphError;
using graph::NodeProblem;
using graph::Text;
using GraphNode = graph::NodeView;
using GraphEdge = graph::EdgeView;
using graph::edge_dict;
using graph::Graph;
using graph::node_dict;

// The fields that td's retrieval, bundlet and tdc-claude read of a graph
// (neither the file text nor the other per-symbol details).
inline constexpr graph::FieldSet GRAPH_FIELDS =
    graph::field::ID | graph::field::KIND | graph::field::PATH | graph::field::EXT |
    graph::field::NAME | graph::field::SUMMARY | graph::field::CONFIDENCE | graph::field::KEYWORDS |
    graph::field::LINES | graph::field::EDGE_ALL;

// When load_graph scans the project rather than read the graph file.
enum class Rebuild {
  // Only when there is no file: one that cannot be read is an error
  // (GraphError), one that is another project's is read as it is.
  IfMissing,
  // Also when the file cannot be used (it is replaced, notice.damaged told
  // why first) or was built for another directory than the root (a graph
  // that records no root is taken as it is).
  IfNotForRoot,
  // Never: a file that is missing or cannot be used gives no graph.
  Never,
  // Always: whatever file is there is not read.
  Always,
};

// What a caller is told when the graph has to be built.
struct BuildNotice {
  // The graph file cannot be used: why, before it is rebuilt.
  std::function<void(const std::string& damage)> damaged;
  std::function<void()> before_scan;
  std::function<void(const graph::InfoGraph&)> after_write;
};

struct GraphOptions {
  // Where to look: the graph file, the data directory created before a
  // graph built is stored, and the project a build scans. Empty: td's own
  // (locations().graph_json, .data_dir, .default_root).
  std::string graph_json;
  std::string data_dir;
  std::string root;
  Rebuild rebuild = Rebuild::IfMissing;
  BuildNotice notice;
  // Where a build gives up (plotwick::ScanStopped is thrown, nothing is
  // written); null: it never does.
  const plotwick::ScanBounds* bounds = nullptr;
  // A scan whose graph cannot be stored (a full disk, a read-only data
  // directory, a file-size limit) is handed back all the same, read from
  // memory, with the reason; otherwise the failure is thrown.
  bool keep_unsaved = false;
};

struct LoadedGraph {
  std::optional<Graph> graph;  // none only with Rebuild::Never
  // Why the graph file could not be used (Never): it cannot be read as a
  // graph (empty, truncated, not JSON, a top level that is not an
  // object, a directory, a FIFO or another file that is not a regular one;
  // never waited on), or retrieval refuses its records (its "nodes" or
  // "edges" is not a list, or a record is of a type no scan writes). Empty
  // otherwise; the path is in it.
  std::string damage;
  std::string unsaved;  // why the graph just built was not stored; empty when it was
};

// td's graph: the graph file read with td's fields, or a scan of the root
// made the graph file first, as `options.rebuild` says. A build writes the
// new graph to a file of this process's own and reads it back from there
// before that file replaces the graph file, so that it is the one every
// later command reads, and a command running at the same time for another
// project never hands this one its graph. A root that does not exist or is
// not a directory is an error, and nothing is written. Throws GraphError for
// a file that cannot be read (IfMissing), other std::exception for scan or
// write failures.
LoadedGraph load_graph(const GraphOptions& options = {});
// Reads one graph file (a leading BOM is dropped) with td's fields.
// Throws GraphError.
Graph load_graph_file(const std::string& path);

// The line saying a graph just built for `root` was not stored, and that
// `what` ("the pack comes", "these files come") comes from the scan in
// memory: "td's graph of ROOT could not be saved (WHY); WHAT from a scan
// that was not stored".
std::string unsaved_note(const std::string& root, const std::string& why, std::string_view what);

// Every rebuild writes the new graph to a file of its own beside the graph
// (this name, with the process id), which it renames onto the graph. While it
// does, a file-size limit is an error of the write and SIGTERM, SIGHUP or
// SIGINT remove the file before they end the process
// (fs::RemovedOnEndingSignal).
std::string temporary_graph_path(const std::string& graph_json, long pid);
// Whether `name` is a rebuild's file beside the graph file named
// `graph_name`, or a temporary file of the atomic writer beside either.
bool is_temporary_graph(std::string_view name, std::string_view graph_name);
// What a killed rebuild left behind: temporary graphs beside `graph_json`
// older than fs::STALE_TEMPORARY_SECONDS are removed by every rebuild before
// it writes its own (regular files only, by the time of their last write
// against `now`); returns how many went.
int remove_stale_temporary_graphs(const std::string& graph_json, std::time_t now);
// Why store_scanned_graph could not or must not store a graph at `out` (the
// reason, as strerror gives it: a device, a FIFO or a socket stands there or
// at the end of a link there, the file it first writes cannot be made there,
// or `out` is a directory or a link to one); empty when it could. Leaves
// nothing behind. Asked before a scan, so that an output that cannot be
// written fails before the scan's time is spent.
std::string graph_place_problem(const std::string& out);
// Makes a scan the graph at `out` the way a rebuild does (`td scan`).
// Throws fs::WriteError.
void store_scanned_graph(const graph::InfoGraph& info, const std::string& out);

// One line (`prefix`, then the text, then "\n") when the graph was built for
// another project than `project` (`how` says whether a project below the
// graph's root counts as its own): it names both and the command that
// rebuilds the graph for the project. Empty otherwise.
std::string graph_root_note(const Graph& g, const std::string& project, graph::RootCheck how,
                            std::string_view prefix);

}  // namespace mv::td
