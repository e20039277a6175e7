// Loading td's graph: a streaming read of the graph file into typed records.
//
// The file is read in chunks. A small scanner walks the top-level object and
// cuts the "nodes" and "edges" arrays into their elements; each element is
// parsed (and fully validated) on its own by simdjson, and only the fields
// that scoring and the sibling commands read are kept. The byte range of each
// element is remembered, so a result row can be rebuilt from the file with
// every key of the stored record.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/fs.hpp"
#include "common/json.hpp"
#include "plotwick/scan.hpp"
#include "td/td.hpp"

namespace mv::td {

namespace {

// Bump storage for the field texts of a graph read from a file: blocks that
// never move, so the records' Texts can view them for the graph's lifetime.
class TextArena {
 public:
  std::string_view copy(std::string_view s) {
    if (s.empty()) return {};
    if (s.size() > left_) {
      if (s.size() > BLOCK / 8) return copy_alone(s);
      char* b = static_cast<char*>(std::aligned_alloc(HUGE_PAGE, BLOCK));
      if (!b) throw std::bad_alloc();
      blocks_.emplace_back(b);
      ::madvise(b, BLOCK, MADV_HUGEPAGE);
      cur_ = b;
      left_ = BLOCK;
    }
    std::memcpy(cur_, s.data(), s.size());
    std::string_view out(cur_, s.size());
    cur_ += s.size();
    left_ -= s.size();
    return out;
  }

 private:
  static constexpr std::size_t HUGE_PAGE = 2u << 20;
  static constexpr std::size_t BLOCK = 4 * HUGE_PAGE;
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  std::string_view copy_alone(std::string_view s) {
    char* b = static_cast<char*>(std::malloc(s.size()));
    if (!b) throw std::bad_alloc();
    blocks_.emplace_back(b);
    std::memcpy(b, s.data(), s.size());
    return {b, s.size()};
  }
  std::vector<std::unique_ptr<char, Free>> blocks_;
  char* cur_ = nullptr;
  std::size_t left_ = 0;
};

}  // namespace

struct GraphSource {
  int fd = -1;
  std::shared_ptr<const plotwick::InfoGraph> info;
  TextArena texts;  // field texts of a graph read from fd
  GraphSource() = default;
  GraphSource(const GraphSource&) = delete;
  GraphSource& operator=(const GraphSource&) = delete;
  ~GraphSource() {
    if (fd >= 0) ::close(fd);
  }
};

namespace {

constexpr int MAX_NESTING = json::MAX_DEPTH;  // deeper is malformed

// The first byte in [p, e) that is one of Cs, or e. Looks at 16 bytes at a
// time and may read up to 15 bytes past e (the buffer keeps padding there).
template <char... Cs>
const char* find_any(const char* p, const char* e) {
#if defined(__SSE2__)
  for (; p < e; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_setzero_si128();
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(Cs)))), ...);
    if (const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit)))
      return std::min(p + __builtin_ctz(bits), e);
  }
  return e;
#else
  for (; p < e; ++p)
    if (((*p == Cs) || ...)) return p;
  return e;
#endif
}

[[noreturn]] void malformed(const std::string& path, const std::string& what, std::uint64_t at) {
  throw GraphError("malformed graph file " + path + ": " + what + " at byte " + std::to_string(at));
}

// Buffered forward reader over the graph file. Bytes from `keep` on stay in
// the buffer across refills so a whole element can be handed to the parser.
class Scanner {
 public:
  Scanner(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
    buf_.resize(cap_ + simdjson::SIMDJSON_PADDING);
  }

  std::size_t pos = 0;
  std::size_t keep = NONE;
  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

  const char* data() const { return buf_.data(); }
  std::uint64_t offset_of(std::size_t i) const { return base_ + i; }
  std::uint64_t here() const { return base_ + pos; }

  [[noreturn]] void fail(const std::string& what) const { malformed(path_, what, here()); }

