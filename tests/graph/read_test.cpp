// Reading a graph with a chosen field set: the per-symbol details, the file
// text only when asked, the head of a SQLite-mode stub.
#include <gtest/gtest.h>

#include <string>

#include "common/json.hpp"
#include "graph/graph.hpp"
#include "support/test_support.hpp"

namespace g = mv::graph;

namespace {

// This differs from the document tests' helper in that the field set is required and allow_bom is
// passed through, defaulting to true.
g::Graph read_text(const mvtest::TempDir& d, const std::string& text, g::FieldSet fields,
                   bool allow_bom = true) {
  const std::string p = d / "g.json";
  mvtest::write_file(p, text);
  g::ReadOptions opt;
  opt.fields = fields;
  opt.allow_bom = allow_bom;
  return g::read_graph_file(p, opt);
}

const char* SYMBOL_GRAPH = R"({"root": "/p", "nodes": [
  {"id": "src/a.ts", "kind": "file", "path": "src/a.ts", "ext": ".ts", "size": 120,
   "file_hash": "0123abcd", "content": "export function f() {}\n", "summary": "s"},
  {"id": "src/a.ts::f", "kind": "symbol", "path": "src/a.ts", "ext": ".ts", "size": 3,
   "symbol_type": "function", "name": "f", "line_start": 0, "line_end": 2,
   "body_hash": "89abcdef", "confidence": "high", "exported": true}
], "edges": [{"from": "src/a.ts", "to": "src/a.ts::f", "rel": "contains"}]})";

}  // namespace

TEST(GraphRead, EveryFieldWhenAsked) {
  mvtest::TempDir d;
  g::Graph gr = read_text(d, SYMBOL_GRAPH, g::field::ALL);
  ASSERT_EQ(gr.nodes.size(), 2u);
  const g::NodeView& file = gr.nodes[0];
  EXPECT_TRUE(file.has_size);
  EXPECT_EQ(file.size, 120);
  EXPECT_EQ(file.file_hash, "0123abcd");
  EXPECT_TRUE(file.has_content);
  EXPECT_EQ(file.content, "export function f() {}\n");
  const g::NodeView& sym = gr.nodes[1];
  EXPECT_EQ(sym.symbol_type, "function");
  EXPECT_EQ(sym.body_hash, "89abcdef");
  EXPECT_TRUE(sym.has_exported);
  EXPECT_TRUE(sym.exported);
  EXPECT_EQ(sym.line_end, 2);
  // Without a "file" member, symbol_file_id falls back to the symbol's path.
  EXPECT_FALSE(sym.has_file);
  EXPECT_EQ(g::symbol_file_id(sym), "src/a.ts");
  EXPECT_EQ(gr.edges.at(0).to, "src/a.ts::f");
  EXPECT_EQ(*g::head_value(gr, "root"), "/p");
}

TEST(GraphRead, FieldsNotAskedForStayEmpty) {
  mvtest::TempDir d;
  // Only the id, the kind and the edge rel are asked for.
  g::Graph gr = read_text(d, SYMBOL_GRAPH, g::field::ID | g::field::KIND | g::field::EDGE_REL);
  ASSERT_EQ(gr.nodes.size(), 2u);
  for (const g::NodeView& n : gr.nodes) {
    EXPECT_TRUE(n.has_id && n.has_kind);
    EXPECT_FALSE(n.has_path || n.has_ext || n.has_size || n.has_content || n.has_symbol_type ||
                 n.has_body_hash || n.has_exported || n.has_line_start || n.has_name ||
                 n.has_file_hash);
    // The summary "s" is in the file, yet it stays empty because it was not asked for.
    EXPECT_TRUE(n.content.empty() && n.summary.empty() && n.kw_blob.empty());
  }
  EXPECT_TRUE(gr.edges.at(0).has_rel);
  EXPECT_FALSE(gr.edges.at(0).has_from || gr.edges.at(0).has_to);
  // The stored record stays whole: the text is only left out of the fields.
  EXPECT_EQ(g::node_dict(gr, 0, true)["content"], "export function f() {}\n");
  // Malformed input is refused whatever the field set.
  EXPECT_THROW(read_text(d, R"({"nodes": [{"id": "a", "content": tru}]})", g::field::ID),
               g::GraphError);
}

