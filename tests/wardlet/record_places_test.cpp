// Records placed in their resolved directories: links among many records
// of one directory, a linked directory, a link to a directory outside.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "common/json.hpp"
#include "support/test_support.hpp"
#include "wardlet/attention.hpp"
#include "wardlet/attention_cases.hpp"

using namespace attention_cases;

// Records resolve through their directories: a link among many records of
// one directory, a linked directory, and a link to a directory outside.
TEST(RecordPlaces, ManyRecordsResolveThroughTheirDirectories) {
  mvtest::TempDir dir;
  const std::string root = dir / "proj";
  std::vector<std::string> actions;
  for (int i = 0; i < 40; ++i) {
    const std::string f = "big/f" + std::to_string(i) + ".py";
    mvtest::write_file(root + "/" + f, "");
    actions.push_back(action("register_edit", f, ts(0)));
  }
  mvtest::write_file(root + "/real/target.py", "");
  mvtest::symlink(root + "/real/target.py", root + "/big/zlink.py");
  mvtest::symlink(root + "/real", root + "/big/linkdir");
  actions.push_back(action("register_edit", "big/zlink.py", ts(0)));
  actions.push_back(action("register_edit", "big/linkdir/other.py", ts(0)));
  actions.push_back(action("register_edit", "big/missing/../f1.py", ts(0)));
  auto graph = scored(log_of(actions));
  auto hits = [&](const std::string& target) {
    Strings out;
    for (const auto& e : at_risk(graph, root, fields({target}))) out.push_back(e.path);
    return out;
  };
  EXPECT_EQ(hits(root + "/real/target.py"), Strings{"big/zlink.py"});
  EXPECT_EQ(hits(root + "/real/other.py"), Strings{"big/linkdir/other.py"});
  EXPECT_EQ(hits(root + "/big/f7.py"), Strings{"big/f7.py"});
  EXPECT_EQ(hits(root + "/real").size(), 2u);
  EXPECT_EQ(hits(root + "/big").size(), 40u);  // the links lead out of it
}
