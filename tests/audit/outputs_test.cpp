// Debt score, fix roadmap, audit_report.json, AUDIT_CONTEXT.md and the
// terminal report.
#include <gtest/gtest.h>

#include "audit/audit.hpp"
#include "audit_fixtures.hpp"
#include "common/text.hpp"
#include "support/test_support.hpp"

using namespace audit_test;
using mv::audit::Report;

namespace {

// A report whose lists hold `n` placeholder entries each.
Report sized(std::int64_t cov, std::size_t dead, std::size_t cycles, std::size_t dups,
             std::size_t db, std::size_t todos, std::size_t noerr) {
  // Only the coverage percentage and the list sizes are set. The stored debt_score keeps its
  // default, so any test that needs a score in the output sets it by hand.
  Report r;
  r.test_coverage.coverage_pct = cov;
  r.dead_exports.resize(dead);
  r.circular_deps.resize(cycles);
  r.copy_paste.resize(dups);
  r.db_in_routes.resize(db);
  r.todos.resize(todos);
  r.missing_error_handling.resize(noerr);
  return r;
}

// The rule line of the terminal report is 52 repetitions of one three-byte UTF-8 character, built
// once at static initialisation.
const std::string SEP = [] {
  std::string s;
  for (int i = 0; i < 52; ++i) s += "\xE2\x94\x81";
  return s;
}();

// Joins with a newline between entries and none after the last, so an expected text ends without a
// trailing newline. A leading empty entry yields a leading newline.
std::string lines(std::initializer_list<std::string> ls) {
  return mv::text::join(std::vector<std::string>(ls), "\n");
}

}  // namespace

TEST(AuditDebtScore, TermsAndCaps) {
  struct Case {
    Report r;
    int score;
  } cases[] = {
      {sized(100, 0, 0, 0, 0, 0, 0), 0},       {sized(0, 0, 0, 0, 0, 0, 0), 60},
      {sized(59, 0, 0, 0, 0, 0, 0), 1},        {sized(61, 0, 0, 0, 0, 0, 0), 0},
      {sized(100, 2, 0, 0, 0, 0, 0), 0},       {sized(100, 3, 0, 0, 0, 0, 0), 1},
      {sized(100, 45, 0, 0, 0, 0, 0), 15},     {sized(100, 48, 0, 0, 0, 0, 0), 15},
      {sized(100, 0, 1, 0, 0, 0, 0), 2},       {sized(100, 0, 5, 0, 0, 0, 0), 10},
      {sized(100, 0, 6, 6, 0, 0, 0), 20},      {sized(100, 0, 0, 1, 0, 0, 0), 2},
      {sized(100, 0, 0, 0, 5, 0, 0), 5},       {sized(100, 0, 0, 0, 9, 0, 0), 5},
      {sized(100, 0, 0, 0, 0, 3, 0), 0},       {sized(100, 0, 0, 0, 0, 4, 0), 1},
      {sized(100, 0, 0, 0, 0, 20, 0), 5},      {sized(100, 0, 0, 0, 0, 40, 0), 5},
      {sized(100, 0, 0, 0, 0, 0, 2), 0},       {sized(100, 0, 0, 0, 0, 0, 15), 5},
      {sized(0, 50, 12, 12, 10, 40, 25), 100},
  };
  // The score comes from the list sizes and coverage, not from r.debt_score. In the last case the
  // terms sum past 100 and the total is held at 100.
  for (const Case& c : cases) EXPECT_EQ(mv::audit::debt_score(c.r), c.score);
  // Scores below 30 are green LOW, 30 to 59 are yellow MEDIUM, and 60 and up are red HIGH. Both
  // functions return C strings, hence EXPECT_STREQ.
  struct Level {
    int score;
    const char* color;
    const char* level;
  } levels[] = {{0, "green", "LOW"},      {29, "green", "LOW"}, {30, "yellow", "MEDIUM"},
                {59, "yellow", "MEDIUM"}, {60, "red", "HIGH"},  {100, "red", "HIGH"}};
  for (const Level& l : levels) {
    EXPECT_STREQ(mv::audit::debt_color(l.score), l.color);
    EXPECT_STREQ(mv::audit::debt_level(l.score), l.level);
  }
}

