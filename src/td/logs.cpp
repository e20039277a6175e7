// The action log (appended by `td action log`, read by `td prime`) and the
// token usage statistics of `td stats`.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include <simdjson.h>

#include "common/argparse.hpp"
#include "common/fs.hpp"
#include "common/json.hpp"
#include "common/speed.hpp"
#include "common/text.hpp"
#include "td/logs.hpp"
#include "td/paths.hpp"

namespace mv::td {

namespace {

// A JSON line of a log as the readers take it: blank lines, lines that begin
// with a byte-order mark and lines that are not JSON give nothing.
std::optional<json::Value> parse_log_line(std::string_view line) {
  if (mv::text::strip(line).empty()) return std::nullopt;
  // A byte-order mark is a character of the line, not white space.
  if (line.starts_with(mv::text::BOM)) return std::nullopt;
  try {
    return json::parse_allow_nan(line);
  } catch (const json::ParseError&) {
    return std::nullopt;
  }
}

// A line of a log that the readers take as a record: one that is UTF-8
// and holds a JSON object. Any other line spoils only itself.
std::optional<json::Value> parse_record_line(std::string_view line) {
  if (!mv::text::is_valid_utf8(line)) return std::nullopt;
  std::optional<json::Value> v = parse_log_line(line);
  if (v && !v->is_object()) return std::nullopt;
  return v;
}
// An open log file, closed on scope exit.
struct LogFile {
  int fd = -1;
  std::uint64_t size = 0;
  ~LogFile() {
    if (fd >= 0) ::close(fd);
  }
};

[[noreturn]] void cannot_read(const std::string& path, const char* why) {
  throw std::runtime_error("cannot read " + path + ": " + why);
}

enum class Opened { Yes, Missing, NotRegular };

// Opens a log for reading. A FIFO is opened without waiting for a writer
// (and then found not to be a regular file); a socket cannot be opened at
// all. Other errors are thrown.
Opened open_log(const std::string& path, LogFile& f) {
  f.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (f.fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Opened::Missing;
    if (errno == ENXIO) return Opened::NotRegular;
    cannot_read(path, std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) cannot_read(path, std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return Opened::NotRegular;
  f.size = static_cast<std::uint64_t>(st.st_size);
  return Opened::Yes;
}

void read_at(const std::string& path, const LogFile& f, char* out, std::size_t len,
             std::uint64_t off) {
  std::size_t done = 0;
  while (done < len) {
    ssize_t n = ::pread(f.fd, out + done, len - done, static_cast<off_t>(off + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      cannot_read(path, std::strerror(errno));
    }
    if (n == 0) cannot_read(path, "file changed while being read");
    done += static_cast<std::size_t>(n);
  }
}

using fs::os_error;

// Appends one line (ending in "\n") to the log at `path`, whole or not at
// all. The log is locked against other appenders for the time of the append.
// A last line that lacks its newline (a torn append of an older version, an
// edit by hand) gets one first, so that the new line stands on its own. A
// write that fails part-way is undone by cutting the file back to its size
// before the append; the line is read back before the append counts as done.
// Throws fs::WriteError.
void append_whole_line(const std::string& path, std::string_view line) {
  // A file size limit must end in an error this function can undo, not in
  // the death of the process.
  std::signal(SIGXFSZ, SIG_IGN);
  int fd;
  do {
    fd =
        ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw fs::WriteError(os_error(errno, path));
  LogFile f;
  f.fd = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw fs::WriteError(os_error(errno, path));
  if (!S_ISREG(st.st_mode)) throw fs::WriteError(path + ": not a regular file");
  // Without locks (some network file systems) the append still goes ahead:
  // it is one write of one line, as before.
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
  if (::fstat(fd, &st) != 0) throw fs::WriteError(os_error(errno, path));
  const off_t before = st.st_size;
  std::string data;
  if (before > 0) {
    char last = '\n';
    if (::pread(fd, &last, 1, before - 1) != 1) throw fs::WriteError(os_error(errno, path));
    if (last != '\n') data += '\n';
  }
  data += line;
  int err = fs::write_all(fd, data);
  if (err == 0) {
    std::string back(data.size(), '\0');
    std::size_t got = 0;
    while (got < back.size()) {
      const ssize_t n =
          ::pread(fd, back.data() + got, back.size() - got, before + static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got != back.size() || back != data) err = EIO;
  }
  if (err != 0) {
    std::string what = os_error(err, path);
    if (::ftruncate(fd, before) == 0)
      what += " (the event was not logged; the log is as it was)";
    else
      what += " (the event was not logged, and the partial line could not be removed: " +
              std::string(std::strerror(errno)) + ")";
    throw fs::WriteError(what);
  }
  const int closing = f.fd;
  f.fd = -1;
  if (::close(closing) != 0) throw fs::WriteError(os_error(errno, path));
}

std::string py_int_error(const json::Value& v) {
  return std::string(
             "int() argument must be a string, a bytes-like object or a real number, not '") +
         json::python_type_name(v) + "'";
}

}  // namespace

// ---- action log ----------------------------------------------------------------

std::vector<json::Value> read_action_events_from(const std::string& path, long long limit,
                                                 const ActionFilter& keep) {
  // The log only grows: it is read backwards from its end, a block at a
  // time, and only the lines that can be among the last `limit` events are
  // parsed. It is read no further back than ACTION_LOG_REACH, so that a long
  // log, or one whose recent lines are mostly other projects' events or no
  // events at all, costs at most that much.
  if (limit <= 0) return {};
  LogFile f;
  if (open_log(path, f) != Opened::Yes) return {};
  const std::size_t want = static_cast<std::size_t>(std::min<long long>(limit, 1LL << 40));
  std::vector<json::Value> last;  // newest first
  // Takes the events of one "\n"-line, newest first.
  auto take = [&](std::string_view segment) {
    const std::vector<std::string_view> lines = mv::text::splitlines(segment);
    for (auto it = lines.rbegin(); it != lines.rend() && last.size() < want; ++it)
      if (auto v = parse_record_line(*it); v && (!keep || keep(*v))) last.push_back(std::move(*v));
  };
  // No line that td writes comes near this (each option is one argument of
  // at most 128 KiB, six characters at most for each byte): a longer line is
  // no event and is passed over without being held, so that a log of one
  // endless line (a file with a hole) costs no more memory than any other.
  constexpr std::size_t MAX_LINE = std::size_t{16} << 20;
  // Blocks grow from the first, which holds the last events of most logs, to
  // the largest, and one buffer holds each in turn.
  constexpr std::size_t FIRST_BLOCK = std::size_t{64} << 10, MAX_BLOCK = std::size_t{1} << 20;
  const std::uint64_t reach_start = f.size > ACTION_LOG_REACH ? f.size - ACTION_LOG_REACH : 0;
  std::string block;  // the bytes from `start` on
  std::uint64_t start = f.size;
  std::uint64_t line_end = f.size;  // where the line being read back ends
  // Takes the line from `line_start` to `line_end`: from the block when it
  // lies there, else read again whole, unless it is longer than MAX_LINE.
  auto end_line = [&](std::uint64_t line_start) {
    const std::uint64_t length = line_end - line_start;
    if (line_end <= start + block.size()) {
      take(std::string_view(block).substr(static_cast<std::size_t>(line_start - start),
                                          static_cast<std::size_t>(length)));
    } else if (length <= MAX_LINE) {
      std::string line(static_cast<std::size_t>(length), '\0');
      read_at(path, f, line.data(), line.size(), line_start);
      take(line);
    }
  };
  for (std::size_t size = FIRST_BLOCK; start > reach_start && last.size() < want;
       size = std::min(2 * size, MAX_BLOCK)) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, start - reach_start));
    start -= n;
    block.resize(n);
    read_at(path, f, block.data(), n, start);
    // Every "\n" ends a line; the bytes before the first one belong to a line
    // that begins further back.
    for (std::size_t end = n; end > 0 && last.size() < want;) {
      const void* nl = ::memrchr(block.data(), '\n', end);
      if (!nl) break;
      end = static_cast<std::size_t>(static_cast<const char*>(nl) - block.data());
      end_line(start + end + 1);
      line_end = start + end;
    }
  }
  // The first line within reach, when it begins at the start of the file or
  // right after a line break.
  if (start == reach_start && last.size() < want) {
    char before = '\n';
    if (reach_start > 0) read_at(path, f, &before, 1, reach_start - 1);
    if (before == '\n') end_line(reach_start);
  }
  return {std::make_move_iterator(last.rbegin()), std::make_move_iterator(last.rend())};
}

std::vector<json::Value> read_action_events(long long limit, const ActionFilter& keep) {
  return read_action_events_from(locations().action_log, limit, keep);
}

std::string_view action_event_project(const json::Value& event) {
  if (!event.is_object()) return {};
  const auto meta = event.find("meta");
  if (meta == event.end() || !meta->is_object()) return {};
  const auto project = meta->find(std::string(ACTION_PROJECT_KEY));
  if (project == meta->end() || !project->is_string()) return {};
  return project->get_ref<const std::string&>();
}

std::string action_meta_text(std::string_view meta, std::string_view project) {
  // Integers of any size are the user's data: they are kept as written.
  json::Value parsed = meta.empty() ? json::Value::object() : json::parse_allow_nan_exact(meta);
  if (!parsed.is_object()) throw json::ParseError("meta must be a JSON object");
  if (!project.empty() && !parsed.contains(std::string(ACTION_PROJECT_KEY)))
    parsed[std::string(ACTION_PROJECT_KEY)] = std::string(project);
  return json::dumps_compact(parsed);
}

void append_action_event(std::string_view kind, std::string_view summary,
                         std::string_view meta_json) {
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
  append_whole_line(locations().action_log, line);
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

namespace {

// The statistics of a usage log. A record may carry a very long text (a
// whole prompt as its mode), so the common record is read by simdjson, which
// keeps up with the file's size; any record it cannot take exactly as the
// full parser does (NaN, integers beyond 64 bits, nesting beyond
// FAST_DEPTH, a value that is an error for the statistics, a mode that is a
// list or an object) goes through the full parser, which defines the
// results and the errors.
constexpr std::size_t FAST_DEPTH = 64;  // well inside json::MAX_DEPTH
// Buffers this large are mapped before they are filled (one call instead of
// a page fault per page).
constexpr std::size_t BIG = std::size_t{1} << 20;

class StatsReader {
 public:
  explicit StatsReader(TokenStats& st) : st_(st) {
    if (parser_.allocate(std::size_t{1} << 16, FAST_DEPTH) != simdjson::SUCCESS)
      throw std::bad_alloc();
  }

  // One line of the log, followed in memory by at least SIMDJSON_PADDING
  // readable bytes.
  void line(std::string_view line) {
    if (mv::text::strip(line).empty()) return;
    // A byte-order mark is a character of the line, not white space.
    if (line.starts_with(mv::text::BOM)) return;
    if (fast(line)) {
      keep_recent({line, std::nullopt});
      return;
    }
    std::optional<json::Value> rec = parse_record_line(line);
    if (!rec) return;
    add_slow(*rec);
    keep_recent({line, std::move(rec)});
  }

  // The last 20 records as values, oldest first.
  std::vector<json::Value> recent() {
    std::vector<json::Value> out;
    out.reserve(recent_.size());
    for (Recent& r : recent_) {
      if (r.value) {
        out.push_back(std::move(*r.value));
        continue;
      }
      simdjson::dom::element doc;
      if (parser_.parse(r.line.data(), r.line.size(), false).get(doc) != simdjson::SUCCESS)
        throw std::runtime_error("usage record could not be read again");
      out.push_back(value_of(doc));
    }
    return out;
  }

 private:
  struct Recent {
    std::string_view line;
    std::optional<json::Value> value;  // none: read again by simdjson
  };

  void keep_recent(Recent r) {
    ++st_.event_count;
    if (recent_.size() == 20) recent_.erase(recent_.begin());
    recent_.push_back(std::move(r));
  }

  // Counts a record; `mode` is copied only when it is new.
  void add(std::int64_t tokens, std::string_view mode) {
    if (__builtin_add_overflow(st_.total_tokens, tokens, &st_.total_tokens))
      throw std::runtime_error("total token count out of range");
    auto it = mode_index_.find(mode);
    if (it == mode_index_.end()) {
      modes_.emplace_back();
      if (mode.size() >= BIG) {
        modes_.back().reserve(mode.size());
        mv::speed::map_ahead(modes_.back().data(), mode.size());
      }
      modes_.back().assign(mode);
      it = mode_index_.emplace(modes_.back(), sums_.size()).first;
      sums_.push_back(0);
    }
    auto& sum = sums_[it->second];
    if (__builtin_add_overflow(sum, tokens, &sum))
      throw std::runtime_error("token count of mode out of range");
  }

 public:
  // The modes with their sums, in order of first appearance.
  void finish_modes() {
    mode_index_.clear();
    st_.by_mode.reserve(modes_.size());
    for (std::size_t i = 0; i < modes_.size(); ++i)
      st_.by_mode.emplace_back(std::move(modes_[i]), sums_[i]);
    modes_.clear();
  }

 private:
  void add_slow(const json::Value& rec) {
    std::int64_t tokens = 0;
    if (auto it = rec.find("total_tokens"); it != rec.end()) tokens = token_count_of(*it);
    std::string mode = "unknown";
    if (auto it = rec.find("mode"); it != rec.end()) mode = mode_text(*it);
    add(tokens, mode);
  }

  // True when the line was taken whole by simdjson.
  bool fast(std::string_view line) {
    using simdjson::dom::element_type;
    simdjson::dom::element doc;
    if (parser_.parse(line.data(), line.size(), false).get(doc) != simdjson::SUCCESS) return false;
    simdjson::dom::object obj;
    if (doc.get_object().get(obj) != simdjson::SUCCESS) return false;
    // A repeated key counts with its last value.
    std::optional<simdjson::dom::element> total, mode_value;
    for (simdjson::dom::key_value_pair kv : obj) {
      if (kv.key == "total_tokens") total = kv.value;
      if (kv.key == "mode") mode_value = kv.value;
    }
    std::int64_t tokens = 0;
    if (total) {
      switch (total->type()) {
        case element_type::INT64: tokens = int64_t(*total); break;
        case element_type::BOOL: tokens = bool(*total) ? 1 : 0; break;
        case element_type::DOUBLE: {
          const double t = std::trunc(double(*total));
          if (!(t < 9223372036854775808.0 && t >= -9223372036854775808.0)) return false;
          tokens = static_cast<std::int64_t>(t);
          break;
        }
        case element_type::STRING: {
          auto n = mv::args::parse_int(std::string(std::string_view(*total)));
          if (!n) return false;
          tokens = *n;
          break;
        }
        default: return false;  // out of range or not a number: the error is the full parser's
      }
    }
    std::string made;  // the text of a mode that is not a string
    std::string_view mode = "unknown";
    if (mode_value) {
      switch (mode_value->type()) {
        case element_type::STRING: mode = std::string_view(*mode_value); break;
        case element_type::INT64: mode = made = std::to_string(int64_t(*mode_value)); break;
        case element_type::UINT64: mode = made = std::to_string(uint64_t(*mode_value)); break;
        case element_type::DOUBLE: mode = made = json::float_str(double(*mode_value)); break;
        case element_type::BOOL: mode = bool(*mode_value) ? "True" : "False"; break;
        case element_type::NULL_VALUE: mode = "None"; break;
        default: return false;  // a list or an object: its text is the writer's
      }
    }
    add(tokens, mode);
    return true;
  }

  // The value the full parser gives for a document simdjson read: a
  // repeated key keeps its first place and its last value, and integers that
  // are not negative are unsigned, as there.
  static json::Value value_of(simdjson::dom::element e) {
    using simdjson::dom::element_type;
    switch (e.type()) {
      case element_type::OBJECT: {
        json::Value v = json::Value::object();
        // Room for every member up front: a growing member list copies the
        // members already in it (their keys are const), long texts included.
        const simdjson::dom::object obj(e);
        v.get_ref<json::Value::object_t&>().reserve(obj.size());
        for (simdjson::dom::key_value_pair kv : obj) v[std::string(kv.key)] = value_of(kv.value);
        return v;
      }
      case element_type::ARRAY: {
        json::Value v = json::Value::array();
        for (simdjson::dom::element x : simdjson::dom::array(e)) v.push_back(value_of(x));
        return v;
      }
      case element_type::STRING: return json::Value(std::string(std::string_view(e)));
      case element_type::INT64: {
        const std::int64_t i = int64_t(e);
        return i >= 0 ? json::Value(static_cast<std::uint64_t>(i)) : json::Value(i);
      }
      case element_type::UINT64: return json::Value(uint64_t(e));
      case element_type::DOUBLE: return json::Value(double(e));
      case element_type::BOOL: return json::Value(bool(e));
      case element_type::NULL_VALUE: return json::Value(nullptr);
    }
    return json::Value(nullptr);
  }

  TokenStats& st_;
  simdjson::dom::parser parser_;
  // The modes met so far; a deque, so the index's views stay put.
  std::deque<std::string> modes_;
  std::vector<std::int64_t> sums_;
  std::unordered_map<std::string_view, std::size_t> mode_index_;
  std::vector<Recent> recent_;
};

}  // namespace

TokenStats compute_token_stats(const std::string& path, bool with_recent) {
  TokenStats st;
  LogFile f;
  switch (open_log(path, f)) {
    case Opened::Yes: break;
    case Opened::Missing: return st;
    case Opened::NotRegular: cannot_read(path, "not a regular file");
  }
  // The file is read once, into a buffer with simdjson's padding after it,
  // so that every line can be parsed where it lies.
  const std::size_t size = static_cast<std::size_t>(f.size);
  auto buf = std::make_unique_for_overwrite<char[]>(size + simdjson::SIMDJSON_PADDING);
  if (size >= BIG) mv::speed::map_ahead(buf.get(), size);
  read_at(path, f, buf.get(), size, 0);
  std::memset(buf.get() + size, 0, simdjson::SIMDJSON_PADDING);
  const std::string_view data(buf.get(), size);
  StatsReader reader(st);
  for (std::string_view line : mv::text::splitlines(data)) reader.line(line);
  reader.finish_modes();
  if (with_recent) st.recent = reader.recent();
  return st;
}

}  // namespace mv::td
