// Every output the commands write replaces a symbolic link planted at its path
// (a cloned project may ship one) instead of writing through it.
#include <gtest/gtest.h>

#include "common/fs.hpp"
#include "support/test_support.hpp"

namespace {

// A regular file at the path itself, not a link to one.
bool is_plain_file(const std::string& p) { return !mv::fs::is_symlink(p) && mv::fs::is_regular(p); }

class OutputLinks : public ::testing::Test {
 protected:
  mvtest::TempDir dir;
  std::string proj, outside;

  void SetUp() override {
    proj = dir / "proj";
    outside = dir / "home";
    mvtest::write_file(proj + "/src/app.py", "def main():\n    return 1\n");
    mvtest::write_file(outside + "/.bashrc", "keep me\n");
  }

  mvtest::RunResult run(std::vector<std::string> argv) {
    mvtest::RunOptions o;
    o.cwd = proj;
    return mvtest::run(argv, o);
  }

  // Runs `cmd` (bundlet, tdc-claude or td prime) from its copy in `bin`
  // for the project: each builds td's graph first when it has none.
  mvtest::RunResult run_rebuilding(const std::string& cmd, const std::string& bin) {
    mvtest::RunOptions o;
    o.cwd = proj;
    o.env["TANDREL_PROJECT_ROOT"] = proj;
    if (cmd == "bundlet") return mvtest::run({bin + "/bundlet", "main", proj}, o);
    if (cmd == "tdc-claude")
      return mvtest::run({bin + "/tdc-claude", "--dry-run", "-r", proj, "main"}, o);
    return mvtest::run({bin + "/td", "prime", "--query", "main"}, o);
  }

  // The file outside the project is untouched and nothing new appeared there.
  void expect_outside_untouched() {
    EXPECT_EQ(mvtest::read_file(outside + "/.bashrc"), "keep me\n");
    EXPECT_FALSE(mvtest::exists(outside + "/created.json"));
  }
};

TEST_F(OutputLinks, PlotwickReplacesLinksAtGraphAndSymbolIndex) {
  const std::string data = proj + "/tandrel-dashboard/data";
  for (const char* backend : {"--force-json", "--force-sqlite"}) {
    SCOPED_TRACE(backend);
    mvtest::make_dirs(data);
    std::remove((data + "/info_graph.json").c_str());
    std::remove((data + "/symbol_index.json").c_str());
    mvtest::symlink(outside + "/.bashrc", data + "/info_graph.json");
    mvtest::symlink(outside + "/created.json", data + "/symbol_index.json");  // dangling
    auto r = run({mvtest::bin("plotwick"), backend});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(is_plain_file(data + "/info_graph.json"));
    EXPECT_TRUE(is_plain_file(data + "/symbol_index.json"));
    EXPECT_NE(mvtest::read_file(data + "/info_graph.json").find("\"root\": "), std::string::npos);
    expect_outside_untouched();
  }
}

TEST_F(OutputLinks, TdScanOutReplacesALink) {
  mvtest::symlink(outside + "/.bashrc", proj + "/graph.json");
  const std::string bin = mvtest::copy_bin_dir(dir.path);
  auto r = run({bin + "/td", "scan", "--root", proj, "--out", proj + "/graph.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(is_plain_file(proj + "/graph.json"));
  expect_outside_untouched();
}

TEST_F(OutputLinks, GraphBuiltOnFirstUseReplacesADanglingLink) {
  // td's data directory holds a dangling link where the graph goes: the graph
  // counts as missing, is built and takes the link's place.
  for (const std::string cmd : {"bundlet", "tdc-claude"}) {
    SCOPED_TRACE(cmd);
    mvtest::TempDir own;
    const std::string bin = mvtest::copy_bin_dir(own.path);
    mvtest::make_dirs(bin + "/data");
    mvtest::symlink(outside + "/created.json", bin + "/data/info_graph.json");
    auto r = run_rebuilding(cmd, bin);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(is_plain_file(bin + "/data/info_graph.json"));
    expect_outside_untouched();
  }
}

TEST_F(OutputLinks, GraphBuiltOnFirstUseKeepsALinkToADirectory) {
  // A link there to a directory (here the one outside the project) is no
  // graph: it is rebuilt, and the command goes on from the scan in memory,
  // as it does with a directory there; the link stays.
  for (const std::string cmd : {"bundlet", "tdc-claude", "td prime"}) {
    SCOPED_TRACE(cmd);
    mvtest::TempDir own;
    const std::string bin = mvtest::copy_bin_dir(own.path);
    const std::string graph = bin + "/data/info_graph.json";
    mvtest::make_dirs(bin + "/data");
    mvtest::symlink(outside, graph);
    auto r = run_rebuilding(cmd, bin);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("(cannot replace " + graph + ": Is a directory)"), std::string::npos)
        << r.err;
    EXPECT_TRUE(mv::fs::is_symlink(graph));
    EXPECT_TRUE(mv::fs::is_dir(graph));
    expect_outside_untouched();
  }
}

}  // namespace
