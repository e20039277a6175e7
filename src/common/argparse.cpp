#include "common/argparse.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <tuple>

#include "common/text.hpp"

namespace mv::args {

namespace {

// ---------------------------------------------------------------------------
// Small text helpers
// ---------------------------------------------------------------------------

// Byte length of the UTF-8 sequence starting at s[i]; 1 for a byte that does
// not start a well-formed sequence (the command line may hold any bytes).
std::size_t seq_len(std::string_view s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (n <= 1) return 1;
  if (i + n > s.size() || !text::is_valid_utf8(s.substr(i, n))) return 0;
  return n;
}

std::u32string to_u32(std::string_view s) {
  std::u32string out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = seq_len(s, i);
    if (n == 0) {  // ill-formed byte: shown as U+FFFD in help texts
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    std::size_t j = i;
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

std::size_t width_of(std::string_view s) { return to_u32(s).size(); }

bool is_ascii_space(char32_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// ---------------------------------------------------------------------------
// textwrap.wrap with Python's defaults (break_on_hyphens, break_long_words,
// drop_whitespace), after argparse collapsed ASCII white space.
// ---------------------------------------------------------------------------

bool is_digit_char(char32_t c) { return c >= '0' && c <= '9'; }

// Python's \d and int(): every Unicode decimal digit (category Nd) counts.
// The digits of each script run from a zero in one block of ten.
int decimal_value(char32_t c) {
  static const char32_t zeros[] = {
      0x30,    0x660,   0x6F0,   0x7C0,   0x966,   0x9E6,   0xA66,   0xAE6,   0xB66,   0xBE6,
      0xC66,   0xCE6,   0xD66,   0xDE6,   0xE50,   0xED0,   0xF20,   0x1040,  0x1090,  0x17E0,
      0x1810,  0x1946,  0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,
      0xA8D0,  0xA900,  0xA9D0,  0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066,
      0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0,
      0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x11F50, 0x16A60, 0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8,
      0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E4F0, 0x1E950, 0x1FBF0};
  if (c < 0x80) return is_digit_char(c) ? static_cast<int>(c - '0') : -1;
  for (char32_t z : zeros)
    if (c >= z && c < z + 10) return static_cast<int>(c - z);
  return -1;
}

// The text with Unicode decimal digits turned into ASCII ones, as int() and
// float() read numbers; nullopt when another non-ASCII character remains.
std::optional<std::string> ascii_number_text(std::string_view s) {
  if (!text::is_valid_utf8(s)) return std::nullopt;
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c = text::next_cp(s, i);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      int d = decimal_value(c);
      if (d < 0) return std::nullopt;
      out += static_cast<char>('0' + d);
    }
  }
  return out;
}
// [^\d\W]: word characters other than digits ("_" included).
bool is_letter(char32_t c) { return text::is_word(c) && !is_digit_char(c); }
// [\w!"'&.,?]
bool is_word_punct(char32_t c) {
  return text::is_word(c) || c == '!' || c == '"' || c == '\'' || c == '&' || c == '.' || c == ',' ||
         c == '?';
}

std::vector<std::u32string> wrap_chunks_split(const std::u32string& t) {
  std::vector<std::u32string> chunks;
  const std::size_t n = t.size();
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
        if (end >= n || is_ascii_space(t[end])) break;
        if (is_word_punct(t[end - 1]) && dash_run_then_word(end)) break;
        ++end;
      }
    }
    chunks.push_back(t.substr(pos, end - pos));
    pos = end;
  }
  return chunks;
}

bool all_space(const std::u32string& s) {
  for (char32_t c : s)
    if (!is_ascii_space(c)) return false;
  return true;
}

std::vector<std::string> textwrap(std::string_view text_in, int width_in) {
  // argparse first turns every run of ASCII white space into one space.
  std::string collapsed;
  bool pending = false;
  for (char ch : text_in) {
    if (ch == ' ' || (ch >= '\t' && ch <= '\r')) {
      pending = true;
    } else {
      if (pending && !collapsed.empty()) collapsed += ' ';
      pending = false;
      collapsed += ch;
    }
  }
  std::vector<std::u32string> chunks = wrap_chunks_split(to_u32(collapsed));
  std::vector<std::string> lines;
  std::size_t width = width_in < 1 ? 1 : static_cast<std::size_t>(width_in);
  std::size_t next = 0;  // chunks are consumed front to back
  while (next < chunks.size()) {
    std::vector<std::u32string> cur;
    std::size_t cur_len = 0;
    if (!lines.empty() && all_space(chunks[next])) ++next;
    while (next < chunks.size() && cur_len + chunks[next].size() <= width) {
      cur_len += chunks[next].size();
      cur.push_back(chunks[next++]);
    }
    if (next < chunks.size() && chunks[next].size() > width) {
      // a word longer than the line: cut it, at a hyphen when one fits
      std::size_t space_left = width - cur_len;
      if (space_left < 1) space_left = 1;  // unreachable with cur_len <= width-1
      std::u32string& chunk = chunks[next];
      std::size_t end = space_left;
      if (chunk.size() > space_left) {
        std::size_t hyphen = chunk.rfind(U'-', space_left - 1);
        if (hyphen != std::u32string::npos && hyphen > 0 && hyphen < space_left) {
          bool other = false;
          for (std::size_t k = 0; k < hyphen; ++k) other = other || chunk[k] != '-';
          if (other) end = hyphen + 1;
        }
      }
      cur.push_back(chunk.substr(0, end));
      cur_len += end;
      chunk = chunk.substr(end);
    }
    if (!cur.empty() && all_space(cur.back())) {
      cur_len -= cur.back().size();
      cur.pop_back();
    }
    if (!cur.empty()) {
      std::u32string line;
      for (auto& c : cur) line += c;
      lines.push_back(to_utf8(line));
    }
  }
  return lines;
}

