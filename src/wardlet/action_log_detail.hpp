// What the attention log's two readers share, and no one else: the value
// rules each applies to what it found (the time of an action, whether it
// counts, which actions are kept), the state reading keeps from one log to
// the next, and the one-pass walk of a large log (log_walk.cpp), tried
// before the document reader (action_log.cpp), which decides where the walk
// gives up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <simdjson.h>

#include "wardlet/action_log.hpp"

namespace mv::wardlet::detail {

// A "ts" value as either reader sees it.
struct RawTime {
  enum Kind { Zero, One, Int, Beyond, Float, Text, Bad } kind = Zero;
  std::int64_t i = 0;
  double d = 0;
  std::string_view text;
};

// The time of an action as a whole number; nullopt when it has none.
std::optional<std::int64_t> action_time(const RawTime& t);

// The counted action of an action's values as a reader found them: its
// "kind" text, whether its "payload" is an object, that object's "file"
// text and the action's time. nullopt when it counts for nothing; a file
// holding a NUL (as a lone surrogate escape reads) names no file.
std::optional<ActionRef> counted_action(std::optional<std::string_view> kind, bool payload_object,
                                        std::optional<std::string_view> file,
                                        std::optional<std::int64_t> time);

// The one rule by which a log's actions are kept, by the guard's readers
// and by the recorder alike: of (time, position) pairs, the `keep` newest
// (the latest times, of equal times the later positions), back in position
// order.
void keep_newest_positions(std::vector<std::pair<std::int64_t, std::size_t>>& order,
                           std::size_t keep);
// Keeps the `keep` newest of the actions found, in their order, by that rule.
void keep_newest(std::vector<ActionRef>& found, std::size_t keep);

// What reading keeps from one log to the next: the parser, whose buffers
// grow to the largest log once rather than being built again for each, and
// the counted actions of the log being read, as views into its document.
struct LogReader {
  simdjson::ondemand::parser walker;
  simdjson::dom::parser parser;
  std::vector<ActionRef> found;
  // Of a log's actions only its `keep` newest count: `found` is cut back to
  // them whenever it reaches `cut_at`, so that a log of a million actions
  // never holds more than a few times `keep` of them; `dropped` counts
  // those cut.
  std::size_t keep = SIZE_MAX;
  std::size_t cut_at = SIZE_MAX;
  std::size_t dropped = 0;
};

inline void forget_found(LogReader& r) {
  r.found.clear();
  r.dropped = 0;
}

// Cutting a prefix back to its newest keeps the newest of the whole: the
// order (time, then position) is total, and a cut keeps the positions in
// order.
inline void take(LogReader& r, const ActionRef& act) {
  r.found.push_back(act);
  if (r.found.size() < r.cut_at) return;
  r.dropped += r.found.size() - r.keep;
  keep_newest(r.found, r.keep);
}

// Logs of this many bytes of text or more are walked in one pass first.
inline constexpr std::size_t WALK_FROM = 8u << 20;

// The counted actions of a log text (SIMDJSON_PADDING readable bytes
// follow it) into `found`, in one pass with no document built; false when
// the walk gave up (the document reader then decides).
bool walk_log(LogReader& r, std::string_view text);

}  // namespace mv::wardlet::detail
