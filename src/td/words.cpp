// The word matcher behind scoring: an Aho-Corasick automaton over bytes.
#include <atomic>
#include <deque>
#include <unordered_map>

#include "td/td_internal.hpp"

namespace mv::td::detail {

namespace {

bool has_ascii_capital(std::string_view w) {
  for (unsigned char b : w)
    if (b >= 'A' && b <= 'Z') return true;
  return false;
}

}  // namespace

WordMatcher::WordMatcher(const std::vector<std::string_view>& words) {
  static std::atomic<std::uint64_t> made{0};
  serial_ = ++made;
  // Byte classes: one per byte that occurs in a word that can match, 0 for
  // all others; an ASCII capital shares its lower-case letter's class.
  id_of_.assign(words.size(), NEVER);
  bool used[256] = {};
  for (std::string_view w : words)
    if (!has_ascii_capital(w))
      for (unsigned char b : w) used[b] = true;
  for (int b = 0; b < 256; ++b)
    if (used[b]) class_[b] = static_cast<std::uint8_t>(n_classes_++);
  for (int b = 'A'; b <= 'Z'; ++b) class_[b] = class_[b + 32];

  // The trie of the distinct words.
  const std::uint32_t C = n_classes_;
  std::vector<std::int32_t> next(C, -1);  // state * C + class -> child, -1 none
  word_at_.assign(1, -1);
  std::unordered_map<std::string_view, std::int32_t> distinct;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string_view w = words[i];
    if (w.empty()) {
      id_of_[i] = ALWAYS;
      continue;
    }
    if (has_ascii_capital(w)) continue;
    if (auto it = distinct.find(w); it != distinct.end()) {
      id_of_[i] = it->second;
      continue;
    }
    std::size_t s = 0;
    for (unsigned char b : w) {
      std::int32_t& child = next[s * C + class_[b]];
      if (child < 0) {
        child = static_cast<std::int32_t>(word_at_.size());
        word_at_.push_back(-1);
        next.resize(next.size() + C, -1);
      }
      s = static_cast<std::size_t>(next[s * C + class_[b]]);
    }
    const auto id = static_cast<std::int32_t>(n_distinct_++);
    word_at_[s] = id;
    distinct.emplace(w, id);
    id_of_[i] = id;
  }

  // Breadth-first: failure links, the complete transition table and, per
  // state, the chain of states whose word ends at this point of a text.
  const std::size_t n_states = word_at_.size();
  std::vector<std::uint32_t> fail(n_states, 0);
  dict_.assign(n_states, -1);
  first_out_.assign(n_states, -1);
  delta_.assign(n_states * C, 0);
  std::deque<std::uint32_t> queue;
  for (std::uint32_t c = 0; c < C; ++c) {
    const std::int32_t t = next[c];
    if (t >= 0) {
      delta_[c] = static_cast<std::uint32_t>(t);
      queue.push_back(static_cast<std::uint32_t>(t));
    }
  }
  while (!queue.empty()) {
    const std::uint32_t s = queue.front();
    queue.pop_front();
    const std::uint32_t f = fail[s];
    if (word_at_[f] >= 0)
      dict_[s] = static_cast<std::int32_t>(f);
    else
      dict_[s] = dict_[f];
    first_out_[s] = word_at_[s] >= 0 ? static_cast<std::int32_t>(s) : dict_[s];
    for (std::uint32_t c = 0; c < C; ++c) {
      const std::int32_t t = next[s * C + c];
      if (t >= 0) {
        fail[static_cast<std::size_t>(t)] = delta_[f * C + c];
        delta_[s * C + c] = static_cast<std::uint32_t>(t);
        queue.push_back(static_cast<std::uint32_t>(t));
      } else {
        delta_[s * C + c] = delta_[f * C + c];
      }
    }
  }
}

}  // namespace mv::td::detail
