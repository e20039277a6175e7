// Whole documents through the reader: what is tolerated and what refused,
// typed fields of odd values, repeated keys, elements larger than the read
// buffer, and the limits (nesting, count hints, trailing data).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json.hpp"
#include "graph/graph.hpp"
#include "support/test_support.hpp"

using namespace mv::graph;

namespace {

// Writes the text to g.json in the temporary directory and reads it back with the given field set.
// Every call reuses the same file name, so each call overwrites the previous document. The default
// leaves out content, so tests that want the text ask node_dict for the stored record.
Graph load_text(const mvtest::TempDir& d, const std::string& text,
                FieldSet fields = field::ALL_BUT_CONTENT) {
  const std::string p = d / "g.json";
  mvtest::write_file(p, text);
  ReadOptions opt;
  opt.fields = fields;
  return read_graph_file(p, opt);
}

// The message of the GraphError that reading `text` throws ("" when none).
std::string error_of(const mvtest::TempDir& d, const std::string& text) {
  // Only GraphError is caught; any other exception escapes and fails the test. A read that
  // succeeds returns the empty string, so callers compare against "" to mean "no error".
  try {
    load_text(d, text);
  } catch (const GraphError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(GraphReadDocument, ByteOrderMarkIsTolerated) {
  mvtest::TempDir d;
  // The three leading bytes are a UTF-8 byte-order mark. Default options skip it, and the node's
  // dictionary form shows no trace of it.
  Graph g = load_text(d, "\xEF\xBB\xBF{\"nodes\": [{\"id\": \"a.py\"}], \"edges\": []}");
  ASSERT_EQ(g.nodes.size(), 1u);
  EXPECT_EQ(g.nodes[0].id, "a.py");
  EXPECT_EQ(node_dict(g, 0), mv::json::Value::parse(R"({"id": "a.py"})"));
}

TEST(GraphReadDocument, RefusesWhatIsNotAnObjectOrNotJson) {
  mvtest::TempDir d;
  // The entries cover a top level that is no object, broken syntax, trailing data, a byte that is
  // not UTF-8, a bad escape, a misspelled literal, a missing colon and a raw newline inside a
  // string. One byte-order mark is skipped, but two are refused.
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
  // Streaming the text names the failing input; the empty-string case prints as nothing.
  for (const char* text : bad) EXPECT_THROW(load_text(d, text), GraphError) << text;
  // A missing path and a directory both surface as GraphError rather than another exception type.
  EXPECT_THROW(read_graph_file(d / "missing.json"), GraphError);
  EXPECT_THROW(read_graph_file(d.path), GraphError);  // a directory
}

TEST(GraphReadDocument, NestingLimit) {
  mvtest::TempDir d;
  // nested(depth) puts the deepest bracket exactly at depth. For 512 it writes 509 '[' inside the
  // node, and 3 + 509 = 512 levels.
  auto nested = [](int depth) {
    // The top-level object, the nodes list and the node are three levels.
    std::string inner(depth - 3, '[');
    inner += std::string(depth - 3, ']');
    return "{\"nodes\": [{\"id\": \"x\", \"deep\": " + inner + "}]}";
  };
  // 512 levels is the deepest document accepted, and the node around the brackets still reads
  // normally.
  Graph ok = load_text(d, nested(512));
  EXPECT_EQ(ok.nodes.size(), 1u);
  EXPECT_EQ(node_dict(ok, 0)["id"], "x");
  // One level more is refused.
  EXPECT_THROW(load_text(d, nested(513)), GraphError);
  // The limit also holds outside node elements: 600 brackets under the head member "root" make 601
  // levels.
  std::string deep_head = "{\"root\": " + std::string(600, '[') + std::string(600, ']') + "}";
  EXPECT_THROW(load_text(d, deep_head), GraphError);
}

TEST(GraphReadDocument, TypedFieldsAndHead) {
  mvtest::TempDir d;
  // Node 0 has a numeric id, a null kind, a fractional line_end and a boolean confidence. Node 1
  // repeats "id". Node 2 has no id and wrongly typed fields. The edges include an array element
  // and a numeric "to".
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
  // The head keeps the top-level members other than nodes and edges.
  EXPECT_EQ(g.head, mv::json::Value::parse(R"({"root": "/p", "node_count": 3})"));
  ASSERT_EQ(g.nodes.size(), 3u);
  const auto& a = g.nodes[0];
  // A numeric id becomes its JSON text "7"; a null kind becomes "None" and still counts as
  // present.
  EXPECT_EQ(a.id, "7");
  EXPECT_EQ(a.kind, "None");
  EXPECT_TRUE(a.has_kind);
  EXPECT_EQ(a.kw_blob, "a b");
  EXPECT_EQ(a.keywords(), (std::vector<std::string>{"a", "b"}));
  // A null summary reads as empty.
  EXPECT_EQ(a.summary, "");
  EXPECT_TRUE(a.has_line_start);
  EXPECT_EQ(a.line_start, 4);
  // line_start 4 is an integer and is kept, while 2.5 is not, so line_end counts as absent.
  EXPECT_FALSE(a.has_line_end);
  EXPECT_FALSE(a.confidence_is_str);
  // The keywords are all strings and the summary is null, so this node has no problem.
  EXPECT_EQ(a.problem, NodeProblem::None);
  const auto& b = g.nodes[1];
  EXPECT_EQ(b.id, "s::g");  // a repeated key keeps its last value
  // A null keywords value is flagged apart from an absent one.
  EXPECT_TRUE(b.keywords_null);
  EXPECT_EQ(b.name, "f");
  EXPECT_FALSE(g.nodes[1].has_ext);
  // The summary 5 is reported even though the keyword item 1 is also no string.
  EXPECT_EQ(g.nodes[2].problem, NodeProblem::SummaryType);
  ASSERT_EQ(g.edges.size(), 3u);
  EXPECT_FALSE(g.edges[0].has_to);
  // An array among the edges is still kept as a record, only marked as no object.
  EXPECT_FALSE(g.edges[1].is_object);
  // A numeric "to" becomes its text, so 1.5 gives "1.5".
  EXPECT_EQ(g.edges[2].to, "1.5");
  // The edge's dictionary form keeps the original member order and the unknown key "x" with its
  // number type.
  EXPECT_EQ(mv::json::dumps_compact(edge_dict(g, 2)),
            R"({"to": 1.5, "from": "b", "rel": "r", "x": 1})");
  // node_dict without the content flag leaves "content" out even though this read parsed it. Every
  // other member keeps its original JSON value and type.
  EXPECT_EQ(
      mv::json::dumps_compact(node_dict(g, 0)),
      R"({"id": 7, "kind": null, "ext": ".PY", "keywords": ["a", "b"], "summary": null, "line_start": 4, "line_end": 2.5, "confidence": true})");
  EXPECT_EQ(node_dict(g, 0, true)["content"], "zzz");
}

TEST(GraphReadDocument, RepeatedAndEscapedKeys) {
  mvtest::TempDir d;
  Graph g = load_text(
      d,
      R"({"nodes": [{"id": "old"}], "\u006eodes": [{"id": "new1"}, {"id": "new2"}], "edges": 3})");
  ASSERT_EQ(g.nodes.size(), 2u);
  EXPECT_EQ(g.nodes[0].id, "new1");
  // An edges value that is no list is recorded by its type name rather than refused.
  EXPECT_EQ(g.edges_problem, "int");
  // A later list under the same key clears the problem that the earlier value set.
  Graph h = load_text(d, R"({"edges": 3, "edges": [{"from": "a"}]})");
  EXPECT_TRUE(h.edges_problem.empty());
  EXPECT_EQ(h.edges.size(), 1u);
}

TEST(GraphReadDocument, ElementsLargerThanTheReadBuffer) {
  mvtest::TempDir d;
  // Contents of several MB with escapes placed across buffer boundaries.
  std::string big;
  // Each repetition is 17 bytes in the file and 13 bytes decoded, so one content is 5,100,000
  // bytes of source text.
  for (int i = 0; i < 300000; ++i) big += "line \\\"q\\\" \\\\ x\\n";
  std::string text = "{\"nodes\": [";
  for (int i = 0; i < 3; ++i) {
    if (i) text += ",";
    text += "{\"id\": \"f" + std::to_string(i) + ".py\", \"content\": \"" + big +
            "\", \"summary\": \"s" + std::to_string(i) + "\"}";
  }
  text += "], \"edges\": [{\"from\": \"f0.py\", \"to\": \"f1.py\", \"rel\": \"imports\"}]}";
  // Three such contents make a document of over 15 MB.
  Graph g = load_text(d, text);
  ASSERT_EQ(g.nodes.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(g.nodes[i].id, "f" + std::to_string(i) + ".py");
    // Summaries that follow several megabytes of content still land on their own nodes.
    EXPECT_EQ(g.nodes[i].summary, "s" + std::to_string(i));
  }
  // With the flag set, node_dict decodes the stored content, whose decoded length is 300000 × 13.
  auto full = node_dict(g, 2, true);
  EXPECT_EQ(full["content"].get<std::string>().size(),
            300000u * 13);  // "line \"q\" \\ x\n" decoded
  EXPECT_EQ(g.edges.at(0).to, "f1.py");
}

TEST(GraphReadDocument, QuotesEscapesAndBracketsAtEveryAlignment) {
  // Strings holding brackets, escaped quotes and backslashes at every
  // position within a 16-byte stretch, each followed by more of the record:
  // the element cut-out must end exactly where the record ends.
  mvtest::TempDir d;
  mv::json::Value nodes = mv::json::Value::array();
  std::vector<std::string> summaries;
  // There are 40 paddings × 6 tails, which gives 240 nodes. The ids use pad % 17, so they repeat;
  // no test here depends on ids being unique.
  for (int pad = 0; pad < 40; ++pad) {
    for (std::string tail : {"\"", "\\", "]}", "{[", "\\\"]", "\"}\\"}) {
      std::string summary = std::string(static_cast<std::size_t>(pad), 'x') + tail + "y";
      summaries.push_back(summary);
      nodes.push_back({{"id", std::string(static_cast<std::size_t>(pad % 17), 'i') + tail},
                       {"summary", summary},
                       {"keywords", {tail, "k"}}});
    }
  }
  mv::json::Value g = mv::json::Value::object();
  g["nodes"] = nodes;
  g["edges"] = mv::json::Value::array();
  // dumps_compact writes the quotes and backslashes of the tails as escapes, so escaped and bare
  // brackets both appear in the text.
  Graph loaded = load_text(d, mv::json::dumps_compact(g));
  ASSERT_EQ(loaded.nodes.size(), summaries.size());
  for (std::size_t i = 0; i < summaries.size(); ++i) {
    EXPECT_EQ(loaded.nodes[i].summary, summaries[i]) << i;
    // Equality with the built value shows that each stored record was cut at exactly its own
    // bounds.
    EXPECT_EQ(node_dict(loaded, i), nodes[i]) << i;
  }
}

TEST(GraphReadDocument, CountHintsBeyondWhatTheFileCouldHoldAreNotTrusted) {
  // The counts size the lists up front; a count no file of this size could
  // hold (a hostile or damaged file) reads like any other.
  mvtest::TempDir d;
  // The first value is the largest unsigned 64-bit integer. The smaller two still far exceed the
  // two nodes and one edge that the text holds.
  for (const char* count : {"18446744073709551615", "4611686018427387904", "1000000000"}) {
    SCOPED_TRACE(count);
    const std::string text = std::string("{\"node_count\": ") + count +
                             ", \"edge_count\": " + count +
                             ", \"nodes\": [{\"id\": \"a.py\"}, {\"id\": \"b.py\"}], "
                             "\"edges\": [{\"from\": \"a.py\", \"to\": \"b.py\"}]}";
    Graph g;
    // The read must succeed; a throw from sizing the lists by these counts would fail the
    // assertion.
    ASSERT_NO_THROW(g = load_text(d, text));
    ASSERT_EQ(g.nodes.size(), 2u);
    EXPECT_EQ(g.nodes[1].id, "b.py");
    ASSERT_EQ(g.edges.size(), 1u);
    EXPECT_EQ(g.edges[0].to, "b.py");
  }
}

TEST(GraphReadDocument, OnlyWhitespaceMayFollowTheDocument) {
  mvtest::TempDir d;
  const std::string doc = R"({"nodes": [{"id": "a"}]})";
  // A trailing space, tab, newline and carriage return are all accepted.
  EXPECT_EQ(load_text(d, doc + " \n\t\r\n").nodes.size(), 1u);
  struct Case {
    std::string tail;
    std::size_t at;  // the byte the error names
  } cases[] = {{" x", 1}, {"{}", 0}, {"\n]", 1}, {",", 0}, {"\n\n0", 2}};
  for (const Case& c : cases)
    EXPECT_EQ(error_of(d, doc + c.tail), "malformed graph file " + (d / "g.json") +
                                             ": Extra data at byte " +
                                             std::to_string(doc.size() + c.at))
        << c.tail;
}

TEST(GraphReadDocument, KeywordListsJoinWithOneBlankBetweenItems) {
  mvtest::TempDir d;
  struct Case {
    const char* list;
    const char* blob;
    std::uint32_t count;
    std::vector<std::string> keywords;
  } cases[] = {
      {"[]", "", 0, {}},
      {"[\"a\"]", "a", 1, {"a"}},
      {"[\"a\", \"b\", \"c\"]", "a b c", 3, {"a", "b", "c"}},
      {"[\"\", \"x\"]", " x", 2, {"", "x"}},
      {"[\"x\", \"\"]", "x ", 2, {"x", ""}},
      {"[\"\"]", "", 1, {""}},
      {"null", "", 0, {}},
  };
  for (const Case& c : cases) {
    Graph g = load_text(d, std::string(R"({"nodes": [{"id": "a", "keywords": )") + c.list + "}]}");
    ASSERT_EQ(g.nodes.size(), 1u);
    EXPECT_EQ(g.nodes[0].kw_blob, c.blob) << c.list;
    EXPECT_EQ(g.nodes[0].kw_count, c.count) << c.list;
    EXPECT_EQ(g.nodes[0].keywords(), c.keywords) << c.list;
  }
}

TEST(GraphReadDocument, BadKeywordsAndSummariesNameTheirProblemByPrecedence) {
  // A keywords value that is no list wins over a summary that is no string,
  // which wins over a keyword item that is no string; a later key replaces
  // what an earlier one of the same name said.
  mvtest::TempDir d;
  struct Case {
    const char* members;
    NodeProblem problem;
    const char* type;
  } cases[] = {
      {R"("keywords": ["a"], "summary": "s")", NodeProblem::None, nullptr},
      {R"("keywords": null, "summary": null)", NodeProblem::None, nullptr},
      {R"("keywords": 5)", NodeProblem::KeywordsType, "int"},
      {R"("keywords": "a b")", NodeProblem::KeywordsType, "str"},
      {R"("keywords": {"a": 1})", NodeProblem::KeywordsType, "dict"},
      {R"("summary": ["s"])", NodeProblem::SummaryType, "list"},
      {R"("summary": 1.5)", NodeProblem::SummaryType, "float"},
      {R"("keywords": ["a", true, 1])", NodeProblem::KeywordItemType, "bool"},
      {R"("keywords": [null])", NodeProblem::KeywordItemType, "NoneType"},
      {R"("keywords": [1], "summary": false)", NodeProblem::SummaryType, "bool"},
      {R"("summary": false, "keywords": [1])", NodeProblem::SummaryType, "bool"},
      {R"("summary": 3, "keywords": 4)", NodeProblem::KeywordsType, "int"},
      {R"("keywords": [[]], "summary": {})", NodeProblem::SummaryType, "dict"},
      {R"("keywords": 4, "keywords": ["a"])", NodeProblem::None, nullptr},
      {R"("keywords": [1], "keywords": 4)", NodeProblem::KeywordsType, "int"},
      {R"("summary": 3, "summary": "s")", NodeProblem::None, nullptr},
  };
  for (const Case& c : cases) {
    Graph g = load_text(d, std::string(R"({"nodes": [{"id": "a", )") + c.members + "}]}");
    ASSERT_EQ(g.nodes.size(), 1u);
    EXPECT_EQ(g.nodes[0].problem, c.problem) << c.members;
    EXPECT_STREQ(g.nodes[0].problem_type, c.type) << c.members;
  }
  // Not asked for, not judged.
  Graph g = load_text(d, R"({"nodes": [{"id": "a", "keywords": 5, "summary": 6}]})", field::ID);
  EXPECT_EQ(g.nodes[0].problem, NodeProblem::None);
}

TEST(GraphReadDocument, NodesLargerThanTheReadBufferKeepEveryField) {
  // One node of about 1 MiB of keywords and one of 600 KiB of text between
  // small ones, read with and without the text.
  mvtest::TempDir d;
  std::string kws;
  // The items are "k0" to "k99999", about 1 MiB of list.
  for (int i = 0; i < 100000; ++i) kws += (i ? ", \"k" : "\"k") + std::to_string(i) + "\"";
  std::string text;
  // Each line carries escaped quotes and a newline, so the decoded text begins `line "0"` followed
  // by a newline.
  for (int i = 0; i < 40000; ++i) text += "line \\\"" + std::to_string(i) + "\\\"\\n";
  const std::string doc =
      R"({"nodes": [{"id": "a", "summary": "first"}, {"id": "big", "keywords": [)" + kws +
      R"(], "summary": "after keywords"}, {"id": "text", "content": ")" + text +
      R"(", "summary": "after text"}, {"id": "z"}], "edges": []})";
  for (FieldSet fields : {field::ALL_BUT_CONTENT, field::ALL}) {
    Graph g = load_text(d, doc, fields);
    ASSERT_EQ(g.nodes.size(), 4u);
    EXPECT_EQ(g.nodes[0].summary, "first");
    EXPECT_EQ(g.nodes[1].kw_count, 100000u);
    EXPECT_EQ(g.nodes[1].keywords().back(), "k99999");
    EXPECT_EQ(g.nodes[1].summary, "after keywords");
    EXPECT_EQ(g.nodes[2].summary, "after text");
    EXPECT_EQ(g.nodes[3].id, "z");
    // The content is taken from the stored record, which keeps it whether or not the field set
    // asked for it.
    const std::string content = node_dict(g, 2, true)["content"].get<std::string>();
    EXPECT_EQ(content.substr(0, 12), "line \"0\"\nlin");
    // The content field itself is filled only when the field set includes CONTENT.
    if (fields & field::CONTENT) {
      EXPECT_EQ(g.nodes[2].content, content);
    }
  }
}