TEST(AuditRoadmap, TasksWeeksAndFiles) {
  EXPECT_TRUE(mv::audit::fix_roadmap(sized(50, 4, 0, 0, 0, 40, 0)).empty());

  // At 49% the coverage task appears alone in week 1, with the percentage in its reason. With no
  // untested files it lists none; with five it keeps the first three in order.
  Report low = sized(49, 0, 0, 0, 0, 0, 0);
  auto t = mv::audit::fix_roadmap(low);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].week, 1);
  EXPECT_EQ(t[0].why, "Only 49% test coverage");
  EXPECT_TRUE(t[0].files.empty());
  low.test_coverage.untested = {"a", "b", "c", "d", "e"};
  EXPECT_EQ(mv::audit::fix_roadmap(low)[0].files, (std::vector<std::string>{"a", "b", "c"}));

  // Everything present: the order is fixed, not sorted by week.
  Report r = sized(10, 0, 0, 0, 0, 0, 0);
  // i % 3 repeats d0 and d1, so seven entries hold four distinct files plus never.ts. Task files
  // keep first-seen order, drop repeats and stop at four, which leaves never.ts out.
  for (int i = 0; i < 5; ++i)
    r.dead_exports.push_back({"d" + std::to_string(i % 3) + ".ts", "s", 0, "t"});
  r.dead_exports.push_back({"d9.ts", "s", 0, "t"});
  r.dead_exports.push_back({"never.ts", "s", 0, "t"});
  // Cycle members are merged without repeats: a and b, then c and d from the second cycle. The
  // third cycle's z and y fall past the cap of four.
  r.circular_deps = {{"a", "b"}, {"b", "c", "d"}, {"z", "y"}};
  // Each group pairs u<i>.py with u0.py, so the deduplicated list begins u0, u1, u2 and is cut at
  // three.
  for (int i = 0; i < 7; ++i)
    r.copy_paste.push_back({2, 10, {{"u" + std::to_string(i) + ".py", "f", 0}, {"u0.py", "g", 0}}});
  for (int i = 0; i < 5; ++i)
    r.db_in_routes.push_back({"r" + std::to_string(i) + ".py", 1, {}, {}});
  for (int i = 0; i < 25; ++i)
    r.missing_error_handling.push_back({"n" + std::to_string(i) + ".go", "f", 1});
  // Tasks follow a fixed order of checks: coverage, DB in routes, duplicates, cycles, dead
  // exports, then error handling. That is why the weeks read 1, 1, 2, 2, 3, 2.
  auto all = mv::audit::fix_roadmap(r);
  ASSERT_EQ(all.size(), 6u);
  std::vector<int> weeks;
  for (const auto& task : all) weeks.push_back(task.week);
  EXPECT_EQ(weeks, (std::vector<int>{1, 1, 2, 2, 3, 2}));
  EXPECT_EQ(all[1].files, (std::vector<std::string>{"r0.py", "r1.py", "r2.py"}));
  EXPECT_EQ(all[2].why,
            "7 duplicate function group(s) \xE2\x80\x94 single bug fix = fix everywhere");
  EXPECT_EQ(all[2].files, (std::vector<std::string>{"u0.py", "u1.py", "u2.py"}));
  EXPECT_EQ(all[3].files, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(all[4].label, "Remove 7 dead exports");
  EXPECT_EQ(all[4].files, (std::vector<std::string>{"d0.ts", "d1.ts", "d2.ts", "d9.ts"}));
  EXPECT_EQ(all[5].label, "Add error handling to 25 external call(s)");
  EXPECT_EQ(all[5].files.size(), 4u);
}

