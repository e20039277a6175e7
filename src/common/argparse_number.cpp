// Numbers as Python's int() and float() read them from a command line.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "common/argparse_internal.hpp"
#include "common/text.hpp"

namespace mv::args {

namespace detail {

namespace {

// Python's \d and int(): every Unicode decimal digit (category Nd) counts.
// The digits of each script run from a zero in one block of ten.
int decimal_value(char32_t c) {
  // A linear scan checks each zero in turn, and the block of a zero z covers z to z + 9, so a code
  // point 4 above a listed zero reads as 4.
  static const char32_t zeros[] = {
      0x30,    0x660,   0x6F0,   0x7C0,   0x966,   0x9E6,   0xA66,   0xAE6,   0xB66,   0xBE6,
      0xC66,   0xCE6,   0xD66,   0xDE6,   0xE50,   0xED0,   0xF20,   0x1040,  0x1090,  0x17E0,
      0x1810,  0x1946,  0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,
      0xA8D0,  0xA900,  0xA9D0,  0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066,
      0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0,
      0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x11F50, 0x16A60, 0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8,
      0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E4F0, 0x1E950, 0x1FBF0};
  if (c < 0x80) return is_digit_char(c) ? static_cast<int>(c - '0') : -1;
  for (char32_t z : zeros)
    if (c >= z && c < z + 10) return static_cast<int>(c - z);
  return -1;
}

}  // namespace

// Walks the text one code point at a time, with text::next_cp moving i past each one. ASCII such
// as signs, letters, '_' and '.' passes through unchanged for the callers to judge. A non-ASCII
// code point must be a decimal digit and is written as its ASCII digit.
std::optional<std::string> ascii_number_text(std::string_view s) {
  if (!text::is_valid_utf8(s)) return std::nullopt;
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c = text::next_cp(s, i);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      int d = decimal_value(c);
      if (d < 0) return std::nullopt;
      out += static_cast<char>('0' + d);
    }
  }
  return out;
}

}  // namespace detail

using namespace detail;

namespace {

// A number's text as int() and float() see it: stripped, Unicode digits made
// ASCII, the sign taken off. nullopt when it cannot be a number.
struct SignedText {
  bool negative = false;
  std::string digits;  // everything after the sign
};

// Only one sign comes off: "--5" leaves "-5" in digits, which both parsers then reject.
std::optional<SignedText> signed_text(const std::string& s) {
  if (!text::is_valid_utf8(s)) return std::nullopt;
  auto ascii = ascii_number_text(text::strip(s));
  if (!ascii) return std::nullopt;
  SignedText out;
  std::string_view t = *ascii;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    out.negative = t[0] == '-';
    t.remove_prefix(1);
  }
  out.digits = std::string(t);
  return out;
}

}  // namespace

std::optional<long long> parse_int(const std::string& s) {
  auto st = signed_text(s);
  if (!st) return std::nullopt;
  const bool negative = st->negative;
  std::string_view t = st->digits;
  std::size_t i = 0;
  if (i >= t.size()) return std::nullopt;
  unsigned long long magnitude = 0;
  // The limit is one larger for a negative number, because the smallest long long has magnitude
  // 2^63 while the largest is 2^63 - 1.
  const unsigned long long limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
  bool prev_digit = false;
  for (; i < t.size(); ++i) {
    char c = t[i];
    // "1_000" gives 1000, while "1__0", "1_" and "_1" fail at their first underscore.
    if (c == '_') {
      // single underscores, only between digits
      if (!prev_digit || i + 1 >= t.size() || !is_digit_char(static_cast<unsigned char>(t[i + 1])))
        return std::nullopt;
      prev_digit = false;
      continue;
    }
    if (!is_digit_char(static_cast<unsigned char>(c))) return std::nullopt;
    unsigned d = static_cast<unsigned>(c - '0');
    // The check comes before multiplying so that the result never passes the limit. With limit
    // 2^63 - 1 and magnitude 922337203685477580, a digit 8 fails while a 7 fits.
    if (magnitude > (limit - d) / 10) return std::nullopt;  // beyond 64 bits
    magnitude = magnitude * 10 + d;
    prev_digit = true;
  }
  // A magnitude of exactly 2^63 cannot be negated as a long long, so it maps straight to the
  // minimum.
  if (negative)
    return magnitude == 9223372036854775808ULL ? std::numeric_limits<long long>::min()
                                               : -static_cast<long long>(magnitude);
  return static_cast<long long>(magnitude);
}

std::optional<double> parse_float(const std::string& s) {
  auto st = signed_text(s);
  if (!st) return std::nullopt;
  const bool negative = st->negative;
  const std::string& rest = st->digits;
  std::string low = text::lower(rest);
  // Compared after lowering, so "INF", "Infinity" and "-nan" count, and the sign carries over to
  // NaN too.
  if (low == "inf" || low == "infinity") return negative ? -HUGE_VAL : HUGE_VAL;
  if (low == "nan")
    return negative ? -std::numeric_limits<double>::quiet_NaN()
                    : std::numeric_limits<double>::quiet_NaN();
  // digitpart ("1_000"), optional fraction, optional exponent; underscores
  // only between digits.
  std::string clean = negative ? "-" : "";
  std::size_t k = 0;
  // Copies digits into clean and drops each underscore that has a digit of this run before it and
  // a digit after it. Returns the count of digits taken, so a leading underscore yields 0.
  auto digitpart = [&]() -> std::size_t {
    std::size_t count = 0;
    while (k < rest.size()) {
      if (is_digit_char(static_cast<unsigned char>(rest[k]))) {
        clean += rest[k++];
        ++count;
      } else if (rest[k] == '_' && count > 0 && k + 1 < rest.size() &&
                 is_digit_char(static_cast<unsigned char>(rest[k + 1]))) {
        ++k;
      } else {
        break;
      }
    }
    return count;
  };
  std::size_t int_digits = digitpart();
  std::size_t frac_digits = 0;
  if (k < rest.size() && rest[k] == '.') {
    clean += rest[k++];
    frac_digits = digitpart();
  }
  // Either side of the point may be empty, as in ".5" or "5.", but not both: "." and "" fail here.
  if (int_digits == 0 && frac_digits == 0) return std::nullopt;
  if (k < rest.size() && (rest[k] == 'e' || rest[k] == 'E')) {
    clean += rest[k++];
    if (k < rest.size() && (rest[k] == '+' || rest[k] == '-')) clean += rest[k++];
    // An exponent needs digits, so "1e" and "1e+" fail.
    if (digitpart() == 0) return std::nullopt;
  }
  // Anything left over, such as a second point or trailing letters, means the text is no number.
  if (k != rest.size()) return std::nullopt;
  errno = 0;
  // clean holds only sign, digits, point and exponent, so "1_000.5e-3" arrives as "1000.5e-3". A
  // value beyond double's range comes back as HUGE_VAL.
  return std::strtod(clean.c_str(), nullptr);
}

}  // namespace mv::args
