#include "plotwick/command.hpp"

#include <algorithm>
#include <cstdio>
#include <future>
#include <iostream>

#include "common/argparse.hpp"
#include "common/command.hpp"
#include "common/fs.hpp"
#include "common/json.hpp"
#include "common/parallel.hpp"
#include "common/text.hpp"
#include "graph/prior.hpp"
#include "graph/store.hpp"
#include "graph/symbol_index.hpp"
#include "plotwick/scan.hpp"

namespace mv::plotwick {

std::string beside_output(const std::string& parent, const char* name) {
  return parent == "." ? std::string(name) : fs::join(parent, name);
}

namespace {

args::Parser build_parser() {
  args::Parser p;
  p.prog = "plotwick";
  p.description = "Scan project and build information graph.";
  p.add_option({"--root"}, args::Kind::String, ".", "Project root to scan.");
  p.add_option({"--out"}, args::Kind::String, "tandrel-dashboard/data/info_graph.json",
               "Output JSON path.");
  p.add_flag({"--force-sqlite"}, "Force SQLite regardless of file count.");
  p.add_flag({"--force-json"}, "Force JSON regardless of file count.");
  return p;
}

void write_stub(const SqliteScanResult& g, const std::string& out_path,
                const std::string& db_path) {
  json::Value stub = json::Value::object();
  stub["root"] = g.root;
  stub["backend"] = "sqlite";
  stub["db_path"] = db_path;
  stub["node_count"] = g.node_count;
  stub["edge_count"] = g.edge_count;
  stub["file_count"] = g.file_count;
  stub["symbol_count"] = g.symbol_count;
  stub["nodes"] = json::Value::array();
  stub["edges"] = json::Value::array();
  fs::write_file_atomic(out_path, json::dumps_indent(stub));
}

std::string plotwick_scanned_line(const ScanReport& r) {
  return "Scanned: " + std::to_string(r.file_count) + " files, " + std::to_string(r.symbol_count) +
         " symbols, " + std::to_string(r.edge_count) + " edges [" + (r.sqlite ? "SQLite" : "JSON") +
         "]";
}

}  // namespace

int run_scan_command(const ScanCommand& cmd, const ScanOptions& opts) {
  const Scanner& scanner = *cmd.scanner;
  return run_main(cmd.prog, [&] {
    // Checked before anything is created or written.
    const ProjectRoot root = project_root(opts.root, RootText::Resolved);
    std::string out_path = fs::normalize(opts.out);
    std::string parent = fs::parent(out_path);
    fs::make_dirs(parent);
    std::string db_path = beside_output(parent, "info_graph.db");

    bool use_sqlite = false;
    std::optional<std::vector<std::string>> walked;  // the walk, when the choice needed it
    if (cmd.sqlite_backend) {
      if (opts.force_sqlite || opts.force_json) {
        use_sqlite = opts.force_sqlite;
      } else {
        walked = walk_files(root.text, scanner.walk);
        use_sqlite = walked->size() >= SQLITE_THRESHOLD;
      }
    }
    const std::vector<std::string>* files = walked ? &*walked : nullptr;

    ScanReport report;
    report.sqlite = use_sqlite;
    std::string sym_index_text;
    std::size_t sym_index_size = 0;
    std::string sym_index_path = beside_output(parent, "symbol_index.json");
    if (use_sqlite) {
      std::printf("Large repo detected \xE2\x80\x94 using SQLite backend (%s)\n",
                  fs::basename(db_path).c_str());
      std::fflush(stdout);
      PriorMap existing = graph::read_prior_store(db_path);
      SqliteScanResult g = scan_to_sqlite_with(scanner, root, db_path, &existing, files);
      existing.clear();
      write_stub(g, out_path, db_path);
      report.file_count = g.file_count;
      report.symbol_count = g.symbol_count;
      report.edge_count = g.edge_count;
      graph::SymbolIndex sym_index;
      graph::store_symbol_index(db_path, sym_index);
      sym_index_text = sym_index.to_json();
      sym_index_size = sym_index.size();
    } else {
      PriorMap existing = fs::lexists(out_path)
                              ? graph::read_prior_graph(out_path, cmd.prior_may_have_bom)
                              : PriorMap{};
      InfoGraph g = scan_with(scanner, root, &existing, files);
      existing.clear();
      // The symbol index is made while the graph is written.
      std::future<std::string> index_text = std::async(
          std::launch::async, [&] { return graph::symbol_index_json(g.nodes, sym_index_size); });
      graph::write_info_graph_file(g, out_path);
      sym_index_text = index_text.get();
      report.file_count = g.file_count;
      report.symbol_count = g.symbol_count;
      report.edge_count = g.edge_count;
      report.ast_mode = g.ast_mode;
      keep_until_exit(std::move(g));
    }
    fs::write_file_atomic(sym_index_path, sym_index_text);

    std::printf("%s\n", cmd.scanned_line(report).c_str());
    std::printf("Wrote: %s\n", out_path.c_str());
    std::printf("Symbol index: %s (%zu symbols)\n", sym_index_path.c_str(), sym_index_size);
    if (std::fflush(stdout) != 0) {
      std::fprintf(stderr, "%s: error: cannot write to standard output\n", cmd.prog);
      return 1;
    }
    return 0;
  });
}

int plotwick_main(int argc, char** argv) {
  args::Result a = args::parse_or_exit(build_parser(), argc, argv);
  ScanOptions opts;
  opts.root = a.str("root");
  opts.out = a.str("out");
  opts.force_sqlite = a.flag("force_sqlite");
  opts.force_json = a.flag("force_json");
  static const ScanCommand command{.prog = "plotwick",
                                   .scanner = &plotwick_scanner(),
                                   .sqlite_backend = true,
                                   .prior_may_have_bom = false,
                                   .scanned_line = plotwick_scanned_line};
  return run_scan_command(command, opts);
}

}  // namespace mv::plotwick
