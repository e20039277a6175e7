// Streaming graph reading: tolerated and refused documents, typed fields,
// rows rebuilt from the file.
#include <gtest/gtest.h>

#include "common/json.hpp"
#include "support/test_support.hpp"
#include "td/td.hpp"

using mv::td::Graph;
using mv::td::GraphError;
using mv::td::load_graph_file;

namespace {

// Every call overwrites the same g.json in the given directory, so the loops below reuse one path
// and each load sees only the latest text.
Graph load_text(const mvtest::TempDir& d, const std::string& text) {
  const std::string p = d / "g.json";
  mvtest::write_file(p, text);
  return load_graph_file(p);
}

}  // namespace

TEST(TdGraphLoad, ByteOrderMarkIsTolerated) {
  mvtest::TempDir d;
  Graph g = load_text(d, "\xEF\xBB\xBF{\"nodes\": [{\"id\": \"a.py\"}], \"edges\": []}");
  ASSERT_EQ(g.nodes.size(), 1u);
  EXPECT_EQ(g.nodes[0].id, "a.py");
  // node_dict rebuilds the node from the file without the byte order mark; the doubled mark in the
  // refused list shows that only one leading mark is skipped.
  EXPECT_EQ(mv::td::node_dict(g, 0), mv::json::Value::parse(R"({"id": "a.py"})"));
}

TEST(TdGraphLoad, RefusesWhatIsNotAnObjectOrNotJson) {
  mvtest::TempDir d;
  const char* bad[] = {
      "[]",
      "\"text\"",
      "42",
      "null",
      "",
      "   ",
      "{",
      "{\"nodes\": [}",
      "{\"nodes\": [1,]}",
      "{\"a\": 1} x",
      "{\"a\": 1}{}",
      "{\"nodes\": [{\"id\": \"\xff\"}]}",
      "{\"nodes\": [{\"content\": \"bad \\q escape\"}]}",
      "{\"root\": tru}",
      "{\"a\" 1}",
      "\xEF\xBB\xBF\xEF\xBB\xBF{}",
      "{\"nodes\": [{\"id\": \"a\nb\"}]}",
  };
  // Each refused text must raise GraphError specifically: a top value that is no object, empty or
  // blank input, unfinished or trailing data, a byte that is not UTF-8, a bad escape or literal, a
  // missing colon, or a raw line break inside a string.
  for (const char* text : bad) EXPECT_THROW(load_text(d, text), GraphError) << text;
  EXPECT_THROW(load_graph_file(d / "missing.json"), GraphError);
  // A missing file and a directory fail with the same GraphError type as bad content.
  EXPECT_THROW(load_graph_file(d.path), GraphError);  // a directory
}

TEST(TdGraphLoad, NestingLimit) {
  mvtest::TempDir d;
  auto nested = [](int depth) {
    // The top-level object, the nodes list and the node are three levels.
    std::string inner(depth - 3, '[');
    inner += std::string(depth - 3, ']');
    // The total depth is the three outer levels plus depth - 3 nested arrays; for example,
    // nested(512) holds 509 arrays inside the node.
    return "{\"nodes\": [{\"id\": \"x\", \"deep\": " + inner + "}]}";
  };
  Graph ok = load_text(d, nested(512));
  EXPECT_EQ(ok.nodes.size(), 1u);
  EXPECT_EQ(mv::td::node_dict(ok, 0)["id"], "x");
  // 513 levels are refused, so 512 is the deepest accepted document.
  EXPECT_THROW(load_text(d, nested(513)), GraphError);
  std::string deep_head = "{\"root\": " + std::string(600, '[') + std::string(600, ']') + "}";
  // This head field nests 601 levels outside the nodes list, so the limit also holds for top-level
  // keys.
  EXPECT_THROW(load_text(d, deep_head), GraphError);
}

