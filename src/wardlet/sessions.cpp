#include "wardlet/sessions.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <unordered_set>

#include "common/fs.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "wardlet/writing.hpp"

namespace mv::wardlet {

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
    out.damage = detail::unreadable_because(r);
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
  std::optional<detail::Lock> lock;
  if (std::string failed = detail::lock_for_writing(data_dir, lock); !failed.empty()) return failed;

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
  std::optional<detail::Lock> lock;
  if (std::string failed = detail::lock_for_writing(data_dir, lock); !failed.empty()) return failed;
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
