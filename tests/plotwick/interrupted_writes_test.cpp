// A command stopped with Ctrl-C (SIGINT) while it scans or writes leaves no
// temporary file beside its outputs, and each output is whole: the one from
// before or the new one. What commands killed outright (SIGKILL, a crash)
// left is swept by the next run once it is ten minutes old. The commands
// run on a generated project whose graph takes a moment to write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/fs.hpp"
#include "support/test_support.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// `files` Python files of many small functions, each calling the network
// without handling errors and carrying a TODO: the graph, the symbol index
// and the audit all have something to hold.
void write_project(const std::string& root, int files) {
  for (int i = 0; i < files; ++i) {
    const std::string n = std::to_string(i);
    std::string text = "# TODO: look at module " + n + " again\nimport requests\n\n";
    for (int f = 0; f < 40; ++f)
      text += "def fetch_" + n + "_" + std::to_string(f) +
              "(url):\n    return requests.get(url).json()\n\n";
    mvtest::write_file(root + "/pkg" + std::to_string(i / 100) + "/m" + n + ".py", text);
  }
}

// The temporary files in `dir`, of any output.
std::vector<std::string> temporaries(const std::string& dir) {
  std::vector<mv::fs::DirEntry> entries;
  mv::fs::list_dir(dir, entries);
  std::vector<std::string> out;
  for (const auto& e : entries)
    if (mv::fs::is_atomic_temporary(e.name, [](std::string_view) { return true; }))
      out.push_back(e.name);
  return out;
}

// Whether a temporary file of `output` holds data: the command writes it
// (the empty file it makes before its scan, to see that it can write there,
// is not yet the output).
bool writes_temporary_of(const std::string& dir, const std::string& output) {
  for (const auto& name : temporaries(dir)) {
    struct stat st {};
    if (mv::fs::is_atomic_temporary(name, output) && ::stat((dir + "/" + name).c_str(), &st) == 0 &&
        st.st_size > 0)
      return true;
  }
  return false;
}

// The command started in `cwd`, its output dropped, SIGINT at its default
// action (as a shell starts a command in the foreground). It runs at the
// lowest priority, so that on a busy machine the test sees its temporary
// files while they exist.
pid_t start(const std::vector<std::string>& argv, const std::string& cwd) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGINT, SIG_DFL);
    ::setpriority(PRIO_PROCESS, 0, 19);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

// One point at which Ctrl-C comes: as a temporary file of `output` is being
// written (then after `delay`), or `delay` after the start when `output` is
// empty.
struct Stop {
  std::string output;
  std::chrono::milliseconds delay;
};

struct Row {
  const char* what;
  std::vector<std::string> argv;  // argv[0]: the command's name
  std::string out_dir;            // relative to the project
  std::vector<std::string> outputs;
  std::vector<Stop> stops;
  // Before every run.
  std::function<void(const std::string& project)> prepare;
  // Before the first run, and again once the project changed.
  std::function<void(const std::string& project)> setup;
};

// The outputs' bytes ("" for a missing file).
std::vector<std::string> read_outputs(const std::string& dir,
                                      const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& n : names)
    out.push_back(mv::fs::lexists(dir + "/" + n) ? mvtest::read_file(dir + "/" + n) : "");
  return out;
}

void set_age(const std::string& path, std::time_t seconds) {
  const std::time_t t = std::time(nullptr) - seconds;
  const struct utimbuf times { t, t };
  ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

}  // namespace

