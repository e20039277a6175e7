#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "bundlet/bundlet.hpp"
#include "common/fs.hpp"
#include "common/text.hpp"

namespace mv::bundlet {

std::string pack_for_query(const std::string& query, const std::string& project_root,
                           long long token_budget) {
  td::Graph graph = td::load_graph();
  td::RetrieveResult result = td::retrieve(graph, query, 8, 40);
  json::Value summaries = load_summaries(project_root);
  return pack(result, summaries, graph, project_root, token_budget);
}

namespace {

bool write_all(std::FILE* f, const std::string& s) {
  if (!s.empty() && std::fwrite(s.data(), 1, s.size(), f) != s.size()) return false;
  return std::fflush(f) == 0;
}

}  // namespace

int bundlet_main(int argc, char** argv) {
  // A closed output pipe is a write error reported below, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  td::locations();
  if (argc < 2) {
    std::fputs("Usage: bundlet \"your query\" [project_root]\n", stderr);
    return 1;
  }
  try {
    const std::string raw_query = argv[1];
    // Retrieval matches text: bytes that are not UTF-8 cannot form a term.
    const std::string query = mv::text::is_valid_utf8(raw_query) ? raw_query
                                                                 : mv::text::decode_replace(raw_query);
    const std::string root = mv::fs::resolve(argc >= 3 ? argv[2] : ".");
    std::string out = pack_for_query(query, root);
    out += '\n';
    if (!write_all(stdout, out)) {
      std::fputs("bundlet: error: cannot write the pack to standard output\n", stderr);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "bundlet: error: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace mv::bundlet
