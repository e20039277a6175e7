#include <cstdio>
#include <string>

#include "bundlet/bundlet.hpp"
#include "common/command.hpp"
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

int bundlet_main(int argc, char** argv) {
  return mv::run_main("bundlet", [&] {
    td::locations();
    if (argc < 2) {
      std::fputs("Usage: bundlet \"your query\" [project_root]\n", stderr);
      return 1;
    }
    // Retrieval matches text: bytes that are not UTF-8 cannot form a term.
    const std::string query = mv::text::decode_replace(argv[1]);
    const std::string root = mv::fs::resolve(argc >= 3 ? argv[2] : ".");
    std::string out = pack_for_query(query, root);
    out += '\n';
    if (!mv::write_all(stdout, out)) {
      std::fputs("bundlet: error: cannot write the pack to standard output\n", stderr);
      return 1;
    }
    return 0;
  });
}

}  // namespace mv::bundlet
