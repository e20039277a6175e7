// The retrieval ranking over small hand-written graphs.
#include <gtest/gtest.h>

#include "common/json.hpp"
#include "support/test_support.hpp"
#include "td/td.hpp"

using mv::json::Value;
using mv::td::Graph;
using mv::td::RetrieveResult;

namespace {

struct Fixture {
  mvtest::TempDir dir;
  std::string index_path() const { return dir / "functionality_index.md"; }
  void write_index(const std::string& text) { mvtest::write_file(index_path(), text); }

  Graph load(const Value& doc) {
    static int n = 0;
    std::string path = dir / ("g" + std::to_string(n++) + ".json");
    mvtest::write_file(path, mv::json::dumps_indent(doc));
    return mv::td::load_graph_file(path);
  }
  RetrieveResult run(const Graph& g, const std::string& q, long long tf = 20, long long te = 40) {
    return mv::td::retrieve_with_index(g, q, tf, te, index_path());
  }
};

Value file(const std::string& id, const std::string& ext) {
  Value n = Value::object();
  n["id"] = id;
  n["kind"] = "file";
  n["path"] = id;
  n["ext"] = ext;
  n["keywords"] = Value::array();
  n["content"] = "body of " + id;
  n["summary"] = "";
  return n;
}

Value symbol(const std::string& file_id, const std::string& name, const std::string& ext,
             const std::string& confidence = "high") {
  Value n = Value::object();
  n["id"] = file_id + "::" + name;
  n["kind"] = "symbol";
  n["path"] = file_id;
  n["ext"] = ext;
  n["keywords"] = Value::array();
  n["name"] = name;
  n["line_start"] = 1;
  n["line_end"] = 3;
  n["confidence"] = confidence;
  return n;
}

Value edge(const std::string& from, const std::string& to, const std::string& rel) {
  Value e = Value::object();
  e["from"] = from;
  e["to"] = to;
  e["rel"] = rel;
  return e;
}

Value graph(std::vector<Value> nodes, std::vector<Value> edges = {}) {
  Value g = Value::object();
  g["root"] = "/p";
  g["nodes"] = Value::array();
  for (auto& n : nodes) g["nodes"].push_back(n);
  g["edges"] = Value::array();
  for (auto& e : edges) g["edges"].push_back(e);
  return g;
}

std::vector<std::string> ids(const std::vector<Value>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.value("id", std::string("<none>")));
  return out;
}

std::vector<std::string> edge_texts(const std::vector<Value>& rows) {
  std::vector<std::string> out;
  for (const auto& e : rows)
    out.push_back(e.value("from", std::string()) + " " + e.value("rel", std::string()) + " " +
                  e.value("to", std::string()));
  return out;
}

using Strings = std::vector<std::string>;

}  // namespace

TEST(TdRetrieve, EmptyGraph) {
  Fixture f;
  Graph g = f.load(Value::object());
  RetrieveResult r = f.run(g, "anything");
  EXPECT_TRUE(r.files.empty());
  EXPECT_TRUE(r.edges.empty());
}

TEST(TdRetrieve, OneRowPerFile) {
  // Query "" (intent general): file .ts scores 1+4; a high-confidence symbol
  // 1+4+3+2; a medium one 1+4+3.
  Fixture f;
  Graph g =
      f.load(graph({file("src/cart.ts", ".ts"), symbol("src/cart.ts", "addItem", ".ts"),
                    symbol("src/cart.ts", "total", ".ts", "medium"), file("src/api.ts", ".ts")}));
  RetrieveResult r = f.run(g, "", 3);
  // addItem (10) takes src/cart.ts's place; total (8) and the file (5) are
  // skipped; src/api.ts (5) follows: two rows although three were allowed.
  EXPECT_EQ(ids(r.files), (Strings{"src/cart.ts::addItem", "src/api.ts"}));
  EXPECT_EQ(r.files[0]["_score"], 10);
  EXPECT_EQ(r.files[0]["_role"], "code");
  EXPECT_EQ(r.files[0]["_intent"], "general");
  EXPECT_EQ(r.files[0]["name"], "addItem");
  EXPECT_EQ(r.files[1]["_score"], 5);
}

