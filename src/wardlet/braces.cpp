// Brace expansion: sequences ("{1..3}", "{a..e}", "{01..10..2}") and
// comma lists ("src/{a,b}.py"), nested and several in a word, as bash
// expands them before it reads the words.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wardlet/reader.hpp"

namespace mv::wardlet::detail {

namespace {

// The words of a sequence expression's inside ("1..5", "a..e", "10..0..2",
// "01..10"); nullopt when it is none. More than `limit`: one word, empty.
std::optional<std::vector<std::string>> sequence(std::string_view body, std::size_t limit) {
  std::vector<std::string_view> parts;
  for (std::size_t k; (k = body.find("..")) != std::string_view::npos;) {
    parts.push_back(body.substr(0, k));
    body.remove_prefix(k + 2);
  }
  parts.push_back(body);
  if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
  auto integer = [](std::string_view t) -> std::optional<std::int64_t> {
    std::string_view digits = t.starts_with("-") ? t.substr(1) : t;
    if (digits.empty() || digits.size() > 15) return std::nullopt;
    std::int64_t v = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    return t.starts_with("-") ? -v : v;
  };
  std::int64_t step = 1;
  if (parts.size() == 3) {
    auto s = integer(parts[2]);
    if (!s) return std::nullopt;
    step = *s < 0 ? -*s : *s;
    if (step == 0) step = 1;
  }
  std::int64_t from, to;
  bool letters = false;
  std::size_t width = 0;
  if (auto a = integer(parts[0]), b = integer(parts[1]); a && b) {
    from = *a;
    to = *b;
    for (std::string_view t : {parts[0], parts[1]}) {
      std::string_view digits = t.starts_with("-") ? t.substr(1) : t;
      if (digits.size() > 1 && digits[0] == '0') width = std::max(parts[0].size(), parts[1].size());
    }
  } else if (parts[0].size() == 1 && parts[1].size() == 1 &&
             std::isalpha(static_cast<unsigned char>(parts[0][0])) &&
             std::isalpha(static_cast<unsigned char>(parts[1][0]))) {
    from = parts[0][0];
    to = parts[1][0];
    letters = true;
  } else {
    return std::nullopt;
  }
  const std::int64_t span = from <= to ? to - from : from - to;
  if (span / step + 1 > static_cast<std::int64_t>(limit)) return std::vector<std::string>{};
  std::vector<std::string> out;
  for (std::int64_t v = from, k = 0; k <= span / step; ++k, v += from <= to ? step : -step) {
    if (letters) {
      out.emplace_back(1, static_cast<char>(v));
      continue;
    }
    std::string digits = std::to_string(v < 0 ? -v : v);
    const std::size_t sign = v < 0 ? 1 : 0;
    if (digits.size() + sign < width) digits.insert(0, width - digits.size() - sign, '0');
    out.push_back((v < 0 ? "-" : "") + digits);
  }
  return out;
}

// One alternative of a brace group: its text and pattern, with the marks
// inside it at their places in these.
struct Alternative {
  std::string text, pattern;
  std::vector<BraceMark> marks;
};

// The first brace group of a word that expands: the indices of its "{" and
// "}" among the word's marks, and its alternatives; `too_many` when it has
// more than the limit.
struct Group {
  std::size_t open = 0, close = 0;
  std::vector<Alternative> alternatives;
  bool too_many = false;
};

// The first "{" that has a matching "}" with a "," at its level, or a
// sequence inside; nullopt when no group expands.
std::optional<Group> find_group(const Word& w, std::size_t limit) {
  const std::vector<BraceMark>& marks = w.marks->braces;
  for (std::size_t open = 0; open < marks.size(); ++open) {
    if (marks[open].c != '{') continue;
    int level = 0;
    // the group's "{", its commas at its own level, then its "}"
    std::vector<std::size_t> cuts{open};
    for (std::size_t close = open + 1; close < marks.size(); ++close) {
      const char c = marks[close].c;
      if (c == '{') {
        ++level;
      } else if (c == '}') {
        if (level > 0) {
          --level;
          continue;
        }
        Group group{open, close, {}, false};
        if (cuts.size() > 1) {
          cuts.push_back(close);
          if (cuts.size() - 1 > limit) {
            group.too_many = true;
            return group;
          }
          for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
            const BraceMark& from = marks[cuts[k]];
            const BraceMark& to = marks[cuts[k + 1]];
            Alternative alt;
            alt.text = w.text.substr(from.text_at + 1, to.text_at - from.text_at - 1);
            alt.pattern =
                w.pattern.substr(from.pattern_at + 1, to.pattern_at - from.pattern_at - 1);
            for (std::size_t inner = cuts[k] + 1; inner < cuts[k + 1]; ++inner)
              alt.marks.push_back({marks[inner].text_at - from.text_at - 1,
                                   marks[inner].pattern_at - from.pattern_at - 1, marks[inner].c});
            group.alternatives.push_back(std::move(alt));
          }
          return group;
        }
        if (close == open + 1) {
          const std::string_view inside = std::string_view(w.text).substr(
              marks[open].text_at + 1, marks[close].text_at - marks[open].text_at - 1);
          if (auto items = sequence(inside, limit)) {
            group.too_many = items->empty();
            for (auto& item : *items) group.alternatives.push_back({item, item, {}});
            return group;
          }
        }
        break;
      } else if (level == 0) {
        cuts.push_back(close);
      }
    }
  }
  return std::nullopt;
}

// The word as written, its braces no longer marks.
Word unexpanded(const Word& w) {
  Word x = w;
  x.marks = std::make_shared<Marks>();
  x.marks->subs = subs_of(w);
  return x;
}

// The word that stands for too many: the pattern of what comes before the
// "{" at `open`, followed by "*".
std::vector<Word> front_pattern(const Word& w, const BraceMark& open, bool& too_many) {
  Word x;
  x.begin = w.begin;
  x.quoted = w.quoted;
  x.text = w.text.substr(0, open.text_at) + "*";
  x.pattern = w.pattern.substr(0, open.pattern_at) + "*";
  x.glob = true;
  x.wide = true;
  too_many = true;
  return {std::move(x)};
}

// Front + alternative + back for each alternative of `group`, each expanded
// again.
std::vector<Word> splice(const Word& w, const Group& group, std::size_t limit, bool& too_many) {
  const std::vector<BraceMark>& marks = w.marks->braces;
  const BraceMark& open = marks[group.open];
  const BraceMark& close = marks[group.close];
  std::vector<Word> out;
  for (const Alternative& alt : group.alternatives) {
    Word x;
    x.quoted = w.quoted;
    x.begin = w.begin;
    x.text = w.text.substr(0, open.text_at) + alt.text + w.text.substr(close.text_at + 1);
    x.pattern =
        w.pattern.substr(0, open.pattern_at) + alt.pattern + w.pattern.substr(close.pattern_at + 1);
    // the marks of the new text, at their new places
    for (std::size_t b = 0; b < group.open; ++b) marks_of(x).braces.push_back(marks[b]);
    for (const BraceMark& inner : alt.marks)
      marks_of(x).braces.push_back(
          {inner.text_at + open.text_at, inner.pattern_at + open.pattern_at, inner.c});
    // how much shorter the back now begins
    const std::int64_t text_shift = static_cast<std::int64_t>(close.text_at) + 1 - open.text_at -
                                    static_cast<std::int64_t>(alt.text.size());
    const std::int64_t pattern_shift = static_cast<std::int64_t>(close.pattern_at) + 1 -
                                       open.pattern_at -
                                       static_cast<std::int64_t>(alt.pattern.size());
    for (std::size_t b = group.close + 1; b < marks.size(); ++b)
      marks_of(x).braces.push_back({static_cast<std::uint32_t>(marks[b].text_at - text_shift),
                                    static_cast<std::uint32_t>(marks[b].pattern_at - pattern_shift),
                                    marks[b].c});
    for (const auto& [from, to] : subs_of(w))
      if (to <= open.text_at) marks_of(x).subs.emplace_back(from, to);
    bool inner_too_many = false;
    std::vector<Word> words = expand_braces(x, limit, inner_too_many);
    if (inner_too_many) return front_pattern(w, open, too_many);
    for (Word& y : words) {
      if (out.size() >= limit) return front_pattern(w, open, too_many);
      y.glob = has_unescaped_glob(y.pattern);
      out.push_back(std::move(y));
    }
  }
  return out;
}

}  // namespace

std::vector<Word> expand_braces(const Word& w, std::size_t limit, bool& too_many) {
  if (!has_braces(w)) return {w};
  const std::vector<BraceMark>& marks = w.marks->braces;
  // Without a "," or a sequence's ".." nothing expands.
  if (std::none_of(marks.begin(), marks.end(), [](const BraceMark& b) { return b.c == ','; }) &&
      w.text.find("..") == std::string::npos)
    return {unexpanded(w)};
  if (marks.size() > 4 * limit) return front_pattern(w, marks[0], too_many);  // marks[0] is a "{"
  std::optional<Group> group = find_group(w, limit);
  if (!group) return {unexpanded(w)};
  if (group->too_many) return front_pattern(w, marks[group->open], too_many);
  return splice(w, *group, limit, too_many);
}

}  // namespace mv::wardlet::detail
