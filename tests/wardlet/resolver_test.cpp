// Where a target leads: a tool's path normalized, and very long paths
// resolved in linear time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/fs.hpp"
#include "common/json.hpp"
#include "support/test_support.hpp"
#include "wardlet/attention.hpp"
#include "wardlet/attention_cases.hpp"

using namespace attention_cases;

TEST(Resolver, NormalizeTarget) {
  mvtest::TempDir dir;
  ChangeDir here(dir.path);
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(wl::normalize_target("a/./b/../c"), dir.path + "/a/c");
  EXPECT_EQ(wl::normalize_target("~/x"), mv::fs::resolve(std::string(home) + "/x"));
  EXPECT_EQ(wl::normalize_target("~no-such-user-here/x"), "~no-such-user-here/x");
  EXPECT_EQ(wl::normalize_target(std::string("a\0b", 3)), std::string("a\0b", 3));
}

// A path of hundreds of thousands of components resolves, searches and
// matches in linear time (the figures are the benchmark's).
TEST(Resolver, VeryLongPathsFinish) {
  mvtest::TempDir dir;
  mvtest::write_file(dir / ".tandrel/chat_action_graph.json",
                     log_of({action("register_edit", "a", ts(0))}));
  std::string deep = dir.path;
  for (int i = 0; i < 262144; ++i) deep += "/x";
  EXPECT_EQ(data_dirs({deep}), Strings{dir / ".tandrel"});
  wl::PathResolver resolver(dir.path);
  EXPECT_EQ(resolver.target({deep, false, false}).path, deep);
  auto graph = scored(log_of({action("register_edit", "a", ts(0))}));
  EXPECT_TRUE(wl::find_at_risk(graph.att, {dir.path},
                               {{deep, false, true}, {deep + "/*", true, true}}, resolver)
                  .empty());
}
