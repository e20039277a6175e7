// What a find narrowed to its name tests removes (find_removes), held
// against the real GNU find: each expression is read by the shell reader as
// a find that removes, and every path of a scratch tree is asked of the
// narrowing it gives and of find itself, run on the tree.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "support/test_support.hpp"
#include "wardlet/narrowing.hpp"
#include "wardlet/recognise.hpp"

namespace wl = mv::wardlet;

namespace {

// Dot-files, a name with brackets, upper case, a symbolic link, and
// directories of one name at two depths.
void make_tree(const std::string& root) {
  for (const char* f :
       {"a.pyc", ".hidden.pyc", "B.PYC", "brx", "br[x]/z.o", "src/m.py", "src/m.pyc",
        "src/__pycache__/m.cpython-311.pyc", "src/__pycache__/x.txt", "src/deep/__pycache__/y.pyc",
        "src/deep/keep.txt", "Node_Modules/p.js", ".git/HEAD"})
    mvtest::write_file(root + "/" + f, "x");
  mvtest::symlink("src", root + "/link");
}

mvtest::RunResult sh(const std::string& cmd, const std::string& cwd,
                     const std::string& locale = "C") {
  mvtest::RunOptions o;
  o.cwd = cwd;
  o.env["LC_ALL"] = locale;
  return mvtest::run({"sh", "-c", cmd}, o);
}

std::set<std::string> lines(const std::string& out) {
  std::set<std::string> got;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) got.insert(l);
  return got;
}

// The lines of `out` in sections, each ended by a line "==".
std::vector<std::vector<std::string>> sections(const std::string& out) {
  std::vector<std::vector<std::string>> got(1);
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    if (l == "==") {
      got.emplace_back();
    } else {
      got.back().push_back(l);
    }
  }
  return got;
}

// The command that lists every path find walks from `start` ("TYPE PATH"
// lines), then "=="; the root's listing stops at the root itself.
std::string listing(const std::string& start) {
  const bool root = start.find_first_not_of('/') == std::string::npos;
  return "find " + start + (root ? " -maxdepth 0" : "") +
         " -printf '%y %p\\n' 2>/dev/null; echo ==;";
}

// The path below `start` that find prints as `printed`.
std::optional<std::string> below_start(const std::string& start, const std::string& printed) {
  if (printed == start) return "";
  const std::string front = start.ends_with('/') ? start : start + "/";
  if (!printed.starts_with(front)) return std::nullopt;
  return printed.substr(front.size());
}

// The one narrowing the reader gives the find of `cmd`.
std::optional<wl::FindNarrowing> narrowing_of(const std::string& cmd, const std::string& cwd) {
  const wl::Recognition r = wl::recognise_command(cmd, std::nullopt, cwd);
  if (r.targets.size() != 1 || r.narrowings.size() != 1 || r.targets[0].narrowed_by != 0)
    return std::nullopt;
  return std::get<wl::FindNarrowing>(r.narrowings[0]);
}

struct Row {
  const char* start;
  const char* expression;
  // Also run as a recursive removal (the start's own removal by rm -r is
  // refused for "." and for "/").
  bool recursive_too = true;
};

const Row ROWS[] = {
    {".", "-name '*.pyc'"},  // a wildcard matches a leading dot; case counts
    {".", "-iname '*.pyc'"},
    {".", "-type d -name __pycache__"},
    {".", "-type f -name '*'"},
    {".", "-type l"},  // the link, not what it points to
    {".", "-name 'br[x]'"},
    {".", "-name 'br\\[x\\]'"},
    {".", "-maxdepth 1 -name '.*'", false},  // "." itself is ".*"
    {"./", "-path './s*'"},                  // no second "/" after a start that ends in one
    {"./src", "-path './*/m*'"},             // "*" matches "/"
    {"src/", "-path 'src/*/__pycache__/*'"},
    {"src//", "-path 'src//deep*'"},
    {"src", "-mindepth 2 -maxdepth 2 -name '*'"},
    {"src", "-maxdepth 0 -name src"},
    {"src/", "-name src"},  // the start's name, trailing slashes aside
    {"src/.", "-name .", false},
    {".", "-type f -ipath './NODE_*' -a -mindepth 1"},
    {"///", "-maxdepth 0 -name /", false},
    {".", "-name '*.txt' -type d"},
};

