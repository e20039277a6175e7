#pragma once
#include <string>
#include <string_view>

namespace mv {
// 32 lower-case hex digits of the MD5 digest of the bytes.
std::string md5_hex(std::string_view data);
// The first 8 of them: the graph's short hash.
std::string short_hash(std::string_view data);
}  // namespace mv
