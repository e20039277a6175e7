// The checks that read the graph records: dead exports, test coverage,
// circular dependencies, copy-paste.
#include <gtest/gtest.h>

#include <algorithm>

#include "audit/audit.hpp"
#include "audit_fixtures.hpp"
#include "support/test_support.hpp"

using namespace audit_test;
using mv::audit::Cycle;

namespace {

std::vector<std::string> dead_files(const Graph& g) {
  std::vector<std::string> out;
  for (const auto& d : mv::audit::check_dead_exports(g)) out.push_back(d.file + "::" + d.symbol);
  return out;
}

}  // namespace

TEST(AuditDeadExports, RowAndWhatCountsAsUse) {
  Graph g;
  symbol(g, {.file = "src/a.ts",
             .name = "formatDate",
             .line_start = 4,
             .exported = true,
             .type = "utility"});
  auto rows = mv::audit::check_dead_exports(g);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].file, "src/a.ts");
  EXPECT_EQ(rows[0].symbol, "formatDate");
  EXPECT_EQ(rows[0].line, 4);
  EXPECT_EQ(rows[0].type, "utility");

  struct Case {
    const char* rel;
    bool used;
  } cases[] = {{"contains", true},
               {"imports", true},
               {"references", true},
               {"requires", false},
               {"Imports", false}};
  for (const Case& c : cases) {
    Graph h;
    symbol(h, {.file = "src/a.ts", .name = "formatDate", .exported = true});
    edge(h, c.rel, "src/a.ts", "src/a.ts::formatDate");
    EXPECT_EQ(mv::audit::check_dead_exports(h).empty(), c.used) << c.rel;
  }
}

TEST(AuditDeadExports, SkipsUnexportedAndNonCodeFiles) {
  Graph g;
  symbol(g, {.file = "src/a.ts", .name = "hidden", .exported = false});
  symbol(g, {.file = "guide/a.md", .name = "doc", .exported = true});
  symbol(g, {.file = "src/A.TS", .name = "upper", .exported = true});
  symbol(g, {.file = "", .name = "nofile", .exported = true});
  symbol(g, {.file = "lib/x.cc", .name = "kept", .exported = true});
  EXPECT_EQ(dead_files(g), std::vector<std::string>{"lib/x.cc::kept"});
}

TEST(AuditDeadExports, SortedByFileStableAndCappedAt50) {
  Graph g;
  symbol(g, {.file = "src/b.ts", .name = "b1", .exported = true});
  symbol(g, {.file = "src/B.ts", .name = "B1", .exported = true});
  symbol(g, {.file = "src/a.ts", .name = "a1", .exported = true});
  symbol(g, {.file = "src/b.ts", .name = "b2", .exported = true});
  symbol(g, {.file = "src/a\xC3\xA9.ts", .name = "e", .exported = true});
  EXPECT_EQ(dead_files(g),
            (std::vector<std::string>{"src/B.ts::B1", "src/a.ts::a1", "src/a\xC3\xA9.ts::e",
                                      "src/b.ts::b1", "src/b.ts::b2"}));

  // 60 candidates: the ten whose file sorts last are dropped even though they
  // come first in the graph.
  Graph big;
  for (int i = 0; i < 10; ++i)
    symbol(big, {.file = "z/late.py", .name = "z" + std::to_string(i), .exported = true});
  for (int i = 0; i < 50; ++i)
    symbol(big, {.file = "a/early.py", .name = "a" + std::to_string(i), .exported = true});
  auto rows = mv::audit::check_dead_exports(big);
  ASSERT_EQ(rows.size(), 50u);
  for (const auto& r : rows) EXPECT_EQ(r.file, "a/early.py");
  EXPECT_EQ(rows[0].symbol, "a0");
  EXPECT_EQ(rows[49].symbol, "a49");
}

