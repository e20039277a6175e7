// End-to-end runs of the td command from a private copy of the command
// directory (each test has its own data directory).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <regex>

#include "common/json.hpp"
#include "support/test_support.hpp"

using mv::json::Value;

namespace {

// Fixture for one test: a private temporary directory holding a copy of the td command directory,
// whose "data" subdirectory is where td keeps its graph and logs, and an empty "project" directory
// that runs start in by default. Members are initialised in declaration order, so `bin` is copied
// before `data` and `project` are built from it.
struct Td {
  mvtest::TempDir dir;
  // The copy gives each test its own data directory, so graphs and logs written by one test are
  // never read by another.
  std::string bin = mvtest::copy_bin_dir(dir.path);
  std::string data = bin + "/data";
  std::string project = dir / "project";

  // Only the project directory is made here; the data directory is left absent so tests can check
  // whether a command created it.
  Td() { mvtest::make_dirs(project); }

  // What td runs under (a timeout for a run that must not scan "/").
  std::vector<std::string> launcher;

  // Builds the command line as launcher words, then the td binary, then `args`. Two inserts at the
  // front produce this: the binary goes in first and the launcher is then placed before it.
  mvtest::RunResult run(std::vector<std::string> args, mvtest::RunOptions opts = {}) {
    args.insert(args.begin(), bin + "/td");
    args.insert(args.begin(), launcher.begin(), launcher.end());
    // Runs start in `project` unless the caller names another directory.
    if (opts.cwd.empty()) opts.cwd = project;
    // These three variables get nullopt unless the caller set them. The tests use nullopt to mean
    // "not named", so a setting in the surrounding environment does not reach td.
    if (!opts.env.count("TD_QUERY")) opts.env["TD_QUERY"] = std::nullopt;
    if (!opts.env.count("TANDREL_PROJECT_ROOT")) opts.env["TANDREL_PROJECT_ROOT"] = std::nullopt;
    if (!opts.env.count("TD_CAPABILITY_INDEX")) opts.env["TD_CAPABILITY_INDEX"] = std::nullopt;
    return mvtest::run(args, opts);
  }
  // A graph recorded for "/p" is installed as the graph of `project`.
  void install_graph(std::string text) {
    // Only the first `"root": "/p"` is rewritten. Texts without it, such as "{}" or a malformed
    // graph, are written unchanged.
    if (auto at = text.find("\"root\": \"/p\""); at != std::string::npos)
      text.replace(at, std::string_view("\"root\": \"/p\"").size(),
                   "\"root\": \"" + project + "\"");
    // Writing the file also puts the data directory in place, which the tests that check for its
    // absence rely on.
    mvtest::write_file(data + "/info_graph.json", text);
  }
};

// Four nodes (three files and one symbol) and three edges. Two edges point at import targets that
// are not nodes. The summary holds a non-ASCII character so that the JSON output's escaping can be
// checked.
const char* GRAPH = R"({
  "root": "/p",
  "node_count": 4,
  "edge_count": 3,
  "nodes": [
    {"id": "src/pages/cart.tsx", "kind": "file", "path": "src/pages/cart.tsx", "ext": ".tsx",
     "keywords": ["cart", "button"], "content": "export const Cart = 1;", "summary": "Cart page \u00e9"},
    {"id": "src/pages/cart.tsx::Cart", "kind": "symbol", "path": "src/pages/cart.tsx", "ext": ".tsx",
     "keywords": ["cart"], "name": "Cart", "line_start": 0, "line_end": 3, "confidence": "high", "custom": [1, 2]},
    {"id": "src/api/orders.ts", "kind": "file", "path": "src/api/orders.ts", "ext": ".ts",
     "keywords": ["orders"], "content": "x", "summary": ""},
    {"id": "README.md", "kind": "file", "path": "README.md", "ext": ".md", "keywords": [], "content": "", "summary": ""}
  ],
  "edges": [
    {"from": "src/pages/cart.tsx", "to": "src/pages/cart.tsx::Cart", "rel": "contains"},
    {"from": "src/pages/cart.tsx", "to": "./Button", "rel": "imports"},
    {"from": "src/api/orders.ts", "to": "./db", "rel": "imports"}
  ]
})";

// Splits on '\n' without keeping the breaks. A final newline adds no empty element, so "a\nb\n"
// gives {"a", "b"}. An empty string gives no elements, and "\n\n" gives two empty ones.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < s.size()) {
    auto nl = s.find('\n', start);
    if (nl == std::string::npos) nl = s.size();
    out.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

}  // namespace

