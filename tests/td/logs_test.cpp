// The action log reader, timestamps and the token usage statistics.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/json.hpp"
#include "common/text.hpp"
#include "support/test_support.hpp"
#include "td/td.hpp"

using mv::json::Value;

TEST(TdLogs, Timestamps) {
  EXPECT_EQ(mv::td::format_utc_timestamp(0, 0), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(mv::td::format_utc_timestamp(1772719629, 42513), "2026-03-05T14:07:09.042513+00:00");
  EXPECT_EQ(mv::td::format_utc_timestamp(1772719629, 0), "2026-03-05T14:07:09+00:00");
  EXPECT_EQ(mv::td::format_utc_timestamp(1772719629, 1), "2026-03-05T14:07:09.000001+00:00");
}

TEST(TdLogs, ReadActionEvents) {
  mvtest::TempDir d;
  const std::string p = d / "action_events.jsonl";
  EXPECT_TRUE(mv::td::read_action_events_from(p, 8).empty());
  EXPECT_FALSE(mvtest::exists(p));
  mvtest::write_file(p,
                     "\xEF\xBB\xBF{\"kind\": \"lost\"}\n"
                     "{\"kind\": \"a\"}\n"
                     "   \n\t\n"
                     "{broken\n"
                     "{\"kind\": \"b\"} trailing\n"
                     "  {\"kind\": \"c\"}\t\r\n"
                     "7\n"
                     "{\"kind\": \"d\"}\x0b{\"kind\": \"e\"}\u2028{\"kind\": \"f\", \"n\": NaN}\n");
  auto all = mv::td::read_action_events_from(p, 100);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0]["kind"], "a");
  EXPECT_EQ(all[1]["kind"], "c");
  EXPECT_EQ(all[2]["kind"], "d");
  EXPECT_EQ(all[4]["kind"], "f");
  auto last3 = mv::td::read_action_events_from(p, 3);
  ASSERT_EQ(last3.size(), 3u);
  EXPECT_EQ(last3[0]["kind"], "d");
  EXPECT_TRUE(mv::td::read_action_events_from(p, 0).empty());
  EXPECT_TRUE(mv::td::read_action_events_from(p, -2).empty());
}

// A log that is not a regular file holds no events; a FIFO is not waited on.
// The token statistics still call it an error.
TEST(TdLogs, ALogThatIsNoRegularFileHoldsNoEvents) {
  mvtest::TempDir d;
  const std::string dir = d / "dir", fifo = d / "fifo", sock = d / "sock";
  mvtest::make_dirs(dir);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  mvtest::make_socket(sock);
  for (const std::string& p : {dir, fifo, sock, std::string("/dev/null")}) {
    EXPECT_TRUE(mv::td::read_action_events_from(p, 8).empty()) << p;
    try {
      mv::td::compute_token_stats(p);
      ADD_FAILURE() << "no error for " << p;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "cannot read " + p + ": not a regular file");
    }
  }
}

namespace {

// A log of `head`, then `hole` NUL bytes (a hole of a sparse file, which
// costs no disk), then `tail`.
void write_sparse(const std::string& path, const std::string& head, std::uintmax_t hole,
                  const std::string& tail) {
  mvtest::write_file(path, head);
  std::filesystem::resize_file(path, head.size() + hole);
  std::ofstream(path, std::ios::binary | std::ios::app) << tail;
}

std::vector<std::string> kinds_of(const std::vector<Value>& events) {
  std::vector<std::string> kinds;
  for (const auto& v : events) kinds.push_back(v["kind"].get<std::string>());
  return kinds;
}

}  // namespace

