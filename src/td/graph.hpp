// td's graph: the one graph file of the installation, read with the fields
// td reads (see graph/graph.hpp for the reader), or built by a scan.
#pragma once

#include <functional>
#include <string>

#include "graph/graph.hpp"
#include "graph/info_graph.hpp"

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

// td's one graph: locations().graph_json when it exists (read streaming),
// else a scan of locations().default_root written there (the data directory
// created). Throws GraphError for a malformed file, other std::exception for
// scan or write failures.
Graph load_graph();

// What a caller of load_graph_at is told when the graph has to be built.
struct BuildNotice {
  std::function<void()> before_scan;
  std::function<void(const graph::InfoGraph&)> after_write;
};
// load_graph with its places given: `graph_json` when it exists, else a scan
// of `root` written there (`data_dir` created first). The new graph is read
// back from a file of this process's own before that file replaces
// `graph_json`, so that it is the one every later command reads, and a
// command running at the same time for another project never hands this one
// its graph. A root that does not
// exist or is not a directory is an error, and nothing is written.
Graph load_graph_at(const std::string& graph_json, const std::string& data_dir,
                    const std::string& root, const BuildNotice& notice = {});
// The graph of one project: load_graph_at, except that a graph file built
// for another directory than `root` is replaced by a new scan of `root`
// first (a graph that records no root is taken as it is).
Graph load_graph_for_at(const std::string& graph_json, const std::string& data_dir,
                        const std::string& root, const BuildNotice& notice = {});
// load_graph_for_at with td's places: the graph of the project DEFAULT_ROOT.
Graph load_graph_for_project();
// Reads one graph file (a leading BOM is dropped) with td's fields.
// Throws GraphError.
Graph load_graph_file(const std::string& path);

// One line for standard error (`prefix`, then the text, then "\n") when the
// graph was built for another project than `project` (bundlet and tdc-claude
// ask for the same root, td's commands accept a project below it): it names
// both and the command that rebuilds the graph for the project. Empty
// otherwise.
std::string graph_root_note(const Graph& g, const std::string& project, graph::RootCheck how,
                            std::string_view prefix);

}  // namespace mv::td
