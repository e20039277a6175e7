// Node roles and the relevance score of one node.
#include <gtest/gtest.h>

#include <thread>

#include "support/test_support.hpp"
#include "td/td.hpp"

using mv::td::GraphNode;
using mv::td::node_role;
using mv::td::query_scoped_to_feature;
using mv::td::score_node;
using mv::td::tokenize_query;

namespace {

GraphNode file_node(std::string id, std::string ext, std::string keywords = "",
                    std::string summary = "") {
  GraphNode n;
  n.id = std::move(id);
  n.has_id = true;
  n.kind = "file";
  n.has_kind = true;
  n.ext = std::move(ext);
  n.has_ext = true;
  n.kw_blob = std::move(keywords);
  n.kw_count = 0;
  if (!n.kw_blob.empty()) n.kw_count = 1 + std::count(n.kw_blob.begin(), n.kw_blob.end(), ' ');
  n.summary = std::move(summary);
  return n;
}

std::int64_t score(const GraphNode& n, const std::string& query) {
  return score_node(n, tokenize_query(query), query);
}

}  // namespace

TEST(TdScoring, NodeRole) {
  struct Case {
    std::string path, ext, role;
  } cases[] = {
      {"docs/tests/setup.md", ".md", "docs"},
      {"src/components/ui/Button.test.tsx", ".tsx", "test"},
      {"src/tests/pages/Home.tsx", ".tsx", "test"},
      {"components/ui/Card.tsx", ".tsx", "code"},
      {"SRC/Components/UI/Card.tsx", ".tsx", "shared_ui"},
      {"guide.MD", ".MD", "code"},
      {"src/app.test.ts::renderApp", ".ts", "code"},
      {"src/app.test.ts", ".ts", "test"},
      {"src/pages/cart.tsx", ".tsx", "ui_surface"},
      {"src/components/features/x.tsx", ".tsx", "ui_surface"},
      {"app/screens/Home.swift", ".swift", "ui_surface"},
      {"src/api/orders.py", ".py", "logic"},
      {"src/hooks/useCart.ts", ".ts", "logic"},
      {"src/lib/x.go", ".go", "code"},
      {"a/test/b.spec.tsx", ".tsx", "test"},
  };
  for (const auto& c : cases) EXPECT_EQ(node_role(c.path, c.ext), c.role) << c.path;
}

TEST(TdScoring, QueryScopedToFeature) {
  EXPECT_TRUE(query_scoped_to_feature("fix the border colour"));
  EXPECT_FALSE(query_scoped_to_feature("Checkout flow"));
  EXPECT_TRUE(query_scoped_to_feature("admin panel"));
  EXPECT_FALSE(query_scoped_to_feature("login flow"));
}

TEST(TdScoring, WorkedExampleOrderCard) {
  GraphNode n = file_node("src/pages/checkout/OrderCard.tsx", ".tsx", "ordercard checkout button",
                          "Order card with checkout button");
  EXPECT_EQ(score(n, "Fix the checkout button on the orders page"), 36);
}

TEST(TdScoring, WorkedExampleSharedButtonSymbol) {
  GraphNode n = file_node("src/components/ui/Button.tsx::Button", ".tsx", "button");
  n.kind = "symbol";
  n.confidence = "high";
  n.confidence_is_str = true;
  EXPECT_EQ(score(n, "Update the button on the order page"), 12);
  n.confidence = "medium";
  EXPECT_EQ(score(n, "Update the button on the order page"), 10);
}

TEST(TdScoring, SmallCases) {
  GraphNode bare;
  bare.id = "x";
  bare.has_id = true;
  EXPECT_EQ(score(bare, ""), 1);  // general intent, code role, weight 1

  GraphNode md = file_node("docs/guide.md", ".md");
  // edit intent: docs weight -2, ".md" -2, docs penalty -3; the UI block adds nothing.
  EXPECT_EQ(score(md, "edit the page title"), -7);
}

TEST(TdScoring, TableOfScores) {
  struct Case {
    GraphNode node;
    std::string query;
    std::int64_t score;
  };
  GraphNode conf_file = file_node("src/x.py", ".py");
  conf_file.confidence = "high";
  conf_file.confidence_is_str = true;
  std::vector<Case> cases = {
      // Markdown under an "edit" query: -2 weight, -2 extension, -3 docs penalty.
      {file_node("notes.md", ".md"), "modify notes", 3 * 1 - 7},
      // Under "explain": +2 weight, -2 extension, no penalty.
      {file_node("notes.md", ".md"), "explain notes", 3 * 1 + 0},
      // Package directory at the start of an id.
      {file_node("node_modules/react/index.js", ".js"), "", 1 + 4 - 10},
      // Route: "orders" found in the segment blob, "id" not; "get" in the keywords.
      {file_node("src/api/orders.py", ".py", "get orders"), "GET /api/orders/{id} fails",
       3 * 1 /*orders in id*/ + 2 * 2 /*get, orders in keywords*/ + 4 + 3 + 4 /*debug logic*/ + 4 +
           2},
      // A method without segments earns nothing.
      {file_node("src/api/x.py", ".py", "post"), "POST /api", 2 * 1 + 4 + 4 + 2},
      // "format" enters the UI block ("form"); role code, no path words.
      {file_node("src/lib/x.ts", ".ts"), "format numbers", 1 + 4},
      // "stable" enters the UI block ("table"): path word "list" +3.
      {file_node("src/lib/list.ts", ".ts"), "stable sort", 1 + 4 + 3},
      // /components/ui/ and /pages/ both: -1 and +2; role shared_ui.
      {file_node("src/components/ui/pages/a.ts", ".ts"), "", 0 + 4 - 1 + 2},
      // Portals: each matching portal adds 4.
      {file_node("apps/admin-portal/customer-portal/x.go", ".go"), "admin customer view",
       3 * 2 + 1 + 4 + 4 + 4},
      // Payments: query word and path word.
      {file_node("src/order_service.rb", ".rb"), "invoice totals", 1 + 3},
      // A file with confidence "high" gets no symbol bonus.
      {conf_file, "", 1 + 4},
  };
  for (const auto& c : cases)
    EXPECT_EQ(score(c.node, c.query), c.score) << c.node.id << " / " << c.query;
}