// ---------------------------------------------------------------------------
// Actions: one flat list per parser level, in argparse's order.
// ---------------------------------------------------------------------------

enum class AType { Help, Opt, Pos, Sub };

struct Action {
  AType type;
  const Option* opt = nullptr;
  const Positional* pos = nullptr;
  const Parser* parser = nullptr;  // for Sub: the parser that owns the group
  std::vector<std::string> flags;
  std::string dest;
};

std::vector<Action> actions_of(const Parser& p) {
  std::vector<Action> acts;
  acts.push_back({AType::Help, nullptr, nullptr, &p, {"-h", "--help"}, ""});
  for (const auto& o : p.options) acts.push_back({AType::Opt, &o, nullptr, &p, o.flags, o.dest});
  for (const auto& ps : p.positionals) acts.push_back({AType::Pos, nullptr, &ps, &p, {}, ps.dest});
  if (!p.subcommands.empty()) acts.push_back({AType::Sub, nullptr, nullptr, &p, {}, p.sub_dest});
  return acts;
}

bool takes_value(const Action& a) { return a.type == AType::Opt && a.opt->kind != Kind::Flag; }

std::string upper_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string choices_metavar(const Parser& p) {
  std::string s = "{";
  for (std::size_t i = 0; i < p.subcommands.size(); ++i) {
    if (i) s += ",";
    s += p.subcommands[i].prog;
  }
  return s + "}";
}

std::string option_metavar(const Option& o) {
  return !o.metavar.empty() ? o.metavar : upper_ascii(o.dest);
}

std::string positional_metavar(const Action& a) {
  if (a.type == AType::Sub) return !a.parser->sub_title.empty() ? a.parser->sub_title : choices_metavar(*a.parser);
  return !a.pos->metavar.empty() ? a.pos->metavar : a.pos->dest;
}

// The name an error message gives an argument.
std::string action_name(const Action& a) {
  if (!a.flags.empty()) {
    std::string s;
    for (std::size_t i = 0; i < a.flags.size(); ++i) s += (i ? "/" : "") + a.flags[i];
    return s;
  }
  if (a.type == AType::Pos) return positional_metavar(a);
  if (!a.parser->sub_title.empty()) return a.parser->sub_title;
  if (!a.parser->sub_dest.empty()) return a.parser->sub_dest;
  return choices_metavar(*a.parser);
}

bool is_required(const Action& a) {
  switch (a.type) {
    case AType::Help: return false;
    case AType::Opt: return a.opt->required;
    case AType::Pos: return a.pos->nargs == Nargs::One || a.pos->nargs == Nargs::OneOrMore;
    case AType::Sub: return a.parser->sub_required;
  }
  return false;
}

std::string format_args(const Action& a) {
  if (a.type == AType::Opt) return option_metavar(*a.opt);
  std::string m = positional_metavar(a);
  if (a.type == AType::Sub) return m + " ...";
  switch (a.pos->nargs) {
    case Nargs::One: return m;
    case Nargs::Optional: return "[" + m + "]";
    case Nargs::ZeroOrMore: return "[" + m + " ...]";
    case Nargs::OneOrMore: return m + " [" + m + " ...]";
  }
  return m;
}

std::string invocation(const Action& a) {
  if (a.flags.empty()) return positional_metavar(a);
  std::string s;
  for (std::size_t i = 0; i < a.flags.size(); ++i) s += (i ? ", " : "") + a.flags[i];
  if (takes_value(a)) s += " " + format_args(a);
  return s;
}

std::string usage_part(const Action& a) {
  if (a.flags.empty()) return format_args(a);
  std::string part = a.flags[0];
  if (takes_value(a)) part += " " + format_args(a);
  if (!is_required(a)) part = "[" + part + "]";
  return part;
}

// ---------------------------------------------------------------------------
// Usage and help
// ---------------------------------------------------------------------------

int resolve_width(int columns) {
  if (columns <= 0) columns = terminal_columns();
  return columns - 2;
}