TEST(TdRetrieve, TiesByIdThenGraphOrder) {
  Fixture f;
  Value odd = file("b.ts", ".ts");
  odd["kind"] = "module";                // neither file nor symbol: deduplicated by its whole id
  Value colon = file("c.ts::x", ".ts");  // a file whose id holds "::" is not cut
  Value second_a = file("a.ts", ".ts");
  second_a["dup"] = true;
  Graph g = f.load(
      graph({file("z.ts", ".ts"), file("a.ts", ".ts"), odd, colon, file("c.ts", ".ts"), second_a}));
  RetrieveResult r = f.run(g, "");
  EXPECT_EQ(ids(r.files), (Strings{"a.ts", "b.ts", "c.ts", "c.ts::x", "z.ts"}));
  EXPECT_FALSE(r.files[0].contains("dup"));  // the earlier of two equal entries
}

TEST(TdRetrieve, RowKeysAndContent) {
  Fixture f;
  Value n = Value::object();
  n["id"] = "src/a.py";
  n["_score"] = "old";
  n["kind"] = "file";
  n["content"] = "secret";
  n["ext"] = ".py";
  n["extra"] = Value::parse(R"({"k": [1, 2.5, "\u00e9"], "n": null})");
  Graph g = f.load(graph({n}));
  RetrieveResult r = f.run(g, "");
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(
      mv::json::dumps_compact(r.files[0]),
      R"({"id": "src/a.py", "_score": 5, "kind": "file", "ext": ".py", "extra": {"k": [1, 2.5, "\u00e9"], "n": null}, "_role": "code", "_intent": "general"})");
}

TEST(TdRetrieve, FallbackWhenNothingScores) {
  // Markdown files under an edit query score below zero.
  Fixture f;
  Graph g = f.load(graph({file("a.md", ".md"), file("b.md", ".md"), file("c.md", ".md")},
                         {edge("a.md", "b.md", "references"), edge("x", "y", "imports")}));
  RetrieveResult r = f.run(g, "modify things", 2, 40);
  ASSERT_EQ(r.files.size(), 2u);
  // The graph's own records, content included, nothing added.
  EXPECT_EQ(r.files[0], file("a.md", ".md"));
  EXPECT_EQ(r.files[1], file("b.md", ".md"));
  // Edges still rank: only the import scores (1); no +4 without chosen rows.
  EXPECT_EQ(edge_texts(r.edges), (Strings{"x imports y"}));

  // Negative counts follow the slice rule; zero gives nothing.
  EXPECT_EQ(ids(f.run(g, "modify things", -1, 40).files), (Strings{"a.md", "b.md"}));
  EXPECT_TRUE(f.run(g, "modify things", 0, 40).files.empty());
  EXPECT_TRUE(f.run(g, "modify things", -5, 40).files.empty());
}

TEST(TdRetrieve, TopFilesZeroTakesNoRankedRow) {
  Fixture f;
  Graph g =
      f.load(graph({file("a.ts", ".ts"), file("b.ts", ".ts")}, {edge("a.ts", "b.ts", "imports")}));
  RetrieveResult r = f.run(g, "", 0, 0);
  EXPECT_TRUE(r.files.empty());
  EXPECT_TRUE(r.edges.empty());
  // -1: the ranked rows are not taken, the fallback keeps all but the last.
  r = f.run(g, "", -1, -1);
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.files[0], file("a.ts", ".ts"));
  // One scored edge minus one: none left, so the graph's edges minus one.
  EXPECT_TRUE(r.edges.empty());
}

TEST(TdRetrieve, EdgeScoresAndOrder) {
  // Worked example: terms button, modal; the chosen row src/pages/cart.tsx.
  Fixture f;
  Graph g = f.load(graph(
      {file("src/pages/cart.tsx", ".tsx")},
      {edge("src/pages/cart.tsx", "./Button", "references"),
       edge("src/pages/cart.tsx", "./Button", "imports"), edge("lib/x.ts", "./Modal", "references"),
       edge("lib/a.ts", "./modal", "references"), edge("lib/z.ts", "lib/q.ts", "contains")}));
  RetrieveResult r = f.run(g, "button modal");
  ASSERT_EQ(ids(r.files), (Strings{"src/pages/cart.tsx"}));
  EXPECT_EQ(edge_texts(r.edges), (Strings{"src/pages/cart.tsx imports ./Button",     // 2+4+1
                                          "src/pages/cart.tsx references ./Button",  // 2+4
                                          "lib/a.ts references ./modal",  // 2, from a < x
                                          "lib/x.ts references ./Modal"}));
  EXPECT_EQ(edge_texts(f.run(g, "button modal", 20, 1).edges),
            (Strings{"src/pages/cart.tsx imports ./Button"}));
  // -2 drops the two lowest-ranked scored edges.
  EXPECT_EQ(f.run(g, "button modal", 20, -2).edges.size(), 2u);
}

