// The action log and the token usage statistics.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"

namespace mv::td {

// The last `limit` events of ACTION_LOG, oldest first; none for a limit of 0
// or less, and none when the log does not exist. A line that is not UTF-8 or
// does not hold a JSON object is no event.
std::vector<json::Value> read_action_events(long long limit = 8);
std::vector<json::Value> read_action_events_from(const std::string& path, long long limit);
// The compact JSON text (as the log stores it) of the object that the text of
// an event's metadata holds. Throws json::ParseError with the reason when the
// text is not JSON or not an object.
std::string action_meta_text(std::string_view meta);
// Appends one event {"timestamp", "kind", "summary", "meta"} to ACTION_LOG as
// a JSON line (DATA_DIR created first); `meta_json` is the compact text of
// an object, as action_meta_text gives it. The line lands whole or not at
// all: a failed write is undone and thrown as mv::fs::WriteError, and a log
// whose last line lacks its newline gets one before the event.
void append_action_event(std::string_view kind, std::string_view summary,
                         std::string_view meta_json = "{}");
// "YYYY-MM-DDTHH:MM:SS[.ffffff]+00:00"
std::string format_utc_timestamp(std::int64_t epoch_seconds, int microseconds);
std::string utc_timestamp_now();

struct TokenStats {
  std::int64_t event_count = 0;
  std::int64_t total_tokens = 0;
  std::vector<std::pair<std::string, std::int64_t>> by_mode;  // first-occurrence order
  std::vector<json::Value> recent;                            // last 20
};
// A line that is not UTF-8 or does not hold a JSON object is no record.
// Throws std::runtime_error for a total_tokens that cannot be made an
// integer. `recent` is filled only with_recent.
TokenStats compute_token_stats(const std::string& path, bool with_recent = true);
// Python int() of a JSON value as the statistics take it.
std::int64_t token_count_of(const json::Value& v);
// Python str() of a mode value.
std::string mode_text(const json::Value& v);

}  // namespace mv::td
