// tdc-claude end to end, against a fake `claude` that records what it got.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "bundlet/parts.hpp"
#include "common/json.hpp"
#include "support/test_support.hpp"
#include "tdc_claude/tdc_claude.hpp"

extern char** environ;

namespace tc = mv::tdc_claude;
using mv::json::Value;

namespace {

const std::string INSTR =
    "\n\nInstructions: Answer thoroughly using the pre-loaded context above. Include relevant code "
    "snippets in your response when they help explain the answer. Reference specific file paths "
    "and line numbers. Do not edit any files.";

std::vector<std::string> split_nul(const std::string& s) {
  std::vector<std::string> out;
  std::size_t b = 0;
  while (b < s.size()) {
    auto e = s.find('\0', b);
    if (e == std::string::npos) e = s.size();
    out.push_back(s.substr(b, e - b));
    b = e + 1;
  }
  return out;
}

void make_executable(const std::string& path, const std::string& body) {
  mvtest::write_file(path, body);
  ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

// A project, its own copy of the commands (so its own td data directory), a
// directory holding the fake claude, and a working directory elsewhere.
class Launcher : public ::testing::Test {
 protected:
  mvtest::TempDir dir;
  std::string bin, proj, work, fakebin, rec;

  void SetUp() override {
    bin = mvtest::copy_bin_dir(dir.path);
    proj = dir / "proj";
    work = dir / "work";
    fakebin = dir / "fakebin";
    rec = dir / "rec";
    mvtest::make_dirs(work);
    mvtest::make_dirs(rec);
    mvtest::write_file(proj + "/src/orders.py",
                       "def list_orders(db):\n    return db.all()\n\n"
                       "def create_order(db, data):\n    db.add(data)\n    return data\n");
    mvtest::write_file(proj + "/src/util.py", "def fmt(x):\n    return str(x)\n");
  }

  void fake_claude(int status) {
    make_executable(fakebin + "/claude",
                    "#!/bin/sh\n"
                    "printf '%s\\0' \"$@\" > '" +
                        rec +
                        "/argv'\n"
                        "cat /proc/$$/environ > '" +
                        rec +
                        "/env'\n"
                        "pwd -P > '" +
                        rec +
                        "/cwd'\n"
                        "echo $$ > '" +
                        rec +
                        "/pid'\n"
                        "echo 'fake claude output'\n"
                        "exit " +
                        std::to_string(status) + "\n");
  }

  std::string graph_path() const { return bin + "/data/info_graph.json"; }

  void write_graph() {
    Value nodes = Value::array();
    auto file = [&](const std::string& id, const std::string& summary) {
      nodes.push_back(Value{{"id", id},
                            {"kind", "file"},
                            {"path", id},
                            {"ext", ".py"},
                            {"size", 1},
                            {"keywords", Value::array({"orders", "order"})},
                            {"content", ""},
                            {"summary", summary},
                            {"file_hash", "h"}});
    };
    auto sym = [&](const std::string& path, const std::string& name, int s, int e) {
      nodes.push_back(Value{{"id", path + "::" + name},
                            {"kind", "symbol"},
                            {"path", path},
                            {"ext", ".py"},
                            {"size", 0},
                            {"keywords", Value::array({"orders"})},
                            {"symbol_type", "function"},
                            {"name", name},
                            {"line_start", s},
                            {"line_end", e},
                            {"body_hash", "b"},
                            {"confidence", "high"},
                            {"exported", false}});
    };
    file("src/orders.py", "Order endpoints");
    sym("src/orders.py", "list_orders", 0, 1);
    sym("src/orders.py", "create_order", 3, 5);
    file("src/util.py", "Helpers");
    Value edges =
        Value::array({Value{{"from", "src/orders.py"}, {"to", "src/util.py"}, {"rel", "imports"}}});
    Value g{{"root", proj},    {"node_count", nodes.size()}, {"edge_count", edges.size()},
            {"file_count", 2}, {"symbol_count", 2},          {"nodes", nodes},
            {"edges", edges}};
    mvtest::write_file(graph_path(), mv::json::dumps_indent(g));
  }

  mvtest::RunOptions opts(bool with_fake = true) {
    mvtest::RunOptions o;
    o.cwd = work;
    o.env["PATH"] = (with_fake ? fakebin + ":" : std::string()) + "/usr/bin:/bin";
    return o;
  }

  mvtest::RunResult tdc(std::vector<std::string> args, const mvtest::RunOptions& o) {
    args.insert(args.begin(), bin + "/tdc-claude");
    return mvtest::run(args, o);
  }

  // Runs tdc-claude from a shell that first records its own PID and then
  // replaces itself with the launcher.
  mvtest::RunResult tdc_pid(std::vector<std::string> args, const mvtest::RunOptions& o) {
    std::vector<std::string> argv = {"/bin/sh", "-c",
                                     "echo $$ > '" + rec + "/launcher_pid'; exec \"$0\" \"$@\"",
                                     bin + "/tdc-claude"};
    argv.insert(argv.end(), args.begin(), args.end());
    return mvtest::run(argv, o);
  }

  std::string dry_pack(const std::string& query) {
    auto r = tdc({"--dry-run", "-r", proj, query}, opts(false));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(r.out.empty());
    return r.out.substr(0, r.out.size() - 1);
  }
};

}  // namespace

TEST_F(Launcher, LaunchesClaudeInPlaceWithPromptModelAndCleanEnvironment) {
  write_graph();
  fake_claude(7);
  const std::string pack = dry_pack("how are orders listed");
  mvtest::RunOptions o = opts();
  o.env["CLAUDECODE"] = "1";
  o.env["CLAUDE_CODE_SESSION"] = "abc";
  o.env["MOSSVANE_MARK"] = "kept value";
  auto r = tdc_pid({"-r", proj, "how are", "orders listed  "}, o);
  EXPECT_EQ(r.status, 7) << r.err;
  EXPECT_EQ(r.out, "fake claude output\n");
  EXPECT_EQ(r.err,
            "[tdc] Starting claude in the project root " + proj + " (started in " + work + ")\n");

  auto argv = split_nul(mvtest::read_file(rec + "/argv"));
  ASSERT_EQ(argv.size(), 4u);
  EXPECT_EQ(argv[0], "-p");
  EXPECT_EQ(argv[1], pack + "\n\n---\n\nUser question: how are orders listed" + INSTR);
  EXPECT_EQ(argv[2], "--model");
  EXPECT_EQ(argv[3], "claude-sonnet-4-6");
  EXPECT_NE(pack.find("- **`src/orders.py"), std::string::npos) << pack;

  // Same process: the PID the shell had before exec is claude's PID.
  EXPECT_EQ(mvtest::read_file(rec + "/pid"), mvtest::read_file(rec + "/launcher_pid"));
  // claude runs in the project it was packed for.
  EXPECT_EQ(mvtest::read_file(rec + "/cwd"), proj + "\n");

  // The environment: everything the launcher had, minus the two markers.
  std::set<std::string> got;
  for (auto& e : split_nul(mvtest::read_file(rec + "/env"))) got.insert(e);
  EXPECT_TRUE(got.count("MOSSVANE_MARK=kept value"));
  EXPECT_TRUE(got.count("PATH=" + fakebin + ":/usr/bin:/bin"));
  for (auto& e : got) {
    EXPECT_NE(e.rfind("CLAUDECODE=", 0), 0u) << e;
    EXPECT_NE(e.rfind("CLAUDE_CODE_SESSION=", 0), 0u) << e;
  }
  std::set<std::string> expected;
  // The shell that starts the launcher exports PWD; claude's names its directory.
  EXPECT_EQ(got.erase(std::string("PWD=") + proj), 1u);
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    std::string name = s.substr(0, s.find('='));
    if (name == "PATH" || name == "PWD" || name == "CLAUDECODE" || name == "CLAUDE_CODE_SESSION" ||
        name == "MOSSVANE_MARK")
      continue;
    expected.insert(s);
  }
  expected.insert("MOSSVANE_MARK=kept value");
  expected.insert("PATH=" + fakebin + ":/usr/bin:/bin");
  EXPECT_EQ(got, expected);
}

