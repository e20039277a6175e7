// The td command line: scan, retrieve, prime, action log, stats.
#include "td/command.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/argparse.hpp"
#include "common/command.hpp"
#include "common/fs.hpp"
#include "common/json.hpp"
#include "common/speed.hpp"
#include "plotwick/road.hpp"
#include "plotwick/scan.hpp"
#include "td/prime.hpp"
#include "td/td.hpp"

namespace mv::td {

namespace {

// What a handler prints, collected until it returns.
struct CommandIO {
  std::string out;
  std::string err;
};

using mv::args::Kind;

// ---- options of each subcommand ----------------------------------------------

void scan_options(mv::args::Parser& scan) {
  scan.add_option({"--root"}, Kind::String, locations().default_root, "Project root to scan")
      .non_empty = true;
  // An empty --out (a script's unset variable) names no file: the graph goes
  // to td's own place, as without one.
  scan.add_option({"--out"}, Kind::String, locations().graph_json, "Output graph JSON");
}

void retrieve_options(mv::args::Parser& r) {
  r.add_option({"--query"}, Kind::String, std::nullopt, "Natural language task/query").required =
      true;
  r.add_option({"--top-files"}, Kind::Int, "20").non_negative = true;
  r.add_option({"--top-edges"}, Kind::Int, "40").non_negative = true;
  r.add_flag({"--json"});
}

void prime_options(mv::args::Parser& pr) {
  pr.add_option({"--query"}, Kind::String, "", "Current query/task");
  pr.add_option({"--top-files"}, Kind::Int, "12").non_negative = true;
  pr.add_option({"--top-edges"}, Kind::Int, "20").non_negative = true;
  pr.add_option({"--recent-actions"}, Kind::Int, "8");
}

// "action" holds one subcommand of its own, "log".
void action_options(mv::args::Parser& action) {
  action.sub_dest = "action_cmd";
  action.sub_required = true;
  auto& log = action.add_subcommand("log", "Append action event");
  log.add_option({"--kind"}, Kind::String, std::nullopt, "Action kind").required = true;
  log.add_option({"--summary"}, Kind::String, "", "Short action summary");
  log.add_option({"--meta"}, Kind::String, "", "JSON object metadata");
}

void stats_options(mv::args::Parser& st) { st.add_flag({"--json"}); }

// ---- handlers ------------------------------------------------------------------

// A command whose project is the working directory (or a relative path from
// it) ends here when that cannot be read: nothing is scanned or written.
void need_project(std::string_view how) {
  if (locations().default_root.empty()) fs::need_working_dir("", how);
}

int cmd_scan(const mv::args::Result& a, CommandIO& io) {
  fs::need_working_dir(a.str("root"), "--root");
  if (!a.str("out").empty()) fs::need_working_dir(a.str("out"), "--out");
  // A mistyped root must not replace a good graph with an empty one.
  const plotwick::ProjectRoot root =
      plotwick::project_root(a.str("root"), plotwick::RootText::Resolved);
  ensure_data_dir();
  const std::string out_arg = a.str("out");
  const std::string out = out_arg.empty() ? locations().graph_json : fs::resolve_parent(out_arg);
  // Where the graph cannot go is known before the scan is paid for.
  if (const std::string why = graph_place_problem(out); !why.empty())
    throw fs::WriteError("cannot write " + out + ": " + why + ": name another place with --out");
  graph::InfoGraph g = plotwick::scan_with(plotwick::plotwick_scanner(), root);
  store_scanned_graph(g, out);
  io.out += "Scanned: " + std::to_string(g.node_count) + " nodes, " + std::to_string(g.edge_count) +
            " edges\n";
  io.out += "Wrote: " + out + "\n";
  return 0;
}

int cmd_retrieve(const mv::args::Result& a, CommandIO& io) {
  need_project(PROJECT_SETTING);
  // Without a graph the project is scanned first. Started in the home
  // directory or at "/" by accident, that scan has no bound and its graph
  // would be stored as td's. A project named is scanned as asked.
  const Locations& loc = locations();
  if (!loc.root_named && !fs::exists(loc.graph_json) && fs::outside_any_project(loc.default_root))
    throw std::runtime_error("started outside a project (in " + loc.default_root +
                             "): cd into the project, or name it with " +
                             std::string(PROJECT_SETTING));
  // A graph that cannot be stored (a read-only installation) is ranked from
  // the scan in memory, as the other commands that build one do.
  const LoadedGraph loaded = load_graph({.keep_unsaved = true});
  if (!loaded.unsaved.empty())
    io.err +=
        "warning: " +
        unsaved_note(loc.default_root, loaded.unsaved, "the files and relations listed come") +
        "\n";
  const Graph& graph = *loaded.graph;
  io.err += graph_root_note(graph, fs::working_dir().value_or(locations().default_root),
                            graph::RootCheck::Inside, "note: ");
  const std::string query = a.str("query");
  RetrieveResult r = retrieve(graph, query, a.integer("top_files"), a.integer("top_edges"));
  if (a.flag("json")) {
    json::Value doc = json::Value::object();
    doc["query"] = query;
    doc["files"] = json::Value::array();
    for (auto& f : r.files) doc["files"].push_back(std::move(f));
    doc["edges"] = json::Value::array();
    for (auto& e : r.edges) doc["edges"].push_back(std::move(e));
    io.out += json::dumps_indent(doc);
    io.out += '\n';
    return 0;
  }
  io.out += "Query: " + query + "\n\nRelevant files:\n";
  for (const auto& f : r.files) io.out += "- " + row_text(f, "id") + "\n";
  io.out += "\nRelevant relations:\n";
  for (const auto& e : r.edges) io.out += "- " + relation_text(e) + "\n";
  return 0;
}

int cmd_prime(const mv::args::Result& a, CommandIO& io) {
  prime({.query = a.str("query"),
         .top_files = a.integer("top_files"),
         .top_edges = a.integer("top_edges"),
         .recent_actions = a.integer("recent_actions")},
        io.out, io.err);
  return 0;
}

int cmd_action_log(const mv::args::Result& a, CommandIO& io) {
  // The event names the project it was logged for (the hook passes Claude
  // Code's project directory), so that each project's trail shows its own.
  // A project named relative to a working directory that cannot be read is
  // none: logged without one, the event would show in every project's trail.
  const Locations& loc = locations();
  if (loc.root_named) need_project(PROJECT_SETTING);
  ensure_data_dir();
  std::string meta;
  try {
    meta = action_meta_text(a.str("meta"), loc.root_named ? loc.default_root : std::string());
  } catch (const json::ParseError& e) {
    io.err += std::string("error: invalid --meta JSON: ") + e.what() + "\n";
    return 2;
  }
  append_action_event(a.str("kind"), a.str("summary"), meta);
  io.out += "ok\n";
  return 0;
}

int cmd_stats(const mv::args::Result& a, CommandIO& io) {
  const bool as_json = a.flag("json");
  TokenStats st = compute_token_stats(locations().token_log, as_json);
  if (as_json) {
    // Members are reserved before they are added: a growing member list
    // copies the members already in it, long mode texts included.
    json::Value doc = json::Value::object();
    doc.get_ref<json::Value::object_t&>().reserve(4);
    doc["event_count"] = st.event_count;
    doc["total_tokens"] = st.total_tokens;
    json::Value& by_mode = doc["by_mode"] = json::Value::object();
    by_mode.get_ref<json::Value::object_t&>().reserve(st.by_mode.size());
    // Counted before the modes are moved into their keys.
    std::size_t modes = 0;
    for (const auto& [mode, sum] : st.by_mode) modes += mode.size();
    for (auto& [mode, sum] : st.by_mode) by_mode[std::move(mode)] = sum;
    doc["recent"] = json::Value::array();
    for (auto& rec : st.recent) doc["recent"].push_back(std::move(rec));
    // Long modes appear twice (as keys and in their records), each character
    // escaped to at most six: room is reserved once rather than the text
    // copied at each doubling. Pages that stay unused are never touched.
    io.out.reserve(io.out.size() + 12 * modes + 4096);
    json::append_indent(io.out, doc, 0);
    io.out += '\n';
    return 0;
  }
  io.out += "Events: " + std::to_string(st.event_count) + "\n";
  io.out += "Total tokens: " + std::to_string(st.total_tokens) + "\n";
  // A mode can be a long text: the lines are sorted by index, not by copies,
  // and a long report is mapped before it is written.
  std::size_t size = io.out.size();
  for (const auto& [mode, sum] : st.by_mode) size += mode.size() + 32;
  if (size - io.out.size() >= std::size_t{1} << 20) {
    const std::size_t had = io.out.size();
    io.out.reserve(size);
    mv::speed::map_ahead(io.out.data() + had, size - had);
  }
  std::vector<std::size_t> order(st.by_mode.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    return st.by_mode[x].first < st.by_mode[y].first;
  });
  for (std::size_t i : order) {
    io.out += "- ";
    io.out += st.by_mode[i].first;
    io.out += ": ";
    io.out += std::to_string(st.by_mode[i].second);
    io.out += '\n';
  }
  return 0;
}

// ---- the subcommand table ---------------------------------------------------------

// One subcommand: its name and help line in td's help, the options its parser
// takes, and the handler that runs it. The help lists them in table order.
struct Tool {
  const char* name;
  const char* help;
  void (*options)(mv::args::Parser& p);
  int (*handler)(const mv::args::Result& a, CommandIO& io);
};

constexpr Tool TOOLS[] = {
    {"scan", "Scan project and build info graph", scan_options, cmd_scan},
    {"retrieve", "Retrieve relevant files/edges for a query", retrieve_options, cmd_retrieve},
    {"prime", "Output compact context for Claude hooks", prime_options, cmd_prime},
    {"action", "Action graph operations", action_options, cmd_action_log},
    {"stats", "Token usage stats", stats_options, cmd_stats},
};

mv::args::Parser build_parser() {
  mv::args::Parser p;
  p.description = "Tandrel starter CLI";
  p.sub_dest = "cmd";
  p.sub_required = true;
  for (const Tool& t : TOOLS) t.options(p.add_subcommand(t.name, t.help));
  return p;
}

// The parser accepts only the table's names, so a tool is always found.
int run_command(const mv::args::Result& a, CommandIO& io) {
  const std::string cmd = a.command(0);
  for (const Tool& t : TOOLS)
    if (cmd == t.name) return t.handler(a, io);
  io.err += "td: unknown command " + cmd + "\n";
  return 2;
}

}  // namespace

int td_main(int argc, char** argv) {
  return mv::run_main("td", [&] {
    locations();  // settings are fixed before anything else runs
    mv::args::Result args = mv::args::parse_or_exit(build_parser(), argc, argv);
    CommandIO io;
    int status = 1;
    try {
      status = run_command(args, io);
    } catch (const std::exception&) {
      // A failed command leaves no half report: its output is dropped, its
      // messages so far are kept, then the error line follows.
      mv::write_all(stderr, io.err);
      throw;
    }
    // Output is written only once the command has finished, so a failure never
    // leaves half a report behind.
    bool ok = mv::write_all(stdout, io.out);
    mv::write_all(stderr, io.err);
    if (!ok) {
      std::fprintf(stderr, "td: error: cannot write to standard output: %s\n",
                   std::strerror(errno));
      return status == 0 ? 1 : status;
    }
    return status;
  });
}

}  // namespace mv::td
