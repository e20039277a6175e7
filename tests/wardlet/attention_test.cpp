// Attention scoring, the data-directory search and the matching of targets.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/fs.hpp"
#include "common/json.hpp"
#include "support/test_support.hpp"
#include "wardlet/attention.hpp"

namespace wl = mv::wardlet;
using mv::json::Value;
using Strings = std::vector<std::string>;

namespace {

constexpr std::int64_t NOW = 1700000000;

struct ChangeDir {
  explicit ChangeDir(const std::string& d) : old(mv::fs::cwd()) {
    EXPECT_EQ(::chdir(d.c_str()), 0);
  }
  ~ChangeDir() { (void)!::chdir(old.c_str()); }
  std::string old;
};

std::string action(const std::string& kind, const std::string& file, const std::string& ts) {
  return R"({"kind": ")" + kind + R"(", "ts": )" + ts + R"(, "payload": {"file": ")" + file +
         "\"}}";
}

std::string log_of(const std::vector<std::string>& actions) {
  std::string s = "{\"actions\": [";
  for (std::size_t i = 0; i < actions.size(); ++i) s += (i ? ", " : "") + actions[i];
  return s + "]}";
}

std::string ts(std::int64_t age) { return std::to_string(NOW - age); }

// A log text read as the hook reads it, from a data directory.
std::optional<wl::LogView> read_log(const std::string& text) {
  mvtest::TempDir dir;
  mvtest::write_file(dir / std::string(wl::ATTENTION_FILE), text);
  return wl::read_attention_log_view(dir.path);
}

wl::LogView parsed(const std::string& log) {
  auto view = read_log(log);
  EXPECT_TRUE(view) << log;
  return view ? std::move(*view) : wl::LogView{};
}

// A log's records, with the log they point into.
struct Scored {
  wl::LogView log;
  std::vector<wl::AttentionRef> att;
};

Scored scored(const std::string& text) {
  wl::LogView log = parsed(text);
  std::vector<wl::AttentionRef> att = wl::score_attention(log.actions, NOW);
  return {std::move(log), std::move(att)};
}

// Paths as a tool's path fields name them.
std::vector<wl::Target> fields(const Strings& paths) {
  std::vector<wl::Target> out;
  for (const auto& p : paths) out.push_back({p, false, false});
  return out;
}

std::vector<wl::Attention> at_risk(const Scored& graph, const std::string& root,
                                   const std::vector<wl::Target>& targets) {
  wl::PathResolver resolver;
  return wl::find_at_risk(graph.att, {root}, targets, resolver);
}

Strings data_dirs(const Strings& targets, const std::string& own = "") {
  wl::PathResolver resolver;
  return wl::find_data_dirs(fields(targets), own, resolver);
}

}  // namespace

TEST(Attention, ScoresDecayAndCounts) {
  struct Case {
    std::vector<std::string> actions;
    double score;
    std::int64_t reads, edits, last_ts;
  } cases[] = {
      {{action("read", "a", ts(0))}, 2.0, 1, 0, NOW},
      {{action("read", "a", ts(0)), action("read", "a", ts(0))}, 4.0, 2, 0, NOW},
      {{action("read_cache_hit", "a", ts(0)), action("read_cache_hit", "a", ts(0)),
        action("read_cache_hit", "a", ts(0)), action("read_cache_hit", "a", ts(0))},
       4.0,
       4,
       0,
       NOW},
      {{action("register_edit", "a", ts(0))}, 8.0, 0, 1, NOW},
      {{action("register_edit", "a", ts(3600))}, 4.0, 0, 1, NOW - 3600},
      {{action("register_edit", "a", ts(7200))}, 2.0, 0, 1, NOW - 7200},
      {{action("edit_observation", "a", ts(3600))}, 2.5, 0, 1, NOW - 3600},
      {{action("register_edit", "a", ts(-500))}, 8.0, 0, 1, NOW + 500},  // future: full weight
      // no time: age is all of `now`, the weight vanishes, the counts stay
      {{R"({"kind": "read", "payload": {"file": "a"}})"}, 0.0, 1, 0, 0},
      {{action("read", "a", "\"1_700_000_000\""), action("read", "a", "1700000000.9")},
       4.0,
       2,
       0,
       NOW},
      {{action("read", "a", "true"), action("read", "a", "null")}, 0.0, 2, 0, 1},
  };
  for (const auto& c : cases) {
    std::string text = log_of(c.actions);
    SCOPED_TRACE(text);
    const Scored g = scored(text);
    const auto& att = g.att;
    ASSERT_EQ(att.size(), 1u);
    EXPECT_EQ(att[0].path, "a");
    EXPECT_NEAR(att[0].rec.score, c.score, 1e-12);
    EXPECT_EQ(att[0].rec.reads, c.reads);
    EXPECT_EQ(att[0].rec.edits, c.edits);
    EXPECT_EQ(att[0].rec.last_ts, c.last_ts);
  }
}

TEST(Attention, UncountedAndMalformedActionsAreSkippedOneByOne) {
  // Each of these leaves no record; the good action after them still counts.
  const char* skipped[] = {
      R"({"kind": "Read", "ts": 1, "payload": {"file": "x"}})",
      R"({"kind": "write", "ts": 1, "payload": {"file": "x"}})",
      R"({"ts": 1, "payload": {"file": "x"}})",
      R"({"kind": "read", "ts": 1})",
      R"({"kind": "read", "ts": 1, "payload": null})",
      R"({"kind": "read", "ts": 1, "payload": {"file": ""}})",
      R"({"kind": ["read"], "ts": 1, "payload": {"file": "x"}})",
      R"({"kind": "read", "ts": 1, "payload": ["x"]})",
      R"({"kind": "read", "ts": 1, "payload": {"file": 7}})",
      R"({"kind": "read", "ts": "soon", "payload": {"file": "x"}})",
      R"({"kind": "read", "ts": "1.5", "payload": {"file": "x"}})",
      R"({"kind": "read", "ts": NaN, "payload": {"file": "x"}})",
      R"({"kind": "read", "ts": Infinity, "payload": {"file": "x"}})",
      R"({"kind": "read", "ts": 1e300, "payload": {"file": "x"}})",
      R"({"kind": "read", "ts": 18446744073709551615, "payload": {"file": "x"}})",
      R"({"kind": "read", "ts": [1], "payload": {"file": "x"}})",
      R"("read x")",
      R"(null)",
  };
  for (const char* bad : skipped) {
    std::string text = log_of({bad, action("read", "good", ts(0))});
    SCOPED_TRACE(text);
    const Scored g = scored(text);
    const auto& att = g.att;
    ASSERT_EQ(att.size(), 1u);
    EXPECT_EQ(att[0].path, "good");
  }
  EXPECT_TRUE(parsed("{}").actions.empty());
  // A document that is no log is a damaged log, not an empty one.
  for (const char* whole : {"[]", "\"x\"", "{\"actions\": {}}", "{\"actions\": \"read\"}"})
    EXPECT_FALSE(read_log(whole)) << whole;
}

