// The scores: decay, reads and edits, the order records keep, the threshold,
// and several logs adding up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/fs.hpp"
#include "common/json.hpp"
#include "support/test_support.hpp"
#include "wardlet/attention.hpp"
#include "wardlet/attention_cases.hpp"

using namespace attention_cases;

TEST(Attention, ScoresDecayAndCounts) {
  struct Case {
    std::vector<std::string> actions;
    double score;
    std::int64_t reads, edits, last_ts;
  } cases[] = {
      {{action("read", "a", ts(0))}, 2.0, 1, 0, NOW},
      {{action("read", "a", ts(0)), action("read", "a", ts(0))}, 4.0, 2, 0, NOW},
      {{action("read_cache_hit", "a", ts(0)), action("read_cache_hit", "a", ts(0)),
        action("read_cache_hit", "a", ts(0)), action("read_cache_hit", "a", ts(0))},
       4.0,
       4,
       0,
       NOW},
      {{action("register_edit", "a", ts(0))}, 8.0, 0, 1, NOW},
      {{action("register_edit", "a", ts(3600))}, 4.0, 0, 1, NOW - 3600},
      {{action("register_edit", "a", ts(7200))}, 2.0, 0, 1, NOW - 7200},
      {{action("edit_observation", "a", ts(3600))}, 2.5, 0, 1, NOW - 3600},
      {{action("register_edit", "a", ts(-500))}, 8.0, 0, 1, NOW + 500},  // future: full weight
      // no time: age is all of `now`, the weight vanishes, the counts stay
      {{R"({"kind": "read", "payload": {"file": "a"}})"}, 0.0, 1, 0, 0},
      {{action("read", "a", "\"1_700_000_000\""), action("read", "a", "1700000000.9")},
       4.0,
       2,
       0,
       NOW},
      {{action("read", "a", "true"), action("read", "a", "null")}, 0.0, 2, 0, 1},
  };
  for (const auto& c : cases) {
    std::string text = log_of(c.actions);
    SCOPED_TRACE(text);
    const Scored g = scored(text);
    const auto& att = g.att;
    ASSERT_EQ(att.size(), 1u);
    EXPECT_EQ(att[0].path, "a");
    EXPECT_NEAR(att[0].rec.score, c.score, 1e-12);
    EXPECT_EQ(att[0].rec.reads, c.reads);
    EXPECT_EQ(att[0].rec.edits, c.edits);
    EXPECT_EQ(att[0].rec.last_ts, c.last_ts);
  }
}

TEST(Attention, RecordsKeepFirstAppearanceOrder) {
  const Scored g =
      scored(log_of({action("read", "b", ts(0)), action("read", "./b", ts(0)),
                     action("read", "a", ts(0)), action("register_edit", "b", ts(60))}));
  const auto& att = g.att;
  ASSERT_EQ(att.size(), 3u);
  EXPECT_EQ(att[0].path, "b");
  EXPECT_EQ(att[1].path, "./b");
  EXPECT_EQ(att[2].path, "a");
  EXPECT_EQ(att[0].rec.last_ts, NOW);
  EXPECT_EQ(att[0].rec.edits, 1);
}

// Records of several logs add up as the records of one log do: a file the
// outer project's log names and a nested project's log names too is one
// file, listed under the path of its latest action.
TEST(Attention, RecordsOfSeveralLogsAddUp) {
  mvtest::TempDir dir;
  const std::string outer = dir / "outer", inner = outer + "/inner";
  mvtest::write_file(inner + "/lib/app.js", "");
  mvtest::write_file(inner + "/lib/util.js", "");
  wl::LogView logs[] = {
      parsed(log_of(
          {action("read", "inner/lib/app.js", ts(0)), action("read", "inner/lib/util.js", ts(0))})),
      parsed(log_of({action("read", "lib/app.js", ts(0))})),
  };
  std::vector<wl::LogView> views;
  for (auto& l : logs) views.push_back(std::move(l));
  const auto records = wl::score_logs(views, NOW);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].log, 1u);
  const Strings roots{outer, inner};
  wl::PathResolver resolver;
  // each log alone holds one read (2.0, cold); together, two (hot)
  auto got = wl::find_at_risk(records, roots, fields({inner + "/lib"}), resolver);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].path, "lib/app.js");  // the later log's action is the later one
  EXPECT_EQ(got[0].rec.reads, 2);
  EXPECT_DOUBLE_EQ(got[0].rec.score, 4.0);
  auto ranked = wl::rank_at_risk(records, roots, fields({inner}), 4, resolver);
  EXPECT_EQ(ranked.count, 1u);
  EXPECT_EQ(ranked.hot, Strings{mv::fs::resolve(inner + "/lib/app.js")});
  EXPECT_TRUE(wl::any_hot(records, roots));
  EXPECT_FALSE(wl::any_hot(records, Strings{outer, dir / "other"}));
}

TEST(Attention, HotFromExactlyFour) {
  mvtest::TempDir dir;
  auto graph = scored(log_of({action("register_edit", "four", ts(3600)),
                              action("read", "under", ts(1)), action("read", "under", ts(0))}));
  Strings hot;
  for (const auto& e : at_risk(graph, dir.path, fields({dir / "four", dir / "under"})))
    hot.push_back(e.path);
  EXPECT_EQ(hot, Strings{"four"});
}