TEST(GraphRead, ExportedIsItsTruthValue) {
  mvtest::TempDir d;
  // The cases follow Python truth rules: zero, empty strings, empty lists and objects, and null
  // are false. Any non-zero number or non-empty value is true, including the string "no".
  const std::pair<const char*, bool> cases[] = {
      {"true", true}, {"false", false}, {"1", true},          {"0", false},    {"0.0", false},
      {"2.5", true},  {"\"\"", false},  {"\"no\"", true},     {"null", false}, {"[]", false},
      {"[0]", true},  {"{}", false},    {"{\"a\": 1}", true},
  };
  for (const auto& [value, truth] : cases) {
    // The node has no id; a node with only "exported" is still read as one record.
    g::Graph gr = read_text(d, std::string(R"({"nodes": [{"exported": )") + value + "}]}",
                            g::field::EXPORTED);
    ASSERT_EQ(gr.nodes.size(), 1u);
    EXPECT_TRUE(gr.nodes[0].has_exported) << value;
    EXPECT_EQ(gr.nodes[0].exported, truth) << value;
  }
}

TEST(GraphRead, SymbolFileIdPrefersFileThenPathThenId) {
  mvtest::TempDir d;
  // The first node's non-empty "file" wins. The second's empty "file" falls back to "path".
  // Without either, the part of the id before its first "::" is used, and an id without "::" is
  // used whole.
  g::Graph gr = read_text(d, R"({"nodes": [
      {"id": "a.py::f", "file": "x.py", "path": "y.py"},
      {"id": "a.py::f", "file": "", "path": "y.py"},
      {"id": "a.py::C::m"},
      {"id": "plain.py"}]})",
                          g::field::ALL_BUT_CONTENT);
  ASSERT_EQ(gr.nodes.size(), 4u);
  EXPECT_EQ(g::symbol_file_id(gr.nodes[0]), "x.py");
  EXPECT_EQ(g::symbol_file_id(gr.nodes[1]), "y.py");
  EXPECT_EQ(g::symbol_file_id(gr.nodes[2]), "a.py");
  EXPECT_EQ(g::symbol_file_id(gr.nodes[3]), "plain.py");
}

TEST(GraphRead, SqliteStubHeadAndByteOrderMark) {
  mvtest::TempDir d;
  const std::string stub = R"({"root": "/p", "node_count": 9, "edge_count": 4,
      "backend": "sqlite", "db_path": "/p/.tandrel/info_graph.db", "nodes": [], "edges": []})";
  g::Graph gr = read_text(d, stub, g::field::ALL);
  EXPECT_TRUE(gr.nodes.empty() && gr.edges.empty());
  EXPECT_EQ(*g::head_value(gr, "backend"), "sqlite");
  EXPECT_EQ(*g::head_value(gr, "db_path"), "/p/.tandrel/info_graph.db");
  EXPECT_EQ(*g::head_value(gr, "node_count"), 9);
  // "nodes" is not a head member, so it gives null like an absent key.
  EXPECT_EQ(g::head_value(gr, "nodes"), nullptr);
  EXPECT_EQ(g::head_value(gr, "missing"), nullptr);
  // A reader that refuses a byte-order mark refuses it; the default skips it.
  EXPECT_NO_THROW(read_text(d, "\xEF\xBB\xBF" + stub, g::field::ALL));
  EXPECT_THROW(read_text(d, "\xEF\xBB\xBF" + stub, g::field::ALL, false), g::GraphError);
}

TEST(GraphRead, InvalidUtf8ReplacedWhenAskedAndMembersCounted) {
  mvtest::TempDir d;
  const std::string text =
      "{\"root\": \"/p\\u00e9\xff\", \"nodes\": [{\"id\": \"a\xC3\x28.py\", \"kind\": \"file\"}],"
      " \"e\xfe\": 1, \"edges\": []}";
  mvtest::write_file(d / "g.json", text);
  EXPECT_THROW(g::read_graph_file(d / "g.json"), g::GraphError);
  g::ReadOptions opt;
  opt.replace_invalid_utf8 = true;
  g::Graph gr = g::read_graph_file(d / "g.json", opt);
  ASSERT_EQ(gr.nodes.size(), 1u);
  // The invalid lead byte is replaced, while the "(" after it is kept as itself.
  EXPECT_EQ(gr.nodes[0].id, "a\xEF\xBF\xBD(.py");
  EXPECT_EQ(*g::head_value(gr, "root"), "/p\xC3\xA9\xEF\xBF\xBD");
  EXPECT_NE(g::head_value(gr, "e\xEF\xBF\xBD"), nullptr);
  // members counts top-level members: root, nodes, the bad key and edges make 4.
  EXPECT_EQ(gr.members, 4u);
  // A byte outside a string stays malformed.
  mvtest::write_file(d / "bad.json", "{\"nodes\": [\xff]}");
  EXPECT_THROW(g::read_graph_file(d / "bad.json", opt), g::GraphError);

  EXPECT_EQ(read_text(d, "{}", g::field::ALL).members, 0u);
  EXPECT_EQ(read_text(d, "{\"nodes\": []}", g::field::ALL).members, 1u);
}

