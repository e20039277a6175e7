// The streaming graph reader, the stored-record views over what it read, and
// a retrieval over the graph. The first input byte picks the read options.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.hpp"
#include "td/td.hpp"

using namespace mv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  graph::ReadOptions options;
  options.fields = (data[0] & 1) ? graph::field::ALL : td::GRAPH_FIELDS;
  options.allow_bom = data[0] & 2;
  options.replace_invalid_utf8 = data[0] & 4;
  std::string path = mvfuzz::put_file("info_graph.json", mvfuzz::bytes(data + 1, size - 1));
  graph::Graph g;
  try {
    g = graph::read_graph_file(path, options);
  } catch (const graph::GraphError&) {
    return 0;
  }
  for (const auto& n : g.nodes) (void)n.keywords();
  // The stored-record views parse the bytes as stored: no reader with
  // replacement uses them.
  if (!options.replace_invalid_utf8) {
    for (std::size_t i = 0; i < g.nodes.size(); ++i) {
      (void)graph::node_dict(g, i, true);
      (void)graph::node_text(g, i);
    }
    for (std::size_t i = 0; i < g.edges.size(); ++i) (void)graph::edge_dict(g, i);
  }
  try {
    (void)td::retrieve_with_index(g, "add the login api route handler", 8, 40, "");
  } catch (const std::exception&) {
    // A node or key of a type no scanner writes is a reported error.
  }
  return 0;
}
