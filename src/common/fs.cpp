#include "common/fs.hpp"
#include "common/text.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <random>
#include <unordered_map>

namespace mv::fs {

std::string os_error(int err, std::string_view path) {
  return "[Errno " + std::to_string(err) + "] " + std::strerror(err) + ": " + text::py_repr(path);
}

namespace {

std::string_view strip_trailing_slashes(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return p;
}

// Splits at "/" and calls f for each non-empty component.
template <class F>
void for_each_component(std::string_view p, F&& f) {
  std::size_t i = 0;
  while (i < p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    if (j > i) f(p.substr(i, j - i));
    i = j + 1;
  }
}

std::vector<std::string_view> component_views(std::string_view p) {
  std::vector<std::string_view> out;
  for_each_component(p, [&](std::string_view c) {
    if (c != ".") out.push_back(c);
  });
  return out;
}

bool read_link(const std::string& path, std::string& target) {
  std::size_t size = 256;
  for (;;) {
    std::string buf(size, '\0');
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      target = std::move(buf);
      return true;
    }
    size *= 2;
  }
}

// Leading root of a path the way POSIX path handling keeps it: exactly two
// leading slashes stay "//", one or three and more become "/".
std::string_view path_root(std::string_view p) {
  if (p.empty() || p[0] != '/') return {};
  if (p.size() >= 2 && p[1] == '/' && (p.size() == 2 || p[2] != '/')) return "//";
  return "/";
}

}  // namespace

std::optional<std::string> working_dir(int* err) {
  std::size_t size = 4096;
  for (;;) {
    std::string buf(size, '\0');
    if (::getcwd(buf.data(), buf.size()) != nullptr) {
      buf.resize(std::strlen(buf.c_str()));
      // Some systems answer for a removed directory with a path that is not
      // absolute ("(unreachable)/..."): no path to start from either.
      if (!buf.empty() && buf[0] == '/') return buf;
      if (err) *err = ENOENT;
      return std::nullopt;
    }
    if (errno != ERANGE) {
      if (err) *err = errno;
      return std::nullopt;
    }
    size *= 2;
  }
}

std::string cwd() { return working_dir().value_or(std::string()); }

std::string no_working_dir_reason(int err) {
  if (err == ENOENT) return "the working directory no longer exists";
  return std::string("the working directory cannot be read (") + std::strerror(err) + ")";
}

std::string no_working_dir_text(int err, std::string_view how) {
  return no_working_dir_reason(err) + ": cd into the project, or name it with " + std::string(how);
}

void need_working_dir(std::string_view path, std::string_view how) {
  if (!path.empty() && path[0] == '/') return;
  int err = 0;
  if (!working_dir(&err)) throw NoWorkingDir(no_working_dir_text(err, how));
}

namespace {
// The working directory, for a relative path that needs it.
std::string working_dir_or_throw() {
  int err = 0;
  std::optional<std::string> here = working_dir(&err);
  if (!here) throw NoWorkingDir(no_working_dir_reason(err));
  return std::move(*here);
}
}  // namespace

