// The SQLite form of the graph (info_graph.db), for projects too large for
// one JSON document: tables `nodes` (every Node field, one row per node),
// `edges` (src, dst, rel) and `meta` (root and the counts). A scan rebuilds
// it whole; the graph file beside it is then a stub naming it.
//
//   graph::StoreWriter w(db_path);            // the rebuild's one transaction
//   w.add(file_nodes, file_edges);            // per file, in walk order
//   std::int64_t edges = w.finish(root, files, symbols);
//   graph::PriorMap prior = graph::read_prior_store(db_path);
//   graph::write_store_stub(stub, out_path);  // the graph file naming it
//   graph::Graph g = graph::read_store(db_path);   // what a stub stands for
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph.hpp"
#include "graph/info_graph.hpp"
#include "graph/prior.hpp"
#include "graph/symbol_index.hpp"

namespace mv::graph {

struct SqliteError : std::runtime_error {
  explicit SqliteError(const std::string& what, int code = 0)
      : std::runtime_error(what), code(code) {}
  int code;  // the primary SQLite result code, 0 when not from SQLite
};

// A rebuild of the store at `db_path` (created when missing, with WAL,
// synchronous NORMAL and the schema), emptied and refilled in one
// transaction: a scan that fails part-way leaves the previous store as it
// was. A file SQLite cannot use (not a database, damaged) would block every
// later scan; like a malformed prior graph it is replaced, by a store built
// beside it and renamed over it.
class StoreWriter {
 public:
  explicit StoreWriter(const std::string& db_path);
  // Unfinished: the transaction is rolled back (a replacement is removed).
  ~StoreWriter();
  StoreWriter(const StoreWriter&) = delete;
  StoreWriter& operator=(const StoreWriter&) = delete;

  // One file's nodes and edges. They are written in batches of about 500
  // nodes, each batch's edges without repeats, so that memory stays that of
  // a batch.
  void add(std::vector<Node>& nodes, std::vector<Edge>& edges);
  // Writes the last batch and the meta rows, commits and closes the store;
  // returns the number of edges written.
  std::int64_t finish(const std::string& root, std::int64_t file_count, std::int64_t symbol_count);

  struct State;  // the connection, its statements and the batch waiting

 private:
  std::unique_ptr<State> s_;
};

// The file rows of the store, for reuse by the next scan. A missing store,
// one that cannot be read, or a keywords text that is not a list of strings
// gives an empty map.
PriorMap read_prior_store(const std::string& db_path);

// The graph the store holds, read-only, nodes and edges in the order they
// were inserted: of the nodes kind, id, path, name, symbol_type, body_hash,
// line_start, line_end (integers only) and exported (a non-zero integer), of
// the edges all three. A NULL is an absent field; bytes that are not UTF-8
// become U+FFFD as in a graph file read with replacement. The records' texts
// live with the graph; there is no stored text behind them (node_dict does
// not apply). Throws SqliteError naming the reason ("no such file", "not a
// regular file", or SQLite's message).
Graph read_store(const std::string& db_path);

// The symbol rows of the store, in the order the database returns them, put
// into `index`. Throws SqliteError.
void store_symbol_index(const std::string& db_path, SymbolIndex& index);

// The graph file of a scan kept in a store: the scan's root and counts, the
// store's path, and empty node and edge lists, so that a reader of graph
// files finds the store through it.
struct StoreStub {
  std::string root;
  std::string db_path;
  std::int64_t node_count = 0, edge_count = 0, file_count = 0, symbol_count = 0;
};
// Writes the stub to `out_path` (atomically).
void write_store_stub(const StoreStub& stub, const std::string& out_path);

}  // namespace mv::graph
