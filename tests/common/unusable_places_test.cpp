// A root or an output that a command cannot use ends it with one line before
// anything is scanned or stored: an empty one (what a script's unset
// variable gives, `-r "$ROOT"`), an output place that cannot be written or
// that holds a device, a FIFO or a socket, a root that cannot be listed. td's
// graph of the project before stays as it was, and neither the working
// directory nor the project gets a file.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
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
  std::string out = dir / "out";        // an output directory of the rows' own
  std::string data = dir / "bin/data";  // td's, beside its own copy of the command

  Place() {
    ::chmod(dir.path.c_str(), 0755);
    mvtest::write_file(work + "/src/here.py", "def here():\n    pass\n");
    mvtest::make_dirs(work + "/isdir");
    mvtest::write_file(proj + "/src/orders.py", "def list_orders(db):\n    return db.all()\n");
    // The audit reads the project's graph, which it has.
    mvtest::write_file(proj + "/.tandrel/info_graph.json",
                       R"({"root": ")" + proj + R"(", "nodes": [], "edges": []})");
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
                                   {"<locked>", p.locked},
                                   {"<out>", p.out},
                                   {"<data>", p.data}}) {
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
// mode 000 directory all the same); with its standard output appended to
// `stdout_file` where one is named. A command that had to be ended fails the
// row by name.
std::optional<mvtest::RunResult> run_row(const Place& p, const std::vector<std::string>& row_argv,
                                         bool unprivileged, const std::string& what,
                                         const std::string& stdout_file = {}) {
  std::vector<std::string> argv = {"/usr/bin/timeout", LIMIT_SECONDS};
  // The shell opens the file (as the test's user) and runs the rest in its
  // place: sh -c SCRIPT FILE COMMAND... gives FILE as $0.
  if (!stdout_file.empty())
    argv.insert(argv.end(), {"/bin/sh", "-c", R"(exec "$@" >>"$0")", stdout_file});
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

namespace {

// A kind of special file, as the refusing line names it.
struct Special {
  const char* name;
  mode_t type;                      // S_IFCHR, S_IFBLK, S_IFIFO, S_IFSOCK
  dev_t numbers = ::makedev(1, 3);  // a device's: /dev/null's unless told
};

// Makes one of `kind` at `path` (a device only root may make). Returns why it
// could not, or "".
std::string make_special(const Special& kind, const std::string& path) {
  if (kind.type == S_IFSOCK) {
    mvtest::make_socket(path);
    return {};
  }
  const int rc = kind.type == S_IFIFO ? ::mkfifo(path.c_str(), 0666)
                                      : ::mknod(path.c_str(), kind.type | 0600, kind.numbers);
  return rc == 0 ? std::string() : std::strerror(errno);
}

// Whether `path` is still a special file of `kind` (a device still with its
// numbers).
bool still_special(const Special& kind, const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || (st.st_mode & S_IFMT) != kind.type) return false;
  return (kind.type != S_IFCHR && kind.type != S_IFBLK) || st.st_rdev == kind.numbers;
}

struct OutputRow {
  std::vector<std::string> argv;  // as Row's, <out> and <data> standing for those places too
  std::string output;             // the file the command replaces whole
  std::string err;                // the whole of stderr; <why> for what stands there
};

// Every output of every command that writes one: the graph and the files
// beside it, td's graph, audit's report and context file.
const OutputRow OUTPUT_ROWS[] = {
    {{"plotwick", "--root", "<proj>", "--out", "<out>/g.json"},
     "<out>/g.json",
     "plotwick: error: <errno><why>: '<out>/g.json'\n"},
    {{"plotwick", "--root", "<proj>", "--out", "<out>/g.json"},
     "<out>/symbol_index.json",
     "plotwick: error: <errno><why>: '<out>/symbol_index.json'\n"},
    {{"plotwick", "--root", "<proj>", "--force-sqlite", "--out", "<out>/g.json"},
     "<out>/info_graph.db",
     "plotwick: error: <errno><why>: '<out>/info_graph.db'\n"},
    {{"plotwick", "--root", "<proj>", "--force-sqlite", "--out", "<out>/g.json"},
     "<out>/symbol_index.json",
     "plotwick: error: <errno><why>: '<out>/symbol_index.json'\n"},
    {{"plotwick_ast", "--root", "<proj>", "--out", "<out>/g.json"},
     "<out>/g.json",
     "plotwick_ast: error: <errno><why>: '<out>/g.json'\n"},
    {{"plotwick_ast", "--root", "<proj>", "--out", "<out>/g.json"},
     "<out>/symbol_index.json",
     "plotwick_ast: error: <errno><why>: '<out>/symbol_index.json'\n"},
    {{"plotwick_ast", "--root", "<proj>", "--compare", "--out", "<out>/g.json"},
     "<out>/info_graph_regex.json",
     "plotwick_ast: error: <errno><why>: '<out>/info_graph_regex.json'\n"},
    {{"td", "scan", "--root", "<proj>", "--out", "<out>/g.json"},
     "<out>/g.json",
     "td: error: cannot write <out>/g.json: <why>: name another place with --out\n"},
    {{"td", "scan", "--root", "<proj>"},
     "<data>/info_graph.json",
     "td: error: cannot write <data>/info_graph.json: <why>: name another place with --out\n"},
    {{"audit", "--root", "<proj>"},
     "<proj>/.tandrel/audit_report.json",
     "audit: error: <errno><why>: '<proj>/.tandrel/audit_report.json'\n"},
    {{"audit", "--root", "<proj>", "--out", "<out>/report.json"},
     "<out>/report.json",
     "audit: error: <errno><why>: '<out>/report.json'\n"},
    {{"audit", "--root", "<proj>"},
     "<proj>/.tandrel/AUDIT_CONTEXT.md",
     "audit: error: <errno><why>: '<proj>/.tandrel/AUDIT_CONTEXT.md'\n"},
};

// What a row puts at its output before the command runs, and what the
// refusing line says of it.
struct Standing {
  std::string name;  // for the failure messages
  std::string why;   // the line's reason
  // Puts it at `output` of place `p` (asserting as it goes).
  std::function<void(const Place& p, const std::string& output)> make;
  // Whether it stands there unchanged after the command.
  std::function<bool(const Place& p, const std::string& output)> kept;
  bool stdout_to_file = false;  // the command's standard output a file of the place's
  // The errno of the reason, where it has one: a line worded as Python
  // words an OSError gives it before the reason ("[Errno 21] ").
  int err = 0;
};

// Each row with `standing` at its output: the command ends with one line
// naming the path and what stands there, status 1, before anything is
// scanned; what stood there stays as it was, and nothing is written beside it.
void expect_outputs_kept(const Standing& standing) {
  for (const OutputRow& row : OUTPUT_ROWS) {
    Place p;
    const std::string output = fill(row.output, p);
    const std::string what =
        fill(::testing::PrintToString(row.argv), p) + " with " + standing.name + " at " + output;
    mvtest::own_command(p.dir.path, row.argv[0]);
    mvtest::make_dirs(p.out);
    mvtest::make_dirs(p.data);
    const std::string stdout_file = standing.stdout_to_file ? p.dir / "stdout.txt" : "";
    if (!stdout_file.empty()) mvtest::write_file(stdout_file, "");
    standing.make(p, output);
    if (::testing::Test::HasFatalFailure()) return;
    const std::set<std::string> before = tree(p.dir.path);

    const std::optional<mvtest::RunResult> ran = run_row(p, row.argv, false, what, stdout_file);
    ASSERT_TRUE(ran) << what;
    std::string err = fill(row.err, p);
    err.replace(err.find("<why>"), 5, standing.why);
    if (const std::size_t at = err.find("<errno>"); at != std::string::npos)
      err.replace(at, 7,
                  standing.err ? "[Errno " + std::to_string(standing.err) + "] " : std::string());
    EXPECT_EQ(ran->status, 1) << what << "\n" << ran->err;
    EXPECT_EQ(ran->err, err) << what;
    EXPECT_EQ(ran->out, "") << what;
    if (!stdout_file.empty()) {
      EXPECT_EQ(mvtest::read_file(stdout_file), "") << what;
    }
    EXPECT_TRUE(standing.kept(p, output)) << what;
    EXPECT_EQ(tree(p.dir.path), before) << what;
  }
}

// Whether `link` is still a link that reads `target`.
bool still_links_to(const std::string& link, const std::string& target) {
  std::error_code ec;
  return sfs::is_symlink(sfs::symlink_status(link, ec)) &&
         sfs::read_symlink(link, ec).string() == target;
}

// A special file of `kind` at the output.
Standing special_at_output(const Special& kind) {
  return {kind.name, std::string("Is ") + kind.name,
          [kind](const Place&, const std::string& output) {
            ASSERT_EQ(make_special(kind, output), "") << output;
          },
          [kind](const Place&, const std::string& output) { return still_special(kind, output); }};
}

// A link at the output to a special file of `kind` elsewhere: at `target`
// where one is named (which is there already), else one made for the row.
Standing link_to_special(const Special& kind, const std::string& target = {}) {
  auto target_of = [target](const Place& p) {
    return target.empty() ? p.dir / "elsewhere" : target;
  };
  return {std::string("a link to ") + kind.name, std::string("Is a symbolic link to ") + kind.name,
          [kind, target, target_of](const Place& p, const std::string& output) {
            if (target.empty()) {
              ASSERT_EQ(make_special(kind, target_of(p)), "") << output;
            }
            mvtest::symlink(target_of(p), output);
          },
          [kind, target_of](const Place& p, const std::string& output) {
            return still_special(kind, target_of(p)) && still_links_to(output, target_of(p));
          }};
}

void expect_special_outputs_kept(const Special& kind) {
  expect_outputs_kept(special_at_output(kind));
  expect_outputs_kept(link_to_special(kind));
}

// The first block device under /dev (in name order, links not followed), or
// "" where there is none.
std::string first_block_device() {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = sfs::recursive_directory_iterator(
           "/dev", sfs::directory_options::skip_permission_denied, ec);
       !ec && it != sfs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_block_file(ec) && !it->is_symlink(ec)) found.push_back(it->path().string());
  }
  std::sort(found.begin(), found.end());
  return found.empty() ? std::string() : found.front();
}

