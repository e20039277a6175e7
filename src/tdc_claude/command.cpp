/*
 * Builds the tdc-claude command line, turns what it parses into Options and runs one launch under
 * run_main, which prints an escaping error after the "[tdc] Error: " prefix. build_parser declares
 * each option with a dest name, and options_from reads back those same names. Its fallbacks repeat
 * the parser's defaults, so a default changed in one place must change in the other.
 */
#include "tdc_claude/command.hpp"

#include "common/command.hpp"

namespace mv::tdc_claude {

using mv::args::Kind;
using mv::args::Nargs;

mv::args::Parser build_parser() {
  mv::args::Parser p;
  p.prog = "tdc-claude";
  p.description = "Pre-injection wrapper: graph retrieval \u2192 packed context \u2192 claude -p";
  // Zero words is accepted here; launch prints the usage lines when the joined question is empty.
  p.add_positional("query", Nargs::ZeroOrMore,
                   "The user's question (all positional args joined with spaces)");
  auto& root = p.add_option({"--project-root", "-r"}, Kind::String, std::nullopt,
                            "Project root directory (default: current dir)");
  // options_from tests has("project_root") to set root_named, which lets checked_root skip its
  // outside-any-project refusal for a root given explicitly.
  root.dest = "project_root";
  root.non_empty = true;
  p.add_option({"--budget", "-b"}, Kind::Int, "5000",
               "Token budget for the context pack (default: 5000)")
      .non_negative = true;
  p.add_option({"--max-files"}, Kind::Int, "8", "Max files included in context (default: 8)")
      .non_negative = true;
  p.add_option({"--model", "-m"}, Kind::String, "claude-sonnet-4-6",
               "Claude model to use (default: claude-sonnet-4-6)")
      .dest = "model";
  p.add_flag({"--json"}, "Add --output-format json (for benchmarks)").dest = "json";
  p.add_flag({"--dry-run"}, "Print the packed context and exit (don't launch Claude)").dest =
      "dry_run";
  p.add_flag({"--no-permissions"}, "Add --dangerously-skip-permissions (for benchmarks)").dest =
      "no_permissions";
  p.add_flag({"--no-session"}, "Add --no-session-persistence (for benchmarks)").dest = "no_session";
  p.add_flag({"--verbose", "-v"}, "Print pack timing and token estimate to stderr").dest =
      "verbose";
  return p;
}

Options options_from(const mv::args::Result& r) {
  Options o;
  o.query = r.list("query");
  o.root_named = r.has("project_root");
  o.project_root = r.str("project_root", ".");
  // These fallbacks (5000, 8) equal the parser defaults "5000" and "8", so both sources give the
  // same value.
  o.budget = r.integer("budget", 5000);
  o.max_files = r.integer("max_files", 8);
  o.model = r.str("model", "claude-sonnet-4-6");
  o.json = r.flag("json");
  o.dry_run = r.flag("dry_run");
  o.no_permissions = r.flag("no_permissions");
  o.no_session = r.flag("no_session");
  o.verbose = r.flag("verbose");
  return o;
}

int tdc_claude_main(int argc, char** argv) {
  return mv::run_main(
      "tdc-claude",
      [&] {
        td::locations();
        mv::args::Result parsed = mv::args::parse_or_exit(build_parser(), argc, argv);
        // Returns only on failure or --dry-run, because a successful launch replaces the process
        // with claude.
        return launch(options_from(parsed));
      },
      "[tdc] Error: ");
}

}  // namespace mv::tdc_claude
