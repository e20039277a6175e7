#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/fs.hpp"
#include "common/json.hpp"
#include "common/md5.hpp"
#include "graph/graph.hpp"
#include "graph/store.hpp"
#include "plotwick/file_ids.hpp"
#include "plotwick/languages.hpp"
#include "plotwick/scan.hpp"
#include "support/test_support.hpp"

using namespace mv::plotwick;
using mvtest::TempDir;
using mvtest::write_file;

namespace {

std::vector<std::vector<std::string>> query(const std::string& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
  std::vector<std::vector<std::string>> rows;
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      const unsigned char* t = sqlite3_column_text(st, i);
      row.push_back(t ? reinterpret_cast<const char*>(t) : "<null>");
    }
    rows.push_back(row);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

void exec_sql(const std::string& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_close(db);
}

mvtest::RunResult plotwick(const std::string& cwd, std::vector<std::string> args) {
  args.insert(args.begin(), mvtest::bin("plotwick"));
  mvtest::RunOptions o;
  o.cwd = cwd;
  return mvtest::run(args, o);
}

}  // namespace

TEST(GraphRecords, BodyHashCutsTheRangeToTheLines) {
  std::vector<std::string_view> lines = {"a", "b", "c"};
  struct Case {
    std::int64_t start, end;
    std::string joined;
  };
  std::vector<Case> cases = {{0, 0, "a"}, {0, 1, "a\nb"}, {1, 9, "b\nc"}, {2, 1, ""}, {5, 7, ""}};
  for (auto& c : cases)
    EXPECT_EQ(body_hash_of(lines, c.start, c.end), mv::short_hash(c.joined))
        << c.start << ".." << c.end;
  EXPECT_EQ(body_hash_of(lines, 2, 1), "d41d8cd9");          // MD5 of nothing
  EXPECT_EQ(body_hash_of({"hello", ""}, 0, 1), "b1946ac9");  // "hello\n"
}

// The file id of `path` under `root`, as a scan gives it.
std::string file_id_of(const std::string& path, const std::string& root) {
  FileIdResolver ids{mv::fs::resolve(root), {}, {}};
  return ids.file_id(path);
}

TEST(GraphRecords, FileIdIsTheResolvedPathUnderTheRoot) {
  TempDir d;
  write_file(d / "app/src/main.py", "");
  write_file(d / "app2/x.py", "");
  mvtest::make_dirs(d / "shared");
  write_file(d / "shared/x.ts", "");
  mvtest::symlink(d / "app/src", d / "app/alias");
  mvtest::symlink(d / "app2/x.py", d / "app/src/link.py");
  EXPECT_EQ(file_id_of(d / "app/src/main.py", d / "app"), "src/main.py");
  EXPECT_EQ(file_id_of(d / "app/alias/main.py", d / "app"), "src/main.py");
  EXPECT_EQ(file_id_of(d / "app2/x.py", d / "app"), "../app2/x.py");
  EXPECT_EQ(file_id_of(d / "app/src/link.py", d / "app"), "../app2/x.py");
  EXPECT_EQ(file_id_of(d / "shared/x.ts", d / "app/src"), "../../shared/x.ts");
  EXPECT_EQ(file_id_of(d / "app", d / "app"), ".");
  // Relative paths are taken from the working directory.
  std::string old = mv::fs::cwd();
  ASSERT_EQ(::chdir((d / "app").c_str()), 0);
  EXPECT_EQ(file_id_of("src/main.py", "."), "src/main.py");
  EXPECT_EQ(file_id_of("./src/../src/main.py", "src/.."), "src/main.py");
  ASSERT_EQ(::chdir(old.c_str()), 0);
}

TEST(Scan, InMemoryGraphCountsReuseAndLimits) {
  TempDir d;
  write_file(d / "exact.md", std::string(300000, 'a'));
  write_file(d / "over.md", std::string(300001, 'a'));
  write_file(d / "big.md", std::string(30000, 'b'));
  write_file(d / "crlf.md", "x\r\ny\xff\r\n");
  write_file(d / "lf.md", "x\ny\n");
  write_file(d / "bom.md", "\xEF\xBB\xBFhi");
  InfoGraph g = scan_with(plotwick_scanner(), d.path);
  EXPECT_EQ(g.file_count, 5);
  EXPECT_EQ(g.node_count, g.file_count + g.symbol_count);
  EXPECT_EQ(g.edge_count, static_cast<std::int64_t>(g.edges.size()));
  auto node = [&](const std::string& id) -> const Node& {
    auto it =
        std::find_if(g.nodes.begin(), g.nodes.end(), [&](const Node& n) { return n.id == id; });
    EXPECT_NE(it, g.nodes.end()) << id;
    return *it;
  };
  EXPECT_EQ(node("exact.md").size, 300000);
  EXPECT_EQ(node("big.md").content.size(), 24000u);
  EXPECT_EQ(node("crlf.md").file_hash, node("lf.md").file_hash);
  EXPECT_EQ(node("crlf.md").size, 7);
  EXPECT_EQ(node("bom.md").content, "\xEF\xBB\xBFhi");

  // Reuse: an unchanged file keeps the prior record's analysis.
  PriorMap prior;
  PriorRecord r;
  r.id = "lf.md";
  r.file_hash = node("lf.md").file_hash;
  r.summary = "kept summary";
  r.keywords = std::vector<std::string>{"kept"};
  r.size = 99;
  prior["lf.md"] = r;
  PriorRecord stale = r;
  stale.id = "crlf.md";
  stale.file_hash = "00000000";
  prior["crlf.md"] = stale;
  InfoGraph g2 = scan_with(plotwick_scanner(), d.path, &prior);
  auto it =
      std::find_if(g2.nodes.begin(), g2.nodes.end(), [](const Node& n) { return n.id == "lf.md"; });
  ASSERT_NE(it, g2.nodes.end());
  EXPECT_EQ(it->summary, "kept summary");
  EXPECT_EQ(it->size, 99);
  EXPECT_EQ(it->content, "x\ny\n");  // no prior content: a new cut
  auto it2 = std::find_if(g2.nodes.begin(), g2.nodes.end(),
                          [](const Node& n) { return n.id == "crlf.md"; });
  EXPECT_NE(it2->summary, "kept summary");
}

