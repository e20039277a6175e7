// read_graph_file: walks the top-level object with the splitter, parses the
// elements of "nodes" and "edges" one by one and fills their records; every
// other member is parsed whole into the graph's head.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

#include <simdjson.h>

#include "common/fs.hpp"
#include "common/json.hpp"
#include "common/speed.hpp"
#include "common/text.hpp"
#include "graph/graph.hpp"
#include "graph/records.hpp"
#include "graph/splitter.hpp"

namespace mv::graph {

namespace {

using detail::Splitter;

constexpr int MAX_NESTING = json::MAX_DEPTH;  // deeper is malformed

int open_graph(const std::string& path, struct stat& st) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw GraphError("cannot open graph file " + path + ": " + std::strerror(errno));
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw GraphError("cannot read graph file " + path + ": not a regular file");
  }
  return fd;
}

// The text of a value or key as the parser gets it: bytes that are not
// UTF-8 replaced when the reader is asked to.
std::string_view decoded(std::string_view raw, bool replace, std::string& scratch) {
  if (!replace || text::is_valid_utf8(raw)) return raw;
  scratch = text::decode_replace(raw);
  return scratch;
}

// The member name at the splitter (an opening quote), decoded.
std::string read_key(Splitter& s, bool replace_invalid) {
  if (s.peek() != '"') s.fail("Expecting property name enclosed in double quotes");
  s.keep = s.pos;
  s.skip_string();
  const std::size_t start = s.keep;  // the buffer may have moved
  s.keep = Splitter::NONE;
  try {
    std::string scratch;
    return json::parse(
               decoded(std::string_view(s.data() + start, s.pos - start), replace_invalid, scratch))
        .get<std::string>();
  } catch (const json::ParseError& e) {
    s.fail(std::string("bad key: ") + e.what());
  }
}

// The reading of one graph file into `g`.
class Reader {
 public:
  Reader(Graph& g, Source& src, const std::string& path, std::uint64_t file_size,
         const ReadOptions& opt, detail::PriorSink* prior)
      : g_(g),
        s_(src.in_memory ? Splitter(src.text, path, simdjson::SIMDJSON_PADDING)
                         : Splitter(src.fd, path, simdjson::SIMDJSON_PADDING)),
        keeper_(src.texts, g.nodes),
        file_size_(file_size),
        fields_(opt.fields),
        replace_invalid_(opt.replace_invalid_utf8),
        prior_(prior) {}

  void run(bool allow_bom) {
    if (allow_bom) s_.skip_bom();
    s_.skip_ws();
    int c = s_.peek();
    if (c == -1) s_.fail("Expecting value");
    if (c != '{')
      throw GraphError("malformed graph file " + s_.path() +
                       ": the top level is not a JSON object");
    ++s_.pos;
    s_.skip_ws();
    if (s_.peek() == '}') {
      ++s_.pos;
    } else {
      do {
        const std::string key = read_key(s_, replace_invalid_);
        ++g_.members;
        s_.skip_ws();
        s_.expect(':', "Expecting ':' delimiter");
        s_.skip_ws();
        const bool is_nodes = key == "nodes";
        if ((is_nodes || key == "edges") && s_.peek() == '[')
          read_list(is_nodes);
        else
          read_member(key, is_nodes);
      } while (s_.more('}'));
    }
    s_.skip_ws();
    if (s_.peek() != -1) s_.fail("Extra data");
  }

