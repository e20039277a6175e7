// Graph records read from the SQLite store that a stub graph points to.
#include <gtest/gtest.h>

#include "audit/audit.hpp"
#include "audit_project.hpp"
#include "graph/store.hpp"
#include "support/test_support.hpp"

// Runs the scanner on the sample project with --force-sqlite, then reads the graph back from the
// info_graph.db file in the same folder as the JSON path given to --out. It checks what was stored
// for one Python function and one TypeScript symbol.
TEST(AuditStore, RecordsAsTheScannerWroteThem) {
  mvtest::TempDir d;
  const std::string proj = d / "proj";
  audit_test::write_sample_project(proj);
  auto run = mvtest::run({mvtest::bin("plotwick"), "--root", proj, "--out",
                          proj + "/.tandrel/info_graph.json", "--force-sqlite"});
  // Later steps read the store the scanner wrote, so a failed run stops the test here and shows
  // the scanner's stderr.
  ASSERT_EQ(run.status, 0) << run.err;

  const mv::audit::Graph g = mv::graph::read_store(proj + "/.tandrel/info_graph.db");
  std::size_t files = 0;
  const mv::audit::NodeView* load = nullptr;
  for (const auto& n : g.nodes) {
    if (mv::audit::is_file_node(n)) ++files;
    if (n.id == "src/api/orders.py::load_orders") load = &n;
  }
  // The sample project has exactly six file nodes. A different count means the store holds too
  // many or too few file records.
  EXPECT_EQ(files, 6u);
  ASSERT_NE(load, nullptr);
  // The owning file comes from symbol_file_id, and it matches the path part of the "path::name"
  // node id.
  EXPECT_EQ(mv::graph::symbol_file_id(*load), "src/api/orders.py");
  EXPECT_EQ(load->name, "load_orders");
  EXPECT_EQ(mv::audit::line_start_of(*load), 2);
  EXPECT_TRUE(load->has_line_end);
  // A stored body hash is expected to be exactly eight characters long.
  EXPECT_EQ(load->body_hash.size(), 8u);
  bool exported_ts = false;
  for (const auto& n : g.nodes)
    if (n.id == "src/util.ts::sumItems") exported_ts = n.exported;
  EXPECT_TRUE(exported_ts);
  // Every relation is read; the checks tell apart the ones they use.
  ASSERT_FALSE(g.edges.empty());
  std::size_t contains = 0;
  // The comparison gives a bool, which adds 0 or 1, so contains ends up as the number of Contains
  // edges.
  for (const auto& e : g.edges) contains += mv::audit::rel_of(e.rel) == mv::audit::Rel::Contains;
  EXPECT_GT(contains, 0u);
}

// A missing path, a text file that is not a database, and a directory must each raise
// std::runtime_error rather than return an empty graph.
TEST(AuditStore, UnreadableStoresThrow) {
  mvtest::TempDir d;
  EXPECT_THROW(mv::graph::read_store(d / "missing.db"), std::runtime_error);
  mvtest::write_file(d / "junk.db",
                     "not a database at all, just text that is long enough to look like a header");
  EXPECT_THROW(mv::graph::read_store(d / "junk.db"), std::runtime_error);
  mvtest::make_dirs(d / "dir.db");
  EXPECT_THROW(mv::graph::read_store(d / "dir.db"), std::runtime_error);
}
