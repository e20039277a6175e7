// The guard against commands whose shell scopes decide what they delete: a
// project whose src/ holds a file edited twice, read from the session's
// directory (the payload's cwd, not the process's).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/json.hpp"
#include "support/test_support.hpp"
#include "wardlet/hook.hpp"

namespace wl = mv::wardlet;
using mv::json::Value;

namespace {

constexpr std::int64_t NOW = 1700000000;

std::string bash(const std::string& cmd, const std::string& cwd) {
  Value v = {{"session_id", "s"},
             {"cwd", cwd},
             {"hook_event_name", "PreToolUse"},
             {"tool_name", "Bash"},
             {"tool_input", {{"command", cmd}}}};
  return mv::json::dumps_compact(v);
}

// A project whose src/a.py was edited twice, and a docs/ directory.
struct Project {
  mvtest::TempDir dir;
  std::string p = dir / "proj";
  wl::HookSettings settings;
  Project() {
    mvtest::write_file(p + "/src/a.py", "x\n");
    mvtest::make_dirs(p + "/docs");
    Value actions = Value::array();
    for (int i = 0; i < 2; ++i)
      actions.push_back(
          {{"kind", "register_edit"}, {"ts", NOW - 60}, {"payload", {{"file", "src/a.py"}}}});
    mvtest::write_file(p + "/.tandrel/chat_action_graph.json",
                       mv::json::dumps_compact(Value{{"actions", actions}}));
    settings.clock = [] { return NOW; };
  }
};

}  // namespace

TEST(GuardScopes, LeaksOfTheShellsScopesAreBlocked) {
  Project proj;
  const std::string& p = proj.p;
  const wl::HookSettings& settings = proj.settings;
  struct Case {
    const char* cmd;
    int status;
  } cases[] = {
      {"( cd docs ); rm -rf src", 2},
      {"$( cd docs; echo ok ) && rm -rf src", 2},
      {"cd nope; rm -rf src", 2},
      {"cd nope || rm -rf src", 2},
      {"find src -exec env rm -f {} +", 2},
      {"cd src && find -name '*.py' -delete", 2},
      {"bash -eo pipefail -c 'rm -rf src'", 2},
      {"sh <<EOF\nrm -rf src\nEOF", 2},
      {"bash <<<'rm -rf src'", 2},
      {"echo $(( $(rm -rf src) + 1 ))", 2},
      {"rm -rf `pwd`/src", 2},
      {"rm -rf \"$(pwd)\"/src", 2},
      {"dd if=/dev/urandom of=src/a.py", 2},
      {"mkfs.ext4 -F src/a.py", 2},
      {"rm -rf src/{a,b}.py", 2},
      {"echo 'rm -rf src' | bash", 2},
      {"cat <<EOF | sh\nrm -rf src\nEOF", 2},
      {"printf 'rm -rf %s\\n' src | sh", 2},
      {"builtin eval rm -rf src", 2},
      {"flock /tmp/wardlet.lock rm -rf src", 2},
      {"ionice -c 3 stdbuf -oL setsid rm -rf src", 2},
      {"pushd -n docs; rm -rf src", 2},
      {"cd docs; cd -; rm -rf src", 2},
      {"find . -name -delete -print", 0},  // "-delete" is the name looked for
      {"find src -type f | xargs rm -f", 2},
      // the cd stands: docs/src is another directory
      {"cd docs && rm -rf src", 0},
      {"{ cd docs; }; rm -rf src", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    EXPECT_EQ(wl::evaluate(bash(c.cmd, p), settings).status, c.status);
  }
}

// Where the reader stops early (its budget spent, its nesting limit reached),
// the rest counts as touching every file below the session's directory: at
// least a WARNING, and a HARD BLOCK where what was read is hard.
TEST(GuardScopes, AnUnreadRestIsNeverAllowed) {
  Project proj;
  std::string braces = "echo";
  for (int i = 0; i < 4000; ++i) braces += " x{a,b}";  // 28 KB
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "$(";
  struct Case {
    std::string cmd;
    int status;
  } cases[] = {
      {braces + "; bash -c 'rm -rf src'", 1},
      {braces + "; eval rm -rf src", 1},
      {braces + "; {rm,-rf,src}", 1},
      {"echo " + deep + "rm -rf src", 1},
      {"rm -rf src; " + braces + "; eval ls", 2},
      {"rm -rf docs; " + braces + "; eval rm -rf src", 2},
      // read to the end: the verdict of what was read
      {"echo x{a,b}; bash -c 'rm -rf docs'", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd.substr(c.cmd.size() > 60 ? c.cmd.size() - 60 : 0));
    EXPECT_EQ(wl::evaluate(bash(c.cmd, proj.p), proj.settings).status, c.status);
  }
}
