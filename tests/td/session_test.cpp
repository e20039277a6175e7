// td as Claude Code's hooks run it, end to end through the built commands,
// each test from its own copy of the command directory: the prime hook in
// the session's project, the prime block's size whatever the prompt (a
// packed prompt of tdc-claude's among them), and the action trail fed by
// the PostToolUse registration, run through `sh -c` as the client runs it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/fs.hpp"
#include "common/json.hpp"
#include "support/test_support.hpp"
#include "td/prime.hpp"

using mv::json::Value;

namespace {

// Two projects beside each other and a copy of the commands, installed where
// the README installs them: $HOME/.local/mossvane/bin.
struct Session {
  mvtest::TempDir dir;
  std::string home = dir / "home";
  std::string bin = mvtest::copy_bin_dir(home + "/.local/mossvane");
  std::string data = bin + "/data";
  std::string flask = dir / "flask";
  std::string express = dir / "express";

  Session() {
    mvtest::write_file(flask + "/src/flask/cli.py",
                       "def routes_command():\n    return list_routes()\n");
    mvtest::write_file(flask + "/src/flask/app.py", "class Flask:\n    pass\n");
    mvtest::write_file(express + "/lib/router.js",
                       "function route(path) {\n  return path;\n}\nmodule.exports = route;\n");
  }

  mvtest::RunResult td(std::vector<std::string> args, mvtest::RunOptions opts = {}) {
    args.insert(args.begin(), bin + "/td");
    if (opts.cwd.empty()) opts.cwd = dir.path;
    for (const char* name : {"TD_QUERY", "TANDREL_PROJECT_ROOT", "TD_CAPABILITY_INDEX"})
      if (!opts.env.count(name)) opts.env[name] = std::nullopt;
    return mvtest::run(args, opts);
  }
  std::string graph() const { return mvtest::read_file(data + "/info_graph.json"); }
  std::string graph_root() const { return Value::parse(graph())["root"].get<std::string>(); }
};

bool lists(const std::string& block, const std::string& file) {
  return block.find("\n- " + file) != std::string::npos;
}

}  // namespace