TEST(Attention, RecordsKeepFirstAppearanceOrder) {
  const Scored g =
      scored(log_of({action("read", "b", ts(0)), action("read", "./b", ts(0)),
                     action("read", "a", ts(0)), action("register_edit", "b", ts(60))}));
  const auto& att = g.att;
  ASSERT_EQ(att.size(), 3u);
  EXPECT_EQ(att[0].path, "b");
  EXPECT_EQ(att[1].path, "./b");
  EXPECT_EQ(att[2].path, "a");
  EXPECT_EQ(att[0].rec.last_ts, NOW);
  EXPECT_EQ(att[0].rec.edits, 1);
}

TEST(Attention, MatchingTargets) {
  mvtest::TempDir dir;
  const std::string root = dir / "proj";
  mvtest::write_file(root + "/src/a.py", "");
  mvtest::write_file(root + "/src/b.py", "");
  mvtest::write_file(root + "/srcx/c.py", "");
  mvtest::symlink(root + "/src/a.py", root + "/alias.py");
  const std::string hot = ts(0);
  auto graph = scored(log_of({
      action("read", "./src/b.py", hot),  // cold alone; counts with the edit of b
      action("register_edit", "src/b.py", hot), action("register_edit", "src/a.py", hot),
      action("register_edit", "srcx/c.py", hot),
      action("register_edit", root + "/src/gone.py", hot),  // absolute, missing file
  }));
  auto paths_of = [&](const Strings& targets) {
    Strings out;
    for (const auto& e : at_risk(graph, root, fields(targets))) out.push_back(e.path);
    return out;
  };
  ChangeDir here(root);
  EXPECT_EQ(paths_of({"src/b.py"}), Strings{"src/b.py"});  // both records of b count
  EXPECT_EQ(paths_of({"src/a.py", root + "/src/a.py"}), (Strings{"src/a.py", "src/a.py"}));
  EXPECT_EQ(paths_of({"alias.py"}), Strings{"src/a.py"});  // links resolve
  EXPECT_EQ(paths_of({"src/gone.py"}), Strings{root + "/src/gone.py"});
  // A directory covers the files below it, component-wise ("srcx" is not
  // below "src"), each file once, in the order of its first record.
  EXPECT_EQ(paths_of({"src/"}), (Strings{"src/b.py", "src/a.py", root + "/src/gone.py"}));
  EXPECT_EQ(paths_of({"."}), (Strings{"src/b.py", "src/a.py", "srcx/c.py", root + "/src/gone.py"}));
  EXPECT_EQ(paths_of({"nothing/here", "src"}),
            (Strings{"src/b.py", "src/a.py", root + "/src/gone.py"}));
  {
    ChangeDir sub(root + "/src");  // relative targets resolve against the working directory
    EXPECT_EQ(paths_of({"a.py"}), Strings{"src/a.py"});
  }

  // The verdict's view: the best entries by score, stably, and the count.
  wl::PathResolver resolver;
  auto ranked = wl::rank_at_risk(graph.att, {root}, fields({".", ".", "src/a.py"}), 4, resolver);
  EXPECT_EQ(ranked.count, 9u);
  Strings top;
  for (const auto& e : ranked.top) top.push_back(e.path);
  EXPECT_EQ(top, (Strings{"src/b.py", "src/b.py", "src/a.py", "srcx/c.py"}));
}

TEST(Attention, RankingMatchesSortingTheWholeList) {
  mvtest::TempDir dir;
  const std::string root = dir.path;
  std::vector<std::string> actions;
  // Scores 8, 4, 8, about 5.3, 4 and 8 (ties), under two directories.
  const char* files[] = {"d1/a", "d1/b", "d2/c", "d2/d", "d1/e", "d2/f"};
  const std::int64_t ages[] = {0, 3600, 0, 2170, 3600, 0};
  for (int i = 0; i < 6; ++i) {
    mvtest::write_file(root + "/" + files[i], "");
    actions.push_back(action("register_edit", files[i], ts(ages[i])));
  }
  auto graph = scored(log_of(actions));
  for (const Strings& targets :
       {Strings{"d1", "d2"}, Strings{"d2", "d1", "d2"}, Strings{"d1/e", "d1", "d1"}}) {
    Strings targets_abs;
    for (const auto& t : targets) targets_abs.push_back(root + "/" + t);
    auto all = at_risk(graph, root, fields(targets_abs));
    std::stable_sort(all.begin(), all.end(),
                     [](const auto& a, const auto& b) { return a.rec.score > b.rec.score; });
    for (std::size_t keep : {1u, 4u, 20u}) {
      wl::PathResolver resolver;
      auto ranked = wl::rank_at_risk(graph.att, {root}, fields(targets_abs), keep, resolver);
      EXPECT_EQ(ranked.count, all.size());
      ASSERT_EQ(ranked.top.size(), std::min(keep, all.size()));
      for (std::size_t i = 0; i < ranked.top.size(); ++i)
        EXPECT_EQ(ranked.top[i].path, all[i].path);
    }
  }
}

