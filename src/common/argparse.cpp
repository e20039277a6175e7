/*
 * Reproduces Python argparse parsing for a tree of Parser objects. For each parser, Level collects
 * its actions and an ordered map of option strings. LevelParse then runs set_defaults,
 * classify_arguments, consume_all and check_required in that order. Each argument string becomes
 * 'A', 'O' or '-' in a pattern string, and a backtracking matcher fits the remaining positionals'
 * nargs patterns to runs of that pattern. A subcommand parses every later string as a nested level
 * and merges its values into the caller's Result. Errors travel as ArgError and turn into Exit
 * status 2 at the level that met them; help turns into Exit status 0.
 */
#include "common/argparse.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <tuple>

#include "common/argparse_internal.hpp"
#include "common/text.hpp"

namespace mv::args {

using namespace detail;

namespace {

// ---------------------------------------------------------------------------
// Parsing
// ---------------------------------------------------------------------------

// Ends the whole parse: help (status 0) or a usage error (status 2).
struct Exit {
  // The process status; `out` is written to stdout and `err` to stderr by parse_or_exit.
  int code;
  std::string out;
  std::string err;
};

// A usage error of one parser level; that level adds its usage line.
struct ArgError {
  std::string message;
  // Only the empty-path error sets this to false and so prints its message without the usage line.
  bool with_usage = true;  // the usage line comes before the message
};

// Example: an int option --n given "a" yields "argument --n: invalid int value: 'a'"; with no
// action the message stands alone.
ArgError arg_error(const Action* a, const std::string& msg) {
  if (!a) return {msg};
  return {"argument " + action_name(*a) + ": " + msg};
}

struct OptionTuple {
  const Action* action;  // nullptr: looks like an option this level lacks
  std::string option_string;
  // "=" when the value followed '=', "" when it was joined to a short flag, and nullopt when there
  // was none.
  std::optional<std::string> sep;
  std::optional<std::string> explicit_arg;
};

// ^-\d+$|^-\d*\.\d+$ under Python's re ("$" also before a final newline).
bool looks_negative(std::string_view raw) {
  auto ascii = ascii_number_text(raw);
  if (!ascii) return false;
  std::string_view s = *ascii;
  // One trailing newline is dropped to match Python's "$", so "-5\n" counts as negative.
  if (s.size() >= 2 && s.back() == '\n') s.remove_suffix(1);
  if (s.size() < 2 || s[0] != '-') return false;
  std::size_t i = 1, n = s.size();
  while (i < n && is_digit_char(static_cast<unsigned char>(s[i]))) ++i;
  // Examples: "-12" is true; "-.5" has no digits before the dot, then digits after it, and is
  // true; "-5." has none after the dot and is false.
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
  // When any flag itself looks like a negative number, strings such as "-1" are parsed as options
  // instead of positionals.
  bool has_negative_number_optionals = false;

  Level(const Parser& parser, std::string name, int w)
      : p(parser), prog(std::move(name)), width(w), acts(actions_of(parser)) {
    // A flag registered twice keeps its first position in the map but points at the later action.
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

  // Finds abbreviations by prefix. "--ver" matches both "--verbose" and "--version", which is
  // later reported as ambiguous. A single-dash string also matches its exact two-character flag,
  // with the rest as the value: "-n5" gives ("-n", "", "5").
  std::vector<OptionTuple> option_tuples(const std::string& arg) const {
    std::vector<OptionTuple> result;
    auto eq = arg.find('=');
    std::string prefix = arg.substr(0, eq);
    std::optional<std::string> sep, explicit_arg;
    if (eq != std::string::npos) {
      sep = "=";
      explicit_arg = arg.substr(eq + 1);
    }
    // arg has at least two characters here because parse_optional returns earlier for "-" alone.
    if (arg[1] == '-') {
      for (const auto& e : option_map)
        if (e.first.compare(0, prefix.size(), prefix) == 0)
          result.push_back({e.second, e.first, sep, explicit_arg});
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
    // The checks run in argparse order: exact flag, exact flag before '=', prefix matches, then
    // the negative-number and space rules, and finally an unknown option.
    if (arg.empty() || arg[0] != '-') return std::nullopt;
    if (const Action* a = find_exact(arg))
      return std::vector<OptionTuple>{{a, arg, std::nullopt, std::nullopt}};
    if (arg.size() == 1) return std::nullopt;
    auto eq = arg.find('=');
    if (eq != std::string::npos) {
      if (const Action* a = find_exact(arg.substr(0, eq)))
        return std::vector<OptionTuple>{
            {a, arg.substr(0, eq), std::string("="), arg.substr(eq + 1)}};
    }
    auto tuples = option_tuples(arg);
    if (!tuples.empty()) return tuples;
    if (looks_negative(arg) && !has_negative_number_optionals) return std::nullopt;
    // A string with a space that matched no flag is taken as a plain argument.
    if (arg.find(' ') != std::string::npos) return std::nullopt;
    // An unknown option keeps a nullptr action so consume_optional can pass it to the extras.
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
// Marks an unbounded repetition; it is the largest size_t, so the count loop in match_groups never
// reaches it.
constexpr std::size_t MANY = static_cast<std::size_t>(-1);

ElemGroup nargs_pattern(const Action& a) {
  if (!a.flags.empty()) {
    if (takes_value(a)) return {{"A", 1, 1}};
    return {};
  }
  // A subcommand takes its name and then every later string of any class, options included, so
  // those options belong to the subcommand.
  if (a.type == AType::Sub) return {{"-", 0, MANY}, {"A", 1, 1}, {"-AO", 0, MANY}};
  switch (a.pos->nargs) {
    // The '-' runs around each argument let the "--" marker be absorbed by whichever positional
    // lies next to it.
    case Nargs::One: return {{"-", 0, MANY}, {"A", 1, 1}, {"-", 0, MANY}};
    case Nargs::Optional: return {{"-", 0, MANY}, {"A", 0, 1}, {"-", 0, MANY}};
    case Nargs::ZeroOrMore: return {{"-", 0, MANY}, {"A-", 0, MANY}};
    case Nargs::OneOrMore: return {{"-", 0, MANY}, {"A", 1, 1}, {"A-", 0, MANY}};
  }
  return {};
}

// Matches the groups in order from the start of pat; fills counts per group.
bool match_groups(const std::vector<ElemGroup>& groups, const std::string& pat,
                  std::vector<std::size_t>& counts) {
  // Flattening lets the backtracking treat all the groups as one sequence; the counts are summed
  // back per group at the end.
  std::vector<std::pair<std::size_t, std::size_t>> flat;  // (group, elem)
  for (std::size_t g = 0; g < groups.size(); ++g)
    for (std::size_t e = 0; e < groups[g].size(); ++e) flat.emplace_back(g, e);
  counts.assign(groups.size(), 0);
  std::vector<std::size_t> taken(flat.size(), 0);
  std::function<bool(std::size_t, std::size_t)> rec = [&](std::size_t k, std::size_t pos) -> bool {
    if (k == flat.size()) return true;
    const Elem& el = groups[flat[k].first][flat[k].second];
    std::size_t avail = 0;
    // Greedy first: it takes as many matching characters as max allows, then retries with fewer
    // down to min. Example: "A" against One then Optional gives One 1 and Optional 0.
    while (pos + avail < pat.size() && avail < el.max &&
           el.cls.find(pat[pos + avail]) != std::string::npos)
      ++avail;
    if (avail < el.min) return false;
    // Counts down from avail to min inclusive; the `c-- > min` form stops without wrapping below
    // zero when min is 0.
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

// An int is stored as the decimal text of the parsed value. A float is only validated, and its
// original text is kept. Other kinds are returned as given.
std::string convert(const Action& a, Kind kind, const std::string& s) {
  if (kind == Kind::Int) {
    auto v = parse_int(s);
    if (!v) throw arg_error(&a, "invalid int value: " + text::py_repr(s));
    // The non-negative rule exists only on options, so positionals skip it.
    if (a.opt && a.opt->non_negative && *v < 0)
      throw arg_error(&a, "invalid non-negative int value: " + text::py_repr(s));
    return std::to_string(*v);
  }
  if (kind == Kind::Float) {
    if (!parse_float(s)) throw arg_error(&a, "invalid float value: " + text::py_repr(s));
  }
  return s;
}

std::vector<std::string> parse_level(const Parser& p, const std::string& prog, int width,
                                     const std::vector<std::string>& args, Result& ns);

// One parser level's pass over its argument strings, in argparse's steps:
// defaults, classifying each string as option or argument, consuming
// positionals and options in turn, then the required check.
struct LevelParse {
  Level& L;
  const std::vector<std::string>& arg_strings;
  Result& ns;
  // Keys are exactly the indices marked 'O' in the pattern.
  std::map<std::size_t, std::vector<OptionTuple>> option_indices;
  std::string pattern;  // one of 'A', 'O', '-' per argument string
  std::set<const Action*> seen;
  std::vector<std::string> extras;
  std::vector<std::string> sub_extras;
  // Consumed positionals are erased from the front, so the rest keep their declaration order.
  std::vector<const Action*> positionals;  // not yet consumed

  void set_defaults();
  void classify_arguments();
  void take_action(const Action& a, std::vector<std::string> values);
  void store_positional(const Action& a, const std::vector<std::string>& values);
  void run_subcommand(const Action& a, const std::vector<std::string>& values);
  std::size_t consume_optional(std::size_t start_index);
  std::size_t consume_positionals(std::size_t start_index);
  void consume_all();
  void check_required();
};

// Runs before anything is consumed, so every dest has an entry even when its action never appears;
// later steps overwrite these.
void LevelParse::set_defaults() {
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
}

void LevelParse::classify_arguments() {
  for (std::size_t i = 0; i < arg_strings.size(); ++i) {
    // After the first "--", every string is 'A' even if it looks like an option, and "--" itself
    // is marked '-'.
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
  // Subcommand actions have no flags and so join the positionals, in declaration order.
  for (const auto& a : L.acts)
    if (a.flags.empty() && a.type != AType::Help) positionals.push_back(&a);
}

void LevelParse::take_action(const Action& a, std::vector<std::string> values) {
  // check_required uses this set to tell required actions that were never given.
  seen.insert(&a);
  switch (a.type) {
    // Help ends the parse at once, so strings after it are never examined or validated.
    case AType::Help: throw Exit{0, help_text(L.p, L.prog, L.width), ""};
    case AType::Opt:
      if (a.opt->kind == Kind::Flag)
        ns.flags[a.dest] = true;
      else if (a.opt->non_empty && values.at(0).empty())
        throw ArgError{arg_error(&a, std::string(EMPTY_PATH_ERROR)).message, false};
      else
        ns.values[a.dest] = convert(a, a.opt->kind, values.at(0));
      break;
    case AType::Pos: store_positional(a, values); break;
    case AType::Sub: run_subcommand(a, values); break;
  }
}

void LevelParse::store_positional(const Action& a, const std::vector<std::string>& values) {
  const Positional& ps = *a.pos;
  if (ps.nargs == Nargs::One || ps.nargs == Nargs::Optional) {
    // An Optional positional that got no string takes its converted default, or nullopt when it
    // has none.
    if (values.empty())
      ns.values[a.dest] = ps.default_value
                              ? std::optional<std::string>(convert(a, ps.kind, *ps.default_value))
                              : std::nullopt;
    else
      ns.values[a.dest] = convert(a, ps.kind, values[0]);
  } else {
    std::vector<std::string> conv;
    for (const auto& v : values) conv.push_back(convert(a, ps.kind, v));
    ns.lists[a.dest] = std::move(conv);
  }
}

// The chosen subcommand parses the rest of the strings as a level of its own;
// its values join this level's.
void LevelParse::run_subcommand(const Action& a, const std::vector<std::string>& values) {
  const Parser& p = L.p;
  // The subcommand nargs pattern requires one 'A', so values always holds the name first.
  const std::string& name = values.at(0);
  const Parser* chosen = nullptr;
  for (const auto& s : p.subcommands)
    if (s.prog == name) {
      chosen = &s;
      break;
    }
  // The error lists every subcommand name in declaration order.
  if (!chosen) {
    std::string choices;
    for (std::size_t i = 0; i < p.subcommands.size(); ++i)
      choices += (i ? ", " : "") + p.subcommands[i].prog;
    throw arg_error(&a,
                    "invalid choice: " + text::py_repr(name) + " (choose from " + choices + ")");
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
  // Errors inside the nested level become an Exit there with the subcommand's own usage, and that
  // Exit passes through this level unchanged.
  auto more = parse_level(*chosen, sub_prog, L.width, rest, sub);
  // Subcommand entries overwrite this level's entries that have the same dest.
  for (auto& kv : sub.values) ns.values[kv.first] = kv.second;
  for (auto& kv : sub.lists) ns.lists[kv.first] = kv.second;
  for (auto& kv : sub.flags) ns.flags[kv.first] = kv.second;
  ns.commands.insert(ns.commands.end(), sub.commands.begin(), sub.commands.end());
  // Kept apart so that all of this level's extras come before the subcommand's extras.
  sub_extras.insert(sub_extras.end(), more.begin(), more.end());
}

// Consumes one option (and a cluster of single-dash flags joined to it) with
// its value; returns the index after what it took.
std::size_t LevelParse::consume_optional(std::size_t start_index) {
  const auto& tuples = option_indices.at(start_index);
  // More than one tuple means an ambiguous abbreviation, reported without an "argument" prefix.
  if (tuples.size() > 1) {
    std::string matches;
    for (std::size_t i = 0; i < tuples.size(); ++i)
      matches += (i ? ", " : "") + tuples[i].option_string;
    throw ArgError{"ambiguous option: " + arg_strings[start_index] + " could match " + matches};
  }
  const Action* action = tuples[0].action;
  std::string option_string = tuples[0].option_string;
  std::optional<std::string> sep = tuples[0].sep, explicit_arg = tuples[0].explicit_arg;
  std::vector<std::tuple<const Action*, std::vector<std::string>, std::string>> action_tuples;
  std::size_t stop = start_index + 1;
  for (;;) {
    if (!action) {
      // Only the unknown option itself becomes an extra; the strings after it stay available to
      // positionals.
      extras.push_back(arg_strings[start_index]);
      return start_index + 1;
    }
    if (explicit_arg) {
      std::size_t arg_count = takes_value(*action) ? 1 : 0;
      // A short flag that takes no value and has joined text is read as a cluster. Example:
      // "-vn=5" with flag -v and valued -n records -v, then moves to "-n" with rest "=5", which
      // gives -n the value "5".
      if (arg_count == 0 && option_string[1] != '-' && !explicit_arg->empty()) {
        // "-v=x" is refused by its "=" separator, and "-v-x" is refused by the leading '-'.
        if ((sep && !sep->empty()) || (*explicit_arg)[0] == '-')
          throw arg_error(action, "ignored explicit argument " + text::py_repr(*explicit_arg));
        action_tuples.emplace_back(action, std::vector<std::string>{}, option_string);
        // seq_len measures the first character as a UTF-8 sequence, so a multibyte flag character
        // is taken whole; a length of 0 falls back to one byte.
        std::size_t n = text::seq_len(*explicit_arg, 0);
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
          // An unmatched cluster character ends the cluster: "-" plus the remaining text becomes
          // an extra, while the flags already recorded still run.
          extras.push_back(option_string.substr(0, 1) + *explicit_arg);
          stop = start_index + 1;
          break;
        }
      } else if (arg_count == 1) {
        stop = start_index + 1;
        action_tuples.emplace_back(action, std::vector<std::string>{*explicit_arg}, option_string);
        break;
      } else {
        // Reached for a long option that takes no value but got one ("--verbose=1"), or for an
        // empty joined value.
        throw arg_error(action, "ignored explicit argument " + text::py_repr(*explicit_arg));
      }
    } else {
      std::size_t start = start_index + 1;
      std::size_t arg_count = 0;
      if (takes_value(*action)) {
        // The value must be the very next string and classed 'A'; an option or "--" there gives
        // "expected one argument".
        if (start >= pattern.size() || pattern[start] != 'A')
          throw arg_error(action, "expected one argument");
        arg_count = 1;
      }
      stop = start + arg_count;
      action_tuples.emplace_back(
          action,
          std::vector<std::string>(arg_strings.begin() + static_cast<long>(start),
                                   arg_strings.begin() + static_cast<long>(stop)),
          option_string);
      break;
    }
  }
  // The actions run only after the whole cluster is resolved, so a cluster error leaves none of
  // its flags set.
  for (auto& [act, vals, os] : action_tuples) take_action(*act, vals);
  return stop;
}

// Gives the positionals as many of the argument strings from start_index as
// their nargs patterns match together; returns the index after them.
std::size_t LevelParse::consume_positionals(std::size_t start_index) {
  std::string selected = pattern.substr(std::min(start_index, pattern.size()));
  std::vector<std::size_t> counts;
  // Tries all pending positionals, then drops them one at a time from the end until their patterns
  // match together; any that are dropped wait for strings after the next option.
  for (std::size_t i = positionals.size(); i > 0; --i) {
    std::vector<ElemGroup> groups;
    for (std::size_t k = 0; k < i; ++k) groups.push_back(nargs_pattern(*positionals[k]));
    if (match_groups(groups, selected, counts)) {
      std::size_t end = 0;
      for (auto c : counts) end += c;
      // When the match stops at an option, trailing positionals that matched zero strings are put
      // back so they can take strings after that option.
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
}

// Alternates between the runs of arguments and the options between them.
void LevelParse::consume_all() {
  std::size_t start_index = 0;
  // The loop runs while some option at or after start_index remains unconsumed; -1 skips it when
  // there are no options.
  long max_option_index =
      option_indices.empty() ? -1 : static_cast<long>(option_indices.rbegin()->first);
  while (static_cast<long>(start_index) <= max_option_index) {
    std::size_t next_option = start_index;
    while (static_cast<long>(next_option) <= max_option_index && !option_indices.count(next_option))
      ++next_option;
    if (start_index != next_option) {
      std::size_t end = consume_positionals(start_index);
      // When positionals took strings, the loop scans again from the new index; otherwise it falls
      // through to the option.
      if (end > start_index) {
        start_index = end;
        continue;
      }
      start_index = end;
    }
    // Strings before the option that no positional could take become extras.
    if (!option_indices.count(start_index)) {
      for (std::size_t k = start_index; k < next_option; ++k) extras.push_back(arg_strings[k]);
      start_index = next_option;
    }
    start_index = consume_optional(start_index);
  }
  // Strings after the last option go to the remaining positionals, and whatever is left becomes
  // extras.
  std::size_t stop_index = consume_positionals(start_index);
  for (std::size_t k = stop_index; k < arg_strings.size(); ++k) extras.push_back(arg_strings[k]);
}

// Actions never seen: a required one is an error, the others take their
// converted default.
void LevelParse::check_required() {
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
}

std::vector<std::string> parse_level_body(Level& L, const std::vector<std::string>& arg_strings,
                                          Result& ns) {
  // The steps must run in this order: defaults are written first so that the later steps can
  // overwrite them.
  LevelParse run{L, arg_strings, ns, {}, {}, {}, {}, {}, {}};
  run.set_defaults();
  run.classify_arguments();
  run.consume_all();
  run.check_required();
  run.extras.insert(run.extras.end(), run.sub_extras.begin(), run.sub_extras.end());
  return run.extras;
}

std::vector<std::string> parse_level(const Parser& p, const std::string& prog, int width,
                                     const std::vector<std::string>& args, Result& ns) {
  Level L(p, prog, width);
  try {
    return parse_level_body(L, args, ns);
  } catch (const ArgError& e) {
    // The message names this level's prog and, unless the error says otherwise, begins with this
    // level's usage.
    throw Exit{2, "",
               (e.with_usage ? usage_text(p, prog, width) : std::string()) + prog +
                   ": error: " + e.message + "\n"};
  }
}

Outcome run_parse(const Parser& p, const std::string& prog, const std::vector<std::string>& argv) {
  Outcome oc;
  int width = resolve_width(0);
  try {
    Result r;
    auto extras = parse_level(p, prog, width, argv, r);
    // Leftovers from any level are reported at the top, under the top-level usage.
    if (!extras.empty()) {
      std::string joined;
      for (std::size_t i = 0; i < extras.size(); ++i) joined += (i ? " " : "") + extras[i];
      throw Exit{
          2, "",
          usage_text(p, prog, width) + prog + ": error: unrecognized arguments: " + joined + "\n"};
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

Option& Parser::add_option(std::vector<std::string> flags, Kind kind,
                           std::optional<std::string> default_value, std::string help_text) {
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
  // The returned reference points into the vector, so it stays valid only until the next option is
  // added.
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
  // The same rule applies: configure the positional before adding another.
  return positionals.back();
}

Parser& Parser::add_subcommand(std::string name, std::string help_text) {
  Parser sub;
  sub.prog = std::move(name);
  sub.help = std::move(help_text);
  subcommands.push_back(std::move(sub));
  // The same rule applies: a later add_subcommand can move this Parser.
  return subcommands.back();
}

// ---------------------------------------------------------------------------
// Results
// ---------------------------------------------------------------------------

bool Result::has(const std::string& dest) const {
  auto it = values.find(dest);
  // A values entry holding nullopt counts as absent, but any lists or flags key counts as present,
  // including a false flag.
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
  // The stored text is parsed again, and text that does not parse gives the fallback.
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
  // The static empty vector keeps the returned reference valid for a missing dest.
  static const std::vector<std::string> empty;
  auto it = lists.find(dest);
  return it != lists.end() ? it->second : empty;
}

std::string Result::command(std::size_t level) const {
  // Level 0 is the first subcommand chosen; an out-of-range level gives "".
  return level < commands.size() ? commands[level] : "";
}

// ---------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------

Outcome try_parse(const Parser& p, const std::vector<std::string>& argv) {
  return run_parse(p, p.prog, argv);
}

Result parse_or_exit(const Parser& p, int argc, char** argv) {
  std::string prog = p.prog;
  if (prog.empty() && argc > 0 && argv[0]) {
    // With no prog set, the basename of argv[0] names the program in usage and error lines.
    prog = argv[0];
    auto slash = prog.rfind('/');
    if (slash != std::string::npos) prog = prog.substr(slash + 1);
  }
  std::vector<std::string> args;
  // A null argv entry is passed on as an empty string.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  Outcome oc = run_parse(p, prog, args);
  if (oc.result) return std::move(*oc.result);
  // The process ends right here: a reader that closed the pipe (`td -h |
  // head -1`) must not turn the exit into death by SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  // Flushing before the raw writes keeps earlier buffered output ahead of the help or error text.
  std::fflush(stdout);
  if (!oc.out.empty()) std::fwrite(oc.out.data(), 1, oc.out.size(), stdout);
  if (!oc.err.empty()) std::fwrite(oc.err.data(), 1, oc.err.size(), stderr);
  std::fflush(stdout);
  std::fflush(stderr);
  // std::exit does not return, so the function's only normal return is the parsed result above.
  std::exit(oc.exit_code);
}

}  // namespace mv::args
