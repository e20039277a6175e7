#include "bundlet/command.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bundlet/bundlet.hpp"
#include "common/argparse.hpp"
#include "common/command.hpp"
#include "common/fs.hpp"
#include "common/text.hpp"

namespace mv::bundlet {

const char* const USAGE_TEXT =
    "usage: bundlet QUERY [PROJECT_ROOT]\n"
    "\n"
    "Prints the context pack for a question: the files of td's graph that match\n"
    "QUERY, with their summaries, key code, line ranges to read and relations,\n"
    "fitted to about 5000 tokens.\n"
    "\n"
    "positional arguments:\n"
    "  QUERY         the question or task to gather context for\n"
    "  PROJECT_ROOT  the project whose structured summaries and source files the\n"
    "                pack reads (default: the current directory); td's graph is\n"
    "                rebuilt for it first when it was built for another project\n";

namespace {
// How a command line names the project.
constexpr const char* ROOT_ARGUMENT = "the PROJECT_ROOT argument";

// -h, --help, or a prefix of --help that names it alone, as the other
// commands take options.
bool is_help(const std::string& arg) {
  return arg == "-h" || (arg.size() >= 3 && std::string_view("--help").starts_with(arg));
}

// The usage line of the help, above a usage error.
std::string usage_line() {
  const std::string text = USAGE_TEXT;
  return text.substr(0, text.find('\n') + 1);
}

}  // namespace

CommandLine read_command_line(const std::vector<std::string>& args) {
  CommandLine line;
  if (args.empty()) {
    line.ask = CommandLine::Ask::NoQuery;
    return line;
  }
  std::vector<std::string> plain;
  std::vector<std::string> unknown;
  bool options_end = false;
  for (const std::string& arg : args) {
    if (options_end || !arg.starts_with("-")) {
      plain.push_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (is_help(arg)) {
      line.ask = CommandLine::Ask::Help;
      return line;
    } else {
      unknown.push_back(arg);
    }
  }
  // Taken as the query or the root, an option a user meant for another
  // command would pack for the wrong question or replace td's graph with
  // one of the wrong directory.
  if (!unknown.empty() || plain.empty()) {
    line.ask = CommandLine::Ask::UsageError;
    line.error = usage_line() + "bundlet: error: " +
                 (unknown.empty() ? "the following arguments are required: QUERY"
                                  : "unrecognized arguments: " + text::join(unknown, " ")) +
                 "\n";
    return line;
  }
  line.query = plain[0];
  if (plain.size() >= 2) line.root = plain[1];
  if (plain.size() > 2) line.ignored.assign(plain.begin() + 2, plain.end());
  return line;
}

std::string pack_for_graph(const td::Graph& graph, const std::string& query,
                           const std::string& project_root, long long token_budget) {
  td::RetrieveResult result = td::retrieve(graph, query, 8, 40);
  json::Value summaries = load_summaries(project_root);
  return pack(result, summaries, graph, project_root, token_budget);
}

int bundlet_main(int argc, char** argv) {
  return mv::run_main("bundlet", [&] {
    td::locations();
    const CommandLine line = read_command_line({argv + std::min(argc, 1), argv + argc});
    switch (line.ask) {
      case CommandLine::Ask::NoQuery:
        std::fputs("Usage: bundlet \"your query\" [project_root]\n", stderr);
        return 1;
      case CommandLine::Ask::Help: return mv::write_all(stdout, USAGE_TEXT) ? 0 : 1;
      case CommandLine::Ask::UsageError: std::fputs(line.error.c_str(), stderr); return 2;
      case CommandLine::Ask::Pack: break;
    }
    // Retrieval matches text: bytes that are not UTF-8 cannot form a term.
    const std::string query = mv::text::decode_replace(line.query);
    const bool root_named = line.root.has_value();
    const std::string root_arg = line.root.value_or(".");
    // An empty root is what a script's unset variable gives; taken as "." it
    // would scan the working directory and replace td's graph with it.
    if (root_named && root_arg.empty()) {
      const std::string error =
          "bundlet: error: argument PROJECT_ROOT: " + std::string(args::EMPTY_PATH_ERROR) + "\n";
      std::fputs(error.c_str(), stderr);
      return 2;
    }
    // Words of a query left unquoted would otherwise be dropped unseen.
    if (!line.ignored.empty()) {
      const std::string warning = "warning: ignored arguments: " + text::join(line.ignored, " ") +
                                  " (a query of several words goes in quotes)\n";
      std::fputs(warning.c_str(), stderr);
    }
    fs::need_working_dir(root_arg, ROOT_ARGUMENT);
    const std::string root = fs::resolve(root_arg);
    // Started in the home directory or at "/" by accident: a scan of it has
    // no bound and would replace td's graph. A root named is scanned as asked.
    if (!root_named && fs::outside_any_project(root)) {
      std::fputs(("bundlet: error: started outside a project (in " + root +
                  "): cd into the project, or name it with " + ROOT_ARGUMENT + "\n")
                     .c_str(),
                 stderr);
      return 1;
    }
    // The pack is of one project: td's graph is built for it first when
    // there is none, it is another project's or it cannot be used; a graph
    // that cannot be stored is packed from memory.
    td::GraphOptions options{
        .root = root, .rebuild = td::Rebuild::IfNotForRoot, .keep_unsaved = true};
    options.notice.damaged = [&](const std::string& why) {
      const std::string line =
          "warning: td's graph cannot be used (" + why + "); rebuilding it for " + root + "\n";
      std::fputs(line.c_str(), stderr);
    };
    const td::LoadedGraph loaded = td::load_graph(options);
    if (!loaded.unsaved.empty()) {
      const std::string line =
          "warning: " + td::unsaved_note(root, loaded.unsaved, "the pack comes") + "\n";
      std::fputs(line.c_str(), stderr);
    }
    const td::Graph& graph = *loaded.graph;
    std::string out = pack_for_graph(graph, query, root);
    out += '\n';
    if (!mv::write_all(stdout, out)) {
      std::fputs("bundlet: error: cannot write the pack to standard output\n", stderr);
      return 1;
    }
    return 0;
  });
}

}  // namespace mv::bundlet
