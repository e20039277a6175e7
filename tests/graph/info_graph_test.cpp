// The records a scan builds: their dictionary forms, the streamed writer's
// form of one node, edge de-duplication and the symbol index text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json.hpp"
#include "graph/info_graph.hpp"
#include "graph/symbol_index.hpp"

using namespace mv::graph;

namespace {

// Collects an object's keys in iteration order, so the tests can compare the order in which
// as_dict writes them.
std::vector<std::string> keys_of(const mv::json::Value& v) {
  std::vector<std::string> out;
  for (auto it = v.begin(); it != v.end(); ++it) out.push_back(it.key());
  return out;
}

}  // namespace

TEST(GraphRecords, DictionaryFormsHaveTheirKeysInOrder) {
  // A file record's form lists content, summary and file_hash even though none of them is set
  // here.
  Node f{.id = "a.py", .kind = "file", .path = "a.py", .ext = ".py", .size = 3, .keywords = {"x"}};
  EXPECT_EQ(keys_of(as_dict(f)),
            (std::vector<std::string>{"id", "kind", "path", "ext", "size", "keywords", "content",
                                      "summary", "file_hash"}));
  // The kinds "symbol", "" and "File" all get the symbol layout, so only the exact lowercase
  // "file" selects the file layout.
  for (const char* kind : {"symbol", "", "File"}) {
    Node s{.id = "a.py::f", .kind = kind, .path = "a.py", .ext = ".py", .size = 1, .keywords = {}};
    EXPECT_EQ(keys_of(as_dict(s)),
              (std::vector<std::string>{"id", "kind", "path", "ext", "size", "keywords",
                                        "symbol_type", "name", "line_start", "line_end",
                                        "body_hash", "confidence", "exported"}))
        << kind;
  }
  // The streamed writer and the dictionary form agree.
  Node s{.id = "a.py::f",
         .kind = "symbol",
         .path = "a.py",
         .ext = ".py",
         .size = 2,
         .keywords = {"fff"},
         .symbol_type = "use_case",
         .name = "f",
         .line_start = 1,
         .line_end = 2,
         .body_hash = "abcdef01",
         .confidence = "high",
         .exported = true};
  for (const Node& n : {f, s}) {
    std::string streamed;
    // With indent 0, the streamed text must match dumps_indent of the dictionary form byte for
    // byte.
    append_node_indent(streamed, n, 0);
    EXPECT_EQ(streamed, mv::json::dumps_indent(as_dict(n)));
  }
}

TEST(GraphRecords, DedupeKeepsFirstOfEachTriple) {
  std::vector<Edge> in = {
      {"x", "y", "imports"}, {"x", "y", "imports"}, {"x", "y", "requires"}, {"x", "Y", "imports"}};
  EXPECT_EQ(dedupe_edges(in), (std::vector<Edge>{in[0], in[2], in[3]}));
  EXPECT_TRUE(dedupe_edges({}).empty());
}

TEST(GraphRecords, DedupeOfManyRepeatsMatchesAPlainScan) {
  // Enough edges to grow the table, drawn from few names so most repeat;
  // swapped ends ("a","b" vs "b","a") must stay apart.
  std::vector<Edge> in;
  // A fixed seed makes the sequence the same on every run. Seven letters for each end and two rels
  // allow at most 98 distinct triples among the 5000 edges.
  unsigned x = 12345;
  auto pick = [&] {
    x = x * 1103515245u + 12345u;
    return std::string(1, static_cast<char>('a' + (x >> 16) % 7));
  };
  for (int i = 0; i < 5000; ++i) in.push_back({pick(), pick(), (i % 3) ? "imports" : "contains"});
  // The expected result is a quadratic first-occurrence scan, which is simple enough to trust as a
  // reference.
  std::vector<Edge> expected;
  for (const Edge& e : in)
    if (std::find(expected.begin(), expected.end(), e) == expected.end()) expected.push_back(e);
  EXPECT_EQ(dedupe_edges(in), expected);
}

TEST(SymbolIndexText, ARepeatedIdKeepsItsFirstPlaceAndTakesTheLaterValues) {
  auto sym = [](std::string id, std::int64_t line, std::string path) {
    Node n;
    n.id = std::move(id);
    n.kind = "symbol";
    n.path = std::move(path);
    n.line_start = line;
    n.line_end = line + 1;
    n.body_hash = "h" + std::to_string(line);
    n.confidence = "high";
    return n;
  };
  Node file;
  file.id = file.path = "a.py";
  file.kind = "file";
  // The file node is not a symbol and is skipped. "a.py::f" appears twice, so the count is 2. The
  // id holding a quote must come out escaped.
  std::vector<Node> nodes = {file, sym("a.py::f", 1, "a.py"), sym("b\"q", 3, "b"),
                             sym("a.py::f", 9, "c.py")};
  std::size_t count = 0;
  const std::string text = symbol_index_json(nodes, count);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(text,
            "{\"a.py::f\": {\"line_start\": 9, \"line_end\": 10, \"body_hash\": \"h9\", "
            "\"confidence\": \"high\", \"path\": \"c.py\"}, \"b\\\"q\": {\"line_start\": 3, "
            "\"line_end\": 4, \"body_hash\": \"h3\", \"confidence\": \"high\", \"path\": \"b\"}}");
  // The index built entry by entry writes the same text.
  SymbolIndex idx;
  for (const Node& n : nodes)
    if (n.kind == "symbol")
      idx.put({n.id, n.line_start, n.line_end, n.body_hash, n.confidence, n.path});
  EXPECT_EQ(idx.to_json(), text);
}
