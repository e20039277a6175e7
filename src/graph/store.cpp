/*
 * Writes a graph into an SQLite store and reads it back. StoreWriter opens the store, or a
 * temporary beside it when the file is not a database or is corrupt, and empties the tables inside
 * one transaction. It then batches nodes and edges through two prepared statements. finish writes
 * the meta counts, commits, and renames any temporary over the path. Until finish succeeds, the
 * destructor rolls the transaction back by closing and deletes a temporary. read_prior_store,
 * read_store and store_symbol_index each read rows back in their own form, and write_store_stub
 * writes a JSON file that names the store.
 */
#include "graph/store.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>

#include "common/fs.hpp"
#include "common/json.hpp"
#include "common/text.hpp"

namespace mv::graph {

namespace {

// Owns one connection; closing without COMMIT rolls back.
struct SqliteDb {
  sqlite3* db = nullptr;
  SqliteDb() = default;
  ~SqliteDb();
  void close();  // closes now; every statement must be finalized
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;
};

// Owns one prepared statement.
struct Stmt {
  sqlite3_stmt* st = nullptr;
  Stmt() = default;
  ~Stmt();
  Stmt(Stmt&& o) noexcept : st(o.st) { o.st = nullptr; }
  Stmt& operator=(Stmt&& o) noexcept;  // finalizes the one held before
  Stmt(const Stmt&) = delete;
};

Stmt prepare(SqliteDb& db, const char* sql);
void exec(SqliteDb& db, const char* sql);
// Opens the store at `db_path` with `flags` (SQLITE_OPEN_*), never through a
// symbolic link (a link there is an error naming the path), with a 5 s busy
// timeout. Readers open it read-write too: the last connection to close a
// WAL store removes its -wal and -shm files, which a read-only one cannot.
void open_store(SqliteDb& db, const std::string& db_path, int flags);
// The text of a column of the current row ("" for NULL).
std::string_view column_text(const Stmt& st, int column);

// The keyword list as a one-line JSON array (", " separators, ASCII escapes),
// as the `keywords` column holds it.
std::string keywords_text(const std::vector<std::string>& kws);

// nodes holds file and symbol rows in one wide table, where columns a kind does not use hold "" or
// 0. edges has no key; flush passes each batch through dedupe_edges before inserting. IF NOT
// EXISTS lets the schema run on every open.
constexpr const char* SCHEMA =
    "CREATE TABLE IF NOT EXISTS nodes ("
    "id TEXT PRIMARY KEY, kind TEXT, path TEXT, ext TEXT, size INTEGER, keywords TEXT, "
    "content TEXT, summary TEXT, file_hash TEXT, symbol_type TEXT, name TEXT, "
    "line_start INTEGER, line_end INTEGER, body_hash TEXT, confidence TEXT, exported INTEGER);"
    "CREATE TABLE IF NOT EXISTS edges (src TEXT, dst TEXT, rel TEXT);"
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT);"
    "CREATE INDEX IF NOT EXISTS idx_nodes_kind ON nodes(kind);"
    "CREATE INDEX IF NOT EXISTS idx_nodes_path ON nodes(path);"
    "CREATE INDEX IF NOT EXISTS idx_nodes_ext ON nodes(ext);"
    "CREATE INDEX IF NOT EXISTS idx_edges_src ON edges(src);"
    "CREATE INDEX IF NOT EXISTS idx_edges_dst ON edges(dst);";

// OR REPLACE: a node whose id is already stored replaces that row, so a repeated id leaves one
// row, the last one written.
constexpr const char* INSERT_NODE_SQL =
    "INSERT OR REPLACE INTO nodes (id, kind, path, ext, size, keywords, content, summary, "
    "file_hash, "
    "symbol_type, name, line_start, line_end, body_hash, confidence, exported) "
    "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";

// The & 0xff reduces an extended result code to its primary code, which the constructor compares
// with SQLITE_NOTADB and SQLITE_CORRUPT. A null handle stands for an open that could not allocate
// one.
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
  throw SqliteError(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"),
                    db ? (sqlite3_errcode(db) & 0xff) : SQLITE_NOMEM);
}

