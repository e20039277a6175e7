// The capability index and the per-file boosts.
#include <gtest/gtest.h>

#include "support/test_support.hpp"
#include "td/td.hpp"

using mv::td::BoostMap;
using mv::td::capability_file_boosts;
using mv::td::CapabilityEntry;
using mv::td::load_capability_index;
using mv::td::parse_capability_index;
using Strings = std::vector<std::string>;

TEST(TdCapability, ParsesEntries) {
  auto caps = parse_capability_index(
      "# Product\n"
      "## Checkout\n"
      "Keywords: checkout, Cart , payment\n"
      "- `src/pages/checkout.tsx`\n"
      "- src/api/orders.ts\n"
      "\n"
      "##   Auth  \n"
      "KEYWORDS:a,,b ,\n"
      "   - `lib/x.py`\n"
      "- src/auth/\n"
      "- src/pages/checkout*\n"
      "- README\n"
      "- src/pages/checkout.*\n"
      "- ./src/auth/\n"
      "- `src/a.ts` (main)\n"
      "* src/star.ts\n");
  ASSERT_EQ(caps.size(), 2u);
  EXPECT_EQ(caps[0], (CapabilityEntry{"Checkout",
                                      {"checkout", "cart", "payment"},
                                      {"src/pages/checkout.tsx", "src/api/orders.ts"}}));
  EXPECT_EQ(caps[1].name, "Auth");
  EXPECT_EQ(caps[1].keywords, (Strings{"a", "b"}));
  EXPECT_EQ(caps[1].files,
            (Strings{"lib/x.py", "src/pages/checkout.*", "./src/auth/", "src/a.ts` (main)"}));
}

TEST(TdCapability, HeadingAndKeywordRules) {
  // "keywords:" with nothing after it empties the list; "Keywords :" is prose.
  auto caps = parse_capability_index(
      "- before/heading.ts\n"
      "## A\nkeywords: x, y\nkeywords:\n- a/b.ts\n"
      "## B\nKeywords : z\n- c/d.ts\n"
      "##C\n### D\n## \nkeywords: w\n"
      "## E\njust prose\n- nodot/\n"
      "## F\nkeywords: login flow, fix\n");
  ASSERT_EQ(caps.size(), 3u);
  EXPECT_EQ(caps[0], (CapabilityEntry{"A", {}, {"a/b.ts"}}));
  // "##C", "### D" and "## " (trimmed to "##") are ignored: the keywords
  // line belongs to B.
  EXPECT_EQ(caps[1], (CapabilityEntry{"B", {"w"}, {"c/d.ts"}}));
  EXPECT_EQ(caps[2], (CapabilityEntry{"F", {"login flow", "fix"}, {}}));
}

TEST(TdCapability, ByteOrderMarkHidesFirstHeading) {
  auto caps = parse_capability_index(
      "\xEF\xBB\xBF## First\nkeywords: a\n- x/y.ts\n## Second\nkeywords: b\n");
  ASSERT_EQ(caps.size(), 1u);
  EXPECT_EQ(caps[0].name, "Second");
}

TEST(TdCapability, LineBoundariesAndUnicodeTrim) {
  // Lines break at \r, \x1c and U+2028; U+3000 is trimmed as white space.
  auto caps =
      parse_capability_index("## A\rkeywords: \u3000k1\x1c- a/b.ts\u2028## B\r\nkeywords: k2");
  ASSERT_EQ(caps.size(), 2u);
  EXPECT_EQ(caps[0], (CapabilityEntry{"A", {"k1"}, {"a/b.ts"}}));
  EXPECT_EQ(caps[1], (CapabilityEntry{"B", {"k2"}, {}}));
}

TEST(TdCapability, LoadFromFile) {
  mvtest::TempDir d;
  EXPECT_TRUE(load_capability_index(d / "missing.md").empty());
  // A directory in place of the index counts as no index.
  EXPECT_TRUE(load_capability_index(d.path).empty());
  EXPECT_TRUE(load_capability_index("").empty());
  // Undecodable bytes are dropped.
  mvtest::write_file(d / "idx.md", "## Caf\xff\xc3\xa9\nkeywords: a\xfe\n");
  auto caps = load_capability_index(d / "idx.md");
  ASSERT_EQ(caps.size(), 1u);
  EXPECT_EQ(caps[0].name, "Caf\xc3\xa9");
  EXPECT_EQ(caps[0].keywords, (Strings{"a"}));
}

TEST(TdCapability, Boosts) {
  std::vector<CapabilityEntry> caps = {
      {"Checkout",
       {"checkout", "cart", "payment"},
       {"src/pages/checkout.tsx", "src/api/orders.ts"}},
  };
  EXPECT_EQ(capability_file_boosts({"checkout", "cart", "slow"}, caps),
            (BoostMap{{"src/pages/checkout.tsx", 8}, {"src/api/orders.ts", 8}}));
  EXPECT_TRUE(capability_file_boosts({}, caps).empty());
  EXPECT_TRUE(capability_file_boosts({"checkout"}, {}).empty());

  // Shared file: the larger boost stays, in either order; a repeated item is one key.
  std::vector<CapabilityEntry> two = {
      {"A", {"x"}, {"f/a.ts", "f/a.ts"}},
      {"B", {"x", "y", "z"}, {"f/b.ts", "f/a.ts"}},
  };
  EXPECT_EQ(capability_file_boosts({"x", "y", "z"}, two),
            (BoostMap{{"f/a.ts", 10}, {"f/b.ts", 10}}));
  std::vector<CapabilityEntry> rev = {two[1], two[0]};
  EXPECT_EQ(capability_file_boosts({"x", "y", "z"}, rev),
            (BoostMap{{"f/b.ts", 10}, {"f/a.ts", 10}}));
  // Keywords are lower-cased and de-duplicated before the overlap is counted.
  std::vector<CapabilityEntry> dup = {{"D", {"X", "x"}, {"g/h.ts"}}};
  EXPECT_EQ(capability_file_boosts({"x"}, dup), (BoostMap{{"g/h.ts", 6}}));
  // A shared keyword without files adds nothing.
  std::vector<CapabilityEntry> nofiles = {{"E", {"x"}, {}}};
  EXPECT_TRUE(capability_file_boosts({"x"}, nofiles).empty());
}
