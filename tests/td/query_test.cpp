// Query terms, routes, intents and the intent-by-role weights.
#include <gtest/gtest.h>

#include "td/td.hpp"

using mv::td::classify_intent;
using mv::td::extract_route;
using mv::td::intent_role_weight;
using mv::td::Route;
using mv::td::score_text;
using mv::td::tokenize_query;
using Terms = std::vector<std::string>;

// Terms come from the lower-cased query, split at any character outside ASCII letters, digits and
// underscore. The cases drop single characters and words such as "fix", "the" and "api", and keep
// a repeated term only once, in the order it first appears. "café" yields "caf" because é
// separates.
TEST(TdQuery, TokenizeQuery) {
  struct Case {
    std::string query;
    Terms terms;
  } cases[] = {
      {"Fix the API login bug", {"login", "bug"}},
      {"GET /api/v1/users", {"get", "v1", "users"}},
      {"user_id vs userId, user_id", {"user_id", "vs", "userid"}},
      {"e-mail café a b", {"mail", "caf"}},
      {"", {}},
      {"please do it", {}},
      // Lower-casing comes first: the Kelvin sign becomes an ASCII "k", and
      // a dotted capital I becomes "i" plus a combining dot (a separator).
      {"\u212Aelvin \u0130stanbul", {"kelvin", "stanbul"}},
      {"a1 _ __ x_y", {"a1", "__", "x_y"}},
      {"Order ORDER order-items", {"order", "items"}},
  };
  for (const auto& c : cases) EXPECT_EQ(tokenize_query(c.query), c.terms) << c.query;
}

TEST(TdQuery, ScoreText) {
  // Counts the terms found as substrings of the lower-cased text: "loginform.tsx" holds login,
  // form and tsx, giving 3. A repeated term counts each time.
  EXPECT_EQ(score_text("LoginForm.tsx", {"login", "form", "tsx"}), 3);
  EXPECT_EQ(score_text("anything", {}), 0);
  EXPECT_EQ(score_text("Login", {"Login"}), 0);  // terms are not lower-cased
  EXPECT_EQ(score_text("abc", {""}), 1);         // the empty term always matches
  EXPECT_EQ(score_text("login login", {"login", "login"}), 2);
  // Lower-casing the text reaches É, so "café" matches.
  EXPECT_EQ(score_text("CAFÉ", {"café"}), 1);
}

// The first method word that stands alone starts a route. The method is upper-cased, the segments
// are lower-cased, "api" is dropped, {id} and :userId lose their markers, and an extension is
// removed. Later routes are ignored.
TEST(TdQuery, ExtractRoute) {
  struct Case {
    std::string query;
    Route route;
  } cases[] = {
      {"Fix POST /api/users/{id}/orders returning 500", {"POST", {"users", "id", "orders"}}},
      {"get /API/Users/:userId", {"GET", {"users", "userid"}}},
      {"POST /api", {"POST", {}}},
      {"GET //", {"GET", {}}},
      {"GET /", {"", {}}},
      {"forget /x", {"", {}}},
      {"DELETE /files/a.txt", {"DELETE", {"files", "a"}}},
      {"GET /a then POST /b", {"GET", {"a"}}},
      {"patch /a//b/<id>", {"PATCH", {"a", "b"}}},  // the path stops at "<"
      {"PUT /x/y-z/x", {"PUT", {"x", "y-z", "x"}}},
      {"GET /Über/straße", {"GET", {"über", "straße"}}},
      {"no route here", {"", {}}},
  };
  for (const auto& c : cases) {
    Route r = extract_route(c.query);
    EXPECT_EQ(r.method, c.route.method) << c.query;
    EXPECT_EQ(r.segments, c.route.segments) << c.query;
  }
}

// A route in the query makes it debug, even after "Explain". Phrases are matched with single
// spaces, so "how  does" falls back to general.
TEST(TdQuery, ClassifyIntent) {
  struct Case {
    std::string query;
    std::string intent;
  } cases[] = {
      {"GET /.env leaks", "debug"},
      {"Why does checkout fail?", "explain"},
      {"Add tests for login", "test"},
      {"Update the address form", "feature"},
      {"Speed up the dispatch queue", "edit"},
      {"Enable debug logging", "debug"},
      {"how  does it work", "general"},
      {"how does it work", "explain"},
      {"", "general"},
      {"Refactor the cart", "refactor"},
      {"returns 404 sometimes", "debug"},
      {"improve coverage", "test"},
      {"modify the header", "edit"},
      {"Explain GET /users", "debug"},
      {"summarise the module", "general"},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_intent(c.query), c.intent) << c.query;
}

// A table lookup by intent and role. The intent is case-sensitive, and an unknown one uses the
// general row. An unknown role weighs 0, and some weights are negative.
TEST(TdQuery, IntentRoleWeight) {
  EXPECT_EQ(intent_role_weight("test", "test"), 5);
  EXPECT_EQ(intent_role_weight("explain", "docs"), 2);
  EXPECT_EQ(intent_role_weight("Debug", "logic"), 2);  // unknown intent: general row
  EXPECT_EQ(intent_role_weight("debug", "nope"), 0);
  EXPECT_EQ(intent_role_weight("feature", "logic"), 4);
  EXPECT_EQ(intent_role_weight("general", "docs"), -1);
  EXPECT_EQ(intent_role_weight("refactor", "code"), 3);
  EXPECT_EQ(intent_role_weight("edit", "docs"), -2);
}
