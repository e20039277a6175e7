// Symbols read from syntax trees, per grammar.
#include <gtest/gtest.h>

#include "plotwick/extract_expect.hpp"
#include "plotwick/symbols.hpp"
#include "plotwick_ast/extract.hpp"

using namespace extract_test;
using namespace mv::plotwick_ast;

namespace {

// The symbols of a text of suffix `ext`.
std::vector<SymbolRecord> symbols(std::string_view c, std::string_view f, std::string_view ext) {
  // Passing true asks for the symbols as well as the edges.
  return analyse_text(c, f, ext, true).symbols;
}
// Each wrapper fixes one suffix, which selects the grammar, so run_cases can be handed an
// extractor that takes only the text and the file.
std::vector<SymbolRecord> ts(std::string_view c, std::string_view f) {
  return symbols(c, f, ".ts");
}
std::vector<SymbolRecord> tsx(std::string_view c, std::string_view f) {
  return symbols(c, f, ".tsx");
}
std::vector<SymbolRecord> js(std::string_view c, std::string_view f) {
  return symbols(c, f, ".js");
}
std::vector<SymbolRecord> py(std::string_view c, std::string_view f) {
  return symbols(c, f, ".py");
}
std::vector<SymbolRecord> go(std::string_view c, std::string_view f) {
  return symbols(c, f, ".go");
}

// In each expectation the two numbers are the first and last zero-based rows and the final flag
// marks an export; the cases show that only const declarators with a function value are taken, not
// var, let, a class value or a call, that a generator expression beside a function expression is
// skipped, and that export default counts as an export.
TEST(AstSymbolsTs, DeclarationsTypesRowsAndExports) {
  std::string route = lines({"// a", "// b", "export async function GET(req) {", "  a();", "  b();",
                             "  c();", "  d();", "  e();", "}"});
  run_cases(
      ts,
      {
          {route, {{"GET", "api_route", 2, 8, "high", true}}},
          {"function POST() {}\n", {{"POST", "api_route", 0, 0, "high", false}}},
          {"function formatDate() {}\n", {{"formatDate", "utility", 0, 0, "medium", false}}},
          {"export const useAuth = () => {\n  return 1;\n};\n",
           {{"useAuth", "hook", 0, 2, "high", true}}},
          // Every declarator whose value is a function; the rows of the whole statement.
          {"const a = () => 1,\n  b = 2,\n  c = async () => {};\n",
           {{"a", "utility", 0, 2, "medium", false}, {"c", "utility", 0, 2, "medium", false}}},
          {"export const f = function () {}, g = function* () {};\n",
           {{"f", "use_case", 0, 0, "high", true}}},
          {"var v = () => 1;\nlet w = make();\nconst o = {};\nconst K = class {};\n", {}},
          {"function* gen() {}\n", {{"gen", "utility", 0, 0, "medium", false}}},
          {"export class Widget {}\nexport interface Props {}\ntype Alias = string;\nexport enum "
           "Color { Red }\n",
           {{"Widget", "model", 0, 0, "high", true},
            {"Props", "model", 1, 1, "high", true},
            {"Alias", "model", 2, 2, "high", false},
            {"Color", "model", 3, 3, "high", true}}},
          {"export default class Page {}\nexport default function Home() {}\n",
           {{"Page", "model", 0, 0, "high", true}, {"Home", "use_case", 1, 1, "medium", true}}},
          // Only the direct parent counts: nested and list-exported declarations are not exported.
          {"export function outer() {\n  function inner() {}\n}\nfunction f() {}\nexport { f };\n",
           {{"outer", "use_case", 0, 2, "high", true},
            {"inner", "utility", 1, 1, "medium", false},
            {"f", "utility", 3, 3, "medium", false}}},
          {"", {}},
      });
}

// A comma expression is no function even when its last operand is one, as the s case shows.
TEST(AstSymbolsTs, FunctionsBehindParenthesesAndAssertions) {
  // A function value wrapped in parentheses, `as`, `satisfies` or `!`
  // counts like the bare one, at any depth of wrapping.
  run_cases(
      ts,
      {
          {"export const createApp = ((...args) => {\n  return 1;\n}) as CreateAppFunction<E>;\n",
           {{"createApp", "use_case", 0, 2, "high", true}}},
          {"const a = (() => 1) satisfies F;\n", {{"a", "utility", 0, 0, "medium", false}}},
          {"const b = (function () {})!;\n", {{"b", "utility", 0, 0, "medium", false}}},
          {"const c = ((() => 1) as unknown as F)!;\n", {{"c", "utility", 0, 0, "medium", false}}},
          {"const d = (/* why */ () => 1);\n", {{"d", "utility", 0, 0, "medium", false}}},
          {"export const useX = (async () => 1) as H;\n", {{"useX", "hook", 0, 0, "high", true}}},
          // Wrapped values that are no function stay unrecorded.
          {"const n = (1) as any;\nconst s = (a, () => 1);\nconst k = (make())!;\n", {}},
      });
  // The JavaScript grammar unwraps parentheses the same way, including the two layers around h.
  run_cases(js,
            {{"const g = (() => 1);\nconst h = ((function () {}));\n",
              {{"g", "utility", 0, 0, "medium", false}, {"h", "utility", 1, 1, "medium", false}}}});
}

TEST(AstSymbolsTs, MethodsAndFirstNameWins) {
  // First name wins across the file: B's render and the setter x repeat names already taken and
  // give no record; the private #reset and the arrow-valued field handler give none either, though
  // helper inside #reset does, and quoted and computed names keep their quotes and brackets.
  run_cases(
      ts,
      {
          {lines({"class A {", "  constructor() {}", "  render() {}", "  #reset() {",
                  "    function helper() {}", "  }", "  handler = () => 1;", "}", "class B {",
                  "  render() {}", "  get x() { return 1; }", "  set x(v) {}", "  'quoted'() {}",
                  "  [key]() {}", "}"}),
           {{"A", "model", 0, 7, "high", false},
            {"constructor", "use_case", 1, 1, "medium", false},
            {"render", "use_case", 2, 2, "medium", false},
            {"helper", "utility", 4, 4, "medium", false},
            {"B", "model", 8, 14, "high", false},
            {"x", "use_case", 10, 10, "medium", false},
            {"'quoted'", "use_case", 12, 12, "medium", false},
            {"[key]", "use_case", 13, 13, "medium", false}}},
          // Object-literal methods are method definitions too.
          {"const api = {\n  load() {}\n};\n", {{"load", "use_case", 1, 1, "medium", false}}},
          // A nested, earlier declaration wins over a later top-level one.
          {"function a() {\n  function dup() {}\n}\nexport function dup() {}\n",
           {{"a", "utility", 0, 2, "medium", false}, {"dup", "utility", 1, 1, "medium", false}}},
      });
}

TEST(AstSymbolsTs, GrammarFollowsTheSuffix) {
  // JSX only parses with the JavaScript and TSX grammars; type annotations
  // only with TypeScript and TSX.
  const std::string jsx = "export function App() {\n  return <div a=\"1\">hi</div>;\n}\n";
  run_cases(js, {{jsx, {{"App", "use_case", 0, 2, "medium", true}}}});
  run_cases(tsx, {{"export function App(p: Props) {\n  return <div />;\n}\n",
                   {{"App", "use_case", 0, 2, "medium", true}}}});
  run_cases(ts, {{"export function id<T>(x: T): T { return x; }\n",
                  {{"id", "use_case", 0, 0, "high", true}}}});
  // The .jsx suffix goes through the public entry directly; the id joins the file path and the
  // name with ::, and the arrow const f gets an empty keyword list.
  const auto got = symbols("export const f = (x) => x;\n", "src/a.jsx", ".jsx");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, "src/a.jsx::f");
  EXPECT_EQ(got[0].keywords, std::vector<std::string>{});
}

