// A command-line parser with the behaviour of Python's argparse, shared by
// every command: unique prefixes of long options, "--opt=value", "-bVALUE",
// last value wins, negative numbers taken as values, integers as int()
// reads them ("+5", "1_000", surrounding blanks; not "0x10"), nested required
// subcommands. A usage error prints the usage line (not for an empty path,
// see Option::non_empty) and "prog: error: ..." on stderr and exits 2 before
// anything else happens; -h/--help prints the help on stdout and exits 0.
//
// CLI11 is not used here: it has no unique-prefix matching and its usage and
// error texts and negative-number rules differ from what users of these
// commands see.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mv::args {

enum class Kind { Flag, String, Int, Float };
enum class Nargs { One, Optional, ZeroOrMore, OneOrMore };

struct Option {
  std::vector<std::string> flags;  // e.g. {"-b", "--budget"}
  std::string dest;                // "budget"
  Kind kind = Kind::String;
  std::optional<std::string> default_value;  // textual; nullopt = None
  bool required = false;
  std::string help;
  std::string metavar;  // default: dest upper-cased
  // Kind::Int only: a negative value is a usage error ("invalid non-negative
  // int value: '-1'"), for counts and budgets where slicing by a negative
  // number would silently mean "all but the last".
  bool non_negative = false;
  // An empty value given on the command line is a usage error ("invalid path
  // value: ''"), for options that name a file or directory: "" is what a
  // script's unset variable gives (`--root "$ROOT"`), and taken as "." it
  // would scan or write the working directory. The error is the one line,
  // without the usage, so it is not lost above it. A default is not checked.
  bool non_empty = false;
};
// The error an empty path value gives: "argument NAME: " and this.
inline constexpr std::string_view EMPTY_PATH_ERROR = "invalid path value: ''";

// nargs ZeroOrMore/OneOrMore store a list (empty when absent); their
// default_value is not used.
struct Positional {
  std::string dest;
  Nargs nargs = Nargs::One;
  Kind kind = Kind::String;
  std::optional<std::string> default_value;
  std::string help;
  std::string metavar;
};

struct Parser {
  std::string prog;
  std::string description;
  std::string help;  // help line shown in the parent's subcommand list
  std::vector<Option> options;
  std::vector<Positional> positionals;
  // Subcommands.
  std::string sub_dest;  // field that receives the chosen name
  bool sub_required = false;
  std::string sub_title;            // metavar in usage, default "{a,b}"
  std::vector<Parser> subcommands;  // prog of each is its name

  Option& add_option(std::vector<std::string> flags, Kind kind = Kind::String,
                     std::optional<std::string> default_value = std::nullopt,
                     std::string help = "");
  Option& add_flag(std::vector<std::string> flags, std::string help = "");
  Positional& add_positional(std::string dest, Nargs nargs = Nargs::One, std::string help = "");
  Parser& add_subcommand(std::string name, std::string help = "");
};

// Parsed values. Every option and positional of the parsers on the chosen
// path has an entry (defaults filled in); absent default = null.
struct Result {
  std::map<std::string, std::optional<std::string>> values;
  std::map<std::string, std::vector<std::string>> lists;  // nargs * and +
  std::map<std::string, bool> flags;
  std::vector<std::string> commands;  // chosen subcommand names, outermost first

  bool has(const std::string& dest) const;  // present and not None
  std::string str(const std::string& dest, const std::string& fallback = "") const;
  long long integer(const std::string& dest, long long fallback = 0) const;
  double number(const std::string& dest, double fallback = 0) const;
  bool flag(const std::string& dest) const;
  const std::vector<std::string>& list(const std::string& dest) const;
  std::string command(std::size_t level = 0) const;
};

struct Outcome {
  std::optional<Result> result;  // set when parsing succeeded
  int exit_code = 0;             // 0 for help, 2 for usage errors
  std::string out;               // what goes to stdout (help)
  std::string err;               // what goes to stderr (usage + error)
};

// Pure form, for tests.
Outcome try_parse(const Parser& p, const std::vector<std::string>& argv);
// Prints and exits on help or error; returns the result otherwise.
Result parse_or_exit(const Parser& p, int argc, char** argv);

// Python int() of a text: surrounding whitespace, sign, digits with single
// underscores between them. nullopt when not an int.
std::optional<long long> parse_int(const std::string& s);
std::optional<double> parse_float(const std::string& s);

// Usage line ("usage: ...\n") and full help of the top-level parser. Lines
// are wrapped as argparse wraps them for a terminal of `columns` columns;
// 0 means terminal_columns().
std::string format_usage(const Parser& p, int columns = 0);
std::string format_help(const Parser& p, int columns = 0);

// What Python's shutil.get_terminal_size() reports: $COLUMNS when it is a
// positive integer, else the width of the terminal on stdout, else 80.
int terminal_columns();

}  // namespace mv::args
