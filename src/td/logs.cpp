// The action log (appended by `td action log`, read by `td prime`) and the
// token usage statistics of `td stats`.
#include <sys/time.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/argparse.hpp"
#include "common/fs.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "td/logs.hpp"
#include "td/paths.hpp"

namespace mv::td {

namespace {

// Every line of a JSON-lines file that parses, in file order. A missing file
// gives nothing; a file that cannot be read or is not UTF-8 is an error.
std::vector<json::Value> read_json_lines(const std::string& path) {
  std::vector<json::Value> out;
  auto r = mv::fs::read_file(path);
  if (r.status == mv::fs::ReadStatus::Missing) return out;
  if (!r.ok()) {
    const char* why = r.status == mv::fs::ReadStatus::NotRegular ? "not a regular file"
                                                                  : std::strerror(r.err);
    throw std::runtime_error("cannot read " + path + ": " + why);
  }
  if (!mv::text::is_valid_utf8(r.data))
    throw std::runtime_error("'utf-8' codec can't decode " + path + ": invalid UTF-8");
  for (std::string_view line : mv::text::splitlines(r.data)) {
    if (mv::text::strip(line).empty()) continue;
    // A byte-order mark is a character of the line, not white space.
    if (line.substr(0, 3) == "\xEF\xBB\xBF") continue;
    try {
      out.push_back(json::parse_allow_nan(line));
    } catch (const json::ParseError&) {
    }
  }
  return out;
}

std::string py_int_error(const json::Value& v) {
  return std::string("int() argument must be a string, a bytes-like object or a real number, not '") +
         json::python_type_name(v) + "'";
}

}  // namespace

// ---- action log ----------------------------------------------------------------

std::vector<json::Value> read_action_events_from(const std::string& path, long long limit) {
  if (limit <= 0) return {};
  std::vector<json::Value> all = read_json_lines(path);
  if (static_cast<unsigned long long>(limit) >= all.size()) return all;
  return std::vector<json::Value>(std::make_move_iterator(all.end() - limit),
                                  std::make_move_iterator(all.end()));
}

std::vector<json::Value> read_action_events(long long limit) {
  return read_action_events_from(ACTION_LOG(), limit);
}

std::string action_meta_text(std::string_view meta) {
  json::Value parsed = json::parse_allow_nan(meta);
  if (!parsed.is_object()) throw json::ParseError("meta must be a JSON object");
  return json::dumps_compact(parsed);
}

void append_action_event(std::string_view kind, std::string_view summary, std::string_view meta_json) {
  ensure_data_dir();
  json::Value ev = json::Value::object();
  ev["timestamp"] = utc_timestamp_now();
  ev["kind"] = kind;
  ev["summary"] = summary;
  ev["meta"] = nullptr;
  // The metadata goes in as the text given, so that none of its numbers
  // passes through a double.
  std::string line = json::dumps_compact(ev);
  line.resize(line.size() - std::string_view("null}").size());
  line += meta_json;
  line += "}\n";
  mv::fs::append_line(ACTION_LOG(), line);
}

std::string format_utc_timestamp(std::int64_t epoch_seconds, int microseconds) {
  std::time_t t = static_cast<std::time_t>(epoch_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900,
                        tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out(buf, static_cast<std::size_t>(n));
  if (microseconds != 0) {
    std::snprintf(buf, sizeof buf, ".%06d", microseconds);
    out += buf;
  }
  out += "+00:00";
  return out;
}

std::string utc_timestamp_now() {
  struct timeval tv {};
  ::gettimeofday(&tv, nullptr);
  return format_utc_timestamp(static_cast<std::int64_t>(tv.tv_sec), static_cast<int>(tv.tv_usec));
}

// ---- token statistics -----------------------------------------------------------

std::int64_t token_count_of(const json::Value& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::number_integer: return v.get<std::int64_t>();
    case T::number_unsigned: {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(INT64_MAX))
        throw std::runtime_error("total_tokens too large: " + std::to_string(u));
      return static_cast<std::int64_t>(u);
    }
    case T::number_float: {
      double d = v.get<double>();
      if (std::isnan(d)) throw std::runtime_error("cannot convert float NaN to integer");
      if (std::isinf(d)) throw std::runtime_error("cannot convert float infinity to integer");
      double t = std::trunc(d);
      if (t >= 9223372036854775808.0 || t < -9223372036854775808.0)
        throw std::runtime_error("total_tokens too large: " + json::float_repr(d));
      return static_cast<std::int64_t>(t);
    }
    case T::boolean: return v.get<bool>() ? 1 : 0;
    case T::string: {
      const auto& s = v.get_ref<const std::string&>();
      auto n = mv::args::parse_int(s);
      if (!n) throw std::runtime_error("invalid literal for int() with base 10: " + json::quote(s));
      return *n;
    }
    default: throw std::runtime_error(py_int_error(v));
  }
}

std::string mode_text(const json::Value& v) { return json::py_str(v); }

TokenStats compute_token_stats(const std::string& path) {
  TokenStats st;
  std::vector<json::Value> records = read_json_lines(path);
  std::unordered_map<std::string, std::size_t> mode_index;
  for (const auto& rec : records) {
    if (!rec.is_object())
      throw std::runtime_error(std::string("usage record is not an object: '") +
                               json::python_type_name(rec) + "' object has no attribute 'get'");
    std::int64_t tokens = 0;
    if (auto it = rec.find("total_tokens"); it != rec.end()) tokens = token_count_of(*it);
    if (__builtin_add_overflow(st.total_tokens, tokens, &st.total_tokens))
      throw std::runtime_error("total token count out of range");
    std::string mode = "unknown";
    if (auto it = rec.find("mode"); it != rec.end()) mode = mode_text(*it);
    auto [mit, fresh] = mode_index.emplace(mode, st.by_mode.size());
    if (fresh) st.by_mode.emplace_back(mode, 0);
    auto& sum = st.by_mode[mit->second].second;
    if (__builtin_add_overflow(sum, tokens, &sum))
      throw std::runtime_error("token count of mode out of range");
  }
  st.event_count = static_cast<std::int64_t>(records.size());
  const std::size_t keep = std::min<std::size_t>(records.size(), 20);
  st.recent.assign(std::make_move_iterator(records.end() - static_cast<std::ptrdiff_t>(keep)),
                   std::make_move_iterator(records.end()));
  return st;
}

}  // namespace mv::td