std::string resolve(std::string_view input) {
  // Resolved prefix (absolute throughout) and a stack of parts still to
  // process, last part on top. A std::nullopt entry marks the end of a link
  // target: the entry below it is the link's path, whose resolution is then
  // known. Links seen but not yet resolved mean a loop; such a link is kept
  // as written and the walk goes on with the parts after it.
  std::string path;
  if (!input.empty() && input[0] == '/') {
    path = "/";
  } else {
    path = working_dir_or_throw();
  }
  std::vector<std::optional<std::string>> rest;
  std::size_t part_count = 0;
  auto push_parts = [&](std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    for (;;) {
      std::size_t j = text.find('/', i);
      if (j == std::string_view::npos) {
        parts.push_back(text.substr(i));
        break;
      }
      parts.push_back(text.substr(i, j - i));
      i = j + 1;
    }
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) rest.emplace_back(std::string(*it));
    part_count += parts.size();
  };
  push_parts(input);

  // link path -> resolved target; nullopt while being resolved
  std::unordered_map<std::string, std::optional<std::string>> seen;
  while (part_count > 0) {
    std::optional<std::string> name = std::move(rest.back());
    rest.pop_back();
    if (!name) {
      std::string link = std::move(*rest.back());
      rest.pop_back();
      seen[link] = path;
      continue;
    }
    --part_count;
    if (name->empty() || *name == ".") continue;
    if (*name == "..") {
      std::size_t k = path.rfind('/');
      path.resize(k == 0 ? 1 : k);
      continue;
    }
    // The component goes onto the path in place (a copy per component would
    // make a long path quadratic); a path too long to look up keeps the rest
    // as written.
    const std::size_t before = path.size();
    if (path != "/") path += '/';
    path += *name;
    struct stat st;
    if (path.size() >= PATH_MAX || ::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      continue;
    std::string newpath = path;
    path.resize(before);
    auto it = seen.find(newpath);
    if (it != seen.end()) {
      if (it->second) {
        path = *it->second;
      } else {
        path = std::move(newpath);  // a loop: keep the link unresolved
      }
      continue;
    }
    std::string target;
    if (!read_link(newpath, target)) {
      path = std::move(newpath);
      continue;
    }
    if (!target.empty() && target[0] == '/') path = "/";
    seen.emplace(newpath, std::nullopt);
    rest.emplace_back(std::move(newpath));
    rest.emplace_back(std::nullopt);
    push_parts(target);
  }
  return path;
}

namespace {
// The resolved path of `name` in the resolved directory `dir`, and where it
// is known to hold nothing, as ResolveCache::resolve reports it.
std::string beside(const std::string& dir, std::size_t dir_dead_end, std::string_view name,
                   std::size_t& dead_end) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out += dir;
  if (dir != "/") out += '/';
  out += name;
  dead_end = dir_dead_end;
  if (dead_end != std::string::npos) return out;  // nothing lies there to look at
  struct stat st;
  if (::lstat(out.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) dead_end = out.size();
    return out;
  }
  if (S_ISLNK(st.st_mode)) return mv::fs::resolve(out);
  if (!S_ISDIR(st.st_mode)) dead_end = out.size();
  return out;
}
}  // namespace

std::string ResolveCache::resolve(std::string_view path, std::size_t* dead_end) {
  std::size_t missing = std::string::npos;
  if (!dead_end) dead_end = &missing;
  *dead_end = std::string::npos;
  // Only a path of plain components takes the short way: its directory part
  // resolves on its own, and the last component is looked up beside it.
  const std::size_t k = path.rfind('/');
  if (k == std::string_view::npos || k == 0 || path.find("//") != std::string_view::npos ||
      path.find('\0') != std::string_view::npos)
    return mv::fs::resolve(path);
  bool plain = true;
  for_each_component(path, [&](std::string_view c) { plain = plain && c != "." && c != ".."; });
  std::string_view last = path.substr(k + 1);
  if (!plain || last.empty()) return mv::fs::resolve(path);
  const Dir& d = dir(path.substr(0, k));
  return beside(d.path, d.dead_end, last, *dead_end);
}

// A plain directory path resolved: beside its parent's resolution, which is
// kept too, so that the directories of one parent cost a look each rather
// than one per component.
const ResolveCache::Dir& ResolveCache::dir(std::string_view path) {
  if (auto known = dirs_.find(path); known != dirs_.end()) return known->second;
  Dir& out = dirs_[std::string(path)];  // (a reference outlives a rehash; an iterator does not)
  const std::size_t k = path.rfind('/');
  if (k == std::string_view::npos || k == 0) {
    out.path = mv::fs::resolve(path);
    return out;
  }
  auto up = dirs_.find(path.substr(0, k));
  if (up == dirs_.end()) {
    up = dirs_.emplace(std::string(path.substr(0, k)), Dir{}).first;
    up->second.path = mv::fs::resolve(up->first);
  }
  out.path = beside(up->second.path, up->second.dead_end, path.substr(k + 1), out.dead_end);
  return out;
}

namespace {
// os.path.normpath of an absolute path: ".." folds lexically, never above
// the root.
std::string normpath_abs(std::string_view joined) {
  std::string_view root = path_root(joined);
  std::vector<std::string_view> parts;
  for_each_component(joined, [&](std::string_view c) {
    if (c == ".") return;
    if (c == "..") {
      if (!parts.empty()) parts.pop_back();
      return;
    }
    parts.push_back(c);
  });
  std::string out(root.empty() ? "/" : root);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}
}  // namespace

