// A graph written and read back, in each form: the JSON file (through the
// reader, the prior-graph reader and the text a strict JSON parser sees) and
// the SQLite store (its prior rows and symbol rows). The graphs are large
// enough to cross the writers' batch boundaries (runs of 256 list items,
// store batches of 500 nodes) and hold texts that need escaping.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "graph/graph.hpp"
#include "graph/info_graph.hpp"
#include "graph/prior.hpp"
#include "graph/store.hpp"
#include "graph/symbol_index.hpp"
#include "support/test_support.hpp"

namespace g = mv::graph;

namespace {

// Sets MOSSVANE_THREADS for the scope of a test step.
struct Threads {
  // The destructor removes the variable rather than restoring any earlier value, so each step that
  // uses a Threads object leaves MOSSVANE_THREADS unset when it ends.
  explicit Threads(const char* n) { ::setenv("MOSSVANE_THREADS", n, 1); }
  ~Threads() { ::unsetenv("MOSSVANE_THREADS"); }
};

// What one file adds: its file node, its symbols, a relation edge to the
// next file, an import text, and one "contains" edge per symbol.
struct FileRecords {
  std::vector<g::Node> nodes;
  std::vector<g::Edge> edges;
};

// Builds file i's records with the id "src/d{i % 7}/f{i}.py", so file 9 is "src/d2/f9.py". Its
// relation edge always points into "src/d0", whatever directory the next file lands in. A call
// yields 1 + symbols nodes and 3 + symbols edges, one of which repeats another.
FileRecords file_records(std::size_t i, std::size_t symbols) {
  FileRecords out;
  const std::string id = "src/d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".py";
  g::Node f;
  f.id = f.path = id;
  f.kind = "file";
  f.ext = ".py";
  // Each file gets its own size (file 9 has 109), so a reader that mixed up records would show it
  // here.
  f.size = static_cast<std::int64_t>(100 + i);
  // A blank inside and at the start of a keyword, quotes, controls, DEL and
  // non-ASCII (a character outside the BMP too) must come back as written.
  f.keywords = {"alpha", " lead", "with blank", "q\"uote", "caf\xC3\xA9"};
  f.content = "def f" + std::to_string(i) + "():\n\treturn \"\\\\\" \x7f \xF0\x9F\x98\x80\n";
  f.summary = "Module f" + std::to_string(i) + " \xE2\x80\x94 a summary";
  f.file_hash = "0123abcd";
  out.nodes.push_back(f);
  out.edges.push_back({id, "src/d0/f" + std::to_string(i + 1) + ".py", "imports"});
  out.edges.push_back({id, "os.path", "imports"});
  out.edges.push_back({id, "os.path", "imports"});  // a repeat, dropped within its batch
  for (std::size_t s = 0; s < symbols; ++s) {
    g::Node n;
    n.id = id + "::sym" + std::to_string(s);
    n.kind = "symbol";
    n.path = id;
    n.ext = ".py";
    n.size = 1;
    n.keywords = {"sym" + std::to_string(s)};
    // Symbol fields vary with s so that both values of each flag are written. Even s gives an
    // exported function, odd s a class that is not exported. Confidence is "medium" when s is a
    // multiple of 3 and "high" otherwise. Lines run from 3s to 3s + 2, e.g. 6 to 8 for s = 2.
    n.symbol_type = s % 2 ? "class" : "function";
    n.name = "sym" + std::to_string(s);
    n.line_start = static_cast<std::int64_t>(s * 3);
    n.line_end = static_cast<std::int64_t>(s * 3 + 2);
    n.body_hash = "89abcdef";
    n.confidence = s % 3 ? "high" : "medium";
    n.exported = s % 2 == 0;
    out.nodes.push_back(n);
    out.edges.push_back({id, n.id, "contains"});
  }
  return out;
}

// Nodes keep file order, each file node followed by its symbols. After dedupe_edges each file
// contributes 2 + symbols_per_file edges, as the counts checked below show: 300 files with 3
// symbols give 1200 nodes and 300 × 5 = 1500 edges.
g::InfoGraph sample_graph(std::size_t files, std::size_t symbols_per_file) {
  g::InfoGraph ig;
  ig.root = "/work/proj";
  std::vector<g::Edge> edges;
  for (std::size_t i = 0; i < files; ++i) {
    FileRecords r = file_records(i, symbols_per_file);
    ig.nodes.insert(ig.nodes.end(), r.nodes.begin(), r.nodes.end());
    edges.insert(edges.end(), r.edges.begin(), r.edges.end());
  }
  ig.edges = g::dedupe_edges(std::move(edges));
  ig.node_count = static_cast<std::int64_t>(ig.nodes.size());
  ig.edge_count = static_cast<std::int64_t>(ig.edges.size());
  ig.file_count = static_cast<std::int64_t>(files);
  // Every node that is not a file node is a symbol, e.g. 1200 − 300 = 900.
  ig.symbol_count = ig.node_count - ig.file_count;
  return ig;
}

// The document as a value, built from the dictionary forms.
mv::json::Value as_value(const g::InfoGraph& ig) {
  // Builds the expected document field by field from as_dict of each record. ast_mode is added
  // only when the optional holds a value.
  mv::json::Value v = mv::json::Value::object();
  v["root"] = ig.root;
  v["node_count"] = ig.node_count;
  v["edge_count"] = ig.edge_count;
  v["file_count"] = ig.file_count;
  v["symbol_count"] = ig.symbol_count;
  v["nodes"] = mv::json::Value::array();
  for (const auto& n : ig.nodes) v["nodes"].push_back(g::as_dict(n));
  v["edges"] = mv::json::Value::array();
  for (const auto& e : ig.edges) v["edges"].push_back(g::as_dict(e));
  if (ig.ast_mode) v["ast_mode"] = *ig.ast_mode;
  return v;
}

}  // namespace

