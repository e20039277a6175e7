// The SQLite form of the graph (info_graph.db).
#pragma once

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "plotwick/graph.hpp"
#include "plotwick/symbol_index.hpp"

namespace mv::plotwick {

struct SqliteError : std::runtime_error {
  explicit SqliteError(const std::string& what, int code = 0)
      : std::runtime_error(what), code(code) {}
  int code;  // the primary SQLite result code, 0 when not from SQLite
};

// Owns one connection; closing without COMMIT rolls back.
struct SqliteDb {
  sqlite3* db = nullptr;
  SqliteDb() = default;
  ~SqliteDb();
  void close();  // closes now; every statement must be finalized
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;
};

struct Stmt {
  sqlite3_stmt* st = nullptr;
  Stmt() = default;
  ~Stmt();
  Stmt(Stmt&& o) noexcept : st(o.st) { o.st = nullptr; }
  Stmt& operator=(Stmt&&) = delete;
  Stmt(const Stmt&) = delete;
};

inline constexpr const char* kInsertNodeSql =
    "INSERT OR REPLACE INTO nodes (id, kind, path, ext, size, keywords, content, summary, "
    "file_hash, "
    "symbol_type, name, line_start, line_end, body_hash, confidence, exported) "
    "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";

Stmt prepare(SqliteDb& db, const char* sql);
void exec(SqliteDb& db, const char* sql);
// Opens the store at `db_path` with `flags` (SQLITE_OPEN_*), never through a
// symbolic link (a link there is an error naming the path), with a 5 s busy
// timeout. Readers open it read-write too: the last connection to close a
// WAL store removes its -wal and -shm files, which a read-only one cannot.
void open_store(SqliteDb& db, const std::string& db_path, int flags);
// Opens (creating when missing) with WAL, synchronous NORMAL and the schema.
void _sqlite_init(SqliteDb& db, const std::string& db_path);
// The keyword list as a one-line JSON array (", " separators, ASCII escapes).
std::string keywords_text(const std::vector<std::string>& kws);
void _sqlite_insert_node(SqliteDb& db, Stmt& insert_node, const Node& n);
void _sqlite_insert_edges(SqliteDb& db, Stmt& insert_edge, const std::vector<Edge>& edges);
// Symbol rows of the store, in the order the database returns them.
void sqlite_symbol_index(const std::string& db_path, SymbolIndex& index);

}  // namespace mv::plotwick