TEST(GraphReadDocument, NestingBeyond512LevelsNamesTheLimitAndWhereItIsPassed) {
  // The top-level object, the nodes list and the node are three levels; a
  // head member sits at level two. The error names the byte after the
  // bracket that opens level 513.
  mvtest::TempDir d;
  auto in_node = [](int depth) {
    return "{\"nodes\": [{\"id\": \"x\", \"deep\": " + std::string(depth - 3, '[') +
           std::string(depth - 3, ']') + "}]}";
  };
  // The top-level object is level one, so depth - 1 brackets under "root" reach depth levels.
  auto in_head = [](int depth) {
    return "{\"root\": " + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  const std::string prefix = "malformed graph file " + (d / "g.json") + ": ";
  EXPECT_EQ(error_of(d, in_node(512)), "");
  EXPECT_EQ(error_of(d, in_head(512)), "");
  // The prefix is 31 bytes, and the node's brace is level 3, so bracket k (from 0) sits at byte 31
  // + k and opens level 4 + k. Level 513 is k = 509, at byte 540, and the error names byte 541,
  // which is 31 + 510.
  const std::size_t node_at = std::string("{\"nodes\": [{\"id\": \"x\", \"deep\": ").size() + 510;
  EXPECT_EQ(error_of(d, in_node(513)),
            prefix + "nesting deeper than 512 at byte " + std::to_string(node_at));
  // "{\"root\": " is 9 bytes, and bracket k opens level 2 + k. Level 513 is k = 511, at byte 520,
  // and the error names byte 521, which is 9 + 512.
  const std::size_t head_at = std::string("{\"root\": ").size() + 512;
  EXPECT_EQ(error_of(d, in_head(513)),
            prefix + "nesting deeper than 512 at byte " + std::to_string(head_at));
}
