// File keywords, summaries and structural peers of the syntax-tree scanner.
#include <gtest/gtest.h>

#include "plotwick/languages.hpp"
#include "plotwick_ast/analysis.hpp"

using namespace mv::plotwick_ast;
using mv::plotwick::language_of;
using Words = std::vector<std::string>;

namespace {

// Route calls give keywords from any suffix, even .md, .json and .yaml: the method name first,
// then each literal path segment lowercased with punctuation removed. "<int:item_id>" becomes
// intitem_id, "/" adds nothing and ":id" adds nothing. Declared names are read only for the exact
// suffixes shown, not .mjs. Each name gives its whole lowercased form, then its parts, skipping
// any word already present. Names starting with "_", indented Python methods, type-only exports,
// Go generics and the Go type ID give nothing.
TEST(AstKeywords, RoutesAndDeclaredNames) {
  struct Case {
    std::string content, ext;
    Words want;
  };
  const std::vector<Case> cases = {
      {"", ".ts", {}},
      {"user.get('name')", ".md", {"get", "name"}},
      {"app.get('/')", ".json", {"get"}},
      {"router.post('/users/:id/posts/{postId}')", ".yaml", {"post", "users", "posts", "postid"}},
      {"@app.get('/items/<int:item_id>')", ".py", {"get", "items", "intitem_id"}},
      {"App.GET('/items')", ".go", {"get", "items"}},
      {"mux.HandleFunc('/api/orders', h)", ".go", {"handlefunc", "api", "orders"}},
      {"export { default as Widget, formatDate }",
       ".ts",
       {"default", "widget", "formatdate", "format", "date"}},
      {"export default async function handleRequest() {}",
       ".jsx",
       {"handlerequest", "handle", "request"}},
      {"export type { Foo }", ".ts", {}},
      // Only exact suffixes read declared names.
      {"export function loadUser() {}", ".mjs", {}},
      {"def _load_cache():\nclass UserService:\n    def get_user(self):\nasync def "
       "get_user_by_id():\n",
       ".py",
       {"userservice", "user", "service", "get_user_by_id", "get"}},
      {"func (s *Server) ServeHTTP(w, r) {}\nfunc Map[T any](x T) {}\ntype Config struct {}\ntype "
       "ID int\n"
       "func main() {}\n",
       ".go",
       {"servehttp", "serve", "http", "main", "config"}},
      // A route word is not taken again from a declaration.
      {"app.get('/users')\nexport function users() {}", ".ts", {"get", "users"}},
  };
  // All cases share one assertion, so the trace labels each failure with its suffix and source.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext + ": " + c.content);
    EXPECT_EQ(ast_keywords(c.content, language_of(c.ext)), c.want);
  }
}

// One hundred exported functions each give a single token. The list stops at 80 in declaration
// order, so it runs from name1000 to name1079.
TEST(AstKeywords, AtMostEighty) {
  std::string src;
  for (int i = 0; i < 100; ++i)
    src += "export function name" + std::to_string(1000 + i) + "() {}\n";
  const Words got = ast_keywords(src, language_of(".ts"));
  ASSERT_EQ(got.size(), 80u);
  EXPECT_EQ(got.front(), "name1000");
  EXPECT_EQ(got.back(), "name1079");
}

TEST(AstKeywords, TheCapHoldsWhenOneNameCrossesIt) {
  // 79 one-word names, then one whose camel-case or "_" words would carry
  // the list past 80: its whole name is the 80th token and nothing follows.
  struct Case {
    std::string ext, line_before, line_after, last;
  };
  const std::vector<Case> cases = {
      {".go", "func fn", "() {}\nfunc GetError() {}\n", "geterror"},
      {".ts", "export function fn", "() {}\nexport const loadUserById = 1;\n", "loaduserbyid"},
      {".py", "def fn", "(): pass\ndef get_user_by_id(): pass\n", "get_user_by_id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    std::string src;
    // fn100 through fn178 give 79 tokens. Only the last of them, at i == 78, is followed by the
    // full line_after carrying the crossing name; the others get just its first line.
    for (int i = 0; i < 79; ++i) {
      src += c.line_before + std::to_string(100 + i);
      src += i == 78 ? c.line_after : c.line_after.substr(0, c.line_after.find('\n') + 1);
    }
    const Words got = ast_keywords(src, language_of(c.ext));
    ASSERT_EQ(got.size(), 80u);
    // Index 78 is the 79th token, the last one-word name. The crossing name must therefore be the
    // 80th.
    EXPECT_EQ(got[78], "fn178");
    EXPECT_EQ(got.back(), c.last);
  }
}

TEST(AstSummary, LeadsNamesAndDomains) {
  struct Case {
    std::string content, path, ext, want;
  };
  // Forty copies of "word " make 200 characters. 120 is a multiple of five, so the cut ends on a
  // space, and the expected text keeps that space before the period.
  const std::string forty = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "word ";
    return s;
  }();
  const std::vector<Case> cases = {
      {"'''Handle user login and sessions.'''\n", "a.py", ".py", "Handle user login and sessions."},
      {"'''Don't call this directly.'''\n", "a.py", ".py", "'''Don't call this directly.'''."},
      {"'''short'''\n", "a.py", ".py", "'''short'''."},
      {"#!/usr/bin/env python\n'''A module doc string.'''\n", "a.py", ".py",
       "!/usr/bin/env python."},
      {"'''" + forty + "'''\n", "a.py", ".py", forty.substr(0, 120) + "."},
      {"import os\n\nfrom app import db\n", "a.py", ".py", "from app import db."},
      {"def one(): pass\n", "a.py", ".py", "def one(): pass. Contains 1 function: one."},
      {"def a(): pass\ndef a(): pass\ndef _b(): pass\nclass C: pass\n", "a.py", ".py",
       "def a(): pass. Contains 2 functions/classes: a, C."},
      {"a\nb\nc\nd\ne\nthis sixth line is long\n", "guide/notes.md", ".md", "Handles guide notes."},
      {"/**\n * Date helpers.\n * Used by the calendar.\n */\nexport function a() {}\n", "d.ts",
       ".ts", "Date helpers. Used by the calendar. Contains 1 function: a."},
      {"// Date helpers for the calendar view\nfunction a() {}\nfunction b() {}\nclass C "
       "{}\nfunction d() {}\n"
       "function e() {}\nfunction f() {}\n",
       "d.ts", ".ts",
       "Date helpers for the calendar view. Contains 5 functions/classes: a, b, C, d, ...."},
      {"// misc\n// see also: function parseDate in utils\nconst x = () => 1\n", "u.js", ".js",
       "see also: function parseDate in utils. Contains 1 function: parseDate."},
      {"package main\nfunc A() {}\n", "m.go", ".go", "package main."},
      // Suffixes of other languages get no names here, unlike in plotwick.
      {"fn main() {}\npub fn run() {}\n", "src/lib.rs", ".rs", "fn main() {}."},
      {"x = 1", "src/services/auth_service.py", ".py", "Handles services auth service."},
      {"x = 1", "src/main.py", ".py", "Handles main."},
      {"x = 1", "app/index", "", "Handles index."},
      {"x = 1", "src/.eslintrc.json", ".json", "Handles .eslintrc."},
      {"x = 1", "src/components/Button.test.tsx", ".tsx", "Handles components Button.test."},
      {"x = 1", "pkg/server/handlers/user-routes.ts", ".ts", "Handles handlers user routes."},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + ": " + c.content);
    // language_of maps the suffix, so an empty suffix reaches ast_summary as whatever language it
    // gives for "".
    EXPECT_EQ(ast_summary(c.content, c.path, language_of(c.ext)), c.want);
  }
}