TEST(GraphRoundTrip, JsonTextIsTheIndentedDictionaryFormPastEveryRunBoundary) {
  // Node and edge counts on both sides of each multiple of 256; one thread
  // and several give the same text.
  struct Case {
    // Nodes are files × (1 + symbols) and edges are files × (2 + symbols), so the cases sit on
    // both sides of 256. 85×2 gives 255 nodes, 86×2 gives 258 and 64×3 exactly 256. 255, 256 and
    // 257 files with no symbols give those node counts with 510, 512 and 514 edges. 200×4 gives
    // 1000 nodes and 1200 edges, crossing several runs.
    std::size_t files, symbols;
  } cases[] = {{0, 0}, {1, 0}, {85, 2}, {86, 2}, {64, 3}, {255, 0}, {256, 0}, {257, 0}, {200, 4}};
  // Each case runs once with one thread and once with four; the Threads object lives only for one
  // pass of this loop.
  for (const char* threads : {"1", "4"}) {
    Threads t(threads);
    for (const Case& c : cases) {
      g::InfoGraph ig = sample_graph(c.files, c.symbols);
      // ast_mode is always set here, true for even file counts and false for odd ones, so both
      // values reach the written text.
      ig.ast_mode = c.files % 2 == 0;
      SCOPED_TRACE(std::to_string(ig.nodes.size()) + " nodes, " + std::to_string(ig.edges.size()) +
                   " edges, threads " + threads);
      const std::string text = g::info_graph_json(ig);
      // The writer's text must be exactly the indented dump of the dictionary form. A strict parse
      // of it must give that value back, which checks the escaping of quotes, control bytes and
      // non-ASCII text in each record.
      EXPECT_EQ(text, mv::json::dumps_indent(as_value(ig)));
      EXPECT_EQ(mv::json::parse(text), as_value(ig));
    }
  }
}

