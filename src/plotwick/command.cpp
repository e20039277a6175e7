/*
 * Parses plotwick's command line into ScanOptions and passes them, with a fixed ScanCommand naming
 * the scanner, SQLite support and the summary formatter, to run_scan_command, whose result is the
 * exit status.
 */
#include "plotwick/command.hpp"

#include <string>

#include "common/argparse.hpp"
#include "plotwick/scan.hpp"

namespace mv::plotwick {

namespace {

args::Parser build_parser() {
  args::Parser p;
  p.prog = "plotwick";
  p.description = "Scan project and build information graph.";
  // non_empty makes the parser reject an empty value.
  p.add_option({"--root"}, args::Kind::String, ".", "Project root to scan.").non_empty = true;
  p.add_option({"--out"}, args::Kind::String, "tandrel-dashboard/data/info_graph.json",
               "Output JSON path.")
      .non_empty = true;
  p.add_flag({"--force-sqlite"}, "Force SQLite regardless of file count.");
  p.add_flag({"--force-json"}, "Force JSON regardless of file count.");
  return p;
}

std::string plotwick_scanned_line(const ScanReport& r) {
  // For example, 3 files, 10 symbols, 12 edges without SQLite gives "Scanned: 3 files, 10 symbols,
  // 12 edges [JSON]".
  return "Scanned: " + std::to_string(r.file_count) + " files, " + std::to_string(r.symbol_count) +
         " symbols, " + std::to_string(r.edge_count) + " edges [" + (r.sqlite ? "SQLite" : "JSON") +
         "]";
}

}  // namespace

int plotwick_main(int argc, char** argv) {
  args::Result a = args::parse_or_exit(build_parser(), argc, argv);
  ScanOptions opts;
  opts.root = a.str("root");
  opts.out = a.str("out");
  // Flags are looked up with underscores in place of the dashes.
  opts.force_sqlite = a.flag("force_sqlite");
  opts.force_json = a.flag("force_json");
  // Static, so the description is built once and holds the scanner's address.
  static const ScanCommand command{.prog = "plotwick",
                                   .scanner = &plotwick_scanner(),
                                   .sqlite_backend = true,
                                   .prior_may_have_bom = false,
                                   .scanned_line = plotwick_scanned_line};
  return run_scan_command(command, opts);
}

}  // namespace mv::plotwick
