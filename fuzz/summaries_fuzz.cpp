// bundlet's reader of a project's structured summaries and the two text
// forms of a summary record.
#include <cstddef>
#include <cstdint>

#include "bundlet/parts.hpp"
#include "common/text.hpp"
#include "fuzz_support.hpp"

using namespace mv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mvfuzz::put_file("proj/.tandrel/structured_summaries.json", mvfuzz::bytes(data, size));
  json::Value summaries;
  try {
    summaries = bundlet::load_summaries(mvfuzz::scratch_dir() + "/proj");
  } catch (const bundlet::DecodeError&) {
    return 0;
  }
  // A successful load must yield a JSON object.
  if (!summaries.is_object()) std::abort();
  // A TypeError is tolerated per record and per form, and the condensed form must never exceed 300
  // code points.
  for (const auto& record : summaries) {
    try {
      (void)bundlet::expand_summary(record);
    } catch (const bundlet::TypeError&) {}
    try {
      if (text::cp_len(bundlet::condense_summary(record)) > 300) std::abort();
    } catch (const bundlet::TypeError&) {}
  }
  return 0;
}