  // Reads more bytes; false at the end of the file.
  bool fill() {
    if (eof_) return false;
    std::size_t from = keep != NONE ? keep : pos;
    if (from > 0) {
      std::memmove(buf_.data(), buf_.data() + from, end_ - from);
      end_ -= from;
      pos -= from;
      if (keep != NONE) keep -= from;
      base_ += from;
    }
    if (end_ == cap_) {
      cap_ *= 2;
      buf_.resize(cap_ + simdjson::SIMDJSON_PADDING);
    }
    for (;;) {
      ssize_t n = ::read(fd_, buf_.data() + end_, cap_ - end_);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw GraphError("cannot read graph file " + path_ + ": " + std::strerror(errno));
      }
      if (n == 0) {
        eof_ = true;
        return false;
      }
      end_ += static_cast<std::size_t>(n);
      return true;
    }
  }

  // Next byte without consuming it; -1 at the end of the file.
  int peek() {
    if (pos == end_ && !fill()) return -1;
    return static_cast<unsigned char>(buf_[pos]);
  }

  void skip_ws() {
    for (;;) {
      while (pos < end_) {
        char c = buf_[pos];
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
          ++pos;
        else
          return;
      }
      if (!fill()) return;
    }
  }

  // After a member or element: true past a ",", false past the closing
  // bracket `close`, anything else is malformed.
  bool more(char close) {
    skip_ws();
    int d = peek();
    if (d == ',') {
      ++pos;
      skip_ws();
      return true;
    }
    if (d == static_cast<unsigned char>(close)) {
      ++pos;
      return false;
    }
    fail("Expecting ',' delimiter");
  }

  void expect(char c, const char* what) {
    if (peek() != static_cast<unsigned char>(c)) fail(what);
    ++pos;
  }

  // At an opening quote: moves past the closing quote.
  void skip_string() {
    ++pos;
    for (;;) {
      const char* q = find_any<'"', '\\'>(buf_.data() + pos, buf_.data() + end_);
      pos = static_cast<std::size_t>(q - buf_.data());
      if (pos == end_) {
        if (!fill()) fail("Unterminated string");
        continue;
      }
      ++pos;
      if (*q == '"') return;
      if (pos == end_ && !fill()) fail("Unterminated string");
      ++pos;  // the escaped character
    }
  }

  // Moves past one JSON value; `depth` is the nesting of its container.
  // Checks the nesting and the balance of brackets; the value's grammar is
  // validated by whoever parses the range.
  void skip_value(int depth) {
    int c = peek();
    if (c == '"') {
      skip_string();
      return;
    }
    if (c == '{' || c == '[') {
      int level = 0;
      for (;;) {
        // Runs of bytes that do not change the state (indentation, keys'
        // colons, numbers) are passed over in one search.
        pos = static_cast<std::size_t>(
            find_any<'"', '{', '[', '}', ']'>(buf_.data() + pos, buf_.data() + end_) - buf_.data());
        if (pos == end_ && !fill()) fail("Unterminated container");
        if (pos == end_) continue;
        char ch = buf_[pos];
        if (ch == '"') {
          skip_string();
          continue;
        }
        ++pos;
        if (ch == '{' || ch == '[') {
          if (depth + ++level > MAX_NESTING) fail("nesting deeper than " + std::to_string(MAX_NESTING));
        } else if (ch == '}' || ch == ']') {
          if (--level == 0) return;
        }
      }
    }
    std::size_t start = pos;
    for (;;) {
      if (pos == end_ && !fill()) break;
      char ch = buf_[pos];
      if (ch == ',' || ch == '}' || ch == ']' || ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t')
        break;
      ++pos;
    }
    if (pos == start) fail("Expecting value");
  }

 private:
  int fd_;
  std::string path_;
  std::vector<char> buf_;
  std::size_t cap_ = 1u << 20;
  std::size_t end_ = 0;
  std::uint64_t base_ = 0;
  bool eof_ = false;
};

