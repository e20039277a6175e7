// td's graph: the file in the data directory read with the fields td reads,
// or a scan of the project written there when there is none yet.
#include <string>
#include <utility>

#include "common/fs.hpp"
#include "common/json.hpp"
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

Graph graph_from_info(plotwick::InfoGraph scan) {
  // The records view the scan's own strings, kept by the graph's source.
  auto src = std::make_shared<graph::Source>();
  auto info_ptr = std::make_shared<const plotwick::InfoGraph>(std::move(scan));
  const plotwick::InfoGraph& info = *info_ptr;
  src->node_record = [p = info_ptr.get()](std::size_t i) {
    return plotwick::as_dict(p->nodes.at(i));
  };
  src->edge_record = [p = info_ptr.get()](std::size_t i) {
    return plotwick::as_dict(p->edges.at(i));
  };
  src->owner = info_ptr;
  Graph g;
  g.head["root"] = info.root;
  g.head["node_count"] = info.node_count;
  g.head["edge_count"] = info.edge_count;
  g.head["file_count"] = info.file_count;
  g.head["symbol_count"] = info.symbol_count;
  g.nodes.reserve(info.nodes.size());
  std::string blob;
  for (std::size_t i = 0; i < info.nodes.size(); ++i) {
    const plotwick::Node& rec = info.nodes[i];
    GraphNode& n = g.nodes.emplace_back();
    n.id = Text::view_of(rec.id);
    n.kind = Text::view_of(rec.kind);
    n.path = Text::view_of(rec.path);
    n.ext = Text::view_of(rec.ext);
    n.has_id = n.has_kind = n.has_path = n.has_ext = true;
    blob.clear();
    for (const auto& k : rec.keywords) {
      if (n.kw_count++) blob += ' ';
      blob += k;
    }
    n.kw_blob = Text::view_of(src->texts.copy(blob));
    if (rec.kind == "file") {
      n.summary = Text::view_of(rec.summary);
    } else {
      n.name = Text::view_of(rec.name);
      n.has_name = true;
      n.line_start = rec.line_start;
      n.line_end = rec.line_end;
      n.has_line_start = n.has_line_end = true;
      n.confidence = Text::view_of(rec.confidence);
      n.confidence_is_str = true;
    }
    n.src_offset = i;
  }
  g.edges.reserve(info.edges.size());
  for (std::size_t i = 0; i < info.edges.size(); ++i) {
    GraphEdge& e = g.edges.emplace_back();
    e.from = Text::view_of(info.edges[i].from);
    e.to = Text::view_of(info.edges[i].to);
    e.rel = Text::view_of(info.edges[i].rel);
    e.has_from = e.has_to = e.has_rel = true;
    e.src_offset = i;
  }
  g.source = std::move(src);
  return g;
}

void write_graph(const plotwick::InfoGraph& g, const std::string& path) {
  plotwick::write_info_graph_file(g, path);
}

Graph load_graph_at(const std::string& graph_json, const std::string& data_dir,
                    const std::string& root, const BuildNotice& notice) {
  if (mv::fs::exists(graph_json)) return load_graph_file(graph_json);
  plotwick::require_project_root(root);
  if (notice.before_scan) notice.before_scan();
  plotwick::InfoGraph info = plotwick::scan(root);
  mv::fs::make_dirs(data_dir);
  write_graph(info, graph_json);
  if (notice.after_write) notice.after_write(info);
  return graph_from_info(std::move(info));
}

std::string graph_root_note(const Graph& g, const std::string& project, RootCheck how,
                            std::string_view prefix) {
  const json::Value* recorded = graph::head_value(g, "root");
  if (!recorded || !recorded->is_string() || recorded->get_ref<const std::string&>().empty())
    return {};
  const std::string root = mv::fs::resolve(recorded->get_ref<const std::string&>());
  const std::string here = mv::fs::resolve(project);
  if (here == root) return {};
  if (how == RootCheck::Inside && here.compare(0, root.size(), root) == 0 &&
      (root == "/" || (here.size() > root.size() && here[root.size()] == '/')))
    return {};
  return std::string(prefix) + "td's graph was built for " + root + ", not for " + here +
         "; rebuild it for this project with: td scan --root " + here + "\n";
}

Graph load_graph() {
  return load_graph_at(locations().graph_json, locations().data_dir, locations().default_root);
}

}  // namespace mv::td