TEST(Attention, DataDirectorySearch) {
  mvtest::TempDir dir;
  const std::string outer = dir / "outer";
  const std::string inner = outer + "/pkg/inner";
  mvtest::write_file(outer + "/.tandrel/chat_action_graph.json", "{}");
  mvtest::write_file(inner + "/.tandrel/chat_action_graph.json", "{}");
  mvtest::write_file(inner + "/src/x.py", "");
  mvtest::make_dirs(outer + "/pkg/.tandrel");  // a data directory without the log
  mvtest::make_dirs(dir / "elsewhere/.tandrel");
  mvtest::symlink(outer, dir / "alias");
  const std::string o = outer + "/.tandrel", in = inner + "/.tandrel";
  // last changed at `t`
  auto changed = [](const std::string& data_dir, std::time_t t) {
    const struct timespec when[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (data_dir + "/chat_action_graph.json").c_str(), when, 0), 0);
  };
  changed(o, 1000);
  changed(in, 1000);

  ChangeDir here(outer + "/pkg");
  struct Case {
    const char* what;
    Strings targets;
    std::string own;
    Strings want;
  } cases[] = {
      // every log above a target, not only the nearest; of logs no list
      // names and changed at the same time, the nearest first
      {"a nested project's log does not hide the outer one", {inner + "/src/x.py"}, "", {in, o}},
      {"relative to the process's directory", {"inner/src/x.py"}, "", {in, o}},
      {"a target that is a directory is searched from inside", {inner}, "", {in, o}},
      {"the recorder's log first, each log once", {inner + "/src/x.py"}, o, {o, in}},
      {"a log reached through a link is the same log",
       {dir / "alias/pkg/inner/src/x.py"},
       o,
       {o, in}},
      {"the recorder's log counts without a target below it", {dir / "elsewhere"}, in, {in}},
      {"no target, no recorder's log: none", {}, "", {}},
      {"a recorder's directory without a log is none", {}, dir / "elsewhere/.tandrel", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(data_dirs(c.targets, c.own), c.want);
  }
  // The most recently recorded come first: of the logs no list names, the
  // last changed; before them those the list of known logs names, in its
  // order (newest first), whatever their distance.
  changed(o, 2000);
  EXPECT_EQ(data_dirs({inner + "/src/x.py"}), (Strings{o, in}));
  EXPECT_EQ(data_dirs({inner + "/src/x.py"}, in), (Strings{in, o}));  // the recorder's own first
  wl::PathResolver resolver;
  EXPECT_EQ(wl::find_data_dirs(fields({inner + "/src/x.py"}), "", resolver, {dir / "gone", in}),
            (Strings{in, o}));
  EXPECT_EQ(wl::find_data_dirs(fields({outer}), "", resolver, {o, in}), (Strings{o, in}));
  EXPECT_EQ(wl::find_data_dirs(fields({outer}), "", resolver, {in, o}), (Strings{in, o}));
}

// Records of several logs add up as the records of one log do: a file the
// outer project's log names and a nested project's log names too is one
// file, listed under the path of its latest action.
TEST(Attention, RecordsOfSeveralLogsAddUp) {
  mvtest::TempDir dir;
  const std::string outer = dir / "outer", inner = outer + "/inner";
  mvtest::write_file(inner + "/lib/app.js", "");
  mvtest::write_file(inner + "/lib/util.js", "");
  wl::LogView logs[] = {
      parsed(log_of(
          {action("read", "inner/lib/app.js", ts(0)), action("read", "inner/lib/util.js", ts(0))})),
      parsed(log_of({action("read", "lib/app.js", ts(0))})),
  };
  std::vector<wl::LogView> views;
  for (auto& l : logs) views.push_back(std::move(l));
  const auto records = wl::score_logs(views, NOW);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].log, 1u);
  const Strings roots{outer, inner};
  wl::PathResolver resolver;
  // each log alone holds one read (2.0, cold); together, two (hot)
  auto got = wl::find_at_risk(records, roots, fields({inner + "/lib"}), resolver);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].path, "lib/app.js");  // the later log's action is the later one
  EXPECT_EQ(got[0].rec.reads, 2);
  EXPECT_DOUBLE_EQ(got[0].rec.score, 4.0);
  auto ranked = wl::rank_at_risk(records, roots, fields({inner}), 4, resolver);
  EXPECT_EQ(ranked.count, 1u);
  EXPECT_EQ(ranked.hot, Strings{mv::fs::resolve(inner + "/lib/app.js")});
  EXPECT_TRUE(wl::any_hot(records, roots));
  EXPECT_FALSE(wl::any_hot(records, Strings{outer, dir / "other"}));
}

// Whether a target names a directory or a path inside it, or is a pattern
// that can match one of those (the shell's rules for a leading "."); a
// directory above it does not count, but it does reach it.
TEST(Attention, TargetsCoveringADirectory) {
  const std::string d = "/p/.tandrel";
  struct Case {
    std::string path;
    bool pattern;
    std::size_t prefix;
    bool covers;
    bool reaches;  // also a directory above, or a pattern that can match one
  } cases[] = {
      {"/p/.tandrel", false, 0, true, true},
      {"/p/.tandrel/chat_action_graph.json", false, 0, true, true},
      {"/p", false, 0, false, true},
      {"/", false, 0, false, true},
      {"/p/.tandrel.bak", false, 0, false, false},
      {"/p/src", false, 0, false, false},
      {"/p/.*", true, 2, true, true},
      {"/p/.t*", true, 2, true, true},
      {"/p/*", true, 2, false, false},
      {"/p/.tandrel/*", true, 11, true, true},
      {"/p/.tandrel/sub/*", true, 15, true, true},
      {"/p/.[t]andrel/*.json", true, 2, true, true},
      {"/p/.x*/*.json", true, 2, false, false},
      {"/*", true, 1, false, true},
      {"/[p]", true, 1, false, true},
      {"/[p]/.tandre[l]", true, 1, true, true},
      {"/q/*", true, 2, false, false},
      {"/*/src", true, 1, false, false},
      {"/[q]", true, 1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(wl::covers({c.path, c.pattern, c.prefix}, d), c.covers);
    EXPECT_EQ(wl::reaches({c.path, c.pattern, c.prefix}, d), c.reaches);
  }
}

TEST(Attention, ReadingTheLog) {
  mvtest::TempDir dir;
  const std::string d = dir / ".tandrel";
  const std::string f = d + "/chat_action_graph.json";
  mvtest::make_dirs(d);
  EXPECT_EQ(wl::read_attention_log(d, 100).state, wl::LogState::Missing);
  const char* unreadable[] = {
      "", "{", "\xEF\xBB\xBF{}", "{\"a\": \"\xFF\"}", "x{}", "{\"actions\": [} x"};
  for (const char* text : unreadable) {
    mvtest::write_file(f, text);
    const wl::LogRead r = wl::read_attention_log(d, 100);
    EXPECT_EQ(r.state, wl::LogState::Damaged) << text;
    EXPECT_FALSE(r.view);
  }
  mvtest::write_file(f, std::string(100000, '[') + std::string(100000, ']'));
  EXPECT_FALSE(wl::read_attention_log_view(d));  // nested beyond the reader's depth
  mvtest::write_file(f, std::string(500, '[') + std::string(500, ']'));
  EXPECT_FALSE(wl::read_attention_log_view(d));  // no object at its top
  const std::string good =
      log_of({action("read", "a", ts(0)), action("register_edit", "b", ts(0))});
  // Text after the document (an appended line, a second document, a NUL, an
  // unclosed string) is not read: the document is.
  for (const std::string& after :
       {std::string(), std::string("x\n"), std::string(" {\"actions\": []}"), std::string("\0", 1),
        std::string("\"open"), std::string("]]")}) {
    mvtest::write_file(f, good + after);
    SCOPED_TRACE(after);
    const wl::LogRead r = wl::read_attention_log(d, 1000);
    ASSERT_EQ(r.state, wl::LogState::Read);
    EXPECT_EQ(r.bytes, good.size() + after.size());
    ASSERT_EQ(r.view->actions.size(), 2u);
    EXPECT_EQ(r.view->actions[1].file, "b");
  }
  // Beyond the bytes the reader may spend it is not read at all.
  mvtest::write_file(f, good);
  EXPECT_EQ(wl::read_attention_log(d, good.size() - 1).state, wl::LogState::TooLarge);
  EXPECT_EQ(wl::read_attention_log(d, good.size()).state, wl::LogState::Read);
  ::unlink(f.c_str());
  ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);  // a FIFO neither hangs nor reads as a log
  EXPECT_EQ(wl::read_attention_log(d, 100).state, wl::LogState::Damaged);
}