TEST(TdScoring, ButtonStatusRules) {
  // "button" with a payment word: detail path +4, list path -3, both.
  GraphNode n = file_node("src/pages/orders/list-card.tsx", ".tsx");
  // terms: button, payment; intent general; role ui_surface (2).
  // id: none of the terms; weight 2; .tsx 4; /pages/ 2; payment query & "order" in path 3;
  // UI block: role 4, path word (card, list, orders) 3, card +4, list/pages -3.
  EXPECT_EQ(score(n, "button payment"), 2 + 4 + 2 + 3 + 4 + 3 + 4 - 3);
}

TEST(TdScoring, SharedComponentUnderFeatureQuery) {
  GraphNode n = file_node("src/components/ui/Badge.tsx", ".tsx");
  // general intent: shared_ui weight 0; .tsx +4; /components/ui/ -1; UI block via "badge":
  // feature-scoped ("order") without a design-system word: -2.
  EXPECT_EQ(score(n, "order badge"), 3 * 1 + 0 + 4 - 1 - 2);
  EXPECT_EQ(score(n, "shared order badge"), 3 * 1 + 0 + 4 - 1);
}

TEST(TdScoring, MalformedNodesFail) {
  GraphNode n = file_node("a.py", ".py");
  n.problem = mv::td::NodeProblem::KeywordsType;
  n.problem_type = "str";
  EXPECT_THROW(score(n, "x"), std::runtime_error);

  GraphNode nul = file_node("a.py", ".py");
  nul.keywords_null = true;  // counts as empty until the route joins it
  EXPECT_EQ(score(nul, "x"), 1 + 4);
  EXPECT_THROW(score(nul, "GET /a/b"), std::runtime_error);
}

TEST(TdScoring, NonStringKeywordItemFailsWhateverTheQuery) {
  // A graph file whose keyword list holds a number: the reader marks the
  // node, and scoring it fails as joining the list would, with or without
  // query terms; the same node with string keywords scores.
  mvtest::TempDir d;
  const std::string path = d / "g.json";
  mvtest::write_file(path, R"({"nodes": [{"id": "a.py", "kind": "file", "ext": ".py",
    "keywords": ["auth", 7]}, {"id": "b.py", "kind": "file", "ext": ".py",
    "keywords": ["auth", "7"]}], "edges": []})");
  mv::td::Graph g = mv::td::load_graph_file(path);
  ASSERT_EQ(g.nodes.size(), 2u);
  for (const std::string q : {"", "auth login"}) {
    try {
      score(g.nodes[0], q);
      ADD_FAILURE() << "no error for query '" << q << "'";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "sequence item: expected str instance, int found") << q;
    }
  }
  EXPECT_EQ(score(g.nodes[1], "auth login"), 3 * 0 + 1 + 4 + 2 * 1);
}

TEST(TdScoring, RouteSegmentsDoNotMatchAcrossTheKeywordsAndPath) {
  // The segments are looked for in the keywords and the path joined by a
  // blank: "user" ending the keywords and "s/..." starting the path are not
  // "users".
  const std::string q = "GET /users";
  GraphNode across = file_node("s/list.py", ".py", "user");
  GraphNode apart = file_node("s/list.py", ".py", "zzzz");
  EXPECT_EQ(score(across, q), score(apart, q));
  GraphNode in_path = file_node("users/list.py", ".py", "zzzz");
  EXPECT_EQ(score(in_path, q), score(apart, q) + 3 + 4);  // the term in the id, the segment
}

TEST(TdScoring, ASymbolScoresTheSameWhateverWasScoredBefore) {
  // Symbols of one file share the matching of the file's part of their id;
  // what is kept of it belongs to one query. Each score is taken on a thread
  // of its own so that nothing is left from before.
  GraphNode first = file_node("src/billing/invoice.py::total", ".py");
  GraphNode second = file_node("src/billing/invoice.py::tax", ".py");
  first.kind = second.kind = "symbol";
  auto on_new_thread = [](auto fn) {
    std::int64_t out = 0;
    std::thread([&] { out = fn(); }).join();
    return out;
  };
  const std::string q1 = "login screen", q2 = "billing invoice tax";
  const std::int64_t alone = on_new_thread([&] { return score(second, q2); });
  const std::int64_t after_other_query = on_new_thread([&] {
    score(first, q1);
    return score(second, q2);
  });
  EXPECT_EQ(after_other_query, alone);
  EXPECT_GE(alone, 3 * 3);  // the three terms are found
}