// The log is read back no further than ACTION_LOG_REACH from its end: a line
// that begins there is read, one that begins a byte earlier is not, however
// few events the reach holds.
TEST(TdLogs, ReadingBackStopsAtTheReach) {
  mvtest::TempDir d;
  const std::string p = d / "action_events.jsonl";
  const std::string pre = "{\"kind\": \"pre\"}\n", a = "{\"kind\": \"a\"}\n",
                    b = "{\"kind\": \"b\"}\n";
  const std::uint64_t reach = mv::td::ACTION_LOG_REACH;
  struct Case {
    const char* name;
    std::string head;
    std::uint64_t hole;
    std::vector<std::string> kinds;
  };
  // a, a hole ending in a line break, b: the hole sized so that a begins at
  // the reach, a byte before it or after it.
  const std::uint64_t at_reach = reach - a.size() - 1 - b.size();
  const std::vector<Case> cases = {
      {"a begins at the reach", pre + a, at_reach, {"a", "b"}},
      {"a begins a byte before it", pre + a, at_reach + 1, {"b"}},
      {"a begins a byte after it", pre + a, at_reach - 1, {"a", "b"}},
      {"the line of a begins a byte before it", pre + "x" + a, at_reach, {"b"}},
      {"many events beyond it",
       [&] {
         std::string h;
         for (int i = 0; i < 20; ++i) h += a;
         return h;
       }(),
       reach,
       {"b"}},
  };
  for (const Case& c : cases) {
    write_sparse(p, c.head, c.hole, "\n" + b);
    EXPECT_EQ(kinds_of(mv::td::read_action_events_from(p, 8)), c.kinds) << c.name;
  }
  // The same among ordinary lines, read a block at a time: the reach holds
  // an event x, lines of text that are no events, a blank line that fills it
  // up (or one byte more of it) and an event y.
  const std::string x = "{\"kind\": \"x\"}\n", y = "{\"kind\": \"y\"}\n";
  const std::string text = std::string(1000, 'z') + "\n";
  const std::uint64_t n = (reach - x.size() - y.size()) / text.size();
  const std::size_t fill = static_cast<std::size_t>(reach - x.size() - y.size() - n * text.size());
  for (std::size_t extra : {0, 1}) {
    std::string log = pre + x;
    log.reserve(log.size() + reach + extra);
    for (std::uint64_t i = 0; i < n; ++i) log += text;
    std::string blank(fill + extra, ' ');
    if (!blank.empty()) blank.back() = '\n';
    log += blank + y;
    mvtest::write_file(p, log);
    const std::vector<std::string> want =
        extra ? std::vector<std::string>{"y"} : std::vector<std::string>{"x", "y"};
    EXPECT_EQ(kinds_of(mv::td::read_action_events_from(p, 8)), want) << extra;
  }
}

// With a filter, the reader passes over the events it does not take and
// returns the last ones it does.
TEST(TdLogs, ReadActionEventsWithAFilter) {
  mvtest::TempDir d;
  const std::string p = d / "action_events.jsonl";
  std::string log;
  for (int i = 0; i < 3000; ++i) {
    const std::string project = i % 1000 == 7 ? "/w/a" : "/w/b";
    log += "{\"kind\": \"k" + std::to_string(i) + "\", \"meta\": {\"project\": \"" + project +
           "\"}}\n";
  }
  mvtest::write_file(p, log);
  const mv::td::ActionFilter in_a = [](const Value& ev) {
    return mv::td::action_event_project(ev) == "/w/a";
  };
  EXPECT_EQ(kinds_of(mv::td::read_action_events_from(p, 2, in_a)),
            (std::vector<std::string>{"k1007", "k2007"}));
  EXPECT_EQ(kinds_of(mv::td::read_action_events_from(p, 8, in_a)),
            (std::vector<std::string>{"k7", "k1007", "k2007"}));
  EXPECT_EQ(kinds_of(mv::td::read_action_events_from(p, 1, {})), std::vector<std::string>{"k2999"});
}