// Of a log's counted actions the newest are kept, as the recorder keeps
// them: the latest times, of equal times the later ones, in their order;
// what is left is counted. Uncounted actions neither count nor take room.
TEST(Attention, ALogKeepsItsNewestActions) {
  struct Case {
    std::vector<std::pair<const char*, int>> actions;  // (file, time); file "-" is uncounted
    std::size_t keep;
    Strings kept;
    std::size_t left;
  } cases[] = {
      {{{"a", 5}, {"b", 1}, {"c", 5}, {"d", 3}, {"e", 5}}, 3, {"a", "c", "e"}, 2},
      {{{"a", 9}, {"b", 3}, {"c", 5}}, 2, {"a", "c"}, 1},  // in the log's order
      {{{"a", 5}, {"b", 5}, {"c", 5}, {"d", 5}}, 2, {"c", "d"}, 2},  // equal times: the later
      {{{"a", 1}, {"-", 9}, {"b", 2}, {"-", 9}}, 1, {"b"}, 1},
      {{{"a", 1}, {"-", 9}, {"b", 2}}, 2, {"a", "b"}, 0},
  };
  mvtest::TempDir dir;
  for (const auto& c : cases) {
    std::vector<std::string> actions;
    for (const auto& [file, t] : c.actions)
      actions.push_back(std::string(file) == "-" ? action("summary", "x", std::to_string(t))
                                                 : action("read", file, std::to_string(t)));
    const std::string text = log_of(actions);
    SCOPED_TRACE(text);
    mvtest::write_file(dir / std::string(wl::ATTENTION_FILE), text);
    const wl::LogRead r = wl::read_attention_log(dir.path, 1000, c.keep);
    ASSERT_EQ(r.state, wl::LogState::Read);
    Strings kept;
    for (const auto& a : r.view->actions) kept.push_back(std::string(a.file));
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(r.left, c.left);
  }
  // Many of one time, a few of them kept: the last ones.
  std::vector<std::string> same;
  for (int i = 0; i < 40; ++i) same.push_back(action("read", "f" + std::to_string(i), ts(60)));
  mvtest::write_file(dir / std::string(wl::ATTENTION_FILE), log_of(same));
  const wl::LogRead r = wl::read_attention_log(dir.path, 100000, 5);
  ASSERT_EQ(r.state, wl::LogState::Read);
  Strings kept;
  for (const auto& a : r.view->actions) kept.push_back(std::string(a.file));
  EXPECT_EQ(kept, (Strings{"f35", "f36", "f37", "f38", "f39"}));
}

// A log far longer than what is kept is cut back while it is read: the
// newest of the whole still stay, wherever they stand (times in no order,
// many equal), read as a document and in one pass alike (the second text is
// padded past the size from which a log is walked).
TEST(Attention, ALogCutWhileReadKeepsItsNewest) {
  std::vector<std::string> actions;
  std::vector<std::pair<int, int>> order;  // (time, position)
  for (int i = 0; i < 30000; ++i) {
    const int t = (i * 7919) % 1000;  // each time 30 times, scattered
    actions.push_back(action("read", "f" + std::to_string(i), std::to_string(t)));
    order.push_back({t, i});
  }
  const std::size_t keep = 50;
  std::sort(order.begin(), order.end(), std::greater<>());
  order.resize(keep);
  std::sort(order.begin(), order.end(), [](auto a, auto b) { return a.second < b.second; });
  Strings want;
  for (const auto& o : order) want.push_back("f" + std::to_string(o.second));
  const std::string text = log_of(actions);
  mvtest::TempDir dir;
  for (const std::string& t : {text, text + std::string(9u << 20, ' ')}) {
    SCOPED_TRACE(t.size());
    mvtest::write_file(dir / std::string(wl::ATTENTION_FILE), t);
    const wl::LogRead r = wl::read_attention_log(dir.path, 64u << 20, keep);
    ASSERT_EQ(r.state, wl::LogState::Read);
    Strings kept;
    for (const auto& a : r.view->actions) kept.push_back(std::string(a.file));
    EXPECT_EQ(kept, want);
    EXPECT_EQ(r.left, 30000 - keep);
  }
}