TEST_F(Launcher, OptionalFlagsInFixedOrderAndVerboseLines) {
  write_graph();
  fake_claude(0);
  mvtest::RunOptions o = opts();
  o.cwd = proj;  // claude starts where the launcher did: no line about it
  auto r = tdc(
      {"--no-session", "--json", "--no-permissions", "-m", "opus", "-v", "-r", proj, "--", "-x"},
      o);
  EXPECT_EQ(r.status, 0) << r.err;
  auto argv = split_nul(mvtest::read_file(rec + "/argv"));
  ASSERT_EQ(argv.size(), 8u);
  EXPECT_NE(argv[1].find("\n\n---\n\nUser question: -x\n\nInstructions: "), std::string::npos);
  EXPECT_EQ(
      std::vector<std::string>(argv.begin() + 2, argv.end()),
      (std::vector<std::string>{"--model", "opus", "--output-format", "json",
                                "--dangerously-skip-permissions", "--no-session-persistence"}));
  std::regex verbose(
      "\\[tdc\\] Context packed in [0-9]+\\.[0-9]{2}s \\(~[0-9]+ tokens\\)\n"
      "\\[tdc\\] Launching: claude -p \\.\\.\\. --model opus\n");
  EXPECT_TRUE(std::regex_match(r.err, verbose)) << r.err;
}