TEST(TdLogs, ActionEventProject) {
  struct Case {
    const char* event;
    const char* project;
  };
  const std::vector<Case> cases = {
      {R"({"kind": "edit", "meta": {"project": "/w/shop"}})", "/w/shop"},
      {R"({"meta": {"files": 3, "project": "/w/é"}})", "/w/\xc3\xa9"},
      {R"({"kind": "edit", "meta": {}})", ""},
      {R"({"kind": "edit"})", ""},
      {R"({"meta": null})", ""},
      {R"({"meta": "/w/shop"})", ""},
      {R"({"meta": {"project": ""}})", ""},
      {R"({"meta": {"project": 3}})", ""},
      {R"({"meta": {"project": ["/w/shop"]}})", ""},
      {R"({"project": "/w/shop"})", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mv::td::action_event_project(Value::parse(c.event)), c.project) << c.event;
}

TEST(TdLogs, ActionMetaTextNamesTheProject) {
  struct Case {
    const char* meta;
    const char* project;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"", "", "{}"},
      {"", "/w/shop", R"({"project": "/w/shop"})"},
      {"{}", "/w/shop", R"({"project": "/w/shop"})"},
      {R"({"files": 3, "big": 123456789012345678901})", "/w/shop",
       R"({"files": 3, "big": 123456789012345678901, "project": "/w/shop"})"},
      {R"({"files": 3})", "", R"({"files": 3})"},
      // A project the caller names is kept.
      {R"({"project": "/w/other", "n": 1})", "/w/shop", R"({"project": "/w/other", "n": 1})"},
      {R"({"project": null})", "/w/shop", R"({"project": null})"},
      {"{}", "/w/caf\xc3\xa9 \"q\"", R"({"project": "/w/caf\u00e9 \"q\""})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mv::td::action_meta_text(c.meta, c.project), c.text) << c.meta << " " << c.project;
  EXPECT_THROW(mv::td::action_meta_text("[1]", "/w/shop"), mv::json::ParseError);
  EXPECT_THROW(mv::td::action_meta_text(" ", "/w/shop"), mv::json::ParseError);
}

// Each bad line stands between two good events, at the start, in the middle
// and as the unfinished last line of the log: it is skipped on its own, and
// the events around it are read as if it were not there.
TEST(TdLogs, ABadLineSpoilsOnlyItself) {
  const std::string bad[] = {
      "\xff",
      "{\"kind\": \"x\xff\"}",             // a byte that never starts a character
      "{\"kind\": \"caf\xe9\"}",           // Latin-1
      "{\"kind\": \"\xc3\"}",              // a sequence cut short
      "{\"kind\": \"\xe2\x82\"}",          // a sequence cut short before the quote
      "{\"kind\": \"\xc0\xaf\"}",          // overlong
      "{\"kind\": \"\xed\xa0\x80\"}",      // a surrogate
      "{\"kind\": \"\xf4\x90\x80\x80\"}",  // above U+10FFFF
      "\x80{\"kind\": \"x\"}",             // a stray continuation byte
      "42",
      "[{\"kind\": \"x\"}]",
      "\"kind\"",
      "null",
      "true",
      "-1.5",
  };
  mvtest::TempDir d;
  const std::string p = d / "action_events.jsonl";
  const std::string a = "{\"kind\": \"a\"}", b = "{\"kind\": \"b\", \"s\": \"\xc3\xa9\"}";
  for (const std::string& line : bad) {
    const std::vector<std::string> logs = {
        line + "\n" + a + "\n" + b + "\n",
        a + "\n" + line + "\n" + b + "\n",
        a + "\n" + b + "\n" + line,
        a + "\n" + line + "\r" + b + "\n",
    };
    for (const std::string& log : logs) {
      mvtest::write_file(p, log);
      const auto got = mv::td::read_action_events_from(p, 8);
      ASSERT_EQ(got.size(), 2u) << log;
      EXPECT_EQ(got[0], Value::parse(a)) << log;
      EXPECT_EQ(got[1], Value::parse(b)) << log;
      const auto one = mv::td::read_action_events_from(p, 1);
      ASSERT_EQ(one.size(), 1u) << log;
      EXPECT_EQ(one[0], Value::parse(b)) << log;
    }
    // The token statistics skip the same lines.
    const std::string rec = "{\"mode\": \"m\", \"total_tokens\": 3}";
    mvtest::write_file(p, rec + "\n" + line + "\n" + rec + "\n" + line);
    const auto st = mv::td::compute_token_stats(p);
    EXPECT_EQ(st.event_count, 2) << line;
    EXPECT_EQ(st.total_tokens, 6) << line;
    EXPECT_EQ(st.recent.size(), 2u) << line;
  }
}