// A large log is read in one pass rather than as a document: what it
// counts, and whether it is damaged, are the same. Each text is read as it
// is and with 8 MiB of blanks after it (which only make it large).
TEST(Attention, ALargeLogReadsAsASmallOneDoes) {
  const std::string good = action("read", "a", ts(0));
  const std::string cases[] = {
      log_of({good, action("register_edit", "b/c", "\"1700000001\""), "[1, 2]", "null", "{}"}),
      // repeated members: the last counts
      log_of({R"({"kind": "read", "kind": "register_edit", "ts": 1.5e9, "payload": {"file": "d"},)"
              R"( "payload": {"file": "e", "file": "f"}})"}),
      R"({"actions": [{"kind": "read", "payload": {"file": "x"}}], "actions": [)" + good + "]}",
      R"({"actions": [)" + good + R"(], "actions": 5})",
      // times of every kind
      log_of({action("read", "t1", "true"), action("read", "t2", "[]"), action("read", "t3", "{}"),
              action("read", "t4", "[1]"), action("read", "t5", "{\"a\": 1}"),
              action("read", "t6", "18446744073709551615"), action("read", "t7", "-0.0"),
              action("read", "t8", "9223372036854775807"), action("read", "t9", "\"x\""),
              action("read", "t10", "\"\""), action("read", "t11", "1e5"),
              action("read", "t12", "null"), action("read", "t13", "-9223372036854775808")}),
      // escapes, a NUL, a lone surrogate, values no strict reader takes
      log_of({R"({"kind": "re\u0061d", "ts": 1, "payload": {"f\u0069le": "\u00e9"}})",
              action("read", "q\\u0000", "1"), action("read", "i\\ud800", "1"),
              action("read", "n", "NaN"), action("read", "k", "99999999999999999999999")}),
      log_of({action("read", "", "1"), R"({"kind": 5, "payload": {"file": "p"}})",
              R"({"kind": "read", "ts": 1, "payload": "o"})"}),
      // damaged, or with text after the document
      "[1, 2]", log_of({good}) + "x\n", log_of({good}) + "]]", "{\"actions\": [} x",
      log_of({good}).substr(0, 20), log_of({action("read", "m", "-1e400")}),
      R"({"a": [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]], "actions": [)" +
          good + "]}",
  };
  mvtest::TempDir dir;
  auto read = [&](const std::string& text) {
    mvtest::write_file(dir / std::string(wl::ATTENTION_FILE), text);
    const wl::LogRead r = wl::read_attention_log(dir.path, 64u << 20);
    std::string out = std::to_string(static_cast<int>(r.state));
    if (r.view)
      for (const auto& a : r.view->actions)
        out += " " + std::to_string(a.weight) + (a.read ? "r " : "e ") + std::to_string(a.ts) +
               " " + std::string(a.file);
    return out;
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    const std::string small = read(text);
    EXPECT_EQ(read(text + std::string(9u << 20, ' ')), small);
  }
  // (what the document reader counts, for a few of them)
  EXPECT_EQ(read(cases[1]), "0 8e 1500000000 f");
  EXPECT_EQ(read(cases[3]), std::to_string(static_cast<int>(wl::LogState::Damaged)));
}

TEST(Attention, DepthLimitIsExact) {
  // An action beside a member nested `depth` levels in all (the log's own
  // object is the first); the log reads up to the JSON layer's limit and not
  // one level beyond, whether or not it needs mending.
  auto log_at = [](int depth, const std::string& extra) {
    const std::string a = "{\"kind\": \"read\", \"ts\": 1, \"payload\": {\"file\": \"a.py\"}}";
    return "{\"x\": " + std::string(depth - 1, '[') + std::string(depth - 1, ']') +
           ", \"actions\": [" + a + extra + "]}";
  };
  mvtest::TempDir dir;
  const std::string d = dir / ".tandrel";
  mvtest::make_dirs(d);
  const int limit = mv::json::MAX_DEPTH;
  const struct {
    int depth;
    std::string extra;
    bool readable;
  } cases[] = {
      {limit, "", true},
      {limit + 1, "", false},
      {limit, ", {\"ts\": NaN}", true},
      {limit + 1, ", {\"ts\": NaN}", false},
      {limit - 1, ", {\"s\": \"" + std::string(2000, '[') + "\"}", true},  // brackets in text
  };
  for (const auto& c : cases) {
    const std::string text = log_at(c.depth, c.extra);
    mvtest::write_file(d + "/chat_action_graph.json", text);
    auto log = wl::read_attention_log_view(d);
    ASSERT_EQ(log.has_value(), c.readable) << c.depth << c.extra;
    if (c.readable) {
      ASSERT_EQ(log->actions.size(), 1u);
      EXPECT_EQ(log->actions[0].file, "a.py");
    }
  }
}

