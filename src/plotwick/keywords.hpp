// The keywords of a file and of a name: identifier splitting, the token rule,
// and the declarations, routes, calls and doc words each language adds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/regex.hpp"

namespace mv::plotwick {

// The keyword token rule: lower-case, strip "_" at both ends, keep when at
// least 3 characters and not seen yet.
struct KeywordList {
  std::vector<std::string> tokens;
  std::unordered_set<std::string> seen;
  void add(std::string_view w);
  std::size_t size() const { return tokens.size(); }
};

// Collects a file's keywords; later tokens never displace earlier ones, so
// once the cap is reached every further source can be skipped.
struct FileKeywords {
  static constexpr std::size_t MAX = 80;
  KeywordList list;
  bool full() const { return list.size() >= MAX; }
  void add(std::string_view w) {
    if (!full()) list.add(w);
  }
  // The name, then its camel-case words.
  void add_name(std::string_view name);
  // Runs `fn` on every match of `re` in `s`, left to right, until the list is full.
  template <class Fn>
  void each(const re::Regex& pattern, std::string_view s, Fn&& fn) {
    re::for_each_match_until(
        pattern, s, [this] { return full(); }, fn);
  }
};
// The method and path words of every route registration call (app.get('/x'),
// router.post(...), mux.HandleFunc(...)).
void route_call_keywords(FileKeywords& kw, std::string_view content);
// The exported names of TS/JS text (declarations and export lists).
void declared_ts_keywords(FileKeywords& kw, std::string_view content);
// The top-level def and class names of Python text, and their "_" pieces.
void declared_py_keywords(FileKeywords& kw, std::string_view content);

std::vector<std::string> split_camel(std::string_view name);
std::vector<std::string> name_keywords(std::string_view name);
struct LanguageRules;

// At most 80 keywords of a file's text, by the rules of the language of `ext`
// (exact comparison).
std::vector<std::string> extract_keywords(std::string_view content, std::string_view ext);
// The same by the given rules (null: those of a file of no language).
std::vector<std::string> extract_keywords(std::string_view content, const LanguageRules* rules);

}  // namespace mv::plotwick
