/*
 * Test helpers that make and remove scratch directories, write and read files, create socket
 * files, run commands with captured output, find the built commands and hold a file lock from
 * another process. run forks the command with pipes on its stdin, stdout and stderr. drain then
 * serves all three pipes from one poll loop, so that a child blocked on a full output pipe cannot
 * stall a parent that is still writing its input. LockHolder uses a pipe handshake so that its
 * constructor returns only once the child holds the lock.
 */
#include "support/test_support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// run copies this environment into the child's unless clear_env is set.
extern char** environ;

namespace mvtest {

namespace sfs = std::filesystem;

// A child that exits without reading its stdin must not kill the test run.
static const bool sigpipe_ignored = [] {
  ::signal(SIGPIPE, SIG_IGN);
  // Runs once at load: with SIGPIPE ignored, a write to a pipe the child closed fails with EPIPE
  // instead, and drain then closes that input.
  return true;
}();

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp; mkdtemp fills in the XXXXXX in place, so it needs
  // a writable, NUL-terminated copy.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/mvtest-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  // Canonical, so any symbolic link in the base directory is resolved in the stored path.
  path = sfs::canonical(buf.data()).string();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make everything removable again (tests chmod things away).
  for (auto it = sfs::recursive_directory_iterator(
           path, sfs::directory_options::skip_permission_denied, ec);
       !ec && it != sfs::recursive_directory_iterator(); it.increment(ec)) {
    // Each directory is made 0755 before increment opens it, so a directory a test made unreadable
    // can still be entered; links are skipped so chmod never follows one out of the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
  }
  ::chmod(path.c_str(), 0755);
  sfs::remove_all(path, ec);
}

void make_dirs(const std::string& p) { sfs::create_directories(p); }

