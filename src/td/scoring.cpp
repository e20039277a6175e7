// Node roles and the relevance score of one node for one query.
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/text.hpp"
#include "td/td.hpp"
#include "td/td_internal.hpp"

namespace mv::td {

namespace {

bool has(std::string_view s, std::string_view w) { return s.find(w) != std::string_view::npos; }

bool contains_any(std::string_view s, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (has(s, w)) return true;
  return false;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

using detail::count_terms;
using detail::lower_into;

[[noreturn]] void throw_problem(const GraphNode& node) {
  const char* t = node.problem_type ? node.problem_type : "object";
  switch (node.problem) {
    case NodeProblem::NotObject:
      throw std::runtime_error(std::string("Argument 'node' has incorrect type (expected dict, got ") +
                               t + ")");
    case NodeProblem::KeywordsType:
      throw std::runtime_error(std::string("Expected list, got ") + t);
    case NodeProblem::SummaryType:
      throw std::runtime_error(std::string("Expected str, got ") + t);
    case NodeProblem::KeywordItemType:
      throw std::runtime_error(std::string("sequence item: expected str instance, ") + t +
                               " found");
    case NodeProblem::None:
      break;
  }
  throw std::runtime_error("malformed node");
}

const char* const PORTALS[3] = {"restaurant", "customer", "admin"};
const char* const PORTAL_DIRS[3] = {"restaurant-portal/", "customer-portal/", "admin-portal/"};

}  // namespace

const char* detail::role_of_lowered(std::string_view p, std::string_view ext) {
  if (ext == ".md") return "docs";
  if (has(p, "/test/") || has(p, "/tests/") || ends_with(p, ".test.ts") || ends_with(p, ".spec.ts") ||
      ends_with(p, ".test.tsx") || ends_with(p, ".spec.tsx"))
    return "test";
  if (has(p, "/components/ui/")) return "shared_ui";
  if (contains_any(p, {"/pages/", "/components/features/", "/views/", "/screens/"}))
    return "ui_surface";
  if (contains_any(p, {"/api/", "/services/", "/store/", "/hooks/", "/utils/"})) return "logic";
  return "code";
}

std::string node_role(std::string_view path, std::string_view ext) {
  if (ext == ".md") return "docs";
  return detail::role_of_lowered(mv::text::lower(path), ext);
}

bool query_scoped_to_feature(std::string_view q) {
  return contains_any(
      q, {"portal", "checkout", "invoice", "payment", "order", "restaurant", "customer", "admin"});
}

QueryContext make_query_context(std::string_view query, std::vector<std::string> terms) {
  QueryContext c;
  c.query = std::string(query);
  c.q = mv::text::lower(query);
  c.terms = std::move(terms);
  c.intent = classify_intent(query);
  c.route = extract_route(query);
  c.route_method_lower = mv::text::lower(c.route.method);
  const std::string& q = c.q;
  c.ui_query = contains_any(q, {"button", "modal", "card", "table", "form", "badge", "page", "screen"});
  c.payment_query = contains_any(q, {"payment", "invoice", "checkout"});
  c.button_status_query =
      has(q, "button") && contains_any(q, {"status", "payment", "checkout", "invoice"});
  c.feature_scoped = query_scoped_to_feature(q);
  c.shared_words = contains_any(q, {"global", "shared", "design system", "reusable"});
  for (int i = 0; i < 3; ++i) c.portal_query[i] = has(q, PORTALS[i]);
  return c;
}

std::int64_t score_node(const GraphNode& node, const QueryContext& c) {
  if (node.problem == NodeProblem::NotObject || node.problem == NodeProblem::KeywordsType ||
      node.problem == NodeProblem::SummaryType)
    throw_problem(node);
  thread_local std::string path, ext, scratch;
  lower_into(path, node.id);
  lower_into(ext, node.ext);
  const std::string_view role = detail::role_of_lowered(path, ext);
  const auto& terms = c.terms;

  std::int64_t score = 3 * count_terms(path, terms);
  if (!node.summary.empty() && !terms.empty()) {
    lower_into(scratch, node.summary);
    score += 3 * count_terms(scratch, terms);
  }
  if (node.kw_count > 0) {
    if (node.problem == NodeProblem::KeywordItemType) throw_problem(node);
    if (!terms.empty()) {
      lower_into(scratch, node.kw_blob);
      score += 2 * count_terms(scratch, terms);
    }
  }
  if (!c.route.segments.empty()) {
    if (node.keywords_null) throw std::runtime_error("can only join an iterable");
    std::string& seg_blob = scratch;
    seg_blob.clear();
    seg_blob += node.kw_blob;
    seg_blob += ' ';
    seg_blob += path;
    std::int64_t matches = 0;
    for (const auto& seg : c.route.segments)
      if (has(seg_blob, seg)) ++matches;
    score += 4 * matches;
    if (!c.route.method.empty() && has(node.kw_blob, c.route_method_lower)) score += 3;
  }
  score += intent_role_weight(c.intent, role);
  if (ext == ".py" || ext == ".ts" || ext == ".tsx" || ext == ".js" || ext == ".jsx" || ext == ".go")
    score += 4;
  else if (ext == ".md")
    score -= 2;
  if (contains_any(path, {"node_modules/", "site-packages/", "/venv/", "/.venv/"})) score -= 10;
  if (has(path, "/components/ui/")) score -= 1;
  if (contains_any(path, {"/components/features/", "/pages/", "/api/"})) score += 2;
  for (int i = 0; i < 3; ++i)
    if (c.portal_query[i] && has(path, PORTAL_DIRS[i])) score += 4;
  if (c.payment_query && contains_any(path, {"payment", "invoice", "checkout", "order"})) score += 3;
  if (c.ui_query) {
    if (role == "ui_surface") score += 4;
    if (contains_any(path, {"card", "modal", "details", "list", "table", "orders", "checkout"}))
      score += 3;
    if (c.button_status_query) {
      if (contains_any(path, {"card", "modal", "detail"})) score += 4;
      if (contains_any(path, {"list", "table", "/pages/"})) score -= 3;
    }
    if (has(path, "/components/ui/") && c.feature_scoped && !c.shared_words) score -= 2;
  }
  if (role == "docs" && (c.intent == "edit" || c.intent == "feature" || c.intent == "debug" ||
                         c.intent == "refactor"))
    score -= 3;
  if (node.has_kind && node.kind == "symbol") {
    score += 3;
    if (node.confidence_is_str && node.confidence == "high") score += 2;
  }
  return score;
}

std::int64_t score_node(const GraphNode& node, const std::vector<std::string>& terms,
                        std::string_view query) {
  return score_node(node, make_query_context(query, terms));
}

}  // namespace mv::td