std::string usage_text(const Parser& p, const std::string& prog, int width) {
  const std::string prefix = "usage: ";
  std::vector<std::string> opt_parts, pos_parts;
  for (const auto& a : actions_of(p)) (a.flags.empty() ? pos_parts : opt_parts).push_back(usage_part(a));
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
      long line_len = with_prefix ? static_cast<long>(prefix.size()) - 1 : static_cast<long>(indent_len) - 1;
      auto flush = [&] {
        std::string l = indent;
        for (std::size_t i = 0; i < line.size(); ++i) l += (i ? " " : "") + line[i];
        lines.push_back(l);
        line.clear();
      };
      for (const auto& part : parts) {
        long plen = static_cast<long>(width_of(part));
        if (line_len + 1 + plen > static_cast<long>(text_width) && !line.empty()) {
          flush();
          line_len = static_cast<long>(indent_len) - 1;
        }
        line.push_back(part);
        line_len += plen + 1;
      }
      if (!line.empty()) flush();
      if (with_prefix && !lines.empty()) lines[0] = lines[0].substr(indent_len);
      return lines;
    };
    std::vector<std::string> lines;
    if (static_cast<double>(prefix.size() + width_of(prog)) <= 0.75 * static_cast<double>(text_width)) {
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
  const int max_help_position = std::min(24, std::max(width - 20, 4));
  // The widest invocation decides where help texts start.
  std::size_t max_len = 0;
  for (const auto& a : acts) {
    max_len = std::max(max_len, width_of(invocation(a)) + 2);
    if (a.type == AType::Sub)
      for (const auto& s : p.subcommands) max_len = std::max(max_len, width_of(s.prog) + 4);
  }
  const int help_position = std::min(static_cast<int>(max_len) + 2, max_help_position);
  const int help_width = std::max(width - help_position, 11);

  auto format_item = [&](const std::string& header, const std::string& help, int indent) {
    std::string out(static_cast<std::size_t>(indent), ' ');
    const int action_width = help_position - indent - 2;
    int indent_first = 0;
    if (help.empty()) return out + header + "\n";
    if (static_cast<int>(width_of(header)) <= action_width) {
      out += header;
      out += std::string(static_cast<std::size_t>(action_width) - width_of(header), ' ');
      out += "  ";
    } else {
      out += header + "\n";
      indent_first = help_position;
    }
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
      positional_items += format_item(invocation(a), "", 2);
      for (const auto& s : p.subcommands) positional_items += format_item(s.prog, s.help, 4);
    }
  }

  std::string out = usage_text(p, prog, width) + "\n";
  if (!p.description.empty()) {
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

// ---------------------------------------------------------------------------
// Parsing
// ---------------------------------------------------------------------------

// Ends the whole parse: help (status 0) or a usage error (status 2).
struct Exit {
  int code;
  std::string out;
  std::string err;
};

// A usage error of one parser level; that level adds its usage line.
struct ArgError {
  std::string message;
};

ArgError arg_error(const Action* a, const std::string& msg) {
  if (!a) return {msg};
  return {"argument " + action_name(*a) + ": " + msg};
}

struct OptionTuple {
  const Action* action;  // nullptr: looks like an option this level lacks
  std::string option_string;
  std::optional<std::string> sep;
  std::optional<std::string> explicit_arg;
};

// ^-\d+$|^-\d*\.\d+$ under Python's re ("$" also before a final newline).
bool looks_negative(std::string_view raw) {
  auto ascii = ascii_number_text(raw);
  if (!ascii) return false;
  std::string_view s = *ascii;
  if (s.size() >= 2 && s.back() == '\n') s.remove_suffix(1);
  if (s.size() < 2 || s[0] != '-') return false;
  std::size_t i = 1, n = s.size();
  while (i < n && is_digit_char(static_cast<unsigned char>(s[i]))) ++i;
  if (i == n) return i > 1;
  if (s[i] != '.') return false;
  std::size_t j = ++i;
  while (i < n && is_digit_char(static_cast<unsigned char>(s[i]))) ++i;
  return i == n && i > j;
}

struct Level {
  const Parser& p;
  std::string prog;
  int width;
  std::vector<Action> acts;
  std::vector<std::pair<std::string, const Action*>> option_map;  // insertion order
  bool has_negative_number_optionals = false;

  Level(const Parser& parser, std::string name, int w) : p(parser), prog(std::move(name)), width(w), acts(actions_of(parser)) {
    for (const auto& a : acts)
      for (const auto& f : a.flags) {
        bool replaced = false;
        for (auto& e : option_map)
          if (e.first == f) {
            e.second = &a;
            replaced = true;
          }
        if (!replaced) option_map.emplace_back(f, &a);
        if (looks_negative(f)) has_negative_number_optionals = true;
      }
  }

  const Action* find_exact(const std::string& s) const {
    for (const auto& e : option_map)
      if (e.first == s) return e.second;
    return nullptr;
  }

  std::vector<OptionTuple> option_tuples(const std::string& arg) const {
    std::vector<OptionTuple> result;
    auto eq = arg.find('=');
    std::string prefix = arg.substr(0, eq);
    std::optional<std::string> sep, explicit_arg;
    if (eq != std::string::npos) {
      sep = "=";
      explicit_arg = arg.substr(eq + 1);
    }
    if (arg[1] == '-') {
      for (const auto& e : option_map)
        if (e.first.compare(0, prefix.size(), prefix) == 0) result.push_back({e.second, e.first, sep, explicit_arg});
    } else {
      std::string short_prefix = arg.substr(0, 2);
      std::string short_explicit = arg.substr(2);
      for (const auto& e : option_map) {
        if (e.first == short_prefix)
          result.push_back({e.second, e.first, std::string(), short_explicit});
        else if (e.first.compare(0, prefix.size(), prefix) == 0)
          result.push_back({e.second, e.first, sep, explicit_arg});
      }
    }
    return result;
  }

  // nullopt: a plain argument.
  std::optional<std::vector<OptionTuple>> parse_optional(const std::string& arg) const {
    if (arg.empty() || arg[0] != '-') return std::nullopt;
    if (const Action* a = find_exact(arg)) return std::vector<OptionTuple>{{a, arg, std::nullopt, std::nullopt}};
    if (arg.size() == 1) return std::nullopt;
    auto eq = arg.find('=');
    if (eq != std::string::npos) {
      if (const Action* a = find_exact(arg.substr(0, eq)))
        return std::vector<OptionTuple>{{a, arg.substr(0, eq), std::string("="), arg.substr(eq + 1)}};
    }
    auto tuples = option_tuples(arg);
    if (!tuples.empty()) return tuples;
    if (looks_negative(arg) && !has_negative_number_optionals) return std::nullopt;
    if (arg.find(' ') != std::string::npos) return std::nullopt;
    return std::vector<OptionTuple>{{nullptr, arg, std::nullopt, std::nullopt}};
  }
};

// The argument-string pattern is a string over 'A' (argument), 'O' (option)
// and '-' (the first "--"). Each action's nargs is a short sequence of
// greedy character-class repetitions; matching backtracks like re.match.
struct Elem {
  std::string cls;  // allowed characters
  std::size_t min, max;
};
using ElemGroup = std::vector<Elem>;
constexpr std::size_t kMany = static_cast<std::size_t>(-1);

ElemGroup nargs_pattern(const Action& a) {
  if (!a.flags.empty()) {
    if (takes_value(a)) return {{"A", 1, 1}};
    return {};
  }
  if (a.type == AType::Sub) return {{"-", 0, kMany}, {"A", 1, 1}, {"-AO", 0, kMany}};
  switch (a.pos->nargs) {
    case Nargs::One: return {{"-", 0, kMany}, {"A", 1, 1}, {"-", 0, kMany}};
    case Nargs::Optional: return {{"-", 0, kMany}, {"A", 0, 1}, {"-", 0, kMany}};
    case Nargs::ZeroOrMore: return {{"-", 0, kMany}, {"A-", 0, kMany}};
    case Nargs::OneOrMore: return {{"-", 0, kMany}, {"A", 1, 1}, {"A-", 0, kMany}};
  }
  return {};
}

// Matches the groups in order from the start of pat; fills counts per group.
bool match_groups(const std::vector<ElemGroup>& groups, const std::string& pat, std::vector<std::size_t>& counts) {
  std::vector<std::pair<std::size_t, std::size_t>> flat;  // (group, elem)
  for (std::size_t g = 0; g < groups.size(); ++g)
    for (std::size_t e = 0; e < groups[g].size(); ++e) flat.emplace_back(g, e);
  counts.assign(groups.size(), 0);
  std::vector<std::size_t> taken(flat.size(), 0);
  std::function<bool(std::size_t, std::size_t)> rec = [&](std::size_t k, std::size_t pos) -> bool {
    if (k == flat.size()) return true;
    const Elem& el = groups[flat[k].first][flat[k].second];
    std::size_t avail = 0;
    while (pos + avail < pat.size() && avail < el.max && el.cls.find(pat[pos + avail]) != std::string::npos) ++avail;
    if (avail < el.min) return false;
    for (std::size_t c = avail + 1; c-- > el.min;) {
      taken[k] = c;
      if (rec(k + 1, pos + c)) return true;
    }
    return false;
  };
  if (!rec(0, 0)) return false;
  for (std::size_t k = 0; k < flat.size(); ++k) counts[flat[k].first] += taken[k];
  return true;
}

std::string convert(const Action& a, Kind kind, const std::string& s) {
  if (kind == Kind::Int) {
    auto v = parse_int(s);
    if (!v) throw arg_error(&a, "invalid int value: " + text::py_repr(s));
    return std::to_string(*v);
  }
  if (kind == Kind::Float) {
    if (!parse_float(s)) throw arg_error(&a, "invalid float value: " + text::py_repr(s));
  }
  return s;
}

std::vector<std::string> parse_level(const Parser& p, const std::string& prog, int width,
                                     const std::vector<std::string>& args, Result& ns);

std::vector<std::string> parse_level_body(Level& L, const std::vector<std::string>& arg_strings, Result& ns) {
  const Parser& p = L.p;
  // Defaults first.
  for (const auto& a : L.acts) {
    switch (a.type) {
      case AType::Help: break;
      case AType::Opt:
        if (a.opt->kind == Kind::Flag)
          ns.flags[a.dest] = false;
        else
          ns.values[a.dest] = a.opt->default_value;
        break;
      case AType::Pos:
        if (a.pos->nargs == Nargs::ZeroOrMore || a.pos->nargs == Nargs::OneOrMore)
          ns.lists[a.dest] = {};
        else
          ns.values[a.dest] = a.pos->default_value;
        break;
      case AType::Sub:
        if (!a.dest.empty()) ns.values[a.dest] = std::nullopt;
        break;
    }
  }

  // Classify every argument string.
  std::map<std::size_t, std::vector<OptionTuple>> option_indices;
  std::string pattern;
  for (std::size_t i = 0; i < arg_strings.size(); ++i) {
    if (arg_strings[i] == "--") {
      pattern += '-';
      for (++i; i < arg_strings.size(); ++i) pattern += 'A';
      break;
    }
    auto t = L.parse_optional(arg_strings[i]);
    if (!t) {
      pattern += 'A';
    } else {
      option_indices[i] = std::move(*t);
      pattern += 'O';
    }
  }

  std::set<const Action*> seen;
  std::vector<std::string> extras;
  std::vector<std::string> sub_extras;

  auto take_action = [&](const Action& a, std::vector<std::string> values) {
    seen.insert(&a);
    switch (a.type) {
      case AType::Help:
        throw Exit{0, help_text(p, L.prog, L.width), ""};
      case AType::Opt:
        if (a.opt->kind == Kind::Flag)
          ns.flags[a.dest] = true;
        else
          ns.values[a.dest] = convert(a, a.opt->kind, values.at(0));
        break;
      case AType::Pos: {
        const Positional& ps = *a.pos;
        if (ps.nargs == Nargs::One || ps.nargs == Nargs::Optional) {
          if (values.empty())
            ns.values[a.dest] = ps.default_value ? std::optional<std::string>(convert(a, ps.kind, *ps.default_value))
                                                 : std::nullopt;
          else
            ns.values[a.dest] = convert(a, ps.kind, values[0]);
        } else {
          std::vector<std::string> conv;
          for (const auto& v : values) conv.push_back(convert(a, ps.kind, v));
          ns.lists[a.dest] = std::move(conv);
        }
        break;
      }
      case AType::Sub: {
        const std::string& name = values.at(0);
        const Parser* chosen = nullptr;
        for (const auto& s : p.subcommands)
          if (s.prog == name) {
            chosen = &s;
            break;
          }
        if (!chosen) {
          std::string choices;
          for (std::size_t i = 0; i < p.subcommands.size(); ++i) choices += (i ? ", " : "") + p.subcommands[i].prog;
          throw arg_error(&a, "invalid choice: " + text::py_repr(name) + " (choose from " + choices + ")");
        }
        if (!a.dest.empty()) ns.values[a.dest] = name;
        ns.commands.push_back(name);
        // The subcommand's prog follows this level's prog and positionals.
        std::string sub_prog = L.prog;
        for (const auto& b : L.acts)
          if (b.type == AType::Pos) sub_prog += " " + format_args(b);
        sub_prog += " " + name;
        Result sub;
        std::vector<std::string> rest(values.begin() + 1, values.end());
        auto more = parse_level(*chosen, sub_prog, L.width, rest, sub);
        for (auto& kv : sub.values) ns.values[kv.first] = kv.second;
        for (auto& kv : sub.lists) ns.lists[kv.first] = kv.second;
        for (auto& kv : sub.flags) ns.flags[kv.first] = kv.second;
        ns.commands.insert(ns.commands.end(), sub.commands.begin(), sub.commands.end());
        sub_extras.insert(sub_extras.end(), more.begin(), more.end());
        break;
      }
    }
  };

  auto consume_optional = [&](std::size_t start_index) -> std::size_t {
    const auto& tuples = option_indices.at(start_index);
    if (tuples.size() > 1) {
      std::string matches;
      for (std::size_t i = 0; i < tuples.size(); ++i) matches += (i ? ", " : "") + tuples[i].option_string;
      throw ArgError{"ambiguous option: " + arg_strings[start_index] + " could match " + matches};
    }
    const Action* action = tuples[0].action;
    std::string option_string = tuples[0].option_string;
    std::optional<std::string> sep = tuples[0].sep, explicit_arg = tuples[0].explicit_arg;
    std::vector<std::tuple<const Action*, std::vector<std::string>, std::string>> action_tuples;
    std::size_t stop = start_index + 1;
    for (;;) {
      if (!action) {
        extras.push_back(arg_strings[start_index]);
        return start_index + 1;
      }
      if (explicit_arg) {
        std::size_t arg_count = takes_value(*action) ? 1 : 0;
        if (arg_count == 0 && option_string[1] != '-' && !explicit_arg->empty()) {
          if ((sep && !sep->empty()) || (*explicit_arg)[0] == '-')
            throw arg_error(action, "ignored explicit argument " + text::py_repr(*explicit_arg));
          action_tuples.emplace_back(action, std::vector<std::string>{}, option_string);
          std::size_t n = seq_len(*explicit_arg, 0);
          if (n == 0) n = 1;
          std::string next_flag = option_string.substr(0, 1) + explicit_arg->substr(0, n);
          if (const Action* next = L.find_exact(next_flag)) {
            action = next;
            option_string = next_flag;
            std::string rest = explicit_arg->substr(n);
            if (rest.empty()) {
              sep.reset();
              explicit_arg.reset();
            } else if (rest[0] == '=') {
              sep = "=";
              explicit_arg = rest.substr(1);
            } else {
              sep = "";
              explicit_arg = rest;
            }
          } else {
            extras.push_back(option_string.substr(0, 1) + *explicit_arg);
            stop = start_index + 1;
            break;
          }
        } else if (arg_count == 1) {
          stop = start_index + 1;
          action_tuples.emplace_back(action, std::vector<std::string>{*explicit_arg}, option_string);
          break;
        } else {
          throw arg_error(action, "ignored explicit argument " + text::py_repr(*explicit_arg));
        }
      } else {
        std::size_t start = start_index + 1;
        std::size_t arg_count = 0;
        if (takes_value(*action)) {
          if (start >= pattern.size() || pattern[start] != 'A') throw arg_error(action, "expected one argument");
          arg_count = 1;
        }
        stop = start + arg_count;
        action_tuples.emplace_back(
            action, std::vector<std::string>(arg_strings.begin() + static_cast<long>(start), arg_strings.begin() + static_cast<long>(stop)),
            option_string);
        break;
      }
    }
    for (auto& [act, vals, os] : action_tuples) take_action(*act, vals);
    return stop;
  };

  std::vector<const Action*> positionals;
  for (const auto& a : L.acts)
    if (a.flags.empty() && a.type != AType::Help) positionals.push_back(&a);

  auto consume_positionals = [&](std::size_t start_index) -> std::size_t {
    std::string selected = pattern.substr(std::min(start_index, pattern.size()));
    std::vector<std::size_t> counts;
    for (std::size_t i = positionals.size(); i > 0; --i) {
      std::vector<ElemGroup> groups;
      for (std::size_t k = 0; k < i; ++k) groups.push_back(nargs_pattern(*positionals[k]));
      if (match_groups(groups, selected, counts)) {
        std::size_t end = 0;
        for (auto c : counts) end += c;
        if (end < selected.size() && selected[end] == 'O')
          while (!counts.empty() && counts.back() == 0) counts.pop_back();
        break;
      }
      counts.clear();
    }
    for (std::size_t k = 0; k < counts.size(); ++k) {
      const Action& a = *positionals[k];
      std::vector<std::string> vals(arg_strings.begin() + static_cast<long>(start_index),
                                    arg_strings.begin() + static_cast<long>(start_index + counts[k]));
      // The first "--" is dropped; a subcommand drops it only when it leads.
      bool has_dash = a.type == AType::Sub
                          ? start_index < pattern.size() && pattern[start_index] == '-'
                          : pattern.substr(start_index, counts[k]).find('-') != std::string::npos;
      if (has_dash) {
        for (auto it = vals.begin(); it != vals.end(); ++it)
          if (*it == "--") {
            vals.erase(it);
            break;
          }
      }
      start_index += counts[k];
      take_action(a, vals);
    }
    positionals.erase(positionals.begin(), positionals.begin() + static_cast<long>(counts.size()));
    return start_index;
  };

  std::size_t start_index = 0;
  long max_option_index = option_indices.empty() ? -1 : static_cast<long>(option_indices.rbegin()->first);
  while (static_cast<long>(start_index) <= max_option_index) {
    std::size_t next_option = start_index;
    while (static_cast<long>(next_option) <= max_option_index && !option_indices.count(next_option)) ++next_option;
    if (start_index != next_option) {
      std::size_t end = consume_positionals(start_index);
      if (end > start_index) {
        start_index = end;
        continue;
      }
      start_index = end;
    }
    if (!option_indices.count(start_index)) {
      for (std::size_t k = start_index; k < next_option; ++k) extras.push_back(arg_strings[k]);
      start_index = next_option;
    }
    start_index = consume_optional(start_index);
  }
  std::size_t stop_index = consume_positionals(start_index);
  for (std::size_t k = stop_index; k < arg_strings.size(); ++k) extras.push_back(arg_strings[k]);

  std::vector<std::string> required;
  for (const auto& a : L.acts) {
    if (seen.count(&a)) continue;
    if (is_required(a)) {
      required.push_back(action_name(a));
    } else if (a.type == AType::Opt && a.opt->kind != Kind::Flag && a.opt->default_value) {
      ns.values[a.dest] = convert(a, a.opt->kind, *a.opt->default_value);
    } else if (a.type == AType::Pos && a.pos->default_value &&
               (a.pos->nargs == Nargs::One || a.pos->nargs == Nargs::Optional)) {
      ns.values[a.dest] = convert(a, a.pos->kind, *a.pos->default_value);
    }
  }
  if (!required.empty()) {
    std::string names;
    for (std::size_t i = 0; i < required.size(); ++i) names += (i ? ", " : "") + required[i];
    throw ArgError{"the following arguments are required: " + names};
  }
  extras.insert(extras.end(), sub_extras.begin(), sub_extras.end());
  return extras;
}

std::vector<std::string> parse_level(const Parser& p, const std::string& prog, int width,
                                     const std::vector<std::string>& args, Result& ns) {
  Level L(p, prog, width);
  try {
    return parse_level_body(L, args, ns);
  } catch (const ArgError& e) {
    throw Exit{2, "", usage_text(p, prog, width) + prog + ": error: " + e.message + "\n"};
  }
}

Outcome run_parse(const Parser& p, const std::string& prog, const std::vector<std::string>& argv) {
  Outcome oc;
  int width = resolve_width(0);
  try {
    Result r;
    auto extras = parse_level(p, prog, width, argv, r);
    if (!extras.empty()) {
      std::string joined;
      for (std::size_t i = 0; i < extras.size(); ++i) joined += (i ? " " : "") + extras[i];
      throw Exit{2, "", usage_text(p, prog, width) + prog + ": error: unrecognized arguments: " + joined + "\n"};
    }
    oc.result = std::move(r);
  } catch (const Exit& e) {
    oc.exit_code = e.code;
    oc.out = e.out;
    oc.err = e.err;
  }
  return oc;
}

}  // namespace

