// Shell syntax: lists and pipelines, here-documents, comments, words with
// their quotes and escapes, "$", substitutions, arithmetic and
// redirections. Each simple command is handed on as soon as it is read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/text.hpp"
#include "wardlet/reader.hpp"

namespace mv::wardlet::detail {

// Reads commands until the end of the text, or until `close` (")" or "`")
// at this level; returns the position after it. A command of a pipeline or
// one sent to the background runs in a shell of its own: a cd there moves
// nothing for the commands after it.
std::size_t Reader::list(std::size_t i, char close) {
  const std::size_t n = s_.size();
  bool after_pipe = false;
  while (i < n) {
    i = skip_blanks(i);
    if (i >= n) break;
    const char c = s_[i];
    if (close && c == close) return i + 1;
    if (c == '\n') {
      i = heredoc_bodies(i + 1);
      after_pipe = false;
    } else if (c == ';') {
      ++i;
      after_pipe = false;
    } else if (c == '&' || c == '|') {
      if (i + 1 < n && s_[i + 1] == c) {
        i += 2;
        after_pipe = false;
      } else {
        after_pipe = c == '|';
        ++i;
        if (after_pipe && i < n && s_[i] == '&') ++i;
      }
    } else if (c == '(') {
      output_.reset();
      if (arithmetic_command(i)) {
        i = arithmetic(i + 2, 1);
      } else {
        // what the subshell writes goes to the command it is piped into,
        // or on to the group around it
        Output written;
        i = nested(i + 1, ')', &written);
        const std::size_t k = skip_blanks(i);
        if (k < n && s_[k] == '|' && !(k + 1 < n && s_[k + 1] == '|'))
          output_ = std::move(written);
        else if (Output* into = collector())
          collect(*into, std::move(written));
      }
      after_pipe = false;
    } else if (c == ')') {
      ++i;  // closes nothing at this level
    } else if (c == '#') {
      i = line_end(i);
    } else {
      auto outer_dirs = run_.dirs;
      // what the command before the pipe wrote, when it is known
      std::optional<Output> fed;
      if (after_pipe) fed = std::move(output_);
      output_.reset();
      fed_ = fed ? &*fed : nullptr;
      i = simple_command(i, close);
      fed_ = nullptr;
      const std::size_t k = skip_blanks(i);
      const bool piped =
          k < n && ((s_[k] == '|' && !(k + 1 < n && s_[k + 1] == '|')) ||
                    (s_[k] == '&' && !(k + 1 < n && (s_[k + 1] == '&' || s_[k + 1] == '>'))));
      if (after_pipe || piped) run_.dirs = std::move(outer_dirs);
      after_pipe = false;
    }
  }
  return n;
}

// The end of a substitution at i that was read already, or 0.
std::size_t Reader::skipped(std::size_t i) const {
  if (!skips_) return 0;
  auto it =
      std::lower_bound(skips_->begin(), skips_->end(), std::pair<std::size_t, std::size_t>{i, 0});
  return it != skips_->end() && it->first == i ? it->second : 0;
}

std::size_t Reader::line_end(std::size_t i) const {
  std::size_t k = s_.find('\n', i);
  return k == std::string_view::npos ? s_.size() : k;
}

// Blanks, and backslash-newline continuations.
std::size_t Reader::skip_blanks(std::size_t i) const {
  for (;;) {
    if (i < s_.size() && is_blank(s_[i])) {
      ++i;
    } else if (i + 1 < s_.size() && s_[i] == '\\' && s_[i + 1] == '\n') {
      i += 2;
    } else {
      return i;
    }
  }
}

// The bodies of the here-documents opened on the line that just ended, from
// i: data up to each delimiter line, or, for a shell, its commands.
std::size_t Reader::heredoc_bodies(std::size_t i) {
  std::vector<Heredoc> docs;
  docs.swap(pending_);
  for (const Heredoc& h : docs) {
    const std::size_t start = i;
    std::size_t body_end = s_.size();
    while (i < s_.size()) {
      std::size_t e = line_end(i);
      std::string_view line = s_.substr(i, e - i);
      if (h.strip_tabs)
        while (!line.empty() && line[0] == '\t') line.remove_prefix(1);
      const std::size_t line_start = i;
      i = e < s_.size() ? e + 1 : e;
      if (line == h.delimiter) {
        body_end = line_start;
        break;
      }
    }
    if (depth_ + 1 >= MAX_DEPTH) {
      if (h.commands || !h.quoted) unread();
      continue;
    }
    Reader inner(s_.substr(0, body_end), run_, depth_ + 1, order_, skips_);
    if (h.commands) {
      auto outer_dirs = run_.dirs;
      ++run_.read_again;
      inner.list(start, 0);
      --run_.read_again;
      run_.dirs = std::move(outer_dirs);
    } else if (!h.quoted) {
      inner.substitutions(start);
    }
  }
  return i;
}

// The body of a here-document with an unquoted delimiter, from i: data,
// but the shell runs the substitutions in it first.
void Reader::substitutions(std::size_t i) {
  Word data;
  while (i < s_.size()) {
    if (s_[i] == '\\') {
      i += 2;
    } else if (s_[i] == '$') {
      i = dollar(i, data);
    } else if (s_[i] == '`') {
      i = backquote(i, data);
    } else {
      ++i;
    }
    data.text.clear();
    data.pattern.clear();
    data.marks.reset();
  }
}

// Commands inside "(", "$(", "<(" or backquotes, up to `close`: a shell of
// their own; what they write is collected in `sink` when given. Beyond the
// depth limit the text is stepped over to its balancing close, unread.
std::size_t Reader::nested(std::size_t i, char close, Output* sink) {
  if (depth_ + 1 >= MAX_DEPTH) {
    unread();
    if (sink) sink->lost = true;
    return step_over(i, close);
  }
  auto outer_dirs = run_.dirs;
  Reader inner(s_, run_, depth_ + 1, order_, skips_);
  inner.sink_ = sink;
  std::size_t end = inner.list(i, close);
  pending_.insert(pending_.end(), inner.pending_.begin(), inner.pending_.end());
  run_.dirs = std::move(outer_dirs);
  return end;
}

// Where what a command writes goes when it is not piped on: the innermost
// group being collected, if any.
Output* Reader::collector() {
  if (groups_unkept_) return nullptr;
  return groups_.empty() ? sink_ : &groups_.back().out;
}

// Appends what one command (or group) wrote to what its group wrote, within
// the budget. Only literal text is kept: a here-document or find's names
// mixed with other output are not followed.
void Reader::collect(Output& into, Output part) {
  into.lost = into.lost || part.lost;
  if (part.heredoc || part.listing || part.text.empty()) return;
  if (!spend(part.text.size())) {
    into.lost = true;
    return;
  }
  if (into.text.empty() && into.subs.empty()) into.order = part.order;
  const std::size_t at = into.text.size();
  into.text += part.text;
  for (const auto& [a, b] : part.subs) into.subs.emplace_back(at + a, at + b);
}

// A text a shell reads again as commands ("sh -c", "eval", a here-string),
// within the budget; `scope`: in a shell of its own.
void Reader::read_text(std::string text, Spans subs, std::size_t order, bool scope) {
  // its bytes, and the words it may make
  const std::size_t blanks = static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return is_blank(c) || c == '\n'; }));
  if (depth_ + 1 >= MAX_DEPTH || !spend(text.size() + blanks * sizeof(Word))) {
    unread();
    return;
  }
  run_.texts.push_back(std::move(text));
  run_.text_subs.push_back(std::move(subs));
  auto outer_dirs = run_.dirs;
  // (a shell of its own starts with a stack of its own)
  if (scope) forget_stack();
  Reader inner(run_.texts.back(), run_, depth_ + 1, order, &run_.text_subs.back());
  ++run_.read_again;
  inner.list(0, 0);
  --run_.read_again;
  if (scope) run_.dirs = std::move(outer_dirs);
}

