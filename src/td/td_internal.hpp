// Helpers shared by td's sources.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.hpp"
#include "td/query.hpp"

namespace mv::td::detail {

// Python's str.lower() into a reused buffer (ASCII fast path).
inline void lower_into(std::string& out, std::string_view s) {
  out.resize(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      out = mv::text::lower(s);
      return;
    }
    out[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
}

// Which of a set of words occur in a text, for many texts, in one pass over
// each (an Aho-Corasick automaton over bytes). The texts are taken as
// lower-cased: ASCII capitals in a text fold to lower case, and a word with
// an ASCII capital never occurs. An empty word occurs in every text.
class WordMatcher {
 public:
  explicit WordMatcher(const std::vector<std::string_view>& words);

  // What one thread has seen of the current text.
  struct Hits {
    std::vector<std::uint32_t> seen;  // per distinct word: stamp of the last text it occurred in
    std::uint32_t stamp = 0;
    const WordMatcher* owner = nullptr;
  };
  using State = std::uint32_t;

  // Starts a text: `hits` forgets the previous one; the state is the start.
  void begin(Hits& hits, State& state) const {
    if (hits.owner != this || hits.seen.size() != n_distinct_) {
      hits.seen.assign(n_distinct_, 0);
      hits.stamp = 0;
      hits.owner = this;
    }
    if (++hits.stamp == 0) {
      std::fill(hits.seen.begin(), hits.seen.end(), 0);
      hits.stamp = 1;
    }
    state = 0;
  }
  // Feeds the next bytes of the text.
  void feed(State& state, std::string_view text, Hits& hits) const {
    for (unsigned char b : text) step(state, b, hits);
  }
  // Same, for a text not lower-cased yet: false as soon as a byte is not
  // ASCII (the text must then be lower-cased and fed again from the start).
  bool feed_ascii(State& state, std::string_view text, Hits& hits) const {
    for (unsigned char b : text) {
      if (b >= 0x80) return false;
      step(state, b, hits);
    }
    return true;
  }
  // The words seen so far in the current text, and seeing them again at the
  // start of another: with the state saved along, a text that starts the
  // same way resumes there.
  void seen_words(const Hits& hits, std::vector<std::uint32_t>& out) const {
    out.clear();
    for (std::uint32_t w = 0; w < n_distinct_; ++w)
      if (hits.seen[w] == hits.stamp) out.push_back(w);
  }
  void resume(Hits& hits, const std::vector<std::uint32_t>& words) const {
    for (std::uint32_t w : words) hits.seen[w] = hits.stamp;
  }
  // Tells this matcher's words apart from any other matcher's (an address
  // may be reused).
  std::uint64_t serial() const { return serial_; }
  // Whether word `i` (its index in the constructor's list) occurred.
  bool found(std::size_t i, const Hits& hits) const {
    const std::int32_t id = id_of_[i];
    if (id >= 0) return hits.seen[static_cast<std::size_t>(id)] == hits.stamp;
    return id == ALWAYS;
  }

 private:
  static constexpr std::int32_t NEVER = -1;
  static constexpr std::int32_t ALWAYS = -2;
  void step(State& state, unsigned char b, Hits& hits) const {
    state = delta_[state * n_classes_ + class_[b]];
    for (std::int32_t t = first_out_[state]; t >= 0; t = dict_[static_cast<std::size_t>(t)]) {
      std::uint32_t& seen =
          hits.seen[static_cast<std::size_t>(word_at_[static_cast<std::size_t>(t)])];
      if (seen == hits.stamp) break;  // so is everything further down the chain
      seen = hits.stamp;
    }
  }
  std::uint64_t serial_ = 0;
  std::uint8_t class_[256] = {};
  std::uint32_t n_classes_ = 1;
  std::size_t n_distinct_ = 0;
  std::vector<std::uint32_t> delta_;     // state * n_classes_ + class -> state
  std::vector<std::int32_t> first_out_;  // state -> first state of its output chain, or -1
  std::vector<std::int32_t> dict_;       // state -> next state of the chain, or -1
  std::vector<std::int32_t> word_at_;    // state -> distinct word ending there, or -1
  std::vector<std::int32_t> id_of_;      // word index -> distinct word, NEVER or ALWAYS
};

// The words score_node looks for (its fixed path words, then the query's
// terms) and the intent's role weights, derived once per query.
struct ScoringWords {
  WordMatcher matcher;
  std::size_t first_term = 0;  // index of the first query term among the words
  std::size_t n_terms = 0;
  int role_weight[6] = {};  // by role index (see scoring.cpp)

  // Number of the query's terms found in the text just fed.
  std::int64_t terms_found(const WordMatcher::Hits& hits) const {
    std::int64_t n = 0;
    for (std::size_t i = 0; i < n_terms; ++i)
      if (matcher.found(first_term + i, hits)) ++n;
    return n;
  }
};
std::shared_ptr<const ScoringWords> make_scoring_words(const QueryContext& c);

}  // namespace mv::td::detail