// ---------------------------------------------------------------------------
// Building parsers
// ---------------------------------------------------------------------------

Option& Parser::add_option(std::vector<std::string> flags, Kind kind, std::optional<std::string> default_value,
                           std::string help_text) {
  Option o;
  // dest: the first long flag (else the first flag) without dashes, '-' → '_'
  std::string base;
  for (const auto& f : flags)
    if (f.size() > 1 && f[0] == '-' && f[1] == '-') {
      base = f;
      break;
    }
  if (base.empty() && !flags.empty()) base = flags[0];
  std::size_t k = 0;
  while (k < base.size() && base[k] == '-') ++k;
  o.dest = base.substr(k);
  for (char& c : o.dest)
    if (c == '-') c = '_';
  o.flags = std::move(flags);
  o.kind = kind;
  o.default_value = std::move(default_value);
  o.help = std::move(help_text);
  options.push_back(std::move(o));
  return options.back();
}

Option& Parser::add_flag(std::vector<std::string> flags, std::string help_text) {
  return add_option(std::move(flags), Kind::Flag, std::nullopt, std::move(help_text));
}

Positional& Parser::add_positional(std::string dest, Nargs nargs, std::string help_text) {
  Positional ps;
  ps.dest = std::move(dest);
  ps.nargs = nargs;
  ps.help = std::move(help_text);
  positionals.push_back(std::move(ps));
  return positionals.back();
}