TEST(AstSymbolsTs, RecordFieldsAndSyntaxErrors) {
  // Two leading blank lines put GET on rows 2 to 4, and its hash must equal body_hash_of over
  // exactly those rows of the same text, so the hash covers the symbol's own lines.
  const std::string src = "\n\nexport async function GET(req) {\n  return 1;\n}\n";
  const auto got = symbols(src, "src/api/users.ts", ".ts");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, "src/api/users.ts::GET");
  EXPECT_EQ(got[0].keywords, std::vector<std::string>{"get"});
  const mv::plotwick::LineIndex li(src);
  EXPECT_EQ(got[0].body_hash, mv::plotwick::body_hash_of(li.lines, 2, 4));
  // Declarations the parser still forms around an error are recorded.
  run_cases(ts,
            {{"function ok() {}\n}}\nclass Fine {}\n",
              {{"ok", "utility", 0, 0, "medium", false}, {"Fine", "model", 2, 2, "high", false}}}});
  // Rows count line feeds only: lone carriage returns keep everything on row 0.
  const auto cr = symbols("function a() {}\rfunction b() {}\r", "f.ts", ".ts");
  ASSERT_EQ(cr.size(), 2u);
  // Both functions start on row 0, and b's hash is checked against row 0 of a text holding only
  // a's line with its carriage return.
  EXPECT_EQ(cr[1].line_start, 0);
  EXPECT_EQ(cr[1].body_hash,
            mv::plotwick::body_hash_of(mv::plotwick::LineIndex("function a() {}\r").lines, 0, 0));
}

