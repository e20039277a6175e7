// The shared text helpers and the JSON reader/writer over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "common/json.hpp"
#include "common/text.hpp"
#include "fuzz_support.hpp"

using namespace mv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view raw = mvfuzz::bytes(data, size);
  // Both decoders must turn any bytes into valid UTF-8.
  std::string replaced = text::decode_replace(raw);
  if (!text::is_valid_utf8(replaced)) std::abort();
  std::string s = text::decode_source(raw);
  if (!text::is_valid_utf8(s)) std::abort();

  std::size_t n = text::cp_len(s);
  // Round trip at half the code points: with n = 5 the prefix holds 2, its byte length must map
  // back to 2, and 2 must map to that length.
  std::string_view head = text::cp_prefix(s, n / 2);
  if (text::byte_to_cp(s, head.size()) != n / 2 || text::cp_to_byte(s, n / 2) != head.size())
    std::abort();
  // The loop ends only because next_cp advances i on every call.
  for (std::size_t i = 0; i < s.size();) text::next_cp(s, i);

  (void)text::lower(s);
  (void)text::upper(s);
  (void)text::strip(s);
  (void)text::split_ws(s);
  (void)text::splitlines(s);
  (void)text::collapse_ws(s);
  (void)text::split(s, ",");
  (void)text::strip_chars(s, "_ ");

  // Compact output must be a fixed point: parsing it and dumping again gives the same text.
  if (auto v = json::try_parse(raw)) {
    std::string once = json::dumps_compact(*v);
    if (json::dumps_compact(json::parse(once)) != once) std::abort();
    (void)json::dumps_indent(*v);
  }
  return 0;
}
