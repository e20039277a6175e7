// The checks that read source files: database calls in route files, TODO
// markers, outgoing calls without error handling; each file read once.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "audit/audit.hpp"
#include "audit_fixtures.hpp"
#include "support/test_support.hpp"

using namespace audit_test;
using mv::audit::Sources;

namespace {

std::vector<mv::audit::DbInRoute> db_of(const Graph& g, const std::string& root) {
  Sources s(g, root);
  return mv::audit::check_db_in_routes(g, s);
}
std::vector<mv::audit::Todo> todos_of(const Graph& g, const std::string& root) {
  Sources s(g, root);
  return mv::audit::check_todos(g, s);
}
std::vector<mv::audit::NoErrorHandling> noerr_of(const Graph& g, const std::string& root) {
  Sources s(g, root);
  return mv::audit::check_missing_error_handling(g, s);
}

}  // namespace

TEST(AuditDbInRoutes, HitsPerLineAndWhichFilesAreRoutes) {
  mvtest::TempDir d;
  struct Case {
    const char* id;
    std::string text;
    std::int64_t count;  // -1: no entry
    std::vector<std::int64_t> lines;
    std::vector<std::string> patterns;
  } cases[] = {
      {"src/capital.py", "x = 1\ndb.query(x)\n", 1, {2}, {"db."}},
      {"lib/reviews/util.ts", "self.db.session.query(User)", 2, {1}, {"db.", "session.query"}},
      {"src/Api/users.ts", "mongodb.connect()", 1, {1}, {"db."}},
      // A call split over two lines counts, but no single line holds it.
      {"src/api/split.ts", "rows = conn.query\n(sql)\n", 1, {}, {".query\n("}},
      // Each distinct hit once, so a repeated one leaves room for the next.
      {"src/api/repeat.py",
       "db.a\ndb.b\nsession.query(x)\n.save(y)\n.create(z)\n",
       5,
       {1, 2, 3, 4, 5},
       {"db.", "session.query", ".save("}},
      {"src/api/case.py",
       "DB.x\ndb.y\r\nDb.z\rdb.w\x0c"
       "Db.v",
       5,
       {1, 2, 3, 4, 5},
       {"DB.", "db.", "Db."}},
      {"src/api/users.PY", "db.query(x)", -1, {}, {}},
      {"src/api/Makefile", "db.query(x)", -1, {}, {}},
      {"src/model.py", "db.query(x)", -1, {}, {}},
      {"src/api/clean.py", "print(1)", -1, {}, {}},
      {"src/api/missing.py", "", -1, {}, {}},
  };
  for (const Case& c : cases) {
    Graph g;
    file(g, c.id);
    if (std::string(c.id) != "src/api/missing.py") mvtest::write_file(d / c.id, c.text);
    auto rows = db_of(g, d.path);
    if (c.count < 0) {
      EXPECT_TRUE(rows.empty()) << c.id;
      continue;
    }
    ASSERT_EQ(rows.size(), 1u) << c.id;
    EXPECT_EQ(rows[0].file, c.id);
    EXPECT_EQ(rows[0].count, c.count) << c.id;
    EXPECT_EQ(rows[0].lines, c.lines) << c.id;
    EXPECT_EQ(rows[0].patterns, c.patterns) << c.id;
  }
}

TEST(AuditDbInRoutes, CountsLinesCapAndOrder) {
  mvtest::TempDir d;
  Graph g;
  // 12 hits on 7 lines.
  file(g, "api/many.py");
  mvtest::write_file(d / "api/many.py",
                     "db.a db.b\n\ndb.c\ndb.d db.e db.f\nx\ndb.g\ndb.h\ndb.i db.j\ndb.k\ndb.l\n");
  // Eleven more route files: counts 1..11, listed before and after.
  for (int i = 1; i <= 11; ++i) {
    std::string id = "routes/r" + std::to_string(i) + ".js";
    file(g, id);
    std::string body;
    for (int k = 0; k < i % 6 + 1; ++k) body += "db.q();\n";
    mvtest::write_file(d / id, body);
  }
  auto rows = db_of(g, d.path);
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[0].file, "api/many.py");
  EXPECT_EQ(rows[0].count, 12);
  EXPECT_EQ(rows[0].lines, (std::vector<std::int64_t>{1, 3, 4, 6, 7}));
  // Equal counts keep graph order: r5 and r11 both have 6 hits.
  EXPECT_EQ(rows[1].file, "routes/r5.js");
  EXPECT_EQ(rows[2].file, "routes/r11.js");
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_GE(rows[i - 1].count, rows[i].count);
  // The last two by count (r7 with 2 after r1 with 2, and r6 with 1) are dropped.
  for (const auto& r : rows) {
    EXPECT_NE(r.file, "routes/r6.js");
    EXPECT_NE(r.file, "routes/r7.js");
  }
}

