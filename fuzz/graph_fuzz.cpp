// td's streaming graph reader, the stored-record views over what it read,
// and a retrieval over the graph.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.hpp"
#include "td/td.hpp"

using namespace mv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string path = mvfuzz::put_file("info_graph.json", mvfuzz::bytes(data, size));
  td::Graph g;
  try {
    g = td::load_graph_file(path);
  } catch (const std::exception&) {
    return 0;
  }
  for (std::size_t i = 0; i < g.nodes.size(); ++i) {
    (void)td::node_dict(g, i, true);
    (void)g.nodes[i].keywords();
  }
  for (std::size_t i = 0; i < g.edges.size(); ++i) (void)td::edge_dict(g, i);
  try {
    (void)td::retrieve_with_index(g, "add the login api route handler", 8, 40, "");
  } catch (const std::exception&) {
    // A node or key of a type no scanner writes is a reported error.
  }
  return 0;
}