// A line far longer than any event td writes (a hole of a sparse file reads
// as one) is passed over; the events around it are read.
TEST(TdLogs, OverlongLinesArePassedOver) {
  mvtest::TempDir d;
  const std::string p = d / "action_events.jsonl";
  const std::string a = "{\"kind\": \"a\"}\n", b = "{\"kind\": \"b\"}\n";
  const std::string hole(20u << 20, '\0');
  const std::string event_17mb =
      "{\"kind\": \"big\", \"s\": \"" + std::string(17u << 20, 'x') + "\"}\n";
  const std::string event_2mb =
      "{\"kind\": \"2mb\", \"s\": \"" + std::string(2u << 20, 'x') + "\"}\n";
  struct Case {
    std::string log;
    std::vector<std::string> kinds;
  };
  const std::vector<Case> cases = {
      {a + hole + "\n" + b, {"a", "b"}},
      {hole + "\n" + b, {"b"}},
      {a + hole, {"a"}},
      {hole, {}},
      {a + event_17mb + b, {"a", "b"}},
      {a + event_2mb + b, {"a", "2mb", "b"}},
      {event_2mb + hole + "\n" + b, {"2mb", "b"}},
      {a + std::string(40u << 20, '\0') + "\n" + b, {"a", "b"}},
  };
  for (const Case& c : cases) {
    mvtest::write_file(p, c.log);
    const auto got = mv::td::read_action_events_from(p, 8);
    std::vector<std::string> kinds;
    for (const auto& v : got) kinds.push_back(v["kind"].get<std::string>());
    EXPECT_EQ(kinds, c.kinds) << c.log.size();
  }
}

TEST(TdLogs, LastEventsOfALargeLogAreThoseOfTheWholeLog) {
  // A log of several hundred KB, so that the read from its end stops at many
  // different places: inside multi-byte characters, between "\r" and "\n",
  // inside a U+2028 separator, among lines that are blank, not JSON or not
  // UTF-8.
  mvtest::TempDir d;
  const std::string p = d / "action_events.jsonl";
  const char* seps[] = {"\n", "\r\n", "\r", "\u2028", "\n\n", "\x0b"};
  std::string log = "\xEF\xBB\xBF{\"kind\": \"bom\"}\n";
  std::vector<std::string> kinds;  // the events, in file order
  for (int i = 0; i < 6000; ++i) {
    if (i % 7 == 3)
      log += "{broken";
    else if (i % 11 == 5)
      log += "   ";
    else if (i % 13 == 6)
      log += "{\"kind\": \"latin1 \xe9\"}";
    else {
      log += "{\"kind\": \"k" + std::to_string(i) + "\", \"pad\": \"" +
             std::string(static_cast<std::size_t>(i % 89), 'x') + "\u00e9\u20ac\"}";
      kinds.push_back("k" + std::to_string(i));
    }
    log += seps[i % 6];
  }
  // One line longer than the blocks the log is read in.
  log += "{\"kind\": \"long\", \"pad\": \"" + std::string(300000, 'y') + "\"}\n";
  kinds.push_back("long");
  mvtest::write_file(p, log);
  const std::size_t valid = kinds.size();
  for (long long n : {1LL, 2LL, 3LL, 17LL, 100LL, 1000LL, 4000LL, static_cast<long long>(valid) - 1,
                      static_cast<long long>(valid), static_cast<long long>(valid) + 5}) {
    const auto last = mv::td::read_action_events_from(p, n);
    const std::size_t want = std::min<std::size_t>(static_cast<std::size_t>(n), valid);
    ASSERT_EQ(last.size(), want) << n;
    for (std::size_t k = 0; k < want; ++k)
      ASSERT_EQ(last[k]["kind"], kinds[valid - want + k]) << n << " " << k;
  }
}

TEST(TdLogs, TokenCounts) {
  struct Case {
    const char* json;
    std::int64_t count;
  } ok[] = {{"12", 12},  {"12.9", 12},   {"-12.9", -12},    {"\" 42 \"", 42},
            {"true", 1}, {"false", 0},   {"\"+4_2\"", 42},  {"1e3", 1000},
            {"-0.5", 0}, {"\"-7\"", -7}, {"\"\\u0663\"", 3}};
  for (const auto& c : ok)
    EXPECT_EQ(mv::td::token_count_of(Value::parse(c.json)), c.count) << c.json;
  const char* bad[] = {"null",    "\"x\"", "[]",    "{}",
                       "\"1.5\"", "\"\"",  "1e300", "18446744073709551615"};
  for (const char* b : bad)
    EXPECT_THROW(mv::td::token_count_of(Value::parse(b)), std::runtime_error) << b;
}