std::string abspath(std::string_view path) {
  if (!path.empty() && path[0] == '/') return normpath_abs(path);
  return normpath_abs(join(working_dir_or_throw(), path));
}

std::string normalize(std::string_view path) {
  std::string_view root = path_root(path);
  std::string out(root);
  bool first = true;
  for_each_component(path, [&](std::string_view c) {
    if (c == ".") return;
    if (!first) out += '/';
    out += c;
    first = false;
  });
  if (out.empty()) return ".";
  return out;
}

std::string join(std::string_view a, std::string_view b) {
  if (!b.empty() && b[0] == '/') return std::string(b);
  if (a.empty()) return std::string(b);
  std::string out(a);
  if (out.back() != '/') out += '/';
  out += b;
  return out;
}

std::optional<std::string> expand_user(std::string_view path) {
  std::string n = normalize(path);
  if (n.empty() || n[0] != '~') return n;
  std::size_t slash = n.find('/');
  std::string first = n.substr(0, slash);
  std::string rest = slash == std::string::npos ? std::string() : n.substr(slash);
  std::string home;
  if (first == "~") {
    const char* env = std::getenv("HOME");
    if (env) {
      home = env;
    } else {
      struct passwd* pw = ::getpwuid(::getuid());
      if (!pw || !pw->pw_dir) return std::nullopt;
      home = pw->pw_dir;
    }
  } else {
    if (first.find('\0') != std::string::npos) return std::nullopt;
    struct passwd* pw = ::getpwnam(first.c_str() + 1);
    if (!pw || !pw->pw_dir) return std::nullopt;
    home = pw->pw_dir;
  }
  while (!home.empty() && home.back() == '/') home.pop_back();
  if (home.empty()) home = "/";
  if (home[0] == '~') return std::nullopt;
  return rest.empty() ? normalize(home) : join(normalize(home), rest.substr(1));
}

std::string parent(std::string_view path) {
  std::string n = normalize(path);
  std::string_view root = path_root(n);
  if (n == "." || n == root) return n;
  std::size_t k = n.rfind('/');
  if (k == std::string::npos) return ".";
  if (k < root.size()) return std::string(root);
  return n.substr(0, k);
}

std::string basename(std::string_view path) {
  std::string n = normalize(path);
  if (n == ".") return "";
  std::size_t k = n.rfind('/');
  return k == std::string::npos ? n : n.substr(k + 1);
}

std::string resolve_parent(std::string_view path) {
  const std::string name = basename(path);
  if (name.empty() || name == "." || name == "..") return resolve(path);
  std::string dir = resolve(parent(normalize(path)));
  return join(dir, name);
}