TEST(AuditTodos, MarkersTextsAndLines) {
  mvtest::TempDir d;
  Graph g;
  file(g, "src/app.ts");
  std::string app;
  for (int i = 1; i < 12; ++i) app += "x\n";
  app += "    // TODO: remove this\n";                    // 12
  app += "todos = []\n";                                  // 13, no marker
  app += "hackathon_id = 1\n";                            // 14, no marker
  app += "# TODO\n";                                      // 15
  app += "x = 1  # FIXME:\n";                             // 16
  app += "TODO ok\n";                                     // 17
  app += "todo(ann): check limits\n";                     // 18
  app += "Fixme\xEF\xBC\x9Atidy\n";                       // 19
  app += "a XXX then TODO: later\n";                      // 20
  app += "HACK " + std::string(95, 'y') + "   \n";        // 21
  app += "HACK " + std::string(82, 'z') + "      zz\n";   // 22
  app += "one\x0cTODO after form feed\rTODO after cr\n";  // 23, 24, 25
  // A marker is a word of its own: nothing of a word right before it, and a
  // blank or a colon right after it.
  app += "todos = load_todos()\n";               // 26
  app += "hackathon_id = 3\n";                   // 27
  app += "XXXXX placeholder\n";                  // 28
  app += "URL = \"http://xxx.example.com/\"\n";  // 29
  app += "xxx later\n";                          // 30, a placeholder
  app += "load_todos()  # TODO: cache\n";        // 31
  app += "_TODO: under\n";                       // 32
  app += "v2FIXME: digit\n";                     // 33
  app += "caf\xC3\xA9HACK: letter\n";            // 34
  app += "todo-list here\n";                     // 35
  app += "FIXME\tnow\n";                         // 36
  app += "#XXX: hash\n";                         // 37
  // Nor a member, a call, a path's component or a placeholder: a marker has
  // no "." (nor a name and "/") right before it, is followed by a blank, a
  // colon or a name in parentheses and a colon, and XXX is one in capitals
  // only. Each line on its own and after code.
  const char* const after_code = "x = f(1)  // ";
  for (const char* line :
       {"client.Ping(context.TODO(), nil)", "/PREFIX/XXX should resolve to /prefix/xxx",
        ".todo:nth-child(2) label", ".todo .edit {", "emits update:xxx events", "xxx properties",
        "self.hack(parser)", "todo(state, action) {", "TODO() here", "TODO(): none",
        "def todo(state, action):"}) {  // 38 to 59, in twos
    app += std::string(line) + "\n";
    app += after_code + std::string(line) + "\n";
  }
  // And these are, each with its text.
  const std::pair<const char*, const char*> marked[] = {
      {"TODO(ann): check limits", "TODO(ann): check limits"},
      {"TODO: x...", "TODO: x..."},
      {"TODO\xEF\xBC\x9Atidy", "TODO\xEF\xBC\x9Atidy"},
      {"XXX fix this", "XXX fix this"},
      {"//TODO: no blank", "TODO: no blank"},
      {"Hack(b/123): ticket", "Hack(b/123): ticket"},
  };  // 60 to 71, in twos
  for (const auto& m : marked) {
    app += std::string(m.first) + "\n";
    app += after_code + std::string(m.first) + "\n";
  }
  mvtest::write_file(d / "src/app.ts", app);
  file(g, "notes.md");
  mvtest::write_file(d / "notes.md", "TODO: not code\n");
  // Each reported line with its text; the others are not reported.
  std::vector<std::pair<std::int64_t, std::string>> want = {
      {12, "TODO: remove this"},
      {17, "TODO ok"},
      {18, "todo(ann): check limits"},
      {19, "Fixme\xEF\xBC\x9Atidy"},
      {20, "XXX then TODO: later"},
      {21, "HACK " + std::string(85, 'y')},
      {22, "HACK " + std::string(82, 'z')},
      {24, "TODO after form feed"},
      {25, "TODO after cr"},
      {31, "TODO: cache"},
      {36, "FIXME\tnow"},
      {37, "XXX: hash"},
  };
  std::int64_t no = 60;
  for (const auto& m : marked) {
    want.emplace_back(no++, m.second);
    want.emplace_back(no++, m.second);
  }
  std::vector<std::pair<std::int64_t, std::string>> got;
  for (const auto& r : todos_of(g, d.path)) {
    EXPECT_EQ(r.file, "src/app.ts");
    got.emplace_back(r.line, r.text);
  }
  EXPECT_EQ(got, want);
}