TEST(GraphRoundTrip, JsonFileReadsBackAsTheRecordsWritten) {
  mvtest::TempDir d;
  const g::InfoGraph ig = sample_graph(300, 3);  // 1200 nodes, 1500 edges
  const std::string path = d / "data/info_graph.json";
  mvtest::make_dirs(d / "data");
  g::write_info_graph_file(ig, path);
  // The file on disk holds the same bytes as the in-memory text.
  EXPECT_EQ(mvtest::read_file(path), g::info_graph_json(ig));

  g::ReadOptions opt;
  // All fields are requested, so content, summary and the symbol fields are filled in the views
  // compared below.
  opt.fields = g::field::ALL;
  const g::Graph back = g::read_graph_file(path, opt);
  // The head holds only root and the four counts; sample_graph leaves ast_mode unset, so it is
  // absent here.
  EXPECT_EQ(back.head, mv::json::Value::parse(R"({"root": "/work/proj", "node_count": 1200,
      "edge_count": 1500, "file_count": 300, "symbol_count": 900})"));
  ASSERT_EQ(back.nodes.size(), ig.nodes.size());
  for (std::size_t i = 0; i < ig.nodes.size(); ++i) {
    const g::Node& w = ig.nodes[i];
    const g::NodeView& r = back.nodes[i];
    SCOPED_TRACE(w.id);
    EXPECT_EQ(r.id, w.id);
    EXPECT_EQ(r.kind, w.kind);
    EXPECT_EQ(r.path, w.path);
    EXPECT_EQ(r.size, w.size);
    // kw_count must be 5 for each file node and 1 for each symbol node.
    EXPECT_EQ(r.kw_count, w.keywords.size());
    EXPECT_EQ(g::node_dict(back, i, true), g::as_dict(w));
    if (w.kind == "file") {
      EXPECT_EQ(r.content, w.content);
      EXPECT_EQ(r.summary, w.summary);
      EXPECT_EQ(r.file_hash, w.file_hash);
    } else {
      EXPECT_EQ(r.name, w.name);
      EXPECT_EQ(r.line_start, w.line_start);
      EXPECT_EQ(r.line_end, w.line_end);
      EXPECT_EQ(r.exported, w.exported);
      EXPECT_TRUE(r.confidence_is_str);
      // Here a symbol's path equals its id before "::", so the file id comes out the same from
      // either.
      EXPECT_EQ(g::symbol_file_id(r), w.path);
    }
  }
  ASSERT_EQ(back.edges.size(), ig.edges.size());
  for (std::size_t i = 0; i < ig.edges.size(); ++i) {
    EXPECT_EQ(back.edges[i].from, ig.edges[i].from) << i;
    EXPECT_EQ(back.edges[i].to, ig.edges[i].to) << i;
    EXPECT_EQ(back.edges[i].rel, ig.edges[i].rel) << i;
    EXPECT_EQ(g::edge_dict(back, i), g::as_dict(ig.edges[i])) << i;
  }
}

TEST(GraphRoundTrip, PriorRecordsOfAWrittenGraphAreItsFileNodes) {
  mvtest::TempDir d;
  // 300 files with one symbol each make 600 nodes, of which only the 300 file nodes become prior
  // records.
  const g::InfoGraph ig = sample_graph(300, 1);
  const std::string path = d / "g.json";
  g::write_info_graph_file(ig, path);
  for (const char* threads : {"1", "4"}) {
    Threads t(threads);
    // Reading again under each thread setting checks that the one-thread and four-thread readers
    // build the same map.
    const g::PriorMap prior = g::read_prior_graph(path, false);
    ASSERT_EQ(prior.size(), 300u) << threads;
    for (const g::Node& n : ig.nodes) {
      if (n.kind != "file") continue;
      const g::PriorRecord& r = prior.at(n.id);
      EXPECT_EQ(r.id, n.id);
      EXPECT_EQ(r.kind, "file");
      EXPECT_EQ(r.path, n.path);
      EXPECT_EQ(r.ext, n.ext);
      EXPECT_EQ(r.size, n.size);
      EXPECT_EQ(r.keywords, n.keywords);
      EXPECT_EQ(r.content, n.content);
      EXPECT_EQ(r.summary, n.summary);
      EXPECT_EQ(r.file_hash, n.file_hash);
      // Every field in the written file has its expected type, so no record is flagged.
      EXPECT_FALSE(r.mistyped);
    }
  }
}

