// td's graph: the one graph file of the installation, read with the fields
// td reads (see graph/graph.hpp for the reader), or built by a scan.
#pragma once

#include <chrono>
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

// td's one graph: locations().graph_json when it exists (read streaming),
// else a scan of locations().default_root written there (the data directory
// created). Throws GraphError for a malformed file, other std::exception for
// scan or write failures.
Graph load_graph();

// What a caller of load_graph_at is told when the graph has to be built.
struct BuildNotice {
  // The installed graph cannot be used (see installed_graph): why, before
  // it is rebuilt.
  std::function<void(const std::string& damage)> damaged;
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
// How a graph is built when it has to be.
struct BuildOptions {
  BuildNotice notice;
  // Where the scan gives up (plotwick::ScanStopped is thrown, nothing is
  // written); null: it never does.
  const plotwick::ScanBounds* bounds = nullptr;
  // A scan whose graph cannot be stored (a full disk, a read-only data
  // directory, a file-size limit) is handed back all the same, read from
  // memory, with the reason; otherwise the failure is thrown.
  bool keep_unsaved = false;
};
struct LoadedGraph {
  Graph graph;
  std::string unsaved;  // why the graph just built was not stored; empty when it was
};
// The graph of one project: load_graph_at, except that a graph file built
// for another directory than `root` is replaced by a new scan of `root`
// first (a graph that records no root is taken as it is), and so is one that
// cannot be used (see installed_graph; notice.damaged says why).
LoadedGraph load_graph_for(const std::string& graph_json, const std::string& data_dir,
                           const std::string& root, const BuildOptions& options);

// The graph file at `graph_json` as the commands that rebuild an unusable
// one find it: read and usable, missing (no graph, no damage), or damaged,
// with the reason (the path in it): a file that cannot be read as a graph
// (empty, truncated, not JSON, a top level that is not an object, a
// directory, a FIFO or another file that is not a regular one), or one whose
// records retrieval refuses (see graph_damage). Never waits on a FIFO.
struct InstalledGraph {
  std::optional<Graph> graph;
  std::string damage;
};
InstalledGraph installed_graph(const std::string& graph_json);
// Why retrieval cannot use a graph that was read from `path`: its "nodes" or
// "edges" is not a list, or a record is of a type no scan writes (a node or
// an edge that is not an object, keywords that are not a list of texts, a
// summary that is not a text). Empty when it can.
std::string graph_damage(const Graph& g, const std::string& path);

// Every rebuild writes the new graph to a file of its own beside the graph
// (this name, with the process id), which it renames onto the graph. While it
// does, a file-size limit is an error of the write (SIGXFSZ is ignored) and
// SIGTERM, SIGHUP or SIGINT remove the file before they end the process.
std::string temporary_graph_path(const std::string& graph_json, long pid);
// Whether `name` is a rebuild's file beside the graph file named
// `graph_name`, or a temporary file of the atomic writer beside either.
bool is_temporary_graph(std::string_view name, std::string_view graph_name);
// What a killed rebuild left behind: temporary graphs beside `graph_json`
// older than this are removed by every rebuild before it writes its own.
inline constexpr std::time_t STALE_TEMPORARY_GRAPH_SECONDS = 600;
// Removes them (regular files only, by the time of their last write against
// `now`); returns how many went.
int remove_stale_temporary_graphs(const std::string& graph_json, std::time_t now);
// Makes a scan the graph at `out` the way a rebuild does (`td scan`).
// Throws fs::WriteError.
void store_scanned_graph(const graph::InfoGraph& info, const std::string& out);

// The prompt hook's rebuild stops beyond these (the hook has to answer).
inline constexpr std::size_t PRIME_REBUILD_MAX_FILES = 30000;
inline constexpr int PRIME_REBUILD_SECONDS = 20;
// The graph td prime lists files from, and the one line its block says about
// it. The session's project is the one TANDREL_PROJECT_ROOT names, else the
// working directory. A graph built for the project or for a directory that
// holds it (a session started in a subdirectory) is primed from as it is.
// Another project's graph is rebuilt for a named project; from a working
// directory outside it the note says whose graph it is. A graph that cannot
// be used counts as missing: it is rebuilt, and the file replaced. A rebuild
// is not made for the home directory or "/", stops beyond
// PRIME_REBUILD_MAX_FILES files or PRIME_REBUILD_SECONDS after the hook
// started (the installed graph left as it is), and a graph it cannot store
// is used from memory. A named project that is not a directory (any more)
// has no graph. No graph when no file of this project can be listed; the
// note then says why.
struct PrimeGraph {
  std::string project;  // the session's project directory, resolved
  std::optional<Graph> graph;
  std::string note;    // one line without its line end, or empty
  std::string damage;  // why the installed graph could not be used, or empty
};
PrimeGraph load_prime_graph();
// load_prime_graph with its places and the hook's start given.
struct PrimeSession {
  std::string graph_json;
  std::string data_dir;
  std::string project;  // resolved
  bool named = false;   // TANDREL_PROJECT_ROOT names the project
  std::chrono::steady_clock::time_point started;
};
PrimeGraph load_prime_graph_at(const PrimeSession& session);
// Reads one graph file (a leading BOM is dropped) with td's fields.
// Throws GraphError.
Graph load_graph_file(const std::string& path);

// One line (`prefix`, then the text, then "\n") when the graph was built for
// another project than `project` (`how` says whether a project below the
// graph's root counts as its own): it names both and the command that
// rebuilds the graph for the project. Empty otherwise.
std::string graph_root_note(const Graph& g, const std::string& project, graph::RootCheck how,
                            std::string_view prefix);

}  // namespace mv::td