TEST(TdRetrieve, NoEdgeScoresFallsBackToGraphOrder) {
  Fixture f;
  Graph g =
      f.load(graph({file("a.md", ".md")}, {edge("p", "q", "contains"), edge("r", "s", "references"),
                                           edge("t", "u", "contains")}));
  RetrieveResult r = f.run(g, "modify", 20, 2);
  EXPECT_EQ(edge_texts(r.edges), (Strings{"p contains q", "r references s"}));
}

TEST(TdRetrieve, CapabilityBoosts) {
  Fixture f;
  f.write_index(
      "## P1\nkeywords: cart\n- site/app.pages/\n"
      "## P2\nkeywords: cart, total\n- site/app.*\n"
      "## Exact\nkeywords: cart\n- site/app.pages/cart.tsx\n");
  Value fnode = file("site/app.pages/cart.tsx", ".tsx");
  Value snode = symbol("site/app.pages/cart.tsx", "total", ".tsx");
  Value other = file("site/other.tsx", ".tsx");
  Graph g = f.load(graph({fnode, snode, other}));
  const std::string q = "cart total";
  auto terms = mv::td::tokenize_query(q);
  const auto base_file = mv::td::score_node(g.nodes[0], terms, q);
  const auto base_sym = mv::td::score_node(g.nodes[1], terms, q);
  const auto base_other = mv::td::score_node(g.nodes[2], terms, q);
  RetrieveResult r = f.run(g, q, 5);
  ASSERT_EQ(r.files.size(), 2u);  // the symbol and its file share one place
  // Prefix keys 6 + 8 for every id under them; the exact key (6) for the file only.
  EXPECT_EQ(r.files[0]["id"], "site/app.pages/cart.tsx::total");
  EXPECT_EQ(r.files[0]["_score"], base_sym + 14);
  EXPECT_EQ(r.files[1]["_score"], base_other);
  EXPECT_LT(base_file + 20, base_sym + 14);  // the file ranked below its symbol

  // Edges: +2 only for an end that equals a key exactly.
  f.write_index("## P\nkeywords: cart\n- site/app.pages/\n- site/app.pages/cart.tsx\n");
  Graph g2 = f.load(
      graph({file("zz.md", ".md")}, {edge("a.ts", "site/app.pages/cart.tsx::total", "references"),
                                     edge("x.ts", "site/app.pages/cart.tsx", "references"),
                                     edge("b.ts", "site/app.pages/", "references")}));
  RetrieveResult r2 = f.run(g2, "modify cart", 20, 40);
  EXPECT_EQ(edge_texts(r2.edges), (Strings{"x.ts references site/app.pages/cart.tsx",  // 2 + 2
                                           "a.ts references site/app.pages/cart.tsx::total",  // 2
                                           "b.ts references site/app.pages/"}));              // 2
}

TEST(TdRetrieve, DegreeAndConsumerBonuses) {
  Fixture f;
  std::vector<Value> edges;
  // hub.ts: 11 edge ends (+3); hub2.ts: a self-loop counts twice, 12 ends (+4).
  for (int i = 0; i < 11; ++i)
    edges.push_back(edge("hub.ts", "t" + std::to_string(i), "references"));
  for (int i = 0; i < 5; ++i)
    edges.push_back(edge("hub2.ts", "u" + std::to_string(i), "references"));
  for (int i = 0; i < 5; ++i)
    edges.push_back(edge("v" + std::to_string(i), "hub2.ts", "references"));
  edges.push_back(edge("hub2.ts", "hub2.ts", "references"));
  // consumer.ts imports three buttons and a badge.
  edges.push_back(edge("consumer.ts", "./Button", "imports"));
  edges.push_back(edge("consumer.ts", "./ui/BUTTON", "imports"));
  edges.push_back(edge("consumer.ts", "./IconButton", "imports"));
  edges.push_back(edge("consumer.ts", "./StatusBadge", "imports"));
  Graph g = f.load(graph({file("hub.ts", ".ts"), file("hub2.ts", ".ts"), file("consumer.ts", ".ts"),
                          file("plain.ts", ".ts")},
                         edges));
  auto score_of = [&](const RetrieveResult& r, const std::string& id) -> std::int64_t {
    for (const auto& row : r.files)
      if (row["id"] == id) return row["_score"].get<std::int64_t>();
    return -1000;
  };
  RetrieveResult r = f.run(g, "");
  EXPECT_EQ(score_of(r, "plain.ts"), 5);
  EXPECT_EQ(score_of(r, "hub.ts"), 5 + 3);
  EXPECT_EQ(score_of(r, "hub2.ts"), 5 + 4);
  EXPECT_EQ(score_of(r, "consumer.ts"), 5 + 1);  // 4 ends
  // "button": +6 once; a badge consumer loses 2 unless the query names badges.
  // (The UI block adds nothing for these paths; intent general.)
  RetrieveResult rb = f.run(g, "button");
  EXPECT_EQ(score_of(rb, "consumer.ts"), 5 + 1 + 6 - 2);
  RetrieveResult rbb = f.run(g, "button badge");
  EXPECT_EQ(score_of(rbb, "consumer.ts"), 5 + 1 + 6 + 4);
}