TEST(AuditTestCoverage, WhichFilesCountAsCovered) {
  struct Case {
    std::vector<std::string> ids;
    std::int64_t total, tested;
  } cases[] = {
      {{}, 0, 0},
      {{"README.md", "docs/a.txt"}, 0, 0},
      {{"src/util.ts", "src/util.test.ts"}, 1, 1},
      {{"src/util.ts", "src/__tests__/Util.tsx"}, 1, 1},
      // A test/ or tests/ directory marks its files at the top of the project
      // as further down, in any letter case; a name that only ends in "test"
      // or a file named tests is no such directory.
      {{"tests/helpers.py", "test/x.py"}, 0, 0},
      {{"src/tests/helpers.py", "src/helpers.py"}, 1, 1},
      {{"test/router.js", "lib/router.js"}, 1, 1},
      {{"Tests/channel.swift", "Sources/NIO/Channel.swift", "TEST/x.py"}, 1, 1},
      {{"contest/x.py", "latest/y.py", "src/contest/z.py", "tests.py"}, 4, 0},
      {{"spec/user_spec.rb"}, 1, 0},
      {{"spec/user_spec.rb", "spec/test_user_spec.rb"}, 1, 0},
      {{"spec/user_spec.rb", "spec/user_spec.test.rb"}, 1, 1},
      {{"latest_news.py", "contest_entry.py"}, 0, 0},
      {{"src/index.ts", "cmd/main.go", "pkg/init.go", "src/App.tsx", "pkg/__init__.py"}, 5, 4},
      {{"lib/Main.PY"}, 0, 0},
      {{"src/users.py", "fixtures/test_users.json"}, 1, 1},
      {{"x/bar.py", "x/TEST_Bar_SPEC.py"}, 1, 1},
      {{"src/parser.py", "tests/test_parser.py"}, 1, 1},
  };
  mvtest::TempDir d;
  for (const Case& c : cases) {
    Graph g;
    for (const auto& id : c.ids) file(g, id);
    auto cov = mv::audit::check_test_coverage(g, d.path);
    EXPECT_EQ(cov.total_code_files, c.total) << (c.ids.empty() ? "" : c.ids[0]);
    EXPECT_EQ(cov.tested_files, c.tested) << (c.ids.empty() ? "" : c.ids[0]);
    if (c.total == 0) {
      EXPECT_EQ(cov.coverage_pct, 100);
    }
  }
}

TEST(AuditTestCoverage, PercentRoundsHalfToEven) {
  struct Case {
    int covered, total;
    std::int64_t pct;
  } cases[] = {{1, 8, 12}, {3, 8, 38}, {2, 3, 67}, {1, 200, 0}, {199, 200, 100}, {1, 2, 50}};
  mvtest::TempDir d;
  for (const Case& c : cases) {
    Graph g;
    for (int i = 0; i < c.total; ++i) file(g, "src/m" + std::to_string(i) + ".py");
    for (int i = 0; i < c.covered; ++i) file(g, "src/test_m" + std::to_string(i) + ".py");
    EXPECT_EQ(mv::audit::check_test_coverage(g, d.path).coverage_pct, c.pct)
        << c.covered << "/" << c.total;
  }
}

TEST(AuditTestCoverage, ListsLargestOfFirstTwentyUntested) {
  mvtest::TempDir d;
  Graph g;
  // 25 untested files; the 21st is the largest but is never sized.
  for (int i = 0; i < 25; ++i) {
    std::string id = "src/f" + std::to_string(i) + ".py";
    file(g, id);
    if (i == 20)
      mvtest::write_file(d / id, std::string(5000, 'x'));
    else if (i % 3 == 0)
      mvtest::write_file(d / id, std::string(100 + i, 'x'));
    else if (i % 3 == 1)
      mvtest::write_file(d / id, "same");
    // i % 3 == 2: missing on disk, size 0
  }
  mvtest::symlink("nowhere", d / "src/f2.py");  // a dangling link counts as size 0
  auto cov = mv::audit::check_test_coverage(g, d.path);
  EXPECT_EQ(cov.total_code_files, 25);
  EXPECT_EQ(cov.tested_files, 0);
  EXPECT_EQ(cov.coverage_pct, 0);
  const std::vector<std::string> want = {"src/f18.py", "src/f15.py", "src/f12.py", "src/f9.py",
                                         "src/f6.py",  "src/f3.py",  "src/f0.py",  "src/f1.py",
                                         "src/f4.py",  "src/f7.py",  "src/f10.py", "src/f13.py",
                                         "src/f16.py", "src/f19.py", "src/f2.py"};
  EXPECT_EQ(cov.untested, want);
}

// The ranking sizes only files inside the root: a link (or an id) that leads
// out counts as a file that cannot be read, so the size of the file behind
// it never shows in the report's order.
TEST(AuditTestCoverage, SizesNothingOutsideTheRoot) {
  mvtest::TempDir outside;
  mvtest::write_file(outside / "secret.py", std::string(5000, 'x'));
  mvtest::TempDir d;
  const std::string root = d / "proj";
  mvtest::write_file(root + "/src/small.py", "x");
  mvtest::symlink(outside / "secret.py", root + "/src/linked.py");
  mvtest::symlink(outside.path, root + "/out");
  const std::string up = "../../" + outside.path.substr(outside.path.rfind('/') + 1) + "/secret.py";
  // The ones outside come first: a stable order of equal sizes keeps them there.
  const std::vector<std::string> ids = {"src/linked.py", "out/secret.py", up, "src/small.py"};
  Graph g;
  for (const std::string& id : ids) file(g, id);
  const auto cov = mv::audit::check_test_coverage(g, root);
  EXPECT_EQ(cov.untested,
            (std::vector<std::string>{"src/small.py", "src/linked.py", "out/secret.py", up}));
}

