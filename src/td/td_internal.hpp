// Helpers shared by td's sources.
#pragma once

#include <string>
#include <string_view>

#include "common/text.hpp"

namespace mv::td::detail {

// Python's str.lower() into a reused buffer (ASCII fast path).
inline void lower_into(std::string& out, std::string_view s) {
  out.resize(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      out = mv::text::lower(s);
      return;
    }
    out[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
}

// Number of terms found in a text that is already lower-cased.
inline std::int64_t count_terms(std::string_view lowered, const std::vector<std::string>& terms) {
  std::int64_t n = 0;
  for (const auto& t : terms)
    if (lowered.find(t) != std::string_view::npos) ++n;
  return n;
}

// The role of an already lower-cased path (the extension compared as given).
const char* role_of_lowered(std::string_view p, std::string_view ext);

}  // namespace mv::td::detail