std::string_view after_last_slash(std::string_view path) {
  const auto pos = path.rfind('/');
  return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

std::string suffix(std::string_view path) {
  // Last component, ignoring trailing separators and "." components.
  std::string_view p = path;
  for (;;) {
    p = strip_trailing_slashes(p);
    if (p == "/") return "";
    std::size_t k = p.rfind('/');
    std::string_view name = k == std::string_view::npos ? p : p.substr(k + 1);
    if (name == "." && k != std::string_view::npos) {
      p = p.substr(0, k);
      continue;
    }
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return "";
    return std::string(name.substr(dot));
  }
}

std::vector<std::string> components(std::string_view abs_path) {
  std::vector<std::string> out;
  for_each_component(abs_path, [&](std::string_view c) {
    if (c != ".") out.emplace_back(c);
  });
  return out;
}

namespace {
// The components of a path one at a time, as component_views lists them.
struct Components {
  std::string_view path;
  std::size_t at = 0;
  bool next(std::string_view& c) {
    while (at < path.size()) {
      std::size_t end = path.find('/', at);
      if (end == std::string_view::npos) end = path.size();
      c = path.substr(at, end - at);
      at = end + 1;
      if (!c.empty() && c != ".") return true;
    }
    return false;
  }
};
}  // namespace

namespace {
// The start of the next component at or after k that Components would
// give: separators and "." components skipped; the size at the end.
std::size_t next_component(std::string_view s, std::size_t k) {
  for (;;) {
    while (k < s.size() && s[k] == '/') ++k;
    if (k < s.size() && s[k] == '.' && (k + 1 == s.size() || s[k + 1] == '/')) {
      ++k;
      continue;
    }
    return k;
  }
}
}  // namespace

// (called for every target against every data directory: no lists built,
// the components compared in place, character by character)
bool is_within(std::string_view path, std::string_view root) {
  for (std::size_t i = 0, j = 0;;) {
    j = next_component(root, j);
    if (j == root.size()) return true;
    i = next_component(path, i);
    if (i == path.size()) return false;
    for (; j < root.size() && root[j] != '/'; ++i, ++j)
      if (i == path.size() || path[i] != root[j]) return false;
    if (i < path.size() && path[i] != '/') return false;
  }
}

std::string relative_to(std::string_view path, std::string_view root) {
  auto p = component_views(path);
  auto r = component_views(root);
  std::size_t common = 0;
  while (common < p.size() && common < r.size() && p[common] == r[common]) ++common;
  std::string out;
  for (std::size_t i = common; i < r.size(); ++i) {
    if (!out.empty()) out += '/';
    out += "..";
  }
  for (std::size_t i = common; i < p.size(); ++i) {
    if (!out.empty()) out += '/';
    out += p[i];
  }
  return out.empty() ? "." : out;
}

using text::has_nul;

bool exists(const std::string& path) {
  struct stat st;
  return !has_nul(path) && ::stat(path.c_str(), &st) == 0;
}

bool lexists(const std::string& path) {
  struct stat st;
  return !has_nul(path) && ::lstat(path.c_str(), &st) == 0;
}

bool is_dir(const std::string& path) {
  struct stat st;
  return !has_nul(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular(const std::string& path) {
  struct stat st;
  return !has_nul(path) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_symlink(const std::string& path) {
  struct stat st;
  return !has_nul(path) && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

namespace {

// A fresh data or dashboard directory's ".gitignore"; an entry of that name (even a
// dangling link) is left as it is.
void ignore_all(const std::string& dir) {
  const std::string path = dir + "/.gitignore";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return;
  write_all(fd, "*\n");
  ::close(fd);
}

}  // namespace

bool outside_any_project(const std::string& dir) {
  const std::string here = resolve(dir);
  if (here == "/") return true;
  const char* home = std::getenv("HOME");
  return home && *home && resolve(home) == here;
}

std::string redirected_dir(const std::string& root, const std::string& dir) {
  if (is_symlink(dir)) return "is a symbolic link";
  if (lexists(dir) && !is_within(resolve(dir), resolve(root))) return "leads out of the project";
  return {};
}

void make_dirs(const std::string& path) {
  if (path.empty()) throw std::runtime_error(os_error(ENOENT, path));
  if (is_dir(path)) return;
  // Create each missing ancestor in turn, top-down.
  std::string prefix(path_root(path));
  std::vector<std::string_view> parts;
  for_each_component(path, [&](std::string_view c) { parts.push_back(c); });
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) prefix += '/';
    prefix += parts[i];
    if (parts[i] == "." || parts[i] == "..") continue;
    if (::mkdir(prefix.c_str(), 0777) == 0) {
      if (parts[i] == DATA_DIR_NAME || parts[i] == DASHBOARD_DIR_NAME) ignore_all(prefix);
      continue;
    }
    int err = errno;
    if (err == EEXIST) continue;  // a file in the way fails at the next level or below
    throw std::runtime_error(os_error(err, i + 1 == parts.size() ? path : prefix));
  }
  if (!is_dir(path)) throw std::runtime_error(os_error(EEXIST, path));
}

namespace {

// Opens `path` non-blocking as a regular file: its descriptor and size, or
// -1 with the reason in `r`.
int open_regular(const std::string& path, ReadResult& r, std::size_t& size) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    r.err = errno;
    r.status = (r.err == ENOENT || r.err == ENOTDIR) ? ReadStatus::Missing : ReadStatus::Error;
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    r.err = errno;
    ::close(fd);
    r.status = ReadStatus::Error;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    r.status = ReadStatus::NotRegular;
    return -1;
  }
  size = static_cast<std::size_t>(st.st_size);
  return fd;
}

}  // namespace

ReadResult read_file(const std::string& path, std::size_t max_bytes, std::size_t spare) {
  ReadResult r;
  std::size_t size = 0;
  const int fd = open_regular(path, r, size);
  if (fd < 0) return r;
  if (size > max_bytes) {
    ::close(fd);
    r.status = ReadStatus::TooLarge;
    return r;
  }
  ReadResult out = read_all(fd, max_bytes, size, spare);
  ::close(fd);
  return out;
}

ReadResult read_file_head(const std::string& path, std::size_t max_bytes) {
  ReadResult r;
  std::size_t size = 0;
  const int fd = open_regular(path, r, size);
  if (fd < 0) return r;
  std::string data(std::min(max_bytes, size), '\0');
  std::size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r.err = errno;
      ::close(fd);
      r.status = ReadStatus::Error;
      return r;
    }
    if (n == 0) break;  // the file shrank meanwhile
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  data.resize(got);
  r.data = std::move(data);
  r.status = ReadStatus::Ok;
  return r;
}