// Large record arrays are backed by transparent huge pages where the system
// offers them on request: far fewer page faults while they fill.
template <class T>
void advise_huge_pages(std::vector<T>& v) {
  const std::size_t bytes = v.capacity() * sizeof(T);
  constexpr std::size_t HUGE = 2u << 20;
  if (bytes < 4 * HUGE) return;
  auto begin = reinterpret_cast<std::uintptr_t>(v.data());
  std::uintptr_t first = (begin + HUGE - 1) & ~(HUGE - 1);
  std::uintptr_t last = (begin + bytes) & ~(HUGE - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

const char* dom_type_name(simdjson::dom::element v) {
  using T = simdjson::dom::element_type;
  switch (v.type()) {
    case T::ARRAY: return "list";
    case T::OBJECT: return "dict";
    case T::INT64:
    case T::UINT64: return "int";
    case T::DOUBLE: return "float";
    case T::STRING: return "str";
    case T::BOOL: return "bool";
    case T::NULL_VALUE: return "NoneType";
  }
  return "object";
}

// Python str() of a value; containers as compact JSON.
std::string dom_text(simdjson::dom::element v) {
  using T = simdjson::dom::element_type;
  switch (v.type()) {
    case T::STRING: return std::string(v.get_string().value_unsafe());
    case T::INT64: return std::to_string(v.get_int64().value_unsafe());
    case T::UINT64: return std::to_string(v.get_uint64().value_unsafe());
    case T::DOUBLE: return json::float_str(v.get_double().value_unsafe());
    case T::BOOL: return v.get_bool().value_unsafe() ? "True" : "False";
    case T::NULL_VALUE: return "None";
    default: return simdjson::minify(v);
  }
}

// Where a record's field texts are kept. Runs of records repeat some values
// (a symbol's path is its file's id, a file's edges share their "from"), so
// a value equal to the last one kept for its field shares its bytes.
struct TextKeeper {
  TextArena& arena;
  std::string scratch;
  std::string_view last_path, last_kind, last_ext, last_confidence, last_from, last_rel;

  // Node ids, for the edges that point at nodes in the order they were read
  // (a file's "contains" edges); `next_node` is where the next one should be.
  const std::vector<GraphNode>* nodes = nullptr;
  std::size_t next_node = 0;

  Text keep(std::string_view s) { return Text::view_of(arena.copy(s)); }
  // A text that ends `whole` (a symbol's name ending its id) shares its bytes.
  Text keep_suffix(std::string_view s, const Text& whole) {
    std::string_view w = whole.view();
    if (s.size() < w.size() && w.substr(w.size() - s.size()) == s)
      return Text::view_of(w.substr(w.size() - s.size()));
    return keep(s);
  }
  Text keep_node_id(std::string_view s) {
    const auto& ns = *nodes;
    for (std::size_t i = next_node; i < ns.size() && i < next_node + 2; ++i)
      if (ns[i].has_id && ns[i].id.view() == s && !s.empty()) {
        next_node = i + 1;
        return ns[i].id;
      }
    return keep(s);
  }
  Text keep_like(std::string_view s, std::string_view& last) {
    if (s != last) last = arena.copy(s);
    return Text::view_of(last);
  }
  // The value's text form (dom_text) without a temporary for strings.
  std::string_view text_of(simdjson::dom::element v) {
    if (v.type() == simdjson::dom::element_type::STRING) return v.get_string().value_unsafe();
    scratch = dom_text(v);
    return scratch;
  }
};

bool dom_int(simdjson::dom::element v, std::int64_t& out) {
  if (v.type() == simdjson::dom::element_type::INT64) {
    out = v.get_int64().value_unsafe();
    return true;
  }
  return false;
}

enum class Key { Other, Id, Kind, Path, Ext, Name, Summary, Confidence, Keywords, LineStart, LineEnd };

// One length test and one comparison per key instead of a chain of them.
Key classify_key(std::string_view k) {
  auto is = [&](const char* w) { return std::memcmp(k.data(), w, k.size()) == 0; };
  switch (k.size()) {
    case 2: return is("id") ? Key::Id : Key::Other;
    case 3: return is("ext") ? Key::Ext : Key::Other;
    case 4:
      if (k[0] == 'k') return is("kind") ? Key::Kind : Key::Other;
      if (k[0] == 'p') return is("path") ? Key::Path : Key::Other;
      if (k[0] == 'n') return is("name") ? Key::Name : Key::Other;
      return Key::Other;
    case 7: return is("summary") ? Key::Summary : Key::Other;
    case 8:
      if (k[0] == 'k') return is("keywords") ? Key::Keywords : Key::Other;
      return is("line_end") ? Key::LineEnd : Key::Other;
    case 10:
      if (k[0] == 'c') return is("confidence") ? Key::Confidence : Key::Other;
      return is("line_start") ? Key::LineStart : Key::Other;
    default: return Key::Other;
  }
}

void fill_node(GraphNode& n, simdjson::dom::element el, TextKeeper& tk) {
  if (el.type() != simdjson::dom::element_type::OBJECT) {
    n.problem = NodeProblem::NotObject;
    n.problem_type = dom_type_name(el);
    return;
  }
  NodeProblem kw_problem = NodeProblem::None, summary_problem = NodeProblem::None;
  const char* kw_type = nullptr;
  const char* summary_type = nullptr;
  simdjson::dom::object obj;
  if (el.get(obj)) return;
  for (auto field : obj) {
    std::string_view k = field.key;
    simdjson::dom::element v = field.value;
    using T = simdjson::dom::element_type;
    switch (classify_key(k)) {
      case Key::Other: break;
      case Key::Id:
        n.id = tk.keep(tk.text_of(v));
        n.has_id = true;
        break;
      case Key::Kind:
        n.kind = tk.keep_like(tk.text_of(v), tk.last_kind);
        n.has_kind = true;
        break;
      case Key::Path: {
        std::string_view p = tk.text_of(v);
        if (n.has_id && p == n.id.view()) {
          n.path = n.id;
          tk.last_path = n.id.view();
        } else {
          n.path = tk.keep_like(p, tk.last_path);
        }
        n.has_path = true;
        break;
      }
      case Key::Ext:
        n.ext = tk.keep_like(tk.text_of(v), tk.last_ext);
        n.has_ext = true;
        break;
      case Key::Name:
        n.name = n.has_id ? tk.keep_suffix(tk.text_of(v), n.id) : tk.keep(tk.text_of(v));
        n.has_name = true;
        break;
      case Key::Summary:
        summary_problem = NodeProblem::None;
        n.summary = Text();
        if (v.type() == T::STRING) {
          n.summary = tk.keep(v.get_string().value_unsafe());
        } else if (v.type() != T::NULL_VALUE) {
          summary_problem = NodeProblem::SummaryType;
          summary_type = dom_type_name(v);
        }
        break;
      case Key::Confidence:
        n.confidence = tk.keep_like(tk.text_of(v), tk.last_confidence);
        n.confidence_is_str = v.type() == T::STRING;
        break;
      case Key::Keywords: {
        n.kw_blob = Text();
        n.kw_count = 0;
        n.keywords_null = false;
        kw_problem = NodeProblem::None;
        if (v.type() == T::ARRAY) {
          std::string& blob = tk.scratch;
          blob.clear();
          simdjson::dom::array arr = v.get_array().value_unsafe();
          for (simdjson::dom::element item : arr) {
            if (n.kw_count++) blob += ' ';
            if (item.type() == T::STRING) {
              blob += item.get_string().value_unsafe();
            } else if (kw_problem == NodeProblem::None) {
              kw_problem = NodeProblem::KeywordItemType;
              kw_type = dom_type_name(item);
            }
          }
          n.kw_blob = tk.keep(blob);
        } else if (v.type() == T::NULL_VALUE) {
          n.keywords_null = true;
        } else {
          kw_problem = NodeProblem::KeywordsType;
          kw_type = dom_type_name(v);
        }
        break;
        }
      case Key::LineStart:
        n.has_line_start = dom_int(v, n.line_start);
        break;
      case Key::LineEnd:
        n.has_line_end = dom_int(v, n.line_end);
        break;
    }
  }
  if (kw_problem == NodeProblem::KeywordsType) {
    n.problem = kw_problem;
    n.problem_type = kw_type;
  } else if (summary_problem != NodeProblem::None) {
    n.problem = summary_problem;
    n.problem_type = summary_type;
  } else if (kw_problem != NodeProblem::None) {
    n.problem = kw_problem;
    n.problem_type = kw_type;
  }
}

void fill_edge(GraphEdge& e, simdjson::dom::element el, TextKeeper& tk) {
  if (el.type() != simdjson::dom::element_type::OBJECT) {
    e.is_object = false;
    return;
  }
  simdjson::dom::object obj;
  if (el.get(obj)) return;
  for (auto field : obj) {
    std::string_view k = field.key;
    if (k.size() == 4 && std::memcmp(k.data(), "from", 4) == 0) {
      e.from = tk.keep_like(tk.text_of(field.value), tk.last_from);
      e.has_from = true;
    } else if (k.size() == 2 && k[0] == 't' && k[1] == 'o') {
      e.to = tk.keep_node_id(tk.text_of(field.value));
      e.has_to = true;
    } else if (k.size() == 3 && std::memcmp(k.data(), "rel", 3) == 0) {
      e.rel = tk.keep_like(tk.text_of(field.value), tk.last_rel);
      e.has_rel = true;
    }
  }
}

std::string read_range(const GraphSource& src, std::uint64_t off, std::uint64_t len) {
  std::string out(len, '\0');
  std::uint64_t done = 0;
  while (done < len) {
    ssize_t n = ::pread(src.fd, out.data() + done, len - done, static_cast<off_t>(off + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw GraphError(std::string("cannot read graph file: ") + std::strerror(errno));
    }
    if (n == 0) throw GraphError("graph file changed while in use");
    done += static_cast<std::uint64_t>(n);
  }
  return out;
}

}  // namespace

std::vector<std::string> GraphNode::keywords() const {
  std::vector<std::string> out;
  if (kw_count == 0) return out;
  const std::string_view blob = kw_blob.view();
  std::size_t start = 0;
  for (;;) {
    std::size_t sp = blob.find(' ', start);
    if (sp == std::string_view::npos) {
      out.emplace_back(blob.substr(start));
      return out;
    }
    out.emplace_back(blob.substr(start, sp - start));
    start = sp + 1;
  }
}

Graph load_graph_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw GraphError("cannot open graph file " + path + ": " + std::strerror(errno));
  auto src = std::make_shared<GraphSource>();
  src->fd = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    throw GraphError("cannot read graph file " + path + ": not a regular file");

  Graph g;
  g.source = src;
  Scanner s(fd, path);
  simdjson::dom::parser parser;
  TextKeeper keeper{src->texts, {}, {}, {}, {}, {}, {}, {}, &g.nodes, 0};

  // A leading byte-order mark is tolerated.
  if (s.peek() == 0xEF) {
    s.keep = s.pos;
    bool bom = true;
    for (int i = 0; i < 3 && bom; ++i) {
      int c = s.peek();
      static const int mark[3] = {0xEF, 0xBB, 0xBF};
      if (c != mark[i]) bom = false;
      else ++s.pos;
    }
    if (!bom) s.fail("Unexpected character");
    s.keep = Scanner::NONE;
  }

  s.skip_ws();
  int c = s.peek();
  if (c == -1) s.fail("Expecting value");
  if (c != '{') throw GraphError("malformed graph file " + path + ": the top level is not a JSON object");
  ++s.pos;
  s.skip_ws();
  if (s.peek() == '}') {
    ++s.pos;
  } else {
    for (;;) {
      if (s.peek() != '"') s.fail("Expecting property name enclosed in double quotes");
      std::size_t kstart = s.pos;
      s.keep = kstart;
      s.skip_string();
      kstart = s.keep;  // the buffer may have moved
      std::string key;
      try {
        key = json::parse(std::string_view(s.data() + kstart, s.pos - kstart)).get<std::string>();
      } catch (const json::ParseError& e) {
        s.fail(std::string("bad key: ") + e.what());
      }
      s.keep = Scanner::NONE;
      s.skip_ws();
      s.expect(':', "Expecting ':' delimiter");
      s.skip_ws();
      const bool is_nodes = key == "nodes";
      if ((is_nodes || key == "edges") && s.peek() == '[') {
        // The counts that scanners write before the lists size them up
        // front (bounded by what the file could hold).
        const char* count_key = is_nodes ? "node_count" : "edge_count";
        std::size_t hint = 0;
        if (auto it = g.head.find(count_key); it != g.head.end() && it->is_number_unsigned())
          hint = static_cast<std::size_t>(std::min<std::uint64_t>(
              it->get<std::uint64_t>(), static_cast<std::uint64_t>(st.st_size) / 16));
        if (is_nodes) {
          g.nodes.clear();
          g.nodes_problem.clear();
          g.nodes.reserve(hint);
          advise_huge_pages(g.nodes);
        } else {
          g.edges.clear();
          g.edges_problem.clear();
          g.edges.reserve(hint);
          advise_huge_pages(g.edges);
        }
        ++s.pos;
        s.skip_ws();
        if (s.peek() == ']') {
          ++s.pos;
        } else {
          for (;;) {
            std::size_t start = s.pos;
            s.keep = start;
            s.skip_value(2);
            start = s.keep;  // the buffer may have moved
            std::size_t len = s.pos - start;
            simdjson::dom::element el;
            auto err = parser.parse(s.data() + start, len, false).get(el);
            if (err) malformed(path, simdjson::error_message(err), s.offset_of(start));
            if (is_nodes) {
              GraphNode& n = g.nodes.emplace_back();
              fill_node(n, el, keeper);
              n.src_offset = s.offset_of(start);
              n.src_length = len;
            } else {
              GraphEdge& e = g.edges.emplace_back();
              fill_edge(e, el, keeper);
              e.src_offset = s.offset_of(start);
              e.src_length = len;
            }
            s.keep = Scanner::NONE;
            if (!s.more(']')) break;
          }
        }
      } else {
        std::size_t start = s.pos;
        s.keep = start;
        s.skip_value(1);
        start = s.keep;
        json::Value v;
        try {
          v = json::parse(std::string_view(s.data() + start, s.pos - start), MAX_NESTING - 1);
        } catch (const json::ParseError& e) {
          malformed(path, e.what(), s.offset_of(start));
        }
        s.keep = Scanner::NONE;
        if (is_nodes || key == "edges") {
          // Present but not a list: retrieval refuses it.
          if (is_nodes) {
            g.nodes.clear();
            g.nodes_problem = json::python_type_name(v);
          } else {
            g.edges.clear();
            g.edges_problem = json::python_type_name(v);
          }
        } else {
          g.head[key] = std::move(v);
        }
      }
      if (!s.more('}')) break;
    }
  }
  s.skip_ws();
  if (s.peek() != -1) s.fail("Extra data");
  return g;
}

Graph graph_from_info(plotwick::InfoGraph scan) {
  // The records view the scan's own strings, kept by the graph's source.
  auto src = std::make_shared<GraphSource>();
  src->info = std::make_shared<const plotwick::InfoGraph>(std::move(scan));
  const plotwick::InfoGraph& info = *src->info;
  Graph g;
  g.head["root"] = info.root;
  g.head["node_count"] = info.node_count;
  g.head["edge_count"] = info.edge_count;
  g.head["file_count"] = info.file_count;
  g.head["symbol_count"] = info.symbol_count;
  g.nodes.reserve(info.nodes.size());
  std::string blob;
  for (std::size_t i = 0; i < info.nodes.size(); ++i) {
    const plotwick::Node& rec = info.nodes[i];
    GraphNode& n = g.nodes.emplace_back();
    n.id = Text::view_of(rec.id);
    n.kind = Text::view_of(rec.kind);
    n.path = Text::view_of(rec.path);
    n.ext = Text::view_of(rec.ext);
    n.has_id = n.has_kind = n.has_path = n.has_ext = true;
    blob.clear();
    for (const auto& k : rec.keywords) {
      if (n.kw_count++) blob += ' ';
      blob += k;
    }
    n.kw_blob = Text::view_of(src->texts.copy(blob));
    if (rec.kind == "file") {
      n.summary = Text::view_of(rec.summary);
    } else {
      n.name = Text::view_of(rec.name);
      n.has_name = true;
      n.line_start = rec.line_start;
      n.line_end = rec.line_end;
      n.has_line_start = n.has_line_end = true;
      n.confidence = Text::view_of(rec.confidence);
      n.confidence_is_str = true;
    }
    n.src_offset = i;
  }
  g.edges.reserve(info.edges.size());
  for (std::size_t i = 0; i < info.edges.size(); ++i) {
    GraphEdge& e = g.edges.emplace_back();
    e.from = Text::view_of(info.edges[i].from);
    e.to = Text::view_of(info.edges[i].to);
    e.rel = Text::view_of(info.edges[i].rel);
    e.has_from = e.has_to = e.has_rel = true;
    e.src_offset = i;
  }
  g.source = std::move(src);
  return g;
}

std::ostream& operator<<(std::ostream& os, const Text& t) { return os << t.view(); }

json::Value node_dict(const Graph& g, std::size_t index, bool with_content) {
  const GraphNode& n = g.nodes.at(index);
  json::Value v;
  if (g.source && g.source->info) {
    v = plotwick::as_dict(g.source->info->nodes.at(n.src_offset));
  } else if (g.source && g.source->fd >= 0) {
    v = json::parse(read_range(*g.source, n.src_offset, n.src_length), MAX_NESTING - 2);
  } else {
    throw GraphError("graph node without a source record");
  }
  if (!with_content && v.is_object()) v.erase("content");
  return v;
}

json::Value edge_dict(const Graph& g, std::size_t index) {
  const GraphEdge& e = g.edges.at(index);
  if (g.source && g.source->info) return plotwick::as_dict(g.source->info->edges.at(e.src_offset));
  if (g.source && g.source->fd >= 0)
    return json::parse(read_range(*g.source, e.src_offset, e.src_length), MAX_NESTING - 2);
  throw GraphError("graph edge without a source record");
}

void write_graph(const plotwick::InfoGraph& g, const std::string& path) {
  plotwick::write_info_graph_file(g, path);
}

Graph load_graph() {
  const std::string& path = GRAPH_JSON();
  if (!mv::fs::exists(path)) {
    plotwick::InfoGraph info = plotwick::scan(DEFAULT_ROOT());
    ensure_data_dir();
    write_graph(info, path);
    return graph_from_info(std::move(info));
  }
  return load_graph_file(path);
}

}  // namespace mv::td