// Every malformed command line exits 2 with only usage text on stderr, and none of them may create
// the data directory.
TEST(TdCli, UsageErrorsExit2WithoutSideEffects) {
  Td td;
  // The cases are: no subcommand, an unknown one, action without log, log without --kind, retrieve
  // without --query, "--top" (a prefix of both --top-files and --top-edges), non-integer and
  // negative counts, --json placed before the subcommand, an unknown flag, --query with no value,
  // and an option that scan does not have.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"nope"},
      {"action"},
      {"action", "log"},
      {"action", "log", "--summary", "x"},
      {"retrieve"},
      {"retrieve", "--query", "q", "--top", "3"},
      {"retrieve", "--query", "q", "--top-files", "abc"},
      {"retrieve", "--query", "q", "--top-files", "-1"},
      {"retrieve", "--query", "q", "--top-edges=-2"},
      {"prime", "--top-files", "-3"},
      {"prime", "--top-edges", "-1"},
      {"--json", "stats"},
      {"stats", "--bogus"},
      {"prime", "--query"},
      {"scan", "--query", "x"},
  };
  // `joined` only labels a failing case in the test output.
  for (const auto& args : cases) {
    auto r = td.run(args);
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(r.status, 2) << joined;
    EXPECT_EQ(r.out, "") << joined;
    EXPECT_NE(r.err.find("usage:"), std::string::npos) << joined;
  }
  // The check runs after all cases, so it also covers the runs that were rejected partway through
  // parsing.
  EXPECT_FALSE(mvtest::exists(td.data));
  // Help exits 0 and prints to stdout, unlike a usage error.
  auto help = td.run({"stats", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--json"), std::string::npos);
  auto top = td.run({"--help"});
  EXPECT_NE(top.out.find("Tandrel starter CLI"), std::string::npos);
  EXPECT_NE(top.out.find("Retrieve relevant files/edges for a query"), std::string::npos);
  EXPECT_FALSE(mvtest::exists(td.data));
}

// The subcommands are listed in the table's order with their help lines, and
// each parser holds its own row's options.
TEST(TdCli, HelpFollowsTheSubcommandTable) {
  // The expected texts pin the exact layout of the help, so any change to the order or wording of
  // the subcommand table shows up here.
  Td td;
  mvtest::RunOptions wide;
  // COLUMNS fixes the width at which help text is wrapped, which makes the expected line breaks
  // stable from one machine to another.
  wide.env["COLUMNS"] = "80";
  auto top = td.run({"-h"}, wide);
  EXPECT_EQ(top.status, 0);
  EXPECT_EQ(top.out,
            "usage: td [-h] {scan,retrieve,prime,action,stats} ...\n"
            "\n"
            "Tandrel starter CLI\n"
            "\n"
            "positional arguments:\n"
            "  {scan,retrieve,prime,action,stats}\n"
            "    scan                Scan project and build info graph\n"
            "    retrieve            Retrieve relevant files/edges for a query\n"
            "    prime               Output compact context for Claude hooks\n"
            "    action              Action graph operations\n"
            "    stats               Token usage stats\n"
            "\n"
            "options:\n"
            "  -h, --help            show this help message and exit\n");
  // Each row gives only the usage lines of a subcommand's help; the rest of its help is not
  // compared.
  const std::vector<std::pair<std::vector<std::string>, std::string>> usages = {
      {{"scan", "-h"}, "usage: td scan [-h] [--root ROOT] [--out OUT]\n"},
      {{"retrieve", "-h"},
       "usage: td retrieve [-h] --query QUERY [--top-files TOP_FILES]\n"
       "                   [--top-edges TOP_EDGES] [--json]\n"},
      {{"prime", "-h"},
       "usage: td prime [-h] [--query QUERY] [--top-files TOP_FILES]\n"
       "                [--top-edges TOP_EDGES] [--recent-actions RECENT_ACTIONS]\n"},
      {{"action", "-h"}, "usage: td action [-h] {log} ...\n"},
      {{"action", "log", "-h"},
       "usage: td action log [-h] --kind KIND [--summary SUMMARY] [--meta META]\n"},
      {{"stats", "-h"}, "usage: td stats [-h] [--json]\n"},
  };
  for (const auto& [args, usage] : usages) {
    auto r = td.run(args, wide);
    EXPECT_EQ(r.status, 0) << usage;
    // The comparison is a prefix match, so only the leading usage text has to be exact.
    EXPECT_EQ(r.out.substr(0, usage.size()), usage);
  }
  EXPECT_FALSE(mvtest::exists(td.data));
}

// With the default limits, README.md is left out of the files. Relations are listed with the cart
// file's import before its contains edge.
TEST(TdCli, RetrieveText) {
  Td td;
  td.install_graph(GRAPH);
  auto r = td.run({"retrieve", "--query", "Fix the cart button"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Query: Fix the cart button\n\nRelevant files:\n"
            "- src/pages/cart.tsx\n"
            "- src/api/orders.ts\n"
            "\nRelevant relations:\n"
            "- src/pages/cart.tsx --imports--> ./Button\n"
            "- src/pages/cart.tsx --contains--> src/pages/cart.tsx::Cart\n"
            "- src/api/orders.ts --imports--> ./db\n");
  // Prefixes of options are accepted.
  auto p = td.run({"retrieve", "--q", "Fix the cart button", "--top-f", "1", "--top-e=1"});
  // With --top-files 1 and --top-edges=1, each list keeps only its first entry.
  EXPECT_EQ(p.out,
            "Query: Fix the cart button\n\nRelevant files:\n- src/pages/cart.tsx\n"
            "\nRelevant relations:\n- src/pages/cart.tsx --imports--> ./Button\n");
}

TEST(TdCli, RetrieveJson) {
  Td td;
  td.install_graph(GRAPH);
  // Both limits are 1, so the JSON holds exactly one file row and one edge.
  auto r =
      td.run({"retrieve", "--query", "cart", "--json", "--top-files", "1", "--top-edges", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_FALSE(r.out.empty());
  // The output ends in one newline after the document.
  EXPECT_EQ(r.out.back(), '\n');
  Value doc = Value::parse(r.out);
  // The symbol outranks its file; its row keeps every stored key but content.
  EXPECT_EQ(mv::json::dumps_indent(doc) + "\n", r.out);
  EXPECT_EQ(doc, Value::parse(R"({
    "query": "cart",
    "files": [{"id": "src/pages/cart.tsx::Cart", "kind": "symbol", "path": "src/pages/cart.tsx", "ext": ".tsx",
               "keywords": ["cart"], "name": "Cart", "line_start": 0, "line_end": 3, "confidence": "high",
               "custom": [1, 2], "_score": 18, "_role": "ui_surface", "_intent": "general"}],
    "edges": [{"from": "src/pages/cart.tsx", "to": "src/pages/cart.tsx::Cart", "rel": "contains"}]
  })"));
  // Non-ASCII text is escaped in the output.
  auto all = td.run({"retrieve", "--query", "cart page", "--json"});  // the file row wins here
  EXPECT_NE(all.out.find("Cart page \\u00e9"), std::string::npos);
}

TEST(TdCli, RetrieveEmptyGraph) {
  Td td;
  // A graph with no nodes still gives both headings, each followed by an empty list.
  td.install_graph("{\"nodes\": [], \"edges\": []}");
  auto r = td.run({"retrieve", "--query", "anything"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Query: anything\n\nRelevant files:\n\nRelevant relations:\n");
}

// retrieve reports a graph it cannot read (prime rebuilds it: see the
// rebuild tests).
TEST(TdCli, MalformedGraphFails) {
  Td td;
  // The texts are JSON null, an array, a truncated object, and three bytes that hold no JSON
  // value. Each exits 1 with nothing on stdout and an error that mentions the graph.
  for (const char* text : {"null", "[]", "{\"nodes\": [", "\xEF\xBB\xBF"}) {
    td.install_graph(text);
    auto r = td.run({"retrieve", "--query", "x"});
    EXPECT_EQ(r.status, 1) << text;
    EXPECT_EQ(r.out, "") << text;
    EXPECT_NE(r.err.find("graph"), std::string::npos) << r.err;
  }
  // A node whose keywords are not a list ends the retrieval.
  td.install_graph(R"({"nodes": [{"id": "a.ts", "keywords": "x"}]})");
  auto r = td.run({"retrieve", "--query", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
}

TEST(TdCli, PrimeBlock) {
  Td td;
  td.install_graph(GRAPH);
  // With no --query and TD_QUERY unset, prime uses its built-in default query. The files and
  // relations chosen for that query differ from those of the retrieve tests.
  auto r = td.run({"prime", "--top-files", "2", "--top-edges", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "# Tandrel Active\n\n## Rules\n"
            "- Prefer focused context over full transcript dumps.\n"
            "- Use graph-backed files/edges for impact analysis.\n"
            "- Preserve existing behavior unless request says otherwise.\n\n"
            "## Current Focus\n- Query: General codebase maintenance task\n\n"
            "## Relevant Files (Top 2)\n- src/pages/cart.tsx::Cart\n- src/api/orders.ts\n\n"
            "## Relevant Relations (Top 1)\n- src/api/orders.ts --imports--> ./db\n\n"
            "## Action Trail (Recent 0)\n- (no actions recorded yet)\n");

  // The query comes from TD_QUERY when --query is absent.
  auto env_q = td.run({"prime"}, {.env = {{"TD_QUERY", "orders api"}}});
  EXPECT_NE(env_q.out.find("- Query: orders api\n"), std::string::npos);
  // An empty TD_QUERY is used as given, not replaced by the default, so the focus line ends in
  // "Query: " followed by a blank line.
  auto empty_q = td.run({"prime"}, {.env = {{"TD_QUERY", ""}}});
  EXPECT_NE(empty_q.out.find("## Current Focus\n- Query: \n\n"), std::string::npos);
  // --query takes precedence over TD_QUERY.
  auto wins = td.run({"prime", "--query", "cart"}, {.env = {{"TD_QUERY", "orders"}}});
  EXPECT_NE(wins.out.find("- Query: cart\n"), std::string::npos);
}

TEST(TdCli, PrimeWithEmptyResults) {
  Td td;
  // The graph "{}" has no node or edge lists, so both sections report Top 0 and list nothing.
  td.install_graph("{}");
  auto r = td.run({"prime", "--query", "x"});
  EXPECT_NE(
      r.out.find("## Relevant Files (Top 0)\n\n## Relevant Relations (Top 0)\n\n## Action Trail"),
      std::string::npos)
      << r.out;
}

TEST(TdCli, ActionLogAndTrail) {
  Td td;
  td.install_graph(GRAPH);
  // A first append to a missing log creates it with one line.
  auto first = td.run({"action", "log", "--kind", "edit"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "ok\n");
  std::string log = mvtest::read_file(td.data + "/action_events.jsonl");
  // Each event is one JSON object on its own line, with keys in the order timestamp, kind,
  // summary, meta. The timestamp is UTC with "+00:00" and may carry microseconds; summary defaults
  // to "" and meta to {}.
  std::regex line(
      R"(\{"timestamp": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?\+00:00", "kind": "edit", "summary": "", "meta": \{\}\}\n)");
  EXPECT_TRUE(std::regex_match(log, line)) << log;

  // The meta repeats the key "b". The expected line shows the last value (2) kept at the key's
  // first position, before "a". An integer wider than 64 bits is written back digit for digit.
  auto second = td.run(
      {"action", "log", "--kind", "caf\xc3\xa9", "--summary", "\xf0\x9f\x98\x80 done", "--meta",
       R"({"b": 1.0, "a": [1, {"x": null}], "b": 2, "big": 123456789012345678901})"});
  ASSERT_EQ(second.status, 0) << second.err;
  log = mvtest::read_file(td.data + "/action_events.jsonl");
  auto ls = lines(log);
  ASSERT_EQ(ls.size(), 2u);
  EXPECT_NE(
      ls[1].find(
          R"("kind": "caf\u00e9", "summary": "\ud83d\ude00 done", "meta": {"b": 2, "a": [1, {"x": null}], "big": 123456789012345678901}})"),
      std::string::npos)
      << ls[1];

  // Eight more events bring the log to 10 lines: edit, the non-ASCII kind, then k0 to k7.
  for (int i = 0; i < 8; ++i)
    td.run({"action", "log", "--kind", "k" + std::to_string(i), "--summary", "s"});
  // "--recent" is a prefix of --recent-actions. The trail lists the last 3 events, oldest first.
  auto prime = td.run({"prime", "--recent", "3"});
  EXPECT_NE(prime.out.find("## Action Trail (Recent 3)\n- [k5] s\n- [k6] s\n- [k7] s\n"),
            std::string::npos)
      << prime.out;
  // Asking for 20 shows all 10, and the heading gives the number actually shown.
  auto all = td.run({"prime", "--recent-actions", "20"});
  EXPECT_NE(all.out.find(
                "## Action Trail (Recent 10)\n- [edit] \n- [caf\xc3\xa9] \xf0\x9f\x98\x80 done\n"),
            std::string::npos)
      << all.out;
  // Zero and negative counts both give an empty trail with the placeholder line.
  for (const char* n : {"0", "-2"}) {
    auto none = td.run({"prime", "--recent-actions", n});
    EXPECT_NE(none.out.find("## Action Trail (Recent 0)\n- (no actions recorded yet)\n"),
              std::string::npos);
  }
}

TEST(TdCli, ActionTrailOddLines) {
  Td td;
  td.install_graph("{}");
  // Seven lines, of which only two are shown: an object without "kind" becomes [unknown], and a
  // non-string kind with a null summary is printed as "5" and "None". Each of the other five lines
  // is dropped without failing prime.
  mvtest::write_file(
      td.data + "/action_events.jsonl",
      "{\"summary\": \"no kind\"}\n42\n[1]\n{broken\n{\"kind\": \"caf\xe9\"}\n\xff\xfe\n"
      "{\"kind\": 5, \"summary\": null}\n");
  auto r = td.run({"prime"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("## Action Trail (Recent 2)\n- [unknown] no kind\n- [5] None\n"),
            std::string::npos)
      << r.out;
  // The next event lands after the bad lines and is read back.
  ASSERT_EQ(td.run({"action", "log", "--kind", "read", "--summary", "/p/a.py"}).out, "ok\n");
  EXPECT_NE(td.run({"prime"}).out.find("- [5] None\n- [read] /p/a.py\n"), std::string::npos);
}

TEST(TdCli, ActionLogRejectsMeta) {
  Td td;
  // Any valid JSON that is not an object is rejected with the same message. Text that does not
  // parse reports the parser's position.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[1]", "meta must be a JSON object"},
      {"\"s\"", "meta must be a JSON object"},
      {"3", "meta must be a JSON object"},
      {"null", "meta must be a JSON object"},
      {"true", "meta must be a JSON object"},
      {"{broken", "Expecting property name enclosed in double quotes: line 1 column 2 (char 1)"},
      {" ", "Expecting value: line 1 column 2 (char 1)"},
  };
  for (const auto& [meta, reason] : cases) {
    auto r = td.run({"action", "log", "--kind", "k", "--meta", meta});
    // A bad --meta exits 2, like a usage error, and the whole stderr is the single error line.
    EXPECT_EQ(r.status, 2) << meta;
    EXPECT_EQ(r.out, "") << meta;
    EXPECT_EQ(r.err, "error: invalid --meta JSON: " + reason + "\n") << meta;
  }
  // The data directory was created, but nothing was appended.
  EXPECT_TRUE(mvtest::exists(td.data));
  EXPECT_FALSE(mvtest::exists(td.data + "/action_events.jsonl"));
  // An empty --meta is accepted as if the option were absent.
  auto empty = td.run({"action", "log", "--kind", "k", "--meta", ""});
  EXPECT_EQ(empty.status, 0);
}

TEST(TdCli, ActionLogWriteFailure) {
  Td td;
  // A directory in place of the log: the append fails, "ok" is not printed.
  mvtest::make_dirs(td.data + "/action_events.jsonl");
  auto r = td.run({"action", "log", "--kind", "k"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(r.err.empty());
  // A data directory that cannot be made: the error names it.
  Td blocked;
  // A plain file at the data directory's path makes creating that directory fail, and the error
  // names the path.
  mvtest::write_file(blocked.data, "a file where the directory should be");
  auto b = blocked.run({"action", "log", "--kind", "k"});
  EXPECT_EQ(b.status, 1);
  EXPECT_NE(b.err.find("data directory " + blocked.data + ":"), std::string::npos) << b.err;
}

// An append lands whole or not at all: a write cut short by a file size
// limit is undone and reported, and a last line without its newline gets one
// before the next event. "ok" only for an event that prime shows afterwards.
TEST(TdCli, ActionLogAppendsWholeLinesOnly) {
  // The event the prepared logs end with. Its line is shown as "- [old] s".
  const std::string old_event = R"({"kind": "old", "summary": "s"})";
  struct Case {
    const char* name;
    std::string log;    // the log before the append
    std::size_t limit;  // file size limit in bytes for the append (0: none)
    bool logged;        // the append succeeds
    std::string trail;  // what prime's trail ends with afterwards
  };
  // A 900-character summary makes this line far longer than the 30 bytes of headroom that the "cut
  // short" case allows.
  const std::string pad = "{\"kind\": \"pad\", \"summary\": \"" + std::string(900, 'p') + "\"}\n";
  // The limits are worked out as follows. For "cut short", the log already ends in a newline and
  // the new event line is longer than 30 bytes, so the write stops partway. For "cut short, no
  // final newline", the added newline fits but the event does not. For "no room for the newline",
  // the limit equals the current size, so not even the newline fits.
  const std::vector<Case> cases = {
      {"plain", old_event + "\n", 0, true, "- [old] s\n- [new] n\n"},
      {"no final newline", old_event, 0, true, "- [old] s\n- [new] n\n"},
      {"torn line at the end", pad + "{\"kind\": \"to", 0, true,
       "- [pad] " + std::string(900, 'p') + "\n- [new] n\n"},
      {"cut short", pad, pad.size() + 30, false, "- [pad] " + std::string(900, 'p') + "\n"},
      {"cut short, no final newline", old_event, old_event.size() + 30, false, "- [old] s\n"},
      {"no room for the newline", old_event, old_event.size(), false, "- [old] s\n"},
  };
  // Each case gets a fresh fixture, so logs and limits do not carry over between cases.
  for (const Case& c : cases) {
    Td td;
    td.install_graph("{}");
    const std::string log_path = td.data + "/action_events.jsonl";
    // The prepared log is written after install_graph, whose write has already put the data
    // directory in place.
    mvtest::write_file(log_path, c.log);
    std::vector<std::string> args = {td.bin + "/td", "action",    "log", "--kind",
                                     "new",          "--summary", "n"};
    if (c.limit) {
      // prlimit sets RLIMIT_FSIZE for td alone. A write past that size fails with EFBIG, whose
      // message is "File too large".
      args.insert(args.begin(), {"prlimit", "--fsize=" + std::to_string(c.limit)});
    }
    // This calls mvtest::run directly, because Td::run would put the binary first and prlimit must
    // come before it.
    auto r = mvtest::run(args, {.cwd = td.project});
    // prime runs without the limit and reads back whatever the append left behind.
    auto prime = td.run({"prime"});
    ASSERT_EQ(prime.status, 0) << c.name << prime.err;
    // Everything from the trail heading onwards; the case's expected text must be its ending.
    const std::string trail = prime.out.substr(prime.out.find("## Action Trail"));
    ASSERT_GE(trail.size(), c.trail.size()) << c.name;
    EXPECT_EQ(trail.substr(trail.size() - c.trail.size()), c.trail) << c.name;
    if (c.logged) {
      EXPECT_EQ(r.status, 0) << c.name << r.err;
      EXPECT_EQ(r.out, "ok\n") << c.name;
      const std::string log = mvtest::read_file(log_path);
      EXPECT_EQ(log.substr(0, c.log.size()), c.log) << c.name;
      // The byte right after the old content is a newline only when the old log lacked a final
      // one. For "plain" that byte is the '{' of the new event. For "torn line at the end" it is
      // the added newline, which closes off the torn fragment so that the new event stays
      // readable.
      EXPECT_EQ(log[c.log.size()] == '\n', c.log.back() != '\n') << c.name;
      EXPECT_EQ(log.back(), '\n') << c.name;
    } else {
      EXPECT_EQ(r.status, 1) << c.name;
      EXPECT_EQ(r.out, "") << c.name;
      EXPECT_NE(r.err.find("File too large"), std::string::npos) << c.name << r.err;
      EXPECT_NE(r.err.find("the log is as it was"), std::string::npos) << c.name << r.err;
      // After a failed append the log must match its earlier contents byte for byte, so any
      // partial line has been removed.
      EXPECT_EQ(mvtest::read_file(log_path), c.log) << c.name;
      // Once there is room again the next event lands on its own line.
      ASSERT_EQ(td.run({"action", "log", "--kind", "later"}).out, "ok\n") << c.name;
      EXPECT_NE(td.run({"prime"}).out.find(c.trail + "- [later] \n"), std::string::npos) << c.name;
    }
  }
}

// Integers of any width are kept exactly: 2^64 (18446744073709551616) and the 30-digit values pass
// through unchanged. -0 is written as 0, and 1E2 as the float 100.0.
TEST(TdCli, ActionLogKeepsIntegersOfAnySize) {
  Td td;
  auto r =
      td.run({"action", "log", "--kind", "k", "--meta",
              R"({"big": 123456789012345678901234567890, "neg": -98765432109876543210987654321,)"
              R"( "list": [18446744073709551616, 1, 2.5, -0], "small": 7, "f": 1E2})"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string log = mvtest::read_file(td.data + "/action_events.jsonl");
  EXPECT_NE(
      log.find(
          R"("meta": {"big": 123456789012345678901234567890, "neg": -98765432109876543210987654321,)"
          R"( "list": [18446744073709551616, 1, 2.5, 0], "small": 7, "f": 100.0}})"),
      std::string::npos)
      << log;
}

// An event names the project it was logged for: TANDREL_PROJECT_ROOT,
// resolved, beside the members of --meta.
TEST(TdCli, ActionLogRecordsTheProject) {
  Td td;
  // `shop` lies beside td.project inside the temporary directory, so "../shop" taken from
  // td.project resolves to it.
  const std::string shop = td.dir / "shop";
  mvtest::make_dirs(shop + "/src");
  // The link case expects the resolved shop path, not the link's own path.
  mvtest::symlink(shop, td.dir / "link");
  struct Case {
    const char* name;
    std::optional<std::string> root;  // TANDREL_PROJECT_ROOT
    std::string cwd;
    std::vector<std::string> meta;  // --meta and its value, if any
    std::string logged;             // the event's meta
  };
  // Cases where TANDREL_PROJECT_ROOT names a directory add "project" after the --meta members. A
  // --meta that already has "project" keeps its own value. An unset variable adds nothing, even
  // though the run starts inside shop, and so does an empty one.
  const std::vector<Case> cases = {
      {"named", shop, td.project, {}, R"({"project": ")" + shop + R"("})"},
      {"named through a link",
       td.dir / "link",
       td.project,
       {},
       R"({"project": ")" + shop + R"("})"},
      {"relative", "../shop", td.project, {}, R"({"project": ")" + shop + R"("})"},
      {"with meta",
       shop,
       td.project,
       {"--meta", R"({"files": 3, "big": 123456789012345678901})"},
       R"({"files": 3, "big": 123456789012345678901, "project": ")" + shop + R"("})"},
      {"meta names its own",
       shop,
       td.project,
       {"--meta", R"({"project": "/elsewhere"})"},
       R"({"project": "/elsewhere"})"},
      {"not named", std::nullopt, shop + "/src", {}, "{}"},
      {"empty", "", shop + "/src", {"--meta", R"({"n": 1})"}, R"({"n": 1})"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"action", "log", "--kind", "edit"};
    args.insert(args.end(), c.meta.begin(), c.meta.end());
    // Every case appends to the same log, so only the last line belongs to the current case.
    auto r = td.run(args, {.cwd = c.cwd, .env = {{"TANDREL_PROJECT_ROOT", c.root}}});
    ASSERT_EQ(r.status, 0) << c.name << r.err;
    const auto ls = lines(mvtest::read_file(td.data + "/action_events.jsonl"));
    const std::string& last = ls.back();
    // 8 is the length of `"meta": `. The rest of the line is the meta object followed by the
    // closing brace of the whole event.
    EXPECT_EQ(last.substr(last.find("\"meta\": ") + 8), c.logged + "}") << c.name;
  }
}

// Each project's trail shows its own events, those of the sessions started
// in its subdirectories and those logged without a project, never another
// project's; a path inside the project is shown relative to its root. The
// other project's events are passed over however many there are.
TEST(TdCli, PrimeShowsTheTrailOfItsProject) {
  Td td;
  td.install_graph(GRAPH);  // the graph of td.project
  // Here the graph's project is called `shop`, and `orders` is a second project beside it.
  const std::string shop = td.project, orders = td.dir / "orders";
  mvtest::write_file(orders + "/lib/orders.js", "function total() {}\n");
  mvtest::make_dirs(shop + "/src/deep");
  // Each call logs one event, with TANDREL_PROJECT_ROOT set as given (nullopt leaves it unset) and
  // the run started in td.project.
  auto log = [&](const std::optional<std::string>& root, const std::string& kind,
                 const std::string& summary) {
    auto r = td.run({"action", "log", "--kind", kind, "--summary", summary},
                    {.env = {{"TANDREL_PROJECT_ROOT", root}}});
    ASSERT_EQ(r.status, 0) << r.err;
  };
  log(orders, "read", orders + "/lib/orders.js");
  log(shop, "read", shop + "/src/app.py");
  log(std::nullopt, "note", "by hand");
  // Thirty orders events between shop's events check that a short shop trail reaches past them.
  for (int i = 0; i < 30; ++i) log(orders, "read", orders + "/lib/orders.js");
  log(shop, "edit", shop + "/src/app.py");
  // This summary lies outside shop, so shop's trail shows it as an absolute path.
  log(shop, "write", orders + "/lib/x.js");  // a file of another project, logged in shop
  // An event logged with a subdirectory of shop as its root belongs to shop's trail, with its path
  // made relative to shop.
  log(shop + "/src/deep", "edit", shop + "/src/deep/util.py");  // a session started there
  log(orders, "edit", orders + "/lib/orders.js");
  // Shop's last three events: app.py is shown relative to the root, the other project's file is
  // absolute, and the deep edit is relative.
  const std::string shop_trail = "## Action Trail (Recent 3)\n- [edit] src/app.py\n- [write] " +
                                 orders + "/lib/x.js\n- [edit] src/deep/util.py\n";
  // In this order: prime for orders rebuilds the graph for it.
  struct Case {
    const char* name;
    std::optional<std::string> root;
    std::string cwd;
    std::string trail;    // the end of the block
    std::string foreign;  // in no trail of this project, however long
  };
  // Cases where TANDREL_PROJECT_ROOT is not set find the project from the working directory.
  // "elsewhere" starts above both projects, so it sees only the event logged without a project.
  const std::vector<Case> cases = {
      {"shop, named", shop, td.dir.path, shop_trail, "orders.js"},
      {"shop's root, not named", std::nullopt, shop, shop_trail, "orders.js"},
      {"inside shop, not named", std::nullopt, shop + "/src/deep", shop_trail, "orders.js"},
      {"inside shop, named", shop + "/src/deep", td.dir.path, shop_trail, "orders.js"},
      {"orders, named", orders, shop,
       "## Action Trail (Recent 3)\n- [read] lib/orders.js\n- [read] lib/orders.js\n"
       "- [edit] lib/orders.js\n",
       "app.py"},
      {"elsewhere, not named", std::nullopt, td.dir.path,
       "## Action Trail (Recent 1)\n- [note] by hand\n", "/"},
  };
  for (const Case& c : cases) {
    // The first run checks the exact end of a three-event trail.
    auto r = td.run({"prime", "--recent-actions", "3"},
                    {.cwd = c.cwd, .env = {{"TANDREL_PROJECT_ROOT", c.root}}});
    ASSERT_EQ(r.status, 0) << c.name << r.err;
    EXPECT_TRUE(r.out.ends_with(c.trail)) << c.name << "\n" << r.out;
    // The second run takes up to 100 events, enough to reach every event of the project, and
    // checks that the foreign text shows up in none of them.
    auto all = td.run({"prime", "--recent-actions", "100"},
                      {.cwd = c.cwd, .env = {{"TANDREL_PROJECT_ROOT", c.root}}});
    const std::string trail = all.out.substr(all.out.find("## Action Trail"));
    EXPECT_EQ(trail.find(c.foreign), std::string::npos) << c.name << "\n" << trail;
  }
}

// An action log that is not a regular file (a directory, a FIFO that no one
// writes) holds no actions: prime primes, at once, with an empty trail.
TEST(TdCli, PrimeWithAnActionLogThatIsNoFile) {
  // A FIFO with no writer is included because an open of it for reading would wait for a writer.
  // The test checks that prime still ends and reports an empty trail.
  for (const char* kind : {"directory", "fifo"}) {
    Td td;
    td.install_graph(GRAPH);
    const std::string log = td.data + "/action_events.jsonl";
    if (std::string_view(kind) == "directory")
      mvtest::make_dirs(log);
    else
      ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    auto r = td.run({"prime"});
    EXPECT_EQ(r.status, 0) << kind << r.err;
    EXPECT_EQ(r.err, "") << kind;
    // The rest of the block is still produced: the files section appears before the empty trail.
    EXPECT_NE(r.out.find("## Relevant Files (Top "), std::string::npos) << kind;
    EXPECT_TRUE(r.out.ends_with("## Action Trail (Recent 0)\n- (no actions recorded yet)\n"))
        << kind << r.out;
  }
}

// prime reads the action log back 64 MiB from its end: an event at the
// start of a log of exactly 67108864 bytes is in the trail, and not in one a
// byte longer. The event, a hole and the last event, the hole's sizes
// written out (each event line is 14 bytes, and the line break before the
// last one 1).
TEST(TdCli, PrimeReadsBackExactly64MiB) {
  // Each event line is 14 bytes including its newline, as the assertion below checks.
  const std::string first = "{\"kind\": \"a\"}\n", last = "{\"kind\": \"b\"}\n";
  ASSERT_EQ(first.size(), 14u);
  struct Case {
    std::uintmax_t hole;
    const char* trail;
  };
  // 14 + 67108835 + 1 + 14 = 67108864 = 64 MiB, so the 64 MiB window starts exactly at event "a".
  // One more byte of hole pushes "a" out of the window, and only "b" remains.
  const std::vector<Case> cases = {
      {67108835, "## Action Trail (Recent 2)\n- [a] \n- [b] \n"},
      {67108836, "## Action Trail (Recent 1)\n- [b] \n"},
  };
  for (const Case& c : cases) {
    Td td;
    td.install_graph(GRAPH);
    const std::string log = td.data + "/action_events.jsonl";
    mvtest::write_file(log, first);
    // truncate extends the file with zero bytes, which keeps the test from writing 64 MiB by hand.
    ASSERT_EQ(::truncate(log.c_str(), static_cast<off_t>(first.size() + c.hole)), 0);
    // The newline ends the zero-filled run as its own line before "b" is appended.
    std::ofstream(log, std::ios::binary | std::ios::app) << "\n" + last;
    auto r = td.run({"prime"});
    ASSERT_EQ(r.status, 0) << c.hole << r.err;
    EXPECT_TRUE(r.out.ends_with(c.trail)) << c.hole << "\n" << r.out;
  }
}

TEST(TdCli, NoteWhenTheWorkingDirectoryIsOutsideTheGraphRoot) {
  Td td;
  const std::string root = td.dir / "proj";
  mvtest::make_dirs(root + "/src/deep");
  // Only the root value `"/p"` is replaced, since no other quoted value in GRAPH is exactly "/p".
  // The result is a graph recorded for a sibling directory of the project.
  std::string graph = GRAPH;
  graph.replace(graph.find("\"/p\""), 4, "\"" + root + "\"");
  td.install_graph(graph);
  // Runs started at the graph's root or below it print no note.
  for (const std::string& cwd : {root, root + "/src/deep"}) {
    for (const char* cmd : {"retrieve", "prime"}) {
      auto r = td.run({cmd, "--query", "cart"}, {.cwd = cwd});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "") << cmd << " in " << cwd;
    }
  }
  const std::string note = "td's graph was built for " + root + ", not for " + td.project +
                           "; rebuild it for this project with: td scan --root " + td.project;
  auto inside = td.run({"retrieve", "--query", "cart"}, {.cwd = root});
  // Run from td.project, which lies outside the graph's root. retrieve still answers from the
  // graph and adds a single note on stderr.
  auto r = td.run({"retrieve", "--query", "cart"});  // from td.project, beside the root
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, inside.out);
  EXPECT_EQ(r.err, "note: " + note + "\n");
  // prime's block reaches the model, not its stderr: it lists none of the
  // other project's files and says whose graph it is.
  auto p = td.run({"prime", "--query", "cart"});
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(p.err, "note: " + note + "\n");
  EXPECT_NE(p.out.find("## Relevant Files (Top 0)\n- (" + note +
                       ")\n\n## Relevant Relations (Top 0)\n\n## Action Trail"),
            std::string::npos)
      << p.out;
  // None of the graph's files may appear anywhere in prime's output.
  EXPECT_EQ(p.out.find("cart.tsx"), std::string::npos) << p.out;
}

TEST(TdCli, Stats) {
  Td td;
  // A missing usage log counts as zero events, and stats does not create the data directory.
  auto none = td.run({"stats"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "Events: 0\nTotal tokens: 0\n");
  EXPECT_FALSE(mvtest::exists(td.data));
  auto none_json = td.run({"stats", "--json"});
  EXPECT_EQ(none_json.out,
            "{\n  \"event_count\": 0,\n  \"total_tokens\": 0,\n  \"by_mode\": {},\n  \"recent\": "
            "[]\n}\n");

  // Seven lines. The blank line and "{oops" are skipped, and the other five count as events.
  // Tokens are truncated towards zero: 12.9 gives 12, " 42 " gives 42, true gives 1, -12.9 gives
  // -12, and a missing value gives 0. Total: 12+42+1-12+0 = 43. A missing mode is "unknown", and
  // the numeric modes 100.0 and 100 become separate keys, "100.0" and "100".
  mvtest::write_file(td.data + "/token_usage.jsonl",
                     "{\"mode\": \"zeta\", \"total_tokens\": 12.9, \"note\": \"\xc3\xa9\"}\n"
                     "\n{oops\n"
                     "{\"mode\": \"alpha\", \"total_tokens\": \" 42 \"}\n"
                     "{\"total_tokens\": true}\n"
                     "{\"mode\": 100.0, \"total_tokens\": -12.9}\n"
                     "{\"mode\": 100}\n");
  auto text = td.run({"stats"});
  ASSERT_EQ(text.status, 0) << text.err;
  // The text output lists modes sorted by key as strings.
  EXPECT_EQ(text.out,
            "Events: 5\nTotal tokens: 43\n- 100: 0\n- 100.0: -12\n- alpha: 42\n- unknown: 1\n- "
            "zeta: 12\n");
  auto js = td.run({"stats", "--json"});
  ASSERT_EQ(js.status, 0);
  // The JSON output lists by_mode in the order each mode first appears, and "recent" repeats the
  // counted records as stored, with non-ASCII escaped.
  EXPECT_EQ(
      js.out,
      "{\n  \"event_count\": 5,\n  \"total_tokens\": 43,\n  \"by_mode\": {\n    \"zeta\": 12,\n"
      "    \"alpha\": 42,\n    \"unknown\": 1,\n    \"100.0\": -12,\n    \"100\": 0\n  },\n"
      "  \"recent\": [\n    {\n      \"mode\": \"zeta\",\n      \"total_tokens\": 12.9,\n"
      "      \"note\": \"\\u00e9\"\n    },\n    {\n      \"mode\": \"alpha\",\n      "
      "\"total_tokens\": \" 42 \"\n"
      "    },\n    {\n      \"total_tokens\": true\n    },\n    {\n      \"mode\": 100.0,\n"
      "      \"total_tokens\": -12.9\n    },\n    {\n      \"mode\": 100\n    }\n  ]\n}\n");

  // A line that is not UTF-8 or not an object is skipped on its own.
  mvtest::write_file(td.data + "/token_usage.jsonl",
                     "{\"total_tokens\": 1}\n[1]\n{\"mode\": \"\xe9\", \"total_tokens\": 5}\n\xff");
  auto skipped = td.run({"stats"});
  EXPECT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_EQ(skipped.out, "Events: 1\nTotal tokens: 1\n- unknown: 1\n");
  // One record whose tokens cannot be counted fails the whole command before
  // output.
  mvtest::write_file(td.data + "/token_usage.jsonl",
                     "{\"total_tokens\": 1}\n{\"total_tokens\": [1]}\n");
  for (const char* flag : {"", "--json"}) {
    std::vector<std::string> args = {"stats"};
    if (*flag) args.push_back(flag);
    auto bad = td.run(args);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
  }
  // A string that is not a number fails in the same way.
  mvtest::write_file(td.data + "/token_usage.jsonl", "{\"total_tokens\": \"many\"}\n");
  EXPECT_EQ(td.run({"stats"}).status, 1);
}

TEST(TdCli, ScanWritesTheGraph) {
  Td td;
  mvtest::write_file(td.project + "/src/app.py", "def handler():\n    return 1\n");
  mvtest::write_file(td.project + "/src/util.ts", "export function helper() {\n  return 2;\n}\n");
  auto r = td.run({"scan"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The printed counts must equal those stored in the written graph.
  Value g = Value::parse(mvtest::read_file(td.data + "/info_graph.json"));
  EXPECT_EQ(r.out, "Scanned: " + std::to_string(g["node_count"].get<long>()) + " nodes, " +
                       std::to_string(g["edge_count"].get<long>()) + " edges\nWrote: " + td.data +
                       "/info_graph.json\n");
  EXPECT_GE(g["node_count"].get<long>(), 2);
  std::vector<std::string> keys;
  // The keys of the written graph object, in their stored order.
  for (auto it = g.begin(); it != g.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"root", "node_count", "edge_count", "file_count",
                                            "symbol_count", "nodes", "edges"}));
  // retrieve reads the graph just written and finds the TypeScript file by its words.
  auto ret = td.run({"retrieve", "--query", "helper util"});
  EXPECT_NE(ret.out.find("src/util.ts"), std::string::npos) << ret.out;

  // --out as a bare name lands in the working directory; the data directory
  // is still made.
  Td other;
  mvtest::write_file(other.project + "/a.go", "package a\n");
  // The relative --out is taken from the working directory, which is `other.project`.
  auto bare = other.run({"scan", "--out", "g.json"});
  ASSERT_EQ(bare.status, 0) << bare.err;
  EXPECT_TRUE(mvtest::exists(other.project + "/g.json"));
  EXPECT_TRUE(mvtest::exists(other.data));
  EXPECT_NE(bare.out.find("Wrote: " + other.project + "/g.json\n"), std::string::npos) << bare.out;
  // An empty --out is no place of its own: the graph goes where it goes
  // without one.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"scan", "--out", ""},
                                               std::vector<std::string>{"scan", "--out="}}) {
    // The previous graph is removed so that the check below shows this run wrote a new one.
    std::remove((other.data + "/info_graph.json").c_str());
    auto empty_out = other.run(args);
    const std::string what = ::testing::PrintToString(args);
    EXPECT_EQ(empty_out.status, 0) << what << "\n" << empty_out.err;
    EXPECT_EQ(empty_out.err, "") << what;
    ASSERT_TRUE(mvtest::exists(other.data + "/info_graph.json")) << what;
    Value written = Value::parse(mvtest::read_file(other.data + "/info_graph.json"));
    // The graph's root is the working directory, since no --root was given.
    EXPECT_EQ(written["root"], other.project) << what;
    EXPECT_EQ(empty_out.out, "Scanned: " + std::to_string(written["node_count"].get<long>()) +
                                 " nodes, " + std::to_string(written["edge_count"].get<long>()) +
                                 " edges\nWrote: " + other.data + "/info_graph.json\n")
        << what;
  }
  // A missing parent directory for --out exits 1 with nothing on stdout.
  auto missing = other.run({"scan", "--out", "no/such/dir/g.json"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
}

TEST(TdCli, ScanEmptyProject) {
  Td td;
  // A project with no files still writes a graph, with empty node and edge arrays.
  auto r = td.run({"scan", "--root", td.project});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines(r.out)[0], "Scanned: 0 nodes, 0 edges");
  Value g = Value::parse(mvtest::read_file(td.data + "/info_graph.json"));
  EXPECT_EQ(g["nodes"], Value::array());
  EXPECT_EQ(g["edges"], Value::array());
}

TEST(TdCli, RetrieveBuildsMissingGraphFromProjectRoot) {
  Td td;
  mvtest::TempDir elsewhere;
  mvtest::write_file(elsewhere / "billing/invoice.py", "def make_invoice():\n    pass\n");
  // With no graph stored, retrieve scans the project named by TANDREL_PROJECT_ROOT and stores the
  // result.
  auto r = td.run({"retrieve", "--query", "invoice"},
                  {.env = {{"TANDREL_PROJECT_ROOT", elsewhere.path}}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("billing/invoice.py"), std::string::npos) << r.out;
  ASSERT_TRUE(mvtest::exists(td.data + "/info_graph.json"));
  // The stored graph is used from then on, whatever the project.
  auto again = td.run({"retrieve", "--query", "invoice"});
  EXPECT_EQ(again.out, r.out);
}

// Without a graph, retrieve started in the home directory or at "/" ends
// with a way out and scans nothing; a project named by TANDREL_PROJECT_ROOT
// is scanned as asked, and a graph that exists is read as always.
TEST(TdCli, RetrieveWithoutAGraphScansNoHomeOrRoot) {
  mvtest::TempDir dir;
  const std::string home = dir / "home";
  mvtest::write_file(home + "/notes/todo.py", "def todo():\n    pass\n");
  mvtest::symlink(home, dir / "home-link");
  // The whole expected stderr for a refused run. `where` is the resolved starting directory.
  auto refusal = [](const std::string& where) {
    return "td: error: started outside a project (in " + where +
           "): cd into the project, or name it with TANDREL_PROJECT_ROOT\n";
  };
  struct Row {
    std::string started_in;
    std::string home_env;
    std::optional<std::string> project;  // TANDREL_PROJECT_ROOT
    bool graph = false;                  // td has a graph already
    int status = 0;
    std::string err;         // the whole of stderr when the run is refused
    std::string graph_root;  // the root of the graph built; "": none is
  } rows[] = {
      {home, home, std::nullopt, false, 1, refusal(home), ""},
      {home, dir / "home-link/", std::nullopt, false, 1, refusal(home), ""},
      {"/", home, std::nullopt, false, 1, refusal("/"), ""},
      // An empty setting names no project.
      {home, home, "", false, 1, refusal(home), ""},
      {home, home, home, false, 0, "", home},
      {"/", home, home, false, 0, "", home},
      {home + "/notes", home, std::nullopt, false, 0, "", home + "/notes"},
      {home, home, std::nullopt, true, 0, "", ""},
      {"/", home, std::nullopt, true, 0, "", ""},
  };
  for (const Row& row : rows) {
    Td td;
    // A scan of the whole file system would not end: stop it instead.
    td.launcher = {"/usr/bin/timeout", "120"};
    const std::string what = row.started_in + " HOME=" + row.home_env +
                             " TANDREL_PROJECT_ROOT=" + row.project.value_or("(unset)") +
                             (row.graph ? " with a graph" : "");
    std::string graph;
    // The stored graph's bytes are kept so the test can check that reading it leaves the file
    // unchanged.
    if (row.graph) {
      td.install_graph(GRAPH);
      graph = mvtest::read_file(td.data + "/info_graph.json");
    }
    auto r = td.run({"retrieve", "--query", "todo cart"},
                    {.cwd = row.started_in,
                     .env = {{"HOME", row.home_env}, {"TANDREL_PROJECT_ROOT", row.project}}});
    EXPECT_EQ(r.status, row.status) << what << "\n" << r.err;
    if (row.status != 0) {
      EXPECT_EQ(r.err, row.err) << what;
      EXPECT_EQ(r.out, "") << what;
      // A refused run makes no data directory at all.
      EXPECT_FALSE(mvtest::exists(td.data)) << what;
    } else if (row.graph) {
      EXPECT_NE(r.out.find("\n- src/pages/cart.tsx"), std::string::npos) << what << "\n" << r.out;
      EXPECT_EQ(mvtest::read_file(td.data + "/info_graph.json"), graph) << what;
    } else {
      ASSERT_TRUE(mvtest::exists(td.data + "/info_graph.json")) << what << "\n" << r.err;
      // The stored root shows which directory was scanned.
      EXPECT_EQ(Value::parse(mvtest::read_file(td.data + "/info_graph.json"))["root"],
                row.graph_root)
          << what;
      EXPECT_NE(r.out.find("todo.py"), std::string::npos) << what << "\n" << r.out;
    }
  }
}

TEST(TdCli, CapabilityIndexSettings) {
  Td td;
  td.install_graph(GRAPH);
  // The index gives a heading, a keywords line and a list of files. It ties the word "ledger" to
  // orders.ts, which otherwise matches nothing.
  mvtest::write_file(td.dir / "caps.md", "## Orders\nkeywords: ledger\n- src/api/orders.ts\n");
  auto boosted = td.run({"retrieve", "--query", "ledger", "--json"},
                        {.env = {{"TD_CAPABILITY_INDEX", td.dir / "caps.md"}}});
  Value doc = Value::parse(boosted.out);
  ASSERT_FALSE(doc["files"].empty());
  EXPECT_EQ(doc["files"][0]["id"], "src/api/orders.ts");
  EXPECT_EQ(doc["edges"][0]["from"], "src/api/orders.ts");  // +2 for the exact key, +1 import
  // An empty setting, a directory or a missing file all mean no index.
  for (std::string setting : {std::string(""), td.dir.path, td.dir / "nope.md"}) {
    // With no usable index, "ledger" matches nothing, and the list starts with the cart symbol
    // instead.
    auto r = td.run({"retrieve", "--query", "ledger"}, {.env = {{"TD_CAPABILITY_INDEX", setting}}});
    EXPECT_EQ(r.status, 0) << setting;
    EXPECT_NE(r.out.find("Relevant files:\n- src/pages/cart.tsx::Cart\n"), std::string::npos)
        << r.out;
  }
  // Relative settings are taken from the working directory at start.
  mvtest::write_file(td.project + "/rel.md", "## Orders\nkeywords: ledger\n- src/api/orders.ts\n");
  // "rel.md" is found in td.project, the working directory of the run.
  auto rel =
      td.run({"retrieve", "--query", "ledger"}, {.env = {{"TD_CAPABILITY_INDEX", "rel.md"}}});
  EXPECT_NE(rel.out.find("Relevant files:\n- src/api/orders.ts\n"), std::string::npos) << rel.out;
  // An index over the size limit (a sparse file) is not read: one line says so.
  const std::string huge = td.dir / "huge.md";
  mvtest::write_file(huge, "## Orders\nkeywords: ledger\n- src/api/orders.ts\n");
  // (64 << 20) + 1 = 67108865 bytes, one past 64 MiB. truncate makes the file sparse, so no disk
  // space is used.
  ASSERT_EQ(::truncate(huge.c_str(), (64 << 20) + 1), 0);
  auto big = td.run({"retrieve", "--query", "ledger"}, {.env = {{"TD_CAPABILITY_INDEX", huge}}});
  EXPECT_EQ(big.status, 0) << big.err;
  EXPECT_NE(big.out.find("Relevant files:\n- src/pages/cart.tsx::Cart\n"), std::string::npos)
      << big.out;
  std::size_t mentions = 0;
  // The path must appear on exactly one line of stderr, giving one notice per run.
  for (const auto& l : lines(big.err)) mentions += l.find(huge) != std::string::npos;
  EXPECT_EQ(mentions, 1u) << big.err;
}

TEST(TdCli, RootThatIsNoDirectoryIsAnError) {
  Td td;
  mvtest::write_file(td.project + "/a.py", "def a():\n    pass\n");
  // A good graph is stored first, to show that a failed scan leaves it untouched.
  ASSERT_EQ(td.run({"scan", "--root", td.project}).status, 0);
  const std::string good = mvtest::read_file(td.data + "/info_graph.json");
  mvtest::write_file(td.dir / "plain.txt", "x");
  // Both a missing path and a plain file fail with one stderr line that names the path.
  for (const std::string& root : {td.dir / "mistyped", td.dir / "plain.txt"}) {
    auto r = td.run({"scan", "--root", root});
    EXPECT_EQ(r.status, 1) << root;
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(root), std::string::npos) << r.err;
    EXPECT_EQ(mvtest::read_file(td.data + "/info_graph.json"), good);
  }
  // The graph td builds when there is none: nothing is written either.
  Td fresh;
  // The automatic scan at the start of retrieve gives the same error for a root that does not
  // exist.
  auto r = fresh.run({"retrieve", "--query", "a"},
                     {.env = {{"TANDREL_PROJECT_ROOT", fresh.dir / "mistyped"}}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(fresh.dir / "mistyped"), std::string::npos) << r.err;
  // The failed build leaves no data directory behind.
  EXPECT_FALSE(mvtest::exists(fresh.data));
}