TEST(GraphRoundTrip, StoreKeepsFileRowsSymbolRowsAndCountsPastEveryBatch) {
  // 1300 files with one symbol: five batches of 500 nodes and a last one.
  mvtest::TempDir d;
  const std::string db = d / "info_graph.db";
  std::int64_t edges = 0;
  std::vector<g::Node> written;
  {
    // Each file's two nodes and four edges go to add together, so the writer itself must drop the
    // repeated import.
    g::StoreWriter w(db);
    for (std::size_t i = 0; i < 1300; ++i) {
      FileRecords r = file_records(i, 1);
      written.insert(written.end(), r.nodes.begin(), r.nodes.end());
      w.add(r.nodes, r.edges);
    }
    // finish is called before the writer leaves scope; in each call here its two counts equal the
    // file and symbol totals.
    edges = w.finish("/work/proj", 1300, 1300);
  }
  // Each file keeps 3 edges (the next-file import, one os.path import and one contains edge), so
  // 1300 files give 3900.
  EXPECT_EQ(edges, 1300 * 3);  // each file's repeated import is dropped
  const g::PriorMap prior = g::read_prior_store(db);
  ASSERT_EQ(prior.size(), 1300u);
  g::SymbolIndex index;
  g::store_symbol_index(db, index);
  // There is one index entry per symbol node: 1300 files × 1 symbol.
  ASSERT_EQ(index.size(), 1300u);
  std::size_t s = 0;
  for (const g::Node& n : written) {
    if (n.kind == "file") {
      const g::PriorRecord& r = prior.at(n.id);
      EXPECT_EQ(r.keywords, n.keywords) << n.id;
      EXPECT_EQ(r.content, n.content) << n.id;
      EXPECT_EQ(r.summary, n.summary) << n.id;
      EXPECT_EQ(r.size, n.size) << n.id;
      EXPECT_EQ(r.file_hash, n.file_hash) << n.id;
    } else {
      // Entries are taken in order with a running counter, so the index must list symbols in the
      // order they were written.
      const auto& e = index.entries.at(s++);
      EXPECT_EQ(e.id, n.id);
      EXPECT_EQ(e.line_start, n.line_start);
      EXPECT_EQ(e.line_end, n.line_end);
      EXPECT_EQ(e.body_hash, n.body_hash);
      EXPECT_EQ(e.confidence, n.confidence);
      EXPECT_EQ(e.path, n.path);
    }
  }
}

// The first writer stores file 1 ("src/d1/f1.py") and finishes. The second adds files 2 to 699,
// which is 698 nodes and past the first 500-node batch, then is destroyed without finish. The
// reader must still see only the first store.
TEST(GraphRoundTrip, AnUnfinishedStoreRebuildLeavesThePreviousStore) {
  mvtest::TempDir d;
  const std::string db = d / "info_graph.db";
  {
    g::StoreWriter w(db);
    FileRecords r = file_records(1, 0);
    w.add(r.nodes, r.edges);
    w.finish("/p", 1, 0);
  }
  {
    g::StoreWriter w(db);
    for (std::size_t i = 2; i < 700; ++i) {  // past a batch, then abandoned
      FileRecords r = file_records(i, 0);
      w.add(r.nodes, r.edges);
    }
  }
  const g::PriorMap prior = g::read_prior_store(db);
  ASSERT_EQ(prior.size(), 1u);
  EXPECT_TRUE(prior.count("src/d1/f1.py"));
}

TEST(GraphRoundTrip, StoreReadsBackInInsertionOrder) {
  mvtest::TempDir d;
  const std::string db = d / "info_graph.db";
  std::vector<g::Node> nodes;
  std::vector<g::Edge> edges;
  {
    g::StoreWriter w(db);
    for (std::size_t i = 0; i < 600; ++i) {  // past a batch
      // Files go in from 599 down to 0, so ids are not in sorted order and only insertion order
      // matches. The loop's i % 3 symbols add 600 symbols over 200 full cycles: 1200 nodes and
      // 1800 edges.
      FileRecords r = file_records(599 - i, i % 3);
      nodes.insert(nodes.end(), r.nodes.begin(), r.nodes.end());
      // The expected edges go through dedupe_edges one file at a time, matching what the writer
      // keeps from each add.
      std::vector<g::Edge> kept = g::dedupe_edges(r.edges);
      edges.insert(edges.end(), kept.begin(), kept.end());
      w.add(r.nodes, r.edges);
    }
    w.finish("/p", 600, 600);
  }
  const g::Graph back = g::read_store(db);
  ASSERT_EQ(back.nodes.size(), nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const g::Node& w = nodes[i];
    const g::NodeView& r = back.nodes[i];
    SCOPED_TRACE(w.id);
    EXPECT_EQ(r.id, w.id);
    EXPECT_EQ(r.kind, w.kind);
    EXPECT_EQ(r.path, w.path);
    // The store gives line_start, line_end and exported for every row, file rows included.
    EXPECT_TRUE(r.has_line_start && r.has_line_end && r.has_exported);
    if (w.kind == "symbol") {
      EXPECT_EQ(r.name, w.name);
      EXPECT_EQ(r.symbol_type, w.symbol_type);
      EXPECT_EQ(r.body_hash, w.body_hash);
      EXPECT_EQ(r.line_start, w.line_start);
      EXPECT_EQ(r.line_end, w.line_end);
      EXPECT_EQ(r.exported, w.exported);
      EXPECT_EQ(g::symbol_file_id(r), w.path);
    } else {
      EXPECT_EQ(r.name, "");  // the columns a file does not carry
      EXPECT_FALSE(r.exported);
    }
  }
  ASSERT_EQ(back.edges.size(), edges.size());
  for (std::size_t i = 0; i < edges.size(); ++i) {
    EXPECT_EQ(back.edges[i].from, edges[i].from) << i;
    EXPECT_EQ(back.edges[i].to, edges[i].to) << i;
    EXPECT_EQ(back.edges[i].rel, edges[i].rel) << i;
  }
}

