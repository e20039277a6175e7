// The shared command-line parser. Expected texts and results were taken from
// Python's argparse for the same parser definitions (COLUMNS=80).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "common/argparse.hpp"

namespace {

using namespace mv::args;

// Help wrapping depends on COLUMNS, so every fixture test sets it to 80 (overwriting any inherited
// value) to keep the expected texts stable.
class Argparse : public ::testing::Test {
 protected:
  void SetUp() override { setenv("COLUMNS", "80", 1); }
};

// Has no positionals, so any bare word on the command line is reported as an unrecognized
// argument. The two flags share the prefix "--force", which is what the ambiguity cases use.
Parser plotwick_parser() {
  Parser p;
  p.prog = "plotwick";
  p.description = "Scan project and build information graph.";
  p.add_option({"--root"}, Kind::String, ".", "Project root to scan.");
  p.add_option({"--out"}, Kind::String, "tandrel-dashboard/data/info_graph.json",
               "Output JSON path.");
  p.add_flag({"--force-sqlite"}, "Force SQLite regardless of file count.");
  p.add_flag({"--force-json"}, "Force JSON regardless of file count.");
  return p;
}

// A required top-level subcommand is stored under "cmd". "action" has its own required subcommand,
// stored under "action_cmd", so parsing can go two levels deep, and each level reports its own
// missing choice.
Parser td_parser() {
  Parser p;
  p.prog = "td";
  p.description = "Tandrel starter CLI";
  p.sub_dest = "cmd";
  p.sub_required = true;
  auto& s = p.add_subcommand("scan", "Scan project and build info graph");
  s.add_option({"--root"}, Kind::String, "/r", "Project root to scan");
  s.add_option({"--out"}, Kind::String, "/g.json", "Output graph JSON");
  auto& r = p.add_subcommand("retrieve", "Retrieve relevant files/edges for a query");
  // add_option returns a reference to the new option, so required can be set on the same
  // statement.
  r.add_option({"--query"}, Kind::String, std::nullopt, "Natural language task/query").required =
      true;
  r.add_option({"--top-files"}, Kind::Int, "20");
  r.add_option({"--top-edges"}, Kind::Int, "40");
  r.add_flag({"--json"});
  auto& pr = p.add_subcommand("prime", "Output compact context for Claude hooks");
  // An empty-string default still counts as a value, so prime's query is present even when it is
  // not given.
  pr.add_option({"--query"}, Kind::String, "", "Current query/task");
  pr.add_option({"--top-files"}, Kind::Int, "12");
  pr.add_option({"--top-edges"}, Kind::Int, "20");
  pr.add_option({"--recent-actions"}, Kind::Int, "8");
  auto& a = p.add_subcommand("action", "Action graph operations");
  a.sub_dest = "action_cmd";
  a.sub_required = true;
  auto& l = a.add_subcommand("log", "Append action event");
  l.add_option({"--kind"}, Kind::String, std::nullopt, "Action kind").required = true;
  l.add_option({"--summary"}, Kind::String, "", "Short action summary");
  l.add_option({"--meta"}, Kind::String, "", "JSON object metadata");
  auto& st = p.add_subcommand("stats", "Token usage stats");
  st.add_flag({"--json"});
  return p;
}

// Each option's first spelling gives its value key (project_root, dry_run) and comes first in
// error names such as "--budget/-b". The single zero-or-more positional collects the question
// words.
Parser tdc_parser() {
  Parser p;
  p.prog = "tdc-claude";
  p.description = "Pre-injection wrapper: graph retrieval \u2192 packed context \u2192 claude -p";
  p.add_positional("query", Nargs::ZeroOrMore,
                   "The user's question (all positional args joined with spaces)");
  // Putting the long spelling before the short one is what makes help print "--project-root, -r"
  // and errors print "--project-root/-r".
  p.add_option({"--project-root", "-r"}, Kind::String, ".",
               "Project root directory (default: current dir)");
  p.add_option({"--budget", "-b"}, Kind::Int, "5000",
               "Token budget for the context pack (default: 5000)");
  p.add_option({"--max-files"}, Kind::Int, "8", "Max files included in context (default: 8)");
  p.add_option({"--model", "-m"}, Kind::String, "claude-sonnet-4-6",
               "Claude model to use (default: claude-sonnet-4-6)");
  p.add_flag({"--json"}, "Add --output-format json (for benchmarks)");
  p.add_flag({"--dry-run"}, "Print the packed context and exit (don't launch Claude)");
  p.add_flag({"--no-permissions"}, "Add --dangerously-skip-permissions (for benchmarks)");
  p.add_flag({"--no-session"}, "Add --no-session-persistence (for benchmarks)");
  p.add_flag({"--verbose", "-v"}, "Print pack timing and token estimate to stderr");
  return p;
}

// Positionals of every kind around an option and a flag.
Parser pos_parser() {
  Parser p;
  p.prog = "pos";
  p.add_positional("src");
  // When no word is left for extra, it reads back as "dflt".
  p.add_positional("extra", Nargs::Optional).default_value = "dflt";
  // Each word taken by rest must parse as an int. A non-numeric word here fails with "invalid int
  // value".
  p.add_positional("rest", Nargs::OneOrMore).kind = Kind::Int;
  p.add_option({"-x"}, Kind::Float);
  p.add_flag({"--flag"});
  return p;
}

// Continuation lines are indented to line up after "usage: tdc-claude ". The positional comes
// last, after all optional parts.
const char* TDC_USAGE =
    "usage: tdc-claude [-h] [--project-root PROJECT_ROOT] [--budget BUDGET]\n"
    "                  [--max-files MAX_FILES] [--model MODEL] [--json] [--dry-run]\n"
    "                  [--no-permissions] [--no-session] [--verbose]\n"
    "                  [query ...]\n";
// A parser with subcommands shows the choices in braces, followed by "..." for the subcommand's
// own arguments.
const char* TD_USAGE = "usage: td [-h] {scan,retrieve,prime,action,stats} ...\n";
const char* PLOTWICK_USAGE =
    "usage: plotwick [-h] [--root ROOT] [--out OUT] [--force-sqlite] [--force-json]\n";

// Joins with "|" so a list can be compared as one string and printed as a failure label. An empty
// vector gives "".
std::string join(const std::vector<std::string>& v) {
  std::string s;
  // No separator before the first element: {"a","b"} becomes "a|b".
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "|" : "") + v[i];
  return s;
}

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------