// Runs `row` unprivileged with its standard output a file: it is refused
// as the row says, writes nothing there and leaves the place's tree as it
// was.
void expect_refused_quietly(const Place& p, const Row& row, const std::string& what) {
  const std::string stdout_file = p.dir / "stdout.txt";
  mvtest::write_file(stdout_file, "");
  const std::set<std::string> before = tree(p.dir.path);
  const std::optional<mvtest::RunResult> ran = run_row(p, row.argv, true, what, stdout_file);
  if (!ran) return;
  EXPECT_EQ(ran->status, row.status) << what << "\n" << ran->err;
  EXPECT_EQ(ran->err, fill(row.err, p)) << what;
  EXPECT_EQ(mvtest::read_file(stdout_file), "") << what;
  EXPECT_EQ(tree(p.dir.path), before) << what;
}

}  // namespace

// A FIFO or a socket at an output, or at the end of a link there, is never
// replaced by a regular file: what reads or serves it would break.
TEST(UnusablePlaces, AFifoOrASocketAtAnOutputIsNotReplaced) {
  expect_special_outputs_kept({"a FIFO", S_IFIFO});
  expect_special_outputs_kept({"a socket", S_IFSOCK});
}

// Nor a device: `--out /dev/null` would otherwise leave the system without
// it (a run as root, as in CI and containers, may replace it).
TEST(UnusablePlaces, ADeviceAtAnOutputIsNotReplaced) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may make a device (mknod)";
  mvtest::TempDir probe;
  const Special device{"a character device", S_IFCHR};
  if (const std::string failed = make_special(device, probe / "null"); !failed.empty())
    GTEST_SKIP() << "no device can be made here (mknod: " << failed << ")";
  expect_special_outputs_kept(device);
}