TEST(TdLogs, ModeTexts) {
  struct Case {
    const char* json;
    const char* text;
  } cases[] = {{"\"chat\"", "chat"}, {"1", "1"},         {"100.0", "100.0"},
               {"null", "None"},     {"true", "True"},   {"1e16", "1e+16"},
               {"0.0001", "0.0001"}, {"1e-05", "1e-05"}, {"-3", "-3"}};
  for (const auto& c : cases) EXPECT_EQ(mv::td::mode_text(Value::parse(c.json)), c.text) << c.json;
}

TEST(TdLogs, TokenStats) {
  mvtest::TempDir d;
  const std::string p = d / "token_usage.jsonl";
  auto empty = mv::td::compute_token_stats(p);
  EXPECT_EQ(empty.event_count, 0);
  EXPECT_TRUE(empty.by_mode.empty());
  std::string text;
  for (int i = 1; i <= 25; ++i)
    text += "{\"i\": " + std::to_string(i) + ", \"mode\": \"" + (i % 2 ? "zeta" : "alpha") +
            "\", \"total_tokens\": " + std::to_string(i) + "}\n";
  text +=
      "\n  \nnot json\n{\"mode\": 1}\n{\"mode\": \"1\", \"total_tokens\": "
      "\"5\"}\n{\"total_tokens\": 2.7}\n";
  mvtest::write_file(p, text);
  auto st = mv::td::compute_token_stats(p);
  EXPECT_EQ(st.event_count, 28);
  EXPECT_EQ(st.total_tokens, 325 + 5 + 2);
  using Modes = std::vector<std::pair<std::string, std::int64_t>>;
  EXPECT_EQ(st.by_mode, (Modes{{"zeta", 169}, {"alpha", 156}, {"1", 5}, {"unknown", 2}}));
  ASSERT_EQ(st.recent.size(), 20u);
  EXPECT_EQ(st.recent[0]["i"], 9);
  EXPECT_EQ(st.recent[19], Value::parse(R"({"total_tokens": 2.7})"));

  // A record that is not an object is skipped; one whose tokens are no
  // integer still ends the statistics.
  mvtest::write_file(p, "{\"total_tokens\": 1}\n[1]\n");
  EXPECT_EQ(mv::td::compute_token_stats(p).event_count, 1);
  mvtest::write_file(p, "{\"total_tokens\": null}\n");
  EXPECT_THROW(mv::td::compute_token_stats(p), std::runtime_error);
  mvtest::write_file(p, "{\"total_tokens\": 9223372036854775807}\n{\"total_tokens\": 1}\n");
  EXPECT_THROW(mv::td::compute_token_stats(p), std::runtime_error);
}

namespace {

// The statistics of one record as the full JSON parser defines them: the
// record's tokens and mode, nullopt for a line that is no record, or the
// error the statistics end with.
struct RefRecord {
  bool record = false;
  std::int64_t tokens = 0;
  std::string mode;
  std::string error;  // non-empty: the statistics fail
  std::string text;   // the record written back, for `recent`
};

RefRecord reference_record(std::string_view line) {
  RefRecord r;
  if (mv::text::strip(line).empty() || line.substr(0, 3) == "\xEF\xBB\xBF") return r;
  Value v;
  try {
    v = mv::json::parse_allow_nan(line);
  } catch (const mv::json::ParseError&) {
    return r;
  }
  if (!v.is_object()) return r;
  r.record = true;
  r.text = mv::json::dumps_compact(v);
  try {
    if (auto it = v.find("total_tokens"); it != v.end()) r.tokens = mv::td::token_count_of(*it);
  } catch (const std::exception& e) {
    r.error = e.what();
  }
  r.mode = "unknown";
  if (auto it = v.find("mode"); it != v.end()) r.mode = mv::td::mode_text(*it);
  return r;
}

}  // namespace

