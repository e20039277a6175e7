#include "wardlet/log_registry.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <unordered_set>

#include "common/fs.hpp"
#include "common/json.hpp"
#include "common/lock.hpp"
#include "common/text.hpp"
#include "wardlet/action_log.hpp"
#include "wardlet/writing.hpp"

namespace mv::wardlet {

namespace {

struct Entry {
  std::string dir;
  std::int64_t recorded = 0;
};

// Takes the entries of {"logs": [...]} as the parser meets them, and stops
// the parse once KEEP_KNOWN_LOGS of them were seen or the list ends: what
// follows is never parsed. A parse that fails later (a file cut short by the
// bound, or damaged) keeps the entries complete before that point.
struct ListReader : nlohmann::json_sax<json::Value> {
  std::vector<Entry> entries;
  std::size_t seen = 0;  // the list's elements, whatever they are
  bool objects = false;  // an element was an object: the list is no plain one
  int depth = 0;         // of the value met next: 1 the document's members
  bool in_logs = false;  // the document's "logs" array is open (at depth 2)
  bool logs_key = false;
  std::string member;  // the last key inside an entry object
  Entry entry;
  bool entry_ok = false;

  // A value at the current depth; false stops the parse.
  bool value() {
    if (depth == 0) return false;  // the document is no object
    if (in_logs && depth == 2) return element_done();
    logs_key = false;
    return true;
  }
  bool element_done() { return ++seen < KEEP_KNOWN_LOGS; }
  void take(std::string&& s) {
    if (!s.empty() && s[0] == '/' && !text::has_nul(s)) {
      entry.dir = std::move(s);
      entry_ok = true;
    }
  }

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t v) override {
    if (in_logs && depth == 3 && member == "recorded") entry.recorded = v;
    return value();
  }
  bool number_unsigned(number_unsigned_t v) override {
    if (in_logs && depth == 3 && member == "recorded")
      entry.recorded = static_cast<std::int64_t>(std::min<number_unsigned_t>(v, INT64_MAX));
    return value();
  }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool string(string_t& s) override {
    if (in_logs && depth == 2) {  // a plain path, as earlier versions wrote
      entry = {};
      take(std::move(s));
      if (entry_ok) entries.push_back(std::move(entry));
      entry_ok = false;
    } else if (in_logs && depth == 3 && member == "dir") {
      take(std::move(s));
    }
    return value();
  }
  bool key(string_t& k) override {
    if (depth == 1) logs_key = k == "logs";
    if (in_logs && depth == 3) member = k;
    return true;
  }
  bool start_object(std::size_t) override {
    if (in_logs && depth == 2) {
      objects = true;
      entry = {};
      entry_ok = false;
      member.clear();
    }
    ++depth;
    return true;
  }
  bool end_object() override {
    --depth;
    if (in_logs && depth == 2 && entry_ok) entries.push_back(std::move(entry));
    if (in_logs && depth == 2) entry_ok = false;
    return depth == 0 ? false : value();
  }
  bool start_array(std::size_t) override {
    if (depth == 0) return false;
    if (depth == 1 && logs_key) in_logs = true;
    ++depth;
    return true;
  }
  bool end_array() override {
    --depth;
    if (in_logs && depth == 1) return false;  // the list ends: nothing more to read
    return value();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }
};

// The listed entries as read (see the header): absolute, in normal form,
// each directory once, newest first.
std::vector<Entry> read_list(const std::string& path) {
  const std::string text = fs::read_file_head(path, MAX_KNOWN_LOGS_BYTES).data;
  ListReader reader;
  if (!text.empty()) json::Value::sax_parse(text.begin(), text.end(), &reader);
  // A list of plain paths is the form earlier versions wrote: each new log
  // last, the oldest cut from the front, so its newest entry is its last.
  if (!reader.objects) std::reverse(reader.entries.begin(), reader.entries.end());
  std::vector<Entry> out;
  std::unordered_set<std::string> seen;
  for (auto& e : reader.entries) {
    std::string dir = fs::normalize(e.dir);
    // ".." cannot be folded without the links on the way: resolved, as the
    // writer lists every directory.
    if (dir.starts_with("//") || dir.ends_with("/..") || dir.find("/../") != std::string::npos)
      dir = fs::resolve(dir);
    if (seen.insert(dir).second) out.push_back({std::move(dir), e.recorded});
  }
  return out;
}

bool has_log(const std::string& data_dir) {
  return fs::lexists(fs::join(data_dir, ATTENTION_FILE));
}

// Whether the list holds `dir` with a time that needs no rewrite at `now`.
bool fresh(const std::vector<Entry>& list, const std::string& dir, std::int64_t now) {
  auto it = std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.dir == dir; });
  return it != list.end() && it->recorded <= now && now - it->recorded <= KNOWN_LOG_REFRESH_SECONDS;
}

}  // namespace

std::vector<std::string> known_logs(const std::string& registry_dir) {
  std::vector<std::string> out;
  for (auto& e : read_list(fs::join(registry_dir, KNOWN_LOGS_FILE))) out.push_back(std::move(e.dir));
  return out;
}

bool is_known_logs_file(std::string_view name) {
  return name == KNOWN_LOGS_FILE || name == KNOWN_LOGS_LOCK ||
         fs::is_atomic_temporary(name, KNOWN_LOGS_FILE);
}

std::string add_known_log(const std::string& registry_dir, const std::string& data_dir,
                          std::int64_t now) {
  const std::string path = fs::join(registry_dir, KNOWN_LOGS_FILE);
  const std::string dir = fs::resolve(data_dir);
  if (fresh(read_list(path), dir, now)) return {};
  auto failed = [&](const std::string& why) {
    return "wardlet: cannot add " + dir + " to the known logs in " + path + ": " + why + "\n";
  };
  try {
    fs::make_dirs(registry_dir);
  } catch (const std::exception& e) {
    return failed(e.what());
  }
  const std::string lock_path = fs::join(registry_dir, KNOWN_LOGS_LOCK);
  const auto wait = std::chrono::milliseconds(KNOWN_LOGS_LOCK_WAIT_MS);
  const fs::FileLock lock = fs::lock_file(lock_path, wait, registry_dir);
  if (!lock.held()) return failed(detail::lock_failure(lock_path, wait, lock.err));
  detail::sweep_stale_tmp(
      registry_dir, [](std::string_view name) { return name == KNOWN_LOGS_FILE; }, ::time(nullptr));
  std::vector<Entry> list = read_list(path);  // as the last writer left it
  if (fresh(list, dir, now)) return {};
  json::Value logs = json::Value::array();
  logs.push_back({{"dir", dir}, {"recorded", now}});
  std::stable_sort(list.begin(), list.end(),
                   [](const Entry& a, const Entry& b) { return a.recorded > b.recorded; });
  for (const auto& e : list) {
    if (logs.size() == KEEP_KNOWN_LOGS) break;
    if (e.dir != dir && has_log(e.dir)) logs.push_back({{"dir", e.dir}, {"recorded", e.recorded}});
  }
  try {
    fs::write_file_atomic(path, json::dumps_indent(json::Value{{"logs", std::move(logs)}}) + "\n");
  } catch (const std::exception& e) {
    return failed(e.what());
  }
  return {};
}

}  // namespace mv::wardlet