// With a graph of flask installed, each session primes from the graph of its
// own project: the one TANDREL_PROJECT_ROOT names (rebuilt when td holds
// another's; a directory inside the graph's project is primed as that
// project), else the working directory's, if it lies inside the graph's
// project; outside, the block lists no files and says whose graph it is.
TEST(TdSession, PrimeThePromptsProject) {
  enum Primed { FLASK, BESIDE, EXPRESS, NOTE };
  struct Case {
    const char* name;
    std::optional<std::string> root;  // TANDREL_PROJECT_ROOT: under the test's directory,
                                      // or as given when empty or relative
    std::string cwd;                  // likewise
    Primed primed;
    bool rebuilt;
  };
  const std::vector<Case> cases = {
      {"another project named", "express", "flask", EXPRESS, true},
      {"the graph's project named", "flask", "express", FLASK, false},
      {"the project named by a relative path", "../flask", "express", FLASK, false},
      {"a directory inside the project named", "flask/src", "flask", FLASK, false},
      {"a directory beside the project named", "flask-src", "flask", BESIDE, true},
      {"a subdirectory as working directory", std::nullopt, "flask/src/flask", FLASK, false},
      {"the project as working directory", std::nullopt, "flask", FLASK, false},
      {"another project as working directory", std::nullopt, "express", NOTE, false},
      {"an empty setting names no project", "", "express", NOTE, false},
  };
  for (const Case& c : cases) {
    Session s;
    mvtest::write_file(s.dir / "flask-src/flask/cli.py", "def beside():\n    pass\n");
    ASSERT_EQ(s.td({"scan", "--root", s.flask}).status, 0);
    const std::string before = s.graph();
    mvtest::RunOptions opts{.cwd = s.dir / c.cwd};
    opts.env["TD_QUERY"] = "where are routes listed";
    if (c.root) {
      const bool as_given = c.root->empty() || c.root->starts_with(".");
      opts.env["TANDREL_PROJECT_ROOT"] = as_given ? *c.root : s.dir / *c.root;
    }
    auto r = s.td({"prime"}, opts);
    ASSERT_EQ(r.status, 0) << c.name << "\n" << r.err;
    const bool flask_files = lists(r.out, "src/flask/cli.py");
    EXPECT_EQ(flask_files, c.primed == FLASK) << c.name << "\n" << r.out;
    EXPECT_EQ(lists(r.out, "flask/cli.py"), c.primed == BESIDE) << c.name << "\n" << r.out;
    EXPECT_EQ(lists(r.out, "lib/router.js"), c.primed == EXPRESS) << c.name << "\n" << r.out;
    if (c.primed == NOTE) {
      const std::string here = s.dir / c.cwd;
      EXPECT_NE(r.out.find("## Relevant Files (Top 0)\n- (td's graph was built for " + s.flask +
                           ", not for " + here +
                           "; rebuild it for this project with: td scan --root " + here + ")\n"),
                std::string::npos)
          << c.name << "\n"
          << r.out;
    } else {
      EXPECT_EQ(r.err, "") << c.name;
    }
    if (c.rebuilt) {
      const std::string root = c.primed == EXPRESS ? s.express : s.dir / "flask-src";
      EXPECT_EQ(s.graph_root(), root) << c.name;
      // The graph is the one a scan of that project writes.
      const std::string rebuilt = s.graph();
      ASSERT_EQ(s.td({"scan", "--root", root}).status, 0);
      EXPECT_EQ(Value::parse(rebuilt)["nodes"], Value::parse(s.graph())["nodes"]) << c.name;
      // The next prompt of the session primes from it without a scan.
      const std::string again = s.graph();
      EXPECT_EQ(s.td({"prime"}, opts).out, r.out) << c.name;
      EXPECT_EQ(s.graph(), again) << c.name;
    } else {
      EXPECT_EQ(s.graph(), before) << c.name;
    }
  }
  // No graph yet: the named project's is built, as on first use.
  Session fresh;
  auto first =
      fresh.td({"prime"}, {.cwd = fresh.flask, .env = {{"TANDREL_PROJECT_ROOT", fresh.express}}});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(lists(first.out, "lib/router.js")) << first.out;
  EXPECT_EQ(fresh.graph_root(), fresh.express);
}

// Sessions in two projects prime at the same time, each switch a rebuild of
// the one graph: every block is its own project's, and the graph file is
// always whole.
TEST(TdSession, TwoProjectsAtOnce) {
  Session s;
  const std::string out = s.dir / "out";
  mvtest::make_dirs(out);
  std::string script;
  for (int i = 0; i < 6; ++i) {
    for (const char* p : {"flask", "express"}) {
      script += "TANDREL_PROJECT_ROOT='" + s.dir / p + "' '" + s.bin + "/td' prime > '" + out +
                "/" + p + std::to_string(i) + "' 2>&1 &\n";
    }
  }
  script += "wait\n";
  auto r = mvtest::run(
      {"sh", "-c", script},
      {.cwd = s.dir.path, .env = {{"TD_QUERY", "route"}, {"TD_CAPABILITY_INDEX", std::nullopt}}});
  ASSERT_EQ(r.status, 0) << r.err;
  for (int i = 0; i < 6; ++i) {
    const std::string f = mvtest::read_file(out + "/flask" + std::to_string(i));
    const std::string e = mvtest::read_file(out + "/express" + std::to_string(i));
    EXPECT_TRUE(lists(f, "src/flask/cli.py") && !lists(f, "lib/router.js")) << f;
    EXPECT_TRUE(lists(e, "lib/router.js") && !lists(e, "src/flask/cli.py")) << e;
  }
  const std::string root = s.graph_root();
  EXPECT_TRUE(root == s.flask || root == s.express) << root;
  // No file of a build is left behind.
  std::vector<mv::fs::DirEntry> entries;
  ASSERT_TRUE(mv::fs::list_dir(s.data, entries, nullptr));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "info_graph.json");
}

