// Usage and help texts as argparse formats them, and the quoting of values
// in error messages.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/argparse_internal.hpp"
#include "common/text.hpp"

namespace mv::args {

namespace detail {

namespace {

// Decodes UTF-8 into code points for width counting and wrapping. Each ill-formed byte becomes one
// U+FFFD and is counted as one character, so a bad byte never shifts or drops later text.
std::u32string to_u32(std::string_view s) {
  std::u32string out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = text::seq_len(s, i);
    if (n == 0) {  // ill-formed byte: shown as U+FFFD in help texts
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    std::size_t j = i;
    // next_cp moves j past the whole sequence, and i resumes there.
    out.push_back(text::next_cp(s, j));
    i = j;
  }
  return out;
}

std::string to_utf8(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) text::append_utf8(out, c);
  return out;
}

// Width is the number of code points, not display columns, so a wide character counts as one and a
// combining mark counts as its own column.
std::size_t width_of(std::string_view s) { return to_u32(s).size(); }

// Space plus the control range 9..13: tab, newline, vertical tab, form feed and carriage return.
bool is_ascii_space(char32_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// ---------------------------------------------------------------------------
// textwrap.wrap with Python's defaults (break_on_hyphens, break_long_words,
// drop_whitespace), after argparse collapsed ASCII white space.
// ---------------------------------------------------------------------------
// [^\d\W]: word characters other than digits ("_" included).
bool is_letter(char32_t c) { return text::is_word(c) && !is_digit_char(c); }
// [\w!"'&.,?]
bool is_word_punct(char32_t c) {
  return text::is_word(c) || c == '!' || c == '"' || c == '\'' || c == '&' || c == '.' ||
         c == ',' || c == '?';
}

// Cuts the text into chunks whose concatenation gives t back: whitespace runs, hyphen runs of two
// or more between words, and other runs that may end just after a hyphen. For example "x--y" gives
// "x", "--", "y", and "well-known" gives "well-", "known".
std::vector<std::u32string> wrap_chunks_split(const std::u32string& t) {
  std::vector<std::u32string> chunks;
  const std::size_t n = t.size();
  // Positions past the end read as 0, which fails every letter test, so the lookaheads near the
  // end of the text stay in range.
  auto at = [&](std::size_t k) -> char32_t { return k < n ? t[k] : 0; };
  auto dash_run_then_word = [&](std::size_t k) {
    std::size_t m = k;
    while (m < n && t[m] == '-') ++m;
    return m - k >= 2 && m < n && text::is_word(t[m]);
  };
  std::size_t pos = 0;
  while (pos < n) {
    std::size_t end;
    if (is_ascii_space(t[pos])) {
      end = pos;
      while (end < n && is_ascii_space(t[end])) ++end;
    } else if (pos > 0 && is_word_punct(t[pos - 1]) && dash_run_then_word(pos)) {
      end = pos;  // an em-dash made of hyphens between words
      while (end < n && t[end] == '-') ++end;
    } else {
      end = pos + 1;
      for (;;) {
        // a hyphenated word breaks after its hyphen
        if (at(end) == '-' && end >= 2 &&
            ((is_letter(t[end - 2]) && is_letter(t[end - 1])) ||
             (end >= 3 && is_letter(t[end - 3]) && t[end - 2] == '-' && is_letter(t[end - 1]))) &&
            is_letter(at(end + 1)) &&
            (is_letter(at(end + 2)) || (at(end + 2) == '-' && is_letter(at(end + 3))))) {
          ++end;
          break;
        }
        // A word chunk stops at whitespace or at the end of the text.
        if (end >= n || is_ascii_space(t[end])) break;
        // Stop before a hyphen run that will become its own chunk on the next pass.
        if (is_word_punct(t[end - 1]) && dash_run_then_word(end)) break;
        ++end;
      }
    }
    chunks.push_back(t.substr(pos, end - pos));
    pos = end;
  }
  return chunks;
}

// An empty string counts as all space.
bool all_space(const std::u32string& s) {
  for (char32_t c : s)
    if (!is_ascii_space(c)) return false;
  return true;
}

// Greedy wrapping: each line takes whole chunks while their total length stays within width code
// points. Only a chunk longer than a full line is cut.
std::vector<std::string> textwrap(std::string_view text_in, int width_in) {
  // argparse first turns every run of ASCII white space into one space.
  std::string collapsed;
  bool pending = false;
  for (char ch : text_in) {
    if (ch == ' ' || (ch >= '\t' && ch <= '\r')) {
      pending = true;
    } else {
      // Leading whitespace is dropped because nothing has been written yet, and trailing
      // whitespace because pending is never flushed, so collapsed has no space at either end.
      if (pending && !collapsed.empty()) collapsed += ' ';
      pending = false;
      collapsed += ch;
    }
  }
  std::vector<std::u32string> chunks = wrap_chunks_split(to_u32(collapsed));
  std::vector<std::string> lines;
  // A width of 0 or less is treated as 1, so every line makes progress.
  std::size_t width = width_in < 1 ? 1 : static_cast<std::size_t>(width_in);
  std::size_t next = 0;  // chunks are consumed front to back
  while (next < chunks.size()) {
    std::vector<std::u32string> cur;
    std::size_t cur_len = 0;
    // A whitespace chunk that would start a continuation line is skipped.
    if (!lines.empty() && all_space(chunks[next])) ++next;
    while (next < chunks.size() && cur_len + chunks[next].size() <= width) {
      cur_len += chunks[next].size();
      cur.push_back(chunks[next++]);
    }
    // Only a chunk wider than a whole line is cut; one that merely does not fit on this line waits
    // for the next line.
    if (next < chunks.size() && chunks[next].size() > width) {
      // a word longer than the line: cut it, at a hyphen when one fits
      std::size_t space_left = width - cur_len;
      if (space_left < 1) space_left = 1;  // unreachable with cur_len <= width-1
      std::u32string& chunk = chunks[next];
      // Example: width 8 on an empty line, chunk "v1-2-3456789". space_left is 8, the last hyphen
      // at or before index 7 is at 4, so the line gets "v1-2-" and "3456789" stays for the next
      // line.
      std::size_t end = space_left;
      if (chunk.size() > space_left) {
        std::size_t hyphen = chunk.rfind(U'-', space_left - 1);
        if (hyphen != std::u32string::npos && hyphen > 0 && hyphen < space_left) {
          bool other = false;
          // A hyphen preceded only by hyphens is not used as a cut point, and the cut falls at
          // space_left instead.
          for (std::size_t k = 0; k < hyphen; ++k) other = other || chunk[k] != '-';
          if (other) end = hyphen + 1;
        }
      }
      cur.push_back(chunk.substr(0, end));
      cur_len += end;
      // The rest of the chunk stays in place and begins the next line.
      chunk = chunk.substr(end);
    }
    // A trailing whitespace chunk is removed so lines never end in a space.
    if (!cur.empty() && all_space(cur.back())) {
      cur_len -= cur.back().size();
      cur.pop_back();
    }
    // A line left empty after removing whitespace produces no output line.
    if (!cur.empty()) {
      std::u32string line;
      for (auto& c : cur) line += c;
      lines.push_back(to_utf8(line));
    }
  }
  return lines;
}

std::string upper_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Subcommand names in the order they were added, for example "{scan,write}".
std::string choices_metavar(const Parser& p) {
  std::string s = "{";
  for (std::size_t i = 0; i < p.subcommands.size(); ++i) {
    if (i) s += ",";
    s += p.subcommands[i].prog;
  }
  return s + "}";
}

// Without an explicit metavar, the dest is upper-cased in ASCII only: "budget" becomes "BUDGET".
std::string option_metavar(const Option& o) {
  return !o.metavar.empty() ? o.metavar : upper_ascii(o.dest);
}

std::string positional_metavar(const Action& a) {
  if (a.type == AType::Sub)
    return !a.parser->sub_title.empty() ? a.parser->sub_title : choices_metavar(*a.parser);
  return !a.pos->metavar.empty() ? a.pos->metavar : a.pos->dest;
}

// Header of a help item: every flag joined by ", " with the metavar once at the end, for example
// "-b, --budget BUDGET". A positional shows its metavar only.
std::string invocation(const Action& a) {
  if (a.flags.empty()) return positional_metavar(a);
  std::string s;
  for (std::size_t i = 0; i < a.flags.size(); ++i) s += (i ? ", " : "") + a.flags[i];
  if (takes_value(a)) {
    s += ' ';
    s += format_args(a);
  }
  return s;
}

// In the usage line an option shows only its first flag, and it is bracketed unless required, for
// example "[-b BUDGET]".
std::string usage_part(const Action& a) {
  if (a.flags.empty()) return format_args(a);
  std::string part = a.flags[0];
  if (takes_value(a)) {
    part += ' ';
    part += format_args(a);
  }
  if (!is_required(a)) part = "[" + part + "]";
  return part;
}

}  // namespace

// The name an error message gives an argument.
std::string action_name(const Action& a) {
  // Error messages join the flags with "/", for example "-b/--budget".
  if (!a.flags.empty()) {
    std::string s;
    for (std::size_t i = 0; i < a.flags.size(); ++i) s += (i ? "/" : "") + a.flags[i];
    return s;
  }
  if (a.type == AType::Pos) return positional_metavar(a);
  // For the subcommand slot the name is, in order of preference, sub_title, then sub_dest, then
  // the "{a,b}" list.
  if (!a.parser->sub_title.empty()) return a.parser->sub_title;
  if (!a.parser->sub_dest.empty()) return a.parser->sub_dest;
  return choices_metavar(*a.parser);
}

bool is_required(const Action& a) {
  switch (a.type) {
    case AType::Help: return false;
    case AType::Opt: return a.opt->required;
    // A positional is required exactly when it needs at least one value.
    case AType::Pos: return a.pos->nargs == Nargs::One || a.pos->nargs == Nargs::OneOrMore;
    case AType::Sub: return a.parser->sub_required;
  }
  return false;
}

std::string format_args(const Action& a) {
  if (a.type == AType::Opt) return option_metavar(*a.opt);
  std::string m = positional_metavar(a);
  // A subcommand is followed by " ..." because the remaining arguments belong to it.
  if (a.type == AType::Sub) return m + " ...";
  switch (a.pos->nargs) {
    case Nargs::One: return m;
    case Nargs::Optional: return "[" + m + "]";
    case Nargs::ZeroOrMore: return "[" + m + " ...]";
    case Nargs::OneOrMore: return m + " [" + m + " ...]";
  }
  return m;
}

// Actions come in a fixed order: help, options, positionals, then one subcommand slot. They hold
// pointers into p and its vectors, so p must outlive the result and not be changed meanwhile.
std::vector<Action> actions_of(const Parser& p) {
  std::vector<Action> acts;
  acts.push_back({AType::Help, nullptr, nullptr, &p, {"-h", "--help"}, ""});
  for (const auto& o : p.options) acts.push_back({AType::Opt, &o, nullptr, &p, o.flags, o.dest});
  for (const auto& ps : p.positionals) acts.push_back({AType::Pos, nullptr, &ps, &p, {}, ps.dest});
  if (!p.subcommands.empty()) acts.push_back({AType::Sub, nullptr, nullptr, &p, {}, p.sub_dest});
  return acts;
}

// ---------------------------------------------------------------------------
// Usage and help
// ---------------------------------------------------------------------------

int resolve_width(int columns) {
  if (columns <= 0) columns = terminal_columns();
  // Text is laid out two columns narrower than the terminal.
  return columns - 2;
}

// Options always come before positionals in the usage line, whatever the order in which they were
// added. Wrapping only happens when "usage: " plus the one-line form exceeds the width.
std::string usage_text(const Parser& p, const std::string& prog, int width) {
  const std::string prefix = "usage: ";
  std::vector<std::string> opt_parts, pos_parts;
  for (const auto& a : actions_of(p))
    (a.flags.empty() ? pos_parts : opt_parts).push_back(usage_part(a));
  std::string usage = prog;
  for (const auto& s : opt_parts) usage += " " + s;
  for (const auto& s : pos_parts) usage += " " + s;
  const std::size_t text_width = width < 0 ? 0 : static_cast<std::size_t>(width);
  if (width_of(prefix) + width_of(usage) > text_width) {
    auto get_lines = [&](const std::vector<std::string>& parts, const std::string& indent,
                         bool with_prefix) {
      std::vector<std::string> lines;
      std::vector<std::string> line;
      std::size_t indent_len = indent.size();
      // Starting one below the indent lets the "+ 1" for a separator count correctly for the first
      // part too.
      long line_len =
          with_prefix ? static_cast<long>(prefix.size()) - 1 : static_cast<long>(indent_len) - 1;
      auto flush = [&] {
        std::string l = indent;
        for (std::size_t i = 0; i < line.size(); ++i) l += (i ? " " : "") + line[i];
        lines.push_back(l);
        line.clear();
      };
      for (const auto& part : parts) {
        long plen = static_cast<long>(width_of(part));
        // Parts are never split; a part longer than the width goes alone on its line.
        if (line_len + 1 + plen > static_cast<long>(text_width) && !line.empty()) {
          flush();
          line_len = static_cast<long>(indent_len) - 1;
        }
        line.push_back(part);
        line_len += plen + 1;
      }
      if (!line.empty()) flush();
      // The first line begins with prog, which follows "usage: " directly, so its indent is
      // removed.
      if (with_prefix && !lines.empty()) lines[0] = lines[0].substr(indent_len);
      return lines;
    };
    std::vector<std::string> lines;
    // A short prog (at most three quarters of the width with the prefix) keeps arguments beside
    // it, with continuation lines aligned one column after prog. Otherwise prog sits alone and the
    // arguments are indented by the length of "usage: ".
    if (static_cast<double>(prefix.size() + width_of(prog)) <=
        0.75 * static_cast<double>(text_width)) {
      std::string indent(prefix.size() + width_of(prog) + 1, ' ');
      if (!opt_parts.empty()) {
        std::vector<std::string> first{prog};
        first.insert(first.end(), opt_parts.begin(), opt_parts.end());
        lines = get_lines(first, indent, true);
        auto more = get_lines(pos_parts, indent, false);
        lines.insert(lines.end(), more.begin(), more.end());
      } else if (!pos_parts.empty()) {
        std::vector<std::string> first{prog};
        first.insert(first.end(), pos_parts.begin(), pos_parts.end());
        lines = get_lines(first, indent, true);
      } else {
        lines = {prog};
      }
    } else {
      std::string indent(prefix.size(), ' ');
      std::vector<std::string> all = opt_parts;
      all.insert(all.end(), pos_parts.begin(), pos_parts.end());
      lines = get_lines(all, indent, false);
      // When everything does not fit on one line, options and positionals each start on a fresh
      // line.
      if (lines.size() > 1) {
        lines = get_lines(opt_parts, indent, false);
        auto more = get_lines(pos_parts, indent, false);
        lines.insert(lines.end(), more.begin(), more.end());
      }
      lines.insert(lines.begin(), prog);
    }
    usage.clear();
    for (std::size_t i = 0; i < lines.size(); ++i) usage += (i ? "\n" : "") + lines[i];
  }
  return prefix + usage + "\n";
}

std::string help_text(const Parser& p, const std::string& prog, int width) {
  std::vector<Action> acts = actions_of(p);
  // The help column never starts past 24, and no earlier than 4 even on very narrow terminals.
  const int max_help_position = std::min(24, std::max(width - 20, 4));
  // The widest invocation decides where help texts start.
  std::size_t max_len = 0;
  for (const auto& a : acts) {
    // Two columns are added for the item indent; subcommand names sit at indent 4.
    max_len = std::max(max_len, width_of(invocation(a)) + 2);
    if (a.type == AType::Sub)
      for (const auto& s : p.subcommands) max_len = std::max(max_len, width_of(s.prog) + 4);
  }
  // Example at 80 columns (width 78): the widest header "-b, --budget BUDGET" is 19, so max_len is
  // 21 and help_position is 23. The help text then wraps to 78 - 23 = 55 columns.
  const int help_position = std::min(static_cast<int>(max_len) + 2, max_help_position);
  const int help_width = std::max(width - help_position, 11);

  auto format_item = [&](const std::string& header, const std::string& help, int indent) {
    std::string out(static_cast<std::size_t>(indent), ' ');
    const int action_width = help_position - indent - 2;
    int indent_first = 0;
    if (help.empty()) return out + header + "\n";
    // A header that fits is padded so the help starts at help_position; a longer header takes its
    // own line and the help starts on the next line.
    if (static_cast<int>(width_of(header)) <= action_width) {
      out += header;
      out += std::string(static_cast<std::size_t>(action_width) - width_of(header), ' ');
      out += "  ";
    } else {
      out += header + "\n";
      indent_first = help_position;
    }
    // Help made only of whitespace prints the header alone.
    if (text::strip(help).empty()) {
      if (out.back() != '\n') out += "\n";
      return out;
    }
    auto lines = textwrap(help, help_width);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      out += std::string(static_cast<std::size_t>(i == 0 ? indent_first : help_position), ' ');
      out += lines[i] + "\n";
    }
    return out;
  };

