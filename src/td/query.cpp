// Query analysis: terms, route, intent and the intent-by-role weights.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_set>

#include "common/regex.hpp"
#include "common/text.hpp"
#include "td/query.hpp"

namespace mv::td {

namespace {

// Words left out of query terms. A function-local static, so the set is built once, on the first
// call.
const std::unordered_set<std::string_view>& stop_words() {
  static const std::unordered_set<std::string_view> stop = {
      "a",           "an",        "the",    "to",   "for",    "with", "from",   "and",   "or",
      "of",          "on",        "in",     "by",   "you",    "your", "can",    "could", "should",
      "would",       "will",      "want",   "need", "please", "fix",  "update", "make",  "show",
      "differently", "different", "change", "do",   "it",     "api"};
  return stop;
}

// Only ASCII letters, digits and underscore count, so any other byte ends a term, including each
// byte of a UTF-8 sequence.
bool is_term_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The method is matched case-insensitively, and the path must start with "/". For example, "get
// /api/users/{id}" gives group 2 "/api/users/{id}".
const re::Regex& route_pattern() {
  static const re::Regex r(R"(\b(GET|POST|PUT|DELETE|PATCH)\s+(/[\w/\-{}:]+))", re::I);
  return r;
}

// Any non-blank path counts here, because this pattern only decides the intent and no segments are
// taken from it.
const re::Regex& loose_route_pattern() {
  static const re::Regex r(R"(\b(GET|POST|PUT|DELETE|PATCH)\s+/\S+)", re::I);
  return r;
}

// Matches substrings, not whole words: "add" is found in "address" and "fail" in "failing".
bool contains_any(std::string_view s, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (s.find(w) != std::string_view::npos) return true;
  return false;
}

}  // namespace

// Keeps the order of first occurrence. For example, "Fix the Login bug in login.py" gives "login",
// "bug", "py", because "fix", "the" and "in" are stop words and the second "login" is a duplicate.
std::vector<std::string> tokenize_query(std::string_view text) {
  const std::string lowered = mv::text::lower(text);
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  const auto& stop = stop_words();
  std::size_t i = 0, n = lowered.size();
  while (i < n) {
    if (!is_term_char(static_cast<unsigned char>(lowered[i]))) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < n && is_term_char(static_cast<unsigned char>(lowered[j]))) ++j;
    std::string run = lowered.substr(i, j - i);
    i = j;
    // Single characters are dropped, so "a" or "x" never becomes a term.
    if (run.size() <= 1) continue;
    if (stop.count(run)) continue;
    if (!seen.insert(run).second) continue;
    out.push_back(std::move(run));
  }
  return out;
}

// Counts each term once when it occurs anywhere in the lowercased text. The terms must already be
// lowercase, as tokenize_query gives them.
std::int64_t score_text(std::string_view text, const std::vector<std::string>& terms) {
  if (terms.empty()) return 0;
  const std::string lowered = mv::text::lower(text);
  std::int64_t count = 0;
  for (const auto& t : terms)
    if (lowered.find(t) != std::string::npos) ++count;
  return count;
}

// Uses only the first match. For example, "GET /api/users/{id}/" gives method "GET" and segments
// "users", "id": slashes at both ends are stripped, braces and colons are removed, and "api" and
// empty pieces are skipped.
Route extract_route(std::string_view query) {
  Route r;
  auto m = re::search(route_pattern(), query);
  if (!m) return r;
  r.method = mv::text::upper(m->group(1));
  std::string_view path = mv::text::strip_chars(m->group(2), "/");
  for (const auto& piece : mv::text::split(path, "/")) {
    std::string cleaned = mv::text::remove_chars(piece, "{}:<>");
    if (cleaned.empty()) continue;
    std::string low = mv::text::lower(cleaned);
    if (low == "api") continue;
    r.segments.push_back(std::move(low));
  }
  return r;
}

// The order of the checks settles overlaps: "why does the test fail" is "explain", because that
// check comes before debug and test.
std::string classify_intent(std::string_view query) {
  if (re::search(loose_route_pattern(), query)) return "debug";
  const std::string q = mv::text::lower(query);
  if (contains_any(q, {"why", "explain", "architecture", "dependency", "how does"}))
    return "explain";
  if (contains_any(q, {"error", "bug", "crash", "failing", "fail", "broken", "stack trace", "500",
                       "404", "returning", "throws", "exception"}))
    return "debug";
  if (contains_any(q, {"test", "unit test", "integration test", "coverage"})) return "test";
  if (contains_any(q, {"refactor", "cleanup", "simplify", "restructure", "optimize"}))
    return "refactor";
  if (contains_any(q, {"add", "create", "implement", "build", "support"})) return "feature";
  if (contains_any(q, {"fix", "update", "change", "edit", "modify", "patch"})) return "edit";
  return "general";
}

// For example, ("test", "test") gives 5, and an unknown role gives 0.
int intent_role_weight(std::string_view intent, std::string_view role) {
  struct Row {
    std::string_view intent;
    std::array<int, 6> w;  // ui_surface, logic, shared_ui, code, docs, test
  };
  static const std::array<Row, 7> table = {{
      {"edit", {3, 3, 1, 2, -2, 1}},
      {"feature", {3, 4, 1, 2, -2, 1}},
      {"debug", {2, 4, 0, 2, -2, 2}},
      {"refactor", {2, 3, 1, 3, -2, 2}},
      {"test", {1, 2, 0, 1, -2, 5}},
      {"explain", {1, 2, 0, 1, 2, 0}},
      {"general", {2, 2, 0, 1, -1, 0}},
  }};
  static const std::array<std::string_view, 6> roles = {"ui_surface", "logic", "shared_ui",
                                                        "code",       "docs",  "test"};
  // An unknown intent falls back to the "general" row, so that row must stay at index 6.
  const Row* row = &table[6];
  for (const auto& r : table)
    if (r.intent == intent) {
      row = &r;
      break;
    }
  for (std::size_t i = 0; i < roles.size(); ++i)
    if (roles[i] == role) return row->w[i];
  return 0;
}

}  // namespace mv::td
