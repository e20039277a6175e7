// The walk: which files a scan reads, in which order, and what it skips.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>


#include <algorithm>
#include <string>
#include <vector>

#include "common/fs.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "plotwick/file_ids.hpp"
#include "plotwick/walk.hpp"
#include "support/test_support.hpp"

using namespace mv::plotwick;
using mvtest::TempDir;
using mvtest::write_file;

namespace {

// Walk results relative to the root, for readable expectations.
std::vector<std::string> walk_rel(const TempDir& d) {
  std::vector<std::string> out;
  for (auto& f : walk_files(d.path, mv::fs::resolve(d.path), plotwick_walk()))
    out.push_back(f.substr(d.path.size() + 1));
  return out;
}

}  // namespace

TEST(Walk, ListsScannableSuffixesOutsideVenv) {
  struct Case {
    const char* path;
    bool scan;
  };
  const std::vector<Case> cases = {
      {"proj/.venv/lib/site.py", false},
      {"proj/venv/app.py", false},
      {"venv/app.py", false},
      {"proj/VENV/app.py", true},
      {"README.MD", true},
      {".eslintrc.json", true},
      {"Makefile", false},
      {"notes.md.", false},
      {".json", false},
      {"a/b.XAML", true},
      {"x.css", false},
      {"lib.kts", true},
  };
  TempDir d;
  for (const auto& c : cases) write_file(d / c.path, "");
  const std::vector<std::string> listed = walk_rel(d);
  for (const auto& c : cases)
    EXPECT_EQ(std::find(listed.begin(), listed.end(), c.path) != listed.end(), c.scan) << c.path;
}

TEST(Walk, SkipRulesBuildOutputAndOrder) {
  TempDir d;
  write_file(d / "top.py", "");
  write_file(d / "vendor/v.py", "");
  write_file(d / "Vendor/v.py", "");
  write_file(d / "node_modules/n.js", "");
  write_file(d / "build/classes/c.java", "");
  write_file(d / "build/b.py", "");
  write_file(d / "out/build/x.py", "");  // a build dir without artifact markers is entered
  write_file(d / "out/build/classes", "not a directory");
  write_file(d / "Build/classes/k.py", "");
  write_file(d / "sub/inner/deep.go", "");
  write_file(d / "sub/own.rs", "");
  write_file(d / "sub/ignored.txt", "");
  auto files = walk_rel(d);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"Build/classes/k.py", "Vendor/v.py", "out/build/x.py",
                                             "sub/inner/deep.go", "sub/own.rs", "top.py"}));
  // A directory's own files come before its subdirectories' files.
  auto raw = walk_rel(d);
  auto pos = [&](const std::string& s) {
    return std::find(raw.begin(), raw.end(), s) - raw.begin();
  };
  EXPECT_LT(pos("top.py"), pos("sub/own.rs"));
  EXPECT_LT(pos("sub/own.rs"), pos("sub/inner/deep.go"));
}

TEST(Walk, BuildDirWithLinkedArtifactIsSkipped) {
  TempDir d;
  mvtest::make_dirs(d / "elsewhere");
  write_file(d / "build/x.py", "");
  mvtest::symlink(d / "elsewhere", d / "build/libs");
  EXPECT_TRUE(walk_rel(d).empty());
}

TEST(Walk, DensityCapDropsTheDirectoryAndItsSubtree) {
  TempDir d;
  for (int i = 0; i < 500; ++i) write_file(d / ("ok/f" + std::to_string(i) + ".md"), "");
  for (int i = 0; i < 501; ++i) write_file(d / ("dense/f" + std::to_string(i) + ".md"), "");
  write_file(d / "dense/sub/kept_not.py", "");
  for (int i = 0; i < 900; ++i) write_file(d / ("many/n" + std::to_string(i) + ".txt"), "");
  write_file(d / "many/real.py", "");
  auto files = walk_rel(d);
  EXPECT_EQ(files.size(), 501u);
  EXPECT_EQ(
      std::count_if(files.begin(), files.end(), [](auto& f) { return f.rfind("dense/", 0) == 0; }),
      0);
  EXPECT_NE(std::find(files.begin(), files.end(), "many/real.py"), files.end());
}

TEST(Walk, LinksStayInsideTheRootAndCyclesEnd) {
  TempDir outside;
  write_file(outside / "secret.md", "id_rsa");
  write_file(outside / "dir/leak.py", "");
  TempDir d;
  write_file(d / "real/a.py", "");
  mvtest::symlink(d / "real", d / "alias");                // inside: entered, listed under the link
  mvtest::symlink(outside / "dir", d / "outdir");          // leads out: pruned
  mvtest::symlink(outside / "secret.md", d / "notes.md");  // file link out: skipped
  mvtest::symlink(d / "real/a.py", d / "inlink.py");       // file link inside: kept
  mvtest::symlink(d.path, d / "real/loop");                // a cycle back to the root
  mvtest::symlink(d / "missing.py", d / "broken.py");      // broken: never returned
  auto files = walk_rel(d);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"alias/a.py", "inlink.py", "real/a.py"}));
}

