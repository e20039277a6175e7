// Query analysis, node roles and node scoring.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "td/graph.hpp"

namespace mv::td {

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

// Node roles and scoring.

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

}  // namespace mv::td
