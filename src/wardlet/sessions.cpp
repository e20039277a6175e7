#include "wardlet/sessions.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <unordered_set>
#include <utility>

#include "common/fs.hpp"
#include "common/json.hpp"
#include "common/lock.hpp"
#include "common/md5.hpp"
#include "common/text.hpp"
#include "wardlet/writing.hpp"

namespace mv::wardlet {

namespace {

// A session's file holds at most a few hundred paths; anything much bigger
// is not ours.
constexpr std::size_t MAX_SESSION_BYTES = 1u << 20;
constexpr std::string_view SESSION_FILE_SUFFIX = ".json";
constexpr std::size_t DIGEST_CHARS = 32;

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

bool same_time(const struct stat& a, const struct stat& b) {
  return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The string items of a list member, in order.
std::vector<std::string> strings_of(const json::Value* v) {
  std::vector<std::string> out;
  if (!v || !v->is_array()) return out;
  for (const auto& s : *v)
    if (s.is_string()) out.push_back(s.get<std::string>());
  return out;
}

struct Confirmation {
  std::int64_t at = 0;
  std::vector<std::string> files;
};

// A session's file as read.
struct SessionFile {
  bool exists = false;  // some entry is there
  std::string damage;   // why it could not be read as one ("" when it could, or is missing)
  // Read whole, the session's own, and as its last writer left it: only
  // then does what it holds count.
  bool trusted = false;
  // Its next prompt can rewrite or remove it: no immutable or append-only
  // file (the directory is the caller's to check).
  bool endable = false;
  std::vector<std::string> stopped;
  std::optional<Confirmation> confirmed;
};

// Reads the file of `session_id` at `path`. `before` is the file as it was
// before the caller touched it (its own touch does not count against it),
// nullopt when it did not touch it. A link there is not followed.
SessionFile load(const std::string& path, std::string_view session_id,
                 const std::optional<struct stat>& before) {
  SessionFile out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return out;
    out.exists = true;
    out.damage = errno == ELOOP ? "a symbolic link" : std::strerror(errno);
    return out;
  }
  out.exists = true;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    out.damage = "not a regular file";
    return out;
  }
  // Flags the file system cannot report are flags nobody could set.
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = 0;
  out.endable = (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) == 0;
  fs::ReadResult r = fs::read_all(fd, MAX_SESSION_BYTES, static_cast<std::size_t>(st.st_size));
  ::close(fd);
  if (!r.ok()) {
    out.damage = detail::unreadable_because(r);
    return out;
  }
  std::optional<json::Value> doc;
  if (!r.data.starts_with(mv::text::BOM)) doc = json::try_parse(r.data);
  if (!doc || !doc->is_object()) {
    out.damage = "not a JSON object";
    return out;
  }
  // The file read is the one the path names after the read, untouched
  // meanwhile.
  struct stat now;
  const bool same = ::lstat(path.c_str(), &now) == 0 && same_file(st, now) && same_time(st, now);
  const json::Value* id = json::find_member(*doc, "session");
  out.trusted = same && id && id->is_string() && id->get_ref<const std::string&>() == session_id &&
                stamped(before && same_file(*before, st) ? *before : st, *doc);
  out.stopped = strings_of(json::find_member(*doc, "stopped"));
  if (const json::Value* c = json::find_member(*doc, "confirmed"); c && c->is_object()) {
    const json::Value* at = json::find_member(*c, "at");
    if (at && at->is_number_integer())
      out.confirmed =
          Confirmation{at->get<std::int64_t>(), strings_of(json::find_member(*c, "files"))};
  }
  return out;
}

std::int64_t wall_nanoseconds() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Writes the session's file, stamped; "" or why it failed.
std::string save(const std::string& path, std::string_view session_id,
                 const std::vector<std::string>& stopped,
                 const std::optional<Confirmation>& confirmed) {
  const std::int64_t stamp = new_stamp();
  json::Value doc = json::Value::object();
  doc["stamp"] = stamp;
  doc["written"] = wall_nanoseconds();
  doc["session"] = std::string(session_id);
  doc["stopped"] = stopped;
  if (confirmed) doc["confirmed"] = {{"at", confirmed->at}, {"files", confirmed->files}};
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

std::string damage_warning(const std::string& path, const SessionFile& s) {
  return s.damage.empty()
             ? std::string()
             : "wardlet: dropping the unreadable sessions file " + path + " (" + s.damage + ")\n";
}

bool is_session_file(std::string_view name) {
  return name.size() == SESSION_FILE_PREFIX.size() + DIGEST_CHARS + SESSION_FILE_SUFFIX.size() &&
         name.starts_with(SESSION_FILE_PREFIX) && name.ends_with(SESSION_FILE_SUFFIX);
}

// When a session's file was written, for the order of eviction; a file that
// cannot say is the oldest.
std::int64_t written_at(const std::string& path) {
  auto r = fs::read_file(path, MAX_SESSION_BYTES);
  if (!r.ok()) return INT64_MIN;
  auto doc = json::try_parse(r.data);
  const json::Value* w = doc && doc->is_object() ? json::find_member(*doc, "written") : nullptr;
  return w && w->is_number_integer() ? w->get<std::int64_t>() : INT64_MIN;
}

// Under the sessions' lock: the file every session once shared goes, and so
// do the temporary files killed writers left; with `evict`, the files of
// the oldest sessions beyond the newest KEEP_SESSIONS go too.
void tidy(const std::string& data_dir, bool evict) {
  ::unlink(fs::join(data_dir, OLD_SESSIONS_FILE).c_str());
  detail::sweep_stale_tmp(
      data_dir,
      [](std::string_view name) {
        return name == OLD_SESSIONS_FILE || name.starts_with(SESSION_FILE_PREFIX);
      },
      ::time(nullptr));
  if (!evict) return;
  std::vector<fs::DirEntry> entries;
  if (!fs::list_dir(data_dir, entries)) return;
  std::vector<std::pair<std::int64_t, std::string>> sessions;
  for (const auto& e : entries)
    if (is_session_file(e.name)) sessions.emplace_back(0, e.name);
  if (sessions.size() <= KEEP_SESSIONS) return;
  for (auto& s : sessions) s.first = written_at(fs::join(data_dir, s.second));
  std::sort(sessions.begin(), sessions.end());
  for (std::size_t i = 0; i < sessions.size() - KEEP_SESSIONS; ++i)
    ::unlink(fs::join(data_dir, sessions[i].second).c_str());
}

}  // namespace

std::string session_file(const std::string& data_dir, std::string_view session_id) {
  return fs::join(data_dir, std::string(SESSION_FILE_PREFIX) + md5_hex(session_id) +
                                std::string(SESSION_FILE_SUFFIX));
}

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
  const SessionFile s = load(session_file(data_dir, session_id), session_id, std::nullopt);
  if (!s.trusted || !s.endable || !s.confirmed) return std::nullopt;
  const __int128 age = static_cast<__int128>(now) - s.confirmed->at;
  if (age < 0 || age > CONFIRM_SECONDS || s.confirmed->files.empty()) return std::nullopt;
  return s.confirmed->files;
}

