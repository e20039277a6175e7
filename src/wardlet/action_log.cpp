// The attention log's one home: the value rules, the document reader (which
// a large log's one-pass walk, log_walk.cpp, goes before), the salvage of a
// damaged log and the recorder's rewrite.
#include "wardlet/action_log.hpp"

#include <ctime>

#include <algorithm>
#include <charconv>
#include <cmath>

#include <simdjson.h>

#include "common/argparse.hpp"
#include "common/fs.hpp"
#include "common/json.hpp"
#include "common/lock.hpp"
#include "common/text.hpp"
#include "wardlet/action_log_detail.hpp"
#include "wardlet/writing.hpp"

namespace mv::wardlet {

namespace detail {

// ---- the rules ----------------------------------------------------------------

namespace {

int kind_weight(std::string_view kind, bool& read) {
  read = kind == "read" || kind == "read_cache_hit";
  if (kind == "read") return 2;
  if (kind == "read_cache_hit") return 1;
  if (kind == "register_edit") return 8;
  if (kind == "edit_observation") return 5;
  return 0;
}

}  // namespace

std::optional<std::int64_t> action_time(const RawTime& t) {
  switch (t.kind) {
    case RawTime::Zero: return 0;
    case RawTime::One: return 1;
    case RawTime::Int: return t.i;
    case RawTime::Float: {
      const double d = std::trunc(t.d);
      // [-2^63, 2^63): NaN and the infinities fail both tests
      if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::nullopt;
      return static_cast<std::int64_t>(d);
    }
    case RawTime::Text: {
      if (t.text.empty()) return 0;
      auto n = args::parse_int(std::string(t.text));
      if (!n) return std::nullopt;
      return static_cast<std::int64_t>(*n);
    }
    case RawTime::Beyond:
    case RawTime::Bad: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<ActionRef> counted_action(std::optional<std::string_view> kind, bool payload_object,
                                        std::optional<std::string_view> file,
                                        std::optional<std::int64_t> time) {
  if (!kind) return std::nullopt;
  ActionRef act;
  act.weight = kind_weight(*kind, act.read);
  if (act.weight == 0 || !payload_object || !file || file->empty() ||
      file->find('\0') != std::string_view::npos || !time)
    return std::nullopt;
  act.file = *file;
  act.ts = *time;
  return act;
}

void keep_newest_positions(std::vector<std::pair<std::int64_t, std::size_t>>& order,
                           std::size_t keep) {
  if (order.size() <= keep) return;
  std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep), order.end(),
                   [](const auto& a, const auto& b) { return a > b; });
  order.resize(keep);
  std::sort(order.begin(), order.end(),
            [](const auto& a, const auto& b) { return a.second < b.second; });
}

void keep_newest(std::vector<ActionRef>& found, std::size_t keep) {
  if (found.size() <= keep) return;
  std::vector<std::pair<std::int64_t, std::size_t>> order(found.size());  // (time, position)
  for (std::size_t i = 0; i < found.size(); ++i) order[i] = {found[i].ts, i};
  keep_newest_positions(order, keep);
  for (std::size_t k = 0; k < keep; ++k) found[k] = found[order[k].second];
  found.resize(keep);
}

}  // namespace detail

namespace {

using detail::action_time;
using detail::counted_action;
using detail::forget_found;
using detail::keep_newest;
using detail::keep_newest_positions;
using detail::LogReader;
using detail::RawTime;
using detail::take;

// A lone surrogate escape ("\ud800") names no character. Both readers read it
// as a NUL, which no file name holds: an action whose "kind" or "file" holds
// one counts for no file, and the recorder, which keeps the action, writes
// the NUL back ("\u0000"), so that the log it rewrites counts as the one it
// read did.
std::optional<std::string> without_lone_surrogates(std::string_view text) {
  return json::replace_lone_surrogates(text, "\\u0000");
}

// ---- reading: simdjson ----------------------------------------------------------

RawTime raw_time(simdjson::dom::element ts) {
  using T = simdjson::dom::element_type;
  RawTime r;
  switch (ts.type()) {
    case T::NULL_VALUE: return r;
    case T::BOOL: r.kind = ts.get_bool().value_unsafe() ? RawTime::One : RawTime::Zero; return r;
    case T::INT64:
      r.kind = RawTime::Int;
      r.i = ts.get_int64().value_unsafe();
      return r;
    case T::UINT64: r.kind = RawTime::Beyond; return r;
    case T::DOUBLE:
      r.kind = RawTime::Float;
      r.d = ts.get_double().value_unsafe();
      return r;
    case T::STRING:
      r.kind = RawTime::Text;
      r.text = ts.get_string().value_unsafe();
      return r;
    case T::ARRAY: {
      auto a = ts.get_array().value_unsafe();
      r.kind = a.begin() == a.end() ? RawTime::Zero : RawTime::Bad;
      return r;
    }
    case T::OBJECT: {
      auto o = ts.get_object().value_unsafe();
      r.kind = o.begin() == o.end() ? RawTime::Zero : RawTime::Bad;
      return r;
    }
  }
  r.kind = RawTime::Bad;
  return r;
}

// A repeated key takes its last value, as the JSON layer reads it.
std::optional<simdjson::dom::element> last_member(simdjson::dom::object obj, std::string_view key) {
  std::optional<simdjson::dom::element> found;
  for (auto field : obj)
    if (field.key == key) found = field.value;
  return found;
}

std::optional<ActionRef> counted(simdjson::dom::element a) {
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
  auto text = [](std::optional<simdjson::dom::element> e) -> std::optional<std::string_view> {
    std::string_view t;
    if (!e || e->get(t) != simdjson::SUCCESS) return std::nullopt;
    return t;
  };
  simdjson::dom::object payload_obj;
  const bool payload_object = payload && payload->get(payload_obj) == simdjson::SUCCESS;
  return counted_action(text(kind), payload_object,
                        payload_object ? text(last_member(payload_obj, "file")) : std::nullopt,
                        action_time(ts ? raw_time(*ts) : RawTime{}));
}

// The log text with what the reader cannot hold made harmless for the
// record that holds it: a lone surrogate escape becomes a NUL (a "kind" or
// "file" holding one is then skipped), and a NaN or Infinity token or an
// integer beyond 64 bits becomes [null] (a value of a type no field takes).
// nullopt when there is nothing to change.
std::optional<std::string> mended(std::string_view text) {
  std::optional<std::string> lone = without_lone_surrogates(text);
  const std::string_view t = lone ? std::string_view(*lone) : text;
  std::optional<std::string> out =
      json::replace_bare_values(t, [](std::string_view v) -> std::optional<std::string> {
        if (v == "NaN" || v == "Infinity" || v == "-Infinity") return "[null]";
        const std::size_t digits_from = v[0] == '-' ? 1 : 0;
        if (v.size() == digits_from ||
            v.find_first_not_of("0123456789", digits_from) != std::string_view::npos)
          return std::nullopt;
        std::int64_t si;
        std::uint64_t ui;
        const char* b = v.data();
        const char* end = v.data() + v.size();
        if (std::from_chars(b, end, si).ec == std::errc::result_out_of_range &&
            (v[0] == '-' || std::from_chars(b, end, ui).ec == std::errc::result_out_of_range))
          return "[null]";
        return std::nullopt;
      });
  return out ? out : lone;
}

// ---- rewriting: the JSON layer -------------------------------------------------

RawTime raw_time(const json::Value* ts) {
  RawTime r;
  if (!ts || !json::truthy(*ts)) return r;
  switch (ts->type()) {
    case json::Value::value_t::boolean: r.kind = RawTime::One; return r;
    case json::Value::value_t::number_integer:
      r.kind = RawTime::Int;
      r.i = ts->get<std::int64_t>();
      return r;
    case json::Value::value_t::number_unsigned: {
      const auto u = ts->get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(INT64_MAX)) {
        r.kind = RawTime::Beyond;
      } else {
        r.kind = RawTime::Int;
        r.i = static_cast<std::int64_t>(u);
      }
      return r;
    }
    case json::Value::value_t::number_float:
      r.kind = RawTime::Float;
      r.d = ts->get<double>();
      return r;
    case json::Value::value_t::string:
      r.kind = RawTime::Text;
      r.text = ts->get_ref<const std::string&>();
      return r;
    default: r.kind = RawTime::Bad; return r;
  }
}

LogReader& reader() {
  thread_local LogReader r;
  return r;
}

// The counted actions of a log text, which SIMDJSON_PADDING readable bytes
// follow, so that the reader takes it in place, into `found`, as views into
// the parser's document (the text itself may go). false when it is damaged.
bool parse_log(LogReader& r, std::string_view text) {
  forget_found(r);
  if (text.starts_with(mv::text::BOM)) return false;
  if (text.size() >= detail::WALK_FROM && detail::walk_log(r, text)) return true;
  forget_found(r);
  // The reader refuses nesting beyond the limit itself: a log nested deeper
  // fails to parse, mended or not, which spares a scan of the whole text.
  simdjson::dom::parser& parser = r.parser;
  if (parser.allocate(std::max(text.size(), parser.capacity()), json::MAX_DEPTH) !=
      simdjson::SUCCESS)
    return false;
  simdjson::dom::element root;
  if (parser.parse(text.data(), text.size(), false).get(root) != simdjson::SUCCESS) {
    // Text appended after the document (an "echo >>") leaves the document
    // readable: it counts, the rest does not. The bytes past its end are
    // readable, as the parser needs.
    std::string_view document = text;
    bool read = false;
    if (auto end = json::document_end(text); end && *end < text.size()) {
      document = text.substr(0, *end);
      read = parser.parse(document.data(), document.size(), false).get(root) == simdjson::SUCCESS;
    }
    if (!read) {
      const std::optional<std::string> fixed = mended(document);
      if (!fixed || parser.parse(*fixed).get(root) != simdjson::SUCCESS) return false;
    }
  }
  simdjson::dom::object top;
  simdjson::dom::array list;
  if (root.get(top) != simdjson::SUCCESS) return false;
  auto actions = last_member(top, "actions");
  if (!actions) return true;
  if (actions->get(list) != simdjson::SUCCESS) return false;
  r.found.reserve(std::min(list.size(), r.cut_at));
  for (auto a : list)
    if (auto act = counted(a)) take(r, *act);
  return true;
}

// The action objects still readable in a damaged log text, in order: each
// whole "{...}" holding a "kind" and a "payload" object that parses on its
// own, not inside another such action. Strings are stepped over, but none
// reaches past a line feed (no JSON string holds one), so that a stray quote
// spoils one line at most. Only small objects (actions are) are tried, each
// at most a few times over: linear in the text.
json::Value salvaged_actions(std::string_view text) {
  constexpr std::size_t MAX_INNER = 16;         // objects inside an action
  constexpr std::size_t MAX_BYTES = 64u << 10;  // an action's text
  struct Open {
    std::size_t at = 0;
    std::size_t inner = 0;
    bool holds_action = false;
  };
  std::vector<Open> open;
  json::Value out = json::Value::array();
  std::size_t line_end = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      if (line_end <= i) {
        line_end = text.find('\n', i);
        if (line_end == std::string_view::npos) line_end = text.size();
      }
      i = std::min(json::string_end(text, i), line_end) - 1;
    } else if (c == '{') {
      open.push_back({i});
    } else if (c == '}' && !open.empty()) {
      const Open o = open.back();
      open.pop_back();
      bool action = false;
      if (!o.holds_action && o.inner <= MAX_INNER && i + 1 - o.at <= MAX_BYTES) {
        const std::string_view piece = text.substr(o.at, i + 1 - o.at);
        auto fixed = without_lone_surrogates(piece);
        try {
          json::Value v = json::parse_allow_nan_exact(fixed ? *fixed : piece);
          auto kind = v.find("kind");
          auto payload = v.find("payload");
          if (kind != v.end() && kind->is_string() && payload != v.end() && payload->is_object()) {
            out.push_back(std::move(v));
            action = true;
          }
        } catch (const json::ParseError&) {}
      }
      if (!open.empty()) {
        open.back().inner += o.inner + 1;
        open.back().holds_action = open.back().holds_action || action || o.holds_action;
      }
    }
  }
  return out;
}

}  // namespace

