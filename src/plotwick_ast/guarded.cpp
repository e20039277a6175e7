// Syntax-tree analysis of one file, kept safe from a fault of the tree-sitter
// core: Debian's 0.20.7 corrupts its heap (and aborts) when a node gathers
// 65536 or more children during error recovery, which an unclosed nesting
// (or chain of unfinished statements) that deep produces. The parse stack
// never holds more entries than the text has tokens plus the zero-width ones
// the parser may insert, so a text whose token bound stays well below that is
// parsed here; any other is parsed in a child process, whose crash costs only
// that file's tree.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "plotwick_ast/extract.hpp"

namespace mv::plotwick_ast {

namespace {

// Upper bound of the tokens of `src`: identifier-like runs count once, every
// other non-blank byte once, and each line feed three times (newline, indent
// and dedent tokens of the Python scanner, inserted semicolons of JS).
std::size_t token_bound(std::string_view src) {
  std::size_t n = 0;
  bool in_word = false;
  for (unsigned char c : src) {
    const bool word = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                      c == '_' || c == '$' || c >= 0x80;
    if (word) {
      if (!in_word) ++n;
      in_word = true;
      continue;
    }
    in_word = false;
    if (c == '\n')
      n += 3;
    else if (c != ' ' && c != '\t' && c != '\r')
      ++n;
  }
  return n;
}

// Each token may come with one inserted (missing) token; keep a margin.
constexpr std::size_t kInProcessTokens = 30000;

FileTrees compute(Family f, const TSLanguage* lang, std::string_view content,
                  std::string_view file_id, bool with_symbols) {
  FileTrees out;
  SyntaxTree tree = parse(lang, content);
  out.edges = imports_from_tree(f, tree, file_id);
  if (with_symbols) out.symbols = symbols_from_tree(f, tree, content, file_id);
  return out;
}

// ---- the child's answer -------------------------------------------------------------

void put_u64(std::string& out, std::uint64_t v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}
void put_str(std::string& out, std::string_view s) {
  put_u64(out, s.size());
  out.append(s);
}

std::string encode(const FileTrees& t) {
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

struct Reader {
  std::string_view in;
  std::uint64_t u64() {
    if (in.size() < 8) throw std::runtime_error("short answer");
    std::uint64_t v;
    std::memcpy(&v, in.data(), 8);
    in.remove_prefix(8);
    return v;
  }
  std::string str() {
    const std::uint64_t n = u64();
    if (in.size() < n) throw std::runtime_error("short answer");
    std::string s(in.substr(0, n));
    in.remove_prefix(n);
    return s;
  }
};

FileTrees decode(std::string_view data) {
  Reader r{data};
  FileTrees t;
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
  if (!r.in.empty()) throw std::runtime_error("trailing bytes");
  return t;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<FileTrees> compute_in_child(Family f, const TSLanguage* lang,
                                          std::string_view content, std::string_view file_id,
                                          bool with_symbols) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  }
  if (pid == 0) {
    ::close(fds[0]);
    int status = 1;
    try {
      status = write_all(fds[1], encode(compute(f, lang, content, file_id, with_symbols))) ? 0 : 1;
    } catch (...) {}
    ::_exit(status);
  }
  ::close(fds[1]);
  std::string data;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  try {
    return decode(data);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<FileTrees> tree_analysis(Family f, const TSLanguage* lang, std::string_view content,
                                       std::string_view file_id, bool with_symbols, bool isolate) {
  if (!isolate && token_bound(content) < kInProcessTokens)
    return compute(f, lang, content, file_id, with_symbols);
  return compute_in_child(f, lang, content, file_id, with_symbols);
}

}  // namespace mv::plotwick_ast
