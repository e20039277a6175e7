// The graph a scan builds, and its JSON file.
//
// A scanner makes one file `Node` per scanned file and one symbol `Node` per
// symbol, with the file's relation edges and one "contains" edge per symbol;
// `InfoGraph` holds them in walk order with the counts. The JSON form
// (info_graph.json) is written here and read back by graph.hpp's reader;
// the SQLite form by store.hpp; the symbol index by symbol_index.hpp.
//
//   graph::InfoGraph g = plotwick::scan_with(plotwick::plotwick_scanner(), root);
//   graph::write_info_graph_file(g, "data/info_graph.json");
//   graph::Graph back = graph::read_graph_file("data/info_graph.json");
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace mv::graph {

// One node as a scan makes it. A file node carries the file fields (content,
// summary, file_hash), a symbol node the symbol fields; both the common ones.
struct Node {
  std::string id;
  std::string kind;
  std::string path;
  std::string ext;
  std::int64_t size = 0;
  std::vector<std::string> keywords;
  std::string content;
  std::string summary;
  std::string file_hash;
  std::string symbol_type;
  std::string name;
  std::int64_t line_start = 0;
  std::int64_t line_end = 0;
  std::string body_hash;
  std::string confidence;
  bool exported = false;
};

struct Edge {
  std::string from;
  std::string to;
  std::string rel;
  bool operator==(const Edge&) const = default;
};

// What an extractor yields per symbol; the scan turns it into a symbol Node
// and a "contains" Edge.
struct SymbolRecord {
  std::string id;
  std::string name;
  std::string symbol_type;
  std::int64_t line_start = 0;
  std::int64_t line_end = 0;
  std::string body_hash;
  std::string confidence;
  bool exported = false;
  std::vector<std::string> keywords;
  bool operator==(const SymbolRecord&) const = default;
};

struct InfoGraph {
  std::string root;
  std::int64_t node_count = 0;
  std::int64_t edge_count = 0;
  std::int64_t file_count = 0;
  std::int64_t symbol_count = 0;
  std::vector<Node> nodes;
  std::vector<Edge> edges;
  std::optional<bool> ast_mode;  // written after the edges when set
};

// The edges without repeats, each kept at its first place.
std::vector<Edge> dedupe_edges(std::vector<Edge> edges);

// ---- the JSON file ---------------------------------------------------------------
// Dictionary form: 9 keys for kind "file", 13 keys for any other kind.
json::Value as_dict(const Node& n);
json::Value as_dict(const Edge& e);

// The whole graph in the indented form, handed to `sink` piece by piece (a
// node or an edge at a time) so that large graphs are never one string.
void write_info_graph(const InfoGraph& g, const std::function<void(std::string_view)>& sink);
std::string info_graph_json(const InfoGraph& g);
// Writes the graph atomically to `path` (temporary file + rename). Throws
// fs::WriteError.
void write_info_graph_file(const InfoGraph& g, const std::string& path);
// Appends one node's dictionary form in the indented form at nesting `level`.
void append_node_indent(std::string& out, const Node& n, int level);

}  // namespace mv::graph