TEST(AuditCircularDeps, CyclesFound) {
  struct Case {
    std::vector<std::array<const char*, 3>> edges;
    std::vector<Cycle> want;
  } cases[] = {
      {{}, {}},
      {{{"contains", "a", "a::x"}}, {}},
      {{{"imports", "a", "b"}, {"imports", "b", "a"}}, {{"a", "b"}}},
      // Targets are visited in the order their edges come: b before c.
      {{{"imports", "a", "b"}, {"imports", "b", "c"}, {"imports", "c", "a"}, {"imports", "a", "c"}},
       {{"a", "b", "c"}}},
      {{{"imports", "a", "c"}, {"imports", "a", "b"}, {"imports", "b", "c"}, {"imports", "c", "a"}},
       {{"a", "c"}}},
      {{{"imports", "a", "a"},
        {"imports", "", "a"},
        {"imports", "a", ""},
        {"requires", "a", "b"},
        {"requires", "b", "a"}},
       {}},
      {{{"references", "a", "b"}, {"imports", "b", "a"}, {"imports", "b", "a"}}, {{"a", "b"}}},
      // An import text that names no file closes nothing unless it is a source.
      {{{"imports", "a", "react"}, {"imports", "b", "a"}}, {}},
      {{{"imports", "a", "react"}, {"imports", "react", "a"}}, {{"a", "react"}}},
  };
  for (const Case& c : cases) {
    Graph g;
    for (const auto& e : c.edges) edge(g, e[0], e[1], e[2]);
    EXPECT_EQ(mv::audit::check_circular_deps(g), c.want) << c.edges.size();
  }
}

TEST(AuditCircularDeps, TenCycleLimitStopsTheSearchNotTheList) {
  // a1 -> ... -> a12 -> z, and z back to each a: twelve cycles, all recorded
  // while z's targets are visited.
  Graph g;
  for (int i = 1; i < 12; ++i)
    edge(g, "imports", "a" + std::to_string(i), "a" + std::to_string(i + 1));
  edge(g, "imports", "a12", "z");
  for (int i = 1; i <= 12; ++i) edge(g, "imports", "z", "a" + std::to_string(i));
  // A later independent cycle is not searched any more.
  edge(g, "imports", "p", "q");
  edge(g, "imports", "q", "p");
  auto cycles = mv::audit::check_circular_deps(g);
  ASSERT_EQ(cycles.size(), 12u);
  EXPECT_EQ(cycles[0].front(), "a1");
  EXPECT_EQ(cycles[0].size(), 13u);
  EXPECT_EQ(cycles[11], (Cycle{"a12", "z"}));
}

TEST(AuditCircularDeps, SearchStopsOnceTenCyclesAreRecorded) {
  // a1 -> ... -> a10 -> z and z back to each a: the tenth cycle is recorded
  // while z's targets are visited. z's next target w is then marked but not
  // expanded, so w -> z is no eleventh cycle, and the later start p finds
  // nothing.
  Graph g;
  for (int i = 1; i < 10; ++i)
    edge(g, "imports", "a" + std::to_string(i), "a" + std::to_string(i + 1));
  edge(g, "imports", "a10", "z");
  for (int i = 1; i <= 10; ++i) edge(g, "imports", "z", "a" + std::to_string(i));
  edge(g, "imports", "z", "w");
  edge(g, "imports", "w", "z");
  edge(g, "imports", "p", "q");
  edge(g, "imports", "q", "p");
  auto cycles = mv::audit::check_circular_deps(g);
  ASSERT_EQ(cycles.size(), 10u);
  EXPECT_EQ(cycles[9], (Cycle{"a10", "z"}));
  for (const Cycle& c : cycles) {
    EXPECT_EQ(std::find(c.begin(), c.end(), "w"), c.end());
    EXPECT_EQ(std::find(c.begin(), c.end(), "p"), c.end());
  }

  // Nine cycles before the last start: its search still runs.
  Graph nine;
  for (int i = 1; i < 9; ++i)
    edge(nine, "imports", "a" + std::to_string(i), "a" + std::to_string(i + 1));
  edge(nine, "imports", "a9", "z");
  for (int i = 1; i <= 9; ++i) edge(nine, "imports", "z", "a" + std::to_string(i));
  edge(nine, "imports", "p", "q");
  edge(nine, "imports", "q", "p");
  auto more = mv::audit::check_circular_deps(nine);
  ASSERT_EQ(more.size(), 10u);
  EXPECT_EQ(more[9], (Cycle{"p", "q"}));
}