std::size_t Reader::step_over(std::size_t i, char close) const {
  int level = 1;
  const char open = close == ')' ? '(' : '\0';
  for (; i < s_.size(); ++i) {
    if (s_[i] == '\\') {
      ++i;
    } else if (open && s_[i] == open) {
      ++level;
    } else if (s_[i] == close && --level == 0) {
      return i + 1;
    }
  }
  return s_.size();
}

// "${...}" is stepped over as it is written.
std::size_t Reader::balanced(std::size_t i, char open, char close, Word& w) const {
  int level = 0;
  const std::size_t start = i;
  for (; i < s_.size(); ++i) {
    if (s_[i] == '\\') {
      ++i;
    } else if (s_[i] == open) {
      ++level;
    } else if (s_[i] == close && --level <= 0) {
      ++i;
      break;
    }
  }
  i = std::min(i, s_.size());
  w.text.append(s_.substr(start, i - start));
  w.pattern.append(s_.substr(start, i - start));
  return i;
}

// An arithmetic expansion from after its "$((" to after its "))": the
// command substitutions inside it run.
std::size_t Reader::arithmetic(std::size_t i, int depth) {
  if (depth_ + depth >= MAX_DEPTH) {
    unread();
    return std::min(step_over(i, ')') + 1, s_.size());
  }
  const std::size_t n = s_.size();
  int level = 0;
  while (i < n) {
    const char c = s_[i];
    if (c == '\\') {
      i += 2;
    } else if (c == '$' && i + 1 < n && s_[i + 1] == '(') {
      if (std::size_t end = skipped(i)) {
        i = end;
      } else if (i + 2 < n && s_[i + 2] == '(') {
        i = arithmetic(i + 3, depth + 1);
      } else {
        i = nested(i + 2, ')');
      }
    } else if (c == '`') {
      std::size_t end = skipped(i);
      i = end ? end : nested(i + 1, '`');
    } else if (c == '(') {
      ++level;
      ++i;
    } else if (c == ')') {
      if (level-- == 0) return i + 1 < n && s_[i + 1] == ')' ? i + 2 : i + 1;
      ++i;
    } else {
      ++i;
    }
  }
  return n;
}