LogRead read_attention_log(const std::string& data_dir, std::size_t max_bytes,
                           std::size_t max_actions) {
  LogRead out;
  auto r = fs::read_file(fs::join(data_dir, ATTENTION_FILE), max_bytes, simdjson::SIMDJSON_PADDING);
  switch (r.status) {
    case fs::ReadStatus::Ok: break;
    case fs::ReadStatus::Missing: return out;
    case fs::ReadStatus::TooLarge: out.state = LogState::TooLarge; return out;
    case fs::ReadStatus::NotRegular: out.state = LogState::Damaged; return out;
    case fs::ReadStatus::Error:
      out.state = LogState::Unreadable;
      out.err = r.err;
      return out;
  }
  // The padding goes into the room read_file left (no copy of the text).
  const std::size_t size = r.data.size();
  out.bytes = size;
  r.data.append(simdjson::SIMDJSON_PADDING, ' ');
  LogReader& reader = wardlet::reader();
  // Cut back in steps of several times what is kept (never fewer than a
  // few thousand at a time, so that a small `keep` is not cut on every
  // action): each cut sorts what it keeps.
  reader.keep = max_actions;
  reader.cut_at = max_actions > (SIZE_MAX >> 4) ? SIZE_MAX
                                                : std::max<std::size_t>(8 * max_actions, 4096);
  const bool read = parse_log(reader, std::string_view(r.data.data(), size));
  std::string().swap(r.data);
  if (!read) {
    out.state = LogState::Damaged;
    return out;
  }
  std::vector<ActionRef>& found = reader.found;
  out.left = reader.dropped + found.size() - std::min(found.size(), max_actions);
  keep_newest(found, max_actions);
  // The files kept move out of the parser's document, which the next log
  // reuses, into one block the view owns.
  std::size_t total = 0;
  for (const ActionRef& a : found) total += a.file.size();
  auto files = std::make_shared<std::string>();
  files->reserve(total);
  for (const ActionRef& a : found) files->append(a.file);
  LogView view{std::vector<ActionRef>(found.begin(), found.end()), nullptr};
  const char* at = files->data();
  for (ActionRef& a : view.actions) {
    a.file = std::string_view(at, a.file.size());
    at += a.file.size();
  }
  view.owner = std::move(files);
  out.state = LogState::Read;
  out.view = std::move(view);
  return out;
}

