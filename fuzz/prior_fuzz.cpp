// The reader of the previous graph (the reuse map of a re-scan). The
// first input byte says whether a byte-order mark is allowed.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.hpp"
#include "graph/prior.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string path = mvfuzz::put_file("info_graph.json", mvfuzz::bytes(data + 1, size - 1));
  mv::graph::PriorMap map = mv::graph::read_prior_graph(path, data[0] & 1);
  for (const auto& [id, rec] : map)
    if (id != rec.id || !rec.kind || *rec.kind != "file") std::abort();
  return 0;
}