Parser& Parser::add_subcommand(std::string name, std::string help_text) {
  Parser sub;
  sub.prog = std::move(name);
  sub.help = std::move(help_text);
  subcommands.push_back(std::move(sub));
  return subcommands.back();
}

// ---------------------------------------------------------------------------
// Results
// ---------------------------------------------------------------------------

bool Result::has(const std::string& dest) const {
  auto it = values.find(dest);
  if (it != values.end()) return it->second.has_value();
  return lists.count(dest) > 0 || flags.count(dest) > 0;
}

std::string Result::str(const std::string& dest, const std::string& fallback) const {
  auto it = values.find(dest);
  return it != values.end() && it->second ? *it->second : fallback;
}

long long Result::integer(const std::string& dest, long long fallback) const {
  auto it = values.find(dest);
  if (it == values.end() || !it->second) return fallback;
  auto v = parse_int(*it->second);
  return v ? *v : fallback;
}

double Result::number(const std::string& dest, double fallback) const {
  auto it = values.find(dest);
  if (it == values.end() || !it->second) return fallback;
  auto v = parse_float(*it->second);
  return v ? *v : fallback;
}

bool Result::flag(const std::string& dest) const {
  auto it = flags.find(dest);
  return it != flags.end() && it->second;
}

const std::vector<std::string>& Result::list(const std::string& dest) const {
  static const std::vector<std::string> empty;
  auto it = lists.find(dest);
  return it != lists.end() ? it->second : empty;
}

