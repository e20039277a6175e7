#include "plotwick/command.hpp"

#include <simdjson.h>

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
#include "graph/graph.hpp"
#include "plotwick/scan.hpp"
#include "plotwick/sqlite_store.hpp"
#include "plotwick/symbol_index.hpp"

namespace mv::plotwick {

namespace {

namespace od = simdjson::ondemand;

std::optional<std::string> opt_string(od::value v) {
  std::string_view s;
  if (v.type() == od::json_type::string && !v.get_string().get(s)) return std::string(s);
  return std::nullopt;
}

// One file entry of an old graph. Fields of another type than the graph
// writer produces count as absent. Throws simdjson errors on malformed JSON.
PriorRecord read_prior(od::object obj, bool& has_id, bool& is_file) {
  PriorRecord r;
  has_id = false;
  is_file = false;
  std::optional<std::string> id;
  // A present field that came out empty had another type.
  auto typed = [&r](auto value) {
    if (!value) r.mistyped = true;
    return value;
  };
  for (auto field : obj) {
    std::string_view key = field.unescaped_key().value();
    od::value v = field.value().value();
    if (key == "id") {
      has_id = true;
      id = opt_string(v);
    } else if (key == "kind") {
      r.kind = typed(opt_string(v));
      is_file = r.kind && *r.kind == "file";
    } else if (key == "path") {
      r.path = typed(opt_string(v));
    } else if (key == "ext") {
      r.ext = typed(opt_string(v));
    } else if (key == "size") {
      std::int64_t n;
      if (v.type() == od::json_type::number && !v.get_int64().get(n))
        r.size = n;
      else
        r.size = typed(std::optional<std::int64_t>{});
    } else if (key == "keywords") {
      r.keywords.reset();
      if (v.type() == od::json_type::array) {
        std::vector<std::string> kws;
        bool ok = true;
        // Bound to a local first: ranging over the temporary result would
        // iterate an array that is gone once the range is bound.
        od::array arr = v.get_array();
        for (auto el : arr) {
          od::value ev = el.value();
          auto s = opt_string(ev);
          if (s)
            kws.push_back(std::move(*s));
          else
            ok = false;
        }
        if (ok) r.keywords = std::move(kws);
      }
      r.keywords = typed(std::move(r.keywords));
    } else if (key == "content") {
      r.content = typed(opt_string(v));
    } else if (key == "summary") {
      r.summary = typed(opt_string(v));
    } else if (key == "file_hash") {
      r.file_hash = opt_string(v);
    }  // other keys are skipped unread
  }
  // A later duplicate key wins, as the reference reader does; ids that are not
  // strings can never equal a file id and are left out.
  r.id = id.value_or("");
  if (!id) is_file = false;
  return r;
}

}  // namespace

PriorMap read_prior_graph(const std::string& path, bool allow_bom) {
  // The graph reader validates the whole document in bounded memory and
  // cuts "nodes" into records; only the file records are then read whole,
  // runs of them on every core, and kept in document order (a later record
  // of the same id wins).
  struct Unusable {};  // the old graph cannot be reused at all
  try {
    graph::ReadOptions options;
    options.fields = graph::field::ID | graph::field::KIND;
    options.allow_bom = allow_bom;
    const graph::Graph g = graph::read_graph_file(path, options);
    if (!g.nodes_problem.empty()) return {};  // "nodes" is not a list
    const unsigned threads = parallel::thread_count();
    std::vector<od::parser> parsers(threads);
    struct Run {
      std::vector<PriorRecord> records;
      bool unusable = false;
    };
    PriorMap map;
    parallel::ordered_runs<Run>(
        g.nodes.size(), 64, threads,
        [&](unsigned w, std::size_t begin, std::size_t end, Run& out) {
          for (std::size_t i = begin; i < end; ++i) {
            const graph::Node& n = g.nodes[i];
            if (n.problem == graph::NodeProblem::NotObject) {
              out.unusable = true;
              return;
            }
            if (!n.has_kind || n.kind != "file") continue;
            const simdjson::padded_string text(graph::node_text(g, i));
            od::document doc = parsers[w].iterate(text);
            od::object obj = doc.get_object();
            bool has_id = false, is_file = false;
            PriorRecord rec = read_prior(obj, has_id, is_file);
            if (!has_id) {  // a file entry without "id"
              out.unusable = true;
              return;
            }
            if (is_file) out.records.push_back(std::move(rec));
          }
        },
        [&](Run& run) {
          if (run.unusable) throw Unusable{};
          for (auto& rec : run.records) {
            std::string id = rec.id;
            map.insert_or_assign(std::move(id), std::move(rec));
          }
        });
    return map;
  } catch (const Unusable&) {
    return {};
  } catch (const graph::GraphError&) {
    return {};
  } catch (const simdjson::simdjson_error&) {
    return {};
  }
}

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
    std::string root = fs::resolve(opts.root);
    require_project_root(root);  // before anything is created or written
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
        walked = walk_files(root, scanner.walk);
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
      PriorMap existing = _sqlite_get_existing_nodes(db_path);
      SqliteScanResult g = scan_to_sqlite_with(scanner, root, db_path, &existing, files);
      existing.clear();
      write_stub(g, out_path, db_path);
      report.file_count = g.file_count;
      report.symbol_count = g.symbol_count;
      report.edge_count = g.edge_count;
      SymbolIndex sym_index;
      sqlite_symbol_index(db_path, sym_index);
      sym_index_text = sym_index.to_json();
      sym_index_size = sym_index.size();
    } else {
      PriorMap existing =
          fs::lexists(out_path) ? read_prior_graph(out_path, cmd.prior_may_have_bom) : PriorMap{};
      InfoGraph g = scan_with(scanner, root, &existing, files);
      existing.clear();
      // The symbol index is made while the graph is written.
      std::future<std::string> index_text = std::async(
          std::launch::async, [&] { return symbol_index_json(g.nodes, sym_index_size); });
      write_info_graph_file(g, out_path);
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
