// Reading the attention log: what counts and what is skipped, the newest
// actions kept, the one-pass walk agreeing with the document reader, the
// depth limit, the value rules, and the recorder reading by the same rules.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "common/json.hpp"
#include "support/test_support.hpp"
#include "wardlet/attention.hpp"
#include "wardlet/attention_cases.hpp"

using namespace attention_cases;

TEST(ActionLog, UncountedAndMalformedActionsAreSkippedOneByOne) {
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

TEST(ActionLog, ReadingTheLog) {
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
TEST(ActionLog, ALogKeepsItsNewestActions) {
  struct Case {
    std::vector<std::pair<const char*, int>> actions;  // (file, time); file "-" is uncounted
    std::size_t keep;
    Strings kept;
    std::size_t left;
  } cases[] = {
      {{{"a", 5}, {"b", 1}, {"c", 5}, {"d", 3}, {"e", 5}}, 3, {"a", "c", "e"}, 2},
      {{{"a", 9}, {"b", 3}, {"c", 5}}, 2, {"a", "c"}, 1},            // in the log's order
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
TEST(ActionLog, ALogCutWhileReadKeepsItsNewest) {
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
TEST(ActionLog, ALargeLogReadsAsASmallOneDoes) {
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
      "[1, 2]",
      log_of({good}) + "x\n",
      log_of({good}) + "]]",
      "{\"actions\": [} x",
      log_of({good}).substr(0, 20),
      log_of({action("read", "m", "-1e400")}),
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

TEST(ActionLog, DepthLimitIsExact) {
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

TEST(ActionLog, LogValueRules) {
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
TEST(ActionLog, TheRecorderReadsByTheSameRules) {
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