TEST(Attention, NormalizeTarget) {
  mvtest::TempDir dir;
  ChangeDir here(dir.path);
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(wl::normalize_target("a/./b/../c"), dir.path + "/a/c");
  EXPECT_EQ(wl::normalize_target("~/x"), mv::fs::resolve(std::string(home) + "/x"));
  EXPECT_EQ(wl::normalize_target("~no-such-user-here/x"), "~no-such-user-here/x");
  EXPECT_EQ(wl::normalize_target(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(Attention, HotFromExactlyFour) {
  mvtest::TempDir dir;
  auto graph = scored(log_of({action("register_edit", "four", ts(3600)),
                              action("read", "under", ts(1)), action("read", "under", ts(0))}));
  Strings hot;
  for (const auto& e : at_risk(graph, dir.path, fields({dir / "four", dir / "under"})))
    hot.push_back(e.path);
  EXPECT_EQ(hot, Strings{"four"});
}

// The reading rules on the shapes of values other tools may write: repeated
// keys take the last value, each "ts" form converts or skips its action.
using Got = std::vector<std::tuple<std::string, std::int64_t, int>>;  // file, ts, weight
struct ValueCase {
  std::string log;
  Got want;
};
const std::vector<ValueCase>& log_value_cases() {
  static const std::vector<ValueCase> cases = {
      {R"({"actions": [{"kind": "read", "ts": 5, "payload": {"file": "a", "file": "b"}, "kind": "register_edit"}]})",
       {{"b", 5, 8}}},
      {R"({"actions": [{"kind": "read", "ts": 1}], "actions": [{"kind": "read", "ts": 2, "payload": {"file": "z"}}]})",
       {{"z", 2, 2}}},
      {R"({"actions": [{"kind": "read", "ts": true, "payload": {"file": "a"}},
                       {"kind": "read", "ts": false, "payload": {"file": "a"}},
                       {"kind": "read", "ts": "", "payload": {"file": "a"}},
                       {"kind": "read", "ts": " -12 ", "payload": {"file": "a"}},
                       {"kind": "read", "ts": [], "payload": {"file": "a"}},
                       {"kind": "read", "ts": {}, "payload": {"file": "a"}},
                       {"kind": "read", "ts": [0], "payload": {"file": "a"}},
                       {"kind": "read", "ts": -0.0, "payload": {"file": "a"}},
                       {"kind": "read", "ts": -3.9, "payload": {"file": "a"}},
                       {"kind": "read", "ts": 9223372036854775807, "payload": {"file": "a"}},
                       {"kind": "read", "ts": 9223372036854775808, "payload": {"file": "a"}},
                       {"kind": "read", "ts": -9223372036854775808, "payload": {"file": "a"}},
                       {"kind": "read", "ts": 9.3e18, "payload": {"file": "a"}},
                       {"kind": "read", "ts": null, "payload": {"file": "a"}},
                       {"kind": "read_cache_hit", "payload": {"file": "\u00e9\ud83d\ude00"}},
                       {"kind": "edit_observation", "ts": 1, "payload": {"file": null}},
                       {"kind": 1, "ts": 1, "payload": {"file": "a"}},
                       7, [], "x"]})",
       {{"a", 1, 2},
        {"a", 0, 2},
        {"a", 0, 2},
        {"a", -12, 2},
        {"a", 0, 2},
        {"a", 0, 2},
        {"a", 0, 2},
        {"a", -3, 2},
        {"a", INT64_MAX, 2},
        {"a", INT64_MIN, 2},
        {"a", 0, 2},
        {"\u00e9\U0001F600", 0, 1}}},
      // values the reader cannot hold spoil only the action that holds them
      {R"({"actions": [{"kind": "read", "ts": NaN, "payload": {"file": "a"}},
                       {"kind": "read", "ts": -Infinity, "payload": {"file": "a"}},
                       {"kind": "read", "ts": 1, "payload": {"file": "b"}, "note": NaN}]})",
       {{"b", 1, 2}}},
      {R"({"actions": [{"kind": "read", "ts": 123456789012345678901234567890, "payload": {"file": "a"}},
                       {"kind": "read", "ts": -123456789012345678901, "payload": {"file": "a"}},
                       {"kind": "read", "ts": 1, "payload": {"file": "b"}, "size": 1e2}]})",
       {{"b", 1, 2}}},
      {R"({"actions": [{"kind": "read", "ts": 1, "payload": {"file": "a\ud800"}},
                       {"kind": "re\udc00ad", "ts": 1, "payload": {"file": "a"}},
                       {"kind": "read", "ts": "1\ud800", "payload": {"file": "a"}},
                       {"kind": "read", "ts": 2, "payload": {"file": "b", "why": "\udfff\ud800"}},
                       {"kind": "read", "ts": 3, "payload": {"file": "c\ud83d\ude00"}}]})",
       {{"b", 2, 2}, {"c\U0001F600", 3, 2}}},
  };
  return cases;
}

Got counted(const wl::LogView& log) {
  Got got;
  for (const auto& a : log.actions) got.emplace_back(std::string(a.file), a.ts, a.weight);
  return got;
}

TEST(Attention, LogValueRules) {
  for (const auto& c : log_value_cases()) {
    SCOPED_TRACE(c.log);
    EXPECT_EQ(counted(parsed(c.log)), c.want);
  }
  // Numbers beyond the double range are not JSON any reader here takes.
  EXPECT_FALSE(read_log(R"({"actions": [], "x": 1e400})"));
  EXPECT_FALSE(read_log(R"([{"actions": []}])"));
  EXPECT_FALSE(read_log(R"({"actions": {"kind": "read"}})"));
}

// The recorder reads a log by the same rules: what it keeps of a log is what
// the guard counts in it, less what the last day no longer holds, and so the
// guard counts the same before and after a record. (At time 0 the day holds
// every time of the table but the least.)
TEST(Attention, TheRecorderReadsByTheSameRules) {
  for (const std::int64_t now : {std::int64_t{0}, std::int64_t{3}, NOW}) {
    for (const auto& c : log_value_cases()) {
      SCOPED_TRACE(std::to_string(now) + ": " + c.log);
      mvtest::TempDir dir;
      mvtest::write_file(dir / std::string(wl::ATTENTION_FILE), c.log);
      EXPECT_EQ(wl::record_action(dir.path, "read", "new", now), "");
      Got want;
      for (const auto& w : c.want)
        if (static_cast<__int128>(now) - std::get<1>(w) <= wl::KEEP_SECONDS) want.push_back(w);
      want.emplace_back("new", now, 2);
      auto view = wl::read_attention_log_view(dir.path);
      ASSERT_TRUE(view);
      EXPECT_EQ(counted(*view), want);
    }
  }
}

// Records resolve through their directories: a link among many records of
// one directory, a linked directory, and a link to a directory outside.
TEST(Attention, ManyRecordsResolveThroughTheirDirectories) {
  mvtest::TempDir dir;
  const std::string root = dir / "proj";
  std::vector<std::string> actions;
  for (int i = 0; i < 40; ++i) {
    const std::string f = "big/f" + std::to_string(i) + ".py";
    mvtest::write_file(root + "/" + f, "");
    actions.push_back(action("register_edit", f, ts(0)));
  }
  mvtest::write_file(root + "/real/target.py", "");
  mvtest::symlink(root + "/real/target.py", root + "/big/zlink.py");
  mvtest::symlink(root + "/real", root + "/big/linkdir");
  actions.push_back(action("register_edit", "big/zlink.py", ts(0)));
  actions.push_back(action("register_edit", "big/linkdir/other.py", ts(0)));
  actions.push_back(action("register_edit", "big/missing/../f1.py", ts(0)));
  auto graph = scored(log_of(actions));
  auto hits = [&](const std::string& target) {
    Strings out;
    for (const auto& e : at_risk(graph, root, fields({target}))) out.push_back(e.path);
    return out;
  };
  EXPECT_EQ(hits(root + "/real/target.py"), Strings{"big/zlink.py"});
  EXPECT_EQ(hits(root + "/real/other.py"), Strings{"big/linkdir/other.py"});
  EXPECT_EQ(hits(root + "/big/f7.py"), Strings{"big/f7.py"});
  EXPECT_EQ(hits(root + "/real").size(), 2u);
  EXPECT_EQ(hits(root + "/big").size(), 40u);  // the links lead out of it
}