// A block device likewise: a link at the output to the system's first one
// (which anyone may make), and one made at the output (only root may). The
// one made has numbers of no device (major 0): a writer that opened it in
// place, as the SQLite store is opened, would meet ENXIO, not a disk.
TEST(UnusablePlaces, ABlockDeviceAtAnOutputIsNotReplaced) {
  const std::string system_device = first_block_device();
  if (system_device.empty()) GTEST_SKIP() << "no block device under /dev to link to";
  struct stat st;
  ASSERT_EQ(::stat(system_device.c_str(), &st), 0) << system_device;
  expect_outputs_kept(link_to_special({"a block device", S_IFBLK, st.st_rdev}, system_device));
  if (::geteuid() != 0)
    GTEST_SKIP() << "links to " << system_device
                 << " checked; only root may make a block device at an output (mknod)";
  const Special no_device{"a block device", S_IFBLK, ::makedev(0, 0)};
  mvtest::TempDir probe;
  if (const std::string failed = make_special(no_device, probe / "block"); !failed.empty())
    GTEST_SKIP() << "links to " << system_device
                 << " checked; no block device can be made here (mknod: " << failed << ")";
  expect_outputs_kept(special_at_output(no_device));
}

// An output that names a descriptor (/dev/stdout, /proc/self/fd/1, or a
// link to one) is no place but whatever the descriptor holds: with standard
// output a file, a writer that took it for a link to that file would rename
// its output over the link (as root over the system's /dev/stdout) and write
// the rest beside it. It is refused as a device is.
TEST(UnusablePlaces, AnOutputThatNamesADescriptorIsNotReplaced) {
  const std::string fd1 = "/proc/self/fd/1";
  expect_outputs_kept(
      {"a link to " + fd1, "Is a symbolic link to a file descriptor",
       [fd1](const Place&, const std::string& output) { mvtest::symlink(fd1, output); },
       [fd1](const Place&, const std::string& output) { return still_links_to(output, fd1); },
       true});
  // The system's own names given as the output, run as a user who could not
  // replace them should the check fail.
  const std::string stdout_link = "/dev/stdout";
  std::error_code ec;
  const std::string stdout_target = sfs::read_symlink(stdout_link, ec).string();
  if (ec) GTEST_SKIP() << "links to " << fd1 << " checked; " << stdout_link << " is no link here";
  const Row rows[] = {
      {{"plotwick", "--root", "<proj>", "--out", "/dev/stdout"},
       1,
       "plotwick: error: Is a symbolic link to a file descriptor: '/dev/stdout'\n"},
      {{"plotwick_ast", "--root", "<proj>", "--out", "/proc/self/fd/1"},
       1,
       "plotwick_ast: error: Is a file descriptor: '/proc/self/fd/1'\n"},
      {{"td", "scan", "--root", "<proj>", "--out", "/dev/stdout"},
       1,
       "td: error: cannot write /dev/stdout: Is a symbolic link to a file descriptor: name "
       "another place with --out\n"},
      {{"audit", "--root", "<proj>", "--out", "/dev/fd/1"},
       1,
       "audit: error: Is a file descriptor: '/dev/fd/1'\n"},
  };
  for (const Row& row : rows) {
    Place p;
    const std::string what = fill(::testing::PrintToString(row.argv), p);
    mvtest::own_command(p.dir.path, row.argv[0]);
    mvtest::make_dirs(p.data);
    ASSERT_EQ(::chmod(p.data.c_str(), 0777), 0);
    expect_refused_quietly(p, row, what);
    EXPECT_TRUE(still_links_to(stdout_link, stdout_target)) << what;
  }
}

