/*
 * Estimates a text's token count from its code points: 10 code points give ceil(3.125) = 4.
 */
#include <cmath>

#include "bundlet/parts.hpp"
#include "common/text.hpp"

namespace mv::bundlet {

long long estimate_tokens(std::string_view text) {
  const std::size_t n = mv::text::cp_len(text);
  if (n == 0) return 0;
  return static_cast<long long>(std::ceil(static_cast<double>(n) / 3.2));
}

}  // namespace mv::bundlet
