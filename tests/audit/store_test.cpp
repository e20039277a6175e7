// Graph records read from the SQLite store that a stub graph points to.
#include <gtest/gtest.h>

#include "audit/audit.hpp"
#include "audit/load.hpp"
#include "audit_project.hpp"
#include "support/test_support.hpp"

using mv::audit::Kind;

TEST(AuditStore, RecordsAsTheScannerWroteThem) {
  mvtest::TempDir d;
  const std::string proj = d / "proj";
  audit_test::write_sample_project(proj);
  auto run = mvtest::run({mvtest::bin("plotwick"), "--root", proj, "--out",
                          proj + "/.tandrel/info_graph.json", "--force-sqlite"});
  ASSERT_EQ(run.status, 0) << run.err;

  mv::audit::Graph g;
  mv::audit::read_store(proj + "/.tandrel/info_graph.db", g);
  std::size_t files = 0;
  const mv::audit::Node* load = nullptr;
  for (const auto& n : g.nodes) {
    if (n.kind == Kind::File) ++files;
    if (n.id == "src/api/orders.py::load_orders") load = &n;
  }
  EXPECT_EQ(files, 6u);
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(load->file, "src/api/orders.py");
  EXPECT_EQ(load->name, "load_orders");
  EXPECT_EQ(load->line_start, 2);
  EXPECT_TRUE(load->has_line_end);
  EXPECT_EQ(load->body_hash.size(), 8u);
  bool exported_ts = false;
  for (const auto& n : g.nodes)
    if (n.id == "src/util.ts::sumItems") exported_ts = n.exported;
  EXPECT_TRUE(exported_ts);
  // Only the relations the checks read are kept.
  ASSERT_FALSE(g.edges.empty());
  for (const auto& e : g.edges) EXPECT_NE(e.rel, mv::audit::Rel::Other);
}

TEST(AuditStore, UnreadableStoresThrow) {
  mvtest::TempDir d;
  EXPECT_THROW(mv::audit::read_store(d / "missing.db", *std::make_unique<mv::audit::Graph>()),
               std::runtime_error);
  mvtest::write_file(d / "junk.db",
                     "not a database at all, just text that is long enough to look like a header");
  mv::audit::Graph g;
  EXPECT_THROW(mv::audit::read_store(d / "junk.db", g), std::runtime_error);
  mvtest::make_dirs(d / "dir.db");
  EXPECT_THROW(mv::audit::read_store(d / "dir.db", g), std::runtime_error);
}
