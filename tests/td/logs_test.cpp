// The action log reader, timestamps and the token usage statistics.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/json.hpp"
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
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[0]["kind"], "a");
  EXPECT_EQ(all[1]["kind"], "c");
  EXPECT_EQ(all[2], Value(7));
  EXPECT_EQ(all[5]["kind"], "f");
  auto last3 = mv::td::read_action_events_from(p, 3);
  ASSERT_EQ(last3.size(), 3u);
  EXPECT_EQ(last3[0]["kind"], "d");
  EXPECT_TRUE(mv::td::read_action_events_from(p, 0).empty());
  EXPECT_TRUE(mv::td::read_action_events_from(p, -2).empty());
  mvtest::write_file(p, "{\"kind\": \"a\"}\n\xff\n");
  EXPECT_THROW(mv::td::read_action_events_from(p, 8), std::runtime_error);
}

TEST(TdLogs, LastEventsOfALargeLogAreThoseOfTheWholeLog) {
  // A log of several hundred KB, so that the read from its end stops at many
  // different places: inside multi-byte characters, between "\r" and "\n",
  // inside a U+2028 separator, among lines that are blank or not JSON.
  mvtest::TempDir d;
  const std::string p = d / "action_events.jsonl";
  const char* seps[] = {"\n", "\r\n", "\r", "\u2028", "\n\n", "\x0b"};
  std::string log = "\xEF\xBB\xBF{\"kind\": \"bom\"}\n";
  std::size_t valid = 0;
  for (int i = 0; i < 6000; ++i) {
    if (i % 7 == 3)
      log += "{broken";
    else if (i % 11 == 5)
      log += "   ";
    else {
      log += "{\"kind\": \"k" + std::to_string(i) + "\", \"pad\": \"" +
             std::string(static_cast<std::size_t>(i % 89), 'x') + "\u00e9\u20ac\"}";
      ++valid;
    }
    log += seps[i % 6];
  }
  mvtest::write_file(p, log);
  const auto all = mv::td::read_action_events_from(p, 1LL << 40);
  ASSERT_EQ(all.size(), valid);
  EXPECT_EQ(all.back()["kind"], "k5999");
  for (long long n : {1LL, 2LL, 3LL, 17LL, 100LL, 1000LL, 4000LL, static_cast<long long>(valid) - 1,
                      static_cast<long long>(valid), static_cast<long long>(valid) + 5}) {
    const auto last = mv::td::read_action_events_from(p, n);
    const std::size_t want = std::min<std::size_t>(static_cast<std::size_t>(n), valid);
    ASSERT_EQ(last.size(), want) << n;
    EXPECT_TRUE(std::equal(last.begin(), last.end(), all.end() - static_cast<std::ptrdiff_t>(want)))
        << n;
  }
  // A byte that is not UTF-8 far from the end is still an error.
  mvtest::write_file(p, "\xff\n" + log);
  EXPECT_THROW(mv::td::read_action_events_from(p, 1), std::runtime_error);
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

  mvtest::write_file(p, "{\"total_tokens\": 1}\n[1]\n");
  EXPECT_THROW(mv::td::compute_token_stats(p), std::runtime_error);
  mvtest::write_file(p, "{\"total_tokens\": null}\n");
  EXPECT_THROW(mv::td::compute_token_stats(p), std::runtime_error);
  mvtest::write_file(p, "{\"total_tokens\": 9223372036854775807}\n{\"total_tokens\": 1}\n");
  EXPECT_THROW(mv::td::compute_token_stats(p), std::runtime_error);
}
