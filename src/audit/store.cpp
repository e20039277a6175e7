// Reading the graph of a large project from the SQLite store that a stub
// graph file points to: the same records the JSON graph gives, in the order
// the scan inserted them.
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <stdexcept>

#include "audit/audit.hpp"
#include "audit/load.hpp"
#include "common/fs.hpp"
#include "common/text.hpp"
#include "graph/graph.hpp"

namespace mv::audit {

namespace {

// Each deleter runs when its unique_ptr is destroyed, so every throw below still closes the
// connection and finalizes the statements.
struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct Finalize {
  void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;
using Stmt = std::unique_ptr<sqlite3_stmt, Finalize>;

// A length of -1 reads the SQL up to its terminating NUL. A failure throws with the connection's
// message, and the returned Stmt finalizes the statement when it goes out of scope.
Stmt prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db));
  return Stmt(st);
}

// A text cell; nullopt for NULL. Texts the store holds are what the scanner
// wrote; bytes that are not UTF-8 become U+FFFD as in a graph file.
std::optional<std::string> cell_text(sqlite3_stmt* st, int i) {
  if (sqlite3_column_type(st, i) == SQLITE_NULL) return std::nullopt;
  const unsigned char* t = sqlite3_column_text(st, i);
  std::string_view v(reinterpret_cast<const char*>(t),
                     static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
  return text::is_valid_utf8(v) ? std::string(v) : text::decode_replace(v);
}

// Calls row once per result row. Any end code other than SQLITE_DONE, such as busy or a corrupt
// page, throws, so a table read only in part is never taken as whole.
void step_rows(sqlite3* db, sqlite3_stmt* st, const std::function<void()>& row) {
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) row();
  if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
}

}  // namespace

// The graph is built in a local and moved into g only at the end, so any throw leaves g as it was.
void read_store(const std::string& db_path, Graph& g) {
  if (!fs::exists(db_path)) throw std::runtime_error("no such file");
  if (!fs::is_regular(db_path)) throw std::runtime_error("not a regular file");
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(db_path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  // The handle is owned before rc is checked, since sqlite3_open_v2 can return a handle even on
  // failure and it must still be closed. A null handle means the allocation failed.
  Db db(raw);
  if (rc != SQLITE_OK) throw std::runtime_error(raw ? sqlite3_errmsg(raw) : "out of memory");
  // A lock held by a writer is waited on for up to 5000 ms before a step fails as busy.
  sqlite3_busy_timeout(db.get(), 5000);

  Graph out;
  Stmt nodes =
      prepare(db.get(),
              "SELECT kind, id, path, name, symbol_type, body_hash, line_start, line_end, exported "
              "FROM nodes ORDER BY rowid");
  step_rows(db.get(), nodes.get(), [&] {
    sqlite3_stmt* st = nodes.get();
    Node n;
    const std::optional<std::string> kind = cell_text(st, 0);
    // A NULL kind or any other text becomes Other. Only Symbol rows read the columns past the id.
    n.kind = kind == "file" ? Kind::File : kind == "symbol" ? Kind::Symbol : Kind::Other;
    const std::string id = cell_text(st, 1).value_or("");
    n.id = out.keep(id);
    if (n.kind == Kind::Symbol) {
      const std::string path = cell_text(st, 2).value_or("");
      graph::NodeView rec;
      rec.id = graph::Text::view_of(id);
      rec.path = graph::Text::view_of(path);
      n.file = out.keep(graph::symbol_file_id(rec));
      n.name = out.keep(cell_text(st, 3).value_or(""));
      n.symbol_type = out.keep(cell_text(st, 4).value_or(""));
      n.body_hash = out.keep(cell_text(st, 5).value_or(""));
      // Line columns are read only when stored as integers; any other cell leaves the Node's
      // default. has_line_end tells a stored end apart from an absent one.
      if (sqlite3_column_type(st, 6) == SQLITE_INTEGER) n.line_start = sqlite3_column_int64(st, 6);
      if (sqlite3_column_type(st, 7) == SQLITE_INTEGER) {
        n.line_end = sqlite3_column_int64(st, 7);
        n.has_line_end = true;
      }
      // Only a non-zero integer counts as exported; NULL, text and real cells give false.
      n.exported = sqlite3_column_type(st, 8) == SQLITE_INTEGER && sqlite3_column_int64(st, 8) != 0;
    }
    out.nodes.push_back(n);
  });

  Stmt edges = prepare(db.get(), "SELECT src, dst, rel FROM edges ORDER BY rowid");
  step_rows(db.get(), edges.get(), [&] {
    sqlite3_stmt* st = edges.get();
    const Rel rel = rel_of(cell_text(st, 2).value_or(""));
    // Edges of other relations are dropped before their ids are kept.
    if (rel == Rel::Other) return;  // no check reads other relations
    out.edges.push_back(
        {rel, out.keep(cell_text(st, 0).value_or("")), out.keep(cell_text(st, 1).value_or(""))});
  });
  g = std::move(out);
}

}  // namespace mv::audit