TEST_F(Launcher, DryRunNeedsNoClaude) {
  write_graph();
  auto r = tdc({"--dry-run", "-v", "-r", proj, "list orders"}, opts(false));
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), '\n');
  const std::string pack = r.out.substr(0, r.out.size() - 1);
  EXPECT_EQ(
      pack.rfind("## Project Context (auto-generated by TDC v3.8.37)\n\n\n### Relevant Files\n", 0),
      0u);
  EXPECT_EQ(pack.find("User question"), std::string::npos);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      r.err, m,
      std::regex("\\[tdc\\] Context packed in [0-9]+\\.[0-9]{2}s \\(~([0-9]+) tokens\\)\n")))
      << r.err;
  EXPECT_EQ(std::stoll(m[1]), mv::bundlet::estimate_tokens(pack));
}

TEST_F(Launcher, ClaudeMissing) {
  write_graph();
  auto r = tdc({"-v", "-r", proj, "list orders"}, opts(false));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  std::regex expected(
      "\\[tdc\\] Context packed in [0-9.]+s \\(~[0-9]+ tokens\\)\n"
      "\\[tdc\\] Error: 'claude' binary not found in PATH\\.\n"
      "Install Claude Code CLI: https://\\S+\n");
  EXPECT_TRUE(std::regex_match(r.err, expected)) << r.err;
  // A non-executable file or a directory named claude is no claude either.
  mvtest::write_file(fakebin + "/claude", "#!/bin/sh\n");
  mvtest::make_dirs(dir / "fakebin2/claude");
  mvtest::RunOptions o = opts();
  o.env["PATH"] = fakebin + ":" + dir / "fakebin2" + ":/usr/bin:/bin";
  r = tdc({"-r", proj, "list orders"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("'claude' binary not found in PATH."), std::string::npos);
}

TEST_F(Launcher, EmptyQuestionPrintsUsageBeforeAnythingElse) {
  const std::string usage =
      "Usage: tdc-claude [OPTIONS] \"your question here\"\nRun tdc-claude --help for full "
      "options.\n";
  for (auto args : std::vector<std::vector<std::string>>{
           {}, {"  "}, {"", "\t"}, {"-r", dir / "does-not-exist"}, {"--dry-run"}}) {
    auto r = tdc(args, opts());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, usage);
  }
  EXPECT_FALSE(mvtest::exists(bin + "/data"));
}

TEST_F(Launcher, ProjectRootMustBeADirectory) {
  write_graph();  // even with a graph, the root is checked
  auto r = tdc({"-r", "proj/src/orders.py", "q"}, [&] {
    auto o = opts();
    o.cwd = dir.path;
    return o;
  }());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "[tdc] Error: project root does not exist: " + proj + "/src/orders.py\n");
  r = tdc({"-r", "nowhere/x", "q"}, opts());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "[tdc] Error: project root does not exist: " + work + "/nowhere/x\n");
}

TEST_F(Launcher, RootThroughLinkIsResolved) {
  mvtest::symlink(proj, dir / "link");
  fake_claude(0);
  auto r = tdc({"-r", dir / "link", "q"}, opts());
  EXPECT_EQ(r.status, 0) << r.err;
  // The graph step scans the link's target.
  EXPECT_NE(r.err.find("[tdc] No graph found \u2014 scanning " + proj + " ...\n"),
            std::string::npos)
      << r.err;
}

