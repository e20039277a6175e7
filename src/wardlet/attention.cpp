#include "wardlet/attention.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include <simdjson.h>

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
    case json::Value::value_t::boolean: return 1;
    case json::Value::value_t::number_integer: return ts->get<std::int64_t>();
    case json::Value::value_t::number_unsigned: {
      auto u = ts->get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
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
    default: return std::nullopt;
  }
}

const json::Value* member(const json::Value& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

}  // namespace

PathResolver::PathResolver() : cwd_(fs::cwd()) {}

std::string PathResolver::resolve(const std::string& path) {
  if (!path.empty() && path[0] == '/') return cache_.resolve(path);
  if (cwd_.empty()) return fs::resolve(path);
  return cache_.resolve(fs::join(cwd_, path));
}

const std::string& PathResolver::target(const std::string& raw) {
  auto [it, added] = targets_.try_emplace(raw);
  if (added) {
    std::optional<std::string> expanded;
    if (!has_nul(raw)) expanded = fs::expand_user(raw);
    it->second = expanded ? resolve(*expanded) : fs::normalize(raw);
  }
  return it->second;
}

std::string PathResolver::record(const std::string& project_root, const std::string& rel) {
  if (has_nul(rel) || has_nul(project_root)) return fs::normalize(rel);
  return resolve(fs::join(project_root, rel));
}

std::string normalize_target(std::string_view raw) {
  return PathResolver().target(std::string(raw));
}

std::optional<std::string> find_data_dir(const std::vector<std::string>& paths,
                                         const std::optional<std::string>& td_data_dir) {
  PathResolver resolver;
  return find_data_dir(paths, td_data_dir, resolver);
}

std::optional<std::string> find_data_dir(const std::vector<std::string>& paths,
                                         const std::optional<std::string>& td_data_dir,
                                         PathResolver& resolver) {
  if (td_data_dir && !td_data_dir->empty()) return fs::normalize(*td_data_dir);
  std::vector<std::string> roots;
  std::unordered_set<std::string_view> seen;
  for (const auto& p : paths)
    if (seen.insert(p).second) roots.push_back(resolver.target(p));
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

namespace {

// The same rules over simdjson's fully validated document.
std::optional<std::int64_t> action_time(simdjson::dom::element ts) {
  using T = simdjson::dom::element_type;
  switch (ts.type()) {
    case T::NULL_VALUE: return 0;
    case T::BOOL: {
      bool b = false;
      if (ts.get(b) != simdjson::SUCCESS) return std::nullopt;
      return b ? 1 : 0;
    }
    case T::INT64: {
      std::int64_t i = 0;
      if (ts.get(i) != simdjson::SUCCESS) return std::nullopt;
      return i;
    }
    case T::UINT64: return std::nullopt;  // beyond the signed range
    case T::DOUBLE: {
      double d = 0;
      if (ts.get(d) != simdjson::SUCCESS) return std::nullopt;
      d = std::trunc(d);
      if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::nullopt;
      return static_cast<std::int64_t>(d);
    }
    case T::STRING: {
      std::string_view v;
      if (ts.get(v) != simdjson::SUCCESS) return std::nullopt;
      if (v.empty()) return 0;
      auto n = args::parse_int(std::string(v));
      if (!n) return std::nullopt;
      return static_cast<std::int64_t>(*n);
    }
    case T::ARRAY: {
      simdjson::dom::array arr;
      if (ts.get(arr) != simdjson::SUCCESS) return std::nullopt;
      return arr.begin() == arr.end() ? std::optional<std::int64_t>(0) : std::nullopt;
    }
    case T::OBJECT: {
      simdjson::dom::object obj;
      if (ts.get(obj) != simdjson::SUCCESS) return std::nullopt;
      return obj.begin() == obj.end() ? std::optional<std::int64_t>(0) : std::nullopt;
    }
  }
  return std::nullopt;
}

// A repeated key takes its last value, as the reference reader does.
std::optional<simdjson::dom::element> last_member(simdjson::dom::object obj, std::string_view key) {
  std::optional<simdjson::dom::element> found;
  for (auto field : obj)
    if (field.key == key) found = field.value;
  return found;
}

std::optional<Action> counted(simdjson::dom::element a) {
  using T = simdjson::dom::element_type;
  if (a.type() != T::OBJECT) return std::nullopt;
  simdjson::dom::object obj;
  if (a.get(obj) != simdjson::SUCCESS) return std::nullopt;
  std::optional<simdjson::dom::element> kind, ts, payload;
  for (auto field : obj) {
    if (field.key == "kind")
      kind = field.value;
    else if (field.key == "ts")
      ts = field.value;
    else if (field.key == "payload")
      payload = field.value;
  }
  std::string_view kind_text, file_text;
  if (!kind || kind->get(kind_text) != simdjson::SUCCESS) return std::nullopt;
  Action act;
  act.weight = kind_weight(kind_text, act.read);
  simdjson::dom::object payload_obj;
  if (act.weight == 0 || !payload || payload->get(payload_obj) != simdjson::SUCCESS)
    return std::nullopt;
  auto file = last_member(payload_obj, "file");
  if (!file || file->get(file_text) != simdjson::SUCCESS || file_text.empty()) return std::nullopt;
  auto t = ts ? action_time(*ts) : std::optional<std::int64_t>(0);
  if (!t) return std::nullopt;
  act.file = std::string(file_text);
  act.ts = *t;
  return act;
}

std::optional<Action> counted(const json::Value& a) {
  if (!a.is_object()) return std::nullopt;
  const json::Value* kind = member(a, "kind");
  if (!kind || !kind->is_string()) return std::nullopt;
  Action act;
  act.weight = kind_weight(kind->get_ref<const std::string&>(), act.read);
  if (act.weight == 0) return std::nullopt;
  const json::Value* payload = member(a, "payload");
  if (!payload || !payload->is_object()) return std::nullopt;  // empty or of the wrong type
  const json::Value* file = member(*payload, "file");
  if (!file || !file->is_string() || file->get_ref<const std::string&>().empty())
    return std::nullopt;
  auto t = action_time(member(a, "ts"));
  if (!t) return std::nullopt;
  act.file = file->get_ref<const std::string&>();
  act.ts = *t;
  return act;
}

}  // namespace

ActionLog extract_actions(const json::Value& graph) {
  ActionLog out;
  if (!graph.is_object()) return out;
  const json::Value* actions = member(graph, "actions");
  if (!actions || !actions->is_array()) return out;
  for (const auto& a : *actions)
    if (auto act = counted(a)) out.push_back(std::move(*act));
  return out;
}

std::optional<ActionLog> read_attention_log(const std::string& data_dir) {
  auto r = fs::read_file(fs::join(data_dir, ATTENTION_FILE), MAX_GRAPH_BYTES);
  if (!r.ok()) return std::nullopt;
  const std::string& text = r.data;
  if (text.starts_with("\xEF\xBB\xBF") || json::nesting_depth(text) > json::MAX_DEPTH)
    return std::nullopt;
  // A log of thousands of actions is read by simdjson, which is as strict
  // as the reader used for everything else; whatever it refuses (the NaN
  // and Infinity tokens, integers beyond 64 bits) goes to that reader, which
  // then decides.
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(text).get(root) == simdjson::SUCCESS) {
    ActionLog out;
    simdjson::dom::object top;
    simdjson::dom::array list;
    if (root.get(top) != simdjson::SUCCESS) return out;
    auto actions = last_member(top, "actions");
    if (!actions || actions->get(list) != simdjson::SUCCESS) return out;
    for (auto a : list)
      if (auto act = counted(a)) out.push_back(std::move(*act));
    return out;
  }
  try {
    return extract_actions(json::parse_allow_nan(text));
  } catch (const json::ParseError&) {
    return std::nullopt;
  }
}

