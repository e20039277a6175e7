#include "wardlet/attention.hpp"

#include <algorithm>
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
  // A directory already tried found nothing, and neither did the ones above
  // it: a later root stops there.
  std::unordered_set<std::string> tried;
  for (const auto& root : roots) {
    for (std::string dir = root; tried.insert(dir).second;) {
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

namespace {

// Matches targets against the records of the log. Each record's file is
// resolved once; each distinct target is matched once.
class Matcher {
 public:
  Matcher(const std::vector<Attention>& attention, const std::string& project_root)
      : att_(attention), root_(project_root) {}

  // The hot records a raw target matches, in order of discovery, and the key
  // of the resolved target (equal keys give equal lists).
  struct Match {
    const std::vector<std::size_t>* hot;
    const std::string* key;
  };
  Match match(const std::string& raw) {
    auto t = targets_.find(raw);
    if (t == targets_.end()) t = targets_.emplace(raw, normalize_target(raw)).first;
    const std::string& target = t->second;
    auto it = results_.find(target);
    if (it == results_.end()) it = results_.emplace(target, compute(target)).first;
    return {&it->second, &it->first};
  }

 private:
  const std::vector<Attention>& att_;
  const std::string& root_;
  bool resolved_ = false;
  std::vector<std::string> where_;                         // per record
  std::unordered_map<std::string_view, std::size_t> first_;  // resolved path -> first record
  std::unordered_map<std::string, std::string> targets_;     // raw -> resolved
  std::unordered_map<std::string, std::vector<std::size_t>> results_;

  void resolve_records() {
    resolved_ = true;
    where_.reserve(att_.size());
    for (const auto& a : att_) {
      const std::string& rel = a.path;
      where_.push_back(has_nul(rel) || has_nul(root_) ? fs::normalize(rel)
                                                      : fs::resolve(fs::join(root_, rel)));
    }
    for (std::size_t i = 0; i < where_.size(); ++i) first_.emplace(where_[i], i);
  }

  std::vector<std::size_t> compute(const std::string& target) {
    if (!resolved_) resolve_records();
    std::vector<std::size_t> hot;
    auto consider = [&](std::size_t i) {
      if (att_[i].rec.score >= HOT_SCORE) hot.push_back(i);
    };
    if (target.empty() || target[0] != '/' || !fs::is_dir(target)) {
      if (auto f = first_.find(target); f != first_.end()) consider(f->second);
      return hot;
    }
    // A directory: every file at or below it, each decided by the first
    // record that names it.
    for (std::size_t i = 0; i < where_.size(); ++i) {
      const std::string& p = where_[i];
      if (p.empty() || p[0] != '/' || !fs::is_within(p, target)) continue;
      if (first_.at(p) == i) consider(i);
    }
    return hot;
  }
};

}  // namespace

std::vector<Attention> find_at_risk(const json::Value& graph, const std::string& project_root,
                                    const std::vector<std::string>& paths, std::int64_t now) {
  std::vector<Attention> at_risk;
  const std::vector<Attention> attention = score_attention(graph, now);
  if (attention.empty()) return at_risk;
  Matcher m(attention, project_root);
  for (const auto& raw : paths)
    for (std::size_t i : *m.match(raw).hot) at_risk.push_back(attention[i]);
  return at_risk;
}

Ranked rank_at_risk(const json::Value& graph, const std::string& project_root,
                    const std::vector<std::string>& paths, std::int64_t now, std::size_t keep) {
  Ranked out;
  const std::vector<Attention> attention = score_attention(graph, now);
  if (attention.empty() || keep == 0) return out;
  Matcher m(attention, project_root);

  // The best `keep` entries so far as (record, order of discovery), best
  // first: higher score, then earlier discovery.
  std::vector<std::pair<std::size_t, std::size_t>> best;
  auto offer = [&](std::size_t rec, std::size_t seq) {
    const double score = attention[rec].rec.score;
    if (best.size() == keep && attention[best.back().first].rec.score >= score) return;
    auto pos = std::find_if(best.begin(), best.end(),
                            [&](const auto& b) { return attention[b.first].rec.score < score; });
    best.insert(pos, {rec, seq});
    if (best.size() > keep) best.pop_back();
  };
  // A target matched again adds entries that rank after the same entries of
  // its first match: only its own best `keep` can still enter.
  std::unordered_map<const std::string*, std::vector<std::size_t>> own_best;
  for (const auto& raw : paths) {
    Matcher::Match match = m.match(raw);
    const auto& hot = *match.hot;
    auto [ob, first_time] = own_best.try_emplace(match.key);
    if (first_time) {
      std::vector<std::size_t> order(hot.size());
      for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return attention[hot[a]].rec.score > attention[hot[b]].rec.score;
      });
      if (order.size() > keep) order.resize(keep);
      ob->second = std::move(order);
    }
    for (std::size_t k : ob->second) offer(hot[k], out.count + k);
    out.count += hot.size();
  }
  for (const auto& b : best) out.top.push_back(attention[b.first]);
  return out;
}

}  // namespace mv::wardlet
