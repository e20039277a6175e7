// The one-pass word matcher that scoring uses, against plain substring search.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "td/td_internal.hpp"

using mv::td::detail::WordMatcher;

namespace {

// What the matcher must report: word i occurs in the lower-cased text.
std::vector<bool> expected(const std::vector<std::string_view>& words, const std::string& text) {
  // Lower-casing the whole text before the search means a word holding a capital, such as "Cart",
  // is never reported, and the empty word is always reported, since find of "" returns 0.
  const std::string lowered = mv::text::lower(text);
  std::vector<bool> out;
  for (auto w : words) out.push_back(lowered.find(w) != std::string::npos);
  return out;
}

// Follows the same two-step path the scorer needs: try the ASCII feed first and fall back to the
// general feed on a lower-cased copy when it refuses the text.
std::vector<bool> matched(const WordMatcher& m, std::size_t n_words, const std::string& text,
                          WordMatcher::Hits& hits) {
  WordMatcher::State s;
  m.begin(hits, s);
  if (!m.feed_ascii(s, text, hits)) {
    // The ASCII pass may already have recorded hits or a partial match before it stopped, so begin
    // must reset both before the text is fed again.
    m.begin(hits, s);
    m.feed(s, mv::text::lower(text), hits);
  }
  std::vector<bool> out;
  for (std::size_t i = 0; i < n_words; ++i) out.push_back(m.found(i, hits));
  return out;
}

TEST(TdWordMatcher, AgreesWithSubstringSearch) {
  // Overlapping words, words inside words, repeated and empty words, a
  // capital (never in a lower-cased text) and non-ASCII words.
  const std::vector<std::string_view> words = {"/pages/",
                                               "pages",
                                               "age",
                                               "/api/",
                                               "api",
                                               "a",
                                               "order",
                                               "orders",
                                               "der",
                                               "ordersx",
                                               "/components/ui/",
                                               "ui",
                                               "",
                                               "order",
                                               "Cart",
                                               "caf\xc3\xa9",
                                               "\xc3\xa9t\xc3\xa9",
                                               "aaa",
                                               "aab"};
  const WordMatcher m(words);
  // One Hits object is reused for every text, so each call to matched depends on begin clearing
  // what the previous text left.
  WordMatcher::Hits hits;
  const std::vector<std::string> texts = {"",
                                          "src/pages/Orders.tsx",
                                          "SRC/API/x.py",
                                          "/components/ui/button",
                                          "ordering",
                                          "Caf\xc3\x89 \xc3\x89T\xc3\x89",
                                          "aaaab",
                                          "aab aaa",
                                          "Cart cart",
                                          "xorders/pages/agex"};
  for (const auto& t : texts) EXPECT_EQ(matched(m, words.size(), t, hits), expected(words, t)) << t;

  // Random texts over a small alphabet hit many partial matches.
  std::mt19937 rng(12345);
  // The capitals 'A' and 'O' check that the ASCII feed folds case itself, since matched hands it
  // the text unlowered.
  const std::string alphabet = "/aAgepsrdoOxuic";
  // The fixed seed keeps every failing text reproducible, and ASSERT stops at the first one so its
  // text is printed.
  for (int round = 0; round < 2000; ++round) {
    std::string t;
    // Lengths run from 0 to 39, so empty texts are drawn as well.
    const int len = static_cast<int>(rng() % 40);
    for (int i = 0; i < len; ++i) t += alphabet[rng() % alphabet.size()];
    ASSERT_EQ(matched(m, words.size(), t, hits), expected(words, t)) << t;
  }
}

TEST(TdWordMatcher, FeedsContinueAcrossPieces) {
  // A word split over two feeds of one text still counts; a new text forgets.
  const std::vector<std::string_view> words = {"cart button", "button"};
  const WordMatcher m(words);
  WordMatcher::Hits hits;
  WordMatcher::State s;
  m.begin(hits, s);
  // "cart button" spans all three feeds: "Cart" in the first, the blank in the second, "Button" in
  // the third.
  EXPECT_TRUE(m.feed_ascii(s, "the Cart", hits) && m.feed_ascii(s, " ", hits) &&
              m.feed_ascii(s, "Button", hits));
  EXPECT_TRUE(m.found(0, hits));
  EXPECT_TRUE(m.found(1, hits));
  m.begin(hits, s);
  // After begin, "cart" alone completes neither word.
  m.feed(s, "cart", hits);
  EXPECT_FALSE(m.found(0, hits));
  EXPECT_FALSE(m.found(1, hits));
  // A non-ASCII byte makes feed_ascii refuse the text, which is the signal matched uses to fall
  // back.
  EXPECT_FALSE(m.feed_ascii(s, "caf\xc3\xa9", hits));
}

}  // namespace