ReadResult read_all(int fd, std::size_t max_bytes, std::size_t size_hint, std::size_t spare) {
  ReadResult r;
  // Read until end of file, but never more than max_bytes + 1 bytes: the size
  // may have changed since fstat, and some files report size 0.
  const std::size_t limit = max_bytes == SIZE_MAX ? SIZE_MAX : max_bytes + 1;
  std::string data;
  std::size_t cap = size_hint + 1;
  if (cap < 4096) cap = 4096;
  if (cap > limit) cap = limit;
  // Room for the spare bytes from the start: a file of the hinted size needs
  // no second buffer.
  if (spare > 0 && cap <= SIZE_MAX - spare) data.reserve(cap + spare);
  data.resize(cap);
  std::size_t len = 0;
  for (;;) {
    if (len == data.size()) {
      if (len >= limit) break;
      std::size_t grow = data.size() * 2;
      if (grow > limit || grow < data.size()) grow = limit;
      data.resize(grow);
    }
    ssize_t n = ::read(fd, data.data() + len, data.size() - len);
    if (n < 0) {
      if (errno == EINTR) continue;
      r.err = errno;
      r.status = ReadStatus::Error;
      return r;
    }
    if (n == 0) break;
    len += static_cast<std::size_t>(n);
  }
  if (len > max_bytes) {
    r.status = ReadStatus::TooLarge;
    return r;
  }
  data.resize(len);
  r.data = std::move(data);
  r.status = ReadStatus::Ok;
  return r;
}

