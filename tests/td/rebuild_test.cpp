// Rebuilds of td's graph: what they leave in the data directory (nothing of
// their own, nothing stale), how signals and a file-size limit end them, how
// far the prompt hook's rebuild goes, and the graph prime lists when the
// rebuilt one cannot be stored. The commands run from a private copy of the
// command directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "common/fs.hpp"
#include "common/json.hpp"
#include "support/test_support.hpp"
#include "td/graph.hpp"
#include "td/prime.hpp"

using mv::json::Value;

namespace {

struct Install {
  mvtest::TempDir dir;
  std::string bin = mvtest::copy_bin_dir(dir.path);
  std::string data = bin + "/data";
  std::string graph_json = data + "/info_graph.json";
  std::string project = dir / "project";
  std::string other = dir / "other";

  Install() {
    mvtest::write_file(project + "/billing/invoice.py", "def make_invoice():\n    pass\n");
    mvtest::write_file(other + "/lib/router.js", "function route(p) {\n  return p;\n}\n");
  }

  mvtest::RunResult run(const std::string& cmd, std::vector<std::string> args,
                        mvtest::RunOptions opts = {}) {
    args.insert(args.begin(), bin + "/" + cmd);
    if (opts.cwd.empty()) opts.cwd = dir.path;
    for (const char* name : {"TD_QUERY", "TANDREL_PROJECT_ROOT", "TD_CAPABILITY_INDEX"})
      if (!opts.env.count(name)) opts.env[name] = std::nullopt;
    return mvtest::run(args, opts);
  }
  mvtest::RunResult prime(const std::string& root, mvtest::RunOptions opts = {}) {
    opts.env["TANDREL_PROJECT_ROOT"] = root;
    return run("td", {"prime", "--query", "invoice route"}, opts);
  }
  // The other project's graph, installed as td's.
  void install_other_graph() {
    ASSERT_EQ(run("td", {"scan", "--root", other}).status, 0);
    ASSERT_EQ(Value::parse(mvtest::read_file(graph_json))["root"], other);
  }
  std::vector<std::string> temporary_graphs() const {
    std::vector<std::string> out;
    std::vector<mv::fs::DirEntry> entries;
    mv::fs::list_dir(data, entries);
    for (const auto& e : entries)
      if (mv::td::is_temporary_graph(e.name, "info_graph.json")) out.push_back(e.name);
    std::sort(out.begin(), out.end());
    return out;
  }
};

// The file's last write `seconds` before `now` (default: the clock's now).
void set_age(const std::string& path, std::time_t seconds, std::time_t now = std::time(nullptr)) {
  const std::time_t t = now - seconds;
  const struct utimbuf times { t, t };
  ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

// The root a graph file records; "" when the path holds no regular file
// with a JSON object that records one.
std::string recorded_root(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  const std::string text = mvtest::read_file(path);
  if (!Value::accept(text)) return "";
  const Value g = Value::parse(text);
  return g.is_object() && g.contains("root") && g["root"].is_string() ? g["root"].get<std::string>()
                                                                      : "";
}

// A project whose graph takes a while to write: many files near the size
// of text a file node keeps.
void write_large_project(const std::string& root, int files) {
  for (int i = 0; i < files; ++i) {
    const std::string text =
        "def f" + std::to_string(i) + "():\n    return 1\n# " + std::string(20000, 'x') + "\n";
    mvtest::write_file(root + "/pkg" + std::to_string(i / 100) + "/m" + std::to_string(i) + ".py",
                       text);
  }
}

// td prime started in the background for `root` (its output dropped), with
// the signals the test sends at their default action.
pid_t start_prime(const Install& in, const std::string& root) {
  const std::string td = in.bin + "/td";
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) ::signal(sig, SIG_DFL);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::setenv("TANDREL_PROJECT_ROOT", root.c_str(), 1);
    ::unsetenv("TD_QUERY");
    ::unsetenv("TD_CAPABILITY_INDEX");
    ::execl(td.c_str(), td.c_str(), "prime", "--query", "f1", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// Waits until the process `pid` has created its temporary graph; false when
// it ended first (the process is then reaped, its status in `status`).
bool wait_for_own_file(const Install& in, pid_t pid, int& status) {
  const std::string own = mv::td::temporary_graph_path(in.graph_json, pid);
  for (;;) {
    if (mvtest::exists(own)) return true;
    if (::waitpid(pid, &status, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

}  // namespace

TEST(TdRebuild, TemporaryGraphNames) {
  struct Case {
    const char* name;
    bool temporary;
  };
  const std::vector<Case> cases = {
      {".info_graph.json.build-4242", true},                // a rebuild's own file
      {"..info_graph.json.build-4242.tmp-ab12cd34", true},  // the atomic writer's beside it
      {".info_graph.json.tmp-ab12cd34", true},              // the atomic writer's beside the graph
      {"..info_graph.json.build-4242", false},              // no writer names a file so
      {"info_graph.json", false},
      {"info_graph.json.build-4242", false},
      {".info_graph.json", false},
      {".other.json.build-4242", false},
      {".info_graph.db.build-4242", false},
      {"action_events.jsonl", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mv::td::is_temporary_graph(c.name, "info_graph.json"), c.temporary) << c.name;
  EXPECT_EQ(mv::td::temporary_graph_path("/d/data/info_graph.json", 17),
            "/d/data/.info_graph.json.build-17");
}

// Against one fixed `now`: a temporary graph last written exactly ten
// minutes before it stays, one a second older goes.
TEST(TdRebuild, StaleTemporaryGraphsGoFreshOnesStay) {
  mvtest::TempDir d;
  const std::string graph = d / "info_graph.json";
  const std::time_t now = 1767225600;  // 2026-01-01 00:00:00 UTC
  struct Case {
    const char* name;
    std::time_t age;
    bool goes;
  };
  const std::vector<Case> cases = {
      {".info_graph.json.build-11", 11 * 60, true},
      {"..info_graph.json.build-12.tmp-x", 24 * 3600, true},
      {".info_graph.json.tmp-y", 601, true},
      {".info_graph.json.build-17", 601, true},
      {".info_graph.json.build-18", 600, false},
      {".info_graph.json.build-13", 9 * 60, false},  // a rebuild may still be writing it
      {".info_graph.json.build-14", 0, false},
      {"info_graph.json", 24 * 3600, false},
      {"notes.build-15", 24 * 3600, false},
  };
  for (const Case& c : cases) {
    mvtest::write_file(d / c.name, "x");
    set_age(d / c.name, c.age, now);
  }
  // A directory of such a name is nobody's graph.
  mvtest::make_dirs(d / ".info_graph.json.build-16");
  set_age(d / ".info_graph.json.build-16", 3600, now);
  EXPECT_EQ(mv::td::remove_stale_temporary_graphs(graph, now), 4);
  for (const Case& c : cases) EXPECT_EQ(mvtest::exists(d / c.name), !c.goes) << c.name;
  EXPECT_TRUE(mvtest::exists(d / ".info_graph.json.build-16"));
  // No directory: nothing to do.
  EXPECT_EQ(mv::td::remove_stale_temporary_graphs(d / "none/info_graph.json", 0), 0);
}

// Every command that rebuilds the graph sweeps the data directory first.
TEST(TdRebuild, EveryRebuildRemovesStaleTemporaryGraphs) {
  struct Case {
    const char* what;
    std::string cmd;
    std::vector<std::string> args;
  };
  for (int i = 0; i < 5; ++i) {
    Install in;
    in.install_other_graph();
    const std::vector<Case> cases = {
        {"prime", "td", {"prime"}},
        {"scan", "td", {"scan", "--root", in.project}},
        {"retrieve of a missing graph", "td", {"retrieve", "--query", "invoice"}},
        {"tdc-claude", "tdc-claude", {"--dry-run", "-r", in.project, "invoice"}},
        {"bundlet", "bundlet", {"invoice", in.project}},
    };
    const Case& c = cases[i];
    if (c.what == std::string("retrieve of a missing graph")) std::remove(in.graph_json.c_str());
    const std::string stale = in.data + "/.info_graph.json.build-999999";
    const std::string fresh = in.data + "/.info_graph.json.build-999998";
    mvtest::write_file(stale, "{");
    set_age(stale, 3600);
    mvtest::write_file(fresh, "{");
    auto r = in.run(c.cmd, c.args, {.env = {{"TANDREL_PROJECT_ROOT", in.project}}});
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(in.temporary_graphs(), std::vector<std::string>{".info_graph.json.build-999998"})
        << c.what;
    EXPECT_EQ(Value::parse(mvtest::read_file(in.graph_json))["root"], in.project) << c.what;
  }
}

// SIGTERM, SIGHUP and SIGINT end a rebuild as they would any process, its
// temporary graph removed first.
TEST(TdRebuild, EndingSignalsRemoveTheRebuildsOwnFile) {
  Install in;
  write_large_project(in.project, 300);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    bool caught = false;
    for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
      std::remove(in.graph_json.c_str());
      const pid_t pid = start_prime(in, in.project);
      int status = 0;
      if (!wait_for_own_file(in, pid, status)) continue;  // too late: try again
      caught = true;
      ::kill(pid, sig);
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      // Finished before the signal came: no file either way, but try again.
      if (!WIFSIGNALED(status)) {
        caught = false;
      } else {
        EXPECT_EQ(WTERMSIG(status), sig);
      }
      EXPECT_EQ(in.temporary_graphs(), std::vector<std::string>{}) << strsignal(sig);
    }
    EXPECT_TRUE(caught) << "no rebuild was caught writing for " << strsignal(sig);
  }
}

// 100 rebuilds killed with SIGKILL (which no process can clean up after),
// then one prime: nothing older than ten minutes remains.
TEST(TdRebuild, KilledRebuildsLeaveNothingPastTheNextRebuild) {
  Install in;
  write_large_project(in.project, 30);
  int left = 0;
  for (int round = 0; round < 100; ++round) {
    std::remove(in.graph_json.c_str());  // each prime rebuilds
    const pid_t pid = start_prime(in, in.project);
    int status = 0;
    if (wait_for_own_file(in, pid, status)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ++left;
    }
  }
  const std::vector<std::string> leftovers = in.temporary_graphs();
  ASSERT_GT(leftovers.size(), 0u) << "no rebuild was killed while writing";
  EXPECT_LE(leftovers.size(), static_cast<std::size_t>(left));
  for (const auto& name : leftovers) set_age(in.data + "/" + name, 11 * 60);
  std::remove(in.graph_json.c_str());
  auto r = in.prime(in.project);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(in.temporary_graphs(), std::vector<std::string>{});
  EXPECT_EQ(Value::parse(mvtest::read_file(in.graph_json))["root"], in.project);
}

// The command line of each command that rebuilds td's graph for `project`
// and lists its files ("invoice" the question).
std::vector<std::string> rebuilding_command(const std::string& cmd, const std::string& project) {
  if (cmd == "bundlet") return {"bundlet", "invoice", project};
  if (cmd == "tdc-claude") return {"tdc-claude", "--dry-run", "-r", project, "invoice"};
  if (cmd == "td retrieve") return {"td", "retrieve", "--query", "invoice"};
  return {"td", "prime", "--query", "invoice"};
}

// A graph that cannot be stored: prime lists the files of the scan all the
// same and says so in one line of its block; retrieve, bundlet and
// tdc-claude list or pack them, with one line on stderr. The installed graph
// stays as it was, and no temporary file is left behind.
TEST(TdRebuild, EveryCommandUsesAGraphItCannotStore) {
  enum class Place { SizeLimit, DataIsAFile, ReadOnlyInstall, FifoAtTheGraph };
  struct Case {
    const char* what;
    Place place;
    const char* why;  // in the line that says so
  };
  const std::vector<Case> cases = {
      {"file-size limit", Place::SizeLimit, "File too large"},
      {"data directory that is a file", Place::DataIsAFile, "File exists"},
      // The command directory may not be written (installed by another
      // user, or mounted read-only); as root the command runs as nobody.
      {"read-only installation", Place::ReadOnlyInstall, "Permission denied"},
      // a FIFO where the graph goes is never replaced by it
      {"FIFO at the graph", Place::FifoAtTheGraph, "Is a FIFO"},
  };
  struct Command {
    const char* cmd;               // as rebuilding_command names it ("td" is prime)
    bool told_in_output;           // prime's block says so, else a line on stderr
    bool rebuilds_another = true;  // another project's graph is replaced (else only a missing one)
  };
  const std::vector<Command> commands = {
      {"td", true}, {"td retrieve", false, false}, {"bundlet", false}, {"tdc-claude", false}};
  for (const Case& c : cases) {
    for (const Command& cmd : commands) {
      const std::string what = c.what + std::string(", ") + cmd.cmd;
      // (retrieve rebuilds only a graph that is missing)
      if (c.place == Place::FifoAtTheGraph && !cmd.rebuilds_another) continue;
      Install in;
      std::string installed;
      std::vector<std::string> args = rebuilding_command(cmd.cmd, in.project);
      args[0] = in.bin + "/" + args[0];
      std::string limit = "";
      if (c.place == Place::SizeLimit) {
        if (cmd.rebuilds_another) {
          in.install_other_graph();
          installed = mvtest::read_file(in.graph_json);
        }
        // 4 blocks: the graph of the project is larger.
        mvtest::write_file(in.project + "/billing/big.py", std::string(8000, '#') + "\n");
        limit = "ulimit -f 4 && ";
      } else if (c.place == Place::DataIsAFile) {
        mvtest::write_file(in.data, "not a directory");
      } else if (c.place == Place::FifoAtTheGraph) {
        mvtest::make_dirs(in.data);
        ASSERT_EQ(::mkfifo(in.graph_json.c_str(), 0644), 0);
      }
      args.insert(args.begin(), {"sh", "-c", limit + "exec \"$0\" \"$@\""});
      if (c.place == Place::ReadOnlyInstall) {
        ASSERT_EQ(::chmod(in.dir.path.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(in.bin.c_str(), 0555), 0);
        if (::geteuid() == 0)
          args.insert(args.begin(),
                      {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
      }
      const mvtest::RunResult r =
          mvtest::run(args, {.cwd = in.dir.path,
                             .env = {{"TANDREL_PROJECT_ROOT", in.project},
                                     {"TD_QUERY", std::nullopt},
                                     {"TD_CAPABILITY_INDEX", std::nullopt}}});
      EXPECT_EQ(r.status, 0) << what << ": " << r.err;
      EXPECT_NE(r.out.find("billing/invoice.py"), std::string::npos) << what << ": " << r.out;
      // The one line that says so: in prime's block, else on stderr.
      const std::string& told = cmd.told_in_output ? r.out : r.err;
      std::size_t notes = 0;
      for (std::size_t at = 0; (at = told.find("could not be saved", at)) != std::string::npos;
           ++at)
        ++notes;
      EXPECT_EQ(notes, 1u) << what << ": " << told;
      const std::size_t line =
          cmd.told_in_output ? told.find("- (td's graph of " + in.project + " could not be saved")
                             : told.find("could not be saved");
      EXPECT_NE(line, std::string::npos) << what << ": " << told;
      if (line != std::string::npos) {
        EXPECT_NE(told.substr(line, told.find('\n', line) - line).find(c.why), std::string::npos)
            << what << ": " << told;
      }
      struct stat st;
      if (c.place == Place::FifoAtTheGraph) {
        EXPECT_TRUE(::lstat(in.graph_json.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << what;
      } else if (installed.empty()) {
        EXPECT_FALSE(mvtest::exists(in.graph_json)) << what;
      } else {
        EXPECT_EQ(mvtest::read_file(in.graph_json), installed) << what;
      }
      EXPECT_EQ(in.temporary_graphs(), std::vector<std::string>{}) << what;
      if (c.place == Place::ReadOnlyInstall) {
        EXPECT_FALSE(mvtest::exists(in.data)) << what;
      }
    }
  }
}

// The graph of a scan that could not be stored is what the stored file
// would have given.
TEST(TdRebuild, UnsavedGraphReadsAsTheStoredOne) {
  Install in;
  mvtest::write_file(in.dir / "plain", "x");
  const auto options = [&](const std::string& graph_json, const std::string& data) {
    return mv::td::GraphOptions{.graph_json = graph_json,
                                .data_dir = data,
                                .root = in.project,
                                .rebuild = mv::td::Rebuild::IfNotForRoot,
                                .keep_unsaved = true};
  };
  mv::td::LoadedGraph unsaved =
      mv::td::load_graph(options(in.dir / "plain/data/info_graph.json", in.dir / "plain/data"));
  EXPECT_NE(unsaved.unsaved.find("plain"), std::string::npos) << unsaved.unsaved;
  mv::td::LoadedGraph stored = mv::td::load_graph(options(in.graph_json, in.data));
  EXPECT_EQ(stored.unsaved, "");
  ASSERT_TRUE(unsaved.graph);
  ASSERT_TRUE(stored.graph);
  ASSERT_EQ(unsaved.graph->nodes.size(), stored.graph->nodes.size());
  ASSERT_GT(stored.graph->nodes.size(), 0u);
  for (std::size_t i = 0; i < stored.graph->nodes.size(); ++i) {
    EXPECT_EQ(unsaved.graph->nodes[i].kw_blob, stored.graph->nodes[i].kw_blob.view());
    EXPECT_EQ(mv::td::node_dict(*unsaved.graph, i, true),
              mv::td::node_dict(*stored.graph, i, true));
  }
  for (std::size_t i = 0; i < stored.graph->edges.size(); ++i)
    EXPECT_EQ(mv::td::edge_dict(*unsaved.graph, i), mv::td::edge_dict(*stored.graph, i));
  // Without the option the failure is the caller's.
  mv::td::GraphOptions kept_nowhere =
      options(in.dir / "plain/data/info_graph.json", in.dir / "plain/data");
  kept_nowhere.keep_unsaved = false;
  EXPECT_THROW(mv::td::load_graph(kept_nowhere), std::runtime_error);
}

// A session started in the home directory or in "/" is not scanned in the
// prompt hook: the block says where to start Claude Code instead, also with
// another project's graph installed (no `td scan --root /` advised).
TEST(TdRebuild, PrimeDoesNotScanHomeOrTheFileSystem) {
  struct Case {
    const char* what;
    bool named;  // TANDREL_PROJECT_ROOT names the directory (else the working directory)
    bool root;   // "/" (else the home directory)
    bool other_graph = false;  // another project's graph is installed
  };
  const std::vector<Case> cases = {
      {"named home", true, false},
      {"home as the working directory", false, false},
      {"named /", true, true},
      {"/ as the working directory", false, true},
      {"home as the working directory, another project's graph", false, false, true},
      {"/ as the working directory, another project's graph", false, true, true},
  };
  for (const Case& c : cases) {
    Install in;
    if (c.other_graph) in.install_other_graph();
    const std::string home = in.dir / "home";
    mvtest::write_file(home + "/notes/todo.py", "def later():\n    pass\n");
    const std::string where = c.root ? "/" : home;
    mvtest::RunOptions o{.cwd = c.named ? in.dir.path : where, .env = {{"HOME", home}}};
    if (c.named) o.env["TANDREL_PROJECT_ROOT"] = where;
    auto r = in.run("td", {"prime", "--query", "todo"}, o);
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_NE(r.out.find("## Relevant Files (Top 0)\n- (Claude Code was started outside a "
                         "project (in " +
                         where +
                         "): td does not scan it; start Claude Code in "
                         "the project's root)\n\n"),
              std::string::npos)
        << c.what << r.out;
    if (c.other_graph)
      EXPECT_EQ(Value::parse(mvtest::read_file(in.graph_json))["root"], in.other) << c.what;
    else
      EXPECT_FALSE(mvtest::exists(in.graph_json)) << c.what;
  }
}

// A project too large for the prompt hook keeps the installed graph; the
// block says how to build it outside the hook.
TEST(TdRebuild, PrimeStopsBeyondItsFileCount) {
  Install in;
  in.install_other_graph();
  const std::string installed = mvtest::read_file(in.graph_json);
  const std::string big = in.dir / "big";
  for (std::size_t i = 0; i <= mv::td::PRIME_REBUILD_MAX_FILES; ++i) {
    const std::string dir = big + "/d" + std::to_string(i / 400);
    if (i % 400 == 0) mvtest::make_dirs(dir);
    const std::string path = dir + "/f" + std::to_string(i) + ".py";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0) << path;
    ::close(fd);
  }
  auto r = in.prime(big);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("## Relevant Files (Top 0)\n- (td's graph of " + big +
                       " is not built inside the prompt hook: it has more than 30000 files to "
                       "scan; build it outside the hook with: td scan --root " +
                       big + ")\n\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("router.js"), std::string::npos) << r.out;
  EXPECT_EQ(mvtest::read_file(in.graph_json), installed);
  EXPECT_EQ(in.temporary_graphs(), std::vector<std::string>{});
}

// A graph that cannot be used counts as missing: prime (for the project it
// is named, or the working directory's), bundlet and tdc-claude rebuild it
// for their project and replace the file, each with one line on stderr that
// names the damage. A directory in its place may hold a user's files, and a
// FIFO is never replaced by a writer: each is left as it was, and the scan
// is used from memory, as when a graph cannot be stored.
TEST(TdRebuild, AnUnusableGraphIsRebuilt) {
  std::string scanned;
  {
    Install in;
    ASSERT_EQ(in.run("td", {"scan", "--root", in.project}).status, 0);
    scanned = mvtest::read_file(in.graph_json);
  }
  struct Damage {
    const char* what;
    std::string text;    // the file's text; a directory or FIFO when empty and named so
    const char* reason;  // in the stderr line
  };
  const std::vector<Damage> damages = {
      {"empty", "", "Expecting value"},
      {"truncated", scanned.substr(0, scanned.size() / 2), "malformed graph file"},
      {"zero-filled", std::string(4096, '\0'), "the top level is not a JSON object"},
      {"an array", "[]", "the top level is not a JSON object"},
      {"nodes that are no list", "{\"nodes\": \"x\", \"edges\": []}", "\"nodes\" is a str"},
      {"a node that is no object", "{\"nodes\": [1], \"edges\": []}", "node 0 is not an object"},
      {"a directory", "", "not a regular file"},
      {"a FIFO", "", "not a regular file"},
  };
  struct Command {
    const char* what;
    const char* cmd;
    bool named;  // TANDREL_PROJECT_ROOT names the project (else it is the working directory)
  };
  const std::vector<Command> commands = {
      {"prime, named", "td", true},
      {"prime in the project", "td", false},
      {"bundlet", "bundlet", false},
      {"tdc-claude", "tdc-claude", false},
  };
  for (const Damage& d : damages) {
    for (const Command& c : commands) {
      const std::string what = d.what + std::string(", ") + c.what;
      Install in;
      mvtest::make_dirs(in.data);
      const std::string kept = in.graph_json + "/notes.txt";
      if (d.what == std::string("a directory"))
        mvtest::write_file(kept, "mine");
      else if (d.what == std::string("a FIFO"))
        ASSERT_EQ(::mkfifo(in.graph_json.c_str(), 0600), 0);
      else
        mvtest::write_file(in.graph_json, d.text);
      std::vector<std::string> args = rebuilding_command(c.cmd, in.project);
      const auto r = in.run(
          args[0], {args.begin() + 1, args.end()},
          {.cwd = in.project,
           .env = {{"TANDREL_PROJECT_ROOT", c.named ? std::optional(in.project) : std::nullopt}}});
      EXPECT_EQ(r.status, 0) << what << ": " << r.err;
      EXPECT_NE(r.out.find("billing/invoice.py"), std::string::npos) << what << r.out;
      std::size_t named = 0;
      for (std::size_t at = 0; (at = r.err.find(d.reason, at)) != std::string::npos; ++at) ++named;
      EXPECT_EQ(named, 1u) << what << ": " << r.err;
      // a directory or a FIFO there is never replaced: the scan is used
      // from memory
      const bool directory = d.what == std::string("a directory");
      if (directory || d.what == std::string("a FIFO")) {
        struct stat st;
        if (directory) {
          EXPECT_EQ(mvtest::read_file(kept), "mine") << what;
        } else {
          EXPECT_TRUE(::lstat(in.graph_json.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << what;
        }
        const std::string& told = c.cmd == std::string("td") ? r.out : r.err;
        EXPECT_NE(told.find("could not be saved (cannot replace " + in.graph_json),
                  std::string::npos)
            << what << ": " << told;
      } else {
        EXPECT_EQ(recorded_root(in.graph_json), in.project) << what;
      }
      EXPECT_EQ(in.temporary_graphs(), std::vector<std::string>{}) << what;
    }
  }
}

// A session whose named project no longer exists (or is no directory) is
// primed all the same: the block says so, and no graph is built or replaced.
TEST(TdRebuild, PrimeSaysWhenTheProjectIsGone) {
  Install in;
  in.install_other_graph();
  const std::string installed = mvtest::read_file(in.graph_json);
  mvtest::write_file(in.dir / "plain.txt", "x");
  struct Case {
    std::string project;
    const char* says;
  };
  const std::vector<Case> cases = {
      {in.dir / "gone", "no longer exists"},
      {in.other + "/lib/gone", "no longer exists"},  // inside the graph's project
      {in.dir / "plain.txt", "is not a directory"},
  };
  for (const Case& c : cases) {
    auto r = in.prime(c.project);
    EXPECT_EQ(r.status, 0) << c.project << ": " << r.err;
    EXPECT_NE(r.out.find("## Relevant Files (Top 0)\n- (the session's project " + c.project + " " +
                         c.says + "; td lists no files for it)\n\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(mvtest::read_file(in.graph_json), installed) << c.project;
  }
}

// The prompt hook's rebuild counts its 20 seconds from the hook's start: one
// started 21 seconds ago gives up at once and says so, one started 19
// seconds ago builds a small project's graph.
TEST(TdRebuild, PrimeRebuildCountsFromTheHooksStart) {
  for (int ago : {21, 19}) {
    Install in;
    const std::string project = mv::fs::resolve(in.project);
    const mv::td::PrimeGraph pg = mv::td::prime_graph(
        {.graph_json = in.graph_json,
         .data_dir = in.data,
         .project = project,
         .named = true,
         .started = std::chrono::steady_clock::now() - std::chrono::seconds(ago)});
    if (ago == 21) {
      EXPECT_FALSE(pg.graph);
      EXPECT_EQ(pg.note, "td's graph of " + project +
                             " is not built inside the prompt hook: its scan takes longer than 20 "
                             "seconds; build it outside the hook with: td scan --root " +
                             project);
      EXPECT_FALSE(mvtest::exists(in.graph_json));
    } else {
      ASSERT_TRUE(pg.graph);
      EXPECT_EQ(pg.note, "");
      EXPECT_EQ(pg.graph->nodes.front().id, "billing/invoice.py");
      EXPECT_EQ(Value::parse(mvtest::read_file(in.graph_json))["root"], project);
    }
  }
}