// Names that are not UTF-8 would all become one U+FFFD text in the graph:
// several file nodes with one id, none naming its file. Both scanners leave
// them out (files, directories and links that lead to such a name) with one
// line saying how many.
TEST(Walk, NamesThatAreNotUtf8AreLeftOutWithOneLine) {
  TempDir d;
  write_file(d / "p/bad\xff.py", "def a():\n    pass\n");
  write_file(d / "p/bad\xfe.py", "def b():\n    pass\n");
  write_file(d / "p/bad\xef\xbf\xbd.py", "def c():\n    pass\n");  // a real U+FFFD
  write_file(d / "p/dir\xff/inner.py", "");
  mvtest::symlink(d / "p/dir\xff", d / "p/alias");
  mvtest::symlink(d / "p/bad\xff.py", d / "p/link.py");
  write_file(d / "p/ok.py", "");
  for (const char* prog : {"plotwick", "plotwick_ast"}) {
    SCOPED_TRACE(prog);
    auto r = mvtest::run({mvtest::bin(prog), "--out", d / "o/g.json"}, {.cwd = d / "p"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto g = mv::json::parse(mvtest::read_file(d / "o/g.json"));
    std::vector<std::string> files;
    for (const auto& n : g["nodes"])
      if (n["kind"] == "file") files.push_back(n["id"].get<std::string>());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"bad\xef\xbf\xbd.py", "ok.py"}));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("[warn] skipped 5 files or directories whose names are not valid UTF-8; "
                          "first: ",
                          0),
              0u)
        << r.err;
    EXPECT_TRUE(mv::text::is_valid_utf8(r.err)) << r.err;
  }
  // The example shows the bytes that are not UTF-8 as escapes.
  write_file(d / "q/x\xff\xc3.py", "");
  auto r = mvtest::run({mvtest::bin("plotwick"), "--out", d / "o/q.json"}, {.cwd = d / "q"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "[warn] skipped 1 files or directories whose names are not valid UTF-8; first: " +
                d / "q/x\\xff\\xc3.py\n");
}

// What cannot be read as a file or directory is skipped, and said in one
// line per scan: how many, and the first.
TEST(Walk, UnreadableEntriesAreSaidInOneLine) {
  TempDir d;
  write_file(d / "p/ok.py", "");
  ASSERT_EQ(::mkfifo((d / "p/pipe.py").c_str(), 0600), 0);
  mvtest::make_socket(d / "p/sock.py");
  mvtest::symlink(d / "p/self.py", d / "p/self.py");  // a link loop
  write_file(d / "p/sub/inner.py", "");
  mvtest::symlink(d / "p", d / "p/sub/up");                  // a link back to the root
  mvtest::symlink(d / "p/missing.py", d / "p/dangling.py");  // nothing there: not said
  for (const std::vector<std::string>& flags :
       {std::vector<std::string>{}, std::vector<std::string>{"--force-sqlite"}}) {
    std::vector<std::string> argv = {mvtest::bin("plotwick"), "--out", d / "o/g.json"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    auto r = mvtest::run(argv, {.cwd = d / "p"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Scanned: 2 files"), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("[warn] skipped 4 entries that are neither regular files nor readable "
                          "directories",
                          0),
              0u)
        << r.err;
    const std::string at = "first: " + d / "p/";
    ASSERT_NE(r.err.find(at), std::string::npos) << r.err;
    const std::string first = r.err.substr(r.err.find(at) + at.size());
    EXPECT_TRUE(mv::text::one_of(first, {"pipe.py\n", "sock.py\n", "self.py\n", "sub/up\n"}))
        << first;
  }
}

// The resolver's shortcut (the last directory kept) gives what resolving
// each path in full gives.
TEST(Walk, FileIdsOfTheScanAgreeWithFullResolution) {
  TempDir d;
  write_file(d / "real/sub/a.py", "");
  write_file(d / "real/b.py", "");
  mvtest::symlink(d / "real", d / "alias");
  mvtest::symlink(d / "real/sub/a.py", d / "real/link.py");
  mvtest::symlink(d / "real/sub", d / "alias2");
  for (const std::string& root : {d.path, d / "real/../real/.."}) {
    FileIdResolver ids{mv::fs::resolve(root), {}, {}};
    auto files = walk_files(root, mv::fs::resolve(root), plotwick_walk());
    ASSERT_GE(files.size(), 6u);
    for (const auto& f : files)
      EXPECT_EQ(ids.file_id(f), mv::fs::relative_to(mv::fs::resolve(f), mv::fs::resolve(root)))
          << f;
  }
}

TEST(Walk, MissingOrFileRootYieldsNothing) {
  TempDir d;
  write_file(d / "f.py", "");
  for (const std::string& root : {d / "nope", d / "f.py"})
    EXPECT_TRUE(walk_files(root, mv::fs::resolve(root), plotwick_walk()).empty()) << root;
}