 private:
  // The count that scanners write before a list sizes it up front (bounded
  // by what the file could hold).
  std::size_t count_hint(const char* count_key) const {
    auto it = g_.head.find(count_key);
    if (it == g_.head.end() || !it->is_number_unsigned()) return 0;
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(it->get<std::uint64_t>(), file_size_ / 16));
  }

  template <class Rec>
  void start_list(std::vector<Rec>& recs, std::string& problem, const char* count_key) {
    recs.clear();
    problem.clear();
    recs.reserve(count_hint(count_key));
    // The records fill the array right away; a count that promises more
    // records than the file could plausibly hold is not mapped ahead.
    const std::size_t bytes = recs.capacity() * sizeof(Rec);
    if (bytes <= file_size_) speed::map_ahead(recs.data(), bytes);
  }

  // At the "[" of "nodes" or "edges": one record per element.
  void read_list(bool is_nodes) {
    if (is_nodes) {
      start_list(g_.nodes, g_.nodes_problem, "node_count");
      if (prior_) *prior_ = {};
    } else
      start_list(g_.edges, g_.edges_problem, "edge_count");
    ++s_.pos;
    s_.skip_ws();
    if (s_.peek() == ']') {
      ++s_.pos;
      return;
    }
    // A file's text is most of a graph and most commands never read it: a
    // "content" that is certainly a valid string is not handed to the parser.
    const bool drop_content = is_nodes && !(fields_ & field::CONTENT) && !prior_;
    do {
      Splitter::StringSpan content;
      const std::size_t start = s_.cut_value(2, drop_content ? &content : nullptr);
      const std::size_t len = s_.pos - start;
      const std::uint64_t offset = s_.offset_of(start);
      const std::size_t parse_len = content.end ? without_string(start, len, content) : len;
      simdjson::dom::element el;
      auto err = parser_.parse(s_.data() + start, parse_len, false).get(el);
      if (err == simdjson::UTF8_ERROR && replace_invalid_) {
        std::string scratch;
        const std::string_view fixed =
            decoded(std::string_view(s_.data() + start, parse_len), true, scratch);
        err = parser_.parse(fixed.data(), fixed.size(), true).get(el);
      }
      if (err) detail::malformed(s_.path(), simdjson::error_message(err), offset);
      if (is_nodes) {
        NodeView& n = g_.nodes.emplace_back();
        detail::fill_node(n, el, keeper_, fields_);
        if (prior_) detail::take_prior(*prior_, n, el);
        n.src_offset = offset;
        n.src_length = len;
      } else {
        EdgeView& e = g_.edges.emplace_back();
        detail::fill_edge(e, el, keeper_, fields_);
        e.src_offset = offset;
        e.src_length = len;
      }
    } while (s_.more(']'));
  }

  // The length of the value at `start` with the string at `span` made empty
  // in place when its text is certainly valid (a parser then judges the rest
  // exactly as it would the whole); `len` when it is not.
  std::size_t without_string(std::size_t start, std::size_t len, Splitter::StringSpan span) {
    char* v = s_.data() + start;
    if (!detail::plain_string_body(v + span.begin + 1, span.end - span.begin - 2)) return len;
    v[span.begin + 1] = '"';
    std::memmove(v + span.begin + 2, v + span.end, len - span.end);
    return len - (span.end - span.begin) + 2;
  }

  // Any other member, or a "nodes"/"edges" that is not a list.
  void read_member(const std::string& key, bool is_nodes) {
    const std::size_t start = s_.cut_value(1);
    json::Value v;
    try {
      std::string scratch;
      v = json::parse(
          decoded(std::string_view(s_.data() + start, s_.pos - start), replace_invalid_, scratch),
          MAX_NESTING - 1);
    } catch (const json::ParseError& e) {
      detail::malformed(s_.path(), e.what(), s_.offset_of(start));
    }
    if (is_nodes) {
      g_.nodes.clear();
      g_.nodes_problem = json::python_type_name(v);
    } else if (key == "edges") {
      g_.edges.clear();
      g_.edges_problem = json::python_type_name(v);
    } else {
      g_.head[key] = std::move(v);
    }
  }

  Graph& g_;
  Splitter s_;
  detail::TextKeeper keeper_;
  simdjson::dom::parser parser_;
  std::uint64_t file_size_;
  FieldSet fields_;
  bool replace_invalid_;
  detail::PriorSink* prior_;
};

