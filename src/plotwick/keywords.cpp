// Identifier splitting, name keywords and the keyword list of a whole file.
#include "plotwick/keywords.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/regex.hpp"
#include "common/text.hpp"
#include "plotwick/languages.hpp"

namespace mv::plotwick {

namespace {

constexpr std::size_t MAX_NAME_KEYWORDS = 10;

using text::one_of;

// A route path or call address split into the pieces between "/".
std::vector<std::string> slash_pieces(std::string_view path) {
  return text::split(text::strip_chars(path, "/"), "/");
}

void add_route(FileKeywords& kw, const re::Match& m) {
  kw.add(text::upper(m.group(1)));
  for (const auto& seg : slash_pieces(m.group(2))) {
    std::string rest = text::remove_chars(seg, "{}:<>");
    if (!rest.empty()) kw.add(rest);
  }
}

void declared_names(FileKeywords& kw, std::string_view content, const LanguageRules* rules) {
  if (rules && rules->keywords) rules->keywords(kw, content);
}

// The words of a doc string or block comment that opens the file.
void leading_doc_words(FileKeywords& kw, std::string_view content) {
  static const re::Regex doc(R"(\s*"""([^"]{10,200}))");
  static const re::Regex jsdoc(R"(\s*/\*\*?\s*([^\n*]{10,200}))");
  static const re::Regex word(R"([a-zA-Z]{4,})");
  for (const re::Regex* pat : {&doc, &jsdoc}) {
    if (auto m = re::match(*pat, content)) {
      kw.each(word, m->group(1), [&](const re::Match& w) { kw.add(w.group()); });
    }
  }
}

void http_calls(FileKeywords& kw, std::string_view content) {
  static const re::Regex call(
      R"((?:fetch|axios\.(?:get|post|put|delete)|requests\.(?:get|post|put|delete))\s*\(\s*[`'"](https?://[^`'"]+|/[^`'"]+)[`'"])",
      re::I);
  kw.each(call, content, [&](const re::Match& m) {
    std::string url = text::replace_all(m.group(1), "http://", "");
    url = text::replace_all(url, "https://", "");
    for (const auto& piece : slash_pieces(url)) {
      std::string seg = text::remove_chars(piece, "{}?=&<>");
      auto dot = seg.find('.');
      if (dot != std::string::npos) seg.resize(dot);
      if (text::cp_len(seg) > 2) kw.add(seg);
    }
  });
}

}  // namespace

void route_call_keywords(FileKeywords& kw, std::string_view content) {
  static const re::Regex route_pat(
      R"((?:app|router|r|mux|api)\s*[.\@]\s*(get|post|put|delete|patch|handle|handlefunc)\s*\(\s*['"/]([^'")\s]+))",
      re::I);
  kw.each(route_pat, content, [&](const re::Match& m) { add_route(kw, m); });
}

void FileKeywords::add_name(std::string_view name) {
  if (full()) return;
  list.add(name);
  for (const auto& w : split_camel(name)) list.add(w);
}

namespace {

// The token rule's form of a word: lower-cased with "_" stripped at both
// ends; empty when it keeps fewer than 3 characters.
std::string keyword_token(std::string_view w) {
  std::string low = text::lower(w);
  const std::string_view t = text::strip_chars(low, "_");
  if (text::cp_len(t) < 3) return {};
  if (t.size() != low.size()) return std::string(t);
  return low;
}

bool ascii_lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool ascii_lower(char c) { return c >= 'a' && c <= 'z'; }

// The name with its camel-case words apart: a space between a lower-case
// letter or digit and the capital after it, then, in each run of two or more
// capitals followed by a lower-case letter, a space before the run's last
// capital ("parseHTMLPage2Go" gives "parse HTML Page2 Go"). The same text as
// replacing ([a-z0-9])([A-Z]) by "\1 \2" and then ([A-Z]+)([A-Z][a-z]) by
// "\1 \2", left to right: the first pattern's matches never overlap a
// neighbour's, and the second matches exactly such runs, each from its start.
std::string camel_spaced(std::string_view name) {
  // Names that are not UTF-8 never match, as with the patterns.
  if (!text::is_valid_utf8(name)) return std::string(name);
  std::string first;
  first.reserve(name.size() + 4);
  for (std::size_t i = 0; i < name.size(); ++i) {
    first.push_back(name[i]);
    if (i + 1 < name.size() && ascii_lower_or_digit(name[i]) && ascii_upper(name[i + 1]))
      first.push_back(' ');
  }
  std::string out;
  out.reserve(first.size() + 2);
  std::size_t i = 0;
  while (i < first.size()) {
    if (!ascii_upper(first[i])) {
      out.push_back(first[i++]);
      continue;
    }
    std::size_t j = i;
    while (j < first.size() && ascii_upper(first[j])) ++j;
    if (j - i >= 2 && j < first.size() && ascii_lower(first[j])) {
      out.append(first, i, j - 1 - i).push_back(' ');
      out.append(first, j - 1, 2);
      i = j + 1;
    } else {
      out.append(first, i, j - i);
      i = j;
    }
  }
  return out;
}

}  // namespace

void KeywordList::add(std::string_view w) {
  std::string tok = keyword_token(w);
  if (tok.empty()) return;
  if (seen.insert(tok).second) tokens.push_back(std::move(tok));
}

std::vector<std::string> split_camel(std::string_view name) {
  std::vector<std::string> out;
  for (auto& w : text::split_ws(camel_spaced(name)))
    if (text::cp_len(w) > 2) out.push_back(text::lower(w));
  return out;
}

std::vector<std::string> name_keywords(std::string_view name) {
  // A handful of words: a list searched in order beats a hash set here.
  std::vector<std::string> tokens;
  const auto add = [&](std::string_view w) {
    std::string tok = keyword_token(w);
    if (tok.empty() || std::find(tokens.begin(), tokens.end(), tok) != tokens.end()) return;
    tokens.push_back(std::move(tok));
  };
  add(name);
  for (const auto& w : split_camel(name)) add(w);
  for (const auto& piece : text::split(name, "_")) add(piece);
  if (tokens.size() > MAX_NAME_KEYWORDS) tokens.resize(MAX_NAME_KEYWORDS);
  return tokens;
}

std::vector<std::string> extract_keywords(std::string_view content, std::string_view ext) {
  return extract_keywords(content, rules_of(ext));
}

std::vector<std::string> extract_keywords(std::string_view content, const LanguageRules* rules) {
  static const re::Regex dec_route(
      R"(@\w+\.(get|post|put|delete|patch)\s*\(\s*[\'"]([^\'"]+)[\'"])", re::I);
  FileKeywords kw;
  route_call_keywords(kw, content);
  kw.each(dec_route, content, [&](const re::Match& m) { add_route(kw, m); });
  if (!kw.full()) declared_names(kw, content, rules);
  if (!kw.full()) leading_doc_words(kw, content);
  http_calls(kw, content);
  auto& tokens = kw.list.tokens;
  if (tokens.size() > FileKeywords::MAX) tokens.resize(FileKeywords::MAX);
  return std::move(tokens);
}

}  // namespace mv::plotwick