int write_all(int fd, std::string_view data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

int sync_file(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  const int err = sync_fd(fd);
  ::close(fd);
  return err;
}

int sync_fd(int fd) {
  if (::fsync(fd) == 0 || errno == EINVAL) return 0;
  return errno;
}

namespace {

std::string unique_suffix() {
  static std::atomic<unsigned> counter{0};
  static const unsigned long long seed = std::random_device{}();
  unsigned long long v = seed ^ (static_cast<unsigned long long>(::getpid()) << 20) ^
                         (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  static constexpr char ALPHA[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s;
  for (int i = 0; i < 8; ++i) {
    s += ALPHA[v % 36];
    v /= 36;
  }
  return s;
}

// A temporary file's name: TMP_LEAD + the output's name + TMP_MARK + a
// unique suffix.
constexpr std::string_view TMP_LEAD = ".";
constexpr std::string_view TMP_MARK = ".tmp-";

}  // namespace

std::string atomic_temporary_prefix(std::string_view output_name) {
  std::string s;
  s.reserve(TMP_LEAD.size() + output_name.size() + TMP_MARK.size());
  s.append(TMP_LEAD).append(output_name).append(TMP_MARK);
  return s;
}

bool is_atomic_temporary(std::string_view name,
                         const std::function<bool(std::string_view output_name)>& output) {
  if (!name.starts_with(TMP_LEAD)) return false;
  for (std::size_t at = name.find(TMP_MARK, TMP_LEAD.size()); at != std::string_view::npos;
       at = name.find(TMP_MARK, at + 1))
    if (output(name.substr(TMP_LEAD.size(), at - TMP_LEAD.size()))) return true;
  return false;
}

bool is_atomic_temporary(std::string_view name, std::string_view output_name) {
  return name.starts_with(atomic_temporary_prefix(output_name));
}

int remove_stale_temporaries(const std::string& dir,
                             const std::function<bool(std::string_view name)>& is_temporary,
                             std::int64_t max_age_seconds, std::int64_t now, StaleKinds kinds) {
  std::vector<DirEntry> entries;
  if (!list_dir(dir, entries)) return 0;
  int removed = 0;
  for (const auto& e : entries) {
    if (!is_temporary(e.name)) continue;
    const std::string path = join(dir, e.name);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (kinds == StaleKinds::RegularFiles ? !S_ISREG(st.st_mode) : S_ISDIR(st.st_mode)) continue;
    if (now - static_cast<std::int64_t>(st.st_mtime) <= max_age_seconds) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

int remove_stale_temporaries_of(const std::string& output_path, std::int64_t now) {
  const std::string name = basename(output_path);
  return remove_stale_temporaries(
      parent(output_path), [&](std::string_view e) { return is_atomic_temporary(e, name); },
      STALE_TEMPORARY_SECONDS, now, StaleKinds::RegularFiles);
}

int write_place_error(const std::string& path) {
  if (has_nul(path)) return EINVAL;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
  // The file the writer first makes is made and removed again: what stops
  // it would stop the write.
  const std::string probe =
      join(parent(path), atomic_temporary_prefix(basename(path)) + unique_suffix());
  const RemovedOnEndingSignal removed(probe);
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return errno;
  ::close(fd);
  ::unlink(probe.c_str());
  return 0;
}

namespace {
// What a special file is, or nullptr for a file of any other type.
const char* special_kind(mode_t mode) {
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return nullptr;
}

// Whether `dir`, resolved, is a directory of descriptors: a process's (or a
// thread's) fd directory under /proc, where /dev/fd and /proc/self/fd lead.
bool is_descriptor_directory(const std::string& dir) {
  char buf[PATH_MAX];
  if (::realpath(dir.c_str(), buf) == nullptr) return false;
  const std::vector<std::string_view> c = component_views(buf);
  if (c.empty() || c[0] != "proc" || c.back() != "fd") return false;
  return c.size() == 3 || (c.size() == 5 && c[2] == "task");
}

// Whether an entry of a directory of descriptors is `path` or the end of
// the links from it (/dev/stdout, a link to /proc/self/fd/1): such a name is
// no place but whatever the descriptor holds at the time, which a rename
// over it would take from the system (as root). Whether the descriptor is
// open does not matter. Returns the number of links followed to it, or -1.
int links_to_descriptor(std::string path) {
  // As many links as the system follows in one look-up.
  constexpr int MOST_LINKS = 40;
  for (int links = 0; links <= MOST_LINKS; ++links) {
    const std::string name = basename(path);
    if (name != "" && name != ".." && is_descriptor_directory(parent(path))) return links;
    struct stat st;
    std::string target;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || !read_link(path, target))
      return -1;
    path = join(parent(path), target);
  }
  return -1;
}
}  // namespace

std::string special_file_reason(const std::string& path) {
  if (has_nul(path)) return {};
  if (const int links = links_to_descriptor(path); links >= 0)
    return links == 0 ? "Is a file descriptor" : "Is a symbolic link to a file descriptor";
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return {};
  if (const char* kind = special_kind(st.st_mode)) return std::string("Is ") + kind;
  // A link is replaced by the new file, never written through; one that
  // leads to a special file is refused all the same (a link to /dev/null).
  if (!S_ISLNK(st.st_mode) || ::stat(path.c_str(), &st) != 0) return {};
  if (const char* kind = special_kind(st.st_mode))
    return std::string("Is a symbolic link to ") + kind;
  return {};
}

std::string unreplaceable_reason(const std::string& path, int* err) {
  if (err) *err = 0;
  if (std::string why = special_file_reason(path); !why.empty()) return why;
  // Followed through every link: the writer's rename would replace the link
  // itself, which names the directory.
  if (!is_dir(path)) return {};
  if (err) *err = EISDIR;
  return std::strerror(EISDIR);
}

void check_replaceable(const std::string& path) {
  int err = 0;
  const std::string why = unreplaceable_reason(path, &err);
  if (err != 0) throw WriteError(os_error(err, path));
  if (!why.empty()) throw WriteError(why + ": " + text::py_repr(path));
}

void check_write_place(const std::string& path) {
  check_replaceable(path);
  if (const int err = write_place_error(path); err != 0) throw WriteError(os_error(err, path));
}

int open_new_temporary(const std::string& stem, const std::function<std::string()>& next_suffix,
                       RemovedOnEndingSignal& removed, std::string& tmp, int& err) {
  err = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    tmp = stem + next_suffix();
    // Before the file exists; in place of a name given up, which is
    // another writer's file.
    removed.set(tmp);
    // 0666 lets the umask decide, as a plain open would.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    err = errno;
    if (err != EEXIST && err != EINTR) break;
  }
  tmp.clear();
  removed.clear();
  return -1;
}

void write_file_atomic(const std::string& path, std::string_view data) {
  AtomicWriter w(path);
  w.write(data);
  w.commit();
}

AtomicWriter::AtomicWriter(std::string path) : path_(std::move(path)) {
  // The temporary file lies beside the path itself and is renamed onto it: a
  // link there (an output inside a cloned project may be one) is replaced by
  // the new file, and its target is never opened.
  std::string dir = parent(path_);
  std::string base = basename(path_);
  struct stat st;
  bool keep_mode = ::lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  remove_stale_temporaries_of(path_, std::time(nullptr));
  int err = 0;
  fd_ = open_new_temporary(join(dir, atomic_temporary_prefix(base)), unique_suffix, tmp_removed_,
                           tmp_, err);
  if (fd_ < 0) throw WriteError(os_error(err, path_));
  if (keep_mode) ::fchmod(fd_, st.st_mode & 07777);
}

AtomicWriter::~AtomicWriter() {
  if (!done_) {
    if (fd_ >= 0) ::close(fd_);
    if (!tmp_.empty()) ::unlink(tmp_.c_str());
  }
}

void AtomicWriter::flush_buffer() {
  if (buf_.empty()) return;
  int err = write_all(fd_, buf_);
  buf_.clear();
  fail_if(err);
}

void AtomicWriter::fail_if(int err) {
  if (err != 0) {
    ::close(fd_);
    fd_ = -1;
    ::unlink(tmp_.c_str());
    done_ = true;
    throw WriteError(os_error(err, path_));
  }
}

void AtomicWriter::write(std::string_view data) {
  if (done_) throw WriteError(os_error(EBADF, path_));
  constexpr std::size_t BUF = 1 << 20;
  if (buf_.size() + data.size() < BUF) {
    buf_.append(data);
    return;
  }
  flush_buffer();
  if (data.size() >= BUF) {
    fail_if(write_all(fd_, data));  // large pieces go out without a copy
  } else {
    buf_.append(data);
  }
}

void AtomicWriter::commit() {
  if (done_) throw WriteError(os_error(EBADF, path_));
  flush_buffer();
  // On the disk before it takes the old file's place.
  fail_if(sync_fd(fd_));
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp_.c_str());
    done_ = true;
    throw WriteError(os_error(err, path_));
  }
  if (::rename(tmp_.c_str(), path_.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp_.c_str());
    done_ = true;
    throw WriteError(os_error(err, path_));
  }
  tmp_removed_.clear();  // it is the output now
  done_ = true;
}

std::string executable_dir() {
  std::string exe;
  if (!read_link("/proc/self/exe", exe) || exe.empty() || exe[0] != '/') return {};
  std::size_t k = exe.rfind('/');
  return k == 0 ? "/" : exe.substr(0, k);
}

std::string install_data_dir() { return join(executable_dir(), "data"); }

bool list_dir(const std::string& path, std::vector<DirEntry>& out, int* err) {
  DIR* d = ::opendir(path.c_str());
  if (!d) {
    if (err) *err = errno;
    return false;
  }
  for (;;) {
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (!e) {
      int e2 = errno;
      ::closedir(d);
      if (e2 != 0) {
        if (err) *err = e2;
        return false;
      }
      if (err) *err = 0;
      return true;
    }
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
    out.push_back(DirEntry{n, e->d_type});
  }
}

}  // namespace mv::fs
