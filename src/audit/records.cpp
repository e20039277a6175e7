// The auditor's input records and the helpers every check shares.
#include "audit/audit.hpp"
#include "common/fs.hpp"
#include "common/text.hpp"

namespace mv::audit {

std::string_view Graph::keep(std::string_view s) { return texts_->copy(s); }

Node& Graph::add_node(const Node& n) {
  Node c = n;
  c.id = keep(n.id);
  c.file = keep(n.file);
  c.name = keep(n.name);
  c.symbol_type = keep(n.symbol_type);
  c.body_hash = keep(n.body_hash);
  nodes.push_back(c);
  return nodes.back();
}

Edge& Graph::add_edge(Rel rel, std::string_view from, std::string_view to) {
  edges.push_back(Edge{rel, keep(from), keep(to)});
  return edges.back();
}

Rel rel_of(std::string_view rel) {
  if (rel == "imports") return Rel::Imports;
  if (rel == "references") return Rel::References;
  if (rel == "contains") return Rel::Contains;
  return Rel::Other;
}

bool is_code_file(std::string_view file_id) {
  const std::string ext = fs::suffix(file_id);
  return text::one_of(ext, {".ts",   ".tsx", ".js",  ".jsx",   ".py",  ".go",  ".rs", ".java",
                            ".kt",   ".cs",  ".rb",  ".php",   ".c",   ".cpp", ".cc", ".swift",
                            ".dart", ".ex",  ".exs", ".scala", ".lua", ".jl",  ".hs", ".zig"});
}

}  // namespace mv::audit