void write_file(const std::string& p, const std::string& data) {
  auto parent = sfs::path(p).parent_path();
  if (!parent.empty()) sfs::create_directories(parent);
  // Truncates any existing file; binary mode keeps the bytes unchanged.
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("cannot write " + p);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string read_file(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + p);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string readme_block(const std::string& heading, const std::string& lang) {
  const std::string readme = read_file(std::string(MOSSVANE_SOURCE_DIR) + "/README.md");
  const std::size_t at = readme.find(heading);
  if (at == std::string::npos) throw std::runtime_error("README has no heading " + heading);
  std::size_t open = readme.find("```" + lang + "\n", at);
  if (open == std::string::npos)
    throw std::runtime_error("README has no " + lang + " block after " + heading);
  // Skips the fence line: three backticks, the language and the newline, e.g. "```sh\n" is 4 + 2 =
  // 6 bytes.
  open += 4 + lang.size();
  // Without a closing fence, find gives npos and substr takes the rest of the file.
  return readme.substr(open, readme.find("```", open) - open);
}

bool exists(const std::string& p) {
  struct stat st;
  // lstat, so a dangling symbolic link still counts as existing.
  return ::lstat(p.c_str(), &st) == 0;
}

void symlink(const std::string& target, const std::string& link) {
  if (::symlink(target.c_str(), link.c_str()) != 0)
    throw std::runtime_error("symlink failed: " + link + ": " + std::strerror(errno));
}

void make_socket(const std::string& path) {
  // A socket's address holds at most 107 bytes, which a path under a long
  // $TMPDIR passes: it is bound through its directory's descriptor.
  const std::string parent = sfs::path(path).parent_path().string();
  // An O_PATH descriptor to the parent gives the short address /proc/self/fd/N/name, whatever the
  // parent's length.
  const int dirfd = ::open(parent.empty() ? "." : parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) throw std::runtime_error("open failed: " + parent + ": " + std::strerror(errno));
  const std::string address =
      "/proc/self/fd/" + std::to_string(dirfd) + "/" + sfs::path(path).filename().string();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path must also hold the terminating NUL, hence >= rather than >.
  if (address.size() >= sizeof addr.sun_path) {
    ::close(dirfd);
    throw std::runtime_error("too long for a socket's address: " + path);
  }
  std::memcpy(addr.sun_path, address.c_str(), address.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int rc = fd < 0 ? -1 : ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  // Saved before close, which can overwrite errno.
  const int err = errno;
  if (fd >= 0) ::close(fd);
  ::close(dirfd);
  if (fd < 0) throw std::runtime_error(std::string("socket failed: ") + std::strerror(err));
  if (rc != 0) throw std::runtime_error("bind failed: " + path + ": " + std::strerror(err));
}

static void drain(int fd_out, int fd_err, RunResult& r, const std::optional<std::string>& in,
                  int fd_in) {
  std::size_t in_off = 0;
  bool out_open = true, err_open = true, in_open = fd_in >= 0;
  char buf[65536];
  while (out_open || err_open || in_open) {
    pollfd fds[3];
    int n = 0;
    int io = -1, ie = -1, ii = -1;
    if (out_open) {
      fds[n] = {fd_out, POLLIN, 0};
      io = n++;
    }
    if (err_open) {
      fds[n] = {fd_err, POLLIN, 0};
      ie = n++;
    }
    if (in_open) {
      fds[n] = {fd_in, POLLOUT, 0};
      ii = n++;
    }
    // EINTR retries; any other poll failure stops draining with what was read so far.
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (io >= 0 && fds[io].revents) {
      ssize_t k = ::read(fd_out, buf, sizeof buf);
      // Zero (end of file) or an error ends that stream.
      if (k <= 0)
        out_open = false;
      else
        r.out.append(buf, k);
    }
    if (ie >= 0 && fds[ie].revents) {
      ssize_t k = ::read(fd_err, buf, sizeof buf);
      if (k <= 0)
        err_open = false;
      else
        r.err.append(buf, k);
    }
    if (ii >= 0 && fds[ii].revents) {
      // Empty input: stdin is closed at the first writable event, so the child reads end of file.
      if (in_off >= in->size()) {
        ::close(fd_in);
        in_open = false;
      } else {
        ssize_t k = ::write(fd_in, in->data() + in_off, in->size() - in_off);
        if (k <= 0) {
          ::close(fd_in);
          in_open = false;
        } else
          in_off += k;
        // Closing as soon as everything is written lets the child see end of file without waiting
        // another poll round.
        if (in_open && in_off >= in->size()) {
          ::close(fd_in);
          in_open = false;
        }
      }
    }
  }
}

RunResult run(const std::vector<std::string>& argv, const RunOptions& opts) {
  int out_p[2], err_p[2], in_p[2] = {-1, -1};
  // Every pipe end is close-on-exec; the dup2 copies on 0, 1 and 2 are not, so only those reach
  // the executed program.
  if (::pipe2(out_p, O_CLOEXEC) || ::pipe2(err_p, O_CLOEXEC)) throw std::runtime_error("pipe");
  // The stdin pipe always exists; without stdin_data its write end is closed at once and the child
  // reads end of file.
  if (::pipe2(in_p, O_CLOEXEC)) throw std::runtime_error("pipe");

  // Environment.
  std::map<std::string, std::string> env;
  if (!opts.clear_env) {
    for (char** e = environ; *e; ++e) {
      std::string kv = *e;
      auto eq = kv.find('=');
      if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
  }
  // Overrides apply on top of the inherited or empty environment; nullopt removes a name.
  for (auto& [k, v] : opts.env) {
    if (v)
      env[k] = *v;
    else
      env.erase(k);
  }
  std::vector<std::string> env_strs;
  for (auto& [k, v] : env) env_strs.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_strs) envp.push_back(s.data());
  envp.push_back(nullptr);
  // Copied because execve takes non-const char pointers into these strings.
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::dup2(in_p[0], 0);
    ::dup2(out_p[1], 1);
    ::dup2(err_p[1], 2);
    ::signal(SIGPIPE, SIG_DFL);
    // Distinct exit codes tell a failed chdir (126), rmdir (125) and exec (127) apart in status.
    if (!opts.cwd.empty() && ::chdir(opts.cwd.c_str()) != 0) _exit(126);
    if (opts.remove_cwd && ::rmdir(opts.cwd.c_str()) != 0) _exit(125);
    if (args[0].find('/') != std::string::npos) {
      ::execve(args[0].c_str(), argp.data(), envp.data());
    } else {
      // PATH lookup in the child's environment.
      auto it = env.find("PATH");
      std::string path = it == env.end() ? "/usr/bin:/bin" : it->second;
      std::stringstream ss(path);
      std::string dir;
      // execve returns only on failure, so each PATH entry is tried in turn; an empty entry means
      // the current directory.
      while (std::getline(ss, dir, ':')) {
        std::string cand = (dir.empty() ? "." : dir) + "/" + args[0];
        ::execve(cand.c_str(), argp.data(), envp.data());
      }
    }
    _exit(127);
  }
  ::close(out_p[1]);
  ::close(err_p[1]);
  ::close(in_p[0]);
  RunResult r;
  if (opts.stdin_data) {
    drain(out_p[0], err_p[0], r, opts.stdin_data, in_p[1]);
  } else {
    ::close(in_p[1]);
    drain(out_p[0], err_p[0], r, std::nullopt, -1);
  }
  ::close(out_p[0]);
  ::close(err_p[0]);
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
  // Status stays -1 if the child neither exited nor was killed by a signal.
  if (WIFEXITED(st))
    r.status = WEXITSTATUS(st);
  else if (WIFSIGNALED(st))
    r.status = 128 + WTERMSIG(st);
  return r;
}

std::string bin(const std::string& name) { return std::string(MOSSVANE_BIN_DIR) + "/" + name; }

std::string copy_bin_dir(const std::string& dir) {
  std::string dest = dir + "/bin";
  sfs::create_directories(dest);
  for (auto& e : sfs::directory_iterator(MOSSVANE_BIN_DIR)) {
    // Only top-level regular files are copied; their permissions are copied too, so commands stay
    // executable.
    if (e.is_regular_file()) {
      sfs::copy_file(e.path(), dest + "/" + e.path().filename().string(),
                     sfs::copy_options::overwrite_existing);
      sfs::permissions(dest + "/" + e.path().filename().string(),
                       sfs::status(e.path()).permissions());
    }
  }
  return dest;
}

std::string own_command(const std::string& dir, const std::string& name) {
  const std::string dest = dir + "/bin/" + name;
  // An existing private copy is reused unchanged.
  if (sfs::exists(dest)) return dest;
  sfs::create_directories(dir + "/bin");
  std::error_code ec;
  sfs::create_hard_link(bin(name), dest, ec);
  // A failed hard link, e.g. across file systems, falls back to a copy with the same permissions.
  if (ec) {
    sfs::copy_file(bin(name), dest, sfs::copy_options::overwrite_existing);
    sfs::permissions(dest, sfs::status(bin(name)).permissions());
  }
  return dest;
}

std::vector<std::string> unprivileged(std::vector<std::string> argv) {
  // Only when running as root; 65534 is used for both user and group.
  if (::geteuid() == 0)
    argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  return argv;
}

LockHolder::LockHolder(const std::string& path) {
  int ready[2];
  // If the pipe fails, pid stays -1.
  if (::pipe(ready) != 0) return;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    if (::write(ready[1], "x", 1) != 1) ::_exit(1);
    // The child holds the lock until the destructor kills it.
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char c = 0;
  // The parent closed its write end first, so a child that exits before writing makes read return
  // 0 and held false.
  const bool held = child > 0 && ::read(ready[0], &c, 1) == 1;
  ::close(ready[0]);
  if (held) {
    pid = child;
  } else if (child > 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
}

// SIGKILL ends the child, which releases its lock; waitpid reaps it.
LockHolder::~LockHolder() {
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

}  // namespace mvtest