TEST(TdLogs, TokenStatsOfEveryRecordShapeMatchTheFullParser) {
  // Common records are read by a faster parser; each record below must give
  // what the full parser gives: the same counts, modes, errors and recent
  // records.
  const std::string deep70 = std::string(70, '[') + std::string(70, ']');
  const std::string deep600 = std::string(600, '[') + std::string(600, ']');
  const std::string lines[] = {
      R"({"mode": "chat", "total_tokens": 5})",
      R"({"mode": "a", "total_tokens": 1, "mode": "b", "total_tokens": 2})",
      R"({"mo\u0064e": "\u00e9\n\"x\\ \ud83d\ude00", "total_tokens": 3})",
      "  {\"mode\": \"w\", \"total_tokens\": 4}  \t",
      "\xEF\xBB\xBF{\"mode\": \"bom\", \"total_tokens\": 4}",
      R"({"total_tokens": -0})",
      R"({"total_tokens": -0.0})",
      R"({"total_tokens": 1e-400})",
      R"({"total_tokens": 1E2})",
      R"({"total_tokens": 2.7, "mode": 2.7})",
      R"({"total_tokens": -2.7, "mode": -0.0})",
      R"({"total_tokens": true, "mode": true})",
      R"({"total_tokens": false, "mode": false})",
      R"({"total_tokens": "12", "mode": null})",
      R"({"total_tokens": " +1_0 "})",
      R"({"total_tokens": 9223372036854775807})",
      R"({"total_tokens": -9223372036854775808, "mode": -3})",
      R"({"total_tokens": 9223372036854775808})",
      R"({"total_tokens": 18446744073709551616})",
      R"({"total_tokens": 1e300})",
      R"({"total_tokens": "x"})",
      R"({"total_tokens": null})",
      R"({"total_tokens": [1]})",
      R"({"total_tokens": {}})",
      R"({"total_tokens": NaN})",
      R"({"mode": 18446744073709551615})",
      R"({"mode": 99999999999999999999999})",
      R"({"mode": 1e16, "total_tokens": 1})",
      R"({"mode": [1, "a", {"k": null}], "total_tokens": 1})",
      R"({"mode": {"k": [1.5]}, "total_tokens": 1})",
      R"({"mode": Infinity, "total_tokens": 1})",
      R"({"mode": "\ud800"})",
      "{\"mode\": \"deep\", \"x\": " + deep70 + "}",
      "{\"mode\": \"too deep\", \"x\": " + deep600 + "}",
      R"([1])",
      R"("text")",
      R"(not json)",
      R"({"mode": "x"} trailing)",
      R"({})",
      "{\"mode\": \"" + std::string(300000, 'm') + "\\u00e9\", \"total_tokens\": 7}",
  };
  mvtest::TempDir d;
  const std::string p = d / "token_usage.jsonl";
  const std::string base = "{\"mode\": \"chat\", \"total_tokens\": 0}\n";
  for (const std::string& line : lines) {
    const RefRecord ref = reference_record(line);
    const RefRecord first = reference_record(base.substr(0, base.size() - 1));
    mvtest::write_file(p, base + line + "\n");
    const std::string label = line.substr(0, 80);
    if (!ref.error.empty()) {
      try {
        mv::td::compute_token_stats(p);
        ADD_FAILURE() << "no error for " << label;
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), ref.error) << label;
      }
      continue;
    }
    const mv::td::TokenStats st = mv::td::compute_token_stats(p);
    using Modes = std::vector<std::pair<std::string, std::int64_t>>;
    Modes want = {{"chat", 0}};
    if (ref.record) {
      if (ref.mode == "chat")
        want[0].second += ref.tokens;
      else
        want.emplace_back(ref.mode, ref.tokens);
    }
    EXPECT_EQ(st.event_count, ref.record ? 2 : 1) << label;
    EXPECT_EQ(st.total_tokens, ref.tokens) << label;
    EXPECT_EQ(st.by_mode, want) << label;
    ASSERT_EQ(st.recent.size(), ref.record ? 2u : 1u) << label;
    EXPECT_EQ(mv::json::dumps_compact(st.recent[0]), first.text);
    if (ref.record) {
      EXPECT_EQ(mv::json::dumps_compact(st.recent[1]), ref.text) << label;
    }
    // Without the recent records the counts are the same.
    const mv::td::TokenStats bare = mv::td::compute_token_stats(p, false);
    EXPECT_EQ(bare.by_mode, want) << label;
    EXPECT_TRUE(bare.recent.empty());
  }
}