std::string record_prompt(const std::string& data_dir, std::string_view session_id, bool confirming,
                          std::int64_t now, std::chrono::milliseconds wait) {
  if (session_id.empty()) return {};
  if (confirming && session_id.size() > MAX_SESSION_ID_BYTES)
    return "wardlet: not recording the confirmation: the session id is longer than " +
           std::to_string(MAX_SESSION_ID_BYTES) + " bytes\n";
  // The file every session once shared confirms nothing; it goes.
  ::unlink(fs::join(data_dir, OLD_SESSIONS_FILE).c_str());
  const std::string path = session_file(data_dir, session_id);
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return {};  // nothing stopped, nothing to end
  const std::optional<struct stat> before = st;
  // The prompt ends the session's confirmation before anything else: the
  // touch leaves the file unconfirmed until it is rewritten below, so a hook
  // that goes no further (killed, or the lock not taken in time) cannot
  // leave it standing.
  ::utimensat(AT_FDCWD, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
  fs::FileLock lock;
  if (std::string failed = detail::lock_for_writing(data_dir, SESSIONS_LOCK, wait, lock);
      !failed.empty())
    return failed;
  tidy(data_dir, false);

  const SessionFile s = load(path, session_id, before);
  std::string warning = damage_warning(path, s);
  if (confirming && s.trusted && !s.stopped.empty()) {
    const std::string failed = save(path, session_id, {}, Confirmation{now, s.stopped});
    if (failed.empty()) return warning;
    // What cannot be rewritten goes (removing needs no space).
    warning += "wardlet: cannot write the sessions file: " + failed + "\n";
    if (::unlink(path.c_str()) == 0 || errno == ENOENT)
      warning += "wardlet: removed " + path + "\n";
    else
      warning += "wardlet: cannot remove " + path + ": " + std::strerror(errno) + "\n";
    return warning;
  }
  // Nothing is left for the session: its file goes, or is emptied where it
  // cannot be removed.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return warning;
  const std::string why = std::strerror(errno);
  if (save(path, session_id, {}, std::nullopt).empty()) return warning;
  return warning + "wardlet: cannot remove " + path + ": " + why + "\n";
}

std::string record_stopped(const std::string& data_dir, std::string_view session_id,
                           const std::vector<std::string>& files, std::chrono::milliseconds wait) {
  if (session_id.empty() || session_id.size() > MAX_SESSION_ID_BYTES || files.empty()) return {};
  fs::FileLock lock;
  if (std::string failed = detail::lock_for_writing(data_dir, SESSIONS_LOCK, wait, lock);
      !failed.empty())
    return failed;
  const std::string path = session_file(data_dir, session_id);
  SessionFile s = load(path, session_id, std::nullopt);
  std::string warning = damage_warning(path, s);
  // A file not as its writer left it may hold what a prompt meant to end:
  // none of it is kept.
  std::vector<std::string> list;
  std::optional<Confirmation> confirmed;
  if (s.trusted) {
    list = std::move(s.stopped);
    confirmed = std::move(s.confirmed);
  }
  std::unordered_set<std::string> have(list.begin(), list.end());
  for (const auto& f : files) {
    if (list.size() >= KEEP_STOPPED_FILES) break;
    if (have.insert(f).second) list.push_back(f);
  }
  if (std::string failed = save(path, session_id, list, confirmed); !failed.empty())
    warning += "wardlet: cannot write the sessions file: " + failed + "\n";
  tidy(data_dir, !s.exists);
  return warning;
}

}  // namespace mv::wardlet
