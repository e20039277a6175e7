// The parse helper: a process that parses texts the tree-sitter core might
// break on (see tree_analysis.cpp), so that its crash costs only that text's
// tree. The helper is this program started afresh (posix_spawn, then exec),
// not a fork of the scanning process: a fork of a process whose other
// threads hold locks (a static's initialisation guard, the allocator's) can
// hang in the child, and copying a large multi-threaded process for every
// big file costs more than parsing it. Each scanning thread keeps its helper
// for its later large texts and starts a new one after a crash.
#include "plotwick_ast/parse_helper.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "common/fs.hpp"
#include "plotwick_ast/grammars.hpp"

extern char** environ;

namespace mv::plotwick_ast {

namespace {

constexpr const char* HELPER_VARIABLE = "MOSSVANE_AST_PARSE_HELPER";

// ---- the messages between the scanner and its helper -------------------------------

void put_u64(std::string& out, std::uint64_t v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}
void put_str(std::string& out, std::string_view s) {
  put_u64(out, s.size());
  out.append(s);
}

struct Reader {
  std::string_view in;
  std::uint64_t u64() {
    if (in.size() < 8) throw std::runtime_error("short message");
    std::uint64_t v;
    std::memcpy(&v, in.data(), 8);
    in.remove_prefix(8);
    return v;
  }
  std::string_view view() {
    const std::uint64_t n = u64();
    if (in.size() < n) throw std::runtime_error("short message");
    std::string_view s = in.substr(0, n);
    in.remove_prefix(n);
    return s;
  }
  std::string str() { return std::string(view()); }
  void end() const {
    if (!in.empty()) throw std::runtime_error("trailing bytes");
  }
};

// The request: family, language name, file id, whether symbols are wanted,
// the text.
std::string encode_request(plotwick::Family f, std::string_view lang, std::string_view file_id,
                           bool with_symbols, std::string_view content) {
  std::string out;
  out.reserve(content.size() + file_id.size() + 64);
  put_u64(out, static_cast<std::uint64_t>(f));
  put_str(out, lang);
  put_str(out, file_id);
  put_u64(out, with_symbols ? 1 : 0);
  put_str(out, content);
  return out;
}

std::string encode(const FileFindings& t) {
  std::string out;
  put_u64(out, t.edges.size());
  for (const auto& e : t.edges) {
    put_str(out, e.from);
    put_str(out, e.to);
    put_str(out, e.rel);
  }
  put_u64(out, t.symbols.size());
  for (const auto& s : t.symbols) {
    for (const std::string* f : {&s.id, &s.name, &s.symbol_type, &s.body_hash, &s.confidence})
      put_str(out, *f);
    put_u64(out, static_cast<std::uint64_t>(s.line_start));
    put_u64(out, static_cast<std::uint64_t>(s.line_end));
    put_u64(out, s.exported ? 1 : 0);
    put_u64(out, s.keywords.size());
    for (const auto& k : s.keywords) put_str(out, k);
  }
  return out;
}

FileFindings decode(std::string_view data) {
  Reader r{data};
  FileFindings t;
  t.edges.resize(r.u64());
  for (auto& e : t.edges) {
    e.from = r.str();
    e.to = r.str();
    e.rel = r.str();
  }
  t.symbols.resize(r.u64());
  for (auto& s : t.symbols) {
    for (std::string* f : {&s.id, &s.name, &s.symbol_type, &s.body_hash, &s.confidence})
      *f = r.str();
    s.line_start = static_cast<std::int64_t>(r.u64());
    s.line_end = static_cast<std::int64_t>(r.u64());
    s.exported = r.u64() != 0;
    s.keywords.resize(r.u64());
    for (auto& k : s.keywords) k = r.str();
  }
  r.end();
  return t;
}

// ---- the scanner's side ----------------------------------------------------------------

std::mutex helper_mutex;
std::string helper_program;

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads exactly `n` bytes; false at end of input or on an error first.
bool read_exact(int fd, char* out, std::size_t n) {
  while (n > 0) {
    const ssize_t got = ::read(fd, out, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// One message: its length, then its bytes. Nothing at a clean end of input.
std::optional<std::string> read_message(int fd) {
  std::uint64_t n = 0;
  if (!read_exact(fd, reinterpret_cast<char*>(&n), sizeof n)) return std::nullopt;
  if (n > (std::uint64_t{1} << 32)) return std::nullopt;  // no message of ours is that large
  std::string data(n, '\0');
  if (!read_exact(fd, data.data(), n)) return std::nullopt;
  return data;
}

std::string framed(std::string_view payload) {
  std::string out;
  out.reserve(payload.size() + 8);
  put_u64(out, payload.size());
  out.append(payload);
  return out;
}

// A running helper of one scanning thread, kept for the thread's later large
// texts: starting the program costs more than parsing most texts. When it
// dies, the next text starts another.
struct Helper {
  pid_t pid = -1;
  int to = -1, from = -1;
  ~Helper() { stop(); }
  // Closing its input ends the helper; then it is reaped.
  void stop() {
    close_fd(to);
    close_fd(from);
    if (pid > 0) {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }
    pid = -1;
  }
  void start(const std::string& program) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
      throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    if (::pipe2(out, O_CLOEXEC) != 0) {
      const int err = errno;
      ::close(in[0]);
      ::close(in[1]);
      throw std::runtime_error(std::string("pipe: ") + std::strerror(err));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string mark = std::string(HELPER_VARIABLE) + "=1";
    std::vector<char*> env;
    const std::size_t name_len = std::strlen(HELPER_VARIABLE);
    for (char** e = environ; e && *e; ++e)
      if (std::strncmp(*e, HELPER_VARIABLE, name_len) != 0 || (*e)[name_len] != '=')
        env.push_back(*e);
    env.push_back(const_cast<char*>(mark.c_str()));
    env.push_back(nullptr);
    char arg0[] = "plotwick_ast";
    char* argv[] = {arg0, nullptr};
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
      ::close(in[1]);
      ::close(out[0]);
      pid = -1;
      throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    }
    to = in[1];
    from = out[0];
  }
};

}  // namespace

// The helper's answer for one text; nothing when it died or answered nothing
// usable. The helper's own stderr is dropped: what a crashing core prints
// there (allocator complaints) names no file and helps nobody.
std::optional<FileFindings> analyse_in_helper(const TreeLanguage& rules, const TSLanguage* lang,
                                              std::string_view content, std::string_view file_id,
                                              bool with_symbols) {
  thread_local Helper helper;
  if (helper.pid < 0) {
    std::string program;
    {
      std::lock_guard<std::mutex> lock(helper_mutex);
      program = helper_program;
    }
    if (program.empty()) throw std::logic_error("plotwick_ast: no parse helper program is set");
    try {
      helper.start(program);
    } catch (const std::runtime_error&) {
      return std::nullopt;  // no helper (no /proc, no processes left): the text keeps its regexes
    }
  }
  // The helper reads a whole request before it answers, so writing all of it
  // first cannot block for good. A helper that died leaves EPIPE here
  // (SIGPIPE is ignored by the command) and no answer.
  const int err = fs::write_all(helper.to, framed(encode_request(rules.family, language_name(lang),
                                                                 file_id, with_symbols, content)));
  std::optional<std::string> answer;
  if (err == 0) answer = read_message(helper.from);
  if (!answer) {
    helper.stop();
    return std::nullopt;
  }
  try {
    return decode(*answer);
  } catch (const std::exception&) {  // a short or garbled answer
    helper.stop();
    return std::nullopt;
  }
}

// The helper's analysis of one request: not inlined, so that a sanitizer
// report of a crash in the tree-sitter core names this frame (scripts/test.sh
// sets such reports aside as the library's).
[[gnu::noinline]] FileFindings helper_tree_analysis(const TreeLanguage& rules,
                                                    const TSLanguage* lang,
                                                    std::string_view content,
                                                    std::string_view file_id, bool with_symbols) {
  return analyse_tree(rules, lang, content, file_id, with_symbols);
}

void set_parse_helper(const std::string& program) {
  std::lock_guard<std::mutex> lock(helper_mutex);
  helper_program = program;
}

bool is_parse_helper() {
  const char* v = std::getenv(HELPER_VARIABLE);
  return v && std::string_view(v) == "1";
}

int parse_helper_main() {
  // Requests until the scanner closes the input; any fault ends the helper,
  // which the scanner sees as a missing answer.
  try {
    while (std::optional<std::string> request = read_message(STDIN_FILENO)) {
      Reader r{*request};
      const auto f = static_cast<plotwick::Family>(r.u64());
      const std::string lang_name = r.str();
      const std::string file_id = r.str();
      const bool with_symbols = r.u64() != 0;
      const std::string_view content = r.view();
      r.end();
      const TSLanguage* lang = language_named(lang_name);
      const TreeLanguage* rules = tree_language_of(f);
      if (!lang || !rules) return 1;
      const std::string answer =
          encode(helper_tree_analysis(*rules, lang, content, file_id, with_symbols));
      if (fs::write_all(STDOUT_FILENO, framed(answer)) != 0) return 1;
    }
    return 0;
  } catch (...) {
    return 1;
  }
}

}  // namespace mv::plotwick_ast