TEST(AuditReportJson, ExactBytes) {
  Report r = sized(0, 0, 0, 0, 0, 0, 0);
  r.dead_exports = {{"src/\xC3\xA9.ts", "f", 0, "utility"}};
  r.test_coverage = {1, 0, 0, {"src/\xC3\xA9.ts"}};
  r.circular_deps = {{"a", "b"}};
  r.db_in_routes = {{"api/x.py", 2, {1}, {"db."}}};
  r.todos = {{"t.py", 3, "TODO \"q\"\t"}};
  r.debt_score = 63;
  EXPECT_EQ(mv::audit::report_json(r), R"({
  "dead_exports": [
    {
      "file": "src/\u00e9.ts",
      "symbol": "f",
      "line": 0,
      "type": "utility"
    }
  ],
  "test_coverage": {
    "total_code_files": 1,
    "tested_files": 0,
    "coverage_pct": 0,
    "untested": [
      "src/\u00e9.ts"
    ]
  },
  "circular_deps": [
    [
      "a",
      "b"
    ]
  ],
  "copy_paste": [],
  "db_in_routes": [
    {
      "file": "api/x.py",
      "count": 2,
      "lines": [
        1
      ],
      "patterns": [
        "db."
      ]
    }
  ],
  "todos": [
    {
      "file": "t.py",
      "line": 3,
      "text": "TODO \"q\"\t"
    }
  ],
  "missing_error_handling": [],
  "debt_score": 63
})");
}