std::optional<LogView> read_attention_log_view(const std::string& data_dir) {
  return read_attention_log(data_dir, READ_LOG_BYTES).view;
}

namespace {

// The log at `path` as the recorder rewrites it: its document, or when it
// cannot be read as one, an object of the actions still readable in it,
// with a warning either way. Text after the document goes, with a warning.
// nullopt, with the line saying why, for a log that is there but could not
// be read (another user's, an I/O error): what it holds is not known, so it
// is not replaced.
std::optional<json::Value> log_to_rewrite(const std::string& path, std::string& warning) {
  json::Value doc = json::Value::object();
  auto r = fs::read_file(path, READ_LOG_BYTES);
  if (r.status == fs::ReadStatus::Error) {
    warning = "wardlet: not recording: cannot read the attention log " + path + " (" +
              detail::unreadable_because(r) + ")\n";
    return std::nullopt;
  }
  std::string damage;
  if (r.ok()) {
    try {
      if (r.data.starts_with(mv::text::BOM)) throw json::ParseError("a byte-order mark");
      auto fixed = without_lone_surrogates(r.data);
      const std::string_view text = fixed ? *fixed : r.data;
      try {
        doc = json::parse_allow_nan_exact(text);
      } catch (const json::ParseError&) {
        // Text after the document: the document is the log.
        auto end = json::document_end(text);
        if (!end || *end == text.size()) throw;
        doc = json::parse_allow_nan_exact(text.substr(0, *end));
        warning = "wardlet: dropping the text after the JSON document of " + path + "\n";
      }
      if (!doc.is_object()) {
        damage = "not a JSON object";
      } else if (auto it = doc.find("actions"); it != doc.end() && !it->is_array()) {
        damage = "\"actions\" is not a list";
      }
    } catch (const json::ParseError& e) {
      damage = e.what();
    }
  } else if (r.status != fs::ReadStatus::Missing) {
    damage = detail::unreadable_because(r);
  }
  if (!damage.empty()) {
    warning = "wardlet: replacing the unreadable attention log " + path + " (" + damage + ")\n";
    doc = json::Value::object();
    if (r.ok()) doc["actions"] = salvaged_actions(r.data);
  }
  return doc;
}

// Of `actions`, those whose time is within KEEP_SECONDS before `now`, and of
// those the KEEP_ACTIONS newest, as the guard keeps them, in order.
void keep_recent(json::Value& actions, std::int64_t now) {
  std::vector<std::pair<std::int64_t, std::size_t>> kept;  // (time, position)
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const json::Value& a = actions[i];
    const json::Value* ts = nullptr;
    if (a.is_object()) {
      if (auto it = a.find("ts"); it != a.end()) ts = &*it;
    } else {
      continue;
    }
    auto t = action_time(raw_time(ts));
    if (t && static_cast<__int128>(now) - *t <= KEEP_SECONDS) kept.emplace_back(*t, i);
  }
  keep_newest_positions(kept, KEEP_ACTIONS);
  if (kept.size() == actions.size()) return;
  json::Value trimmed = json::Value::array();
  auto& list = trimmed.get_ref<json::Value::array_t&>();
  list.reserve(kept.size());
  for (const auto& k : kept) list.push_back(std::move(actions[k.second]));
  actions = std::move(trimmed);
}

}  // namespace

