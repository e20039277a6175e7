// The one-line summary of a file: a lead sentence and a names sentence.
#include "plotwick/summary.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "common/regex.hpp"
#include "common/text.hpp"
#include "plotwick/languages.hpp"

namespace mv::plotwick {

namespace {

// LEAD_CHARS and SUMMARY_CHARS cap in code points, not bytes. LEAD_LINES bounds how many leading
// lines the fallback lead search reads, and MIN_LEAD_CHARS is the shortest stripped line it
// accepts. NAMES_SHOWN is how many names are listed before ", ...".
constexpr std::size_t LEAD_CHARS = 120;
constexpr std::size_t LEAD_LINES = 5;
constexpr std::size_t MIN_LEAD_CHARS = 10;
constexpr std::size_t NAMES_SHOWN = 4;
constexpr std::size_t SUMMARY_CHARS = 250;

using text::one_of;

// The language's own lead hook wins when it gives non-empty text. Otherwise the first of the first
// five lines with at least ten code points, after spaces and then leading '#' and '/' are
// stripped, becomes the lead. For example, "// Parses config files" gives "Parses config files".
std::string leading_description(std::string_view content, const LanguageRules* rules) {
  std::string lead;
  if (rules && rules->lead) lead = text::cp_prefix(rules->lead(content), LEAD_CHARS);
  if (!lead.empty()) return lead;
  const auto lines = text::splitlines(content, LEAD_LINES);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto line = text::strip(lines[i]);
    line = text::lstrip_chars(line, "#");
    line = text::lstrip_chars(line, "/");
    line = text::strip(line);
    if (text::cp_len(line) >= MIN_LEAD_CHARS) return std::string(text::cp_prefix(line, LEAD_CHARS));
  }
  return {};
}

std::vector<std::string> top_level_names(std::string_view content, const LanguageRules* rules) {
  SummaryNames names;
  // Names come only from the rules' summary_names hook, so a file with no rules or no hook gets no
  // names sentence.
  if (rules && rules->summary_names) rules->summary_names(names, content);
  return std::move(names.list);
}

// Words naming the file's domain, from the last two meaningful path components.
std::string domain_words(std::string_view path) {
  static const re::Regex sep(R"([/\\])");
  static const re::Regex final_suffix(R"(\.\w+$)");
  std::vector<std::string> parts, meaningful;
  for (auto& p : re::split(sep, path)) {
    if (p.empty() || p == ".") continue;
    parts.push_back(std::move(p));
  }
  // Generic directory words are dropped case-insensitively. For example, "src/auth/token_store.py"
  // keeps "auth" and "token_store.py", joined as "auth token store.py", and the suffix cut below
  // leaves "auth token store".
  for (const auto& p : parts) {
    if (!one_of(text::lower(p), {"src", "lib", "app", "pkg", "main", "index"}))
      meaningful.push_back(p);
  }
  std::string domain;
  if (!meaningful.empty()) {
    std::size_t n = meaningful.size();
    domain = n >= 2 ? meaningful[n - 2] + " " + meaningful[n - 1] : meaningful[0];
    domain = text::replace_all(domain, "_", " ");
    domain = text::replace_all(domain, "-", " ");
  } else if (!parts.empty()) {
    domain = parts.back();
  }
  return std::string(text::strip(re::sub(final_suffix, "", domain)));
}

}  // namespace

std::string make_summary(std::string_view content, std::string_view path, std::string_view ext) {
  return make_summary(content, path, rules_of(ext));
}

std::string make_summary(std::string_view content, std::string_view path,
                         const LanguageRules* rules) {
  std::string lead = leading_description(content, rules);
  std::vector<std::string> names = top_level_names(content, rules);
  std::string domain = domain_words(path);

  std::vector<std::string> parts_out;
  if (!lead.empty()) {
    // Trailing periods of the lead are trimmed and exactly one is added. The "Handles ..."
    // sentence stands in only when there is no lead.
    parts_out.push_back(std::string(text::rstrip_chars(lead, ".")) + ".");
  } else if (!domain.empty()) {
    parts_out.push_back("Handles " + domain + ".");
  }
  if (!names.empty()) {
    // The count is of every name found (at most five), not only of those shown. Five names a to e
    // give "Contains 5 functions/classes: a, b, c, d, ....".
    std::string n_label = names.size() == 1 ? "function" : "functions/classes";
    std::vector<std::string> shown(names.begin(),
                                   names.begin() + std::min(names.size(), NAMES_SHOWN));
    std::string names_str = text::join(shown, ", ");
    if (names.size() > NAMES_SHOWN) names_str += ", ...";
    parts_out.push_back("Contains " + std::to_string(names.size()) + " " + n_label + ": " +
                        names_str + ".");
  }
  // The sentences are joined by one space and cut at 250 code points, which may end mid-word. With
  // no lead, domain or names, the result is empty.
  return std::string(text::cp_prefix(text::join(parts_out, " "), SUMMARY_CHARS));
}

}  // namespace mv::plotwick