TEST(GraphRead, BackslashRunsAcrossBlockBoundaries) {
  // Runs of escaped backslashes, an escaped quote after them or not, at every
  // position over several 64-byte stretches: each string must end exactly
  // where it ends.
  mvtest::TempDir d;
  mv::json::Value nodes = mv::json::Value::array();
  // There are 140 paddings × 4 run lengths, which gives 560 nodes. An odd run gets a quote, so in
  // the text its last backslash escapes that quote.
  for (int pad = 0; pad < 140; pad += 1) {
    for (int run = 1; run <= 4; ++run) {
      std::string s = std::string(static_cast<std::size_t>(pad), 'x') +
                      std::string(static_cast<std::size_t>(run), '\\');
      if (run % 2) s += '"';
      // The summary adds "}]", so a string ended one byte early would expose closing brackets.
      nodes.push_back({{"id", s}, {"summary", s + "}]"}, {"kind", "file"}});
    }
  }
  mv::json::Value doc = mv::json::Value::object();
  doc["nodes"] = nodes;
  g::Graph gr = read_text(d, mv::json::dumps_compact(doc), g::field::ALL);
  ASSERT_EQ(gr.nodes.size(), nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    EXPECT_EQ(gr.nodes[i].id, nodes[i]["id"].get<std::string>()) << i;
    EXPECT_EQ(gr.nodes[i].kind, "file") << i;
    EXPECT_EQ(g::node_dict(gr, i), nodes[i]) << i;
  }
  // The only quote after "ab" is escaped, so the string never closes. The trailing spaces lengthen
  // the input, but the read must still fail.
  EXPECT_THROW(read_text(d, R"({"nodes": [{"id": "ab\"}]})" + std::string(100, ' '), g::field::ID),
               g::GraphError);
}

TEST(GraphRead, UnreadContentWithBytesReplacedElsewhere) {
  // The element handed to the parser without its text is the one decoded
  // again when another field holds bytes that are not UTF-8.
  mvtest::TempDir d;
  // The id holds a byte that is not UTF-8. The content is skipped by the field set, yet it sits
  // inside the same element.
  const std::string text = "{\"nodes\": [{\"id\": \"a\xff\", \"content\": \"" +
                           std::string(100, 'c') + "\", \"kind\": \"file\"}, {\"id\": \"b\"}]}";
  mvtest::write_file(d / "g.json", text);
  g::ReadOptions opt;
  opt.fields = g::field::ID | g::field::KIND;
  opt.replace_invalid_utf8 = true;
  g::Graph gr = g::read_graph_file(d / "g.json", opt);
  ASSERT_EQ(gr.nodes.size(), 2u);
  // The id gets the replacement sequence, and the kind after the skipped content is still read.
  EXPECT_EQ(gr.nodes[0].id, "a\xEF\xBF\xBD");
  EXPECT_EQ(gr.nodes[0].kind, "file");
  EXPECT_EQ(gr.nodes[1].id, "b");
}

