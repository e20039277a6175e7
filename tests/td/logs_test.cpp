// The action log reader, timestamps and the token usage statistics.
#include <gtest/gtest.h>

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

TEST(TdLogs, TokenCounts) {
  struct Case {
    const char* json;
    std::int64_t count;
  } ok[] = {{"12", 12},     {"12.9", 12},       {"-12.9", -12},       {"\" 42 \"", 42}, {"true", 1},
            {"false", 0},   {"\"+4_2\"", 42},   {"1e3", 1000},        {"-0.5", 0},      {"\"-7\"", -7},
            {"\"\\u0663\"", 3}};
  for (const auto& c : ok) EXPECT_EQ(mv::td::token_count_of(Value::parse(c.json)), c.count) << c.json;
  const char* bad[] = {"null", "\"x\"", "[]", "{}", "\"1.5\"", "\"\"", "1e300", "18446744073709551615"};
  for (const char* b : bad) EXPECT_THROW(mv::td::token_count_of(Value::parse(b)), std::runtime_error) << b;
}

TEST(TdLogs, ModeTexts) {
  struct Case {
    const char* json;
    const char* text;
  } cases[] = {{"\"chat\"", "chat"}, {"1", "1"},       {"100.0", "100.0"}, {"null", "None"},
               {"true", "True"},     {"1e16", "1e+16"}, {"0.0001", "0.0001"}, {"1e-05", "1e-05"},
               {"-3", "-3"}};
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
  text += "\n  \nnot json\n{\"mode\": 1}\n{\"mode\": \"1\", \"total_tokens\": \"5\"}\n{\"total_tokens\": 2.7}\n";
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