// Files pair only inside one directory and only when their stems form a conventional pair.
// Matching ignores case, plural forms and the suffix, so Routes.TS pairs with MiddleWares.js. Each
// pair gives two edges, the earlier-listed file first as from. One file can pair several times:
// routes with both middleware and guard, and service with both repositories and repo. Dotted stems
// like user.controller and the pair policy/auth give nothing. Ids are compared in normalised form
// but returned exactly as given.
TEST(AstPeers, ConventionalPairsOfOneDirectory) {
  using Edges = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    Words ids;
    Edges want;
  };
  const std::vector<Case> cases = {
      {{"src/api/routes.ts", "src/api/middleware.ts"},
       {{"src/api/routes.ts", "src/api/middleware.ts"},
        {"src/api/middleware.ts", "src/api/routes.ts"}}},
      {{"src/api/middleware.ts", "src/api/routes.ts"},
       {{"src/api/middleware.ts", "src/api/routes.ts"},
        {"src/api/routes.ts", "src/api/middleware.ts"}}},
      {{"src/Routes.TS", "src/MiddleWares.js"},
       {{"src/Routes.TS", "src/MiddleWares.js"}, {"src/MiddleWares.js", "src/Routes.TS"}}},
      {{"models.yaml", "schemas.json"},
       {{"models.yaml", "schemas.json"}, {"schemas.json", "models.yaml"}}},
      {{"a/user.controller.ts", "a/user.service.ts"}, {}},
      {{"a/controller.ts", "a/services.py"},
       {{"a/controller.ts", "a/services.py"}, {"a/services.py", "a/controller.ts"}}},
      {{"a/routes.ts", "b/middleware.ts"}, {}},
      {{"d/routes.ts", "d/middleware.ts", "d/guard.ts"},
       {{"d/routes.ts", "d/middleware.ts"},
        {"d/middleware.ts", "d/routes.ts"},
        {"d/routes.ts", "d/guard.ts"},
        {"d/guard.ts", "d/routes.ts"}}},
      {{"d/routes.ts", "d/routes.js", "d/middleware.ts"},
       {{"d/routes.ts", "d/middleware.ts"},
        {"d/middleware.ts", "d/routes.ts"},
        {"d/routes.js", "d/middleware.ts"},
        {"d/middleware.ts", "d/routes.js"}}},
      {{"route.ts", "middlewares.ts"},
       {{"route.ts", "middlewares.ts"}, {"middlewares.ts", "route.ts"}}},
      {{"x/policy.ts", "x/auth.ts"}, {}},
      {{"x/deps.go", "x/routes.go"}, {{"x/deps.go", "x/routes.go"}, {"x/routes.go", "x/deps.go"}}},
      {{"x/repositories.ts", "x/service.ts", "x/repo.ts"},
       {{"x/repositories.ts", "x/service.ts"},
        {"x/service.ts", "x/repositories.ts"},
        {"x/service.ts", "x/repo.ts"},
        {"x/repo.ts", "x/service.ts"}}},
      // Ids are read as normalised paths.
      {{"./x//view.py", "x/serializer.py"},
       {{"./x//view.py", "x/serializer.py"}, {"x/serializer.py", "./x//view.py"}}},
      {{"only/routes.ts"}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.ids));
    Edges got;
    // Every edge must be a structural_peer. Only the endpoints are kept, so the want lists also
    // check edge order.
    for (const auto& e : structural_peer_edges(c.ids)) {
      EXPECT_EQ(e.rel, "structural_peer");
      got.emplace_back(e.from, e.to);
    }
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