// A name in parentheses makes a marker only with a colon after it, of
// either width: one word in parentheses and no colon is a call, each line
// on its own and after code.
TEST(AuditTodos, ANameInParenthesesNeedsAColonOfEitherWidth) {
  mvtest::TempDir d;
  Graph g;
  file(g, "src/app.ts");
  const char* const after_code = "x = f(1)  // ";
  std::string app;
  for (const char* line : {"todo(x) {", "TODO(ann)\xEF\xBC\x9Ax", "FIXME(ann) later"}) {
    app += std::string(line) + "\n";
    app += after_code + std::string(line) + "\n";
  }
  mvtest::write_file(d / "src/app.ts", app);
  std::vector<std::pair<std::int64_t, std::string>> got;
  for (const auto& r : todos_of(g, d.path)) got.emplace_back(r.line, r.text);
  const std::vector<std::pair<std::int64_t, std::string>> want = {{3, "TODO(ann)\xEF\xBC\x9Ax"},
                                                                  {4, "TODO(ann)\xEF\xBC\x9Ax"}};
  EXPECT_EQ(got, want);
}

TEST(AuditTodos, FirstFortyInGraphOrderAndNonRegularFilesRead) {
  mvtest::TempDir d;
  Graph g;
  // A FIFO named like a code file must neither hang nor count.
  ASSERT_EQ(::mkfifo((d / "pipe.py").c_str(), 0644), 0);
  file(g, "pipe.py");
  for (int f = 0; f < 3; ++f) {
    std::string id = "m" + std::to_string(f) + ".py";
    file(g, id);
    std::string body;
    for (int i = 0; i < 15; ++i) body += "# TODO item " + std::to_string(i) + "\n";
    mvtest::write_file(d / id, body);
  }
  auto rows = todos_of(g, d.path);
  ASSERT_EQ(rows.size(), 40u);
  EXPECT_EQ(rows[0].file, "m0.py");
  EXPECT_EQ(rows[39].file, "m2.py");
  EXPECT_EQ(rows[39].line, 10);
}

TEST(AuditMissingErrorHandling, WhatCountsAsCallAndAsHandling) {
  mvtest::TempDir d;
  struct Case {
    std::string body;
    bool reported;
  } cases[] = {
      {"const r = await fetch(url);", true},
      {"try { const r = await fetch(url); } catch (e) { }", false},
      {"prefetch (url)", true},
      {"Fetch(url)", true},
      {"requests.get(u)", true},
      {"axios.post(u)", true},
      {"https.request(opts)", true},
      {"urllib.request.urlopen(u)", true},
      {"grpc.insecure_channel(a)", true},
      {"client.rpc(m)", true},
      {"requests(u)", false},
      {"axios(u)", false},
      {"fetch\n(url)", true},
      {"retry()\nfetch(u)", true},
      {"try_count += 1\nfetch(u)", true},
      {"# we never catch this\nfetch(u)", false},
      {"promise.catch(handler)\nfetch(u)", false},
      {"fetch(u)\nrescue", false},
      {"x = 1", false},
  };
  for (const Case& c : cases) {
    Graph g;
    // The body sits on 0-based lines 1 to last; line 0 and the line after
    // lie outside the window.
    std::string text = "try:\n" + c.body + "\nexcept:\n";
    std::int64_t last = 1 + std::count(c.body.begin(), c.body.end(), '\n');
    mvtest::write_file(d / "m.py", text);
    symbol(g, {.file = "m.py", .name = "handler", .line_start = 1, .line_end = last});
    auto rows = noerr_of(g, d.path);
    EXPECT_EQ(rows.size(), c.reported ? 1u : 0u) << c.body;
    if (!rows.empty()) {
      EXPECT_EQ(rows[0].symbol, "handler");
      EXPECT_EQ(rows[0].line, 2);
    }
  }
}

TEST(AuditMissingErrorHandling, WindowBoundsAndCap) {
  mvtest::TempDir d;
  // 20 lines; a call on 0-based line 9 only.
  std::string text;
  for (int i = 0; i < 20; ++i) text += i == 9 ? "fetch(u)\n" : "pass\n";
  mvtest::write_file(d / "w.py", text);
  struct Case {
    std::int64_t ls, le;
    bool has_le;
    bool reported;
  } cases[] = {
      {5, 9, true, true},    {5, 8, true, false},   {9, 30, true, true},
      {10, 30, true, false}, {9, 0, false, true},   {8, 0, false, false},
      {10, 4, true, false},  {25, 30, true, false}, {0, 19, true, true},
  };
  for (const Case& c : cases) {
    Graph g;
    NodeView n = symbol_node({.file = "w.py", .name = "f", .line_start = c.ls, .line_end = c.le});
    n.has_line_end = c.has_le;
    g.nodes.push_back(n);
    auto rows = noerr_of(g, d.path);
    EXPECT_EQ(rows.size(), c.reported ? 1u : 0u) << c.ls << ".." << c.le;
    if (!rows.empty()) {
      EXPECT_EQ(rows[0].line, c.ls + 1);
    }
  }

  // 30 symbols would be reported: the first 25 in node order are.
  Graph many;
  std::string calls;
  for (int i = 0; i < 30; ++i) calls += "fetch(x)\n";
  mvtest::write_file(d / "c.ts", calls);
  for (int i = 0; i < 30; ++i)
    symbol(many, {.file = "c.ts", .name = "s" + std::to_string(i), .line_start = i, .line_end = i});
  symbol(many, {.file = "missing.ts", .name = "gone", .line_start = 0, .line_end = 5});
  symbol(many, {.file = "w.PY", .name = "upper", .line_start = 0, .line_end = 19});
  auto rows = noerr_of(many, d.path);
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[24].symbol, "s24");
  EXPECT_EQ(rows[24].line, 25);
}