TEST(AstSymbolsTs, BodyHashesOfSharedAndOverlappingRanges) {
  // Symbols that share their lines share one hash; ranges with one start and
  // different ends (or one end and different starts) each hash their own lines.
  struct Case {
    std::string src;
    std::vector<std::pair<std::int64_t, std::int64_t>> rows;
  };
  // Fifty copies of a function, a class and its method, all on one line, give 150 symbols, each on
  // rows 0 to 0 and so all with one hash.
  std::string one_line;
  for (int i = 0; i < 50; ++i)
    one_line += "function f" + std::to_string(i) + "(a){return a}class C" + std::to_string(i) +
                "{m" + std::to_string(i) + "(){}}";
  // In the second text A spans rows 0 to 2 while its method m spans 0 to 1 (one start, two ends),
  // and B spans 3 to 4 while n spans only 4 (one end, two starts).
  const std::vector<Case> cases = {
      {one_line + "\n", std::vector<std::pair<std::int64_t, std::int64_t>>(150, {0, 0})},
      {"class A { m() {\n}\n}\nclass B {\n n() {} }\n", {{0, 2}, {0, 1}, {3, 4}, {4, 4}}},
  };
  for (const auto& c : cases) {
    const auto got = symbols(c.src, "f.ts", ".ts");
    const mv::plotwick::LineIndex li(c.src);
    // rows follows the order the symbols come out in, a class before its methods, so index i pairs
    // each symbol with its own range.
    ASSERT_EQ(got.size(), c.rows.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(got[i].name);
      EXPECT_EQ(std::make_pair(got[i].line_start, got[i].line_end), c.rows[i]);
      EXPECT_EQ(got[i].body_hash,
                mv::plotwick::body_hash_of(li.lines, c.rows[i].first, c.rows[i].second));
    }
  }
}

TEST(AstSymbolsPy, FunctionsClassesAndRouteDecorators) {
  std::string src = lines({
      "import os",                     // 0
      "",                              // 1
      "class UserService:",            // 2
      "    def get_user(self):",       // 3
      "        def inner():",          // 4
      "            pass",              // 5
      "    def __init__(self): pass",  // 6
      "    def _private(self): pass",  // 7
      "",                              // 8
      "@app.get('/users')",            // 9
      "def list_users():",             // 10
      "    pass",                      // 11
      "def near(): pass",              // 12
      "def far(): pass",               // 13
      "def test_x(): pass",            // 14
      "def testing(): pass",           // 15
      "@dataclass",                    // 16
      "class Point:",                  // 17
      "    x: int",                    // 18
      "async def get_user(): pass",    // 19
      "class Other:",                  // 20
      "    def get_user(self): pass",  // 21
  });
  // UserService ends on row 7 before the blank row 8; __init__, _private and test_x give no record
  // while testing does, and the later async get_user and Other's get_user repeat a name and are
  // dropped. list_users starts at its route decorator on row 9, yet Point starts on its class line
  // after @dataclass; that decorator on row 9 lies within three rows of near on row 12, making it
  // an api_route, but not of far on row 13.
  run_cases(py, {{src,
                  {
                      {"UserService", "model", 2, 7, "high", true},
                      {"get_user", "use_case", 3, 5, "high", true},
                      {"inner", "use_case", 4, 5, "high", true},
                      {"list_users", "api_route", 9, 11, "high", true},
                      {"near", "api_route", 12, 12, "high", true},
                      {"far", "use_case", 13, 13, "high", true},
                      {"testing", "use_case", 15, 15, "high", true},
                      {"Point", "model", 17, 18, "high", true},
                      {"Other", "model", 20, 21, "high", true},
                  }}});
}