TEST_F(Launcher, GraphStepBuildsTheGraphOnceWhenMissing) {
  ASSERT_FALSE(mvtest::exists(bin + "/data"));
  auto r = tdc({"--dry-run", "-r", proj, "list orders"}, opts(false));
  EXPECT_EQ(r.status, 0) << r.err;
  std::regex lines(
      "\\[tdc\\] No graph found \u2014 scanning " + proj +
      " \\.\\.\\.\n\\[tdc\\] Graph built in [0-9]+\\.[0-9]s: ([0-9]+) nodes, ([0-9]+) edges\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.err, m, lines)) << r.err;
  ASSERT_TRUE(mvtest::exists(graph_path()));
  Value g = mv::json::parse(mvtest::read_file(graph_path()));
  EXPECT_EQ(g["root"], proj);
  EXPECT_EQ(std::to_string(g["node_count"].get<long long>()), m[1].str());
  EXPECT_EQ(std::to_string(g["edge_count"].get<long long>()), m[2].str());
  EXPECT_EQ(mvtest::read_file(graph_path()).back(), '}');
  EXPECT_NE(r.out.find("src/orders.py"), std::string::npos) << r.out;

  // The second run loads it: no messages, the same pack.
  auto r2 = tdc({"--dry-run", "-r", proj, "list orders"}, opts(false));
  EXPECT_EQ(r2.status, 0);
  EXPECT_EQ(r2.err, "");
  EXPECT_EQ(r2.out, r.out);
}

// A graph that cannot be read is rebuilt for the project, with one line
// that names the damage, and claude starts with the pack of the new graph.
TEST_F(Launcher, UnreadableGraphIsRebuiltAndClaudeStarts) {
  fake_claude(0);
  mvtest::RunOptions in_proj = opts();
  in_proj.cwd = proj;  // claude starts where the launcher did: no line about it
  for (const char* body : {"", "{\"nodes\": [", "[]", "null", "\"text\""}) {
    mvtest::write_file(graph_path(), body);
    std::remove((rec + "/argv").c_str());
    auto r = tdc({"-r", proj, "list orders"}, in_proj);
    EXPECT_EQ(r.status, 0) << body << ": " << r.err;
    EXPECT_EQ(
        r.err.rfind("[tdc] Graph cannot be used (malformed graph file " + graph_path() + ": ", 0),
        0u)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;  // and "Graph built"
    EXPECT_EQ(mv::json::parse(mvtest::read_file(graph_path()))["root"], proj) << body;
    ASSERT_TRUE(mvtest::exists(rec + "/argv")) << body;
    EXPECT_NE(split_nul(mvtest::read_file(rec + "/argv")).at(1).find("src/orders.py"),
              std::string::npos)
        << body;
  }
}

TEST_F(Launcher, UsageErrorsAndHelp) {
  for (auto args : std::vector<std::vector<std::string>>{{"first", "--json", "second"},
                                                         {"-x"},
                                                         {"--budget", "abc", "q"},
                                                         {"--no", "q"},
                                                         {"--budget", "-1", "q"},
                                                         {"--max-files=-3", "q"}}) {
    auto r = tdc(args, opts());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("usage: tdc-claude", 0), 0u) << r.err;
  }
  auto r = tdc({"--help"}, opts());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("usage: tdc-claude", 0), 0u);
  EXPECT_FALSE(mvtest::exists(bin + "/data"));
}

TEST_F(Launcher, ArgumentsExecCannotCarry) {
  write_graph();
  fake_claude(0);
  // A NUL byte in an excerpted source line reaches the prompt.
  mvtest::write_file(proj + "/src/orders.py",
                     std::string("def list_orders(db):\n    x = '") + '\0' + "'\n");
  auto r = tdc({"-r", proj, "list orders"}, opts());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("[tdc] Error: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("null byte"), std::string::npos) << r.err;
  EXPECT_FALSE(mvtest::exists(rec + "/argv"));

  // A prompt longer than one argument may be: the exec returns.
  std::remove((rec + "/argv").c_str());
  mvtest::write_file(proj + "/src/orders.py", "def list_orders(db):\n    pass\n");
  mvtest::write_file(
      proj + "/.tandrel/structured_summaries.json",
      "{\"src/orders.py\": {\"description\": \"" + std::string(300000, 'd') + "\"}}");
  mvtest::RunOptions in_proj = opts();
  in_proj.cwd = proj;  // claude would start where the launcher did: no line about it
  r = tdc({"-r", proj, "list orders"}, in_proj);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("[tdc] Error: ", 0), 0u) << r.err;
  EXPECT_FALSE(mvtest::exists(rec + "/argv"));
}