TEST(AuditSources, EachFileIsReadOnceAcrossTheChecks) {
  mvtest::TempDir d;
  Graph g;
  // A route file with TODOs and two symbols, listed twice; a symbol file
  // that is no file node; a file outside every check.
  file(g, "api/orders.py");
  file(g, "api/orders.py");
  symbol(g, {.file = "api/orders.py", .name = "load", .line_start = 0, .line_end = 1});
  symbol(g, {.file = "api/orders.py", .name = "save", .line_start = 2, .line_end = 3});
  symbol(g, {.file = "lib/net.go", .name = "get", .line_start = 0, .line_end = 0});
  symbol(g, {.file = "lib/net.go", .name = "put", .line_start = 1, .line_end = 1});
  file(g, "README.md");
  mvtest::write_file(d / "api/orders.py",
                     "def load():\n  db.query(fetch(u))  # TODO: split\ndef save():\n  pass\n");
  mvtest::write_file(d / "lib/net.go", "fetch(a)\nfetch(b)\n");
  Sources s(g, d.path);
  auto db = mv::audit::check_db_in_routes(g, s);
  auto todos = mv::audit::check_todos(g, s);
  auto noerr = mv::audit::check_missing_error_handling(g, s);
  EXPECT_EQ(s.reads(), 2u);
  ASSERT_EQ(db.size(), 2u);  // the file is listed twice
  EXPECT_EQ(db[0].count, 1);
  ASSERT_EQ(todos.size(), 2u);
  EXPECT_EQ(todos[1].text, "TODO: split");
  ASSERT_EQ(noerr.size(), 3u);
  EXPECT_EQ(noerr[0].symbol, "load");
  EXPECT_EQ(noerr[1].symbol, "get");
  EXPECT_EQ(noerr[2].symbol, "put");
  // The same checks with a fresh reader each give the same results.
  EXPECT_EQ(noerr_of(g, d.path).size(), 3u);
  EXPECT_EQ(todos_of(g, d.path).size(), 2u);
}

TEST(AuditSources, FilesOutsideTheRootAreNotRead) {
  // The graph comes with the project, so its ids may point anywhere; only
  // paths that resolve inside the root are opened.
  mvtest::TempDir d;
  const std::string proj = d / "proj";
  mvtest::write_file(d / "secret/x.py", "# TODO: secret one\n");
  mvtest::write_file(proj + "/src/in.py", "# TODO: inside\n");
  mvtest::symlink(d / "secret/x.py", proj + "/src/link_out.py");
  mvtest::symlink(proj + "/src/in.py", proj + "/src/link_in.py");
  mvtest::symlink(d / "secret", proj + "/src/dir_out");
  mvtest::symlink(proj, d / "proj_link");
  struct Case {
    std::string id;
    bool inside;
  } cases[] = {
      {"src/in.py", true},
      {"src/link_in.py", true},  // a link whose target stays inside
      {"src/../src/in.py", true},
      {"../secret/x.py", false},
      {"src/../../secret/x.py", false},
      {d / "secret/x.py", false},  // an absolute id names itself
      {"src/link_out.py", false},
      {"src/dir_out/x.py", false},
      {"../proj_link/src/in.py", true},  // out of the root by name, back in through a link
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mv::audit::project_file(proj, c.id).has_value(), c.inside) << c.id;
    EXPECT_EQ(mv::audit::read_source(proj, c.id).empty(), !c.inside) << c.id;
    Graph g;
    file(g, c.id);
    Sources s(g, proj);
    auto todos = mv::audit::check_todos(g, s);
    EXPECT_EQ(todos.size(), c.inside ? 1u : 0u) << c.id;
    EXPECT_EQ(s.refused(), c.inside ? 0u : 1u) << c.id;
  }
  // Through a root given as a link the same files are inside.
  EXPECT_TRUE(mv::audit::project_file(d / "proj_link", "src/in.py").has_value());
  EXPECT_FALSE(mv::audit::project_file(d / "proj_link", "src/link_out.py").has_value());
}
