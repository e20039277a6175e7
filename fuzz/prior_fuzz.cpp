// plotwick's reader of the previous JSON graph (the reuse map of a re-scan).
#include <cstddef>
#include <cstdint>

#include "fuzz_support.hpp"
#include "plotwick/scan.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string path = mvfuzz::put_file("info_graph.json", mvfuzz::bytes(data, size));
  mv::plotwick::PriorMap map = mv::plotwick::read_prior_json(path);
  for (const auto& [id, rec] : map)
    if (id != rec.id || !rec.kind || *rec.kind != "file") std::abort();
  return 0;
}