// Whatever the prompt, the block stays under Claude Code's limit, its query
// is one short line, and a prompt packed by tdc-claude is echoed as its
// question without the pack.
TEST(TdSession, PrimeBlockArrivesWhole) {
  std::string pack = "## Project Context (auto-generated)\n\n### Relevant Files\n";
  while (pack.size() < 9000) pack += "- **`src/flask/cli.py`** PACKED LINE routes_command\n";
  std::string long_prompt;
  while (long_prompt.size() < 11088) long_prompt += "Please look at the routes command again.\n";
  struct Case {
    const char* name;
    std::string prompt;
    std::string query_line;  // "" : only its bounds are checked
  };
  const std::vector<Case> cases = {
      {"plain", "where are routes listed", "where are routes listed"},
      {"packed", mv::td::packed_prompt(pack, "how are routes listed?"), "how are routes listed?"},
      {"packed, long question", mv::td::packed_prompt(pack, std::string(300, 'q')),
       std::string(199, 'q') + "\xe2\x80\xa6"},
      {"long", long_prompt, ""},
      {"a long line that is not UTF-8", std::string(30000, '\xe9'), ""},
  };
  Session s;
  ASSERT_EQ(s.td({"scan", "--root", s.flask}).status, 0);
  for (int i = 0; i < 8; ++i)
    s.td({"action", "log", "--kind", "edit", "--summary", std::string(3000, 's')});
  for (const Case& c : cases) {
    auto r = s.td({"prime"}, {.cwd = s.flask, .env = {{"TD_QUERY", c.prompt}}});
    ASSERT_EQ(r.status, 0) << c.name << r.err;
    EXPECT_LT(mv::td::utf16_length(r.out), mv::td::PRIME_BLOCK_LIMIT) << c.name;
    EXPECT_EQ(r.out.find("PACKED LINE"), std::string::npos) << c.name;
    const std::size_t at = r.out.find("\n- Query: ") + 10;
    const std::string query = r.out.substr(at, r.out.find('\n', at) - at);
    EXPECT_LE(mv::td::utf16_length(query), mv::td::PRIME_LINE_LIMIT) << c.name;
    if (!c.query_line.empty()) {
      EXPECT_EQ(query, c.query_line) << c.name;
    }
    EXPECT_TRUE(lists(r.out, "src/flask/cli.py")) << c.name << r.out;
    EXPECT_NE(r.out.find("## Action Trail (Recent 8)\n- [edit] sss"), std::string::npos) << c.name;
  }
}

// tdc-claude's own prompt, handed to the prime hook as Claude Code hands it.
TEST(TdSession, PrimeRecognisesTheLaunchersPrompt) {
  Session s;
  const std::string fakebin = s.dir / "fakebin";
  mvtest::write_file(fakebin + "/claude", "#!/bin/sh\nTD_QUERY=\"$2\" '" + s.bin +
                                              "/td' prime > '" + s.dir / "block' 2>&1\n");
  ASSERT_EQ(chmod((fakebin + "/claude").c_str(), 0755), 0);
  const char* path = std::getenv("PATH");
  auto r = mvtest::run({s.bin + "/tdc-claude", "where", "are", "routes", "listed"},
                       {.cwd = s.flask,
                        .env = {{"PATH", fakebin + ":" + (path ? path : "/usr/bin:/bin")},
                                {"TANDREL_PROJECT_ROOT", s.flask},
                                {"TD_QUERY", std::nullopt}}});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string block = mvtest::read_file(s.dir / "block");
  EXPECT_NE(block.find("\n- Query: where are routes listed\n"), std::string::npos) << block;
  EXPECT_EQ(block.find("Project Context"), std::string::npos) << block;
  EXPECT_TRUE(lists(block, "src/flask/cli.py")) << block;
}

// The README's PostToolUse registration beside `wardlet --record`, as
// written, run as Claude Code runs a hook command: through `sh -c`, with the
// payload on standard input, HOME and CLAUDE_PROJECT_DIR set. Every file
// tool's call becomes one event of its project's Action Trail, whatever its
// path holds, shown relative to the project's root.
std::string record_hook() {
  const Value settings =
      Value::parse(mvtest::readme_block("## Registering the hooks with Claude Code", "json"));
  for (const Value& h : settings["hooks"]["PostToolUse"][0]["hooks"]) {
    const std::string c = h["command"].get<std::string>();
    if (c.find("td\" action log") != std::string::npos) return c;
  }
  ADD_FAILURE() << "the README registers no td action log hook";
  return "false";
}

