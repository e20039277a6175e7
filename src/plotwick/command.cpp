#include <simdjson.h>

#include <csignal>
#include <cstdio>
#include <iostream>

#include "common/argparse.hpp"
#include "common/fs.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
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
  for (auto field : obj) {
    std::string_view key = field.unescaped_key().value();
    od::value v = field.value().value();
    if (key == "id") {
      has_id = true;
      id = opt_string(v);
    } else if (key == "kind") {
      r.kind = opt_string(v);
      is_file = r.kind && *r.kind == "file";
    } else if (key == "path") {
      r.path = opt_string(v);
    } else if (key == "ext") {
      r.ext = opt_string(v);
    } else if (key == "size") {
      std::int64_t n;
      if (v.type() == od::json_type::number && !v.get_int64().get(n)) r.size = n;
      else r.size.reset();
    } else if (key == "keywords") {
      if (v.type() == od::json_type::array) {
        std::vector<std::string> kws;
        bool ok = true;
        od::array arr = v.get_array();
        for (auto el : arr) {
          od::value ev = el.value();
          auto s = opt_string(ev);
          if (s) kws.push_back(std::move(*s));
          else ok = false;
        }
        if (ok) r.keywords = std::move(kws);
        else r.keywords.reset();
      } else {
        r.keywords.reset();
      }
    } else if (key == "content") {
      r.content = opt_string(v);
    } else if (key == "summary") {
      r.summary = opt_string(v);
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

PriorMap read_prior_json(const std::string& path) {
  fs::ReadResult rr = fs::read_file(path);
  if (!rr.ok()) return {};
  // Strict UTF-8, and a byte-order mark is not JSON.
  if (!text::is_valid_utf8(rr.data) || text::strip_bom(rr.data).size() != rr.data.size()) return {};
  if (json::nesting_depth(rr.data) > json::MAX_DEPTH) return {};
  try {
    od::parser parser;
    if (parser.allocate(rr.data.size() + simdjson::SIMDJSON_PADDING, json::MAX_DEPTH)) return {};
    simdjson::padded_string padded(rr.data);
    rr.data.clear();
    rr.data.shrink_to_fit();
    od::document doc = parser.iterate(padded);
    od::object top = doc.get_object();
    PriorMap map;
    bool nodes_seen = false;
    for (auto field : top) {
      std::string_view key = field.unescaped_key().value();
      od::value v = field.value().value();
      if (key != "nodes") continue;
      if (nodes_seen) map.clear();  // a duplicate "nodes" key: the last one wins
      nodes_seen = true;
      od::array arr = v.get_array();
      for (auto el : arr) {
        od::object obj = el.get_object();
        bool has_id = false, is_file = false;
        PriorRecord r = read_prior(obj, has_id, is_file);
        if (r.kind && *r.kind == "file" && !has_id) return {};  // a file entry without "id"
        if (!is_file) continue;
        std::string id = r.id;
        map.insert_or_assign(std::move(id), std::move(r));
      }
    }
    return map;
  } catch (const simdjson::simdjson_error&) {
    return {};
  }
}

namespace {

std::string path_child(const std::string& parent, const char* name) {
  return parent == "." ? std::string(name) : fs::join(parent, name);
}

args::Parser build_parser() {
  args::Parser p;
  p.prog = "plotwick";
  p.description = "Scan project and build information graph.";
  p.add_option({"--root"}, args::Kind::String, ".", "Project root to scan.");
  p.add_option({"--out"}, args::Kind::String, "tandrel-dashboard/data/info_graph.json", "Output JSON path.");
  p.add_flag({"--force-sqlite"}, "Force SQLite regardless of file count.");
  p.add_flag({"--force-json"}, "Force JSON regardless of file count.");
  return p;
}

void write_stub(const SqliteScanResult& g, const std::string& out_path, const std::string& db_path) {
  std::string s = "{\n  \"root\": ";
  json::append_string(s, g.root);
  s.append(",\n  \"backend\": \"sqlite\",\n  \"db_path\": ");
  json::append_string(s, db_path);
  s.append(",\n  \"node_count\": " + std::to_string(g.node_count));
  s.append(",\n  \"edge_count\": " + std::to_string(g.edge_count));
  s.append(",\n  \"file_count\": " + std::to_string(g.file_count));
  s.append(",\n  \"symbol_count\": " + std::to_string(g.symbol_count));
  s.append(",\n  \"nodes\": [],\n  \"edges\": []\n}");
  fs::write_file_atomic(out_path, s);
}

}  // namespace

int plotwick_main(int argc, char** argv) {
  // A reader that closes our stdout early gets an error status, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  args::Result a = args::parse_or_exit(build_parser(), argc, argv);
  try {
    std::string root = fs::resolve(a.str("root"));
    std::string out_path = fs::normalize(a.str("out"));
    std::string parent = fs::parent(out_path);
    fs::make_dirs(parent);
    std::string db_path = path_child(parent, "info_graph.db");

    bool use_sqlite;
    if (a.flag("force_sqlite") || a.flag("force_json")) {
      use_sqlite = a.flag("force_sqlite");
    } else {
      use_sqlite = walk_files(root).size() >= SQLITE_THRESHOLD;
    }

    std::int64_t file_count, symbol_count, edge_count;
    SymbolIndex sym_index;
    std::string sym_index_path = path_child(parent, "symbol_index.json");
    if (use_sqlite) {
      std::printf("Large repo detected \xE2\x80\x94 using SQLite backend (%s)\n",
                  fs::basename(db_path).c_str());
      std::fflush(stdout);
      PriorMap existing = _sqlite_get_existing_nodes(db_path);
      SqliteScanResult g = scan_to_sqlite(root, db_path, &existing);
      existing.clear();
      write_stub(g, out_path, db_path);
      file_count = g.file_count;
      symbol_count = g.symbol_count;
      edge_count = g.edge_count;
      sqlite_symbol_index(db_path, sym_index);
    } else {
      PriorMap existing = fs::lexists(out_path) ? read_prior_json(out_path) : PriorMap{};
      InfoGraph g = scan(root, &existing);
      existing.clear();
      write_info_graph_file(g, out_path);
      file_count = g.file_count;
      symbol_count = g.symbol_count;
      edge_count = g.edge_count;
      sym_index = symbol_index_from_nodes(g.nodes);
    }
    fs::write_file_atomic(sym_index_path, sym_index.to_json());

    std::printf("Scanned: %lld files, %lld symbols, %lld edges [%s]\n", static_cast<long long>(file_count),
                static_cast<long long>(symbol_count), static_cast<long long>(edge_count),
                use_sqlite ? "SQLite" : "JSON");
    std::printf("Wrote: %s\n", out_path.c_str());
    std::printf("Symbol index: %s (%zu symbols)\n", sym_index_path.c_str(), sym_index.size());
    if (std::fflush(stdout) != 0) {
      std::fprintf(stderr, "plotwick: error: cannot write to standard output\n");
      return 1;
    }
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "plotwick: error: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace mv::plotwick
