// The one-line summary of a file: a lead sentence and a names sentence.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/regex.hpp"

namespace mv::plotwick {

// The names of a summary's names sentence: up to five distinct names, in
// order of discovery.
struct SummaryNames {
  static constexpr std::size_t MAX = 5;
  std::vector<std::string> list;
  bool full() const { return list.size() >= MAX; }
  void offer(std::string_view name) {
    if (name.empty() || full()) return;
    for (const auto& n : list)
      if (n == name) return;
    list.emplace_back(name);
  }
  // Runs `fn` on every match of `pattern` in `s`, left to right, until full.
  template <class Fn>
  void each(const re::Regex& pattern, std::string_view s, Fn&& fn) {
    re::for_each_match_until(
        pattern, s, [this] { return full(); }, fn);
  }
  // Offers the first set group of `groups` of every match.
  void each_group(const re::Regex& pattern, std::string_view s, std::initializer_list<int> groups) {
    each(pattern, s, [&](const re::Match& m) { offer(m.first_of(groups)); });
  }
};

struct LanguageRules;

// One-line summary, at most 250 characters, by the rules of the language of
// `ext` (exact comparison).
std::string make_summary(std::string_view content, std::string_view path, std::string_view ext);
// The same by the given rules (null: those of a file of no language).
std::string make_summary(std::string_view content, std::string_view path,
                         const LanguageRules* rules);

}  // namespace mv::plotwick
