// td's readers of its JSON-lines logs: the action events that prime shows
// and the token statistics.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.hpp"
#include "td/td.hpp"

using namespace mv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string path = mvfuzz::put_file("events.jsonl", mvfuzz::bytes(data, size));
  try {
    if (td::read_action_events_from(path, 8).size() > 8) std::abort();
  } catch (const std::exception&) {}
  try {
    td::TokenStats st = td::compute_token_stats(path);
    if (st.recent.size() > 20) std::abort();
  } catch (const std::exception&) {}
  return 0;
}