TEST(ArgparseNumbers, IntFollowsPythonInt) {
  // Underscores are allowed only one at a time between digits. Surrounding white space, including
  // Unicode blanks, is stripped, and non-ASCII decimal digits count. Anything out of the long long
  // range gives nullopt.
  struct Case {
    const char* in;
    std::optional<long long> want;
  };
  const Case cases[] = {
      {" +5 ", 5},
      {"1_000", 1000},
      {"-3", -3},
      {"007", 7},
      {"0_0", 0},
      {"\t42\n", 42},
      {"\u00a042\u2003", 42},  // Unicode blanks around it
      {"\uff19", 9},           // a full-width digit
      {"\u0663\u0660", 30},    // Arabic-Indic digits
      {"9223372036854775807", 9223372036854775807LL},
      {"-9223372036854775808", std::numeric_limits<long long>::min()},
      {"0x10", std::nullopt},
      {"1__0", std::nullopt},
      {"_1", std::nullopt},
      {"1_", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"+", std::nullopt},
      {"- 5", std::nullopt},
      {"+-5", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {"9223372036854775808", std::nullopt},  // beyond 64 bits: refused, never wrapped
      {"\xff", std::nullopt},
  };
  // parse_int returns std::optional<long long>, so each rejected input must come back as an empty
  // optional, not as 0.
  for (const auto& c : cases) EXPECT_EQ(parse_int(c.in), c.want) << "input: '" << c.in << "'";
}

TEST(ArgparseNumbers, FloatFollowsPythonFloat) {
  struct Case {
    const char* in;
    std::optional<double> want;
  };
  // Floats take underscores between digits, also inside the exponent ("1e1_0"). An underscore next
  // to "e" or "." is refused ("1_e5", "5._5"), and so are hex, a bare "." and a missing mantissa
  // or exponent.
  const Case cases[] = {
      {"1.5", 1.5},
      {" -2.5e3 ", -2500.0},
      {"1_0.5", 10.5},
      {".5", 0.5},
      {"5.", 5.0},
      {"1e+5", 1e5},
      {"1e1_0", 1e10},
      {"1_000.000_1", 1000.0001},
      {"\uff11.5", 1.5},
      {"1_e5", std::nullopt},
      {"abc", std::nullopt},
      {"0x10", std::nullopt},
      {"1__0", std::nullopt},
      {"e5", std::nullopt},
      {".", std::nullopt},
      {"1e", std::nullopt},
      {"5._5", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_float(c.in), c.want) << "input: '" << c.in << "'";
  // Spellings of infinity are case-insensitive. Unlike ints, an out-of-range float such as 1e400
  // becomes HUGE_VAL instead of being refused.
  EXPECT_EQ(parse_float("inf"), HUGE_VAL);
  EXPECT_EQ(parse_float("iNF"), HUGE_VAL);
  EXPECT_EQ(parse_float("-Infinity"), -HUGE_VAL);
  EXPECT_EQ(parse_float("1e400"), HUGE_VAL);
  // NaN never equals itself, so it is checked with std::isnan after making sure a value came back.
  ASSERT_TRUE(parse_float("nan").has_value());
  EXPECT_TRUE(std::isnan(*parse_float("nan")));
  EXPECT_TRUE(std::isnan(*parse_float("+NaN")));
}

// ---------------------------------------------------------------------------
// Successful parses
// ---------------------------------------------------------------------------

struct TdcCase {
  // One tdc-claude command line with the values it should produce. max_files is not listed here
  // because the loop works it out from argv.
  std::vector<std::string> argv;
  std::string query;  // list joined with "|"
  std::string root;
  long long budget;
  std::string model;
  bool verbose;
  bool json;
  bool dry_run;
};

TEST_F(Argparse, TdcOptionsAndQueryWords) {
  // The cases cover bundled short flags, where the last letter takes the value ("-vb5" gives
  // budget 5); attached and "=" values; negative numbers taken as words because no option looks
  // like one; unique long prefixes; the last value winning; and "--" ending options.
  const TdcCase cases[] = {
      {{}, "", ".", 5000, "claude-sonnet-4-6", false, false, false},
      {{"explain", "the", "auth"},
       "explain|the|auth",
       ".",
       5000,
       "claude-sonnet-4-6",
       false,
       false,
       false},
      {{"--budget", "4000", "--max-files", "10", "Design", "it"},
       "Design|it",
       ".",
       4000,
       "claude-sonnet-4-6",
       false,
       false,
       false},
      // options before or after the run of words
      {{"-v", "a", "b"}, "a|b", ".", 5000, "claude-sonnet-4-6", true, false, false},
      {{"a", "b", "-v"}, "a|b", ".", 5000, "claude-sonnet-4-6", true, false, false},
      // single-letter flags run together, the last one taking the value
      {{"-vr", "/tmp", "q"}, "q", "/tmp", 5000, "claude-sonnet-4-6", true, false, false},
      {{"-vb5", "q"}, "q", ".", 5, "claude-sonnet-4-6", true, false, false},
      // attached and '=' values
      {{"-b4000", "q"}, "q", ".", 4000, "claude-sonnet-4-6", false, false, false},
      {{"-b=4000", "q"}, "q", ".", 4000, "claude-sonnet-4-6", false, false, false},
      {{"--budget=+1_000"}, "", ".", 1000, "claude-sonnet-4-6", false, false, false},
      {{"--budget", " 7 "}, "", ".", 7, "claude-sonnet-4-6", false, false, false},
      // negative numbers are values and words
      {{"-b", "-5", "q"}, "q", ".", -5, "claude-sonnet-4-6", false, false, false},
      {{"-5", "q"}, "-5|q", ".", 5000, "claude-sonnet-4-6", false, false, false},
      {{"q", "-5"}, "q|-5", ".", 5000, "claude-sonnet-4-6", false, false, false},
      {{"-1.5", "-.5"}, "-1.5|-.5", ".", 5000, "claude-sonnet-4-6", false, false, false},
      // a lone dash and words with spaces are words
      {{"-", "x"}, "-|x", ".", 5000, "claude-sonnet-4-6", false, false, false},
      {{"-x y"}, "-x y", ".", 5000, "claude-sonnet-4-6", false, false, false},
      // unique prefixes of long options
      {{"--dry", "q"}, "q", ".", 5000, "claude-sonnet-4-6", false, false, true},
      {{"--pr", "x"}, "", "x", 5000, "claude-sonnet-4-6", false, false, false},
      {{"--verb"}, "", ".", 5000, "claude-sonnet-4-6", true, false, false},
      // last value wins, whichever spelling
      {{"--model", "opus", "-m", "haiku", "q"}, "q", ".", 5000, "haiku", false, false, false},
      {{"-r", "a", "--project-root", "b"}, "", "b", 5000, "claude-sonnet-4-6", false, false, false},
      // "--" ends the options; only the first "--" is dropped
      {{"--", "-v", "--json"}, "-v|--json", ".", 5000, "claude-sonnet-4-6", false, false, false},
      {{"a", "--", "-v"}, "a|-v", ".", 5000, "claude-sonnet-4-6", false, false, false},
      {{"--json", "--", "--", "x"}, "--|x", ".", 5000, "claude-sonnet-4-6", false, true, false},
  };
  for (const auto& c : cases) {
    std::string label = join(c.argv);
    // try_parse captures what parsing would print and its exit status in an Outcome, so successes
    // and failures can be checked without leaving the process.
    Outcome oc = try_parse(tdc_parser(), c.argv);
    ASSERT_TRUE(oc.result) << label << "\n" << oc.err;
    const Result& r = *oc.result;
    EXPECT_EQ(oc.exit_code, 0) << label;
    // A successful parse must print nothing to either stream.
    EXPECT_EQ(oc.out, "") << label;
    EXPECT_EQ(oc.err, "") << label;
    // With no words, list("query") is empty and joins to "", matching the first case.
    EXPECT_EQ(join(r.list("query")), c.query) << label;
    EXPECT_EQ(r.str("project_root"), c.root) << label;
    EXPECT_EQ(r.integer("budget"), c.budget) << label;
    // Only the case whose third word is "--max-files" sets it to 10. Every other case must still
    // see the default 8; the -1 fallback would show up if the default were not stored.
    EXPECT_EQ(r.integer("max_files", -1), c.argv.size() > 3 && c.argv[2] == "--max-files" ? 10 : 8)
        << label;
    EXPECT_EQ(r.str("model"), c.model) << label;
    EXPECT_EQ(r.flag("verbose"), c.verbose) << label;
    EXPECT_EQ(r.flag("json"), c.json) << label;
    EXPECT_EQ(r.flag("dry_run"), c.dry_run) << label;
    // No case sets --no-session, so it must stay false throughout.
    EXPECT_FALSE(r.flag("no_session")) << label;
  }
}

// The prefix "--top-f" picks --top-files. "--query=" gives an empty but present value, and int
// options are stored as their normalized text: "1_000" becomes "1000" and " -0 " becomes "0".
TEST_F(Argparse, IntegerValuesAreStoredInCanonicalForm) {
  Outcome oc =
      try_parse(td_parser(), {"retrieve", "--query=", "--top-f=1_000", "--top-edges", " -0 "});
  ASSERT_TRUE(oc.result) << oc.err;
  EXPECT_EQ(oc.result->str("top_files"), "1000");
  EXPECT_EQ(oc.result->str("top_edges"), "0");
  // The fallback of str is used only when the key is absent, so the empty query comes back as ""
  // rather than "fallback".
  EXPECT_TRUE(oc.result->has("query"));
  EXPECT_EQ(oc.result->str("query", "fallback"), "");
}

TEST_F(Argparse, NestedSubcommandsAndTheirDefaults) {
  {
    Outcome oc = try_parse(td_parser(), {"action", "log", "--kind", "edit"});
    ASSERT_TRUE(oc.result) << oc.err;
    const Result& r = *oc.result;
    // commands holds the chosen subcommand path in order. command(i) past the end gives "".
    EXPECT_EQ(r.commands, (std::vector<std::string>{"action", "log"}));
    EXPECT_EQ(r.command(0), "action");
    EXPECT_EQ(r.command(1), "log");
    EXPECT_EQ(r.command(2), "");
    EXPECT_EQ(r.str("cmd"), "action");
    EXPECT_EQ(r.str("action_cmd"), "log");
    EXPECT_EQ(r.str("kind"), "edit");
    // Defaults of the chosen subcommand are stored even when that option is not given, so has is
    // true and the fallback is not used.
    EXPECT_TRUE(r.has("summary"));
    EXPECT_EQ(r.str("summary", "x"), "");
    EXPECT_EQ(r.str("meta", "x"), "");
    // options of other subcommands are absent
    EXPECT_FALSE(r.has("top_files"));
    EXPECT_EQ(r.values.count("root"), 0u);
  }
  {
    Outcome oc = try_parse(td_parser(), {"prime"});
    ASSERT_TRUE(oc.result) << oc.err;
    const Result& r = *oc.result;
    EXPECT_EQ(r.str("query", "x"), "");
    EXPECT_EQ(r.integer("top_files"), 12);
    EXPECT_EQ(r.integer("top_edges"), 20);
    EXPECT_EQ(r.integer("recent_actions"), 8);
  }
  {
    Outcome oc = try_parse(td_parser(), {"retrieve", "--query", "q", "--top-files", "-3"});
    ASSERT_TRUE(oc.result) << oc.err;
    // No option in td looks like a negative number, so "-3" is taken as the value of --top-files.
    EXPECT_EQ(oc.result->integer("top_files"), -3);
    EXPECT_EQ(oc.result->integer("top_edges"), 40);
    EXPECT_FALSE(oc.result->flag("json"));
  }
  {
    // a prefix that names one option of the subcommand; a negative number
    // is a value
    Outcome oc = try_parse(td_parser(), {"prime", "--recent", "2", "--query", "-5"});
    ASSERT_TRUE(oc.result) << oc.err;
    EXPECT_EQ(oc.result->integer("recent_actions"), 2);
    EXPECT_EQ(oc.result->str("query"), "-5");
  }
  {
    Outcome oc = try_parse(td_parser(), {"stats", "--js"});
    ASSERT_TRUE(oc.result) << oc.err;
    EXPECT_TRUE(oc.result->flag("json"));
  }
}

// Positionals are filled in chunks: each run of words between options is split so that every
// positional still waiting gets its share, and a '?' positional may take nothing.
TEST_F(Argparse, PositionalsAreConsumedInChunksBetweenOptions) {
  struct Case {
    std::vector<std::string> argv;
    std::string src, extra, rest;
    double x;
  };
  // Traces: "a","1" has one word too few for extra, so src=a, rest=1 and extra keeps "dflt".
  // "a","1","2","3" gives extra "1" and rest "2|3". A lone "a" before --flag fills only src, and
  // "1" after it goes to rest.
  const Case cases[] = {
      {{"a", "1"}, "a", "dflt", "1", 0},
      {{"a", "b", "1", "2"}, "a", "b", "1|2", 0},
      {{"a", "1", "2", "3"}, "a", "1", "2|3", 0},
      {{"a", "--flag", "1"}, "a", "dflt", "1", 0},
      {{"a", "-x", "2.5", "3"}, "a", "dflt", "3", 2.5},
      {{"a", "-x", "-1.5", "3"}, "a", "dflt", "3", -1.5},
      {{"a", "-x1", "5"}, "a", "dflt", "5", 1},
      {{"-x", "1", "a", "b", "3"}, "a", "b", "3", 1},
      {{"--", "-a", "1"}, "-a", "dflt", "1", 0},
      {{"a", "--", "-1"}, "a", "dflt", "-1", 0},
      {{"a", " +4 "}, "a", "dflt", "4", 0},
  };
  for (const auto& c : cases) {
    std::string label = join(c.argv);
    Outcome oc = try_parse(pos_parser(), c.argv);
    ASSERT_TRUE(oc.result) << label << "\n" << oc.err;
    EXPECT_EQ(oc.result->str("src"), c.src) << label;
    EXPECT_EQ(oc.result->str("extra"), c.extra) << label;
    EXPECT_EQ(join(oc.result->list("rest")), c.rest) << label;
    // No case with x = 0 passes -x, so number returns 0 for an absent key.
    EXPECT_EQ(oc.result->number("x"), c.x) << label;
  }
  // A float option accepts "inf" as a value, giving HUGE_VAL.
  Outcome oc = try_parse(pos_parser(), {"a", "-x", "inf", "3"});
  ASSERT_TRUE(oc.result) << oc.err;
  EXPECT_EQ(oc.result->number("x"), HUGE_VAL);
  // An option with no default and not given has no entry at all.
  EXPECT_FALSE(try_parse(pos_parser(), {"a", "1"}).result->has("x"));
}

// ---------------------------------------------------------------------------
// Usage errors: usage line and "prog: error: ..." on stderr, status 2
// ---------------------------------------------------------------------------

struct ErrorCase {
  // Selects which of the four parsers the case runs against.
  int which;  // 0 plotwick, 1 td, 2 tdc-claude, 3 pos
  std::vector<std::string> argv;
  std::string usage;
  // The message line, without its trailing newline; the loop adds "\n".
  std::string error;  // the line after the usage
};

// Every usage error must produce no result, exit status 2, nothing on stdout, and exactly the
// usage text of the parser level that failed, followed by one "prog: error: ..." line.
TEST_F(Argparse, UsageErrors) {
  const std::string td_retrieve_usage =
      "usage: td retrieve [-h] --query QUERY [--top-files TOP_FILES]\n"
      "                   [--top-edges TOP_EDGES] [--json]\n";
  const std::string prime_usage =
      "usage: td prime [-h] [--query QUERY] [--top-files TOP_FILES]\n"
      "                [--top-edges TOP_EDGES] [--recent-actions RECENT_ACTIONS]\n";
  const std::string pos_usage = "usage: pos [-h] [-x X] [--flag] src [extra] rest [rest ...]\n";
  // Some traces: "-x" after --root looks like an option, so --root gets no value. "-vb","q" hands
  // "q" to -b. "-1e5" is not taken as a negative number, so it is a stray. Strays left over after
  // a subcommand are reported by the top level, under td's usage.
  const ErrorCase cases[] = {
      {0,
       {"--force"},
       PLOTWICK_USAGE,
       "plotwick: error: ambiguous option: --force could match --force-sqlite, --force-json"},
      {0,
       {"--force=1"},
       PLOTWICK_USAGE,
       "plotwick: error: ambiguous option: --force=1 could match --force-sqlite, --force-json"},
      {0, {"--root"}, PLOTWICK_USAGE, "plotwick: error: argument --root: expected one argument"},
      {0,
       {"--root", "--out", "x"},
       PLOTWICK_USAGE,
       "plotwick: error: argument --root: expected one argument"},
      {0,
       {"--root", "-x"},
       PLOTWICK_USAGE,
       "plotwick: error: argument --root: expected one argument"},
      {0, {"x", "y"}, PLOTWICK_USAGE, "plotwick: error: unrecognized arguments: x y"},
      {0, {"--bogus", "x"}, PLOTWICK_USAGE, "plotwick: error: unrecognized arguments: --bogus x"},
      {0,
       {"--force-json=yes"},
       PLOTWICK_USAGE,
       "plotwick: error: argument --force-json: ignored explicit argument 'yes'"},
      // strays keep the "--" that stood among them
      {0, {"-", "--"}, PLOTWICK_USAGE, "plotwick: error: unrecognized arguments: - --"},
      {0, {"--", "--root"}, PLOTWICK_USAGE, "plotwick: error: unrecognized arguments: -- --root"},
      {0, {"-5"}, PLOTWICK_USAGE, "plotwick: error: unrecognized arguments: -5"},
      {1, {}, TD_USAGE, "td: error: the following arguments are required: cmd"},
      {1,
       {"bogus"},
       TD_USAGE,
       "td: error: argument cmd: invalid choice: 'bogus' (choose from scan, retrieve, prime, "
       "action, stats)"},
      {1,
       {"it's"},
       TD_USAGE,
       "td: error: argument cmd: invalid choice: \"it's\" (choose from scan, retrieve, prime, "
       "action, stats)"},
      {1, {"--json", "stats"}, TD_USAGE, "td: error: unrecognized arguments: --json"},
      // the top level reports its own strays first, then the subcommand's
      {1,
       {"--json", "stats", "--foo", "bar"},
       TD_USAGE,
       "td: error: unrecognized arguments: --json --foo bar"},
      {1,
       {"action"},
       "usage: td action [-h] {log} ...\n",
       "td action: error: the following arguments are required: action_cmd"},
      {1,
       {"action", "lg"},
       "usage: td action [-h] {log} ...\n",
       "td action: error: argument action_cmd: invalid choice: 'lg' (choose from log)"},
      {1,
       {"action", "log"},
       "usage: td action log [-h] --kind KIND [--summary SUMMARY] [--meta META]\n",
       "td action log: error: the following arguments are required: --kind"},
      {1,
       {"action", "log", "--kind", "edit", "extra"},
       TD_USAGE,
       "td: error: unrecognized arguments: extra"},
      {1,
       {"retrieve"},
       td_retrieve_usage,
       "td retrieve: error: the following arguments are required: --query"},
      {1,
       {"retrieve", "--query", "q", "--top-files", "x"},
       td_retrieve_usage,
       "td retrieve: error: argument --top-files: invalid int value: 'x'"},
      {1,
       {"retrieve", "--query", "q", "--top-files", "0x10"},
       td_retrieve_usage,
       "td retrieve: error: argument --top-files: invalid int value: '0x10'"},
      {1,
       {"retrieve", "--query", "q", "--top-files", "1__0"},
       td_retrieve_usage,
       "td retrieve: error: argument --top-files: invalid int value: '1__0'"},
      {1,
       {"retrieve", "--query", "q", "--top-files", ""},
       td_retrieve_usage,
       "td retrieve: error: argument --top-files: invalid int value: ''"},
      {1,
       {"retrieve", "--query", "q", "--top-files", "--json"},
       td_retrieve_usage,
       "td retrieve: error: argument --top-files: expected one argument"},
      {1,
       {"retrieve", "--query", "q", "--top", "3"},
       td_retrieve_usage,
       "td retrieve: error: ambiguous option: --top could match --top-files, --top-edges"},
      {1, {"scan", "--", "x"}, TD_USAGE, "td: error: unrecognized arguments: -- x"},
      {1,
       {"prime", "--query", "-h"},
       prime_usage,
       "td prime: error: argument --query: expected one argument"},
      {2, {"a", "b", "-v", "c"}, TDC_USAGE, "tdc-claude: error: unrecognized arguments: c"},
      {2,
       {"--json", "a", "b", "--dry-run", "c", "d"},
       TDC_USAGE,
       "tdc-claude: error: unrecognized arguments: c d"},
      {2,
       {"--no", "q"},
       TDC_USAGE,
       "tdc-claude: error: ambiguous option: --no could match --no-permissions, --no-session"},
      {2,
       {"--budget", "x"},
       TDC_USAGE,
       "tdc-claude: error: argument --budget/-b: invalid int value: 'x'"},
      {2,
       {"-b", "1.5"},
       TDC_USAGE,
       "tdc-claude: error: argument --budget/-b: invalid int value: '1.5'"},
      {2,
       {"--budget", "tab\there"},
       TDC_USAGE,
       "tdc-claude: error: argument --budget/-b: invalid int value: 'tab\\there'"},
      {2,
       {"--budget", "99999999999999999999"},
       TDC_USAGE,
       "tdc-claude: error: argument --budget/-b: invalid int value: '99999999999999999999'"},
      {2, {"-m"}, TDC_USAGE, "tdc-claude: error: argument --model/-m: expected one argument"},
      {2,
       {"-vb", "q"},
       TDC_USAGE,
       "tdc-claude: error: argument --budget/-b: invalid int value: 'q'"},
      {2, {"-x"}, TDC_USAGE, "tdc-claude: error: unrecognized arguments: -x"},
      {2, {"-vx"}, TDC_USAGE, "tdc-claude: error: unrecognized arguments: -x"},
      {2, {"-1e5"}, TDC_USAGE, "tdc-claude: error: unrecognized arguments: -1e5"},
      {2,
       {"-v=1"},
       TDC_USAGE,
       "tdc-claude: error: argument --verbose/-v: ignored explicit argument '1'"},
      {2,
       {"--verbose=x"},
       TDC_USAGE,
       "tdc-claude: error: argument --verbose/-v: ignored explicit argument 'x'"},
      {3, {}, pos_usage, "pos: error: the following arguments are required: src, rest"},
      {3, {"a"}, pos_usage, "pos: error: the following arguments are required: rest"},
      {3, {"a", "b", "x"}, pos_usage, "pos: error: argument rest: invalid int value: 'x'"},
      {3,
       {"a", "-x", "abc", "3"},
       pos_usage,
       "pos: error: argument -x: invalid float value: 'abc'"},
      // a '+' positional already consumed: later words are strays
      {3, {"a", "b", "3", "--flag", "4"}, pos_usage, "pos: error: unrecognized arguments: 4"},
      {3,
       {"a", "b", "--flag", "1", "2"},
       pos_usage,
       "pos: error: argument rest: invalid int value: 'b'"},
  };
  // Each case gets a fresh parser, so nothing from one parse carries over to the next.
  for (const auto& c : cases) {
    Parser p = c.which == 0   ? plotwick_parser()
               : c.which == 1 ? td_parser()
               : c.which == 2 ? tdc_parser()
                              : pos_parser();
    std::string label = join(c.argv);
    Outcome oc = try_parse(p, c.argv);
    EXPECT_FALSE(oc.result) << label;
    EXPECT_EQ(oc.exit_code, 2) << label;
    EXPECT_EQ(oc.out, "") << label;
    // The whole stderr text is compared, so any extra line or a missing newline fails the case.
    EXPECT_EQ(oc.err, c.usage + c.error + "\n") << label;
  }
}

TEST_F(Argparse, ErrorQuotesValuesLikePythonRepr) {
  struct Case {
    std::string value, shown;
  };
  const Case cases[] = {
      {"it's", "\"it's\""},
      {"say \"hi\"", "'say \"hi\"'"},
      {"both ' and \"", "'both \\' and \"'"},
      {"back\\slash", "'back\\\\slash'"},
      {"line\nbreak\r", "'line\\nbreak\\r'"},
      {"bell\x07", "'bell\\x07'"},
      {"caf\u00e9", "'caf\u00e9'"},
      {"nb\u00a0sp", "'nb\\xa0sp'"},
      {"ls\u2028", "'ls\\u2028'"},
      {"bad\xff", "'bad\\udcff'"},
  };
  for (const auto& c : cases) {
    // --budget is an int option, so every one of these values is rejected and echoed in the error
    // message.
    Outcome oc = try_parse(tdc_parser(), {"--budget", c.value});
    std::string want = std::string(TDC_USAGE) +
                       "tdc-claude: error: argument --budget/-b: invalid int value: " + c.shown +
                       "\n";
    EXPECT_EQ(oc.err, want);
  }
}

// ---------------------------------------------------------------------------
// Help: stdout, status 0
// ---------------------------------------------------------------------------

TEST_F(Argparse, HelpTexts) {
  struct Case {
    int which;
    std::vector<std::string> argv;
    std::string help;
  };
  // An empty expected text means the case only checks that the printed help equals format_help of
  // the same parser. That covers help being asked for mid-line: before a stray, through the prefix
  // "--he", and inside the bundle "-vh".
  const Case cases[] = {
      {0,
       {"-h"},
       std::string(PLOTWICK_USAGE) + "\n"
                                     "Scan project and build information graph.\n"
                                     "\n"
                                     "options:\n"
                                     "  -h, --help      show this help message and exit\n"
                                     "  --root ROOT     Project root to scan.\n"
                                     "  --out OUT       Output JSON path.\n"
                                     "  --force-sqlite  Force SQLite regardless of file count.\n"
                                     "  --force-json    Force JSON regardless of file count.\n"},
      // help wins over a later error
      {0, {"-h", "--bogus"}, ""},
      {0, {"--he"}, ""},
      // td's own top-level help is pinned by td's tests (TdCli.HelpFollowsTheSubcommandTable).
      {1,
       {"action", "-h"},
       "usage: td action [-h] {log} ...\n"
       "\n"
       "positional arguments:\n"
       "  {log}\n"
       "    log       Append action event\n"
       "\n"
       "options:\n"
       "  -h, --help  show this help message and exit\n"},
      {1,
       {"action", "log", "-h"},
       "usage: td action log [-h] --kind KIND [--summary SUMMARY] [--meta META]\n"
       "\n"
       "options:\n"
       "  -h, --help         show this help message and exit\n"
       "  --kind KIND        Action kind\n"
       "  --summary SUMMARY  Short action summary\n"
       "  --meta META        JSON object metadata\n"},
      {1,
       {"retrieve", "-h"},
       "usage: td retrieve [-h] --query QUERY [--top-files TOP_FILES]\n"
       "                   [--top-edges TOP_EDGES] [--json]\n"
       "\n"
       "options:\n"
       "  -h, --help            show this help message and exit\n"
       "  --query QUERY         Natural language task/query\n"
       "  --top-files TOP_FILES\n"
       "  --top-edges TOP_EDGES\n"
       "  --json\n"},
      {1,
       {"stats", "-h"},
       "usage: td stats [-h] [--json]\n"
       "\n"
       "options:\n"
       "  -h, --help  show this help message and exit\n"
       "  --json\n"},
      {2,
       {"-h"},
       std::string(TDC_USAGE) +
           "\n"
           "Pre-injection wrapper: graph retrieval \u2192 packed context \u2192 claude -p\n"
           "\n"
           "positional arguments:\n"
           "  query                 The user's question (all positional args joined with\n"
           "                        spaces)\n"
           "\n"
           "options:\n"
           "  -h, --help            show this help message and exit\n"
           "  --project-root, -r PROJECT_ROOT\n"
           "                        Project root directory (default: current dir)\n"
           "  --budget, -b BUDGET   Token budget for the context pack (default: 5000)\n"
           "  --max-files MAX_FILES\n"
           "                        Max files included in context (default: 8)\n"
           "  --model, -m MODEL     Claude model to use (default: claude-sonnet-4-6)\n"
           "  --json                Add --output-format json (for benchmarks)\n"
           "  --dry-run             Print the packed context and exit (don't launch\n"
           "                        Claude)\n"
           "  --no-permissions      Add --dangerously-skip-permissions (for benchmarks)\n"
           "  --no-session          Add --no-session-persistence (for benchmarks)\n"
           "  --verbose, -v         Print pack timing and token estimate to stderr\n"},
      {2, {"q", "-vh"}, ""},
      {3,
       {"a", "-h"},
       "usage: pos [-h] [-x X] [--flag] src [extra] rest [rest ...]\n"
       "\n"
       "positional arguments:\n"
       "  src\n"
       "  extra\n"
       "  rest\n"
       "\n"
       "options:\n"
       "  -h, --help  show this help message and exit\n"
       "  -x X\n"
       "  --flag\n"},
  };
  for (const auto& c : cases) {
    Parser p = c.which == 0   ? plotwick_parser()
               : c.which == 1 ? td_parser()
               : c.which == 2 ? tdc_parser()
                              : pos_parser();
    std::string label = join(c.argv);
    Outcome oc = try_parse(p, c.argv);
    // Asking for help gives no result but status 0, with the text on stdout and nothing on stderr.
    EXPECT_FALSE(oc.result) << label;
    EXPECT_EQ(oc.exit_code, 0) << label;
    EXPECT_EQ(oc.err, "") << label;
    if (!c.help.empty())
      EXPECT_EQ(oc.out, c.help) << label;
    else
      EXPECT_EQ(oc.out, format_help(p)) << label;
  }
  // format_usage gives only the usage block, so it matches the usage constant exactly.
  EXPECT_EQ(format_usage(tdc_parser()), TDC_USAGE);
}

// Help texts wrap as textwrap does: breaks after hyphens inside words, long
// words cut, white space collapsed.
TEST_F(Argparse, HelpWrapsLikeTextwrap) {
  // format_help is given width 40 instead of COLUMNS. Help text starts at column 18 and each line
  // holds at most 20 characters, so "supercalifragilist" (18 characters, after "A ") is cut there.
  // An option too long for the column pushes its help onto the next line.
  Parser p;
  p.prog = "wrap";
  p.description =
      "Add --dangerously-skip-permissions (for benchmarks) and well-known self-contained";
  p.add_option({"--opt0"}, Kind::String, std::nullopt,
               "Add --dangerously-skip-permissions (for benchmarks) and well-known self-contained "
               "state-of-the-art thing");
  p.add_option(
      {"--opt1"}, Kind::String, std::nullopt,
      "A supercalifragilisticexpialidocious-and-more-words-here word, e.g. x--y and a--b -- c");
  p.add_option(
      {"--opt2"}, Kind::String, std::nullopt,
      "hyphen-at-end- and -leading and a-b-c-d e-f-gh 12-34 a1-b2 \u00fcber-gr\u00f6\u00dfe");
  p.add_option({"--opt3"}, Kind::String, std::nullopt, "Tabs\tand\nnewlines   collapse  ");
  p.add_option({"--opt4"}, Kind::String, std::nullopt,
               "emdash--between words--and more---dashes, \"x\"--y end");
  // Its usage entry alone is wider than the line, so it gets a usage line of its own, and its help
  // starts on a new line.
  p.add_option({"--a-really-long-option-name-here"}, Kind::String, std::nullopt, "Short");
  const std::string want =
      "usage: wrap [-h] [--opt0 OPT0]\n"
      "            [--opt1 OPT1]\n"
      "            [--opt2 OPT2]\n"
      "            [--opt3 OPT3]\n"
      "            [--opt4 OPT4]\n"
      "            [--a-really-long-option-name-here A_REALLY_LONG_OPTION_NAME_HERE]\n"
      "\n"
      "Add --dangerously-skip-permissions\n"
      "(for benchmarks) and well-known self-\n"
      "contained\n"
      "\n"
      "options:\n"
      "  -h, --help      show this help\n"
      "                  message and exit\n"
      "  --opt0 OPT0     Add --dangerously-\n"
      "                  skip-permissions\n"
      "                  (for benchmarks) and\n"
      "                  well-known self-\n"
      "                  contained state-of-\n"
      "                  the-art thing\n"
      "  --opt1 OPT1     A supercalifragilist\n"
      "                  icexpialidocious-\n"
      "                  and-more-words-here\n"
      "                  word, e.g. x--y and\n"
      "                  a--b -- c\n"
      "  --opt2 OPT2     hyphen-at-end- and\n"
      "                  -leading and a-b-c-d\n"
      "                  e-f-gh 12-34 a1-b2\n"
      "                  \u00fcber-gr\u00f6\u00dfe\n"
      "  --opt3 OPT3     Tabs and newlines\n"
      "                  collapse\n"
      "  --opt4 OPT4     emdash--between\n"
      "                  words--and more---\n"
      "                  dashes, \"x\"--y end\n"
      "  --a-really-long-option-name-here A_REALLY_LONG_OPTION_NAME_HERE\n"
      "                  Short\n";
  // Usage wraps one bracketed option per line at this width, with continuation lines indented to
  // align after "usage: wrap ".
  EXPECT_EQ(format_help(p, 40), want);
}

TEST_F(Argparse, ParseOrExitPrintsAndExits) {
  // store owns the argument strings and argv points into them. After a string in store is
  // reassigned, its data() pointer may change, so argv[1] is refreshed each time.
  std::vector<std::string> store = {"/usr/bin/td", "action"};
  std::vector<char*> argv;
  for (auto& s : store) argv.push_back(s.data());
  Parser p = td_parser();
  // With prog empty, the name is taken from argv[0] without its directory, so "/usr/bin/td" shows
  // as "td".
  p.prog = "";  // the program name comes from argv[0]
  // EXPECT_EXIT matches stderr against a regex, hence the escaped brackets, braces and dots. A
  // missing nested subcommand exits with status 2.
  EXPECT_EXIT(parse_or_exit(p, 2, argv.data()), ::testing::ExitedWithCode(2),
              "usage: td action \\[-h\\] \\{log\\} \\.\\.\\.\ntd action: error: the following "
              "arguments are required: "
              "action_cmd\n");
  store[1] = "--help";
  argv[1] = store[1].data();
  // Help exits with status 0, and "^$" requires stderr to be empty.
  EXPECT_EXIT(parse_or_exit(p, 2, argv.data()), ::testing::ExitedWithCode(0), "^$");
  store[1] = "stats";
  argv[1] = store[1].data();
  // A valid command line returns the Result instead of exiting.
  Result r = parse_or_exit(p, 2, argv.data());
  EXPECT_EQ(r.command(), "stats");
  EXPECT_FALSE(r.flag("json"));
}

// Once a parser has an option that looks like a negative number, words like "-2" are treated as
// options. "-2" then becomes an unrecognized argument instead of a word for the positional.
TEST_F(Argparse, NegativeLookingOptionsTurnNegativeNumbersIntoOptions) {
  Parser p;
  p.prog = "neg";
  p.add_option({"-1"}, Kind::String, std::nullopt, "");
  p.add_positional("word", Nargs::ZeroOrMore);
  Outcome oc = try_parse(p, {"-2"});
  EXPECT_EQ(oc.exit_code, 2);
  // The option "-1" gets value key "1", so its metavar prints as "1".
  EXPECT_EQ(oc.err, "usage: neg [-h] [-1 1] [word ...]\nneg: error: unrecognized arguments: -2\n");
  oc = try_parse(p, {"-1", "x", "y"});
  ASSERT_TRUE(oc.result) << oc.err;
  // The value is read under the key "1", and the next word goes to the positional.
  EXPECT_EQ(oc.result->str("1"), "x");
  EXPECT_EQ(oc.result->list("word"), std::vector<std::string>{"y"});
}

}  // namespace