std::string record_action(const std::string& data_dir, std::string_view kind,
                          const std::string& file, std::int64_t now,
                          std::chrono::milliseconds wait, bool* written) {
  if (written) *written = false;
  const std::string path = fs::join(data_dir, ATTENTION_FILE);
  fs::FileLock lock;
  if (std::string failed = detail::lock_for_writing(data_dir, LOG_LOCK, wait, lock);
      !failed.empty())
    return failed;
  // What writers killed mid-write left goes.
  detail::sweep_stale_tmp(
      data_dir, [](std::string_view name) { return name == ATTENTION_FILE; }, ::time(nullptr));

  std::string warning;
  std::optional<json::Value> read = log_to_rewrite(path, warning);
  if (!read) return warning;
  json::Value& doc = *read;
  json::Value& actions = doc["actions"];
  if (!actions.is_array()) actions = json::Value::array();
  actions.push_back({{"kind", kind}, {"ts", now}, {"payload", {{"file", file}}}});
  keep_recent(actions, now);
  try {
    fs::write_file_atomic(path, json::dumps_indent(doc));
    if (written) *written = true;
  } catch (const std::exception& e) {
    warning += std::string("wardlet: cannot write the attention log: ") + e.what() + "\n";
  }
  return warning;
}

}  // namespace mv::wardlet
