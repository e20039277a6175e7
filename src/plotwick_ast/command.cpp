#include "plotwick_ast/command.hpp"

#include <csignal>
#include <string>

#include "common/argparse.hpp"
#include "plotwick_ast/grammars.hpp"
#include "plotwick_ast/parse_helper.hpp"
#include "plotwick_ast/scan.hpp"

namespace mv::plotwick_ast {

namespace {

args::Parser build_parser() {
  args::Parser p;
  p.prog = "plotwick_ast";
  p.description = "Mossvane Pro AST graph builder";
  p.add_option({"--root"}, args::Kind::String, ".", "Project root to scan").non_empty = true;
  p.add_option({"--out"}, args::Kind::String, ".tandrel/info_graph.json", "Output JSON path")
      .non_empty = true;
  p.add_flag({"--compare"}, "Compare AST vs regex side-by-side");
  return p;
}

std::string scanned_line(const plotwick::ScanReport& r) {
  return std::string("[") + (r.ast_mode.value_or(false) ? "AST" : "regex-fallback") + "] " +
         std::to_string(r.file_count) + " files, " + std::to_string(r.symbol_count) + " symbols, " +
         std::to_string(r.edge_count) + " edges";
}

// --compare: the directory of the output is made as for a normal run, then
// both scanners run over the root.
int run_compare(const plotwick::ScanOptions& opts) {
  return plotwick::run_scan_frame(
      "plotwick_ast", opts, {"info_graph_regex.json"}, [](const plotwick::ScanTarget& t) {
        compare(t.root, t.out_path, plotwick::beside_output(t.parent, "info_graph_regex.json"));
      });
}

}  // namespace

int plotwick_ast_main(int argc, char** argv) {
  // The fallback warning below is written before any run_main, and a parse
  // helper that died leaves its pipe closed: neither may end the command.
  std::signal(SIGPIPE, SIG_IGN);
  if (is_parse_helper()) return parse_helper_main();
  // Large texts are parsed by this same program, started afresh.
  set_parse_helper("/proc/self/exe");
  // The grammars are decided before anything else, so the fallback warning
  // comes first on stdout, before a help text too.
  grammars();
  args::Result a = args::parse_or_exit(build_parser(), argc, argv);
  plotwick::ScanOptions opts;
  opts.root = a.str("root");
  opts.out = a.str("out");
  if (a.flag("compare")) return run_compare(opts);
  static const plotwick::ScanCommand command{.prog = "plotwick_ast",
                                             .scanner = &ast_scanner(),
                                             .sqlite_backend = false,
                                             .prior_may_have_bom = true,
                                             .scanned_line = scanned_line};
  return plotwick::run_scan_command(command, opts);
}

}  // namespace mv::plotwick_ast
