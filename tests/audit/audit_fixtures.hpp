// Hand-written graph records for the auditor's tests.
#pragma once

#include <string>

#include "audit/audit.hpp"

namespace audit_test {

using mv::audit::Graph;
using mv::audit::Kind;
using mv::audit::Node;
using mv::audit::Rel;

inline void file(Graph& g, std::string_view id) { g.add_node(Node{.kind = Kind::File, .id = id}); }

struct Sym {
  std::string_view file;
  std::string_view name;
  std::int64_t line_start = 0;
  std::int64_t line_end = 0;
  std::string_view body_hash = "";
  bool exported = false;
  std::string_view type = "function";
};

inline void symbol(Graph& g, const Sym& s) {
  std::string id = std::string(s.file) + "::" + std::string(s.name);
  g.add_node(Node{.kind = Kind::Symbol,
                  .exported = s.exported,
                  .has_line_end = true,
                  .line_start = s.line_start,
                  .line_end = s.line_end,
                  .id = id,
                  .file = s.file,
                  .name = s.name,
                  .symbol_type = s.type,
                  .body_hash = s.body_hash});
}

inline void edge(Graph& g, std::string_view rel, std::string_view from, std::string_view to) {
  g.add_edge(mv::audit::rel_of(rel), from, to);
}

}  // namespace audit_test