TEST(Attention, PatternsMatchAsTheShellDoes) {
  mvtest::TempDir dir;
  const std::string root = dir / "proj";
  const char* files[] = {"src/a.py",  "src/b.txt",     "src/.hidden.py", "src/sub/c.py",
                         "build/x.o", "build/obj/y.o", "build/.cache/z", "lib[1]/d.py",
                         "lib1/e.py", "s*c/f.py"};
  std::vector<std::string> actions;
  for (const char* f : files) {
    mvtest::write_file(root + "/" + f, "");
    actions.push_back(action("register_edit", f, ts(0)));
  }
  auto graph = scored(log_of(actions));
  auto hits = [&](const std::string& pattern) {
    Strings out;
    wl::PathResolver resolver(root);
    for (const auto& e : wl::find_at_risk(graph.att, {root}, {{pattern, true, true}}, resolver))
      out.push_back(e.path);
    return out;
  };
  EXPECT_EQ(hits("src/*.py"), Strings{"src/a.py"});  // no hidden file, no crossing "/"
  EXPECT_EQ(hits("src/.*"), Strings{"src/.hidden.py"});
  EXPECT_EQ(hits("src/*"), (Strings{"src/a.py", "src/b.txt", "src/sub/c.py"}));
  EXPECT_EQ(hits("build/*"), (Strings{"build/x.o", "build/obj/y.o"}));  // below matched dirs
  EXPECT_EQ(hits("*/*.o"), Strings{"build/x.o"});
  EXPECT_EQ(hits("s?c/a.p[xy]"), Strings{"src/a.py"});
  EXPECT_EQ(hits("lib\\[1\\]/*"), Strings{"lib[1]/d.py"});  // escaped: literal brackets
  EXPECT_EQ(hits("lib[1]/*"), Strings{"lib1/e.py"});
  EXPECT_EQ(hits("s\\*c/*"), Strings{"s*c/f.py"});
  EXPECT_EQ(hits(root + "/src/sub/*"), Strings{"src/sub/c.py"});
  EXPECT_EQ(hits("./src/../build/obj/*"), Strings{"build/obj/y.o"});
  EXPECT_EQ(hits("none/*"), Strings{});
}

// A path of hundreds of thousands of components resolves, searches and
// matches in linear time (the figures are the benchmark's).
TEST(Attention, VeryLongPathsFinish) {
  mvtest::TempDir dir;
  mvtest::write_file(dir / ".tandrel/chat_action_graph.json",
                     log_of({action("register_edit", "a", ts(0))}));
  std::string deep = dir.path;
  for (int i = 0; i < 262144; ++i) deep += "/x";
  EXPECT_EQ(data_dirs({deep}), Strings{dir / ".tandrel"});
  wl::PathResolver resolver(dir.path);
  EXPECT_EQ(resolver.target({deep, false, false}).path, deep);
  auto graph = scored(log_of({action("register_edit", "a", ts(0))}));
  EXPECT_TRUE(wl::find_at_risk(graph.att, {dir.path},
                               {{deep, false, true}, {deep + "/*", true, true}}, resolver)
                  .empty());
}

// A file target alone is looked up by its directory and name; after a
// directory target the same file is found among every record's built path.
// Both must agree, and find what resolving each record would: links among
// many records and among few, a linked directory, ".." after a link, the
// same file named several ways (they count together, under the latest
// naming), and roots that
// are not plain.
TEST(Attention, FileLookupAgreesWithEveryRecordResolved) {
  mvtest::TempDir dir;
  const std::string proj = dir / "proj";
  for (int i = 0; i < 20; ++i) mvtest::write_file(proj + "/big/f" + std::to_string(i) + ".py", "");
  for (const char* f :
       {"small/s.py", "small/t.py", "real/sub/x.py", "real/sub/v.py", "real/y.py", "y.py"})
    mvtest::write_file(proj + "/" + f, "");
  mvtest::write_file(dir / "outside/o.py", "");
  mvtest::make_dirs(dir / "away");
  mvtest::make_dirs(dir / "empty");
  mvtest::symlink("../small/s.py", proj + "/big/alias.py");
  mvtest::symlink("loop.py", proj + "/big/loop.py");
  mvtest::symlink("../big/f3.py", proj + "/small/l.py");
  mvtest::symlink(proj + "/real/sub", proj + "/linkdir");
  mvtest::symlink(proj, dir / "rootlink");

  const std::string hot = ts(0), cold = ts(36000);
  std::vector<std::string> actions;
  for (int i = 0; i < 20; ++i)
    actions.push_back(action("register_edit", "big/f" + std::to_string(i) + ".py", hot));
  for (const char* f : {"big/alias.py", "big/loop.py", "small/l.py", "linkdir/../y.py", "y.py",
                        "linkdir/x.py", "real/sub/v.py", "big/./f5.py", "gone/z.py", "small//s.py",
                        "real/sub/x.py", "linkdir/v.py"})
    actions.push_back(action("register_edit", f, hot));
  actions.push_back(action("read", "small/t.py", cold));  // first, cold: counts with the rest
  for (const std::string& f : {std::string("./small/t.py"), std::string("small//t.py"),
                               proj + "/small/t.py", dir / "outside/o.py"})
    actions.push_back(action("register_edit", f, hot));
  auto graph = scored(log_of(actions));

  const Strings targets = {"big/f3.py",    "big/f5.py",     "big/alias.py", "big/loop.py",
                           "small/s.py",   "small/t.py",    "small/l.py",   "real/y.py",
                           "y.py",         "real/sub/x.py", "linkdir/x.py", "real/sub/v.py",
                           "linkdir/v.py", "gone/z.py",     "big/none.py",  "../outside/o.py"};
  auto found = [&](const std::string& root, const Strings& paths) {
    wl::PathResolver resolver(proj);
    Strings out;
    for (const auto& e : wl::find_at_risk(graph.att, {root}, fields(paths), resolver))
      out.push_back(e.path);
    return out;
  };
  ChangeDir here(dir / "away");
  for (const std::string& root :
       {proj, dir / "away/../proj", std::string("../proj"), dir / "rootlink"}) {
    for (const auto& t : targets) {
      const Strings alone = found(root, {t});
      EXPECT_EQ(alone, found(root, {dir / "empty", t})) << root << " " << t;
      if (root != proj) EXPECT_EQ(alone, found(proj, {t})) << root << " " << t;
    }
  }
  const std::vector<std::pair<std::string, Strings>> expected = {
      {"big/f3.py", {"small/l.py"}},       // the link to it came later
      {"big/f5.py", {"big/./f5.py"}},      // so did its spelling with "."
      {"small/s.py", {"small//s.py"}},     // a link among many records
      {"big/alias.py", {"small//s.py"}},   // the target resolves through it too
      {"big/loop.py", {"big/loop.py"}},    // a loop stays where it is
      {"real/y.py", {"linkdir/../y.py"}},  // ".." after the link, not before
      {"y.py", {"y.py"}},
      {"real/sub/x.py", {"real/sub/x.py"}},    // two directories, one place:
      {"linkdir/v.py", {"linkdir/v.py"}},      // the latest naming shows
      {"small/t.py", {proj + "/small/t.py"}},  // the cold first naming no longer masks it
      {"gone/z.py", {"gone/z.py"}},
      {"big/none.py", {}},
      {"../outside/o.py", {dir / "outside/o.py"}},
  };
  for (const auto& [t, want] : expected) EXPECT_EQ(found(proj, {t}), want) << t;
}

