// A root or an output that a command cannot use ends it with one line before
// anything is scanned or stored: an empty one (what a script's unset
// variable gives, `-r "$ROOT"`), an output place that cannot be written, a
// root that cannot be listed. td's graph of the project before stays as it
// was, and neither the working directory nor the project gets a file.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace {

namespace sfs = std::filesystem;

// Every entry below `dir`, with its size for files.
std::set<std::string> tree(const std::string& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = sfs::recursive_directory_iterator(
           dir, sfs::directory_options::skip_permission_denied, ec);
       !ec && it != sfs::recursive_directory_iterator(); it.increment(ec)) {
    std::string entry = it->path().string();
    if (it->is_regular_file(ec)) entry += " " + std::to_string(it->file_size(ec));
    out.insert(entry);
  }
  return out;
}

// Another project's graph, as td holds it before the command runs.
const std::string PREVIOUS_GRAPH =
    R"({"root": "/elsewhere/other-project", "node_count": 0, "edge_count": 0, "file_count": 0,)"
    R"( "symbol_count": 0, "nodes": [], "edges": []})";

// Each row runs with its own copy of its command (so td's data directory is
// its own), from a working directory that holds a source file: a command
// that took "" for "." would scan it.
struct Place {
  mvtest::TempDir dir;
  std::string work = dir / "work";
  std::string proj = dir / "proj";
  std::string locked = dir / "locked";
  std::string home = dir / "home";
  std::string data = dir / "bin/data";  // td's, beside its own copy of the command

  Place() {
    ::chmod(dir.path.c_str(), 0755);
    mvtest::write_file(work + "/src/here.py", "def here():\n    pass\n");
    mvtest::make_dirs(work + "/isdir");
    mvtest::write_file(proj + "/src/orders.py", "def list_orders(db):\n    return db.all()\n");
    mvtest::write_file(locked + "/src/kept.py", "def kept():\n    pass\n");
    mvtest::make_dirs(home);
  }
};

struct Row {
  // argv[0]: the command; <work>, <proj>, <locked> stand for the paths.
  std::vector<std::string> argv;
  int status;
  std::string err;  // the whole of stderr, with the same stand-ins
  // Run as a user the permission bits hold back (root reads a mode 000
  // directory all the same).
  bool unprivileged = false;
};

std::string fill(std::string s, const Place& p) {
  for (const auto& [name, path] : {std::pair<std::string, std::string>{"<work>", p.work},
                                   {"<proj>", p.proj},
                                   {"<locked>", p.locked}}) {
    for (std::size_t at = s.find(name); at != std::string::npos; at = s.find(name, at))
      s.replace(at, name.size(), path), at += path.size();
  }
  return s;
}

std::string empty_value(const std::string& prog, const std::string& argument) {
  return prog + ": error: argument " + argument + ": invalid path value: ''\n";
}

// Every row ends long before this; a command still running then has begun
// the scan its checks were to spare (of "/" in some rows, which would not
// end in time).
constexpr const char* LIMIT_SECONDS = "10";
constexpr int TIMED_OUT = 124;  // timeout's status when it ended the command