// Whether the "((" at i opens an arithmetic command ("(( n = 1 << 2 ))"),
// not two subshells ("((cd a); rm b)"): its first parenthesis closes right
// before the second does, with no command separator on the way.
bool Reader::arithmetic_command(std::size_t i) const {
  if (i + 1 >= s_.size() || s_[i + 1] != '(') return false;
  int level = 0;
  for (std::size_t k = i + 2; k < s_.size(); ++k) {
    const char c = s_[k];
    if (c == '(') {
      ++level;
    } else if (c == ')') {
      if (level-- == 0) return k + 1 < s_.size() && s_[k + 1] == ')';
    } else if (c == ';' || c == '\n' || c == '&' || c == '|' || c == '\'' || c == '"') {
      // "&&", "||" and quotes are rare in arithmetic and common in commands
      return false;
    }
  }
  return false;
}

void Reader::add_sub(Word& w, std::size_t from, std::size_t to) {
  const std::size_t t = w.text.size();
  w.text.append(s_.substr(from, to - from));
  w.pattern.append(s_.substr(from, to - from));
  marks_of(w).subs.emplace_back(t, w.text.size());
}

// A backquoted substitution at i.
std::size_t Reader::backquote(std::size_t i, Word& w) {
  std::size_t end = skipped(i);
  if (!end) end = nested(i + 1, '`');
  add_sub(w, i, end);
  return end;
}

// A "$" at i inside or outside double quotes: substitutions are read as
// commands, the rest is kept as written.
std::size_t Reader::dollar(std::size_t i, Word& w) {
  const std::size_t n = s_.size();
  if (i + 1 < n && s_[i + 1] == '(') {
    std::size_t end = skipped(i);
    if (!end) end = i + 2 < n && s_[i + 2] == '(' ? arithmetic(i + 3, 1) : nested(i + 2, ')');
    add_sub(w, i, end);
    w.quoted = true;  // not a literal path
    return end;
  }
  if (i + 1 < n && s_[i + 1] == '{') {
    w.text += '$';
    w.pattern += '$';
    return balanced(i + 1, '{', '}', w);
  }
  w.text += '$';
  w.pattern += '$';
  return i + 1;
}

void Reader::add_char(Word& w, char c, bool quoted) {
  if (!quoted && (c == '{' || ((c == ',' || c == '}') && has_braces(w))))
    marks_of(w).braces.push_back({static_cast<std::uint32_t>(w.text.size()),
                                  static_cast<std::uint32_t>(w.pattern.size()), c});
  w.text += c;
  if (quoted && (is_glob_char(c) || c == '\\' || c == ']')) w.pattern += '\\';
  if (!quoted && is_glob_char(c)) w.glob = true;
  w.pattern += c;
}

