#include "wardlet/attention.hpp"

#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "common/argparse.hpp"
#include "common/fs.hpp"

namespace mv::wardlet {

namespace {

// The log is read whole; a log beyond this size is not read (the hook then
// allows), so that a runaway file cannot exhaust memory before every call.
constexpr std::size_t MAX_GRAPH_BYTES = 64u << 20;

bool has_nul(std::string_view p) { return p.find('\0') != std::string_view::npos; }

int kind_weight(std::string_view kind, bool& read) {
  read = kind == "read" || kind == "read_cache_hit";
  if (kind == "read") return 2;
  if (kind == "read_cache_hit") return 1;
  if (kind == "register_edit") return 8;
  if (kind == "edit_observation") return 5;
  return 0;
}

// The time of an action as a whole number: a false-like or missing value is
// 0, true is 1, a number is cut toward zero, a string holding a whole
// decimal number is read as one. nullopt for anything else, and for values
// beyond 64 bits.
std::optional<std::int64_t> action_time(const json::Value* ts) {
  if (!ts || !json::truthy(*ts)) return 0;
  switch (ts->type()) {
    case json::Value::value_t::boolean:
      return 1;
    case json::Value::value_t::number_integer:
      return ts->get<std::int64_t>();
    case json::Value::value_t::number_unsigned: {
      auto u = ts->get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      return static_cast<std::int64_t>(u);
    }
    case json::Value::value_t::number_float: {
      double d = std::trunc(ts->get<double>());
      // [-2^63, 2^63): NaN and the infinities fail both tests
      if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::nullopt;
      return static_cast<std::int64_t>(d);
    }
    case json::Value::value_t::string: {
      auto v = args::parse_int(ts->get_ref<const std::string&>());
      if (!v) return std::nullopt;
      return static_cast<std::int64_t>(*v);
    }
    default:
      return std::nullopt;
  }
}

const json::Value* member(const json::Value& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

}  // namespace

std::string normalize_target(std::string_view raw) {
  if (has_nul(raw)) return fs::normalize(raw);
  auto expanded = fs::expand_user(raw);
  if (!expanded) return fs::normalize(raw);
  return fs::resolve(*expanded);
}

std::optional<std::string> find_data_dir(const std::vector<std::string>& paths,
                                         const std::optional<std::string>& td_data_dir) {
  if (td_data_dir && !td_data_dir->empty()) return fs::normalize(*td_data_dir);
  std::vector<std::string> roots;
  roots.reserve(paths.size() + 1);
  for (const auto& p : paths) roots.push_back(normalize_target(p));
  if (std::string here = fs::cwd(); !here.empty()) roots.push_back(std::move(here));
  for (const auto& root : roots) {
    for (std::string dir = root;;) {
      std::string candidate = fs::normalize(fs::join(dir, DATA_DIR_NAME));
      if (fs::exists(fs::join(candidate, ATTENTION_FILE))) return candidate;
      std::string up = fs::parent(dir);
      if (up == dir) break;
      dir = std::move(up);
    }
  }
  return std::nullopt;
}

std::optional<json::Value> read_attention_graph(const std::string& data_dir) {
  auto r = fs::read_file(fs::join(data_dir, ATTENTION_FILE), MAX_GRAPH_BYTES);
  if (!r.ok()) return std::nullopt;
  try {
    return json::parse_allow_nan(r.data);
  } catch (const json::ParseError&) {
    return std::nullopt;
  }
}

std::vector<Attention> score_attention(const json::Value& graph, std::int64_t now) {
  std::vector<Attention> out;
  if (!graph.is_object()) return out;
  const json::Value* actions = member(graph, "actions");
  if (!actions || !actions->is_array()) return out;
  std::unordered_map<std::string_view, std::size_t> index;
  for (const auto& action : *actions) {
    if (!action.is_object()) continue;
    const json::Value* kind = member(action, "kind");
    if (!kind || !kind->is_string()) continue;
    bool is_read = false;
    const int weight = kind_weight(kind->get_ref<const std::string&>(), is_read);
    if (weight == 0) continue;
    const json::Value* payload = member(action, "payload");
    if (!payload || !payload->is_object()) continue;  // empty or of the wrong type
    const json::Value* file = member(*payload, "file");
    if (!file || !file->is_string() || file->get_ref<const std::string&>().empty()) continue;
    auto ts = action_time(member(action, "ts"));
    if (!ts) continue;

    // Ages beyond 64 bits only arise from absurd times; a wide sum keeps
    // them exact until they turn into the (vanishing) weight.
    __int128 age = static_cast<__int128>(now) - *ts;
    if (age < 0) age = 0;
    const double decay = std::pow(2.0, -static_cast<double>(age) / 3600.0);

    const std::string& f = file->get_ref<const std::string&>();
    auto [it, added] = index.emplace(f, out.size());
    if (added) out.push_back({f, {}});
    AttentionRecord& rec = out[it->second].rec;
    rec.score += weight * decay;
    (is_read ? rec.reads : rec.edits) += 1;
    rec.last_ts = std::max(rec.last_ts, *ts);
  }
  return out;
}

std::vector<Attention> find_at_risk(const json::Value& graph, const std::string& project_root,
                                    const std::vector<std::string>& paths, std::int64_t now) {
  std::vector<Attention> at_risk;
  const std::vector<Attention> attention = score_attention(graph, now);
  if (attention.empty()) return at_risk;

  // Where each record's file lies, resolved once, when first needed.
  std::vector<std::optional<std::string>> resolved(attention.size());
  auto where = [&](std::size_t i) -> const std::string& {
    if (!resolved[i]) {
      const std::string& rel = attention[i].path;
      resolved[i] = has_nul(rel) || has_nul(project_root) ? fs::normalize(rel)
                                                           : fs::resolve(fs::join(project_root, rel));
    }
    return *resolved[i];
  };

  for (const auto& raw : paths) {
    const std::string target = normalize_target(raw);
    if (target.empty() || target[0] != '/' || !fs::is_dir(target)) {
      for (std::size_t i = 0; i < attention.size(); ++i) {
        if (where(i) != target) continue;
        if (attention[i].rec.score >= HOT_SCORE) at_risk.push_back(attention[i]);
        break;
      }
      continue;
    }
    // A directory: every file at or below it, each decided by the first
    // record that names it.
    std::unordered_set<std::string_view> decided;
    for (std::size_t i = 0; i < attention.size(); ++i) {
      const std::string& p = where(i);
      if (p.empty() || p[0] != '/' || !fs::is_within(p, target)) continue;
      if (!decided.insert(p).second) continue;
      if (attention[i].rec.score >= HOT_SCORE) at_risk.push_back(attention[i]);
    }
  }
  return at_risk;
}

}  // namespace mv::wardlet
