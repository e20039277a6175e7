// Hand-written graph records for the auditor's tests.
#pragma once

#include <string>

#include "audit/audit.hpp"

namespace audit_test {

using mv::audit::EdgeView;
using mv::audit::Graph;
using mv::audit::NodeView;
using mv::audit::Rel;

// Appends a node that carries only an id and the kind "file", raising the has_ flags for just
// those two fields; every other field keeps its default.
inline void file(Graph& g, std::string_view id) {
  NodeView& n = g.nodes.emplace_back();
  n.id = id;
  n.kind = "file";
  n.has_id = n.has_kind = true;
}

struct Sym {
  std::string_view file;
  std::string_view name;
  std::int64_t line_start = 0;
  std::int64_t line_end = 0;
  std::string_view body_hash = "";
  bool exported = false;
  std::string_view type = "function";
};

// A symbol node as the scanners write it: its file in "path".
inline NodeView symbol_node(const Sym& s) {
  NodeView n;
  // The id joins file and name with "::". For example, file "src/a.ts" and name "formatDate" give
  // "src/a.ts::formatDate", which is the target the tests give their edges.
  n.id = std::string(s.file) + "::" + std::string(s.name);
  n.kind = "symbol";
  n.path = s.file;
  n.name = s.name;
  n.symbol_type = s.type;
  n.body_hash = s.body_hash;
  n.line_start = s.line_start;
  n.line_end = s.line_end;
  n.exported = s.exported;
  // Every field is flagged as present, including zero line numbers and an empty hash, so none of
  // them reads as missing.
  n.has_id = n.has_kind = n.has_path = n.has_name = n.has_symbol_type = n.has_body_hash = true;
  n.has_line_start = n.has_line_end = n.has_exported = true;
  return n;
}

inline void symbol(Graph& g, const Sym& s) { g.nodes.push_back(symbol_node(s)); }

// Appends an edge with all three fields flagged as present. rel is stored exactly as given, letter
// case included.
inline void edge(Graph& g, std::string_view rel, std::string_view from, std::string_view to) {
  EdgeView& e = g.edges.emplace_back();
  e.rel = rel;
  e.from = from;
  e.to = to;
  e.has_rel = e.has_from = e.has_to = true;
}

}  // namespace audit_test