TEST(GraphRead, UnreadContentIsJudgedAsWhenRead) {
  // A "content" the command does not read is still validated: the read
  // without it gives the same records, or fails with the same message, as
  // the read that parses it. Bodies at several offsets against 16-byte
  // stretches; escapes split across them.
  const std::string bodies[] = {
      "plain text",
      R"(a\nb\t\"q\\ \/ \b\f\r)",
      R"(\\\\\\\" x)",
      R"(caf\u00e9 \u00E9 \ud83c\udf89 \uD83C\uDF89)",
      "caf\xC3\xA9 \xF0\x9F\x8E\x89",
      std::string(40, 'x') + R"(\u0041)",
      "\xff",
      "ab\xC3\x28",
      "\xED\xA0\x80",
      R"(\x)",
      R"(\u12)",
      R"(\u12G4)",
      R"(\ud800)",
      R"(\ud800\u0041)",
      R"(\ud800x\udc00)",
      R"(\udc00)",
      "tab\tinside",
      "line\ninside",
      std::string("nul\0x", 5),
      "\x7f",
  };
  mvtest::TempDir d;
  for (const std::string& body : bodies) {
    // The paddings are 0, 3, 6, … 18, which shifts each body against the reader's stretches.
    for (int pad = 0; pad < 20; pad += 3) {
      const std::string text = "{\"nodes\": [{\"id\": \"" + std::string(pad, 'p') +
                               "\", \"content\": \"" + std::string(pad, 'c') + body +
                               "\", \"kind\": \"file\"}, {\"id\": \"b\", \"content\": 3}]}";
      SCOPED_TRACE(body + " @" + std::to_string(pad));
      std::string full_error, error;
      std::size_t full_nodes = 0;
      try {
        // If the full read fails, full_nodes stays 0 and its message is kept.
        full_nodes = read_text(d, text, g::field::ALL).nodes.size();
      } catch (const g::GraphError& e) {
        full_error = e.what();
      }
      try {
        g::Graph gr = read_text(d, text, g::field::ID | g::field::KIND);
        // When the full read failed but this one did not, the counts differ and the assertion ends
        // the test.
        ASSERT_EQ(gr.nodes.size(), full_nodes);
        EXPECT_EQ(gr.nodes[0].id, std::string(pad, 'p'));
        EXPECT_EQ(gr.nodes[0].kind, "file");
        EXPECT_EQ(gr.nodes[1].id, "b");
        EXPECT_FALSE(gr.nodes[0].has_content);
        // The stored record, content included, must equal what the JSON library parses from the
        // same text.
        EXPECT_EQ(g::node_dict(gr, 0, true), mv::json::parse(text)["nodes"][0]);
      } catch (const g::GraphError& e) {
        error = e.what();
      }
      // When both reads succeed, both messages are empty and compare equal.
      EXPECT_EQ(error, full_error);
    }
  }
}

// A graph text held in memory reads as the same text in a file does, stored
// records included; a malformed one fails the same way, under its name.
TEST(GraphRead, TextInMemoryReadsAsTheFile) {
  mvtest::TempDir d;
  for (g::FieldSet fields : {g::field::ALL, g::field::ID | g::field::EDGE_ALL}) {
    const g::Graph from_file = read_text(d, SYMBOL_GRAPH, fields);
    g::ReadOptions opt;
    opt.fields = fields;
    // "memory" is the name that messages use in place of a file path.
    const g::Graph in_memory = g::read_graph_text(SYMBOL_GRAPH, "memory", opt);
    ASSERT_EQ(in_memory.nodes.size(), from_file.nodes.size());
    for (std::size_t i = 0; i < from_file.nodes.size(); ++i) {
      EXPECT_EQ(in_memory.nodes[i].id, from_file.nodes[i].id.view());
      EXPECT_EQ(in_memory.nodes[i].content, from_file.nodes[i].content.view());
      EXPECT_EQ(g::node_dict(in_memory, i, true), g::node_dict(from_file, i, true));
    }
    ASSERT_EQ(in_memory.edges.size(), 1u);
    EXPECT_EQ(g::edge_dict(in_memory, 0), g::edge_dict(from_file, 0));
    EXPECT_EQ(in_memory.head, from_file.head);
  }
  // Longer than the reader's first buffer, so that it refills from memory.
  std::string big = R"({"nodes": [)";
  // Each record is over 220 bytes, so 3000 of them make more than 660,000 bytes.
  for (int i = 0; i < 3000; ++i)
    big += std::string(i ? "," : "") + R"({"id": "f)" + std::to_string(i) + R"(", "content": ")" +
           std::string(200, 'x') + "\"}";
  big += "]}";
  const g::Graph many = g::read_graph_text(big, "memory");
  ASSERT_EQ(many.nodes.size(), 3000u);
  EXPECT_EQ(g::node_dict(many, 2999)["id"], "f2999");
  try {
    // The text is cut off after a comma; the error must name "the scan" where a file path would
    // otherwise appear.
    g::read_graph_text(R"({"nodes": [{"id": 1},)", "the scan");
    ADD_FAILURE() << "a malformed text was read";
  } catch (const g::GraphError& e) {
    EXPECT_NE(std::string(e.what()).find("malformed graph file the scan"), std::string::npos)
        << e.what();
  }
}
