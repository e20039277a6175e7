// td: the retrieval engine and the session commands (scan, retrieve, prime,
// action log, stats).
//
// The graph file can be hundreds of MB, so it is read streaming into typed
// records (`Graph`) that keep only what scoring and the sibling commands read.
// Each record remembers where its JSON text lives (a byte range of the file
// that stays open, or an entry of an in-memory scan), so a result row can be
// rebuilt with every key of the stored node, in its order, on demand.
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
#include "plotwick/graph.hpp"

namespace mv::td {

// ---- locations and settings ------------------------------------------------

// Fixed once per process on the first call (call it at the start of main):
// the data directory lies beside the resolved location of the running
// executable; TD_CAPABILITY_INDEX and TANDREL_PROJECT_ROOT are read then.
struct Locations {
  std::string BASE_DIR;
  std::string DATA_DIR;          // BASE_DIR/data
  std::string GRAPH_JSON;        // DATA_DIR/info_graph.json
  std::string ACTION_LOG;        // DATA_DIR/action_events.jsonl
  std::string TOKEN_LOG;         // DATA_DIR/token_usage.jsonl
  std::string CAPABILITY_INDEX;  // resolved TD_CAPABILITY_INDEX, else DATA_DIR/functionality_index.md
  std::string DEFAULT_ROOT;      // resolved TANDREL_PROJECT_ROOT (empty: cwd), else cwd
  bool capability_index_empty_setting = false;  // TD_CAPABILITY_INDEX set to ""
};
const Locations& locations();
const std::string& BASE_DIR();
const std::string& DATA_DIR();
const std::string& GRAPH_JSON();
const std::string& ACTION_LOG();
const std::string& TOKEN_LOG();
const std::string& CAPABILITY_INDEX();
const std::string& DEFAULT_ROOT();

// Creates DATA_DIR with its parents; throws std::runtime_error on failure.
void ensure_data_dir();

// ---- the typed graph -----------------------------------------------------------

// A graph file that cannot be read or parsed, or whose top level is not an
// object. Commands report it and exit 1.
struct GraphError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The text of a record field. Fields of a graph read from a file (or wrapped
// from a scan) view bytes that the Graph's source keeps alive, so a large
// graph costs no allocation per field; a Text made from a string (records
// built by hand) holds its own copy. Copies of a viewing Text view the same
// bytes and stay valid as long as the Graph's source does.
class Text {
 public:
  Text() noexcept = default;
  Text(std::string_view s) { own(s); }
  Text(const std::string& s) { own(s); }
  Text(const char* s) { own(std::string_view(s)); }
  Text(const Text& o) {
    if (o.owned()) own(o.view());
    else p_ = o.p_, n_ = o.n_;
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

  // A Text that views `s` without copying it.
  static Text view_of(std::string_view s) noexcept {
    Text t;
    t.p_ = s.data();
    t.n_ = s.size() << 1;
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
    std::swap(p_, o.p_);
    std::swap(n_, o.n_);
  }

  friend bool operator==(const Text& a, std::string_view b) noexcept { return a.view() == b; }

 private:
  bool owned() const noexcept { return n_ & 1; }
  void release() noexcept {
    if (owned()) delete[] p_;
    p_ = "";
    n_ = 0;
  }
  void own(std::string_view s) {
    if (s.empty()) return;
    char* p = new char[s.size()];
    std::memcpy(p, s.data(), s.size());
    p_ = p;
    n_ = (s.size() << 1) | 1;
  }
  const char* p_ = "";
  std::size_t n_ = 0;  // length << 1 | "owns p_"
};
std::ostream& operator<<(std::ostream& os, const Text& t);

// Why scoring a node must fail (a node or key of a type no scanner writes).
enum class NodeProblem : std::uint8_t {
  None,
  NotObject,        // the node record is not a JSON object
  KeywordsType,     // "keywords" is neither a list nor null
  KeywordItemType,  // a keyword is not a string
  SummaryType,      // "summary" is neither a string nor null
};

// One node of the graph, typed. Text fields hold the value's text form:
// a string as is; null "None", true "True", false "False", numbers in Python
// notation, arrays and objects as compact JSON. An absent key leaves the field
// empty and its has_* flag false.
struct GraphNode {
  Text id;
  Text kind;
  Text path;
  Text ext;
  Text summary;     // only a string "summary" (null and absent: "")
  Text name;
  Text confidence;  // only a string "confidence" counts for scoring
  // The keywords joined with single spaces (the list as stored).
  Text kw_blob;
  std::int64_t line_start = 0;
  std::int64_t line_end = 0;
  std::uint32_t kw_count = 0;

  bool has_id = false;
  bool has_kind = false;
  bool has_path = false;
  bool has_ext = false;
  bool has_name = false;
  bool has_line_start = false;  // an integer "line_start"
  bool has_line_end = false;    // an integer "line_end"
  bool keywords_null = false;   // "keywords": null
  bool confidence_is_str = false;
  NodeProblem problem = NodeProblem::None;
  const char* problem_type = nullptr;  // Python type name for the message

  // Where the record's JSON text lives (see node_dict).
  std::uint64_t src_offset = 0;
  std::uint64_t src_length = 0;

  // The keywords as a list (split of kw_blob at single spaces; exact for
  // keywords without blanks, which is what the scanners write).
  std::vector<std::string> keywords() const;
};

struct GraphEdge {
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

struct GraphSource;  // the open graph file or the in-memory scan

struct Graph {
  // Top-level members other than "nodes" and "edges", in document order.
  json::Value head = json::Value::object();
  std::vector<GraphNode> nodes;
  std::vector<GraphEdge> edges;
  // Set when "nodes"/"edges" is present but not a list (retrieval then fails).
  std::string nodes_problem;
  std::string edges_problem;
  std::shared_ptr<const GraphSource> source;
};

// td's one graph: GRAPH_JSON when it exists (read streaming), else a scan of
// DEFAULT_ROOT written to GRAPH_JSON (DATA_DIR created). Throws GraphError
// for a malformed file, other std::exception for scan or write failures.
Graph load_graph();
// Reads one graph file (a leading BOM is dropped). Throws GraphError.
Graph load_graph_file(const std::string& path);
// Wraps a scan result (no copy of the node texts beyond the typed fields).
Graph graph_from_info(plotwick::InfoGraph g);

// The node's dictionary form, every key in stored order; `content` dropped
// unless with_content.
json::Value node_dict(const Graph& g, std::size_t index, bool with_content = false);
// The edge record as stored.
json::Value edge_dict(const Graph& g, std::size_t index);

// Writes a scan result as two-space indented JSON (no final newline) through
// a temporary file in the target's directory renamed over the target.
// Throws fs::WriteError.
void write_graph(const plotwick::InfoGraph& g, const std::string& path);

// ---- query analysis -------------------------------------------------------------

std::vector<std::string> tokenize_query(std::string_view text);
std::int64_t score_text(std::string_view text, const std::vector<std::string>& terms);

struct Route {
  std::string method;                 // "" or GET/POST/PUT/DELETE/PATCH
  std::vector<std::string> segments;  // lower-case, path order
  bool operator==(const Route&) const = default;
};
Route extract_route(std::string_view query);
std::string classify_intent(std::string_view query);
int intent_role_weight(std::string_view intent, std::string_view role);

// ---- node roles and scoring ----------------------------------------------------------

std::string node_role(std::string_view path, std::string_view ext);
bool query_scoped_to_feature(std::string_view q);

namespace detail {
struct ScoringWords;
}

// What score_node derives from the query, computed once per retrieval.
struct QueryContext {
  std::string query;
  std::string q;  // lower-cased
  std::vector<std::string> terms;
  std::string intent;
  Route route;
  std::string route_method_lower;
  bool ui_query = false;
  bool payment_query = false;
  bool button_status_query = false;
  bool feature_scoped = false;
  bool shared_words = false;
  bool portal_query[3] = {false, false, false};
  // The words scoring looks for, derived from the fields above by
  // make_query_context (score_node derives them itself when absent).
  std::shared_ptr<const detail::ScoringWords> words;
};
QueryContext make_query_context(std::string_view query, std::vector<std::string> terms);

// Throws std::runtime_error (a type error) for a node with a problem.
std::int64_t score_node(const GraphNode& node, const QueryContext& ctx);
std::int64_t score_node(const GraphNode& node, const std::vector<std::string>& terms,
                        std::string_view query);

// ---- capability index ----------------------------------------------------------

struct CapabilityEntry {
  std::string name;
  std::vector<std::string> keywords;
  std::vector<std::string> files;
  bool operator==(const CapabilityEntry&) const = default;
};
// A missing, unreadable or non-regular file (or a directory) gives no entries.
std::vector<CapabilityEntry> load_capability_index(const std::string& path);
// Parses the text of an index (already decoded).
std::vector<CapabilityEntry> parse_capability_index(std::string_view text);
// File item -> boost, in first-insertion order.
using BoostMap = std::vector<std::pair<std::string, std::int64_t>>;
BoostMap capability_file_boosts(const std::vector<std::string>& query_terms,
                                const std::vector<CapabilityEntry>& caps);

// ---- retrieval -------------------------------------------------------------------

struct RetrieveResult {
  // Ranked rows: the node's keys without "content" plus "_score", "_role",
  // "_intent"; or, when nothing scored, the first top_files records as stored.
  std::vector<json::Value> files;
  std::vector<json::Value> edges;  // edge records as stored
};

// Reads CAPABILITY_INDEX() on every call.
RetrieveResult retrieve(const Graph& graph, std::string_view query, long long top_files,
                        long long top_edges);
// Same, with an explicit capability index path.
RetrieveResult retrieve_with_index(const Graph& graph, std::string_view query, long long top_files,
                                   long long top_edges, const std::string& capability_index);

// ---- action log and token statistics -------------------------------------------

// The last `limit` parseable lines of ACTION_LOG, oldest first; none for a
// limit of 0 or less, and none when the log does not exist.
std::vector<json::Value> read_action_events(long long limit = 8);
std::vector<json::Value> read_action_events_from(const std::string& path, long long limit);
// "YYYY-MM-DDTHH:MM:SS[.ffffff]+00:00"
std::string format_utc_timestamp(std::int64_t epoch_seconds, int microseconds);
std::string utc_timestamp_now();

struct TokenStats {
  std::int64_t event_count = 0;
  std::int64_t total_tokens = 0;
  std::vector<std::pair<std::string, std::int64_t>> by_mode;  // first-occurrence order
  std::vector<json::Value> recent;                           // last 20
};
// Throws std::runtime_error for a record that is not an object or a
// total_tokens that cannot be made an integer.
TokenStats compute_token_stats(const std::string& path);
// Python int() of a JSON value as the statistics take it.
std::int64_t token_count_of(const json::Value& v);
// Python str() of a mode value.
std::string mode_text(const json::Value& v);

// ---- command line ----------------------------------------------------------------

// The td command; returns the exit status.
int td_main(int argc, char** argv);

}  // namespace mv::td