TEST(Which, FirstExecutableNonDirectory) {
  mvtest::TempDir d;
  mvtest::write_file(d / "a/claude", "x");  // not executable
  mvtest::make_dirs(d / "b/claude");        // a directory
  make_executable(d / "c/claude", "#!/bin/sh\n");
  make_executable(d / "d/claude", "#!/bin/sh\n");
  const std::string path = d / "a" + ":" + d / "b" + ":" + d / "c" + ":" + d / "d";
  EXPECT_EQ(tc::which("claude", path.c_str()), d / "c/claude");
  EXPECT_EQ(tc::which("claude", ""), "");
  const std::string none = d / "a";
  EXPECT_EQ(tc::which("claude", none.c_str()), "");
}

TEST_F(Launcher, ErrorsAfterTheGraphStepEndWithStatusOne) {
  write_graph();
  fake_claude(0);
  mvtest::write_file(proj + "/.tandrel/structured_summaries.json", "{\"src/orders.py\": \"\xff\"}");
  auto r = tdc({"-r", proj, "list orders"}, opts());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("[tdc] Error: ", 0), 0u) << r.err;
  EXPECT_FALSE(mvtest::exists(rec + "/argv"));
}

TEST_F(Launcher, NonFiniteLineNumbersReadAsPythonPrintsThem) {
  write_graph();
  mvtest::write_file(proj + "/.tandrel/structured_summaries.json",
                     "{\"src/orders.py\": {\"description\": \"Orders.\", \"functions\": "
                     "{\"list_orders\": {\"lines\": [NaN, Infinity]}}}}");
  auto r = tdc({"--dry-run", "--budget", "400", "-r", proj, "list orders"}, opts(false));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("### Recommended Reads\n- `src/orders.py` lines nan-inf: `list_orders()`\n"),
            std::string::npos)
      << r.out;
}

TEST_F(Launcher, ZeroCountsKeepTheirMeaningNegativeOnesAreRefused) {
  write_graph();
  // Zero files: the header and an empty file list.
  auto r = tdc({"--dry-run", "--max-files", "0", "-r", proj, "list orders"}, opts(false));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "## Project Context (auto-generated by TDC v3.8.37)\n\n\n### Relevant Files\n");
  r = tdc({"--dry-run", "-b", "-5000", "-r", proj, "list orders"}, opts(false));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(
      r.err.find(
          "tdc-claude: error: argument --budget/-b: invalid non-negative int value: '-5000'\n"),
      std::string::npos)
      << r.err;
}

