// td's graph: the file in the data directory read with the fields td reads,
// or a scan of the project written there when there is none yet (or, for a
// command that needs one project's graph, when it is another project's).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

std::string unsaved_note(const std::string& root, const std::string& why, std::string_view what) {
  std::string note = "td's graph of " + root + " could not be saved (" + why + "); ";
  note += what;
  note += " from a scan that was not stored";
  return note;
}

namespace {
// The start of the name of a rebuild's own file for the graph `graph_name`.
std::string build_prefix(std::string_view graph_name) {
  std::string prefix = ".";
  prefix += graph_name;
  prefix += ".build-";
  return prefix;
}
}  // namespace

std::string temporary_graph_path(const std::string& graph_json, long pid) {
  return fs::join(fs::parent(graph_json),
                  build_prefix(fs::basename(graph_json)) + std::to_string(pid));
}

bool is_temporary_graph(std::string_view name, std::string_view graph_name) {
  const std::string own = build_prefix(graph_name);
  // A rebuild's own file; the atomic writer's file beside it or beside the
  // graph itself (earlier rebuilds and `td scan` wrote through it).
  return name.starts_with(own) || fs::is_atomic_temporary(name, [&](std::string_view output) {
           return output.starts_with(own) || output == graph_name;
         });
}

int remove_stale_temporary_graphs(const std::string& graph_json, std::time_t now) {
  const std::string name = fs::basename(graph_json);
  // A rebuild that is still running writes its file as it goes.
  return fs::remove_stale_temporaries(
      fs::parent(graph_json), [&](std::string_view e) { return is_temporary_graph(e, name); },
      fs::STALE_TEMPORARY_SECONDS, now, fs::StaleKinds::RegularFiles);
}

namespace {

// This process's temporary graph beside `graph_json` for the time of one
// rebuild: the ones killed rebuilds left are removed first, the signals that
// end a command remove it, and it is gone when this ends (renamed into
// place or not).
struct OwnGraphFile {
  std::string path;
  fs::RemovedOnEndingSignal removed;
  explicit OwnGraphFile(const std::string& graph_json)
      : path(temporary_graph_path(graph_json, ::getpid())), removed(path) {
    remove_stale_temporary_graphs(graph_json, std::time(nullptr));
  }
  ~OwnGraphFile() { ::unlink(path.c_str()); }
  OwnGraphFile(const OwnGraphFile&) = delete;
  OwnGraphFile& operator=(const OwnGraphFile&) = delete;
};

// Writes the graph to `path`, a file of this process's own (no other writer
// ever opens it, so it needs no file of its own beside it).
void write_own_graph(const graph::InfoGraph& info, const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) throw fs::WriteError("cannot write " + path + ": " + std::strerror(errno));
  std::string buf;
  int err = 0;
  auto flush = [&] {
    if (err == 0 && !buf.empty()) err = fs::write_all(fd, buf);
    buf.clear();
  };
  graph::write_info_graph(info, [&](std::string_view piece) {
    buf.append(piece);
    if (buf.size() >= (std::size_t{1} << 20)) flush();
  });
  flush();
  if (err == 0) err = fs::sync_fd(fd);  // on the disk before it is renamed
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) throw fs::WriteError("cannot write " + path + ": " + std::strerror(err));
}

// Scans `o.root` and makes the result the graph at `o.graph_json`.
LoadedGraph build_graph(const GraphOptions& o) {
  const plotwick::ProjectRoot project = plotwick::project_root(o.root, plotwick::RootText::AsGiven);
  const OwnGraphFile own_file(o.graph_json);
  const std::string& own = own_file.path;
  if (o.notice.before_scan) o.notice.before_scan();
  LoadedGraph out;
  {
    const graph::InfoGraph info =
        plotwick::scan_with(plotwick::plotwick_scanner(), project, nullptr, nullptr, o.bounds);
    try {
      fs::make_dirs(o.data_dir);
      write_own_graph(info, own);
    } catch (const std::exception& e) {
      if (!o.keep_unsaved) throw;
      // The scan stands for this command all the same, read from memory as
      // the file would have been read.
      graph::ReadOptions opt;
      opt.fields = GRAPH_FIELDS;
      out.graph = graph::read_graph_text(graph::info_graph_json(info), own, opt);
      out.unsaved = e.what();
      return out;
    }
    if (o.notice.after_write) o.notice.after_write(info);
  }
  // Read before it replaces the graph: a command running at the same time
  // for another project may replace it again at once.
  out.graph = load_graph_file(own);
  // A device, a FIFO or a socket standing where the graph goes is never
  // replaced by it, nor a directory or a link to one.
  std::string why = fs::unreplaceable_reason(o.graph_json);
  if (why.empty() && ::rename(own.c_str(), o.graph_json.c_str()) != 0) why = std::strerror(errno);
  if (!why.empty()) {
    why = "cannot replace " + o.graph_json + ": " + why;
    if (!o.keep_unsaved) throw fs::WriteError(why);
    out.unsaved = why;
  }
  return out;
}