// One word from i (not a blank, an operator or the end).
std::size_t Reader::word(std::size_t i, char close, Word& w) {
  w.begin = i;
  const std::size_t n = s_.size();
  while (i < n && !is_meta(s_[i]) && !(close == '`' && s_[i] == '`')) {
    const char c = s_[i];
    if (c == '\'') {
      w.quoted = true;
      for (++i; i < n && s_[i] != '\''; ++i) add_char(w, s_[i], true);
      if (i < n) ++i;
    } else if (c == '$' && i + 1 < n && s_[i + 1] == '\'') {
      i = ansi_c(i + 2, w);
    } else if (c == '$' && i + 1 < n && s_[i + 1] == '"') {
      ++i;  // locale quoting, $"...": the double-quoted text (no catalogue translates it)
    } else if (c == '"') {
      w.quoted = true;
      for (++i; i < n && s_[i] != '"';) {
        if (s_[i] == '\\' && i + 1 < n &&
            (s_[i + 1] == '"' || s_[i + 1] == '\\' || s_[i + 1] == '$' || s_[i + 1] == '`' ||
             s_[i + 1] == '\n')) {
          if (s_[i + 1] != '\n') add_char(w, s_[i + 1], true);
          i += 2;
        } else if (s_[i] == '$') {
          i = dollar(i, w);
        } else if (s_[i] == '`') {
          i = backquote(i, w);
        } else {
          add_char(w, s_[i++], true);
        }
      }
      if (i < n) ++i;
    } else if (c == '\\') {
      if (i + 1 >= n) {
        ++i;
      } else if (s_[i + 1] == '\n') {
        i += 2;  // continuation
      } else {
        w.quoted = true;
        add_char(w, s_[i + 1], true);
        i += 2;
      }
    } else if (c == '$') {
      i = dollar(i, w);
    } else if (c == '`') {
      w.quoted = true;
      i = backquote(i, w);
    } else {
      add_char(w, c, false);
      ++i;
    }
  }
  return i;
}

// The body of ANSI-C quoting ("$'...'") from i, its escapes read as bash
// reads them; returns the position after its closing quote. A NUL ends
// what the word gets of it.
std::size_t Reader::ansi_c(std::size_t i, Word& w) {
  w.quoted = true;
  const std::size_t n = s_.size();
  bool ended = false;
  auto put = [&](char c) {
    if (c == '\0') ended = true;
    if (!ended) add_char(w, c, true);
  };
  while (i < n && s_[i] != '\'') {
    if (s_[i] != '\\' || i + 1 >= n) {
      put(s_[i++]);
      continue;
    }
    const char e = s_[i + 1];
    i += 2;
    if (auto value = simple_escape(e)) {
      put(*value);
    } else if (e == '\'' || e == '"' || e == '?') {
      put(e);
    } else if (e >= '0' && e <= '7') {
      auto [v, count] = escape_digits(s_, i - 1, 3, 8);
      put(static_cast<char>(v & 0xff));
      i += count - 1;
    } else if (e == 'x' || e == 'u' || e == 'U') {
      auto [v, count] = escape_digits(s_, i, e == 'x' ? 2 : e == 'u' ? 4 : 8, 16);
      if (count == 0) {
        put('\\');
        put(e);
      } else if (e == 'x') {
        put(static_cast<char>(v & 0xff));
      } else {
        std::string bytes;
        text::append_utf8(bytes, static_cast<char32_t>(v));
        for (char b : bytes) put(b);
      }
      i += count;
    } else if (e == 'c' && i < n && s_[i] != '\'') {
      put(static_cast<char>(s_[i++] & 0x1f));  // a control character
    } else {
      put('\\');
      put(e);
    }
  }
  return i < n ? i + 1 : i;
}