TEST(AuditCircularDeps, OnlyFirst300SourcesStartAndLongChainsFit) {
  Graph g;
  // 300 sources with no cycle, then a two-file cycle nobody reaches.
  for (int i = 0; i < 300; ++i) edge(g, "imports", "s" + std::to_string(i), "leaf");
  edge(g, "imports", "x", "y");
  edge(g, "imports", "y", "x");
  EXPECT_TRUE(mv::audit::check_circular_deps(g).empty());

  // A chain of 200000 ids closing on itself: found without exhausting the stack.
  Graph chain;
  const int n = 200000;
  for (int i = 0; i < n; ++i)
    edge(chain, "imports", "m" + std::to_string(i), "m" + std::to_string((i + 1) % n));
  auto cycles = mv::audit::check_circular_deps(chain);
  ASSERT_EQ(cycles.size(), 1u);
  EXPECT_EQ(cycles[0].size(), static_cast<std::size_t>(n));
}

TEST(AuditCopyPaste, GroupsByHashWithSpanOfTen) {
  Graph g;
  file(g, "a.py");
  symbol(g, {.file = "a.py", .name = "f", .line_start = 5, .line_end = 15, .body_hash = "h1"});
  symbol(g, {.file = "b.py", .name = "g", .line_start = 0, .line_end = 40, .body_hash = "h1"});
  symbol(g, {.file = "c.py", .name = "short", .line_start = 5, .line_end = 14, .body_hash = "h1"});
  symbol(g, {.file = "d.h", .name = "hdr", .line_start = 0, .line_end = 40, .body_hash = "h2"});
  symbol(g, {.file = "App.TS", .name = "up", .line_start = 0, .line_end = 40, .body_hash = "h2"});
  symbol(g, {.file = "e.py", .name = "one", .line_start = 0, .line_end = 40, .body_hash = "h2"});
  symbol(g, {.file = "f.py", .name = "nohash", .line_start = 0, .line_end = 40, .body_hash = ""});
  symbol(g, {.file = "g.py", .name = "nohash2", .line_start = 0, .line_end = 40, .body_hash = ""});
  auto rows = mv::audit::check_copy_paste(g);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].copies, 2);
  EXPECT_EQ(rows[0].lines, 10);  // the first member's span
  ASSERT_EQ(rows[0].symbols.size(), 2u);
  EXPECT_EQ(rows[0].symbols[0].file, "a.py");
  EXPECT_EQ(rows[0].symbols[0].line, 5);
  EXPECT_EQ(rows[0].symbols[1].name, "g");
  EXPECT_EQ(rows[0].symbols[1].line, 0);
}

TEST(AuditCopyPaste, RankedByCopiesTimesLinesAndCapped) {
  Graph g;
  for (int i = 0; i < 3; ++i)
    symbol(g,
           {.file = "x.go", .name = "t" + std::to_string(i), .line_end = 10, .body_hash = "three"});
  for (int i = 0; i < 2; ++i)
    symbol(g,
           {.file = "y.go", .name = "d" + std::to_string(i), .line_end = 30, .body_hash = "two"});
  for (int i = 0; i < 7; ++i)
    symbol(g, {.file = "z.go",
               .name = "s" + std::to_string(i),
               .line_start = 4,
               .line_end = 14,
               .body_hash = "seven"});
  auto rows = mv::audit::check_copy_paste(g);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].copies * rows[0].lines, 70);
  EXPECT_EQ(rows[0].symbols.size(), 5u);
  EXPECT_EQ(rows[0].symbols[4].name, "s4");
  EXPECT_EQ(rows[1].copies * rows[1].lines, 60);
  EXPECT_EQ(rows[2].copies * rows[2].lines, 30);

  // Thirteen groups of equal product: the first twelve by first occurrence.
  Graph eq;
  for (int k = 0; k < 13; ++k)
    for (int i = 0; i < 2; ++i)
      symbol(eq, {.file = "q.rs",
                  .name = "g" + std::to_string(k) + "_" + std::to_string(i),
                  .line_end = 10,
                  .body_hash = "h" + std::to_string(k)});
  auto eq_rows = mv::audit::check_copy_paste(eq);
  ASSERT_EQ(eq_rows.size(), 12u);
  EXPECT_EQ(eq_rows[0].symbols[0].name, "g0_0");
  EXPECT_EQ(eq_rows[11].symbols[0].name, "g11_0");
}
