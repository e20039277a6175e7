#include "wardlet/action_log.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <unordered_set>

#include <algorithm>
#include <charconv>
#include <cmath>

#include <simdjson.h>

#include "common/argparse.hpp"
#include "common/fs.hpp"
#include "common/json.hpp"
#include "common/text.hpp"

namespace mv::wardlet {

namespace {

// The log is read whole; a log beyond this size is not read (the guard then
// allows, --record starts a new one), so that a runaway file cannot exhaust
// memory before every call.
constexpr std::size_t MAX_LOG_BYTES = 64u << 20;

// ---- the rules ----------------------------------------------------------------

int kind_weight(std::string_view kind, bool& read) {
  read = kind == "read" || kind == "read_cache_hit";
  if (kind == "read") return 2;
  if (kind == "read_cache_hit") return 1;
  if (kind == "register_edit") return 8;
  if (kind == "edit_observation") return 5;
  return 0;
}

// A "ts" value as either reader sees it.
struct RawTime {
  enum Kind { Zero, One, Int, Beyond, Float, Text, Bad } kind = Zero;
  std::int64_t i = 0;
  double d = 0;
  std::string_view text;
};

// The time of an action as a whole number; nullopt when it has none.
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
  std::string_view kind_text, file_text;
  if (!kind || kind->get(kind_text) != simdjson::SUCCESS) return std::nullopt;
  ActionRef act;
  act.weight = kind_weight(kind_text, act.read);
  simdjson::dom::object payload_obj;
  if (act.weight == 0 || !payload || payload->get(payload_obj) != simdjson::SUCCESS)
    return std::nullopt;
  auto file = last_member(payload_obj, "file");
  // A NUL stands for a lone surrogate escape (no file can be named with it).
  if (!file || file->get(file_text) != simdjson::SUCCESS || file_text.empty() ||
      file_text.find('\0') != std::string_view::npos)
    return std::nullopt;
  auto t = action_time(ts ? raw_time(*ts) : RawTime{});
  if (!t) return std::nullopt;
  act.file = file_text;
  act.ts = *t;
  return act;
}

// The log text with what the reader cannot hold made harmless for the
// record that holds it: a lone surrogate escape becomes a NUL (a "kind" or
// "file" holding one is then skipped), and a NaN or Infinity token or an
// integer beyond 64 bits becomes [null] (a value of a type no field takes).
// nullopt when there is nothing to change.
std::optional<std::string> mended(std::string_view text) {
  std::optional<std::string> lone = json::replace_lone_surrogates(text, "\\u0000");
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

// Holds an exclusive lock on the log's lock file until it goes out of
// scope. A lock path that is no regular file (a link, a FIFO, a directory
// planted there) is replaced as the log is, by a fresh file renamed onto it;
// its target is never opened. A directory that cannot be removed leaves the
// lock on the data directory itself, which every recorder then takes. The
// lock holds only once the path still names the file locked.
struct Lock {
  int fd = -1;
  int err = 0;
  Lock(const std::string& data_dir, const std::string& path) {
    for (int attempt = 0; attempt < 20 && fd < 0; ++attempt) {
      int f = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
      struct stat st;
      if (f >= 0 && (::fstat(f, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(f);
        f = -1;
        errno = EINVAL;
      }
      if (f < 0) {
        err = errno;
        struct stat here;
        if (::lstat(path.c_str(), &here) != 0) {
          if (errno == ENOENT) continue;  // gone meanwhile
          return;
        }
        if (S_ISREG(here.st_mode)) return;  // a plain failure (permissions)
        if (S_ISDIR(here.st_mode)) {
          if (::rmdir(path.c_str()) != 0) {
            lock_dir(data_dir);
            return;
          }
          continue;
        }
        try {
          fs::write_file_atomic(path, "");
        } catch (const fs::WriteError&) {
          return;
        }
        continue;
      }
      if (!take(f)) return;
      struct stat now;
      if (::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
        fd = f;
        return;
      }
      ::close(f);  // replaced meanwhile: lock the file that is there now
    }
  }
  ~Lock() {
    if (fd >= 0) ::close(fd);
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  bool take(int f) {
    while (::flock(f, LOCK_EX) != 0)
      if (errno != EINTR) {
        err = errno;
        ::close(f);
        return false;
      }
    return true;
  }
  void lock_dir(const std::string& dir) {
    const int f = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (f < 0) {
      err = errno;
      return;
    }
    if (take(f)) fd = f;
  }
};

// Temporary files a killed writer left beside the data directory's files
// go once they are older than this.
constexpr std::int64_t STALE_TMP_SECONDS = 600;

// Removes the stale temporary files of the files in `names` from `data_dir`.
void remove_stale_tmp(const std::string& data_dir, std::initializer_list<std::string_view> names) {
  std::vector<fs::DirEntry> entries;
  if (!fs::list_dir(data_dir, entries)) return;
  const std::int64_t now = ::time(nullptr);
  for (const auto& e : entries) {
    bool ours = false;
    for (std::string_view n : names)
      ours = ours || std::string_view(e.name).starts_with("." + std::string(n) + ".tmp-");
    if (!ours) continue;
    const std::string path = fs::join(data_dir, e.name);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    if (now - static_cast<std::int64_t>(st.st_mtime) > STALE_TMP_SECONDS) ::unlink(path.c_str());
  }
}

// A parsed log: the reader's document, which the actions' files point into,
// and the text it was read from.
struct LogDocument {
  simdjson::dom::parser parser;
  std::string text;
  std::optional<std::string> fixed;
};

// The counted actions of a log text, which SIMDJSON_PADDING readable bytes
// follow, so that the reader takes it in place. The views point into `doc`.
std::optional<std::vector<ActionRef>> parse_log(LogDocument& doc, std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  // The reader refuses nesting beyond the limit itself: a log nested deeper
  // fails to parse, mended or not, which spares a scan of the whole text.
  simdjson::dom::parser& parser = doc.parser;
  if (parser.allocate(text.size(), json::MAX_DEPTH) != simdjson::SUCCESS) return std::nullopt;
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
      doc.fixed = mended(document);
      if (!doc.fixed || parser.parse(*doc.fixed).get(root) != simdjson::SUCCESS)
        return std::nullopt;
    }
  }
  std::vector<ActionRef> out;
  simdjson::dom::object top;
  simdjson::dom::array list;
  if (root.get(top) != simdjson::SUCCESS) return std::nullopt;
  auto actions = last_member(top, "actions");
  if (!actions) return out;
  if (actions->get(list) != simdjson::SUCCESS) return std::nullopt;
  out.reserve(list.size());
  for (auto a : list)
    if (auto act = counted(a)) out.push_back(*act);
  return out;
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
        auto fixed = json::replace_lone_surrogates(piece, "\\ufffd");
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

// Makes the data directory, takes the log's lock (which also guards the
// sessions file) and clears what writers killed mid-write left there; an
// error text, and no lock, when one of those fails.
std::string lock_for_writing(const std::string& data_dir, std::optional<Lock>& lock) {
  try {
    fs::make_dirs(data_dir);
  } catch (const std::exception& e) {
    return std::string("wardlet: cannot record in ") + data_dir + ": " + e.what() + "\n";
  }
  const std::string lock_path = fs::join(data_dir, ATTENTION_FILE) + ".lock";
  lock.emplace(data_dir, lock_path);
  if (lock->fd < 0)
    return "wardlet: cannot lock " + lock_path + ": " + std::strerror(lock->err) + "\n";
  remove_stale_tmp(data_dir, {ATTENTION_FILE, CONFIRM_FILE});
  return {};
}

// Why a file the recorder rewrites could not be read (not when it is missing).
std::string unreadable_because(const fs::ReadResult& r) {
  return r.status == fs::ReadStatus::TooLarge     ? "too large"
         : r.status == fs::ReadStatus::NotRegular ? "not a regular file"
                                                  : std::strerror(r.err);
}

}  // namespace

LogRead read_attention_log(const std::string& data_dir, std::size_t max_bytes) {
  LogRead out;
  auto r = fs::read_file(fs::join(data_dir, ATTENTION_FILE), max_bytes, simdjson::SIMDJSON_PADDING);
  switch (r.status) {
    case fs::ReadStatus::Ok: break;
    case fs::ReadStatus::Missing: return out;
    case fs::ReadStatus::TooLarge: out.state = LogState::TooLarge; return out;
    case fs::ReadStatus::NotRegular:
    case fs::ReadStatus::Error: out.state = LogState::Damaged; return out;
  }
  auto doc = std::make_shared<LogDocument>();
  doc->text = std::move(r.data);
  // The padding goes into the room read_file left (no copy of the text).
  const std::size_t size = doc->text.size();
  out.bytes = size;
  doc->text.append(simdjson::SIMDJSON_PADDING, ' ');
  auto actions = parse_log(*doc, std::string_view(doc->text.data(), size));
  if (!actions) {
    out.state = LogState::Damaged;
    return out;
  }
  out.state = LogState::Read;
  out.view = LogView{std::move(*actions), std::move(doc)};
  return out;
}

std::optional<LogView> read_attention_log_view(const std::string& data_dir) {
  return read_attention_log(data_dir, READ_LOG_BYTES).view;
}

std::string record_action(const std::string& data_dir, std::string_view kind,
                          const std::string& file, std::int64_t now) {
  const std::string path = fs::join(data_dir, ATTENTION_FILE);
  std::optional<Lock> lock;
  if (std::string failed = lock_for_writing(data_dir, lock); !failed.empty()) return failed;

  std::string warning;
  json::Value doc = json::Value::object();
  auto r = fs::read_file(path, MAX_LOG_BYTES);
  std::string damage;
  if (r.ok()) {
    try {
      if (r.data.starts_with("\xEF\xBB\xBF")) throw json::ParseError("a byte-order mark");
      auto fixed = json::replace_lone_surrogates(r.data, "\\ufffd");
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
    damage = unreadable_because(r);
  }
  if (!damage.empty()) {
    warning = "wardlet: replacing the unreadable attention log " + path + " (" + damage + ")\n";
    doc = json::Value::object();
    if (r.ok()) doc["actions"] = salvaged_actions(r.data);
  }

  json::Value& actions = doc["actions"];
  if (!actions.is_array()) actions = json::Value::array();
  actions.push_back({{"kind", kind}, {"ts", now}, {"payload", {{"file", file}}}});

  // Which actions stay: the recent ones, then the newest of those.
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
  if (kept.size() > KEEP_ACTIONS) {
    std::nth_element(kept.begin(), kept.begin() + KEEP_ACTIONS, kept.end(),
                     [](const auto& a, const auto& b) { return a > b; });
    kept.resize(KEEP_ACTIONS);
    std::sort(kept.begin(), kept.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
  }
  if (kept.size() != actions.size()) {
    json::Value trimmed = json::Value::array();
    auto& list = trimmed.get_ref<json::Value::array_t&>();
    list.reserve(kept.size());
    for (const auto& k : kept) list.push_back(std::move(actions[k.second]));
    actions = std::move(trimmed);
  }
  try {
    fs::write_file_atomic(path, json::dumps_indent(doc));
  } catch (const std::exception& e) {
    warning += std::string("wardlet: cannot write the attention log: ") + e.what() + "\n";
  }
  return warning;
}

namespace {

// The sessions file holds a few sessions' lists; anything bigger is not ours.
constexpr std::size_t MAX_SESSIONS_BYTES = 1u << 20;

// A file is as its last writer left it when its modification time is the
// whole second it stores as "stamp". The writer picks an even second in the
// past (a file system that keeps whole or even seconds keeps it), so any
// later touch, a prompt's first step, moves the time off the stamp.
std::int64_t new_stamp() {
  return (static_cast<std::int64_t>(::time(nullptr)) - 2) & ~std::int64_t{1};
}

bool stamped(const struct stat& st, const json::Value& doc) {
  auto it = doc.find("stamp");
  return it != doc.end() && it->is_number_integer() && st.st_mtim.tv_nsec == 0 &&
         static_cast<std::int64_t>(st.st_mtim.tv_sec) == it->get<std::int64_t>();
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

struct Sessions {
  json::Value doc = json::Value::object();
  std::string damage;  // why the file could not be read as one ("" when it could, or is missing)
  bool consistent = false;  // read whole, and as its last writer left it
};

// Reads the sessions file. `before` is the file as it was before the caller
// touched it (its own touch does not count against it), nullopt when it did
// not touch it.
Sessions load_sessions(const std::string& path, const std::optional<struct stat>& before) {
  Sessions out;
  struct stat st1, st2;
  const bool had1 = ::lstat(path.c_str(), &st1) == 0;
  auto r = fs::read_file(path, MAX_SESSIONS_BYTES);
  if (r.ok()) {
    std::optional<json::Value> parsed;
    if (!r.data.starts_with("\xEF\xBB\xBF")) parsed = json::try_parse(r.data);
    if (!parsed || !parsed->is_object())
      out.damage = "not a JSON object";
    else
      out.doc = std::move(*parsed);
  } else if (r.status != fs::ReadStatus::Missing) {
    out.damage = unreadable_because(r);
  }
  const bool had2 = ::lstat(path.c_str(), &st2) == 0;
  // The file read is the one looked at before and after (not replaced
  // meanwhile, and not touched by anyone else).
  if (r.ok() && out.damage.empty() && had1 && had2 && same_file(st1, st2) &&
      st1.st_mtim.tv_sec == st2.st_mtim.tv_sec && st1.st_mtim.tv_nsec == st2.st_mtim.tv_nsec)
    out.consistent = stamped(before && same_file(*before, st1) ? *before : st1, out.doc);
  return out;
}

// The member `key` of the document, made an object when it is none.
json::Value& map_member(json::Value& doc, const char* key) {
  json::Value& m = doc[key];
  if (!m.is_object()) m = json::Value::object();
  return m;
}

// The sessions file's two maps. Both members exist before either is bound:
// adding a member to the document moves the members already in it.
struct SessionMaps {
  json::Value& confirmed;
  json::Value& stopped;
};
SessionMaps session_maps(Sessions& s) {
  map_member(s.doc, "confirmed");
  map_member(s.doc, "stopped");
  json::Value& confirmed = s.doc["confirmed"];
  // A file not as its writer left it may hold a confirmation that a prompt
  // could not end: none of them counts.
  if (!s.consistent) confirmed = json::Value::object();
  return {confirmed, s.doc["stopped"]};
}

// The newest KEEP_SESSIONS members stay (the latest written come last), in
// one pass over the map.
void keep_newest(json::Value& map) {
  auto& list = map.get_ref<json::Value::object_t&>();
  if (list.size() > KEEP_SESSIONS)
    list.erase(list.begin(),
               list.begin() + static_cast<std::ptrdiff_t>(list.size() - KEEP_SESSIONS));
}

// The string items of a list member, in order.
std::vector<std::string> strings_of(const json::Value* v) {
  std::vector<std::string> out;
  if (!v || !v->is_array()) return out;
  for (const auto& s : *v)
    if (s.is_string()) out.push_back(s.get<std::string>());
  return out;
}

// Writes the sessions stamped; "" or why it failed.
std::string save_sessions(const std::string& path, json::Value& doc) {
  const std::int64_t stamp = new_stamp();
  if (doc.contains("stamp")) {
    doc["stamp"] = stamp;
  } else {
    json::Value out = {{"stamp", stamp}};
    for (auto& [k, v] : doc.items()) out[k] = std::move(v);
    doc = std::move(out);
  }
  try {
    fs::write_file_atomic(path, json::dumps_indent(doc));
  } catch (const std::exception& e) {
    return e.what();
  }
  const struct timespec times[2] = {{static_cast<time_t>(stamp), 0},
                                    {static_cast<time_t>(stamp), 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    return std::strerror(errno);
  return {};
}

std::string damage_warning(const std::string& path, const Sessions& s) {
  return s.damage.empty()
             ? std::string()
             : "wardlet: replacing the unreadable sessions file " + path + " (" + s.damage + ")\n";
}

}  // namespace

bool confirms(std::string_view prompt) {
  constexpr std::string_view PHRASE = "yes, proceed";
  prompt = text::lstrip_chars(prompt, " \t\n\r");
  if (prompt.size() < PHRASE.size() || text::lower(prompt.substr(0, PHRASE.size())) != PHRASE)
    return false;
  std::size_t at = PHRASE.size();
  if (at == prompt.size()) return true;
  const char32_t next = text::next_cp(prompt, at);
  return !(text::is_word(next) && next != U'_');
}

std::optional<std::vector<std::string>> confirmed_files(const std::string& data_dir,
                                                        std::string_view session_id,
                                                        std::int64_t now) {
  if (session_id.empty()) return std::nullopt;
  // A confirmation its next prompt could not end (the file can neither be
  // rewritten nor removed there) counts for nothing.
  if (::access(data_dir.c_str(), W_OK) != 0) return std::nullopt;
  const Sessions s = load_sessions(fs::join(data_dir, CONFIRM_FILE), std::nullopt);
  if (!s.consistent) return std::nullopt;
  auto map = s.doc.find("confirmed");
  if (map == s.doc.end() || !map->is_object()) return std::nullopt;
  auto entry = map->find(std::string(session_id));
  if (entry == map->end() || !entry->is_object()) return std::nullopt;
  auto at = entry->find("at");
  if (at == entry->end() || !at->is_number_integer()) return std::nullopt;
  const __int128 age = static_cast<__int128>(now) - at->get<std::int64_t>();
  if (age < 0 || age > CONFIRM_SECONDS) return std::nullopt;
  auto files = entry->find("files");
  std::vector<std::string> out = strings_of(files == entry->end() ? nullptr : &*files);
  if (out.empty()) return std::nullopt;
  return out;
}

std::string record_prompt(const std::string& data_dir, std::string_view session_id, bool confirming,
                          std::int64_t now) {
  if (session_id.empty()) return {};
  if (confirming && session_id.size() > MAX_SESSION_ID_BYTES)
    return "wardlet: not recording the confirmation: the session id is longer than " +
           std::to_string(MAX_SESSION_ID_BYTES) + " bytes\n";
  const std::string path = fs::join(data_dir, CONFIRM_FILE);
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return {};  // nothing stopped, nothing to end
  const std::optional<struct stat> before = st;
  // The prompt ends the session's confirmation before anything else: the
  // touch leaves the file unconfirmed for every session until it is
  // rewritten below, so a hook killed meanwhile cannot leave it standing.
  ::utimensat(AT_FDCWD, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
  std::optional<Lock> lock;
  if (std::string failed = lock_for_writing(data_dir, lock); !failed.empty()) return failed;

  Sessions s = load_sessions(path, before);
  std::string warning = damage_warning(path, s);
  json::Value& doc = s.doc;
  auto [confirmed, stopped] = session_maps(s);
  const std::string id(session_id);
  confirmed.erase(id);
  std::vector<std::string> files;
  if (auto it = stopped.find(id); it != stopped.end()) {
    files = strings_of(&*it);
    stopped.erase(it);
  }
  if (confirming && !files.empty()) {
    confirmed[id] = {{"at", now}, {"files", std::move(files)}};
    keep_newest(confirmed);
  }
  keep_newest(stopped);
  if (std::string failed = save_sessions(path, doc); !failed.empty()) {
    // What cannot be rewritten goes (removing needs no space).
    warning += "wardlet: cannot write the sessions file: " + failed + "\n";
    if (::unlink(path.c_str()) == 0 || errno == ENOENT)
      warning += "wardlet: removed " + path + "\n";
    else
      warning += "wardlet: cannot remove " + path + ": " + std::strerror(errno) + "\n";
  }
  return warning;
}

std::string record_stopped(const std::string& data_dir, std::string_view session_id,
                           const std::vector<std::string>& files) {
  if (session_id.empty() || session_id.size() > MAX_SESSION_ID_BYTES || files.empty()) return {};
  const std::string path = fs::join(data_dir, CONFIRM_FILE);
  std::optional<Lock> lock;
  if (std::string failed = lock_for_writing(data_dir, lock); !failed.empty()) return failed;
  Sessions s = load_sessions(path, std::nullopt);
  std::string warning = damage_warning(path, s);
  json::Value& doc = s.doc;
  auto [confirmed, stopped] = session_maps(s);
  const std::string id(session_id);
  std::vector<std::string> list;
  if (auto it = stopped.find(id); it != stopped.end()) {
    list = strings_of(&*it);
    stopped.erase(it);  // written again as the newest
  }
  std::unordered_set<std::string> have(list.begin(), list.end());
  for (const auto& f : files) {
    if (list.size() >= KEEP_STOPPED_FILES) break;
    if (have.insert(f).second) list.push_back(f);
  }
  stopped[id] = std::move(list);
  keep_newest(stopped);
  if (std::string failed = save_sessions(path, doc); !failed.empty())
    warning += "wardlet: cannot write the sessions file: " + failed + "\n";
  return warning;
}

}  // namespace mv::wardlet