// With nothing found and full coverage, only the header, score and coverage appear before the
// fixed instructions. There are no findings lines and no fix order section.
TEST(AuditContextFile, Texts) {
  Report clean = sized(100, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(mv::audit::audit_context_text(clean),
            lines({"# Audit Context (generated by tdc audit)", "", "Vibe debt score: 0/100 (LOW)",
                   "Test coverage: 100%", "", "## Instructions",
                   "Work through the fix roadmap above in order.",
                   "Call graph_continue() before reading any file.",
                   "Call graph_register_edit() after every change."}));

  // Coverage of 40 and one route file give two week-1 tasks. Each task lists at most two files, so
  // src/small.ts is dropped.
  Report worked = sized(40, 0, 0, 0, 0, 0, 0);
  worked.debt_score = 21;
  worked.test_coverage.untested = {"src/big.ts", "src/mid.ts", "src/small.ts"};
  worked.db_in_routes = {{"api/routes.py", 1, {1}, {"db."}}};
  EXPECT_EQ(
      mv::audit::audit_context_text(worked),
      lines({"# Audit Context (generated by tdc audit)", "", "Vibe debt score: 21/100 (LOW)",
             "Test coverage: 40%", "", "DB in route handlers: api/routes.py", "",
             "## Suggested fix order", "", "**Week 1:** Add tests to largest untested modules",
             "  - src/big.ts", "  - src/mid.ts", "**Week 1:** Move DB calls out of route handlers",
             "  - api/routes.py", "", "## Instructions",
             "Work through the fix roadmap above in order.",
             "Call graph_continue() before reading any file.",
             "Call graph_register_edit() after every change."}));

  // Findings without a roadmap; ids with line breaks stay on their line.
  Report some = sized(80, 0, 1, 0, 0, 0, 0);
  // The level follows the stored 60, shown as HIGH, although the lists alone would score 6.
  some.debt_score = 60;
  some.dead_exports = {{"a.ts", "f", 1, "t"}};
  some.circular_deps = {{"x", "y"}};
  // The findings line names the first three of four route files, and the fix order names two. Line
  // breaks and carriage returns inside ids are written as backslash escapes, so each entry stays
  // on one line.
  some.db_in_routes = {{"api/a\nb.py", 1, {}, {}},
                       {"api/c\r.py", 1, {}, {}},
                       {"api/d.py", 1, {}, {}},
                       {"api/e.py", 1, {}, {}}};
  const std::string text = mv::audit::audit_context_text(some);
  // Coverage of 80 and one dead export add no task, so only the DB and cycle tasks follow.
  EXPECT_NE(
      text.find(
          "Vibe debt score: 60/100 (HIGH)\nTest coverage: 80%\n\n"
          "Dead exports: 1 \xE2\x80\x94 run graph_dead_exports() for full list\n"
          "Circular deps: 1 cycles\n"
          "DB in route handlers: api/a\\nb.py, api/c\\r.py, api/d.py\n\n## Suggested fix order\n\n"
          "**Week 1:** Move DB calls out of route handlers\n  - api/a\\nb.py\n  - api/c\\r.py\n"
          "**Week 2:** Break circular imports\n  - x\n  - y\n\n## Instructions\n"),
      std::string::npos)
      << text;
}

// Only src/a.ts and src/b.py count as code files. README.md and the upper-case src/C.TS do not,
// and the node with an id but no kind adds to neither count.
TEST(AuditTerminalReport, FullTextWithoutColour) {
  Graph g;
  file(g, "src/a.ts");
  file(g, "src/b.py");
  file(g, "README.md");
  file(g, "src/C.TS");
  symbol(g, {.file = "src/a.ts", .name = "f"});
  symbol(g, {.file = "src/b.py", .name = "g"});
  NodeView& kindless = g.nodes.emplace_back();
  kindless.id = "kindless";
  kindless.has_id = true;

  Report r;
  r.graph = &g;
  r.debt_score = 45;
  // Four of the five untested files are listed here, while the roadmap below lists two.
  r.test_coverage = {8, 3, 38, {"src/u1.ts", "src/u2.ts", "src/u3.ts", "src/u4.ts", "src/u5.ts"}};
  // Five dead exports are listed and the rest summed up as "... and 2 more". Seven is enough for a
  // week-3 task.
  for (int i = 0; i < 7; ++i)
    r.dead_exports.push_back(
        {"src/d" + std::to_string(i) + ".ts", "sym" + std::to_string(i), i, "t"});
  // The six-member cycle is cut to its first four. The C1 control in one member is shown as \x9b
  // both here and in the roadmap.
  r.circular_deps = {{"a.ts", "b\xC2\x9B.ts", "c.ts", "d.ts", "e.ts", "f.ts"}};
  // The group line shows its count and length and only the first two functions, each with the file
  // name stripped of its directory. The roadmap uses full paths.
  r.copy_paste = {
      {3, 12, {{"src/x/util.py", "f", 1}, {"lib/util.py", "g", 2}, {"lib/other.py", "h", 3}}}};
  // Four call lines are recorded, but only the first three are shown.
  r.db_in_routes = {{"api/routes.py", 4, {12, 40, 41, 77}, {"db."}}};
  r.todos = {{"src/t.py", 3, "TODO: " + std::string(94, 'a')},
             {"src/t.py", 5, "FIXME \x1b[31m red"},
             {"src/t.py", 7, "HACK x"},
             {"src/t.py", 9, "XXX y"},
             {"src/t.py", 11, "TODO z"}};
  // A single unhandled call already yields a week-2 task, listed last.
  r.missing_error_handling = {{"src/net.ts", "fetchAll", 10}};

  const std::string want = lines({
      "",
      "Mossvane Audit \xE2\x80\x94 myproj",
      SEP,
      "",
      "OVERVIEW",
      "  Code files: 2   Symbols: 2",
      "  Vibe debt:  45/100  (MEDIUM)",
      "",
      "TEST COVERAGE",
      "  38%  (3/8 source files covered)",
      "  Largest untested:",
      "    \xC2\xB7 src/u1.ts",
      "    \xC2\xB7 src/u2.ts",
      "    \xC2\xB7 src/u3.ts",
      "    \xC2\xB7 src/u4.ts",
      "",
      "DEAD EXPORTS  (7 symbols)",
      "  \xC2\xB7 src/d0.ts:0  sym0",
      "  \xC2\xB7 src/d1.ts:1  sym1",
      "  \xC2\xB7 src/d2.ts:2  sym2",
      "  \xC2\xB7 src/d3.ts:3  sym3",
      "  \xC2\xB7 src/d4.ts:4  sym4",
      "  ... and 2 more",
      "",
      "CIRCULAR DEPS  (1 cycle(s))",
      "  \xC2\xB7 a.ts \xE2\x86\x92 b\\x9b.ts \xE2\x86\x92 c.ts \xE2\x86\x92 d.ts",
      "",
      "COPY-PASTE  (1 group(s))",
      "  \xC2\xB7 3\xC3\x97 duplicate, 12 lines \xE2\x80\x94 util.py::f  /  util.py::g",
      "",
      "DB IN ROUTES  (1 file(s))",
      "  \xC2\xB7 api/routes.py  (4 calls, lines 12, 40, 41)",
      "",
      "TODO / FIXME  (5)",
      "  \xC2\xB7 src/t.py:3  TODO: " + std::string(64, 'a'),
      "  \xC2\xB7 src/t.py:5  FIXME \\x1b[31m red",
      "  \xC2\xB7 src/t.py:7  HACK x",
      "  \xC2\xB7 src/t.py:9  XXX y",
      "  ... and 1 more",
      "",
      "NO ERROR HANDLING  (1 function(s))",
      "  \xC2\xB7 src/net.ts:10  fetchAll()",
      "",
      SEP,
      "FIX ROADMAP",
      "",
      "  Week 1:  Add tests to largest untested modules",
      "           Why: Only 38% test coverage",
      "           \xE2\x86\x92 src/u1.ts",
      "           \xE2\x86\x92 src/u2.ts",
      "",
      "  Week 1:  Move DB calls out of route handlers",
      "           Why: Direct DB in routes = no separation of concerns, untestable",
      "           \xE2\x86\x92 api/routes.py",
      "",
      "  Week 2:  Extract duplicated functions to shared util",
      "           Why: 1 duplicate function group(s) \xE2\x80\x94 single bug fix = fix everywhere",
      "           \xE2\x86\x92 src/x/util.py",
      "           \xE2\x86\x92 lib/util.py",
      "",
      "  Week 2:  Break circular imports",
      "           Why: Circular deps prevent tree-shaking and cause init-order bugs",
      "           \xE2\x86\x92 a.ts",
      "           \xE2\x86\x92 b\\x9b.ts",
      "",
      "  Week 3:  Remove 7 dead exports",
      "           Why: Dead code increases bundle size and confuses readers",
      "           \xE2\x86\x92 src/d0.ts",
      "           \xE2\x86\x92 src/d1.ts",
      "",
      "  Week 2:  Add error handling to 1 external call(s)",
      "           Why: Unhandled network/RPC errors cause silent failures in production",
      "           \xE2\x86\x92 src/net.ts",
      "",
      SEP,
      "  Run  tdc audit /path --fix  to launch Claude with this context pre-loaded.",
  });
  // The title shows the last component of the root path. false turns colour off.
  EXPECT_EQ(mv::audit::format_report("/tmp/x/myproj", r, false), want);
}

// With colour on, headings are bold, symbol names and roadmap details are dim, and task lines are
// cyan, each closed by a reset. r.graph stays unset, and both counts show 0.
TEST(AuditTerminalReport, FullTextWithColour) {
  const std::string B = "\x1b[1m", D = "\x1b[2m", R = "\x1b[0m";
  Report r;
  r.debt_score = 60;
  // With no untested files there is no "Largest untested" block. At 75% there is no coverage task,
  // so only the cycle task remains.
  r.test_coverage = {4, 3, 75, {}};
  // The escape byte in the symbol is written out even with colour on, so only the report's own
  // sequences reach the terminal.
  r.dead_exports = {{"src/a.ts", "f\x1b", 3, "t"}};
  r.circular_deps = {{"a", "b"}};
  const std::string want = lines({
      "",
      B + "Mossvane Audit \xE2\x80\x94 p" + R,
      SEP,
      "",
      B + "OVERVIEW" + R,
      "  Code files: 0   Symbols: 0",
      "  Vibe debt:  \x1b[91m60/100  (HIGH)" + R,
      "",
      B + "TEST COVERAGE" + R,
      "  \x1b[92m75%" + R + "  (3/4 source files covered)",
      "",
      B + "DEAD EXPORTS  (1 symbols)" + R,
      "  \xC2\xB7 src/a.ts:3  " + D + "f\\x1b" + R,
      "",
      B + "CIRCULAR DEPS  (1 cycle(s))" + R,
      "  \xC2\xB7 \x1b[33ma \xE2\x86\x92 b" + R,
      "",
      SEP,
      B + "FIX ROADMAP" + R,
      "",
      "\x1b[96m  Week 2:  Break circular imports" + R,
      D + "           Why: Circular deps prevent tree-shaking and cause init-order bugs" + R,
      D + "           \xE2\x86\x92 a" + R,
      D + "           \xE2\x86\x92 b" + R,
      "",
      SEP,
      D + "  Run  tdc audit /path --fix  to launch Claude with this context pre-loaded." + R,
  });
  EXPECT_EQ(mv::audit::format_report("/p", r, true), want);

  // Coverage colour bounds and the smallest report.
  struct Cov {
    // At 70 and up the percentage is bright green, from 40 to 69 bright yellow, and below 40
    // bright red. Without colour, no escape byte appears anywhere.
    std::int64_t pct;
    const char* seq;
  } covs[] = {{70, "\x1b[92m"}, {69, "\x1b[93m"}, {40, "\x1b[93m"}, {39, "\x1b[91m"}};
  for (const Cov& c : covs) {
    Report s;
    s.test_coverage = {0, 0, c.pct, {}};
    EXPECT_NE(mv::audit::format_report("/", s, true)
                  .find(std::string(c.seq) + std::to_string(c.pct) + "%"),
              std::string::npos);
    EXPECT_EQ(mv::audit::format_report("/", s, false).find('\x1b'), std::string::npos);
  }
  // Nothing to report and no roadmap: thirteen lines.
  Report clean;
  const std::string plain = mv::audit::format_report("/", clean, false);
  EXPECT_EQ(std::count(plain.begin(), plain.end(), '\n'), 12);
  EXPECT_EQ(plain.substr(0, 21), "\nMossvane Audit \xE2\x80\x94 \n");
}

TEST(AuditTerminalReport, ControlsInProjectTextsAreEscaped) {
  // Texts from the project (here a TODO text) reach the terminal only with
  // their control characters and bidirectional controls written out.
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain \xC3\xA9 text", "plain \xC3\xA9 text"},
      {"esc \x1b[2J", "esc \\x1b[2J"},
      {"tab\tnul", "tab\\x09nul"},
      {"del \x7f!", "del \\x7f!"},
      {"c1 \xC2\x9b \xC2\x80 \xC2\x9f \xC2\xA0", "c1 \\x9b \\x80 \\x9f \xC2\xA0"},
      {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE",
       "\\u202a\\u202b\\u202c\\u202d\\u202e"},
      {"\xE2\x81\xA6x\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u2066x\\u2067\\u2068\\u2069"},
      // Neighbours of those ranges stay as they are.
      {"\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
       "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
  };
  for (const Case& c : cases) {
    Report r;
    r.todos = {{"src/t.py", 3, c.text}};
    r.dead_exports = {{"src/" + c.text + ".ts", "f", 1, "t"}};
    const std::string text = mv::audit::format_report("/p", r, false);
    EXPECT_NE(text.find("\n  \xC2\xB7 src/t.py:3  " + c.shown + "\n"), std::string::npos)
        << c.shown << "\n"
        << text;
    EXPECT_NE(text.find("\n  \xC2\xB7 src/" + c.shown + ".ts:1  f\n"), std::string::npos)
        << c.shown;
  }
}

TEST(AuditTerminalReport, ColourPieceAndGrouping) {
  // A known name wraps the text in its sequence and a reset. An unknown name adds no opening
  // sequence but still appends the reset, and false returns the text alone.
  EXPECT_EQ(mv::audit::colorize("reset", "t"), "\x1b[0mt\x1b[0m");
  EXPECT_EQ(mv::audit::colorize("purple", "t"), "t\x1b[0m");
  EXPECT_EQ(mv::audit::colorize("red", "t", false), "t");

  Graph g;
  // The 1234 file nodes print with a thousands comma, while 999 does not. The symbols point at
  // f.py, which has no file node, yet all are counted.
  for (int i = 0; i < 1234; ++i) file(g, "f" + std::to_string(i) + ".py");
  for (int i = 0; i < 999; ++i) symbol(g, {.file = "f.py", .name = "s"});
  Report r;
  r.graph = &g;
  EXPECT_NE(mv::audit::format_report("/p", r, false).find("  Code files: 1,234   Symbols: 999\n"),
            std::string::npos);
}