// For each row, with -delete (below false) every path find prints and only
// those; with -exec rm -rf (below true) every path that the real removal
// takes from a fresh tree and only those.
TEST(FindRemoves, AgreesWithGnuFind) {
  for (const Row& row : ROWS) {
    const std::string find = std::string("find ") + row.start + " " + row.expression;
    SCOPED_TRACE(find);
    for (bool recursive : {false, true}) {
      if (recursive && !row.recursive_too) continue;
      const mvtest::TempDir dir;
      make_tree(dir.path);
      const auto n = narrowing_of(find + (recursive ? " -exec rm -rf {} +" : " -delete"), dir.path);
      ASSERT_TRUE(n) << "not narrowed";
      ASSERT_EQ(n->below, recursive);
      // the paths before, what find prints or removes, the paths after
      const auto out =
          sections(sh(listing(row.start) + find +
                          (recursive ? " -exec rm -rf {} +; echo ==;" : " -print; echo ==;") +
                          listing(row.start),
                      dir.path)
                       .out);
      ASSERT_EQ(out.size(), 4u);
      const std::vector<std::string>& before = out[0];
      ASSERT_FALSE(before.empty());
      std::set<std::string> removed;
      if (!recursive) {
        removed.insert(out[1].begin(), out[1].end());
      } else {
        const std::set<std::string> after(out[2].begin(), out[2].end());
        for (const std::string& l : before)
          if (!after.count(l)) removed.insert(l.substr(2));
      }
      for (const std::string& l : before) {
        const char type = l[0];
        const std::string p = l.substr(2);
        const std::optional<std::string> rel = below_start(row.start, p);
        ASSERT_TRUE(rel) << p;
        EXPECT_EQ(wl::find_removes(*n, *rel, type), removed.count(p) == 1)
            << (recursive ? "rm -rf: " : "-delete: ") << p << " (" << type << ")";
      }
    }
  }
}

// A name past ASCII may match "?" in the user's locale though not in the
// guard's; a case-blind pattern past ASCII may match a name of ASCII alone
// there (the Kelvin sign folds to "k"), so it narrows nothing.
TEST(FindRemoves, EdgesTheTableCannotShow) {
  const mvtest::TempDir dir;
  auto n = narrowing_of("find . -type d -name d -exec rm -r {} +", dir.path);
  ASSERT_TRUE(n);
  EXPECT_FALSE(wl::find_removes(*n, "", 'd'));  // the start "." is no "d"

  mvtest::write_file(dir / "\xc3\xa9.pyc", "x");
  mvtest::write_file(dir / "kelvin.py", "x");
  const std::string find = "find . -name '?.pyc'";
  n = narrowing_of(find + " -delete", dir.path);
  ASSERT_TRUE(n);
  EXPECT_TRUE(wl::find_removes(*n, "\xc3\xa9.pyc", 'f'));
  EXPECT_EQ(lines(sh(find + " -print", dir.path, "C.UTF-8").out).count("./\xc3\xa9.pyc"), 1u);
  for (const char* expression : {"-iname '\xc3\x89.pyc'",
                                 "-iname '\xe2\x84\xaa"
                                 "elvin.py'"}) {
    SCOPED_TRACE(expression);
    EXPECT_FALSE(narrowing_of(std::string("find . ") + expression + " -delete", dir.path));
  }
  // a path it cannot look up may be of any type by the time find runs
  n = narrowing_of("find . -type d -name gone -exec rm -r {} +", dir.path);
  ASSERT_TRUE(n);
  mv::wardlet::PathResolver resolver;
  for (const std::string gone : {dir / "gone", dir / "gone/x.py"})
    EXPECT_TRUE(wl::narrowed_removes(*n, dir.path, gone, wl::path_type(gone), resolver));
  EXPECT_EQ(lines(sh("find . -iname '\xe2\x84\xaa"
                     "elvin.py' -print",
                     dir.path, "C.UTF-8")
                      .out)
                .size(),
            1u);
}

}  // namespace