// Records whose paths resolve to one file count as one: scores, reads and
// edits add up, and the file is listed once under the path of its latest
// action (the latest time; of equal times, the later in the log).
TEST(Attention, RecordsNamingOneFileCountTogether) {
  mvtest::TempDir dir;
  const std::string root = dir / "proj";
  mvtest::write_file(root + "/src/app.py", "");
  mvtest::write_file(root + "/src/other.py", "");
  mvtest::symlink(root + "/src", root + "/alias");
  mvtest::symlink(root + "/src/app.py", root + "/ln.py");
  struct Case {
    const char* what;
    Strings log;  // "kind file age" per action
    Strings targets;
    // path, score, reads, edits, last_ts age; empty when nothing is hot
    std::vector<std::tuple<std::string, double, int, int, std::int64_t>> want;
  } cases[] = {
      {"a cold read through a linked directory does not mask three edits",
       {"read alias/app.py 0", "register_edit src/app.py 0", "register_edit src/app.py 0",
        "register_edit src/app.py 0"},
       {"src", "src/app.py", "alias/app.py", "ln.py"},
       {{"src/app.py", 26, 1, 3, 0},
        {"src/app.py", 26, 1, 3, 0},
        {"src/app.py", 26, 1, 3, 0},
        {"src/app.py", 26, 1, 3, 0}}},
      {"two cold spellings make one hot file, named as last read",
       {"read src/app.py 0", "read ./alias/app.py 0"},
       {"src/app.py"},
       {{"./alias/app.py", 4, 2, 0, 0}}},
      {"of one second, the spelling read last names the file",
       {"read src/app.py 0", "read ./alias/app.py 0", "read src/app.py 0"},
       {"src/app.py"},
       {{"src/app.py", 6, 3, 0, 0}}},
      {"the latest time names the file, not the place in the log",
       {"read ln.py 0", "register_edit src//app.py 60"},
       {"alias"},
       {{"ln.py", 2 + 8 * std::pow(2.0, -60.0 / 3600), 1, 1, 0}}},
      {"an absolute spelling and a pattern",
       {"register_edit " + root + "/src/app.py 120", "read src/./app.py 0", "read src/other.py 0"},
       {"alias/*.py"},
       {{"src/./app.py", 2 + 8 * std::pow(2.0, -120.0 / 3600), 1, 1, 0}}},
      {"other files stay apart", {"read src/app.py 0", "read src/other.py 0"}, {"src"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> actions;
    for (const auto& a : c.log) {
      const std::size_t s1 = a.find(' '), s2 = a.rfind(' ');
      actions.push_back(
          action(a.substr(0, s1), a.substr(s1 + 1, s2 - s1 - 1), ts(std::stoll(a.substr(s2 + 1)))));
    }
    auto graph = scored(log_of(actions));
    std::vector<wl::Target> targets;
    for (const auto& t : c.targets)
      targets.push_back({root + "/" + t, t.find('*') != std::string::npos, true});
    auto got = at_risk(graph, root, targets);
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      const auto& [path, score, reads, edits, age] = c.want[i];
      EXPECT_EQ(got[i].path, path);
      EXPECT_NEAR(got[i].rec.score, score, 1e-9);
      EXPECT_EQ(got[i].rec.reads, reads);
      EXPECT_EQ(got[i].rec.edits, edits);
      EXPECT_EQ(got[i].rec.last_ts, NOW - age);
    }
    wl::PathResolver resolver;
    auto ranked = wl::rank_at_risk(graph.att, {root}, targets, 4, resolver);
    EXPECT_EQ(ranked.count, c.want.size());
    if (!got.empty()) {
      EXPECT_EQ(ranked.top[0].path, got[0].path);
    }
  }
}

// A project rooted at "/": its relative records lie right below the root.
TEST(Attention, ProjectRootedAtTheFileSystemRoot) {
  auto graph = scored(log_of({action("register_edit", "mv-none.txt", ts(0))}));
  auto got = at_risk(graph, "/", fields({"/mv-none.txt"}));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].path, "mv-none.txt");
  EXPECT_EQ(at_risk(graph, "/", fields({"/mv-none.txt/x", "/mv-none"})).size(), 0u);
}

// A pattern that would cost more than its budget covers its whole fixed
// directory: never fewer files than an exact match would find.
TEST(Attention, CostlyPatternsCoverTheirDirectory) {
  mvtest::TempDir dir;
  const std::string root = dir.path;
  mvtest::make_dirs(root + "/src");
  mvtest::make_dirs(root + "/lib");
  std::vector<std::string> actions;
  for (int i = 0; i < 10000; ++i)
    actions.push_back(action(i % 100 ? "read" : "register_edit",
                             (i % 2 ? "src/f" : "lib/f") + std::to_string(i), ts(0)));
  auto graph = scored(log_of(actions));
  const std::string brackets(1u << 20, '[');
  auto count = [&](const std::string& pattern) {
    return at_risk(graph, root, {{root + "/" + pattern, true, true}}).size();
  };
  EXPECT_EQ(count("lib/[[[x"), 0u);  // cheap: matched exactly, and nothing matches
  EXPECT_EQ(count("lib/f[0-9]00"), 9u);
  EXPECT_EQ(count("lib/" + brackets), 100u);  // every hot file below lib/
  EXPECT_EQ(count("src/" + brackets), 0u);    // odd numbers: src/ holds no edit
}