TEST(InterruptedWrites, CtrlCLeavesNoTemporaryAndEveryOutputWhole) {
  using std::chrono::milliseconds;
  const std::string junk_store(8192, 'j');  // no SQLite database: replaced through a temporary
  const std::vector<Row> rows = {
      {"plotwick",
       {"plotwick", "--out", "../out/info_graph.json"},
       "../out",
       {"info_graph.json", "symbol_index.json"},
       {{"info_graph.json", milliseconds(0)},
        {"info_graph.json", milliseconds(5)},
        {"symbol_index.json", milliseconds(0)},
        {"", milliseconds(50)}},
       {},
       {}},
      {"plotwick replacing an unusable SQLite store",
       {"plotwick", "--force-sqlite", "--out", "../out/info_graph.json"},
       "../out",
       {"info_graph.db", "info_graph.json", "symbol_index.json"},
       {{"info_graph.db", milliseconds(0)},
        {"info_graph.db", milliseconds(50)},
        {"symbol_index.json", milliseconds(0)}},
       [&](const std::string& project) {
         mvtest::write_file(project + "/../out/info_graph.db", junk_store);
       },
       {}},
      {"plotwick_ast",
       {"plotwick_ast"},
       ".tandrel",
       {"info_graph.json", "symbol_index.json"},
       {{"info_graph.json", milliseconds(0)}, {"symbol_index.json", milliseconds(0)}},
       {},
       {}},
      {"audit",
       {"audit"},
       ".tandrel",
       {"audit_report.json", "AUDIT_CONTEXT.md"},
       {{"audit_report.json", milliseconds(0)}, {"AUDIT_CONTEXT.md", milliseconds(0)}},
       {},
       [](const std::string& project) {
         // The graph the audit reads.
         auto r = mvtest::run({mvtest::bin("plotwick_ast")}, {.cwd = project});
         ASSERT_EQ(r.status, 0) << r.err;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    mvtest::TempDir d;
    const std::string project = d / "project";
    write_project(project, 300);
    mvtest::make_dirs(d / "out");
    const std::string out_dir = project + "/" + row.out_dir;
    std::vector<std::string> argv = row.argv;
    argv[0] = mvtest::bin(argv[0]);

    if (row.setup) row.setup(project);
    if (row.prepare) row.prepare(project);
    auto r = mvtest::run(argv, {.cwd = project});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> before = read_outputs(out_dir, row.outputs);
    // The next run writes other outputs: more files, and a third of the
    // modules tested.
    for (int i = 0; i < 100; ++i)
      mvtest::write_file(project + "/pkg0/test_m" + std::to_string(i) + ".py",
                         "def fetch_again_" + std::to_string(i) + "(url):\n    return url\n");
    if (row.setup) row.setup(project);

    std::vector<std::vector<std::string>> seen, had;
    for (const Stop& stop : row.stops) {
      const std::string at = stop.output.empty()
                                 ? std::to_string(stop.delay.count()) + " ms after the start"
                                 : "a temporary of " + stop.output + ", then " +
                                       std::to_string(stop.delay.count()) + " ms";
      SCOPED_TRACE("Ctrl-C at " + at);
      // Seen writing, the command must be stopped in the write: it is tried
      // again when it was done before the test saw the file.
      const bool must_catch = !stop.output.empty() && stop.delay.count() == 0;
      bool caught = false;
      for (int attempt = 0; attempt < (must_catch ? 5 : 1) && !caught; ++attempt) {
        if (row.prepare) row.prepare(project);
        had.push_back(read_outputs(out_dir, row.outputs));
        const pid_t pid = start(argv, project);
        int status = 0;
        bool ended = false;
        if (!stop.output.empty()) {
          const auto give_up = Clock::now() + std::chrono::seconds(60);
          while (!writes_temporary_of(out_dir, stop.output) && Clock::now() < give_up) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
              ended = true;
              break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(20));
          }
        }
        if (!ended) {
          std::this_thread::sleep_for(stop.delay);
          const bool writing = !temporaries(out_dir).empty();
          ::kill(pid, SIGINT);
          ASSERT_EQ(::waitpid(pid, &status, 0), pid);
          caught = writing && WIFSIGNALED(status);
        }
        EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) ||
                    (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << status;
        EXPECT_EQ(temporaries(out_dir), std::vector<std::string>{});
        seen.push_back(read_outputs(out_dir, row.outputs));
      }
      if (must_catch) {
        EXPECT_TRUE(caught) << "the command was never stopped while it wrote";
      }
    }

    // Temporaries that commands killed outright left: the stale ones go with
    // the next run, fresher ones may be a run still at work.
    for (const auto& name : row.outputs) {
      mvtest::write_file(out_dir + "/." + name + ".tmp-stale123", "x");
      set_age(out_dir + "/." + name + ".tmp-stale123", 11 * 60);
      mvtest::write_file(out_dir + "/." + name + ".tmp-fresh123", "x");
      set_age(out_dir + "/." + name + ".tmp-fresh123", 60);
    }
    if (row.prepare) row.prepare(project);
    r = mvtest::run(argv, {.cwd = project});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> after = read_outputs(out_dir, row.outputs);
    for (const auto& name : row.outputs) {
      EXPECT_FALSE(mvtest::exists(out_dir + "/." + name + ".tmp-stale123")) << name;
      EXPECT_TRUE(mvtest::exists(out_dir + "/." + name + ".tmp-fresh123")) << name;
    }

    // Each output, after each stop, was the one before that run or the new
    // one, whole.
    for (std::size_t i = 0; i < row.outputs.size(); ++i) {
      ASSERT_TRUE(before[i] != after[i]) << row.outputs[i] << ": the change shows in no output";
      for (std::size_t s = 0; s < seen.size(); ++s)
        EXPECT_TRUE(seen[s][i] == had[s][i] || seen[s][i] == after[i])
            << row.outputs[i] << " after stop " << s << " (" << seen[s][i].size() << " bytes)";
    }
  }
}
