// The auditor's records from a graph file, read streaming by the shared
// graph reader with only the fields the checks use, or from the SQLite store
// a stub graph points to.
#include "audit/audit.hpp"
#include "audit/load.hpp"
#include "graph/graph.hpp"
#include "graph/store.hpp"

namespace mv::audit {

namespace {

// The records of a graph the graph module read. `head` (a graph file) learns
// of a node or edge no check can walk.
Graph records_of(graph::Graph& g, GraphHead* head) {
  // The records view the reader's texts, which stay with the graph.
  Graph recs;
  recs.hold(g.source);
  recs.nodes.reserve(g.nodes.size());
  for (const graph::NodeView& n : g.nodes) {
    if (head && n.problem == graph::NodeProblem::NotObject && head->shape_error.empty())
      head->shape_error =
          std::string("a node of the graph is a ") + n.problem_type + ", not an object";
    Node r;
    r.id = n.id;
    if (n.has_kind && n.kind == "file") {
      r.kind = Kind::File;
    } else if (n.has_kind && n.kind == "symbol") {
      r.kind = Kind::Symbol;
      r.file = graph::symbol_file_id(n);
      r.name = n.name;
      r.symbol_type = n.symbol_type;
      r.body_hash = n.body_hash;
      r.exported = n.exported;
      r.line_start = n.has_line_start ? n.line_start : 0;
      r.line_end = n.has_line_end ? n.line_end : 0;
      r.has_line_end = n.has_line_end;
    }
    recs.nodes.push_back(r);
  }
  std::vector<graph::NodeView>().swap(g.nodes);
  recs.edges.reserve(g.edges.size());
  for (const graph::EdgeView& e : g.edges) {
    if (head && !e.is_object && head->shape_error.empty())
      head->shape_error = "an edge of the graph is not an object";
    const Rel rel = e.has_rel ? rel_of(e.rel) : Rel::Other;
    if (rel == Rel::Other) continue;  // no check reads other relations
    recs.edges.push_back({rel, e.from, e.to});
  }
  return recs;
}

}  // namespace

void read_graph_json(const std::string& path, Graph& out, GraphHead& head) {
  namespace gf = graph::field;
  graph::ReadOptions opt;
  opt.fields = gf::ID | gf::KIND | gf::PATH | gf::FILE | gf::NAME | gf::SYMBOL_TYPE |
               gf::BODY_HASH | gf::EXPORTED | gf::LINES | gf::EDGE_ALL;
  opt.allow_bom = false;  // a byte-order mark makes the document unreadable
  opt.replace_invalid_utf8 = true;
  graph::Graph g = graph::read_graph_file(path, opt);

  head.members = g.members > 0;
  head.backend = graph::head_value(g, "backend") != nullptr;
  if (const json::Value* root = graph::head_value(g, "root"); root && root->is_string())
    head.root = root->get_ref<const std::string&>();
  if (!g.nodes_problem.empty())
    head.shape_error = "the graph's \"nodes\" is a " + g.nodes_problem + ", not a list";
  else if (!g.edges_problem.empty())
    head.shape_error = "the graph's \"edges\" is a " + g.edges_problem + ", not a list";

  out = records_of(g, &head);
}

void read_store(const std::string& db_path, Graph& g) {
  graph::Graph stored = graph::read_store(db_path);
  g = records_of(stored, nullptr);
}

}  // namespace mv::audit