TEST(TdGraphLoad, TypedFieldsAndHead) {
  mvtest::TempDir d;
  Graph g = load_text(d, R"({
    "root": "/p", "node_count": 3,
    "nodes": [
      {"id": 7, "kind": null, "ext": ".PY", "keywords": ["a", "b"], "summary": null,
       "line_start": 4, "line_end": 2.5, "confidence": true, "content": "zzz"},
      {"id": "s::f", "kind": "symbol", "path": "s", "name": "f", "keywords": null,
       "confidence": "high", "id": "s::g"},
      {"summary": 5, "keywords": [1]}
    ],
    "edges": [{"from": "a", "rel": "imports"}, ["x"], {"to": 1.5, "from": "b", "rel": "r", "x": 1}]
  })");
  // The head keeps only the top-level keys other than nodes and edges, in file order.
  EXPECT_EQ(g.head, mv::json::Value::parse(R"({"root": "/p", "node_count": 3})"));
  ASSERT_EQ(g.nodes.size(), 3u);
  const auto& a = g.nodes[0];
  EXPECT_EQ(a.id, "7");
  // A null kind becomes the text "None" and still counts as present.
  EXPECT_EQ(a.kind, "None");
  EXPECT_TRUE(a.has_kind);
  EXPECT_EQ(a.kw_blob, "a b");
  EXPECT_EQ(a.keywords(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(a.summary, "");
  EXPECT_TRUE(a.has_line_start);
  EXPECT_EQ(a.line_start, 4);
  // line_end 2.5 is no integer, so it is treated as absent rather than truncated.
  EXPECT_FALSE(a.has_line_end);
  EXPECT_FALSE(a.confidence_is_str);
  EXPECT_EQ(a.problem, mv::td::NodeProblem::None);
  const auto& b = g.nodes[1];
  EXPECT_EQ(b.id, "s::g");  // a repeated key keeps its last value
  EXPECT_TRUE(b.keywords_null);
  EXPECT_EQ(b.name, "f");
  EXPECT_FALSE(g.nodes[1].has_ext);
  // A summary that is a number leaves the node in place but records SummaryType as its problem.
  EXPECT_EQ(g.nodes[2].problem, mv::td::NodeProblem::SummaryType);
  ASSERT_EQ(g.edges.size(), 3u);
  EXPECT_FALSE(g.edges[0].has_to);
  EXPECT_FALSE(g.edges[1].is_object);
  // A numeric "to" is kept as its text form, "1.5".
  EXPECT_EQ(g.edges[2].to, "1.5");
  EXPECT_EQ(mv::json::dumps_compact(mv::td::edge_dict(g, 2)),
            R"({"to": 1.5, "from": "b", "rel": "r", "x": 1})");
  // node_dict returns the values as written (7, null, 2.5) rather than the typed fields, and
  // leaves out content unless it is asked for.
  EXPECT_EQ(
      mv::json::dumps_compact(mv::td::node_dict(g, 0)),
      R"({"id": 7, "kind": null, "ext": ".PY", "keywords": ["a", "b"], "summary": null, "line_start": 4, "line_end": 2.5, "confidence": true})");
  EXPECT_EQ(mv::td::node_dict(g, 0, true)["content"], "zzz");
}

TEST(TdGraphLoad, RepeatedAndEscapedKeys) {
  mvtest::TempDir d;
  Graph g = load_text(
      d,
      R"({"nodes": [{"id": "old"}], "\u006eodes": [{"id": "new1"}, {"id": "new2"}], "edges": 3})");
  ASSERT_EQ(g.nodes.size(), 2u);
  // The escaped key decodes to "nodes" and replaces the earlier list, because the last repeated
  // key wins.
  EXPECT_EQ(g.nodes[0].id, "new1");
  EXPECT_EQ(g.edges_problem, "int");
  // A later valid edges list clears the problem recorded for the earlier integer.
  Graph h = load_text(d, R"({"edges": 3, "edges": [{"from": "a"}]})");
  EXPECT_TRUE(h.edges_problem.empty());
  EXPECT_EQ(h.edges.size(), 1u);
}

TEST(TdGraphLoad, ElementsLargerThanTheReadBuffer) {
  mvtest::TempDir d;
  // Contents of several MB with escapes placed across buffer boundaries.
  std::string big;
  // Each repeat is 17 bytes in the file and decodes to 13, so one content value holds 3,900,000
  // decoded bytes.
  for (int i = 0; i < 300000; ++i) big += "line \\\"q\\\" \\\\ x\\n";
  std::string text = "{\"nodes\": [";
  for (int i = 0; i < 3; ++i) {
    if (i) text += ",";
    text += "{\"id\": \"f" + std::to_string(i) + ".py\", \"content\": \"" + big +
            "\", \"summary\": \"s" + std::to_string(i) + "\"}";
  }
  text += "], \"edges\": [{\"from\": \"f0.py\", \"to\": \"f1.py\", \"rel\": \"imports\"}]}";
  Graph g = load_text(d, text);
  ASSERT_EQ(g.nodes.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(g.nodes[i].id, "f" + std::to_string(i) + ".py");
    // The summary that follows each huge content is still read, so the reader resumes correctly
    // after an oversized value.
    EXPECT_EQ(g.nodes[i].summary, "s" + std::to_string(i));
  }
  auto full = mv::td::node_dict(g, 2, true);
  EXPECT_EQ(full["content"].get<std::string>().size(),
            300000u * 13);  // "line \"q\" \\ x\n" decoded
  EXPECT_EQ(g.edges.at(0).to, "f1.py");
}

TEST(TdGraphLoad, QuotesEscapesAndBracketsAtEveryAlignment) {
  // Strings holding brackets, escaped quotes and backslashes at every
  // position within a 16-byte stretch, each followed by more of the record:
  // the element cut-out must end exactly where the record ends.
  mvtest::TempDir d;
  mv::json::Value nodes = mv::json::Value::array();
  std::vector<std::string> summaries;
  for (int pad = 0; pad < 40; ++pad) {
    for (std::string tail : {"\"", "\\", "]}", "{[", "\\\"]", "\"}\\"}) {
      std::string summary = std::string(static_cast<std::size_t>(pad), 'x') + tail + "y";
      summaries.push_back(summary);
      // The id is padded by pad % 17, so its special characters fall at offsets that differ from
      // the summary's.
      nodes.push_back({{"id", std::string(static_cast<std::size_t>(pad % 17), 'i') + tail},
                       {"summary", summary},
                       {"keywords", {tail, "k"}}});
    }
  }
  mv::json::Value g = mv::json::Value::object();
  g["nodes"] = nodes;
  g["edges"] = mv::json::Value::array();
  Graph loaded = load_text(d, mv::json::dumps_compact(g));
  ASSERT_EQ(loaded.nodes.size(), summaries.size());
  for (std::size_t i = 0; i < summaries.size(); ++i) {
    EXPECT_EQ(loaded.nodes[i].summary, summaries[i]) << i;
    // Each node must come back equal to the value it was written from, so the cut-out never ends
    // early or late.
    EXPECT_EQ(mv::td::node_dict(loaded, i), nodes[i]) << i;
  }
}