// Whether the records of a graph have their stored text behind them.
bool has_stored_text(const Graph& g) {
  return g.source && (g.source->fd >= 0 || g.source->in_memory);
}

std::string read_range(const Source& src, std::uint64_t off, std::uint64_t len) {
  if (src.in_memory) {
    if (off > src.text.size() || len > src.text.size() - off)
      throw GraphError("graph text changed while in use");
    return src.text.substr(off, len);
  }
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

Source::~Source() {
  if (fd >= 0) ::close(fd);
}

Graph detail::read_graph_file(const std::string& path, const ReadOptions& options,
                              PriorSink* prior) {
  struct stat st {};
  auto src = std::make_shared<Source>();
  src->fd = open_graph(path, st);
  // Field texts take a few percent of a graph file.
  src->texts.set_block_size(std::clamp<std::size_t>(static_cast<std::size_t>(st.st_size) / 32,
                                                    std::size_t{64} << 10, std::size_t{8} << 20));
  Graph g;
  g.source = src;
  Reader(g, *src, path, static_cast<std::uint64_t>(st.st_size), options, prior)
      .run(options.allow_bom);
  return g;
}

Graph read_graph_file(const std::string& path, const ReadOptions& options) {
  return detail::read_graph_file(path, options, nullptr);
}

Graph read_graph_text(std::string text, const std::string& name, const ReadOptions& options) {
  auto src = std::make_shared<Source>();
  src->text = std::move(text);
  src->in_memory = true;
  const std::uint64_t size = src->text.size();
  src->texts.set_block_size(std::clamp<std::size_t>(static_cast<std::size_t>(size) / 32,
                                                    std::size_t{64} << 10, std::size_t{8} << 20));
  Graph g;
  g.source = src;
  Reader(g, *src, name, size, options, nullptr).run(options.allow_bom);
  return g;
}

const json::Value* head_value(const Graph& g, std::string_view key) {
  auto it = g.head.find(key);
  return it == g.head.end() ? nullptr : &*it;
}

const std::string* recorded_root(const Graph& g) {
  const json::Value* root = head_value(g, "root");
  return root && root->is_string() ? &root->get_ref<const std::string&>() : nullptr;
}

std::string foreign_root(std::string_view recorded, const std::string& project, RootCheck how) {
  if (recorded.empty()) return {};
  std::string root = fs::resolve(std::string(recorded));
  const std::string here = fs::resolve(project);
  if (here == root || (how == RootCheck::Inside && fs::is_within(here, root))) return {};
  return root;
}

std::string_view symbol_file_id(const NodeView& n) {
  if (!n.file.empty()) return n.file;
  if (!n.path.empty()) return n.path;
  std::string_view id = n.id;
  return id.substr(0, id.find("::"));
}

std::vector<std::string> NodeView::keywords() const {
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

std::ostream& operator<<(std::ostream& os, const Text& t) { return os << t.view(); }

json::Value node_dict(const Graph& g, std::size_t index, bool with_content) {
  const NodeView& n = g.nodes.at(index);
  if (!has_stored_text(g)) throw GraphError("graph node without a stored text");
  json::Value v = json::parse(read_range(*g.source, n.src_offset, n.src_length), MAX_NESTING - 2);
  if (!with_content && v.is_object()) v.erase("content");
  return v;
}

std::string node_text(const Graph& g, std::size_t index) {
  const NodeView& n = g.nodes.at(index);
  if (!has_stored_text(g)) throw GraphError("graph node without a stored text");
  return read_range(*g.source, n.src_offset, n.src_length);
}

json::Value edge_dict(const Graph& g, std::size_t index) {
  const EdgeView& e = g.edges.at(index);
  if (!has_stored_text(g)) throw GraphError("graph edge without a stored text");
  return json::parse(read_range(*g.source, e.src_offset, e.src_length), MAX_NESTING - 2);
}

}  // namespace mv::graph