std::string Result::command(std::size_t level) const { return level < commands.size() ? commands[level] : ""; }

// ---------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------

Outcome try_parse(const Parser& p, const std::vector<std::string>& argv) { return run_parse(p, p.prog, argv); }

Result parse_or_exit(const Parser& p, int argc, char** argv) {
  std::string prog = p.prog;
  if (prog.empty() && argc > 0 && argv[0]) {
    prog = argv[0];
    auto slash = prog.rfind('/');
    if (slash != std::string::npos) prog = prog.substr(slash + 1);
  }
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  Outcome oc = run_parse(p, prog, args);
  if (oc.result) return std::move(*oc.result);
  // The process ends right here: a reader that closed the pipe (`td -h |
  // head -1`) must not turn the exit into death by SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  std::fflush(stdout);
  if (!oc.out.empty()) std::fwrite(oc.out.data(), 1, oc.out.size(), stdout);
  if (!oc.err.empty()) std::fwrite(oc.err.data(), 1, oc.err.size(), stderr);
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(oc.exit_code);
}

int terminal_columns() {
  // shutil.get_terminal_size(): $COLUMNS when it is a positive integer, else
  // the terminal on stdout, else 80.
  if (const char* env = std::getenv("COLUMNS")) {
    auto v = parse_int(env);
    if (v && *v > 0 && *v < 100000) return static_cast<int>(*v);
  }
  struct winsize ws {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

std::optional<long long> parse_int(const std::string& s) {
  if (!text::is_valid_utf8(s)) return std::nullopt;
  auto ascii = ascii_number_text(text::strip(s));
  if (!ascii) return std::nullopt;
  std::string_view t = *ascii;
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i >= t.size()) return std::nullopt;
  unsigned long long magnitude = 0;
  const unsigned long long limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
  bool prev_digit = false;
  for (; i < t.size(); ++i) {
    char c = t[i];
    if (c == '_') {
      // single underscores, only between digits
      if (!prev_digit || i + 1 >= t.size() || !is_digit_char(static_cast<unsigned char>(t[i + 1]))) return std::nullopt;
      prev_digit = false;
      continue;
    }
    if (!is_digit_char(static_cast<unsigned char>(c))) return std::nullopt;
    unsigned d = static_cast<unsigned>(c - '0');
    if (magnitude > (limit - d) / 10) return std::nullopt;  // beyond 64 bits
    magnitude = magnitude * 10 + d;
    prev_digit = true;
  }
  if (negative) return magnitude == 9223372036854775808ULL ? std::numeric_limits<long long>::min() : -static_cast<long long>(magnitude);
  return static_cast<long long>(magnitude);
}

std::optional<double> parse_float(const std::string& s) {
  if (!text::is_valid_utf8(s)) return std::nullopt;
  auto ascii = ascii_number_text(text::strip(s));
  if (!ascii) return std::nullopt;
  std::string_view t = *ascii;
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  std::string rest(t.substr(i));
  std::string low = text::lower(rest);
  if (low == "inf" || low == "infinity") return negative ? -HUGE_VAL : HUGE_VAL;
  if (low == "nan") return negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
  // digitpart ("1_000"), optional fraction, optional exponent; underscores
  // only between digits.
  std::string clean = negative ? "-" : "";
  std::size_t k = 0;
  auto digitpart = [&]() -> std::size_t {
    std::size_t count = 0;
    while (k < rest.size()) {
      if (is_digit_char(static_cast<unsigned char>(rest[k]))) {
        clean += rest[k++];
        ++count;
      } else if (rest[k] == '_' && count > 0 && k + 1 < rest.size() &&
                 is_digit_char(static_cast<unsigned char>(rest[k + 1]))) {
        ++k;
      } else {
        break;
      }
    }
    return count;
  };
  std::size_t int_digits = digitpart();
  std::size_t frac_digits = 0;
  if (k < rest.size() && rest[k] == '.') {
    clean += rest[k++];
    frac_digits = digitpart();
  }
  if (int_digits == 0 && frac_digits == 0) return std::nullopt;
  if (k < rest.size() && (rest[k] == 'e' || rest[k] == 'E')) {
    clean += rest[k++];
    if (k < rest.size() && (rest[k] == '+' || rest[k] == '-')) clean += rest[k++];
    if (digitpart() == 0) return std::nullopt;
  }
  if (k != rest.size()) return std::nullopt;
  errno = 0;
  return std::strtod(clean.c_str(), nullptr);
}

std::string format_usage(const Parser& p, int columns) { return usage_text(p, p.prog, resolve_width(columns)); }

std::string format_help(const Parser& p, int columns) { return help_text(p, p.prog, resolve_width(columns)); }

}  // namespace mv::args