void bind_text(sqlite3* db, sqlite3_stmt* st, int i, std::string_view v) {
  // SQLITE_TRANSIENT has SQLite copy the bytes at bind time, so a temporary such as
  // keywords_text's result may end right after the call.
  if (sqlite3_bind_text(st, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    fail(db, "bind");
}

void bind_int(sqlite3* db, sqlite3_stmt* st, int i, std::int64_t v) {
  if (sqlite3_bind_int64(st, i, v) != SQLITE_OK) fail(db, "bind");
}

// The reset and cleared bindings ready the statement for the next row. A failed step throws before
// the reset.
void step_done(sqlite3* db, sqlite3_stmt* st, const char* what) {
  int rc = sqlite3_step(st);
  if (rc != SQLITE_DONE) fail(db, what);
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
}

// Opens (creating when missing) with WAL, synchronous NORMAL and the schema.
void init_store(SqliteDb& db, const std::string& db_path) {
  open_store(db, db_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // WAL lets other connections keep reading the committed store while a rebuild's transaction is
  // open.
  exec(db, "PRAGMA journal_mode=WAL");
  exec(db, "PRAGMA synchronous=NORMAL");
  exec(db, SCHEMA);
}

// Opens the store for a rebuild and empties it inside the rebuild's one
// transaction.
void begin_rebuild(SqliteDb& db, const std::string& path) {
  init_store(db, path);
  // The deletes share one transaction with every later insert. Other connections therefore see the
  // old rows until finish commits, and a rebuild that never commits leaves those rows as they
  // were.
  exec(db, "BEGIN");
  exec(db, "DELETE FROM nodes");
  exec(db, "DELETE FROM edges");
}

void insert_node(SqliteDb& db, Stmt& st, const Node& n) {
  // Whether the row takes the file columns (7 to 9) or the symbol columns (10 to 16) depends only
  // on kind being exactly "file".
  bool file = n.kind == "file";
  bind_text(db.db, st.st, 1, n.id);
  bind_text(db.db, st.st, 2, n.kind);
  bind_text(db.db, st.st, 3, n.path);
  bind_text(db.db, st.st, 4, n.ext);
  bind_int(db.db, st.st, 5, n.size);
  // For example, {"a", "b"} is stored as ["a", "b"], and an empty list as [].
  bind_text(db.db, st.st, 6, keywords_text(n.keywords));
  // Columns that the node's dictionary form does not carry hold "" or 0.
  bind_text(db.db, st.st, 7, file ? std::string_view(n.content) : "");
  bind_text(db.db, st.st, 8, file ? std::string_view(n.summary) : "");
  bind_text(db.db, st.st, 9, file ? std::string_view(n.file_hash) : "");
  bind_text(db.db, st.st, 10, file ? "" : std::string_view(n.symbol_type));
  bind_text(db.db, st.st, 11, file ? "" : std::string_view(n.name));
  bind_int(db.db, st.st, 12, file ? 0 : n.line_start);
  bind_int(db.db, st.st, 13, file ? 0 : n.line_end);
  bind_text(db.db, st.st, 14, file ? "" : std::string_view(n.body_hash));
  bind_text(db.db, st.st, 15, file ? "" : std::string_view(n.confidence));
  bind_int(db.db, st.st, 16, file ? 0 : (n.exported ? 1 : 0));
  step_done(db.db, st.st, "insert node");
}

void insert_edges(SqliteDb& db, Stmt& st, const std::vector<Edge>& edges) {
  for (const auto& e : edges) {
    bind_text(db.db, st.st, 1, e.from);
    bind_text(db.db, st.st, 2, e.to);
    bind_text(db.db, st.st, 3, e.rel);
    step_done(db.db, st.st, "insert edge");
  }
}

// A name beside `path` for the store built in place of an unusable one,
// named as the atomic writer names its temporary files.
std::string temp_store_path(const std::string& path) {
  // Tries suffixes 0, 1, 2 and so on after the prefix and process id until a name is free. lexists
  // counts a dangling link as taken.
  const std::string dir = fs::parent(path);
  const std::string prefix = fs::atomic_temporary_prefix(fs::basename(path));
  for (unsigned i = 0;; ++i) {
    std::string t = fs::join(dir, prefix + std::to_string(::getpid()) + "-" + std::to_string(i));
    if (!fs::lexists(t)) return t;
  }
}

// The database file itself, followed by the side files SQLite may keep beside it.
constexpr const char* STORE_SIDES[] = {"", "-wal", "-shm", "-journal"};

void remove_store_files(const std::string& path) {
  // Missing files are expected, so unlink's errors are ignored.
  for (const char* side : STORE_SIDES) ::unlink((path + side).c_str());
}

SqliteDb::~SqliteDb() { close(); }

void SqliteDb::close() {
  if (db) sqlite3_close_v2(db);  // an open transaction is rolled back
  db = nullptr;
}

Stmt::~Stmt() {
  if (st) sqlite3_finalize(st);
}

// Guards against self-move, which would otherwise finalize the statement it keeps.
Stmt& Stmt::operator=(Stmt&& o) noexcept {
  if (this != &o) {
    if (st) sqlite3_finalize(st);
    st = o.st;
    o.st = nullptr;
  }
  return *this;
}

Stmt prepare(SqliteDb& db, const char* sql) {
  Stmt s;
  if (sqlite3_prepare_v2(db.db, sql, -1, &s.st, nullptr) != SQLITE_OK) fail(db.db, "prepare");
  return s;
}

void exec(SqliteDb& db, const char* sql) {
  char* err = nullptr;
  // The message comes from SQLite's allocator, so it is copied and then freed with sqlite3_free.
  if (int rc = sqlite3_exec(db.db, sql, nullptr, nullptr, &err); rc != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw SqliteError(std::string("sqlite: ") + msg, rc & 0xff);
  }
}

void open_store(SqliteDb& db, const std::string& db_path, int flags) {
  // A store inside a freshly cloned project may be a planted link to a file
  // of the user's; it is never opened, for reading or for writing.
  if (fs::is_symlink(db_path))
    throw SqliteError("the SQLite store is a symbolic link, not opened: " + db_path);
  // SQLITE_OPEN_NOFOLLOW has SQLite itself refuse a link at open time as well. A failed open may
  // still leave a handle, which fail reads the message from and SqliteDb closes.
  if (sqlite3_open_v2(db_path.c_str(), &db.db, flags | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK)
    fail(db.db, "cannot open " + db_path);
  // Waits up to 5000 ms for another connection's lock before reporting SQLITE_BUSY.
  sqlite3_busy_timeout(db.db, 5000);
}

std::string_view column_text(const Stmt& st, int column) {
  // The text is fetched before its byte count, so the count is of the text form.
  const unsigned char* t = sqlite3_column_text(st.st, column);
  const int n = sqlite3_column_bytes(st.st, column);
  return t ? std::string_view(reinterpret_cast<const char*>(t), static_cast<std::size_t>(n))
           : std::string_view();
}

std::string keywords_text(const std::vector<std::string>& kws) {
  std::string out = "[";
  for (std::size_t i = 0; i < kws.size(); ++i) {
    if (i) out.append(", ");
    json::append_string(out, kws[i]);
  }
  out.push_back(']');
  return out;
}

}  // namespace

// ---- the rebuild -------------------------------------------------------------------

struct StoreWriter::State {
  // Shared by the constructor, add, finish and the destructor; only finish sets finished.
  std::string path;
  std::string temp;  // the replacement being built, when the file was unusable
  // Its files, removed by a signal that ends the process while it is built.
  fs::RemovedOnEndingSignal temp_removed[std::size(STORE_SIDES)];
  SqliteDb db;
  // Prepared once per rebuild and finalized before db closes.
  Stmt insert_node, insert_edge;
  std::vector<Node> pending_nodes;
  std::vector<Edge> pending_edges;
  // Rows written to edges after deduplication; this is the value of meta's edge_count and of
  // finish's result.
  std::int64_t edge_count = 0;
  bool finished = false;
};

// Only a file that SQLite reports as not a database or corrupt is replaced; any other error
// propagates. The replacement's four paths are registered for removal on an ending signal before
// any of them is created.
StoreWriter::StoreWriter(const std::string& db_path) : s_(std::make_unique<State>()) {
  State& s = *s_;
  s.path = db_path;
  // The replacements that killed rebuilds left.
  fs::remove_stale_temporaries_of(s.path, std::time(nullptr));
  try {
    begin_rebuild(s.db, s.path);
  } catch (const SqliteError& e) {
    if (e.code != SQLITE_NOTADB && e.code != SQLITE_CORRUPT) throw;
    s.db.close();
    std::fprintf(stderr, "[warn] replacing an unusable SQLite store %s (%s)\n", s.path.c_str(),
                 e.what());
    s.temp = temp_store_path(s.path);
    for (std::size_t i = 0; i < std::size(STORE_SIDES); ++i)
      s.temp_removed[i].set(s.temp + STORE_SIDES[i]);
    try {
      begin_rebuild(s.db, s.temp);
    } catch (...) {
      s.db.close();
      remove_store_files(s.temp);
      throw;
    }
  }
  try {
    s.insert_node = prepare(s.db, INSERT_NODE_SQL);
    s.insert_edge = prepare(s.db, "INSERT INTO edges (src, dst, rel) VALUES (?,?,?)");
  } catch (...) {
    // Statements are finalized before the connection closes, as close requires.
    s.insert_node = Stmt();
    s.insert_edge = Stmt();
    s.db.close();
    if (!s.temp.empty()) remove_store_files(s.temp);
    throw;
  }
}

// Closing without COMMIT rolls back, so an unfinished rebuild leaves the old store's rows in
// place. A temporary is deleted outright.
StoreWriter::~StoreWriter() {
  State& s = *s_;
  if (s.finished) return;
  s.insert_node = Stmt();
  s.insert_edge = Stmt();
  s.db.close();
  if (!s.temp.empty()) remove_store_files(s.temp);
}

namespace {

// Writes the nodes and edges waiting in `s`.
void flush(StoreWriter::State& s) {
  for (const auto& n : s.pending_nodes) insert_node(s.db, s.insert_node, n);
  // Only the edges pending in this batch are deduplicated together.
  std::vector<Edge> deduped = dedupe_edges(std::move(s.pending_edges));
  insert_edges(s.db, s.insert_edge, deduped);
  s.edge_count += static_cast<std::int64_t>(deduped.size());
  s.pending_nodes.clear();
  s.pending_edges.clear();
}

}  // namespace

// Moves each node and edge out of the caller's vectors, whose elements are left moved-from. Only
// the node count triggers a write. For example, three calls of 200 nodes flush 600 nodes at the
// third call, together with every edge pending so far.
void StoreWriter::add(std::vector<Node>& nodes, std::vector<Edge>& edges) {
  State& s = *s_;
  constexpr std::size_t BATCH = 500;
  for (auto& n : nodes) s.pending_nodes.push_back(std::move(n));
  for (auto& e : edges) s.pending_edges.push_back(std::move(e));
  if (s.pending_nodes.size() >= BATCH) flush(s);
}

std::int64_t StoreWriter::finish(const std::string& root, std::int64_t file_count,
                                 std::int64_t symbol_count) {
  State& s = *s_;
  if (!s.pending_nodes.empty() || !s.pending_edges.empty()) flush(s);
  {
    // Meta rows use their own statement, which is finalized at the end of this block, before
    // close.
    Stmt ins_meta = prepare(s.db, "INSERT OR REPLACE INTO meta VALUES (?, ?)");
    auto meta = [&](const char* key, const std::string& value) {
      bind_text(s.db.db, ins_meta.st, 1, key);
      bind_text(s.db.db, ins_meta.st, 2, value);
      step_done(s.db.db, ins_meta.st, "insert meta");
    };
    meta("root", root);
    meta("file_count", std::to_string(file_count));
    meta("symbol_count", std::to_string(symbol_count));
    // This counts rows after deduplication, not the edges passed to add.
    meta("edge_count", std::to_string(s.edge_count));
  }
  exec(s.db, "COMMIT");
  s.insert_node = Stmt();
  s.insert_edge = Stmt();
  s.db.close();  // the last connection: the -wal and -shm files go with it
  if (!s.temp.empty()) {
    // sync_file returns an errno value, or 0, and the data is flushed before the rename makes it
    // the store.
    if (const int err = fs::sync_file(s.temp); err != 0)
      throw SqliteError("cannot flush " + s.temp + ": " + std::strerror(err));
    // A failure here leaves finished false, so the destructor removes the temporary.
    if (::rename(s.temp.c_str(), s.path.c_str()) != 0)
      throw SqliteError("cannot replace " + s.path + ": " + std::strerror(errno));
    for (auto& removed : s.temp_removed) removed.clear();  // the store now
    // Side files of the damaged store belong to no database any more.
    ::unlink((s.path + "-wal").c_str());
    ::unlink((s.path + "-shm").c_str());
  }
  s.finished = true;
  return s.edge_count;
}

// ---- reading -----------------------------------------------------------------------

PriorMap read_prior_store(const std::string& db_path) {
  // Every failure gives an empty map, never an exception: a missing file, an open or query error,
  // a step ending other than with DONE, or a keywords cell that is not a JSON array of strings. An
  // empty keywords cell gives no keywords.
  PriorMap out;
  if (!fs::lexists(db_path)) return out;
  try {
    SqliteDb db;
    open_store(db, db_path, SQLITE_OPEN_READWRITE);
    Stmt st = prepare(db,
                      "SELECT id, kind, path, ext, size, keywords, content, summary, file_hash "
                      "FROM nodes WHERE kind='file'");
    auto col_text = [&](int i) { return std::string(column_text(st, i)); };
    int rc;
    while ((rc = sqlite3_step(st.st)) == SQLITE_ROW) {
      PriorRecord rec;
      rec.id = col_text(0);
      rec.kind = col_text(1);
      rec.path = col_text(2);
      rec.ext = col_text(3);
      rec.size = sqlite3_column_int64(st.st, 4);
      std::string kw = col_text(5);
      std::vector<std::string> kws;
      if (!kw.empty()) {
        json::Value v = json::parse(kw);  // malformed text: the whole map is dropped
        if (!v.is_array()) return {};
        for (const auto& x : v) {
          if (!x.is_string()) return {};
          kws.push_back(x.get<std::string>());
        }
      }
      rec.keywords = std::move(kws);
      rec.content = col_text(6);
      rec.summary = col_text(7);
      rec.file_hash = col_text(8);
      // The key is copied out before rec is moved, so it never comes from a moved-from record.
      std::string id = rec.id;
      out[id] = std::move(rec);
    }
    if (rc != SQLITE_DONE) return {};
  } catch (const std::exception&) {
    return {};
  }
  return out;
}

// Checks that the path names an existing regular file, then opens it read-only, unlike the other
// readers. Rows keep rowid order. Text cells are copied into the Source's arena, with invalid
// UTF-8 replaced through decode_replace. The graph keeps the Source, so every view stays valid.
// Each has_ flag records whether its cell was non-NULL.
Graph read_store(const std::string& db_path) {
  if (!fs::exists(db_path)) throw SqliteError("no such file");
  if (!fs::is_regular(db_path)) throw SqliteError("not a regular file");
  SqliteDb db;
  const int rc = sqlite3_open_v2(db_path.c_str(), &db.db, SQLITE_OPEN_READONLY, nullptr);
  if (rc != SQLITE_OK)
    throw SqliteError(db.db ? sqlite3_errmsg(db.db) : "out of memory", rc & 0xff);
  sqlite3_busy_timeout(db.db, 5000);
  auto statement = [&](const char* sql) {
    Stmt st;
    if (sqlite3_prepare_v2(db.db, sql, -1, &st.st, nullptr) != SQLITE_OK)
      throw SqliteError(sqlite3_errmsg(db.db), sqlite3_errcode(db.db) & 0xff);
    return st;
  };
  auto rows = [&](Stmt& st, auto&& row) {
    int rc;
    while ((rc = sqlite3_step(st.st)) == SQLITE_ROW) row();
    if (rc != SQLITE_DONE) throw SqliteError(sqlite3_errmsg(db.db), rc & 0xff);
  };

  auto src = std::make_shared<Source>();
  TextArena& texts = src->texts;
  // A text cell kept with the graph; false for NULL.
  auto cell = [&](const Stmt& st, int i, Text& out) {
    if (sqlite3_column_type(st.st, i) == SQLITE_NULL) return false;
    const std::string_view v = column_text(st, i);
    if (text::is_valid_utf8(v))
      out = Text::view_of(texts.copy(v));
    else
      out = Text::view_of(texts.copy(text::decode_replace(v)));
    return true;
  };
  // Only an INTEGER cell counts. A number stored as text or real leaves out unchanged and returns
  // false.
  auto integer = [&](const Stmt& st, int i, std::int64_t& out) {
    if (sqlite3_column_type(st.st, i) != SQLITE_INTEGER) return false;
    out = sqlite3_column_int64(st.st, i);
    return true;
  };

  Graph g;
  Stmt nodes = statement(
      "SELECT kind, id, path, name, symbol_type, body_hash, line_start, line_end, exported "
      "FROM nodes ORDER BY rowid");
  rows(nodes, [&] {
    NodeView& n = g.nodes.emplace_back();
    n.has_kind = cell(nodes, 0, n.kind);
    n.has_id = cell(nodes, 1, n.id);
    n.has_path = cell(nodes, 2, n.path);
    n.has_name = cell(nodes, 3, n.name);
    n.has_symbol_type = cell(nodes, 4, n.symbol_type);
    n.has_body_hash = cell(nodes, 5, n.body_hash);
    n.has_line_start = integer(nodes, 6, n.line_start);
    n.has_line_end = integer(nodes, 7, n.line_end);
    std::int64_t exported = 0;
    // has_exported is set for any non-NULL cell, while exported needs an integer other than 0; a
    // text "1" gives has_exported true and exported false.
    n.has_exported = sqlite3_column_type(nodes.st, 8) != SQLITE_NULL;
    n.exported = integer(nodes, 8, exported) && exported != 0;
  });
  Stmt edges = statement("SELECT src, dst, rel FROM edges ORDER BY rowid");
  rows(edges, [&] {
    EdgeView& e = g.edges.emplace_back();
    e.has_from = cell(edges, 0, e.from);
    e.has_to = cell(edges, 1, e.to);
    e.has_rel = cell(edges, 2, e.rel);
  });
  g.source = std::move(src);
  return g;
}

// Each cell keeps its SQLite storage type as a JSON value (null, integer, real, otherwise text),
// so the index gets what was stored rather than the column's declared type. A query error after
// some rows throws, and the rows already put stay in index.
void store_symbol_index(const std::string& db_path, SymbolIndex& index) {
  SqliteDb db;
  open_store(db, db_path, SQLITE_OPEN_READWRITE);
  Stmt st = prepare(db,
                    "SELECT id, line_start, line_end, body_hash, confidence, path FROM nodes "
                    "WHERE kind='symbol'");
  auto cell = [&](int i) -> json::Value {
    switch (sqlite3_column_type(st.st, i)) {
      case SQLITE_NULL: return nullptr;
      case SQLITE_INTEGER: return sqlite3_column_int64(st.st, i);
      case SQLITE_FLOAT: return sqlite3_column_double(st.st, i);
      default: return std::string(column_text(st, i));
    }
  };
  int rc;
  while ((rc = sqlite3_step(st.st)) == SQLITE_ROW) {
    // A NULL id gives an empty id.
    std::string sid(column_text(st, 0));
    index.put({std::move(sid), cell(1), cell(2), cell(3), cell(4), cell(5)});
  }
  if (rc != SQLITE_DONE) fail(db.db, "symbol index query");
}

// The stub carries the counts and the store's path, while its node and edge lists are empty; it is
// written through fs::write_file_atomic.
void write_store_stub(const StoreStub& g, const std::string& out_path) {
  json::Value stub = json::Value::object();
  stub["root"] = g.root;
  stub["backend"] = "sqlite";
  stub["db_path"] = g.db_path;
  stub["node_count"] = g.node_count;
  stub["edge_count"] = g.edge_count;
  stub["file_count"] = g.file_count;
  stub["symbol_count"] = g.symbol_count;
  stub["nodes"] = json::Value::array();
  stub["edges"] = json::Value::array();
  fs::write_file_atomic(out_path, json::dumps_indent(stub));
}

}  // namespace mv::graph
