// The prior-graph read both scanners use: which documents give which records.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "graph/prior.hpp"
#include "support/test_support.hpp"

using namespace mv::graph;
using mvtest::TempDir;
using mvtest::write_file;

TEST(GraphPrior, PriorGraphReadKeepsFileRecordsOrNothing) {
  TempDir d;
  // This record has every field with its proper type, and the test at the end reads those fields
  // back.
  const std::string file_a =
      R"({"id": "a.md", "kind": "file", "path": "a.md", "size": 3, "keywords": ["x", "y"], "file_hash": "00ff00ff"})";
  // The symbol node is skipped. b.md has a size and keywords of the wrong types. a.md appears
  // again later with only a summary.
  const std::string good =
      R"({"root": "/r", "nodes": [)" + file_a +
      R"(, {"id": "a.md::f", "kind": "symbol"}, {"id": "b.md", "kind": "file", "size": "3", "keywords": [1]},)"
      R"( {"id": "a.md", "kind": "file", "summary": "later wins"}], "edges": []})";
  struct Case {
    std::string label, text;
    bool allow_bom;
    std::vector<std::string> ids;
  };
  // Any element that is no object, or any file entry without an id, voids the whole map. A
  // byte-order mark is refused unless allow_bom is set.
  const std::vector<Case> cases = {
      {"file records only, later duplicate wins", good, false, {"a.md", "b.md"}},
      {"byte-order mark refused", "\xEF\xBB\xBF" + good, false, {}},
      {"byte-order mark allowed", "\xEF\xBB\xBF" + good, true, {"a.md", "b.md"}},
      {"nodes not a list", R"({"nodes": {"a": 1}})", false, {}},
      {"an element that is no object", R"({"nodes": [)" + file_a + R"(, 7]})", false, {}},
      {"a file entry without id", R"({"nodes": [)" + file_a + R"(, {"kind": "file"}]})", false, {}},
      {"no nodes member", R"({"root": "/r"})", false, {}},
      // Of a repeated member the last value decides.
      {"nodes repeated, the last no list",
       R"({"nodes": [)" + file_a + R"(], "nodes": 5})",
       false,
       {}},
      {"nodes repeated, the last an empty list",
       R"({"nodes": [)" + file_a + R"(], "nodes": []})",
       false,
       {}},
      {"nodes repeated, the last a list",
       R"({"nodes": 5, "nodes": [{"id": "c.md", "kind": "file"}]})",
       false,
       {"c.md"}},
      {"not JSON", good.substr(0, good.size() - 1), false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(d / "g.json", c.text);
    PriorMap m = read_prior_graph(d / "g.json", c.allow_bom);
    std::vector<std::string> ids;
    // The map's iteration order is not relied on, so the ids are sorted before comparing.
    for (const auto& [id, r] : m) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, c.ids);
    if (m.count("a.md")) {
      EXPECT_EQ(m.at("a.md").summary, "later wins");
      // The later a.md record replaces the earlier one whole, not field by field, so the earlier
      // file_hash is gone.
      EXPECT_FALSE(m.at("a.md").file_hash.has_value());
      const PriorRecord& b = m.at("b.md");  // fields of another type count as absent
      EXPECT_FALSE(b.size.has_value());
      EXPECT_FALSE(b.keywords.has_value());
    }
  }
  write_file(d / "g.json", "{\"nodes\": [" + file_a + "]}");
  PriorMap m = read_prior_graph(d / "g.json", false);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m.at("a.md").keywords, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(m.at("a.md").size, 3);
  EXPECT_EQ(m.at("a.md").file_hash, "00ff00ff");

  // Records far apart (read in separate runs, on several threads): the later
  // duplicate still wins, and one bad record anywhere still voids the whole.
  std::string many = "{\"nodes\": [" + file_a;
  for (int i = 0; i < 300; ++i)
    many += ", {\"id\": \"p" + std::to_string(i) + ".md\", \"kind\": \"file\"}";
  write_file(d / "g.json", many + R"(, {"id": "a.md", "kind": "file", "summary": "last"}]})");
  m = read_prior_graph(d / "g.json", false);
  // There are 300 distinct p-ids plus a.md, which makes 301 records; the repeated a.md adds none.
  EXPECT_EQ(m.size(), 301u);
  EXPECT_EQ(m.at("a.md").summary, "last");
  // A trailing file entry without an id still empties the result.
  write_file(d / "g.json", many + R"(, {"kind": "file"}]})");
  EXPECT_TRUE(read_prior_graph(d / "g.json", false).empty());
  write_file(d / "g.json", many + ", 7]}");
  EXPECT_TRUE(read_prior_graph(d / "g.json", false).empty());
}