std::vector<Attention> score_attention(const ActionLog& actions, std::int64_t now) {
  std::vector<Attention> out;
  std::unordered_map<std::string_view, std::size_t> index;
  for (const Action& act : actions) {
    // Ages beyond 64 bits only arise from absurd times; a wide difference
    // keeps them exact until they turn into the (vanishing) weight.
    __int128 age = static_cast<__int128>(now) - act.ts;
    if (age < 0) age = 0;
    const double decay = std::pow(2.0, -static_cast<double>(age) / 3600.0);
    auto [it, added] = index.emplace(act.file, out.size());
    if (added) out.push_back({act.file, {}});
    AttentionRecord& rec = out[it->second].rec;
    rec.score += act.weight * decay;
    (act.read ? rec.reads : rec.edits) += 1;
    rec.last_ts = std::max(rec.last_ts, act.ts);
  }
  return out;
}

namespace {

// Matches targets against the records of the log. Each record's file is
// resolved once; each distinct target is matched once.
class Matcher {
 public:
  Matcher(const std::vector<Attention>& attention, const std::string& project_root,
          PathResolver& resolver)
      : att_(attention), root_(project_root), resolver_(resolver) {}

  // The hot records a raw target matches, in order of discovery, and the key
  // of the resolved target (equal keys give equal lists).
  struct Match {
    const std::vector<std::size_t>* hot;
    const std::string* key;
  };
  Match match(const std::string& raw) {
    const std::string& target = resolver_.target(raw);
    auto it = results_.find(target);
    if (it == results_.end()) it = results_.emplace(target, compute(target)).first;
    return {&it->second, &it->first};
  }

 private:
  const std::vector<Attention>& att_;
  const std::string& root_;
  bool resolved_ = false;
  std::vector<std::string> where_;                           // per record
  std::unordered_map<std::string_view, std::size_t> first_;  // resolved path -> first record
  PathResolver& resolver_;
  std::unordered_map<std::string, std::vector<std::size_t>> results_;

  void resolve_records() {
    resolved_ = true;
    where_.reserve(att_.size());
    for (const auto& a : att_) where_.push_back(resolver_.record(root_, a.path));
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

std::vector<Attention> find_at_risk(const std::vector<Attention>& attention,
                                    const std::string& project_root,
                                    const std::vector<std::string>& paths) {
  PathResolver resolver;
  return find_at_risk(attention, project_root, paths, resolver);
}

std::vector<Attention> find_at_risk(const std::vector<Attention>& attention,
                                    const std::string& project_root,
                                    const std::vector<std::string>& paths, PathResolver& resolver) {
  std::vector<Attention> at_risk;
  if (attention.empty()) return at_risk;
  Matcher m(attention, project_root, resolver);
  for (const auto& raw : paths)
    for (std::size_t i : *m.match(raw).hot) at_risk.push_back(attention[i]);
  return at_risk;
}

Ranked rank_at_risk(const std::vector<Attention>& attention, const std::string& project_root,
                    const std::vector<std::string>& paths, std::size_t keep,
                    PathResolver& resolver) {
  Ranked out;
  if (attention.empty() || keep == 0) return out;
  Matcher m(attention, project_root, resolver);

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
