// Installing the commands and the hook registration the README documents.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "common/fs.hpp"
#include "common/json.hpp"
#include "support/test_support.hpp"

namespace {

// The build directory the commands were built in (MOSSVANE_BIN_DIR is its bin/).
std::string build_dir() { return mv::fs::parent(MOSSVANE_BIN_DIR); }

bool is_executable_file(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

// The "command" of the UserPromptSubmit hook in the README's JSON block.
std::string documented_hook_command() {
  const std::string readme = mvtest::read_file(std::string(MOSSVANE_SOURCE_DIR) + "/README.md");
  const std::size_t hook = readme.find("\"UserPromptSubmit\"");
  EXPECT_NE(hook, std::string::npos);
  const std::size_t open = readme.rfind("```json\n", hook);
  const std::size_t close = readme.find("```", hook);
  const mv::json::Value doc = mv::json::parse(readme.substr(open + 8, close - open - 8));
  return doc["hooks"]["UserPromptSubmit"][0]["hooks"][0]["command"].get<std::string>();
}

}  // namespace

TEST(Install, EveryCommandLandsInPrefixBin) {
  mvtest::TempDir prefix;
  auto r = mvtest::run({"cmake", "--install", build_dir(), "--prefix", prefix.path});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* cmd : {"plotwick", "td", "bundlet", "tdc-claude"}) {
    const std::string path = prefix / "bin/" + cmd;
    EXPECT_TRUE(is_executable_file(path)) << path;
  }
  // An installed command works from there, its data beside it.
  mvtest::write_file(prefix / "proj/app.py", "def main():\n    pass\n");
  r = mvtest::run({prefix / "bin/td", "scan", "--root", prefix / "proj"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(mvtest::exists(prefix / "bin/data/info_graph.json"));
}

TEST(Install, DocumentedHookPrimesWithThePrompt) {
  mvtest::TempDir home;
  // The installed layout the README's registration names.
  mvtest::copy_bin_dir(home / ".local/mossvane");
  const std::string proj = home / "work/shop";
  mvtest::write_file(proj + "/src/cart.ts", "export function cartTotal(items) {\n  return 0;\n}\n");
  const std::string prompt = "Why does the \"cart\" total drift?\nSee src/cart.ts";
  mv::json::Value payload{{"session_id", "3f1c"},
                          {"transcript_path", home / ".claude/projects/shop/3f1c.jsonl"},
                          {"cwd", proj},
                          {"permission_mode", "default"},
                          {"hook_event_name", "UserPromptSubmit"},
                          {"prompt", prompt}};
  mvtest::RunOptions o;
  o.cwd = proj;
  o.stdin_data = mv::json::dumps_compact(payload);
  o.env["HOME"] = home.path;
  o.env["CLAUDE_PROJECT_DIR"] = proj;
  o.env["TD_QUERY"] = std::nullopt;
  auto r = mvtest::run({"/bin/sh", "-c", documented_hook_command()}, o);
  ASSERT_EQ(r.status, 0) << r.err;
  // The prompt is echoed as one line.
  EXPECT_NE(r.out.find("- Query: Why does the \"cart\" total drift? See src/cart.ts\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("src/cart.ts"), std::string::npos) << r.out;
}