// In the first case the window starts at the first decorator on row 0 and reaches row 3, where the
// route decorator sits; in the second, the route decorator on row 4 lies past it, so four stays a
// use_case. In the last, above on row 0 has no decorator, and its window reaches down to the route
// decorator on row 3.
TEST(AstSymbolsPy, DecoratorWindow) {
  // The window runs from the definition's first decorator, 3 rows either way.
  run_cases(
      py,
      {
          {lines({"@a", "@b", "@c", "@router.post('/x')", "def three(): pass"}),
           {{"three", "api_route", 0, 4, "high", true}}},
          {lines({"@z", "@a", "@b", "@c", "@router.post('/x')", "def four(): pass"}),
           {{"four", "use_case", 0, 5, "high", true}}},
          // Other objects or methods do not count; a match in a comment does.
          {lines({"@api.get('/x')", "def a(): pass", "@app.route('/y')", "def b(): pass"}),
           {{"a", "use_case", 0, 1, "high", true}, {"b", "use_case", 2, 3, "high", true}}},
          {lines({"# @BLUEPRINT.Delete (", "def c(): pass"}),
           {{"c", "api_route", 1, 1, "high", true}}},
          {lines({"def above(): pass", "", "", "@app.get('/x')", "def h(): pass"}),
           {{"above", "api_route", 0, 0, "high", true}, {"h", "api_route", 3, 4, "high", true}}},
          {"x = 1\n", {}},
      });
}

TEST(AstSymbolsGo, FunctionsMethodsAndTypes) {
  std::string src = lines({
      "package main",                          // 0
      "",                                      // 1
      "func main() {",                         // 2
      "  type Local struct{}",                 // 3
      "}",                                     // 4
      "func (s Server) Start() error {",       // 5
      "  return nil",                          // 6
      "}",                                     // 7
      "func (s *Other) Start() {}",            // 8
      "type User struct {",                    // 9
      "  Name string",                         // 10
      "}",                                     // 11
      "type Store interface {",                // 12
      "  Get() User",                          // 13
      "}",                                     // 14
      "type userID int",                       // 15
      "type _T struct{}",                      // 16
      "type Handler func(w Writer)",           // 17
      "type List[T any] struct{ items []T }",  // 18
      "type (",                                // 19
      "  A struct{}",                          // 20
      "  B interface{}",                       // 21
      ")",                                     // 22
      "func _() {}",                           // 23
      "func \u00c4rger() {}",                  // 24
      "func init() {}",                        // 25
      "func init() {}",                        // 26
  });
  // First name wins here too: Other's Start and the second init give no record. The lower-case
  // types userID and _T give none, while the nested Local does; in every case here the last flag
  // is set exactly for names starting with an upper-case letter, Ärger included, and not for main,
  // _ or init. Interfaces are use_case and other types model, and both members of the grouped type
  // block span its rows 19 to 22.
  run_cases(go, {{src,
                  {
                      {"main", "use_case", 2, 4, "high", false},
                      {"Local", "model", 3, 3, "high", true},
                      {"Start", "use_case", 5, 7, "high", true},
                      {"User", "model", 9, 11, "high", true},
                      {"Store", "use_case", 12, 14, "high", true},
                      {"Handler", "model", 17, 17, "high", true},
                      {"List", "model", 18, 18, "high", true},
                      {"A", "model", 19, 22, "high", true},
                      {"B", "use_case", 19, 22, "high", true},
                      {"_", "use_case", 23, 23, "high", false},
                      {"\u00c4rger", "use_case", 24, 24, "high", true},
                      {"init", "use_case", 25, 25, "high", false},
                  }}});
}

}  // namespace