// The same names with a trailing slash ("/dev/stdout/", a link to
// /proc/self/fd/1 written "LINK/") lead where they lead without it: audit
// refuses them with one line before the checks, as the other writers do,
// instead of failing on the write after them.
TEST(UnusablePlaces, AnOutputThatNamesADescriptorWithATrailingSlashIsRefusedFirst) {
  std::error_code ec;
  if (!sfs::is_symlink(sfs::symlink_status("/dev/stdout", ec)))
    GTEST_SKIP() << "/dev/stdout is no link here";
  const Row rows[] = {
      {{"audit", "--root", "<proj>", "--out", "LINK/"},
       1,
       "audit: error: Is a symbolic link to a file descriptor: 'LINK'\n"},
      {{"audit", "--root", "<proj>", "--out", "/dev/stdout/"},
       1,
       "audit: error: Is a symbolic link to a file descriptor: '/dev/stdout'\n"},
      {{"audit", "--root", "<proj>", "--out", "<work>/LINK//"},
       1,
       "audit: error: Is a symbolic link to a file descriptor: '<work>/LINK'\n"},
      {{"plotwick", "--root", "<proj>", "--out", "LINK/"},
       1,
       "plotwick: error: Is a symbolic link to a file descriptor: 'LINK'\n"},
  };
  for (const Row& row : rows) {
    Place p;
    const std::string what = fill(::testing::PrintToString(row.argv), p);
    mvtest::own_command(p.dir.path, row.argv[0]);
    mvtest::symlink("/proc/self/fd/1", p.work + "/LINK");
    expect_refused_quietly(p, row, what);
  }
}

