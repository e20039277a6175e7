// Reading a graph file (the document info_graph.hpp writes) into typed records.
//
// A graph file can be hundreds of MB, and most of it is the `content` of file
// nodes that few commands need. The reader streams the file: it cuts the
// "nodes" and "edges" lists into their elements, parses and validates each
// element on its own, and keeps only the fields the caller asked for. Every
// record remembers the byte range of its JSON text in the file, which stays
// open with the graph, so the full stored record (every key, in its order)
// can be rebuilt on demand with node_dict / edge_dict.
//
// How a command reads a graph:
//
//   #include "graph/graph.hpp"
//   namespace g = mv::graph;
//   g::ReadOptions opt;
//   opt.fields = g::field::KIND | g::field::ID | g::field::EXPORTED | g::field::FILE |
//                g::field::PATH | g::field::EDGE_ALL;
//   g::Graph graph = g::read_graph_file(path, opt);   // throws g::GraphError
//   for (const g::NodeView& n : graph.nodes)
//     if (n.has_kind && n.kind == "symbol" && n.exported) ... g::symbol_file_id(n) ...
//   const mv::json::Value* root = g::head_value(graph, "root");
//
// Fields not in `fields` stay empty with their has_* flag false, whatever the
// file holds. The whole document is validated either way (JSON grammar,
// UTF-8, nesting up to json::MAX_DEPTH): a malformed file is a GraphError,
// never a partial graph.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "graph/arena.hpp"

namespace mv::graph {

// A graph file that cannot be read or parsed, or whose top level is not an
// object.
struct GraphError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The text of a record field. Fields of a graph read from a file view bytes
// that the Graph's source keeps alive, so
// a large graph costs no allocation per field; a Text made from a string
// (records built by hand) holds its own copy. Copies of a viewing Text view
// the same bytes and stay valid as long as the Graph's source does.
// Twelve bytes (a large graph holds millions): a text is shorter than 2 GiB,
// a longer one is a std::length_error.
class __attribute__((packed, aligned(4))) Text {
 public:
  Text() noexcept = default;
  Text(std::string_view s) { own(s); }
  Text(const std::string& s) { own(s); }
  Text(const char* s) { own(std::string_view(s)); }
  Text(const Text& o) {
    if (o.owned())
      own(o.view());
    else
      p_ = o.p_, n_ = o.n_;
  }
  Text(Text&& o) noexcept : p_(o.p_), n_(o.n_) {
    o.p_ = "";
    o.n_ = 0;
  }
  Text& operator=(const Text& o) {
    if (this != &o) {
      Text t(o);
      swap(t);
    }
    return *this;
  }
  Text& operator=(Text&& o) noexcept {
    if (this != &o) {
      release();
      p_ = o.p_;
      n_ = o.n_;
      o.p_ = "";
      o.n_ = 0;
    }
    return *this;
  }
  ~Text() { release(); }

  static constexpr std::size_t MAX_SIZE = (std::size_t{1} << 31) - 1;

  // A Text that views `s` without copying it.
  static Text view_of(std::string_view s) {
    Text t;
    t.p_ = s.data();
    t.n_ = static_cast<std::uint32_t>(checked_size(s) << 1);
    return t;
  }

  std::string_view view() const noexcept { return {p_, size()}; }
  operator std::string_view() const noexcept { return view(); }
  std::string str() const { return std::string(view()); }
  const char* data() const noexcept { return p_; }
  std::size_t size() const noexcept { return n_ >> 1; }
  bool empty() const noexcept { return size() == 0; }
  const char* begin() const noexcept { return p_; }
  const char* end() const noexcept { return p_ + size(); }
  void swap(Text& o) noexcept {
    const char* p = p_;
    const std::uint32_t n = n_;
    p_ = o.p_, n_ = o.n_;
    o.p_ = p, o.n_ = n;
  }

  friend bool operator==(const Text& a, std::string_view b) noexcept { return a.view() == b; }