// A redirection operator at i (a descriptor number already read) and the
// word it names.
std::size_t Reader::redirection(std::size_t i, char close, SimpleCommand& cmd) {
  const std::size_t n = s_.size();
  RedirKind kind = RedirKind::Other;
  bool dup = false;
  if (s_[i] == '&') {  // &> and &>>
    i += 2;
    if (i < n && s_[i] == '>') {
      ++i;
      kind = RedirKind::Append;
    } else {
      kind = RedirKind::Overwrite;
    }
  } else if (s_[i] == '>') {
    ++i;
    if (i < n && s_[i] == '(') return nested(i + 1, ')');  // process substitution
    if (i < n && s_[i] == '>') {
      ++i;
      kind = RedirKind::Append;
    } else if (i < n && s_[i] == '|') {
      ++i;
      kind = RedirKind::Overwrite;
    } else if (i < n && s_[i] == '&') {
      ++i;
      dup = true;
    } else {
      kind = RedirKind::Overwrite;
    }
  } else {  // <
    ++i;
    if (i < n && s_[i] == '(') return nested(i + 1, ')');
    if (i + 1 < n && s_[i] == '<' && s_[i + 1] == '<') {
      i += 2;  // a here-string: its word is data, or a shell's commands
      kind = RedirKind::HereString;
    } else if (i < n && s_[i] == '<') {
      ++i;
      bool strip = i < n && s_[i] == '-';
      if (strip) ++i;
      i = skip_blanks(i);
      Word d;
      if (i < n && !is_meta(s_[i])) i = word(i, close, d);
      pending_.push_back({d.text, strip, d.quoted});
      Redirection r;
      r.kind = RedirKind::HereDoc;
      r.heredoc = pending_.size() - 1;
      cmd.redirections.push_back(std::move(r));
      return i;
    } else if (i < n && s_[i] == '>') {
      ++i;
      kind = RedirKind::Append;  // "<>" opens it for reading and writing
    } else if (i < n && s_[i] == '&') {
      ++i;
    }
  }
  i = skip_blanks(i);
  if (i >= n || is_meta(s_[i]) || (close == '`' && s_[i] == '`')) return i;
  Word target;
  i = word(i, close, target);
  if (dup) {
    // ">&2" and ">&-" duplicate or close a descriptor; ">&file" writes file
    const std::string& t = target.text;
    if (!t.empty() && t != "-" &&
        !std::all_of(t.begin(), t.end(), [](char d) { return d >= '0' && d <= '9'; }))
      kind = RedirKind::Overwrite;
  }
  Redirection r;
  r.kind = kind;
  r.target = std::move(target);
  cmd.redirections.push_back(std::move(r));
  return i;
}

std::size_t Reader::simple_command(std::size_t i, char close) {
  SimpleCommand cmd;
  const std::size_t n = s_.size();
  for (;;) {
    i = skip_blanks(i);
    if (i >= n) break;
    const char c = s_[i];
    if (close == '`' && c == '`') break;
    if (c == '\n' || c == ';' || c == '|' || c == '(' || c == ')') break;
    if (c == '&' && !(i + 1 < n && s_[i + 1] == '>')) break;
    if (c == '#') {
      i = line_end(i);
      break;
    }
    if (c == '<' || c == '>' || c == '&') {
      i = redirection(i, close, cmd);
      continue;
    }
    // a descriptor number right before a redirection is no word
    std::size_t d = i;
    while (d < n && s_[d] >= '0' && s_[d] <= '9') ++d;
    if (d > i && d < n && (s_[d] == '<' || s_[d] == '>')) {
      i = redirection(d, close, cmd);
      continue;
    }
    Word w;
    std::size_t end = word(i, close, w);
    if (end == i) {  // never loop in place
      ++i;
      continue;
    }
    i = end;
    if (!has_braces(w)) {
      cmd.words.push_back(std::move(w));
    } else {
      // a brace expression makes words; each costs its length. Past the
      // budget it stands for its fixed front as a pattern, which may hide
      // a command or an option: unread.
      const bool afforded = spend(w.text.size() * MAX_BRACE_WORDS);
      bool too_many = false;
      for (Word& x : expand_braces(w, afforded ? MAX_BRACE_WORDS : 1, too_many))
        cmd.words.push_back(std::move(x));
      if (too_many && !afforded) unread();
    }
  }
  const std::size_t k = skip_blanks(i);
  piped_on_ = k < n && s_[k] == '|' && !(k + 1 < n && s_[k + 1] == '|');
  analyse(cmd);
  piped_on_ = false;
  return i;
}

}  // namespace mv::wardlet::detail
