// The command-line parser: the input's NUL-separated pieces are the
// arguments, parsed by a parser with every kind of option, positional and
// nested subcommands.
#include <cstddef>
#include <cstdint>

#include "common/argparse.hpp"
#include "fuzz_support.hpp"

using namespace mv;

namespace {

// Covers int, float and string options with defaults, a string option with none, a flag, an
// optional positional, a subcommand with a required option and zero-or-more positionals, and a
// nested subcommand that must be given.
args::Parser make_parser() {
  args::Parser p;
  p.prog = "fz";
  p.description = "Parser under fuzzing.";
  p.add_option({"-b", "--budget"}, args::Kind::Int, "5000", "Token budget.");
  p.add_option({"--ratio"}, args::Kind::Float, "0.5");
  p.add_option({"--root"}, args::Kind::String, ".");
  p.add_option({"--rooted"}, args::Kind::String);
  p.add_flag({"-v", "--verbose"});
  p.add_positional("query", args::Nargs::Optional);
  p.sub_dest = "cmd";
  args::Parser& scan = p.add_subcommand("scan", "Scan.");
  scan.add_option({"--out"}, args::Kind::String).required = true;
  scan.add_positional("paths", args::Nargs::ZeroOrMore);
  args::Parser& action = p.add_subcommand("action", "Log.");
  action.sub_dest = "action_cmd";
  action.sub_required = true;
  args::Parser& log = action.add_subcommand("log");
  log.add_positional("words", args::Nargs::OneOrMore);
  log.add_option({"--limit"}, args::Kind::Int, "8");
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built once per process and shared by all inputs.
  static const args::Parser parser = make_parser();
  std::string_view raw = mvfuzz::bytes(data, size);
  std::vector<std::string> argv;
  // Each NUL ends a piece: "a\0b" gives "a","b" and "a\0" gives "a","". Empty input gives no
  // arguments.
  for (std::size_t start = 0; !raw.empty();) {
    std::size_t end = raw.find('\0', start);
    argv.emplace_back(raw.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  args::Outcome out = args::try_parse(parser, argv);
  // The three options read back here all have defaults, so their typed getters run on every
  // successful parse.
  if (out.result) {
    const args::Result& r = *out.result;
    (void)r.integer("budget");
    (void)r.number("ratio");
    (void)r.str("root");
  } else if (out.exit_code != 0 && out.exit_code != 2) {
    std::abort();
  }
  // Each argument also goes through the standalone number parsers, whatever the parse gave.
  for (const auto& a : argv) {
    (void)args::parse_int(a);
    (void)args::parse_float(a);
  }
  return 0;
}
