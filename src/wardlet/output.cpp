// What a command writes down a pipeline, for a shell it is piped into: the
// words of echo or printf, cat's here-document or here-string, the names a
// find lists, and what tee, cat or a filter of find's names passes on. Each
// such command is one row of WRITERS.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/fs.hpp"
#include "common/text.hpp"
#include "wardlet/reader.hpp"

namespace mv::wardlet::detail {

namespace {

enum class Escapes { None, Echo, Printf };

// The backslash escape at t[i] as echo -e (octal after "\0") or printf
// (octal right after the backslash) reads it, appended to `o`; returns the
// position after it. `stop` at "\c": nothing more is written.
std::size_t escape(const std::string& t, std::size_t i, Escapes esc, std::string& o, bool& stop) {
  if (i + 1 >= t.size()) {
    o += '\\';
    return i + 1;
  }
  const char c = t[i + 1];
  auto digits = [&](std::size_t k, std::size_t most, unsigned base) {
    auto [value, n] = escape_digits(t, k, most, base);
    return std::pair{static_cast<char>(value & 0xff), n};
  };
  if (auto value = simple_escape(c)) {
    o += *value;
    return i + 2;
  }
  if (c == 'c') {
    stop = true;
    return t.size();
  }
  if (c == 'x') {
    auto [v, n] = digits(i + 2, 2, 16);
    if (n > 0) {
      o += v;
      return i + 2 + n;
    }
  } else if (esc == Escapes::Echo && c == '0') {
    auto [v, n] = digits(i + 2, 3, 8);
    o += v;
    return i + 2 + n;
  } else if (esc == Escapes::Printf && c >= '0' && c <= '7') {
    auto [v, n] = digits(i + 1, 3, 8);
    o += v;
    return i + 1 + n;
  } else if (esc == Escapes::Printf && (c == '"' || c == '\'')) {
    o += c;
    return i + 2;
  }
  o += '\\';
  return i + 1;
}

// Appends w.text[from, to) to `out`: its substitutions as written (what they
// print is not known), backslash escapes read as `esc` says. False at "\c".
bool emit(Output& out, const Word& w, std::size_t from, std::size_t to, Escapes esc) {
  const Spans& subs = subs_of(w);
  auto sub =
      std::lower_bound(subs.begin(), subs.end(), std::pair<std::size_t, std::size_t>{from, 0});
  for (std::size_t i = from; i < to;) {
    if (sub != subs.end() && sub->first == i) {
      const std::size_t at = out.text.size();
      out.text.append(w.text, i, sub->second - i);
      out.subs.emplace_back(at, out.text.size());
      i = sub->second;
      ++sub;
    } else if (esc != Escapes::None && w.text[i] == '\\') {
      bool stop = false;
      i = escape(w.text, i, esc, out.text, stop);
      if (stop) return false;
    } else {
      out.text += w.text[i++];
    }
  }
  return true;
}

// The names a find lists on its output, as the start paths they begin
// with ("." when it names none); nullopt when it prints anything else.
std::optional<Output> find_listing(const std::vector<Word>& ws, std::size_t k) {
  std::vector<std::size_t> starts;
  for (std::size_t j = find_starts(ws, k + 1, starts); j < ws.size(); ++j) {
    const std::string& t = ws[j].text;
    if (text::one_of(t, {"-printf", "-ls", "-exec", "-execdir", "-ok", "-okdir"}))
      return std::nullopt;
    j += static_cast<std::size_t>(find_primary_values(t));
  }
  Output out;
  out.listing = true;
  out.follows = follows_links(ws, k + 1);
  for (std::size_t s : starts) out.listed.push_back(ws[s]);
  if (starts.empty()) {
    Word dot;
    dot.text = dot.pattern = ".";
    dot.begin = ws[k].begin;
    out.listed.push_back(std::move(dot));
  }
  return out;
}

}  // namespace

std::optional<char> simple_escape(char c) {
  static constexpr std::pair<char, char> SIMPLE[] = {
      {'a', '\a'}, {'b', '\b'}, {'f', '\f'},   {'n', '\n'},   {'r', '\r'},
      {'t', '\t'}, {'v', '\v'}, {'e', '\x1b'}, {'E', '\x1b'}, {'\\', '\\'}};
  for (auto [name, value] : SIMPLE)
    if (name == c) return value;
  return std::nullopt;
}

std::pair<std::uint32_t, std::size_t> escape_digits(std::string_view s, std::size_t k,
                                                    std::size_t most, unsigned base) {
  std::uint32_t value = 0;
  std::size_t count = 0;
  for (; count < most && k + count < s.size(); ++count) {
    const char d = s[k + count];
    const unsigned v = d >= '0' && d <= '9'   ? static_cast<unsigned>(d - '0')
                       : d >= 'a' && d <= 'f' ? static_cast<unsigned>(d - 'a' + 10)
                       : d >= 'A' && d <= 'F' ? static_cast<unsigned>(d - 'A' + 10)
                                              : 99u;
    if (v >= base) break;
    value = value * base + v;
  }
  return {value, count};
}

// The commands whose output is known, by their name as written (the last
// path component): each row's handler returns what the command at ws[k]
// writes, or nullopt when it is not known.
std::span<const WriterRow> writer_rows() {
  static const WriterRow WRITERS[] = {
      {"echo", &Reader::echo_output},
      {"printf", &Reader::printf_output},
      {"find", &Reader::find_output},
      {"tee", &Reader::passes_fed},
      {"cat", &Reader::cat_output},
      // a filter of find's names passes on names that begin with its start
      // paths
      {"grep", &Reader::passes_names},
      {"sort", &Reader::passes_names},
      {"uniq", &Reader::passes_names},
      {"head", &Reader::passes_names},
      {"tail", &Reader::passes_names},
      {"sed", &Reader::passes_names},
      {"awk", &Reader::passes_names},
      {"cut", &Reader::passes_names},
      {"tr", &Reader::passes_names},
  };
  return WRITERS;
}

// What the command at ws[k] writes as it stands, by its row; nullopt for a
// command without one.
std::optional<Output> Reader::literal_output(const SimpleCommand& cmd, std::size_t k) {
  const std::string_view name = fs::after_last_slash(cmd.words[k].text);
  for (const WriterRow& row : writer_rows()) {
    if (row.name != name) continue;
    Output out;
    out.order = order_key(cmd.words[k].begin);
    return (this->*row.writes)(cmd, k, std::move(out));
  }
  return std::nullopt;
}

// echo: its words (its escapes read, as zsh's echo and "echo -e" read them,
// unless "-E" says not to).
std::optional<Output> Reader::echo_output(const SimpleCommand& cmd, std::size_t k, Output out) {
  const std::vector<Word>& ws = cmd.words;
  std::size_t j = k + 1;
  bool newline = true;
  Escapes esc = Escapes::Echo;
  for (; j < ws.size(); ++j) {
    const std::string& t = ws[j].text;
    if (t.size() < 2 || t[0] != '-' || t.find_first_not_of("neE", 1) != std::string::npos) break;
    for (char c : std::string_view(t).substr(1)) {
      if (c == 'n') newline = false;
      esc = c == 'E' ? Escapes::None : c == 'e' ? Escapes::Echo : esc;
    }
  }
  for (std::size_t first = j; j < ws.size(); ++j) {
    if (j > first) out.text += ' ';
    if (!emit(out, ws[j], 0, ws[j].text.size(), esc)) return out;
  }
  if (newline) out.text += '\n';
  return out;
}

std::optional<Output> Reader::find_output(const SimpleCommand& cmd, std::size_t k, Output) {
  return find_listing(cmd.words, k);
}

// tee: what it is fed.
std::optional<Output> Reader::passes_fed(const SimpleCommand&, std::size_t, Output) {
  if (fed_) return std::move(*fed_);
  return std::nullopt;
}

// A filter: the names a find listed into it.
std::optional<Output> Reader::passes_names(const SimpleCommand&, std::size_t, Output) {
  if (fed_ && fed_->listing) return std::move(*fed_);
  return std::nullopt;
}

// cat with no file operand: its here-document or here-string, else what it
// is fed.
std::optional<Output> Reader::cat_output(const SimpleCommand& cmd, std::size_t k, Output out) {
  const std::vector<Word>& ws = cmd.words;
  for (std::size_t j = k + 1; j < ws.size(); ++j)
    if (ws[j].text != "-") return std::nullopt;
  for (auto r = cmd.redirections.rbegin(); r != cmd.redirections.rend(); ++r) {
    if (r->kind == RedirKind::HereDoc) {
      out.heredoc = r->heredoc;
      return out;
    }
    if (r->kind == RedirKind::HereString) {
      emit(out, r->target, 0, r->target.text.size(), Escapes::None);
      out.text += '\n';
      return out;
    }
  }
  if (fed_) return std::move(*fed_);
  return std::nullopt;
}

// printf: its format used again while arguments are left, each conversion
// taking the next one as written ("%b" with its escapes read). Each use of
// the format spends its length of the budget; past it, the text is unread.
std::optional<Output> Reader::printf_output(const SimpleCommand& cmd, std::size_t k, Output out) {
  const std::vector<Word>& ws = cmd.words;
  std::size_t j = k + 1;
  if (j < ws.size() && ws[j].text == "-v") return std::nullopt;  // into a variable
  if (j < ws.size() && ws[j].text == "--") ++j;
  if (j >= ws.size()) return std::nullopt;
  const Word& format = ws[j];
  const std::string& f = format.text;
  const Spans& subs = subs_of(format);
  std::size_t arg = j + 1;
  for (;;) {
    const std::size_t first_arg = arg;
    if (!spend(f.size() + 1)) {
      unread();
      return std::nullopt;
    }
    auto sub = subs.begin();
    for (std::size_t i = 0; i < f.size();) {
      while (sub != subs.end() && sub->first < i) ++sub;
      if (sub != subs.end() && sub->first == i) {
        emit(out, format, i, sub->second, Escapes::None);
        i = sub->second;
      } else if (f[i] == '\\') {
        bool stop = false;
        i = escape(f, i, Escapes::Printf, out.text, stop);
        if (stop) return out;
      } else if (f[i] == '%' && i + 1 < f.size() && f[i + 1] == '%') {
        out.text += '%';
        i += 2;
      } else if (f[i] == '%') {
        // flags, width and precision, then the conversion
        i = f.find_first_not_of("-+ #0123456789.*'", i + 1);
        if (i == std::string::npos) i = f.size();
        const bool b = i < f.size() && f[i] == 'b';
        if (i < f.size()) ++i;
        if (arg < ws.size()) {
          if (!emit(out, ws[arg], 0, ws[arg].text.size(), b ? Escapes::Echo : Escapes::None))
            return out;
          ++arg;
        }
      } else {
        out.text += f[i++];
      }
    }
    if (arg == first_arg || arg >= ws.size()) return out;
  }
}

}  // namespace mv::wardlet::detail
