// The graph model shared by the scanners and every reader of their output.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/json.hpp"

namespace mv::plotwick {

// ---- records -------------------------------------------------------------------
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

// What an extractor yields per symbol.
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

// A file record of an earlier graph, kept for reuse of unchanged files. A
// field that the record lacks (or holds with another type) is nullopt.
struct PriorRecord {
  std::string id;
  std::optional<std::string> kind, path, ext;
  std::optional<std::int64_t> size;
  std::optional<std::vector<std::string>> keywords;
  std::optional<std::string> content, summary, file_hash;
  // A field present with another type than the graph writer gives it.
  bool mistyped = false;
};
using PriorMap = std::unordered_map<std::string, PriorRecord>;

// ---- identities and helpers ------------------------------------------------------
// Dictionary form: 9 keys for kind "file", 13 keys for any other kind.
json::Value as_dict(const Node& n);
json::Value as_dict(const Edge& e);
// The file id of `path` under `root` (either may be relative).
std::string rel(std::string_view path, std::string_view root);
// Same, with the root already resolved (the scan resolves it once).
std::string rel_resolved(std::string_view path, const std::string& root_resolved);
// The file id of an already resolved absolute path.
std::string rel_of_resolved(const std::string& resolved, const std::string& root_resolved);

// File ids for the files of one scan. The walk hands out a directory's files
// one after another, so the resolved form of the last directory is kept and
// only a file that is itself a link is resolved in full.
struct FileIdResolver {
  std::string root_resolved;
  std::string last_dir;
  std::string last_dir_resolved;
  std::string file_id(const std::string& path);
};
// Short hash of lines[start..end] joined with "\n" (range cut to the list).
std::string _body_hash(const std::vector<std::string_view>& lines, std::int64_t start,
                       std::int64_t end);
// The edges without repeats, each kept at its first place.
std::vector<Edge> dedupe_edges(std::vector<Edge> edges);

// ---- JSON output ---------------------------------------------------------------
// The whole graph in the indented form, handed to `sink` piece by piece (a
// node or an edge at a time) so that large graphs are never one string.
void write_info_graph(const InfoGraph& g, const std::function<void(std::string_view)>& sink);
std::string info_graph_json(const InfoGraph& g);
// Writes the graph atomically to `path` (temporary file + rename).
void write_info_graph_file(const InfoGraph& g, const std::string& path);
// Appends one node's dictionary form in the indented form at nesting `level`.
void append_node_indent(std::string& out, const Node& n, int level);

}  // namespace mv::plotwick