TEST(TdRetrieve, AGraphBuiltOnDemandIsTheFileItWrote) {
  // No graph file yet: the project is scanned, the graph written, and what
  // is handed back is that file read with td's fields, stored records and
  // file texts included; the notices come before the scan and after the write.
  Fixture f;
  mvtest::write_file(
      f.dir / "proj/src/pages/cart.tsx",
      "import { Button } from './Button';\nexport function Cart() {\n  return 1;\n}\n");
  mvtest::write_file(f.dir / "proj/README.md", "# Cart\n");
  const std::string graph_json = f.dir / "data/info_graph.json";
  std::vector<std::string> events;
  mv::td::BuildNotice notice;
  notice.before_scan = [&] { events.push_back(mvtest::exists(graph_json) ? "late" : "before"); };
  notice.after_write = [&](const mv::graph::InfoGraph& info) {
    events.push_back("after " + std::to_string(info.node_count));
  };
  Graph built = mv::td::load_graph({.graph_json = graph_json,
                                    .data_dir = f.dir / "data",
                                    .root = f.dir / "proj",
                                    .notice = notice})
                    .graph.value();
  EXPECT_EQ(events, (std::vector<std::string>{"before", "after 3"}));
  Graph again = mv::td::load_graph_file(graph_json);
  ASSERT_EQ(built.nodes.size(), 3u);
  ASSERT_EQ(built.nodes.size(), again.nodes.size());
  for (std::size_t i = 0; i < built.nodes.size(); ++i) {
    EXPECT_EQ(built.nodes[i].id, again.nodes[i].id);
    EXPECT_EQ(built.nodes[i].kw_blob, again.nodes[i].kw_blob);
    EXPECT_EQ(mv::td::node_dict(built, i, true), mv::td::node_dict(again, i, true));
  }
  EXPECT_EQ(mv::td::node_dict(built, 0, true)["content"], "# Cart\n");
  EXPECT_FALSE(mv::td::node_dict(built, 0).contains("content"));
  for (const char* q : {"fix the cart button", "", "modify readme"}) {
    RetrieveResult x = f.run(built, q);
    RetrieveResult y = f.run(again, q);
    EXPECT_EQ(x.files, y.files) << q;
    EXPECT_EQ(x.edges, y.edges) << q;
  }
}

TEST(TdRetrieve, MalformedRecordsFail) {
  Fixture f;
  Value bad_kw = file("a.ts", ".ts");
  bad_kw["keywords"] = "oops";
  EXPECT_THROW(f.run(f.load(graph({bad_kw})), ""), std::runtime_error);
  Value bad_summary = file("a.ts", ".ts");
  bad_summary["summary"] = 3;
  EXPECT_THROW(f.run(f.load(graph({bad_summary})), ""), std::runtime_error);
  Value null_summary = file("a.ts", ".ts");
  null_summary["summary"] = nullptr;
  EXPECT_EQ(f.run(f.load(graph({null_summary})), "").files.size(), 1u);
  EXPECT_THROW(f.run(f.load(graph({Value::array()})), ""), std::runtime_error);
  Value g = graph({file("a.ts", ".ts")});
  g["edges"] = Value::array({1});
  EXPECT_THROW(f.run(f.load(g), ""), std::runtime_error);
  Value g2 = Value::object();
  g2["nodes"] = 5;
  EXPECT_THROW(f.run(f.load(g2), ""), std::runtime_error);
}