TEST_F(Launcher, PacksItsOwnProjectAfterAnothersGraph) {
  write_graph();  // recorded root: proj
  const std::string other = dir / "other";
  mvtest::write_file(other + "/billing/invoice.py", "def make_invoice(order):\n    return order\n");
  auto r = tdc({"--dry-run", "-r", other, "make invoice"}, opts(false));
  EXPECT_EQ(r.status, 0) << r.err;
  // One scan of the root given, said as a first build is; no note about
  // another project's graph.
  EXPECT_EQ(r.err.rfind("[tdc] Graph of another project \u2014 scanning " + other + " ...\n", 0),
            0u)
      << r.err;
  EXPECT_EQ(r.err.find("td's graph was built for"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("billing/invoice.py"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("src/orders.py"), std::string::npos) << r.out;
  EXPECT_EQ(Value::parse(mvtest::read_file(graph_path()))["root"], other);
  // The graph is the root's now: the next run loads it.
  auto again = tdc({"--dry-run", "-r", other, "make invoice"}, opts(false));
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(again.out, r.out);
}

TEST_F(Launcher, ClaudeStartsInTheProjectItPacks) {
  write_graph();
  fake_claude(0);
  mvtest::make_dirs(proj + "/src/deep");
  struct Row {
    std::string started_in;
    std::vector<std::string> args;
    std::string err;
  } rows[] = {
      {work,
       {"-r", proj, "q"},
       "[tdc] Starting claude in the project root " + proj + " (started in " + work + ")\n"},
      {work,
       {"-r", "../proj", "q"},
       "[tdc] Starting claude in the project root " + proj + " (started in " + work + ")\n"},
      {proj + "/src/deep",
       {"--project-root=../..", "q"},
       "[tdc] Starting claude in the project root " + proj + " (started in " + proj +
           "/src/deep)\n"},
      {proj, {"-r", proj, "q"}, ""},
      {proj, {"q"}, ""},
  };
  for (const Row& row : rows) {
    std::remove((rec + "/cwd").c_str());
    mvtest::RunOptions o = opts();
    o.cwd = row.started_in;
    auto r = tdc(row.args, o);
    EXPECT_EQ(r.status, 0) << row.args[0] << "\n" << r.err;
    EXPECT_EQ(r.err, row.err) << row.args[0];
    EXPECT_EQ(mvtest::read_file(rec + "/cwd"), proj + "\n") << row.args[0];
    // The pack names the project's files relative to the directory claude
    // runs in.
    auto argv = split_nul(mvtest::read_file(rec + "/argv"));
    ASSERT_GE(argv.size(), 2u);
    EXPECT_NE(argv[1].find("src/orders.py"), std::string::npos);
    std::set<std::string> env;
    for (auto& e : split_nul(mvtest::read_file(rec + "/env"))) env.insert(e);
    if (!row.err.empty()) {
      EXPECT_TRUE(env.count("PWD=" + proj)) << row.args[0];
    }
  }
}

// Started in the home directory or at "/" without a root named, tdc-claude
// and bundlet end with a way out and scan nothing; a root named on the
// command line is scanned as asked.
TEST_F(Launcher, HomeOrRootIsScannedOnlyWhenNamed) {
  const std::string home = dir / "home";
  mvtest::write_file(home + "/notes/todo.py", "def todo():\n    pass\n");
  mvtest::symlink(home, dir / "home-link");
  struct Row {
    std::string started_in;
    std::string home_env;
    std::vector<std::string> argv;  // argv[0]: the command
    int status;
    std::string err;         // the whole of stderr when the run is refused
    std::string graph_root;  // the graph's root afterwards; "" : no graph
  } rows[] = {
      {home,
       home,
       {"tdc-claude", "--dry-run", "q"},
       1,
       "[tdc] Error: started outside a project (in " + home +
           "): cd into the project, or name it with --project-root\n",
       ""},
      {home,
       dir / "home-link/",
       {"tdc-claude", "--dry-run", "q"},
       1,
       "[tdc] Error: started outside a project (in " + home +
           "): cd into the project, or name it with --project-root\n",
       ""},
      {"/",
       home,
       {"tdc-claude", "--dry-run", "q"},
       1,
       "[tdc] Error: started outside a project (in /): cd into the project, or name it with "
       "--project-root\n",
       ""},
      {home,
       home,
       {"bundlet", "q"},
       1,
       "bundlet: error: started outside a project (in " + home +
           "): cd into the project, or name it with the PROJECT_ROOT argument\n",
       ""},
      {"/",
       home,
       {"bundlet", "q"},
       1,
       "bundlet: error: started outside a project (in /): cd into the project, or name it with "
       "the PROJECT_ROOT argument\n",
       ""},
      {home, home, {"tdc-claude", "--dry-run", "-r", ".", "q"}, 0, "", home},
      {work, home, {"tdc-claude", "--dry-run", "--project-root", home, "q"}, 0, "", home},
      {home, home, {"bundlet", "q", "."}, 0, "", home},
  };
  for (const Row& row : rows) {
    std::remove(graph_path().c_str());
    mvtest::RunOptions o = opts(false);
    o.cwd = row.started_in;
    o.env["HOME"] = row.home_env;
    // A scan of the whole file system would not end: stop it instead.
    std::vector<std::string> argv = {"/usr/bin/timeout", "120", bin + "/" + row.argv[0]};
    argv.insert(argv.end(), row.argv.begin() + 1, row.argv.end());
    auto r = mvtest::run(argv, o);
    const std::string what = row.started_in + ": " + row.argv[0];
    EXPECT_EQ(r.status, row.status) << what << "\n" << r.err;
    if (row.graph_root.empty()) {
      EXPECT_EQ(r.err, row.err) << what;
      EXPECT_EQ(r.out, "") << what;
      EXPECT_FALSE(mvtest::exists(graph_path())) << what;
    } else {
      ASSERT_TRUE(mvtest::exists(graph_path())) << what << "\n" << r.err;
      EXPECT_EQ(mv::json::parse(mvtest::read_file(graph_path()))["root"], row.graph_root) << what;
      EXPECT_NE(r.out.find("notes/todo.py"), std::string::npos) << what << "\n" << r.out;
    }
  }
}