TEST(GraphRoundTrip, StoreCellsOfOtherTypesAndBadBytes) {
  // Rows no scanner writes: NULLs are absent fields, only integers are line
  // numbers, any non-zero integer is exported, bytes that are not UTF-8
  // become U+FFFD.
  mvtest::TempDir d;
  const std::string db = d / "info_graph.db";
  { g::StoreWriter(db).finish("/p", 0, 0); }
  {
    sqlite3* c = nullptr;
    // Rows are written straight through SQLite, with cell types and bytes that the writer does not
    // produce.
    ASSERT_EQ(sqlite3_open(db.c_str(), &c), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(c,
                           "INSERT INTO nodes (id, kind, path, name, line_start, line_end, "
                           "exported) VALUES "
                           "('a::f', 'symbol', NULL, CAST(X'66FF67' AS TEXT), 3, 4.5, 2), "
                           "('b', NULL, 'b', NULL, NULL, 'seven', 0.5);"
                           "INSERT INTO edges VALUES ('a', NULL, 'imports')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(c);
  }
  const g::Graph back = g::read_store(db);
  ASSERT_EQ(back.nodes.size(), 2u);
  // Row 'a::f' has a NULL path, so its file id comes from the id as "a". Its name's middle byte FF
  // is not UTF-8 and comes back as U+FFFD between f and g. The integer 3 is kept as line_start,
  // the real 4.5 leaves line_end absent, and the integer 2 makes it exported.
  const g::NodeView& a = back.nodes[0];
  EXPECT_FALSE(a.has_path);
  EXPECT_EQ(g::symbol_file_id(a), "a");
  EXPECT_EQ(a.name, "f\xEF\xBF\xBDg");
  EXPECT_TRUE(a.has_line_start);
  EXPECT_EQ(a.line_start, 3);
  EXPECT_FALSE(a.has_line_end);
  EXPECT_TRUE(a.exported);
  // In row 'b' the NULL kind and name are absent, the text 'seven' is not a line number, and the
  // real 0.5 does not count as exported.
  const g::NodeView& b = back.nodes[1];
  EXPECT_FALSE(b.has_kind);
  EXPECT_FALSE(b.has_name);
  EXPECT_FALSE(b.has_line_end);
  EXPECT_FALSE(b.exported);
  ASSERT_EQ(back.edges.size(), 1u);
  // The edge's NULL target leaves has_to false while its relation cell still reads normally.
  EXPECT_FALSE(back.edges[0].has_to);
  EXPECT_EQ(back.edges[0].rel, "imports");
}

TEST(GraphRoundTrip, UnreadableStoresNameTheirReason) {
  mvtest::TempDir d;
  // Returns the SqliteError message, or an empty string when read_store does not throw.
  auto reason = [](const std::string& path) -> std::string {
    try {
      g::read_store(path);
    } catch (const g::SqliteError& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(reason(d / "missing.db"), "no such file");
  mvtest::make_dirs(d / "dir.db");
  EXPECT_EQ(reason(d / "dir.db"), "not a regular file");
  mvtest::write_file(d / "junk.db",
                     "not a database at all, just text that is long enough to look like a header");
  EXPECT_EQ(reason(d / "junk.db"), "file is not a database");
}
