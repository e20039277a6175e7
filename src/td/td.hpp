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
#include "graph/graph.hpp"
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

using graph::GraphError;
using graph::NodeProblem;
using graph::Text;
using GraphNode = graph::Node;
using GraphEdge = graph::Edge;
using graph::Graph;
using graph::edge_dict;
using graph::node_dict;

// The fields that td's retrieval, bundlet and tdc-claude read of a graph
// (neither the file text nor the other per-symbol details).
inline constexpr graph::FieldSet GRAPH_FIELDS =
    graph::field::ID | graph::field::KIND | graph::field::PATH | graph::field::EXT |
    graph::field::NAME | graph::field::SUMMARY | graph::field::CONFIDENCE |
    graph::field::KEYWORDS | graph::field::LINES | graph::field::EDGE_ALL;

// td's one graph: GRAPH_JSON when it exists (read streaming), else a scan of
// DEFAULT_ROOT written to GRAPH_JSON (DATA_DIR created). Throws GraphError
// for a malformed file, other std::exception for scan or write failures.
Graph load_graph();
// Reads one graph file (a leading BOM is dropped) with td's fields.
// Throws GraphError.
Graph load_graph_file(const std::string& path);
// Wraps a scan result (no copy of the node texts beyond the typed fields).
Graph graph_from_info(plotwick::InfoGraph g);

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