// The walk and the extractor take a suffix in any case; a language's own
// import forms only the suffix written in lower case.
// A bounded scan gives what an unbounded one does, or stops: beyond its
// count of files to scan, or once its deadline has passed.
TEST(Scan, BoundsStopTheScanOrLeaveItAsItIs) {
  TempDir d;
  for (int i = 0; i < 7; ++i)
    write_file(d / ("pkg" + std::to_string(i % 3) + "/m" + std::to_string(i) + ".py"),
               "def f" + std::to_string(i) + "():\n    return 1\n");
  write_file(d / "notes.txt", "not scannable");
  const std::string unbounded = mv::graph::info_graph_json(scan_with(plotwick_scanner(), d.path));
  const auto now = std::chrono::steady_clock::now();
  using Reason = ScanBounds::Reason;
  struct Case {
    const char* name;
    ScanBounds bounds;
    std::optional<Reason> stops;
  };
  const std::vector<Case> cases = {
      {"no bounds", {}, std::nullopt},
      {"exactly the files there are", {.max_files = 7}, std::nullopt},
      {"one file fewer", {.max_files = 6}, Reason::Files},
      {"a single file", {.max_files = 1}, Reason::Files},
      {"time to spare", {.deadline = now + std::chrono::hours(1)}, std::nullopt},
      {"past its deadline", {.deadline = now - std::chrono::seconds(1)}, Reason::Time},
  };
  const ProjectRoot root = project_root(d.path, RootText::AsGiven);
  for (const Case& c : cases) {
    try {
      const InfoGraph g = scan_with(plotwick_scanner(), root, nullptr, nullptr, &c.bounds);
      EXPECT_FALSE(c.stops) << c.name;
      EXPECT_EQ(mv::graph::info_graph_json(g), unbounded) << c.name;
    } catch (const ScanStopped& e) {
      ASSERT_TRUE(c.stops) << c.name << ": " << e.what();
      EXPECT_EQ(e.reason, *c.stops) << c.name;
    }
  }
  // A walk the caller made is bounded as well.
  const std::vector<std::string> walked = walk_files(d.path, root.resolved, plotwick_walk());
  const ScanBounds few{.max_files = 3};
  EXPECT_THROW(scan_with(plotwick_scanner(), root, nullptr, &walked, &few), ScanStopped);
}

