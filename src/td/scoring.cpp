// Node roles and the relevance score of one node for one query.
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/text.hpp"
#include "plotwick/languages.hpp"
#include "td/query.hpp"
#include "td/td_internal.hpp"

namespace mv::td {

namespace {

// Case-sensitive substring test, so callers pass lower-cased text; an empty `w` always counts as
// found.
bool has(std::string_view s, std::string_view w) { return s.find(w) != std::string_view::npos; }

bool contains_any(std::string_view s, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (has(s, w)) return true;
  return false;
}

using detail::lower_into;

// Turns a node's recorded problem into a type-error style message, using "object" when no problem
// type name was recorded; `None`, or any value outside the listed cases, ends in "malformed node".
[[noreturn]] void throw_problem(const GraphNode& node) {
  const char* t = node.problem_type ? node.problem_type : "object";
  switch (node.problem) {
    case NodeProblem::NotObject:
      throw std::runtime_error(
          std::string("Argument 'node' has incorrect type (expected dict, got ") + t + ")");
    case NodeProblem::KeywordsType:
      throw std::runtime_error(std::string("Expected list, got ") + t);
    case NodeProblem::SummaryType: throw std::runtime_error(std::string("Expected str, got ") + t);
    case NodeProblem::KeywordItemType:
      throw std::runtime_error(std::string("sequence item: expected str instance, ") + t +
                               " found");
    case NodeProblem::None: break;
  }
  throw std::runtime_error("malformed node");
}

// Index i here, `PORTAL_DIR_WORDS[i]` and `QueryContext::portal_query[i]` all refer to the same
// portal, so these three arrays must keep the same order.
const char* const PORTALS[3] = {"restaurant", "customer", "admin"};

// The words looked for in a node's lower-cased id. WORD("...") names one by
// its text, checked at compile time.
constexpr std::string_view PATH_WORDS[] = {
    "/test/",
    "/tests/",
    "/components/ui/",
    "/pages/",
    "/components/features/",
    "/views/",
    "/screens/",
    "/api/",
    "/services/",
    "/store/",
    "/hooks/",
    "/utils/",
    "node_modules/",
    "site-packages/",
    "/venv/",
    "/.venv/",
    "restaurant-portal/",
    "customer-portal/",
    "admin-portal/",
    "payment",
    "invoice",
    "checkout",
    "order",
    "card",
    "modal",
    "details",
    "list",
    "table",
    "orders",
    "detail",
};
// `make_scoring_words` puts `PATH_WORDS` first in the matcher, so an index into this array is also
// the matcher's index for that word.
constexpr std::size_t N_PATH_WORDS = std::size(PATH_WORDS);
// Being consteval, a text that is not in `PATH_WORDS` reaches the throw during compilation and
// fails the build, instead of yielding a wrong index at run time.
consteval std::size_t WORD(std::string_view w) {
  for (std::size_t i = 0; i < N_PATH_WORDS; ++i)
    if (PATH_WORDS[i] == w) return i;
  throw "not one of PATH_WORDS";
}
constexpr std::size_t PORTAL_DIR_WORDS[3] = {WORD("restaurant-portal/"), WORD("customer-portal/"),
                                             WORD("admin-portal/")};

// Roles in the order of intent_role_weight's table columns.
enum Role : int { UI_SURFACE, LOGIC, SHARED_UI, CODE, DOCS, TEST };
// Indexed by `Role`, so this array must follow the enum's order.
const char* const ROLE_NAMES[6] = {"ui_surface", "logic", "shared_ui", "code", "docs", "test"};

// The role of a lower-cased path; has(WORD(w)) tells whether w occurs in it.
template <class Has>
Role role_of(const Has& has, std::string_view p, std::string_view ext) {
  // The first matching check wins. For example "src/tests/components/ui/x.tsx" is a test, not
  // `shared_ui`, and a path containing both "/pages/" and "/api/" is a UI surface.
  if (ext == ".md") return DOCS;
  if (has(WORD("/test/")) || has(WORD("/tests/")) || p.ends_with(".test.ts") ||
      p.ends_with(".spec.ts") || p.ends_with(".test.tsx") || p.ends_with(".spec.tsx"))
    return TEST;
  if (has(WORD("/components/ui/"))) return SHARED_UI;
  if (has(WORD("/pages/")) || has(WORD("/components/features/")) || has(WORD("/views/")) ||
      has(WORD("/screens/")))
    return UI_SURFACE;
  if (has(WORD("/api/")) || has(WORD("/services/")) || has(WORD("/store/")) ||
      has(WORD("/hooks/")) || has(WORD("/utils/")))
    return LOGIC;
  return CODE;
}

}  // namespace

// Checks the words by plain substring search on the lower-cased path, because no matcher exists
// here. `score_node` reaches the same `role_of` rules through the matcher's hits instead.
std::string node_role(std::string_view path, std::string_view ext) {
  if (ext == ".md") return "docs";
  const std::string p = mv::text::lower(path);
  return ROLE_NAMES[role_of([&](std::size_t w) { return has(p, PATH_WORDS[w]); }, p, ext)];
}

// Matches are substrings, so "orders" or "reorder" also count as naming "order";
// `make_query_context` passes the lower-cased query.
bool query_scoped_to_feature(std::string_view q) {
  return contains_any(
      q, {"portal", "checkout", "invoice", "payment", "order", "restaurant", "customer", "admin"});
}

// Builds one matcher over the path words followed by the query's terms, and fills `role_weight`
// for every role from the query's intent, so each node's role adds a weight through a simple table
// lookup.
std::shared_ptr<const detail::ScoringWords> detail::make_scoring_words(const QueryContext& c) {
  std::vector<std::string_view> words(std::begin(PATH_WORDS), std::end(PATH_WORDS));
  for (const auto& t : c.terms) words.push_back(t);
  auto sw = std::make_shared<ScoringWords>(
      ScoringWords{WordMatcher(words), N_PATH_WORDS, c.terms.size(), {}});
  for (int r = 0; r < 6; ++r) sw->role_weight[r] = intent_role_weight(c.intent, ROLE_NAMES[r]);
  return sw;
}

// The words are built last because `make_scoring_words` reads `terms` and `intent`. Intent and
// route come from the raw query, while the flags come from `q`. For example, "fix payment button
// status" sets `ui_query`, `payment_query`, `button_status_query` and `feature_scoped`.
QueryContext make_query_context(std::string_view query, std::vector<std::string> terms) {
  QueryContext c;
  c.query = std::string(query);
  c.q = mv::text::lower(query);
  c.terms = std::move(terms);
  c.intent = classify_intent(query);
  c.route = extract_route(query);
  c.route_method_lower = mv::text::lower(c.route.method);
  const std::string& q = c.q;
  c.ui_query =
      contains_any(q, {"button", "modal", "card", "table", "form", "badge", "page", "screen"});
  c.payment_query = contains_any(q, {"payment", "invoice", "checkout"});
  c.button_status_query =
      has(q, "button") && contains_any(q, {"status", "payment", "checkout", "invoice"});
  c.feature_scoped = query_scoped_to_feature(q);
  c.shared_words = contains_any(q, {"global", "shared", "design system", "reusable"});
  for (int i = 0; i < 3; ++i) c.portal_query[i] = has(q, PORTALS[i]);
  c.words = detail::make_scoring_words(c);
  return c;
}

namespace {

using Matcher = detail::WordMatcher;

// The words of a lower-cased id, from one pass over it. A symbol's id starts
// with its file's, as the symbols before it did: the matcher resumes after
// that part.
void match_id(const Matcher& m, std::string_view path, Matcher::Hits& hits, Matcher::State& state) {
  // Per-thread cache of the last file part that was fed. It is valid only for the same matcher
  // (checked by `serial()`) and the same text, so a different query context or a different file
  // feeds the text again.
  thread_local std::string head_seen;
  thread_local std::uint64_t head_matcher = 0;
  thread_local Matcher::State head_state = 0;
  thread_local std::vector<std::uint32_t> head_words;
  m.begin(hits, state);
  const std::size_t cut = path.find("::");
  if (cut == std::string_view::npos) {
    // An id without "::" is a file and is fed whole, which leaves the cache for the next symbol
    // untouched.
    m.feed(state, path, hits);
    return;
  }
  const std::string_view head = path.substr(0, cut);
  // Consecutive symbols of one file, such as "a/b.ts::f" followed by "a/b.ts::g", restore the
  // state and words found after "a/b.ts". Only the tail is then fed, starting at its "::".
  if (head_matcher == m.serial() && head == head_seen) {
    state = head_state;
    m.resume(hits, head_words);
  } else {
    m.feed(state, head, hits);
    head_seen.assign(head);
    head_matcher = m.serial();
    head_state = state;
    m.seen_words(hits, head_words);
  }
  m.feed(state, path.substr(cut), hits);
}

// What the id's words, its role and its language add for this query.
std::int64_t path_score(const detail::ScoringWords& sw, const Matcher::Hits& hits, Role role,
                        std::string_view ext, const QueryContext& c) {
  const Matcher& m = sw.matcher;
  auto has_word = [&](std::size_t w) { return m.found(w, hits); };
  auto any_of = [&](std::initializer_list<std::size_t> ws) {
    for (std::size_t w : ws)
      if (m.found(w, hits)) return true;
    return false;
  };
  // Each query term found in the id adds 3; then the role weight for the intent and any language
  // bonus for the extension are added.
  std::int64_t score = 3 * sw.terms_found(hits);
  score += sw.role_weight[role];
  if (const plotwick::Language* lang = plotwick::language_of(ext)) score += lang->retrieval_bonus;
  // Vendored and virtual-environment paths lose 10, which usually outweighs several term matches.
  if (any_of({WORD("node_modules/"), WORD("site-packages/"), WORD("/venv/"), WORD("/.venv/")}))
    score -= 10;
  // Combined with the check at 764, a shared UI component in a feature-scoped UI query that does
  // not ask for shared code ends up 3 lower.
  if (has_word(WORD("/components/ui/"))) score -= 1;
  if (any_of({WORD("/components/features/"), WORD("/pages/"), WORD("/api/")})) score += 2;
  // Adds 4 for each portal that the query names and whose directory appears in the id.
  for (int i = 0; i < 3; ++i)
    if (c.portal_query[i] && has_word(PORTAL_DIR_WORDS[i])) score += 4;
  if (c.payment_query &&
      any_of({WORD("payment"), WORD("invoice"), WORD("checkout"), WORD("order")}))
    score += 3;
  if (c.ui_query) {
    if (role == UI_SURFACE) score += 4;
    if (any_of({WORD("card"), WORD("modal"), WORD("details"), WORD("list"), WORD("table"),
                WORD("orders"), WORD("checkout")}))
      score += 3;
    // Example: for "status button on payment card", "…/order-card.tsx" gains 4 here, while
    // "…/pages/orders-list.tsx" loses 3 once, however many of list, table and pages it contains.
    if (c.button_status_query) {
      if (any_of({WORD("card"), WORD("modal"), WORD("detail")})) score += 4;
      if (any_of({WORD("list"), WORD("table"), WORD("/pages/")})) score -= 3;
    }
    if (has_word(WORD("/components/ui/")) && c.feature_scoped && !c.shared_words) score -= 2;
  }
  // Documentation is pushed down when the intent is to change or debug code.
  if (role == DOCS && (c.intent == "edit" || c.intent == "feature" || c.intent == "debug" ||
                       c.intent == "refactor"))
    score -= 3;
  return score;
}

// File nodes add nothing. A symbol adds 5 when its confidence is the text "high", and 3 otherwise,
// including when the confidence is not text.
std::int64_t kind_score(const GraphNode& node) {
  if (!node.has_kind || node.kind != "symbol") return 0;
  return node.confidence_is_str && node.confidence == "high" ? 5 : 3;
}

// The query's terms in the node's summary and keywords. `hits`, `state` and
// `scratch` are the caller's buffers, reused here.
std::int64_t text_score(const GraphNode& node, const detail::ScoringWords& sw,
                        const QueryContext& c, Matcher::Hits& hits, Matcher::State& state,
                        std::string& scratch) {
  const Matcher& m = sw.matcher;
  const bool any_terms = !c.terms.empty();
  // Terms in a text that is lower-cased as a whole when it is not ASCII.
  auto terms_in = [&](std::string_view text) {
    m.begin(hits, state);
    if (!m.feed_ascii(state, text, hits)) {
      lower_into(scratch, text);
      m.begin(hits, state);
      m.feed(state, scratch, hits);
    }
    return sw.terms_found(hits);
  };
  std::int64_t score = 0;
  // Summary terms are worth 3 each and keyword terms 2 each. A node with an empty summary, or a
  // query with no terms, adds 0 here.
  if (!node.summary.empty() && any_terms) score += 3 * terms_in(node.summary);
  if (node.kw_count > 0) {
    // A bad keyword item only throws when the keyword list is non-empty, so a node with an empty
    // list passes unchecked.
    if (node.problem == NodeProblem::KeywordItemType) throw_problem(node);
    if (any_terms) score += 2 * terms_in(node.kw_blob);
  }
  return score;
}

// The route's segments in the keywords and id, and its method in the keywords.
std::int64_t route_score(const GraphNode& node, std::string_view path, const QueryContext& c,
                         std::string& seg_blob) {
  // Returns before the null-keywords check, so null keywords only throw for a query that has a
  // route.
  if (c.route.segments.empty()) return 0;
  if (node.keywords_null) throw std::runtime_error("can only join an iterable");
  seg_blob.clear();
  seg_blob += node.kw_blob;
  seg_blob += ' ';
  seg_blob += path;
  std::int64_t matches = 0;
  for (const auto& seg : c.route.segments)
    if (has(seg_blob, seg)) ++matches;
  // Example: two segments both found plus a method present in the keywords gives 4*2+3 = 11.
  std::int64_t score = 4 * matches;
  if (!c.route.method.empty() && has(node.kw_blob, c.route_method_lower)) score += 3;
  return score;
}

}  // namespace

// Structural problems throw before any scoring work. The order below matters: `match_id` fills
// `hits` for the id, and `role_of` and `path_score` read them before `text_score` resets the same
// `hits` and `state` for the summary and keywords.
std::int64_t score_node(const GraphNode& node, const QueryContext& c) {
  if (node.problem == NodeProblem::NotObject || node.problem == NodeProblem::KeywordsType ||
      node.problem == NodeProblem::SummaryType)
    throw_problem(node);
  std::shared_ptr<const detail::ScoringWords> own;
  const detail::ScoringWords* sw = c.words.get();
  // A context built without `make_query_context` has no words, so a matcher is built for this call
  // alone; that is costly if repeated for every node.
  if (sw == nullptr) {
    own = detail::make_scoring_words(c);
    sw = own.get();
  }
  // Per-thread buffers keep capacity across nodes, so scoring a whole graph reuses them instead of
  // allocating for each node.
  thread_local std::string path, ext, scratch;
  thread_local Matcher::Hits hits;
  Matcher::State state;
  lower_into(path, node.id);
  lower_into(ext, node.ext);

  match_id(sw->matcher, path, hits, state);
  const Role role = role_of([&](std::size_t w) { return sw->matcher.found(w, hits); }, path, ext);
  std::int64_t score = path_score(*sw, hits, role, ext, c);
  score += kind_score(node);
  score += text_score(node, *sw, c, hits, state, scratch);
  // Reuses `scratch` as the segment buffer, which is safe because `text_score` has finished with
  // it.
  score += route_score(node, path, c, scratch);
  return score;
}

std::int64_t score_node(const GraphNode& node, const std::vector<std::string>& terms,
                        std::string_view query) {
  // Builds a full query context, including a new matcher, on every call; retrieval over many nodes
  // instead builds one context and uses the other overload.
  return score_node(node, make_query_context(query, terms));
}

}  // namespace mv::td
