// Scoring: the record of each file a log's counted actions name (its
// score, reads, edits and latest time, by the weights and the decay
// attention.hpp states), and the records of a call's several logs as one
// list, each numbered by its log.
#include "wardlet/attention.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/speed.hpp"
#include "wardlet/attention_detail.hpp"

namespace mv::wardlet {

using detail::hash_of;

// One record per file, in order of first appearance.
std::vector<AttentionRef> score_attention(const std::vector<ActionRef>& actions, std::int64_t now) {
  // Room for a record per action from the start: growing the list and the
  // index as records appear would copy and rehash them several times over.
  std::vector<AttentionRef> out;
  out.reserve(actions.size());
  // Each record's index + 1, by path.
  speed::ProbeTable<std::uint32_t> index(actions.size());
  // Actions of one second come in runs: their decay is worked out once.
  std::optional<std::int64_t> last_ts;
  double decay = 0;
  std::size_t seq = 0;
  for (const ActionRef& act : actions) {
    if (act.ts != last_ts) {
      last_ts = act.ts;
      // Ages beyond 64 bits only arise from absurd times; a wide difference
      // keeps them exact until they turn into the (vanishing) weight.
      __int128 age = static_cast<__int128>(now) - act.ts;
      if (age < 0) age = 0;
      decay = std::pow(2.0, -static_cast<double>(age) / 3600.0);
    }
    const std::string_view file = act.file;
    std::uint32_t& slot =
        index.find(hash_of(file), [&](std::uint32_t k) { return out[k - 1].path == file; });
    if (slot == 0) {
      out.push_back({file, {}, seq});
      slot = static_cast<std::uint32_t>(out.size());
    }
    const std::size_t at = slot - 1;
    if (act.ts >= out[at].rec.last_ts) out[at].last_at = seq;
    ++seq;
    AttentionRecord& rec = out[at].rec;
    rec.score += act.weight * decay;
    (act.read ? rec.reads : rec.edits) += 1;
    rec.last_ts = std::max(rec.last_ts, act.ts);
  }
  return out;
}

std::vector<AttentionRef> score_logs(const std::vector<LogView>& logs, std::int64_t now) {
  std::vector<AttentionRef> out;
  std::size_t seen = 0;
  for (const LogView& log : logs) seen += log.actions.size();
  out.reserve(seen);  // a record per action at most
  seen = 0;
  for (std::size_t k = 0; k < logs.size(); ++k) {
    std::vector<AttentionRef> one = score_attention(logs[k].actions, now);
    for (auto& r : one) {
      r.log = static_cast<std::uint32_t>(k);
      r.last_at += seen;  // later logs' actions count as later
      out.push_back(r);
    }
    seen += logs[k].actions.size();
  }
  return out;
}

}  // namespace mv::wardlet