 private:
  bool owned() const noexcept { return n_ & 1; }
  void release() noexcept {
    if (owned()) delete[] p_;
    p_ = "";
    n_ = 0;
  }
  static std::size_t checked_size(std::string_view s) {
    if (s.size() > MAX_SIZE) throw std::length_error("text of 2 GiB or more");
    return s.size();
  }
  void own(std::string_view s) {
    if (s.empty()) return;
    const std::size_t n = checked_size(s);
    char* p = new char[n];
    std::memcpy(p, s.data(), n);
    p_ = p;
    n_ = static_cast<std::uint32_t>((n << 1) | 1);
  }
  const char* p_ = "";
  std::uint32_t n_ = 0;  // length << 1 | "owns p_"
};
static_assert(sizeof(Text) == 12);
std::ostream& operator<<(std::ostream& os, const Text& t);

// The fields a reader fills, as a set of bits.
using FieldSet = std::uint32_t;
namespace field {
inline constexpr FieldSet ID = 1u << 0;
inline constexpr FieldSet KIND = 1u << 1;
inline constexpr FieldSet PATH = 1u << 2;
inline constexpr FieldSet EXT = 1u << 3;
inline constexpr FieldSet NAME = 1u << 4;
inline constexpr FieldSet SUMMARY = 1u << 5;
inline constexpr FieldSet CONFIDENCE = 1u << 6;
inline constexpr FieldSet KEYWORDS = 1u << 7;
inline constexpr FieldSet LINES = 1u << 8;  // line_start and line_end
inline constexpr FieldSet SYMBOL_TYPE = 1u << 9;
inline constexpr FieldSet BODY_HASH = 1u << 10;
inline constexpr FieldSet EXPORTED = 1u << 11;
inline constexpr FieldSet SIZE = 1u << 12;
inline constexpr FieldSet FILE_HASH = 1u << 13;
inline constexpr FieldSet FILE = 1u << 14;
inline constexpr FieldSet CONTENT = 1u << 15;
inline constexpr FieldSet EDGE_FROM = 1u << 16;
inline constexpr FieldSet EDGE_TO = 1u << 17;
inline constexpr FieldSet EDGE_REL = 1u << 18;

inline constexpr FieldSet EDGE_ALL = EDGE_FROM | EDGE_TO | EDGE_REL;
// Every field the records have.
inline constexpr FieldSet ALL = (1u << 19) - 1;
// Every field but the file text, the usual choice.
inline constexpr FieldSet ALL_BUT_CONTENT = ALL & ~CONTENT;
}  // namespace field

// Why a node's keywords or summary cannot be used as text (a node or key of a
// type no scanner writes). Checked only when KEYWORDS / SUMMARY are read.
enum class NodeProblem : std::uint8_t {
  None,
  NotObject,        // the node record is not a JSON object
  KeywordsType,     // "keywords" is neither a list nor null
  KeywordItemType,  // a keyword is not a string
  SummaryType,      // "summary" is neither a string nor null
};

// One node of a graph read from a file (or a store), typed; the records a
// scan builds are info_graph.hpp's Node. Text fields hold the value's text form, as
// Python's str() gives it: a string as is; null "None", true "True", false
// "False", numbers in Python notation, arrays and objects as compact JSON. An
// absent key (or one not asked for) leaves the field empty and its has_* flag
// false. For the exact stored value of any key use node_dict.
struct NodeView {
  Text id;
  Text kind;
  Text path;
  Text ext;
  Text summary;  // only a string "summary" (null and absent: "")
  Text name;
  Text confidence;  // see confidence_is_str
  Text symbol_type;
  Text body_hash;
  Text file_hash;
  Text file;     // the "file" key (the scanners store a symbol's file in "path")
  Text content;  // only with field::CONTENT
  // The keywords joined with single spaces (the list as stored).
  Text kw_blob;
  std::uint32_t kw_count = 0;
  std::int64_t line_start = 0;
  std::int64_t line_end = 0;
  std::int64_t size = 0;