  std::string positional_items, option_items;
  for (const auto& a : acts) {
    if (a.type == AType::Help) {
      option_items += format_item(invocation(a), "show this help message and exit", 2);
    } else if (a.type == AType::Opt) {
      option_items += format_item(invocation(a), a.opt->help, 2);
    } else if (a.type == AType::Pos) {
      positional_items += format_item(invocation(a), a.pos->help, 2);
    } else {
      // The subcommand slot prints its metavar without help, followed by each subcommand indented
      // 4 with its own help.
      positional_items += format_item(invocation(a), "", 2);
      for (const auto& s : p.subcommands) positional_items += format_item(s.prog, s.help, 4);
    }
  }

  std::string out = usage_text(p, prog, width) + "\n";
  if (!p.description.empty()) {
    // The description wraps to the full width, but never below 11 columns.
    auto lines = textwrap(p.description, std::max(width, 11));
    if (!lines.empty()) {
      for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
      out += "\n\n";
    }
  }
  if (!positional_items.empty()) out += "positional arguments:\n" + positional_items + "\n";
  if (!option_items.empty()) out += "options:\n" + option_items + "\n";
  // argparse collapses blank-line runs and ends the text with one newline.
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out + "\n";
}

}  // namespace detail

using namespace detail;

int terminal_columns() {
  // shutil.get_terminal_size(): $COLUMNS when it is a positive integer, else
  // the terminal on stdout, else 80.
  if (const char* env = std::getenv("COLUMNS")) {
    auto v = parse_int(env);
    // The upper bound keeps the value within int before the cast.
    if (v && *v > 0 && *v < 100000) return static_cast<int>(*v);
  }
  struct winsize ws {};
  // The ioctl fails when stdout is not a terminal, for example when piped, and the width then
  // falls back to 80.
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

std::string format_usage(const Parser& p, int columns) {
  return usage_text(p, p.prog, resolve_width(columns));
}

std::string format_help(const Parser& p, int columns) {
  return help_text(p, p.prog, resolve_width(columns));
}

}  // namespace mv::args