TEST(Scan, CapitalSuffixGetsSymbolsButNotTheLanguagesImportForms) {
  TempDir d;
  const std::string text = "#include \"util.h\"\nint run(int x) {\n  return x;\n}\n";
  write_file(d / "a.c", text);
  write_file(d / "B.C", text);
  const InfoGraph g = scan_with(plotwick_scanner(), d.path);
  std::vector<std::string> ids;
  for (const auto& n : g.nodes) ids.push_back(n.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a.c", "a.c::run", "B.C", "B.C::run"}));
  EXPECT_EQ(g.edges, (std::vector<Edge>{{"a.c", "util.h", "includes"},
                                        {"a.c", "a.c::run", "contains"},
                                        {"B.C", "B.C::run", "contains"}}));
}

TEST(ScanCommand, WritesExactJsonBytesAndSymbolIndex) {
  TempDir d;
  write_file(d / "proj/notes.md", "caf\xC3\xA9 \xE2\x98\x83\r\n\x01");
  auto r = plotwick(d / "proj", {"--out", "../out/g.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string expected =
      "{\n  \"root\": \"" + d / "proj" +
      "\",\n  \"node_count\": 1,\n  \"edge_count\": 0,\n  \"file_count\": 1,\n"
      "  \"symbol_count\": 0,\n  \"nodes\": [\n    {\n      \"id\": \"notes.md\",\n"
      "      \"kind\": \"file\",\n      \"path\": \"notes.md\",\n      \"ext\": \".md\",\n"
      "      \"size\": 12,\n      \"keywords\": [],\n"
      "      \"content\": \"caf\\u00e9 \\u2603\\n\\u0001\",\n"
      "      \"summary\": \"Handles notes.\",\n      \"file_hash\": \"10b3f1d3\"\n    }\n"
      "  ],\n  \"edges\": []\n}";
  EXPECT_EQ(mvtest::read_file(d / "out/g.json"), expected);
  EXPECT_EQ(mvtest::read_file(d / "out/symbol_index.json"), "{}");
  EXPECT_EQ(r.out,
            "Scanned: 1 files, 0 symbols, 0 edges [JSON]\nWrote: ../out/g.json\n"
            "Symbol index: ../out/symbol_index.json (0 symbols)\n");
  EXPECT_FALSE(mvtest::exists(d / "out/info_graph.db"));
}

TEST(ScanCommand, StreamedGraphIsTheIndentedFormOfItsValue) {
  TempDir d;
  write_file(d / "p/b.md", "see docs/guide.md and lib/x.py\n");
  write_file(d / "p/s.py", "import os\n\ndef run():\n    pass\n");
  ASSERT_EQ(plotwick(d / "p", {"--out", "../g.json"}).status, 0);
  std::string text = mvtest::read_file(d / "g.json");
  auto v = mv::json::parse(text);
  EXPECT_GE(v["edges"].size(), 3u);
  EXPECT_EQ(mv::json::dumps_indent(v), text);
}

TEST(ScanCommand, JsonBackendReusesUnchangedFilesAndIgnoresBadPriors) {
  TempDir d;
  write_file(d / "proj/a.md", "# Title line long enough\n");
  ASSERT_EQ(plotwick(d / "proj", {"--out", "../g.json"}).status, 0);
  std::string first = mvtest::read_file(d / "g.json");
  // Edit the stored summary and keywords: an unchanged file keeps them on
  // the next scan.
  std::string edited = first;
  auto p = edited.find("Title line long enough.");
  ASSERT_NE(p, std::string::npos);
  edited.replace(p, 5, "KEPT!");
  const std::string no_keywords = "\"keywords\": []";
  p = edited.find(no_keywords);
  ASSERT_NE(p, std::string::npos);
  edited.replace(p, no_keywords.size(), "\"keywords\": [\"kept_one\", \"kept_two\"]");
  write_file(d / "g.json", edited);
  ASSERT_EQ(plotwick(d / "proj", {"--out", "../g.json"}).status, 0);
  std::string rescanned = mvtest::read_file(d / "g.json");
  EXPECT_NE(rescanned.find("KEPT! line long enough."), std::string::npos);
  EXPECT_NE(rescanned.find("\"keywords\": [\n        \"kept_one\",\n        \"kept_two\"\n      ]"),
            std::string::npos);
  // Nesting deeper than 512 levels makes the prior malformed; 512 is fine.
  for (int depth : {509, 510}) {  // 3 levels above: the document, "nodes", the node
    std::string deep = edited;
    deep.replace(deep.find("\"kind\": \"file\""), 0,
                 "\"deep\": " + std::string(depth, '[') + std::string(depth, ']') + ", ");
    write_file(d / "g.json", deep);
    ASSERT_EQ(plotwick(d / "proj", {"--out", "../g.json"}).status, 0);
    bool kept = mvtest::read_file(d / "g.json").find("KEPT!") != std::string::npos;
    EXPECT_EQ(kept, depth == 509) << depth;
  }
  // Malformed priors are ignored without a message.
  for (std::string bad : {std::string("\xEF\xBB\xBF") + edited, std::string("[1]"),
                          std::string("{\"nodes\": [{\"kind\": \"file\"}]}"),
                          std::string("not json"), edited.substr(0, edited.size() / 2)}) {
    write_file(d / "g.json", bad);
    auto r = plotwick(d / "proj", {"--out", "../g.json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(mvtest::read_file(d / "g.json"), first);
  }
}

TEST(ScanCommand, SqliteBackendSchemaMetaReuseAndStub) {
  TempDir d;
  write_file(d / "proj/a.md", "# Title line long enough\n");
  write_file(d / "proj/b.md", "see docs/guide.md\nand docs/guide.md again\n");
  auto r = plotwick(d / "proj", {"--force-sqlite", "--force-json", "--out", "o/g.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Large repo detected \xE2\x80\x94 using SQLite backend (info_graph.db)\n"
            "Scanned: 2 files, 0 symbols, 1 edges [SQLite]\nWrote: o/g.json\n"
            "Symbol index: o/symbol_index.json (0 symbols)\n");
  std::string db = d / "proj/o/info_graph.db";
  EXPECT_EQ(mvtest::read_file(d / "proj/o/g.json"),
            "{\n  \"root\": \"" + d / "proj" +
                "\",\n  \"backend\": \"sqlite\",\n  \"db_path\": \"o/info_graph.db\",\n"
                "  \"node_count\": 2,\n  \"edge_count\": 1,\n  \"file_count\": 2,\n  "
                "\"symbol_count\": 0,\n"
                "  \"nodes\": [],\n  \"edges\": []\n}");
  auto meta = query(db, "SELECT key, value FROM meta ORDER BY key");
  EXPECT_EQ(
      meta,
      (std::vector<std::vector<std::string>>{
          {"edge_count", "1"}, {"file_count", "2"}, {"root", d / "proj"}, {"symbol_count", "0"}}));
  auto idx = query(
      db, "SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%' ORDER BY name");
  EXPECT_EQ(idx.size(), 5u);
  auto rows = query(
      db, "SELECT id, keywords, symbol_type, line_start, exported FROM nodes WHERE id='b.md'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][2], "");
  EXPECT_EQ(rows[0][3], "0");
  EXPECT_EQ(query(db, "SELECT src, dst, rel FROM edges"),
            (std::vector<std::vector<std::string>>{{"b.md", "docs/guide.md", "references"}}));
  // Reuse from the store: a changed summary of an unchanged file survives.
  exec_sql(db, "UPDATE nodes SET summary='kept', keywords=NULL WHERE id='a.md'");
  ASSERT_EQ(plotwick(d / "proj", {"--force-sqlite", "--out", "o/g.json"}).status, 0);
  EXPECT_EQ(query(db, "SELECT summary, keywords FROM nodes WHERE id='a.md'"),
            (std::vector<std::vector<std::string>>{{"kept", "[]"}}));
  // A store that SQLite cannot use is replaced by a new one (one warning line)
  // rather than blocking every later scan.
  write_file(db, "garbage that is not sqlite, long enough to hold a header page .......");
  auto bad = plotwick(d / "proj", {"--force-sqlite", "--out", "o/g.json"});
  EXPECT_EQ(bad.status, 0) << bad.err;
  EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
  EXPECT_NE(bad.err.find(db.substr(d.path.size() + 6)), std::string::npos) << bad.err;
  std::vector<mv::fs::DirEntry> entries;  // before a query opens the store
  ASSERT_TRUE(mv::fs::list_dir(d / "proj/o", entries));
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"g.json", "info_graph.db", "symbol_index.json"}));
  EXPECT_EQ(query(db, "SELECT count(*) FROM nodes WHERE id IN ('a.md', 'b.md')")[0][0], "2");
}

// A store whose pages are damaged (the first page's b-tree header and cells
// overwritten) reads as corrupt, not as "not a database": it is rebuilt like
// one, not a fatal error for every later scan.
TEST(ScanCommand, SqliteStoreWithDamagedPagesIsRebuilt) {
  TempDir d;
  write_file(d / "p/a.md", "# Title line long enough\n");
  write_file(d / "p/b.py", "def run():\n    pass\n");
  ASSERT_EQ(plotwick(d / "p", {"--force-sqlite", "--out", "../o/g.json"}).status, 0);
  const std::string db = d / "o/info_graph.db";
  std::string bytes = mvtest::read_file(db);
  ASSERT_GE(bytes.size(), 300u);
  bytes.replace(100, 200, std::string(200, '\xA5'));
  write_file(db, bytes);
  auto r = plotwick(d / "p", {"--force-sqlite", "--out", "../o/g.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Scanned: 2 files, 1 symbols"), std::string::npos) << r.out;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("info_graph.db"), std::string::npos) << r.err;
  EXPECT_EQ(query(db, "SELECT id FROM nodes ORDER BY rowid"),
            (std::vector<std::vector<std::string>>{{"a.md"}, {"b.py"}, {"b.py::run"}}));
  EXPECT_TRUE(mv::json::parse(mvtest::read_file(d / "o/symbol_index.json")).contains("b.py::run"));
}

TEST(ScanCommand, SqliteRebuildFailingPartWayKeepsThePreviousStore) {
  TempDir d;
  // A directory's files come before its subdirectories', so the late file is
  // reached after a batch of 500 has been written.
  for (int i = 0; i < 300; ++i) write_file(d / ("p/a/f" + std::to_string(i) + ".md"), "");
  for (int i = 0; i < 300; ++i) write_file(d / ("p/a/b/g" + std::to_string(i) + ".md"), "");
  ASSERT_EQ(plotwick(d / "p", {"--force-sqlite", "--out", "../o/g.json"}).status, 0);
  std::string db = d / "o/info_graph.db";
  // A store whose insert fails for one late file: the rebuild must roll back
  // whole, batches already written included.
  exec_sql(db,
           "CREATE TRIGGER boom BEFORE INSERT ON nodes WHEN NEW.id = 'a/b/c/zz_late.md' "
           "BEGIN SELECT RAISE(ABORT, 'boom'); END;");
  write_file(d / "p/a/b/c/zz_late.md", "");
  auto r = plotwick(d / "p", {"--force-sqlite", "--out", "../o/g.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("boom"), std::string::npos);
  EXPECT_EQ(r.out.find("Scanned:"), std::string::npos);
  EXPECT_EQ(query(db, "SELECT count(*) FROM nodes")[0][0], "600");
  EXPECT_EQ(query(db, "SELECT value FROM meta WHERE key='file_count'")[0][0], "600");
  EXPECT_EQ(query(db, "SELECT count(*) FROM nodes WHERE id='a/b/c/zz_late.md'")[0][0], "0");
}

TEST(ScanCommand, ThresholdChoosesTheBackendByFileCount) {
  TempDir d;
  // 29999 empty scannable files, in directories under the density cap.
  for (int i = 0; i < 29999; ++i)
    write_file(d / ("p/d" + std::to_string(i / 500) + "/f" + std::to_string(i) + ".md"), "");
  auto r = plotwick(d / "p", {"--out", "../o1/g.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("[JSON]"), std::string::npos);
  write_file(d / "p/last/f.md", "");
  r = plotwick(d / "p", {"--out", "../o2/g.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Large repo detected", 0), 0u);
  EXPECT_NE(r.out.find("Scanned: 30000 files, 0 symbols, 0 edges [SQLite]"), std::string::npos);
}

TEST(ScanCommand, OutputPathsAndErrors) {
  TempDir d;
  write_file(d / "x.md", "");
  auto r = plotwick(d.path, {"--out", "./out.json"});
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Wrote: out.json\n"), std::string::npos);
  EXPECT_TRUE(mvtest::exists(d / "symbol_index.json"));
  r = plotwick(d.path, {"--out", "out.json", "--force-sqlite"});
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(mvtest::read_file(d / "out.json").find("\"db_path\": \"info_graph.db\""),
            std::string::npos);
  // An existing empty root: an empty graph and a "{}" index.
  mvtest::make_dirs(d / "empty");
  r = plotwick(d.path, {"--root", "empty", "--out", "m/g.json"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Scanned: 0 files, 0 symbols, 0 edges [JSON]");
  EXPECT_EQ(mvtest::read_file(d / "m/symbol_index.json"), "{}");
  // An --out that names a directory fails the write.
  mvtest::make_dirs(d / "adir");
  r = plotwick(d.path, {"--out", "adir"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.find("Scanned:"), std::string::npos);
  // Usage errors: exit 2 before anything is created.
  r = plotwick(d.path, {"--force", "--out", "never/g.json"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(mvtest::exists(d / "never"));
  r = plotwick(d.path, {"--ro", ".", "--out", "pre/g.json"});  // unique prefix
  EXPECT_EQ(r.status, 0);
}

// The dashboard directory plotwick makes for its output keeps itself out of
// the project's commits; a later scan still reads the graph files in it, and
// an output elsewhere, or a ".gitignore" already there, is the user's.
TEST(ScanCommand, DashboardDirectoryKeepsItselfOutOfCommits) {
  TempDir d;
  write_file(d / "p/app.py", "def main():\n    pass\n");
  auto r = plotwick(d / "p", {});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(mvtest::exists(d / "p/tandrel-dashboard/.gitignore"));
  EXPECT_EQ(mvtest::read_file(d / "p/tandrel-dashboard/.gitignore"), "*\n");
  EXPECT_FALSE(mvtest::exists(d / "p/tandrel-dashboard/data/.gitignore"));
  const auto r_git = mvtest::run({"git", "init", "-q"}, {.cwd = d / "p"});
  if (r_git.status == 0) {
    r = mvtest::run({"git", "status", "--porcelain", "--untracked-files=all"}, {.cwd = d / "p"});
    EXPECT_EQ(r.out, "?? app.py\n");
  }
  auto file_ids = [&] {
    std::vector<std::string> ids;
    const auto g =
        mv::json::Value::parse(mvtest::read_file(d / "p/tandrel-dashboard/data/info_graph.json"));
    for (const auto& n : g["nodes"])
      if (n["kind"] == "file") ids.push_back(n["id"].get<std::string>());
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  EXPECT_EQ(file_ids(), std::vector<std::string>{"app.py"});
  r = plotwick(d / "p", {});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(file_ids(),
            (std::vector<std::string>{"app.py", "tandrel-dashboard/data/info_graph.json",
                                      "tandrel-dashboard/data/symbol_index.json"}));

  r = plotwick(d / "p", {"--out", "out/g.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(mvtest::exists(d / "p/out/.gitignore"));
  write_file(d / "q/a.md", "# a\n");
  write_file(d / "q/tandrel-dashboard/.gitignore", "!keep\n");
  r = plotwick(d / "q", {});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(mvtest::read_file(d / "q/tandrel-dashboard/.gitignore"), "!keep\n");
}

TEST(ScanCommand, UndecodableFileNamesDoNotBreakEitherBackend) {
  TempDir d;
  write_file(d / "p/caf\xff.md", "see a/b.md\n");
  write_file(d / "p/ok.md", "see a/b.md\n");
  auto r = plotwick(d / "p", {"--out", "../g.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string g = mvtest::read_file(d / "g.json");
  // The file with the undecodable name is left out (its id could name no
  // file); the graph stays readable by strict readers (td, bundlet).
  EXPECT_NE(g.find("\"id\": \"ok.md\""), std::string::npos);
  EXPECT_EQ(g.find("caf"), std::string::npos);
  EXPECT_TRUE(mv::json::try_parse(g).has_value());
  r = plotwick(d / "p", {"--out", "../s.json", "--force-sqlite"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto rows = query(d / "info_graph.db", "SELECT id FROM nodes WHERE kind='file'");
  EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"ok.md"}}));
}

// A second scanner on the same road: its own walk and analysis, edges made
// from the whole file list, and the "ast_mode" key.
TEST(ScanRoad, AnotherScannerPlugsInItsWalkAnalysisAndFinalEdges) {
  TempDir d;
  write_file(d / "a.py", "a");
  write_file(d / "b.txt", "over the size limit");
  write_file(d / "build/c.py", "");
  Scanner s{
      .walk = {.skip_dirs = {"build"},
               .scannable =
                   [](std::string_view, std::string_view name) {
                     return name.ends_with(".py") || name.ends_with(".txt");
                   }},
      .max_file_bytes = 5,
      .analysis =
          {
              // The file comes with its language row.
              .summary =
                  [](const SourceFile& f) {
                    return "about " + std::string(f.file_id) + " in " +
                           std::string(f.language ? f.language->fence : "none");
                  },
              .keywords = [](const SourceFile&) { return std::vector<std::string>{"kw"}; },
              .analyse =
                  [](const SourceFile& f) {
                    return FileFindings{.edges = {{std::string(f.file_id), "os", "imports"}}};
                  },
          },
      .after_files =
          [](const std::vector<std::string>& ids) {
            std::vector<Edge> out;
            for (const auto& id : ids) out.push_back({id, "peer", "structural_peer"});
            out.push_back({"a.py", "os", "imports"});  // a repeat of a file's edge collapses
            return out;
          },
      .ast_mode = [] { return true; },
  };
  InfoGraph g = scan_with(s, d.path);
  ASSERT_EQ(g.nodes.size(), 1u);
  EXPECT_EQ(g.nodes[0].summary, "about a.py in python");
  EXPECT_EQ(g.edges,
            (std::vector<Edge>{{"a.py", "os", "imports"}, {"a.py", "peer", "structural_peer"}}));
  const std::string text = info_graph_json(g);
  EXPECT_TRUE(text.ends_with("],\n  \"ast_mode\": true\n}")) << text;
  EXPECT_EQ(mv::json::dumps_indent(mv::json::parse(text)), text);
}

// The hook after the last file sees the file ids in node order, never the
// ids of the symbol nodes between them.
TEST(ScanRoad, FinalEdgesHookReceivesFileIdsOnly) {
  TempDir d;
  write_file(d / "a.py", "def f():\n    pass\n\nclass K:\n    pass\n");
  write_file(d / "sub/b.py", "def g():\n    pass\n");
  static std::vector<std::string> seen;
  seen.clear();
  Scanner s = plotwick_scanner();
  s.after_files = [](const std::vector<std::string>& ids) {
    seen = ids;
    return std::vector<Edge>{};
  };
  const InfoGraph g = scan_with(s, d.path);
  ASSERT_EQ(g.symbol_count, 3);
  EXPECT_EQ(seen, (std::vector<std::string>{"a.py", "sub/b.py"}));
}

// A mistyped root is an error, not an empty graph that replaces a good one:
// plotwick, td's scan and td's graph building from TANDREL_PROJECT_ROOT.
TEST(ScanCommand, RootThatIsNoDirectoryIsAnErrorAndWritesNothing) {
  TempDir d;
  write_file(d / "proj/a.md", "# a good graph\n");
  write_file(d / "afile.md", "x");
  const std::string bin = mvtest::copy_bin_dir(d.path);
  ASSERT_EQ(plotwick(d / "proj", {"--out", "../o/g.json"}).status, 0);
  ASSERT_EQ(mvtest::run({bin + "/td", "scan", "--root", d / "proj"}).status, 0);
  const std::string graph = mvtest::read_file(d / "o/g.json");
  const std::string td_graph = mvtest::read_file(bin + "/data/info_graph.json");
  const std::vector<std::pair<std::string, std::string>> bad_roots = {
      {d / "nope", "project root does not exist"},
      {d / "afile.md", "project root is not a directory"},
      {d / "afile.md/sub", "project root does not exist"},
  };
  for (const auto& [bad, message] : bad_roots) {
    struct Run {
      std::vector<std::string> argv;
      std::map<std::string, std::optional<std::string>> env;
    };
    const std::vector<Run> runs = {
        {{mvtest::bin("plotwick"), "--root", bad, "--out", d / "o/g.json"}, {}},
        {{mvtest::bin("plotwick"), "--root", bad, "--out", d / "o/g.json", "--force-sqlite"}, {}},
        {{bin + "/td", "scan", "--root", bad, "--out", d / "o/td.json"}, {}},
    };
    for (const auto& run : runs) {
      auto r = mvtest::run(run.argv, {.env = run.env});
      EXPECT_EQ(r.status, 1) << run.argv[1] << " " << bad;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_NE(r.err.find(message + ": " + bad), std::string::npos) << r.err;
    }
    EXPECT_EQ(mvtest::read_file(d / "o/g.json"), graph);
    EXPECT_FALSE(mvtest::exists(d / "o/td.json"));
    EXPECT_FALSE(mvtest::exists(d / "o/info_graph.db"));
    // td builds its graph from TANDREL_PROJECT_ROOT when it has none yet.
    ::unlink((bin + "/data/info_graph.json").c_str());
    auto r = mvtest::run({bin + "/td", "retrieve", "--query", "graph"},
                         {.env = {{"TANDREL_PROJECT_ROOT", bad}}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(message + ": " + bad), std::string::npos) << r.err;
    EXPECT_FALSE(mvtest::exists(bin + "/data/info_graph.json"));
    write_file(bin + "/data/info_graph.json", td_graph);
  }
}

// A link planted at the store's path is never opened: the command fails
// naming it, and neither the link's target nor the stub is written.
TEST(ScanCommand, SqliteStoreBehindALinkIsAnError) {
  TempDir d;
  write_file(d / "proj/a.md", "# title\n");
  write_file(d / "precious", "keep me");
  mvtest::make_dirs(d / "o");
  mvtest::symlink(d / "precious", d / "o/info_graph.db");
  auto r = plotwick(d / "proj", {"--force-sqlite", "--out", "../o/g.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("info_graph.db"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Scanned:"), std::string::npos);
  EXPECT_EQ(mvtest::read_file(d / "precious"), "keep me");
  EXPECT_FALSE(mvtest::exists(d / "o/g.json"));
  EXPECT_FALSE(mvtest::exists(d / "o/symbol_index.json"));
  for (const char* side : {"precious-wal", "precious-shm", "o/info_graph.db-wal"})
    EXPECT_FALSE(mvtest::exists(d / side)) << side;
}

// The graph's integrity: the exact edge list of a JSON scan (duplicates of a
// file's edges dropped, the first kept, order kept), and a re-scan over a
// prior graph that reuses the stored keywords.
TEST(ScanCommand, JsonScanWritesTheExactDeduplicatedEdgeList) {
  TempDir d;
  write_file(
      d / "p/a.py",
      "import os\nimport os\nfrom lib.util import helper\n"
      "def run():\n    pass\n\ndef run():\n    pass\n# see docs/guide.md and docs/guide.md\n");
  ASSERT_EQ(plotwick(d / "p", {"--out", "../g.json"}).status, 0);
  auto edges_of = [&] {
    std::vector<std::vector<std::string>> out;
    const auto g = mv::json::parse(mvtest::read_file(d / "g.json"));
    for (const auto& e : g["edges"])
      out.push_back(
          {e["from"].get<std::string>(), e["to"].get<std::string>(), e["rel"].get<std::string>()});
    return out;
  };
  const std::vector<std::vector<std::string>> want = {{"a.py", "os", "imports"},
                                                      {"a.py", "lib.util", "imports"},
                                                      {"a.py", "docs/guide.md", "references"},
                                                      {"a.py", "a.py::run", "contains"}};
  EXPECT_EQ(edges_of(), want);
  auto g = mv::json::parse(mvtest::read_file(d / "g.json"));
  EXPECT_EQ(g["edge_count"], 4);
  // Reuse of the stored keywords (read from the prior graph's file entry).
  std::string text = mvtest::read_file(d / "g.json");
  auto kw = text.find("\"keywords\": [\n        \"");
  ASSERT_NE(kw, std::string::npos);
  text.insert(kw + std::string("\"keywords\": [\n        \"").size(), "kept_");
  write_file(d / "g.json", text);
  ASSERT_EQ(plotwick(d / "p", {"--out", "../g.json"}).status, 0);
  EXPECT_NE(mvtest::read_file(d / "g.json").find("\"kept_"), std::string::npos);
  EXPECT_EQ(edges_of(), want);
}

// SQLite: after two scans the edge rows are exactly the counted ones (the
// re-scan empties the table first), node_count counts symbol nodes, and the
// finished scan leaves no -wal or -shm file.
TEST(ScanCommand, SqliteRescanKeepsCountsAndLeavesNoSideFiles) {
  TempDir d;
  write_file(d / "p/a.py", "import os\nimport os\n\ndef run():\n    pass\n");
  write_file(d / "p/b.md", "see docs/x.md\n");
  for (int i = 0; i < 2; ++i) {
    auto r = plotwick(d / "p", {"--force-sqlite", "--out", "../o/g.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Scanned: 2 files, 1 symbols, 3 edges [SQLite]"), std::string::npos)
        << r.out;
  }
  const std::string db = d / "o/info_graph.db";
  // Checked before the queries below open the store themselves.
  EXPECT_FALSE(mvtest::exists(db + "-wal"));
  EXPECT_FALSE(mvtest::exists(db + "-shm"));
  auto stub = mv::json::parse(mvtest::read_file(d / "o/g.json"));
  EXPECT_EQ(stub["node_count"], 3);
  EXPECT_EQ(stub["symbol_count"], 1);
  EXPECT_EQ(query(db, "SELECT count(*) FROM edges")[0][0], "3");
  EXPECT_EQ(query(db, "SELECT value FROM meta WHERE key='edge_count'")[0][0], "3");
  EXPECT_EQ(query(db, "SELECT count(*) FROM nodes")[0][0], "3");
  EXPECT_EQ(query(db, "SELECT id FROM nodes WHERE kind='symbol'"),
            (std::vector<std::vector<std::string>>{{"a.py::run"}}));
}

// The scan on several threads writes exactly what one thread writes: graph,
// symbol index and SQLite rows, on a fixture tree and on this repository.
TEST(ScanCommand, ThreadCountDoesNotChangeTheOutput) {
  TempDir d;
  const char* sources[] = {
      "export function useThing() {}\nexport class Store {}\nimport x from './x';\n",
      "def run():\n    pass\n\nclass Model:\n    pass\nimport os\n",
      "package main\nimport \"fmt\"\nfunc Serve() {\n}\ntype Server struct {}\n",
      "#include \"a.h\"\nint main(int argc, char** argv) {\n  return 0;\n}\n",
      "# Notes\nsee docs/guide.md and src/app.py\n",
  };
  const char* exts[] = {".ts", ".py", ".go", ".c", ".md"};
  for (int i = 0; i < 300; ++i)
    write_file(d / ("p/d" + std::to_string(i % 7) + "/f" + std::to_string(i) + exts[i % 5]),
               std::string(sources[i % 5]) + "// " + std::to_string(i) + "\n");
  // Large files, which the threads take before the others.
  for (int i = 0; i < 3; ++i) {
    std::string big;
    for (int k = 0; k < 200 * (i + 1); ++k) big += sources[(i + k) % 5];
    write_file(d / ("p/d" + std::to_string(i) + "/large" + std::to_string(i) + exts[i]), big);
  }
  auto run_with = [&](const std::string& root, const std::string& threads,
                      const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {mvtest::bin("plotwick"), "--root", root, "--out",
                                     d / ("t" + threads + "/g.json")};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto r = mvtest::run(argv, {.env = {{"MOSSVANE_THREADS", threads}}});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  for (const std::string& root : {d / "p", std::string(MOSSVANE_SOURCE_DIR) + "/src"}) {
    SCOPED_TRACE(root);
    for (int pass = 0; pass < 2; ++pass) {  // the second pass reuses the first one's records
      const std::string out1 = run_with(root, "1", {"--force-json"});
      const std::string out4 = run_with(root, "4", {"--force-json"});
      EXPECT_EQ(out1.substr(0, out1.find('\n')), out4.substr(0, out4.find('\n')));
      EXPECT_EQ(mvtest::read_file(d / "t1/g.json"), mvtest::read_file(d / "t4/g.json"));
      EXPECT_EQ(mvtest::read_file(d / "t1/symbol_index.json"),
                mvtest::read_file(d / "t4/symbol_index.json"));
    }
  }
  run_with(d / "p", "1", {"--force-sqlite"});
  run_with(d / "p", "3", {"--force-sqlite"});
  for (const char* sql : {"SELECT * FROM nodes ORDER BY rowid",
                          "SELECT * FROM edges ORDER BY rowid", "SELECT * FROM meta ORDER BY key"})
    EXPECT_EQ(query(d / "t1/info_graph.db", sql), query(d / "t3/info_graph.db", sql)) << sql;
  EXPECT_EQ(mvtest::read_file(d / "t1/symbol_index.json"),
            mvtest::read_file(d / "t3/symbol_index.json"));
}

// A scan of real code through each form and back: the JSON file read by the
// graph reader gives every record as written; the file records read back
// (from the file, from the store) make a re-scan reuse them all and give the
// same graph again.
TEST(ScanRoad, RoundTripThroughTheGraphFileAndTheStore) {
  TempDir d;
  const std::string root = std::string(MOSSVANE_SOURCE_DIR) + "/src";
  const InfoGraph first = scan_with(plotwick_scanner(), root);
  ASSERT_GT(first.nodes.size(), 256u);
  const std::string path = d / "g.json";
  mv::graph::write_info_graph_file(first, path);

  mv::graph::ReadOptions opt;
  opt.fields = mv::graph::field::ALL;
  const mv::graph::Graph back = mv::graph::read_graph_file(path, opt);
  ASSERT_EQ(back.nodes.size(), first.nodes.size());
  for (std::size_t i = 0; i < first.nodes.size(); ++i)
    ASSERT_EQ(mv::graph::node_dict(back, i, true), as_dict(first.nodes[i])) << first.nodes[i].id;
  ASSERT_EQ(back.edges.size(), first.edges.size());

  const PriorMap from_file = mv::graph::read_prior_graph(path, false);
  EXPECT_EQ(static_cast<std::int64_t>(from_file.size()), first.file_count);
  EXPECT_EQ(mv::graph::info_graph_json(scan_with(plotwick_scanner(), root, &from_file)),
            mv::graph::info_graph_json(first));

  const std::string db = d / "info_graph.db";
  const mv::graph::StoreStub stored =
      scan_to_sqlite_with(plotwick_scanner(), project_root(root, RootText::AsGiven), db);
  // A file's edges all start at it: a batch never splits their repeats.
  EXPECT_EQ(stored.edge_count, first.edge_count);
  const PriorMap from_store = mv::graph::read_prior_store(db);
  ASSERT_EQ(from_store.size(), from_file.size());
  for (const auto& [id, rec] : from_file) {
    const PriorRecord& s = from_store.at(id);
    EXPECT_EQ(s.keywords, rec.keywords) << id;
    EXPECT_EQ(s.content, rec.content) << id;
    EXPECT_EQ(s.summary, rec.summary) << id;
  }
  EXPECT_EQ(mv::graph::info_graph_json(scan_with(plotwick_scanner(), root, &from_store)),
            mv::graph::info_graph_json(first));
}