// Runs a row's command (argv[0] a name, the rest with stand-ins) in its
// place, with its own copy of the command, under LIMIT_SECONDS; an
// unprivileged row as a user the permission bits hold back (root reads a
// mode 000 directory all the same). A command that had to be ended fails the
// row by name.
std::optional<mvtest::RunResult> run_row(const Place& p, const std::vector<std::string>& row_argv,
                                         bool unprivileged, const std::string& what) {
  std::vector<std::string> argv = {"/usr/bin/timeout", LIMIT_SECONDS};
  if (unprivileged && ::geteuid() == 0) {
    if (!mvtest::exists("/usr/bin/setpriv")) {
      ADD_FAILURE() << what << ": no setpriv to run it as another user";
      return std::nullopt;
    }
    argv.insert(argv.end(),
                {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  argv.push_back(mvtest::own_command(p.dir.path, row_argv[0]));
  for (std::size_t i = 1; i < row_argv.size(); ++i) argv.push_back(fill(row_argv[i], p));
  mvtest::RunOptions o;
  o.cwd = p.work;
  o.env["HOME"] = p.home;
  o.env["PATH"] = "/usr/bin:/bin";
  for (const char* name :
       {"TANDREL_PROJECT_ROOT", "TD_DATA_DIR", "CLAUDE_PROJECT_DIR", "TD_WARDLET", "TD_QUERY"})
    o.env[name] = std::nullopt;
  mvtest::RunResult r = mvtest::run(argv, o);
  if (r.status == TIMED_OUT)
    ADD_FAILURE() << what << ": still running after " << LIMIT_SECONDS
                  << " s, so it went on to the scan before it checked its place\n"
                  << r.err;
  return r;
}

}  // namespace

TEST(UnusablePlaces, EndTheCommandBeforeAnythingIsScannedOrStored) {
  const Row rows[] = {
      {{"tdc-claude", "-r", "", "--dry-run", "q"},
       2,
       empty_value("tdc-claude", "--project-root/-r")},
      {{"tdc-claude", "--project-root=", "--dry-run", "q"},
       2,
       empty_value("tdc-claude", "--project-root/-r")},
      {{"bundlet", "q", ""}, 2, "bundlet: error: argument PROJECT_ROOT: invalid path value: ''\n"},
      {{"td", "scan", "--root", ""}, 2, empty_value("td scan", "--root")},
      {{"plotwick", "--root", "", "--out", "out/g.json"}, 2, empty_value("plotwick", "--root")},
      {{"plotwick", "--root", "<proj>", "--out="}, 2, empty_value("plotwick", "--out")},
      {{"plotwick_ast", "--root=", "--out", "out/g.json"},
       2,
       empty_value("plotwick_ast", "--root")},
      {{"plotwick_ast", "--root", "<proj>", "--out", ""}, 2, empty_value("plotwick_ast", "--out")},
      {{"audit", "--root", ""}, 2, empty_value("audit", "--root")},
      // Where the graph cannot go is known before a scan of the whole root
      // (here "/", which would not end in time).
      {{"td", "scan", "--root", "/", "--out", "missing/g.json"},
       1,
       "td: error: cannot write <work>/missing/g.json: No such file or directory: name another "
       "place with --out\n"},
      {{"td", "scan", "--root", "/", "--out", "isdir"},
       1,
       "td: error: cannot write <work>/isdir: Is a directory: name another place with --out\n"},
      // plotwick and plotwick_ast end with the error their write would meet.
      {{"plotwick", "--root", "/", "--out", "isdir"},
       1,
       "plotwick: error: [Errno 21] Is a directory: 'isdir'\n"},
      {{"plotwick", "--root", "/", "--force-sqlite", "--out", "isdir"},
       1,
       "plotwick: error: [Errno 21] Is a directory: 'isdir'\n"},
      {{"plotwick_ast", "--root", "/", "--out", "isdir"},
       1,
       "plotwick_ast: error: [Errno 21] Is a directory: 'isdir'\n"},
      // A working directory the user may not write to.
      {{"td", "scan", "--root", "<proj>", "--out", "g.json"},
       1,
       "td: error: cannot write <work>/g.json: Permission denied: name another place with --out\n",
       true},
      {{"plotwick", "--root", "/", "--out", "g.json"},
       1,
       "plotwick: error: [Errno 13] Permission denied: 'g.json'\n",
       true},
      {{"plotwick_ast", "--root", "/", "--out", "g.json"},
       1,
       "plotwick_ast: error: [Errno 13] Permission denied: 'g.json'\n",
       true},
      // A root that cannot be listed would scan as empty.
      {{"tdc-claude", "-r", "<locked>", "--dry-run", "q"},
       1,
       "[tdc] Error loading graph: cannot read project root <locked>: Permission denied\n",
       true},
      {{"bundlet", "q", "<locked>"},
       1,
       "bundlet: error: cannot read project root <locked>: Permission denied\n",
       true},
      {{"td", "scan", "--root", "<locked>"},
       1,
       "td: error: cannot read project root <locked>: Permission denied\n",
       true},
  };
  for (const Row& row : rows) {
    Place p;
    const std::string what = fill(::testing::PrintToString(row.argv), p);
    mvtest::own_command(p.dir.path, row.argv[0]);  // part of the tree before
    const std::string& data = p.data;
    mvtest::write_file(data + "/info_graph.json", PREVIOUS_GRAPH);
    // The audit reads the project's graph, which it has.
    mvtest::write_file(p.proj + "/.tandrel/info_graph.json",
                       R"({"root": ")" + p.proj + R"(", "nodes": [], "edges": []})");
    ASSERT_EQ(::chmod(data.c_str(), 0777), 0);
    const std::set<std::string> before = tree(p.dir.path);
    ASSERT_EQ(::chmod(p.locked.c_str(), 0), 0);

    const std::optional<mvtest::RunResult> ran = run_row(p, row.argv, row.unprivileged, what);
    if (!ran) continue;
    const mvtest::RunResult& r = *ran;

    EXPECT_EQ(r.status, row.status) << what << "\n" << r.err;
    EXPECT_EQ(r.err, fill(row.err, p)) << what;
    EXPECT_EQ(r.out, "") << what;
    ::chmod(p.locked.c_str(), 0755);
    EXPECT_EQ(tree(p.dir.path), before) << what;
    EXPECT_EQ(mvtest::read_file(data + "/info_graph.json"), PREVIOUS_GRAPH) << what;
  }
}