namespace {

// A directory elsewhere in the place, holding a file of its own; a link to
// it, or a link to that link, stands where a row names.
const char* const HELD = "/kept.txt";
std::string elsewhere_dir(const Place& p) { return p.dir / "elsewhere"; }
void make_elsewhere_dir(const Place& p) { mvtest::write_file(elsewhere_dir(p) + HELD, "kept\n"); }
bool holds_its_file(const std::string& dir) {
  return mvtest::exists(dir + HELD) && mvtest::read_file(dir + HELD) == "kept\n";
}

// A directory at the output, or a link there that leads to one through
// `hops` links (0: the directory itself).
Standing directory_at_output(int hops) {
  const std::string name = hops == 0   ? "a directory"
                           : hops == 1 ? "a link to a directory"
                                       : "a link to a link to a directory";
  auto first_link = [hops](const Place& p) { return hops == 1 ? elsewhere_dir(p) : p.dir / "hop"; };
  return {name,
          "Is a directory",
          [hops, first_link](const Place& p, const std::string& output) {
            if (hops == 0) {
              mvtest::write_file(output + HELD, "kept\n");
              return;
            }
            make_elsewhere_dir(p);
            if (hops == 2) mvtest::symlink(elsewhere_dir(p), first_link(p));
            mvtest::symlink(first_link(p), output);
          },
          [hops, first_link](const Place& p, const std::string& output) {
            if (hops == 0) {
              std::error_code ec;
              return sfs::is_directory(sfs::symlink_status(output, ec)) && holds_its_file(output);
            }
            return still_links_to(output, first_link(p)) && holds_its_file(elsewhere_dir(p));
          },
          false,
          EISDIR};
}

}  // namespace

// A directory at an output, or a link there that leads to one, takes no
// file in its place: the command ends before the scan (audit: before its
// checks) with the line a directory there gets, and the link stays, where a
// rename over it would have dropped it and put the output in its place.
TEST(UnusablePlaces, ADirectoryOrALinkToOneAtAnOutputIsNotReplaced) {
  for (const int hops : {0, 1, 2}) expect_outputs_kept(directory_at_output(hops));
}

// Named with a trailing slash ("LINK/", "DIR/"), an output names the
// directory and is refused as it is, with the path as the writers take it
// (without the slash), before the scan or the audit's checks.
TEST(UnusablePlaces, AnOutputThatNamesADirectoryWithATrailingSlashIsRefusedFirst) {
  const std::string plotwick_isdir = "plotwick: error: [Errno 21] Is a directory: ";
  const Row rows[] = {
      {{"plotwick", "--root", "<proj>", "--out", "LINK/"}, 1, plotwick_isdir + "'LINK'\n"},
      {{"plotwick", "--root", "<proj>", "--out", "HOP/"}, 1, plotwick_isdir + "'HOP'\n"},
      {{"plotwick_ast", "--root", "<proj>", "--out", "<work>/LINK//"},
       1,
       "plotwick_ast: error: [Errno 21] Is a directory: '<work>/LINK'\n"},
      {{"td", "scan", "--root", "<proj>", "--out", "LINK/"},
       1,
       "td: error: cannot write <work>/LINK: Is a directory: name another place with --out\n"},
      {{"td", "scan", "--root", "<proj>", "--out", "HOP/"},
       1,
       "td: error: cannot write <work>/HOP: Is a directory: name another place with --out\n"},
      {{"audit", "--root", "<proj>", "--out", "LINK/"},
       1,
       "audit: error: [Errno 21] Is a directory: 'LINK'\n"},
      {{"audit", "--root", "<proj>", "--out", "HOP/"},
       1,
       "audit: error: [Errno 21] Is a directory: 'HOP'\n"},
      {{"audit", "--root", "<proj>", "--out", "isdir/"},
       1,
       "audit: error: [Errno 21] Is a directory: 'isdir'\n"},
      {{"audit", "--root", "<proj>", "--out", "<work>/isdir//"},
       1,
       "audit: error: [Errno 21] Is a directory: '<work>/isdir'\n"},
  };
  for (const Row& row : rows) {
    Place p;
    const std::string what = fill(::testing::PrintToString(row.argv), p);
    mvtest::own_command(p.dir.path, row.argv[0]);
    mvtest::make_dirs(p.data);
    make_elsewhere_dir(p);
    mvtest::symlink(elsewhere_dir(p), p.work + "/LINK");
    mvtest::symlink(p.work + "/LINK", p.work + "/HOP");
    const std::set<std::string> before = tree(p.dir.path);

    const std::optional<mvtest::RunResult> ran = run_row(p, row.argv, false, what);
    ASSERT_TRUE(ran) << what;
    EXPECT_EQ(ran->status, row.status) << what << "\n" << ran->err;
    EXPECT_EQ(ran->err, fill(row.err, p)) << what;
    EXPECT_EQ(ran->out, "") << what;
    EXPECT_TRUE(still_links_to(p.work + "/LINK", elsewhere_dir(p))) << what;
    EXPECT_TRUE(still_links_to(p.work + "/HOP", p.work + "/LINK")) << what;
    EXPECT_TRUE(holds_its_file(elsewhere_dir(p))) << what;
    EXPECT_EQ(tree(p.dir.path), before) << what;
  }
}
