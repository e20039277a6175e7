// The action log and the token usage statistics.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"

namespace mv::td {

// How far back from its end the action log is read: the lines that begin
// within its last 64 MiB. Whatever lies before costs nothing to read.
inline constexpr std::uint64_t ACTION_LOG_REACH = std::uint64_t{64} << 20;
// Which events a reader takes; every event when empty.
using ActionFilter = std::function<bool(const json::Value& event)>;
// The last `limit` events of ACTION_LOG that `keep` takes, oldest first,
// among the lines that begin within its last ACTION_LOG_REACH bytes; none for
// a limit of 0 or less, and none when the log does not exist or is not a
// regular file (a directory, a FIFO). A line that is not UTF-8 or does not
// hold a JSON object is no event.
std::vector<json::Value> read_action_events(long long limit = 8, const ActionFilter& keep = {});
std::vector<json::Value> read_action_events_from(const std::string& path, long long limit,
                                                 const ActionFilter& keep = {});
// The member of an event's meta that names the project the event was logged
// for (the resolved project root).
inline constexpr std::string_view ACTION_PROJECT_KEY = "project";
// The project an event was logged for: its meta's ACTION_PROJECT_KEY when
// that is a text that is not empty; empty for an event logged without one.
std::string_view action_event_project(const json::Value& event);
// The compact JSON text (as the log stores it) of the object that the text of
// an event's metadata holds (an empty text holds {}), with `project` added
// under ACTION_PROJECT_KEY when it is not empty and the object has no such
// member (a member the caller gave is kept as given). Throws
// json::ParseError with the reason when the text is not JSON or not an
// object.
std::string action_meta_text(std::string_view meta, std::string_view project = {});
// Appends one event {"timestamp", "kind", "summary", "meta"} to ACTION_LOG as
// a JSON line (DATA_DIR created first); `meta_json` is the compact text of
// an object, as action_meta_text gives it. The line lands whole or not at
// all: a failed write is undone and thrown as fs::WriteError, and a log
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