  bool has_id : 1 = false;
  bool has_kind : 1 = false;
  bool has_path : 1 = false;
  bool has_ext : 1 = false;
  bool has_name : 1 = false;
  bool has_symbol_type : 1 = false;
  bool has_body_hash : 1 = false;
  bool has_file_hash : 1 = false;
  bool has_file : 1 = false;
  bool has_content : 1 = false;
  bool has_line_start : 1 = false;  // an integer "line_start"
  bool has_line_end : 1 = false;    // an integer "line_end"
  bool has_size : 1 = false;        // an integer "size"
  bool has_exported : 1 = false;
  bool exported : 1 = false;       // Python truth of "exported" (absent: false)
  bool keywords_null : 1 = false;  // "keywords": null
  bool confidence_is_str : 1 = false;
  NodeProblem problem = NodeProblem::None;
  const char* problem_type = nullptr;  // Python type name for the message

  // Where the record's JSON text lives (see node_dict).
  std::uint64_t src_offset = 0;
  std::uint64_t src_length = 0;

  // The keywords as a list (split of kw_blob at single spaces; exact for
  // keywords without blanks, which is what the scanners write).
  std::vector<std::string> keywords() const;
};

// One edge of a graph read from a file (or a store).
struct EdgeView {
  Text from;
  Text to;
  Text rel;
  bool has_from = false;
  bool has_to = false;
  bool has_rel = false;
  bool is_object = true;
  std::uint64_t src_offset = 0;
  std::uint64_t src_length = 0;
};

// What a graph's records come from: the open graph file (or the graph text
// itself, for a graph read from memory), and the field texts of its records.
struct Source {
  int fd = -1;
  std::string text;
  bool in_memory = false;
  TextArena texts;

  Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ~Source();
};

struct Graph {
  // Top-level members other than "nodes" and "edges", in document order
  // ("root", the counts, "backend" and "db_path" of a SQLite-mode stub).
  json::Value head = json::Value::object();
  std::vector<NodeView> nodes;
  std::vector<EdgeView> edges;
  // Set when "nodes"/"edges" is present but not a list: the Python type name
  // of what is there (the lists are then empty).
  std::string nodes_problem;
  std::string edges_problem;
  // How many members the top-level object has ("nodes" and "edges" included).
  std::size_t members = 0;
  std::shared_ptr<const Source> source;
};

struct ReadOptions {
  FieldSet fields = field::ALL_BUT_CONTENT;
  // A leading UTF-8 byte-order mark is skipped (else it is malformed).
  bool allow_bom = true;
  // Bytes that are not UTF-8 inside the document become U+FFFD (each maximal
  // ill-formed subpart one), as a reader that decodes the file with
  // replacement before parsing sees it; else they make the file malformed.
  bool replace_invalid_utf8 = false;
};

// Reads one graph file. Throws GraphError when it cannot be opened or read,
// is not a regular file, is not valid JSON or UTF-8, or its top level is not
// an object.
Graph read_graph_file(const std::string& path, const ReadOptions& options = {});

// Reads a graph document held in memory, as read_graph_file reads a file
// (`name` stands for the path in messages); the graph keeps the text.
Graph read_graph_text(std::string text, const std::string& name, const ReadOptions& options = {});

// A top-level member other than "nodes" and "edges", or null when absent.
const json::Value* head_value(const Graph& g, std::string_view key);
// The project root the graph records (its top-level "root"), or null when
// it records none or no text there.
const std::string* recorded_root(const Graph& g);

// How a project must sit with the root a graph records.
enum class RootCheck {
  Same,    // the project is the graph's root
  Inside,  // the project is the graph's root or lies under it
};
// The root a graph records (`recorded`), resolved, when the resolved
// `project` does not sit with it as `how` asks: a graph built for another
// project. Empty when it does, or when no root text is recorded.
std::string foreign_root(std::string_view recorded, const std::string& project, RootCheck how);

// The id of the file that holds a symbol node: the first non-empty of its
// "file" and its "path", else the part of its id before the first "::" (the
// whole id without one). Needs FILE, PATH and ID read.
std::string_view symbol_file_id(const NodeView& n);

// The node's record as stored, every key in stored order; "content" dropped
// unless with_content.
json::Value node_dict(const Graph& g, std::size_t index, bool with_content = false);
// The JSON text of a node record of a graph read from a file, as stored.
std::string node_text(const Graph& g, std::size_t index);
// The edge record as stored.
json::Value edge_dict(const Graph& g, std::size_t index);

}  // namespace mv::graph
