// What the argument parser and its help formatter share: the flat list of
// actions of one parser level and the texts both of them print.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/argparse.hpp"

namespace mv::args::detail {

// ---- actions: one flat list per parser level, in argparse's order ----------

enum class AType { Help, Opt, Pos, Sub };

struct Action {
  AType type;
  const Option* opt = nullptr;
  const Positional* pos = nullptr;
  const Parser* parser = nullptr;  // for Sub: the parser that owns the group
  std::vector<std::string> flags;
  std::string dest;
};

std::vector<Action> actions_of(const Parser& p);
inline bool takes_value(const Action& a) {
  return a.type == AType::Opt && a.opt->kind != Kind::Flag;
}
bool is_required(const Action& a);
// The name an error message gives an argument.
std::string action_name(const Action& a);
// The argument part of an action in usage and help ("FILE", "[word ...]").
std::string format_args(const Action& a);

// ---- texts --------------------------------------------------------------------

// Usage line(s) and full help of one parser level for a text width.
std::string usage_text(const Parser& p, const std::string& prog, int width);
std::string help_text(const Parser& p, const std::string& prog, int width);
// The text width for a terminal of `columns` columns (0: terminal_columns()).
int resolve_width(int columns);

// ---- numbers ------------------------------------------------------------------

inline bool is_digit_char(char32_t c) { return c >= '0' && c <= '9'; }
// The text with Unicode decimal digits turned into ASCII ones, as int() and
// float() read numbers; nullopt when another non-ASCII character remains.
std::optional<std::string> ascii_number_text(std::string_view s);

}  // namespace mv::args::detail