// The root a graph records, when it is another directory than `root`.
bool built_for_another_root(const Graph& g, const std::string& root) {
  const std::string* recorded = graph::recorded_root(g);
  return recorded && !graph::foreign_root(*recorded, root, graph::RootCheck::Same).empty();
}

// Why retrieval cannot use a graph that was read from `path`; empty when it can.
std::string graph_damage(const Graph& g, const std::string& path) {
  const std::string file = "unusable graph file " + path + ": ";
  if (!g.nodes_problem.empty()) return file + "\"nodes\" is a " + g.nodes_problem + ", not a list";
  if (!g.edges_problem.empty()) return file + "\"edges\" is a " + g.edges_problem + ", not a list";
  for (std::size_t i = 0; i < g.nodes.size(); ++i) {
    const GraphNode& n = g.nodes[i];
    const std::string node = file + "node " + std::to_string(i) + " ";
    switch (n.problem) {
      case NodeProblem::NotObject: return node + "is not an object";
      case NodeProblem::KeywordsType:
      case NodeProblem::KeywordItemType: return node + "has keywords that are not a list of texts";
      case NodeProblem::SummaryType: return node + "has a summary that is not a text";
      case NodeProblem::None: break;
    }
    if (n.keywords_null) return node + "has keywords that are not a list of texts";
  }
  for (std::size_t i = 0; i < g.edges.size(); ++i)
    if (!g.edges[i].is_object) return file + "edge " + std::to_string(i) + " is not an object";
  return {};
}

// The graph file as a command that rebuilds an unusable one finds it: read
// and usable, missing (no graph, no damage), or damaged, with the reason.
LoadedGraph read_usable_graph(const std::string& graph_json) {
  LoadedGraph out;
  if (!fs::exists(graph_json)) return out;
  try {
    // The reader opens without waiting and reads only a regular file.
    Graph g = load_graph_file(graph_json);
    out.damage = graph_damage(g, graph_json);
    if (out.damage.empty()) out.graph = std::move(g);
  } catch (const GraphError& e) {
    out.damage = e.what();
  }
  return out;
}

}  // namespace

LoadedGraph load_graph(const GraphOptions& options) {
  GraphOptions o = options;
  const Locations& loc = locations();
  if (o.graph_json.empty()) o.graph_json = loc.graph_json;
  if (o.data_dir.empty()) o.data_dir = loc.data_dir;
  if (o.root.empty()) o.root = loc.default_root;
  switch (o.rebuild) {
    case Rebuild::IfMissing:
      if (fs::exists(o.graph_json)) return {load_graph_file(o.graph_json), {}, {}};
      break;
    case Rebuild::IfNotForRoot: {
      LoadedGraph installed = read_usable_graph(o.graph_json);
      if (installed.graph && !built_for_another_root(*installed.graph, o.root)) return installed;
      if (!installed.damage.empty() && o.notice.damaged) o.notice.damaged(installed.damage);
      installed.graph.reset();  // its memory, before the scan's
      return build_graph(o);
    }
    case Rebuild::Never: return read_usable_graph(o.graph_json);
    case Rebuild::Always: break;
  }
  return build_graph(o);
}

std::string graph_place_problem(const std::string& out) {
  if (std::string why = fs::unreplaceable_reason(out); !why.empty()) return why;
  // The rebuild's own file lies beside the graph, as the atomic writer's does.
  const int err = fs::write_place_error(out);
  return err == 0 ? std::string() : std::strerror(err);
}

void store_scanned_graph(const graph::InfoGraph& info, const std::string& out) {
  const OwnGraphFile own(out);
  write_own_graph(info, own.path);
  if (::rename(own.path.c_str(), out.c_str()) != 0)
    throw fs::WriteError("cannot replace " + out + ": " + std::strerror(errno));
}

std::string graph_root_note(const Graph& g, const std::string& project, graph::RootCheck how,
                            std::string_view prefix) {
  const std::string* recorded = graph::recorded_root(g);
  if (!recorded) return {};
  const std::string root = graph::foreign_root(*recorded, project, how);
  if (root.empty()) return {};
  const std::string here = fs::resolve(project);
  return std::string(prefix) + "td's graph was built for " + root + ", not for " + here +
         "; rebuild it for this project with: td scan --root " + here + "\n";
}

}  // namespace mv::td