TEST(TdSession, ActionTrailFillsFromThePostToolUseHook) {
  Session s;
  ASSERT_EQ(s.td({"scan", "--root", s.flask}).status, 0);
  const std::string f = s.flask;
  const std::string odd = f + "/-odd $(touch pwned) `touch pwned` 'q\" \xc3\xa9\\n.py";
  struct Case {
    std::string tool;
    Value input;
    std::string line;  // the trail's line
  };
  const std::vector<Case> cases = {
      {"Read", {{"file_path", f + "/src/flask/cli.py"}}, "- [read] src/flask/cli.py"},
      {"Edit",
       {{"file_path", f + "/src/flask/app.py"}, {"old_string", "pass"}, {"new_string", "x = 1"}},
       "- [edit] src/flask/app.py"},
      {"MultiEdit",
       {{"file_path", f + "/src/flask/app.py"},
        {"edits", Value::array({Value{{"old_string", "a"}, {"new_string", "b"}}})}},
       "- [multiedit] src/flask/app.py"},
      {"Write",
       {{"file_path", f + "/new.py"}, {"content", std::string(300000, 'w') + "\n\"'$(x)"}},
       "- [write] new.py"},
      {"NotebookEdit",
       {{"notebook_path", f + "/nb.ipynb"}, {"cell_id", "c1"}, {"new_source", "print(1)"}},
       "- [notebookedit] nb.ipynb"},
      {"Read", {{"file_path", odd}}, "- [read] " + odd.substr(f.size() + 1)},
      {"Read", {{"file_path", "-relative.py"}}, "- [read] -relative.py"},
      {"Read",
       {{"file_path", s.express + "/lib/router.js"}},
       "- [read] " + s.express + "/lib/router.js"},
  };
  const std::string hook = record_hook();
  auto call = [&](const std::string& project, const std::string& tool, const Value& input) {
    const Value payload = {{"session_id", "abc"},
                           {"transcript_path", s.dir / "t.jsonl"},
                           {"cwd", project},
                           {"permission_mode", "default"},
                           {"hook_event_name", "PostToolUse"},
                           {"tool_name", tool},
                           {"tool_input", input},
                           {"tool_response", {{"filePath", "x"}, {"success", true}}}};
    auto r = mvtest::run({"sh", "-c", hook},
                         {.cwd = project,
                          .stdin_data = payload.dump(),
                          .env = {{"HOME", s.home}, {"CLAUDE_PROJECT_DIR", project}}});
    EXPECT_EQ(r.status, 0) << tool << r.err;
    EXPECT_EQ(r.out, "ok\n") << tool;
  };
  std::string trail;
  for (const Case& c : cases) {
    call(f, c.tool, c.input);
    // A session in another project between them: its events are its own.
    call(s.express, "Edit", {{"file_path", s.express + "/lib/router.js"}});
    trail += c.line + "\n";
  }
  EXPECT_FALSE(mvtest::exists(f + "/pwned"));
  auto prime = s.td({"prime", "--recent-actions", "20"}, {.cwd = f});
  ASSERT_EQ(prime.status, 0) << prime.err;
  EXPECT_TRUE(prime.out.ends_with("## Action Trail (Recent " + std::to_string(cases.size()) +
                                  ")\n" + trail))
      << prime.out;
  auto other = s.td({"prime", "--recent-actions", "2"},
                    {.cwd = f, .env = {{"TANDREL_PROJECT_ROOT", s.express}}});
  ASSERT_EQ(other.status, 0) << other.err;
  EXPECT_TRUE(
      other.out.ends_with("## Action Trail (Recent 2)\n- [edit] lib/router.js\n- [edit] "
                          "lib/router.js\n"))
      << other.out;
}
