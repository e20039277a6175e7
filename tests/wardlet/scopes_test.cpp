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

}  // namespace

TEST(GuardScopes, LeaksOfTheShellsScopesAreBlocked) {
  mvtest::TempDir dir;
  const std::string p = dir / "proj";
  mvtest::write_file(p + "/src/a.py", "x\n");
  mvtest::make_dirs(p + "/docs");
  Value actions = Value::array();
  for (int i = 0; i < 2; ++i)
    actions.push_back(
        {{"kind", "register_edit"}, {"ts", NOW - 60}, {"payload", {{"file", "src/a.py"}}}});
  mvtest::write_file(p + "/.tandrel/chat_action_graph.json",
                     mv::json::dumps_compact(Value{{"actions", actions}}));
  wl::HookSettings settings;
  settings.clock = [] { return NOW; };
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
      // the cd stands: docs/src is another directory
      {"cd docs && rm -rf src", 0},
      {"{ cd docs; }; rm -rf src", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    EXPECT_EQ(wl::evaluate(bash(c.cmd, p), settings).status, c.status);
  }
}
