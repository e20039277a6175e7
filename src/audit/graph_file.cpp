// The auditor's graph: the graph file read streaming by the graph reader
// with only the fields the checks use, or the SQLite store a stub points to.
#include "audit/audit.hpp"
#include "audit/load.hpp"
#include "graph/graph.hpp"

namespace mv::audit {

void read_graph_json(const std::string& path, Graph& out, GraphHead& head) {
  namespace gf = graph::field;
  graph::ReadOptions opt;
  opt.fields = gf::ID | gf::KIND | gf::PATH | gf::FILE | gf::NAME | gf::SYMBOL_TYPE |
               gf::BODY_HASH | gf::EXPORTED | gf::LINES | gf::EDGE_ALL;
  opt.allow_bom = false;  // a byte-order mark makes the document unreadable
  opt.replace_invalid_utf8 = true;
  Graph g = graph::read_graph_file(path, opt);

  head.members = g.members > 0;
  head.backend = graph::head_value(g, "backend") != nullptr;
  if (const std::string* root = graph::recorded_root(g)) head.root = *root;
  if (!g.nodes_problem.empty())
    head.shape_error = "the graph's \"nodes\" is a " + g.nodes_problem + ", not a list";
  else if (!g.edges_problem.empty())
    head.shape_error = "the graph's \"edges\" is a " + g.edges_problem + ", not a list";
  for (const NodeView& n : g.nodes)
    if (head.shape_error.empty() && n.problem == graph::NodeProblem::NotObject)
      head.shape_error =
          std::string("a node of the graph is a ") + n.problem_type + ", not an object";
  for (const EdgeView& e : g.edges)
    if (head.shape_error.empty() && !e.is_object)
      head.shape_error = "an edge of the graph is not an object";
  out = std::move(g);
}

}  // namespace mv::audit
