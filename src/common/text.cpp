/*
 * Decodes raw bytes into UTF-8 text and carries out Python-style string operations on UTF-8 byte
 * strings: validation, lossy or replacing decoding, newline normalising, code point offsets, repr,
 * casing, stripping and splitting. seq_prefix is the one well-formedness check, and seq_len,
 * ill_formed_length and next_cp build on it for the decoders, the validator and the case
 * functions. next_cp hands out an undecodable byte as a value in 0xDC80..0xDCFF, which lower and
 * upper turn back into that byte. Whitespace tests go through is_space.
 */
#include "common/text.hpp"

#include <utf8proc.h>

#include <cstdio>

#include <algorithm>
#include <array>
#include <cstring>

namespace mv::text {

namespace {

// How far the bytes at s[i] follow a well-formed UTF-8 sequence (Unicode
// Table 3-7): `matched` bytes of a sequence of `total`. A non-ASCII byte
// that cannot start a sequence gives 1 of 0.
struct SeqPrefix {
  // matched counts the lead byte, so it is at least 1. total is 0 for a byte that cannot lead, so
  // matched == total only for a whole well-formed sequence.
  std::size_t matched, total;
};

// Needs i < s.size(). The lead byte fixes how many continuation bytes follow, and E0, ED, F0 and
// F4 narrow the first one's range so overlong forms, surrogates and values above 0x10FFFF fail.
// Example: E2 82 at the end of s gives {2, 3}.
inline SeqPrefix seq_prefix(std::string_view s, std::size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size();
  unsigned char b0 = p[i];
  if (b0 < 0x80) return {1, 1};
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {1, 0};
  }
  std::size_t k = 1;
  for (std::size_t j = 0; j < need; ++j) {
    // Input ending mid-sequence stops the count and leaves a truncated prefix.
    if (i + k >= n) break;
    unsigned char b = p[i + k];
    if (j == 0 ? (b < lo || b > hi) : ((b & 0xC0) != 0x80)) break;
    ++k;
  }
  return {k, need + 1};
}

// Used only by the final-sigma test in lower. A character outside Lu/Ll/Lt still counts when it
// has a case mapping that differs from itself.
bool is_cased(char32_t c) {
  auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  if (cat == UTF8PROC_CATEGORY_LU || cat == UTF8PROC_CATEGORY_LL || cat == UTF8PROC_CATEGORY_LT)
    return true;
  // Other_Lowercase / Other_Uppercase: letters with case mappings.
  return utf8proc_tolower(static_cast<utf8proc_int32_t>(c)) != static_cast<utf8proc_int32_t>(c) ||
         utf8proc_toupper(static_cast<utf8proc_int32_t>(c)) != static_cast<utf8proc_int32_t>(c);
}

// Besides a fixed list of code points, categories Mn, Me, Cf, Lm and Sk are skipped when lower
// looks for a sigma's cased neighbours.
bool is_case_ignorable(char32_t c) {
  switch (c) {
    case 0x27:
    case 0x2E:
    case 0x3A:
    case 0x5E:
    case 0x60:
    case 0xA8:
    case 0xAD:
    case 0xAF:
    case 0xB4:
    case 0xB7:
    case 0xB8:
    case 0x2018:
    case 0x2019:
    case 0x2024:
    case 0x2027: return true;
    default: break;
  }
  auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_ME ||
         cat == UTF8PROC_CATEGORY_CF || cat == UTF8PROC_CATEGORY_LM || cat == UTF8PROC_CATEGORY_SK;
}

// next_cp always advances at least one byte, so the loop ends even on invalid input. The byte
// count is an upper bound on the code points.
std::u32string to_u32(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) out.push_back(next_cp(s, i));
  return out;
}

}  // namespace

// ---- decoding ---------------------------------------------------------------

std::string decode_lossy(std::string_view bytes) {
  // Valid input is copied whole; only invalid input pays for the walk below.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0, n = bytes.size();
  while (i < n) {
    // ASCII fast path.
    std::size_t j = i;
    while (j < n && static_cast<unsigned char>(bytes[j]) < 0x80) ++j;
    if (j > i) {
      out.append(bytes.data() + i, j - i);
      i = j;
      continue;
    }
    // A byte that starts no complete sequence is dropped alone. The continuation bytes after it
    // then fail in turn and are dropped too, so "a\xE2\x82b" gives "ab".
    std::size_t len = seq_len(bytes, i);
    if (len == 0) {
      ++i;  // drop the byte and resynchronise
      continue;
    }
    out.append(bytes.data() + i, len);
    i += len;
  }
  return out;
}

// Writes one U+FFFD per maximal ill-formed prefix. "a\xE2\x82b" gives a single replacement between
// a and b, while a stray continuation byte gets one of its own.
std::string decode_replace(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0, n = bytes.size();
  while (i < n) {
    std::size_t len = seq_len(bytes, i);
    if (len == 0) {
      out.append("\xEF\xBF\xBD");
      // ill_formed_length is at least 1, so the loop always advances.
      i += ill_formed_length(bytes, i);
      continue;
    }
    out.append(bytes.data() + i, len);
    i += len;
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0, n = bytes.size();
  while (i < n) {
    // Source text is mostly ASCII: skip it eight bytes at a time. Every
    // regex call validates its subject, so this sits on the scan's hot path.
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, bytes.data() + i, 8);
      // A set top bit in any of the eight bytes stops the word skip, and the byte loop below deals
      // with that byte. memcpy keeps the unaligned read well defined.
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = seq_len(bytes, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Both "\r\n" and a lone "\r" become "\n", so "a\r\r\nb" gives "a\n\nb". Input without '\r' is
// copied unchanged.
std::string normalize_newlines(std::string_view s) {
  if (s.find('\r') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\r') {
      out.push_back('\n');
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string decode_source(std::string_view raw) { return normalize_newlines(decode_lossy(raw)); }

std::string decode_source_from(std::string&& raw) {
  // Already valid text without '\r' is moved out without a copy. Otherwise the result is the same
  // as decode_source.
  if (raw.find('\r') == std::string::npos && is_valid_utf8(raw)) return std::move(raw);
  return decode_source(raw);
}

// The longest prefix of a well-formed sequence that the bytes start.
std::size_t ill_formed_length(std::string_view bytes, std::size_t i) {
  return seq_prefix(bytes, i).matched;
}

// Length of the whole well-formed sequence at i, 1 for ASCII, or 0 when the sequence is truncated
// or ill-formed.
std::size_t seq_len(std::string_view s, std::size_t i) {
  SeqPrefix sp = seq_prefix(s, i);
  return sp.matched == sp.total ? sp.total : 0;
}

std::string_view strip_bom(std::string_view s) {
  if (s.starts_with(BOM)) return s.substr(BOM.size());
  return s;
}

// Needs i < s.size() and advances i past the code point. Example: E2 82 AC gives (2 << 12) | (2 <<
// 6) | 0x2C = 0x20AC.
char32_t next_cp(std::string_view s, std::size_t& i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  unsigned char b0 = p[i];
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t len = seq_len(s, i);
  if (len == 0) {
    // Not valid UTF-8: hand out the byte as a lone surrogate-escape value so
    // callers never loop forever.
    ++i;
    // b0 is at least 0x80 here, so the value lies in 0xDC80..0xDCFF. Valid UTF-8 never decodes to
    // a surrogate, so these values only ever stand for undecodable bytes.
    return 0xDC00 + b0;
  }
  char32_t cp;
  if (len == 2)
    cp = ((b0 & 0x1F) << 6) | (p[i + 1] & 0x3F);
  else if (len == 3)
    cp = ((b0 & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
  else
    cp = ((b0 & 0x07) << 18) | ((p[i + 1] & 0x3F) << 12) | ((p[i + 2] & 0x3F) << 6) |
         (p[i + 3] & 0x3F);
  i += len;
  return cp;
}

// Picks the 1-, 2-, 3- or 4-byte form by range and does not check the value.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// ---- code points --------------------------------------------------------------

std::size_t cp_len(std::string_view s) {
  // Counts every byte that is not 10xxxxxx. An invalid lead byte counts as one code point and a
  // stray continuation byte counts as none.
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Byte offset where the n-th code point (from 0) starts; n at or past the count gives s.size().
std::size_t cp_to_byte(std::string_view s, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (count == n) return i;
      ++count;
    }
  }
  return s.size();
}

std::string_view cp_prefix(std::string_view s, std::size_t n) {
  // Every code point takes at least one byte, so n at or above the byte count covers the whole
  // string.
  if (n >= s.size()) return s;  // fewer code points than bytes
  return s.substr(0, cp_to_byte(s, n));
}

// b is clamped to the size. An offset inside a sequence counts that sequence: for C3 A9 21, b = 1
// and b = 2 both give 1.
std::size_t byte_to_cp(std::string_view s, std::size_t b) {
  return cp_len(s.substr(0, std::min(b, s.size())));
}

// ---- classes and casing ---------------------------------------------------------

namespace {
// Python's str.isprintable() for one character.
bool is_printable(char32_t c) {
  // In ASCII only ' ' and 0x21..0x7E print. Above that, control, format, surrogate, private-use,
  // unassigned and separator categories do not, so a non-ASCII space is escaped.
  if (c == ' ') return true;
  if (c < 0x7F) return c > 0x20;
  if (c > 0x10FFFF) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_ZS: return false;
    default: return true;
  }
}
}  // namespace

std::string py_repr(std::string_view s) {
  // Double quotes are used only when s holds a single quote and no double quote; otherwise single
  // quotes are used and any inner single quote is escaped.
  const char q = (contains(s, "'") && !contains(s, "\"")) ? '"' : '\'';
  std::string out(1, q);
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    if (seq_len(s, i) == 0) {
      // An undecodable byte, as Python shows the surrogate escape it reads
      // such a byte as (raw file names, command-line arguments).
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\udc%02x", static_cast<unsigned char>(s[i]));
      out += buf;
      ++i;
      continue;
    }
    const char32_t c = next_cp(s, i);
    if (c == '\\' || c == static_cast<char32_t>(q)) {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (is_printable(c)) {
      // A printable character is copied as its own bytes s[at, i), not re-encoded.
      out.append(s.substr(at, i - at));
    } else {
      char buf[16];
      if (c < 0x100)
        std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
      else if (c < 0x10000)
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      else
        std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(c));
      out += buf;
    }
  }
  out.push_back(q);
  return out;
}

// Non-ASCII word characters are letters and numbers by category. The 0xDC80..0xDCFF byte values
// are surrogates, so they are not word characters.
bool is_word(char32_t c) {
  if (c < 0x80)
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  if (c > 0x10FFFF) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO: return true;
    default: return false;
  }
}

std::string lower(std::string_view s) {
  bool ascii = true;
  for (unsigned char c : s)
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  std::string out;
  out.reserve(s.size());
  // Text that is all ASCII is lowered byte by byte. Other text is decoded whole first, because
  // final sigma looks at neighbours on both sides.
  if (ascii) {
    for (char c : s) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    return out;
  }
  std::u32string cps = to_u32(s);
  for (std::size_t k = 0; k < cps.size(); ++k) {
    char32_t c = cps[k];
    if (c < 0x80) {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c));
    } else if (c == 0x130) {
      // This character lowers to two code points, which one utf8proc_tolower result cannot give.
      out.append("i\xCC\x87");  // i + COMBINING DOT ABOVE
    } else if (c == 0x3A3) {
      // Final sigma: preceded by a cased letter and not followed by one
      // (case-ignorable characters skipped on both sides).
      bool before = false, after = false;
      // Example: a sigma ending a word after a cased letter becomes 0x3C2; one between letters
      // stays 0x3C3.
      for (std::size_t j = k; j-- > 0;) {
        if (is_case_ignorable(cps[j])) continue;
        before = is_cased(cps[j]);
        break;
      }
      for (std::size_t j = k + 1; j < cps.size(); ++j) {
        if (is_case_ignorable(cps[j])) continue;
        after = is_cased(cps[j]);
        break;
      }
      append_utf8(out, before && !after ? 0x3C2 : 0x3C3);
    } else if (c >= 0xDC80 && c <= 0xDCFF) {
      // The value holds an undecodable byte, so the byte itself is written back.
      out.push_back(static_cast<char>(c - 0xDC00));  // raw byte passes through
    } else {
      append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
    }
  }
  return out;
}

namespace {
struct UpperSpecial {
  // Zero-terminated list of the code points that c maps to.
  char32_t cp;
  const char32_t* mapped;
};
// The lookup in upper stops at the first entry above c, so the table must be sorted by cp
// ascending.
const UpperSpecial UPPER_SPECIAL[] = {
#include "common/case_tables.inc"
};
}  // namespace

// Unlike lower, it needs no context, so it maps one code point at a time as it decodes.
std::string upper(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(b >= 'a' && b <= 'z' ? static_cast<char>(b - 32) : static_cast<char>(b));
      ++i;
      continue;
    }
    std::size_t start = i;
    char32_t c = next_cp(s, i);
    // The one-byte step proves the value came from an undecodable byte, which is written back
    // unchanged.
    if (c >= 0xDC80 && c <= 0xDCFF && i - start == 1) {
      out.push_back(static_cast<char>(b));
      continue;
    }
    const UpperSpecial* hit = nullptr;
    for (const auto& e : UPPER_SPECIAL) {
      if (e.cp == c) {
        hit = &e;
        break;
      }
      if (e.cp > c) break;
    }
    if (hit) {
      for (const char32_t* m = hit->mapped; *m; ++m) append_utf8(out, *m);
    } else {
      append_utf8(out, static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c))));
    }
  }
  return out;
}

// ---- string operations ------------------------------------------------------------

namespace {
// Byte length of the whitespace character ending at/starting at position.
std::size_t space_len_at(std::string_view s, std::size_t i) {
  // Byte length of the code point at i when is_space accepts it, else 0.
  std::size_t j = i;
  char32_t c = next_cp(s, j);
  return is_space(c) ? j - i : 0;
}
// Needs end > 0. It steps back over continuation bytes to the lead byte of the last code point, or
// stops at 0.
std::size_t space_len_before(std::string_view s, std::size_t end) {
  // Find start of last code point before `end`.
  std::size_t st = end;
  do {
    --st;
  } while (st > 0 && (static_cast<unsigned char>(s[st]) & 0xC0) == 0x80);
  std::size_t j = st;
  char32_t c = next_cp(s, j);
  return is_space(c) ? end - st : 0;
}
}  // namespace

std::string_view lstrip(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t k = space_len_at(s, i);
    if (!k) break;
    i += k;
  }
  return s.substr(i);
}

std::string_view rstrip(std::string_view s) {
  std::size_t e = s.size();
  while (e > 0) {
    std::size_t k = space_len_before(s, e);
    if (!k) break;
    e -= k;
  }
  return s.substr(0, e);
}

std::string_view strip(std::string_view s) { return rstrip(lstrip(s)); }

// Compares single bytes, so a multi-byte character in chars strips any of its bytes wherever they
// appear alone.
std::string_view lstrip_chars(std::string_view s, std::string_view chars) {
  std::size_t i = 0;
  while (i < s.size() && chars.find(s[i]) != std::string_view::npos) ++i;
  return s.substr(i);
}

std::string_view rstrip_chars(std::string_view s, std::string_view chars) {
  std::size_t e = s.size();
  while (e > 0 && chars.find(s[e - 1]) != std::string_view::npos) --e;
  return s.substr(0, e);
}

std::string_view strip_chars(std::string_view s, std::string_view chars) {
  return rstrip_chars(lstrip_chars(s, chars), chars);
}

// Runs of whitespace separate pieces, and ends give no empty piece. Empty or all-whitespace input
// gives an empty vector.
std::vector<std::string> split_ws(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0, n = s.size();
  while (i < n) {
    while (i < n) {
      std::size_t k = space_len_at(s, i);
      if (!k) break;
      i += k;
    }
    if (i >= n) break;
    std::size_t st = i;
    while (i < n) {
      std::size_t k = space_len_at(s, i);
      if (k) break;
      std::size_t j = i;
      next_cp(s, j);
      i = j;
    }
    out.emplace_back(s.substr(st, i - st));
  }
  return out;
}

// n separators give n + 1 pieces and empty pieces are kept: "a,,b" split on "," gives "a", "",
// "b".
std::vector<std::string> split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  std::size_t st = 0;
  while (true) {
    std::size_t p = s.find(sep, st);
    if (p == std::string_view::npos) {
      out.emplace_back(s.substr(st));
      break;
    }
    out.emplace_back(s.substr(st, p - st));
    st = p + sep.size();
  }
  return out;
}

namespace {

// Bytes that can begin a splitlines() break.
constexpr auto BREAK_START = [] {
  // 0xC2 and 0xE2 only begin the multi-byte breaks U+0085, U+2028 and U+2029. line_break_len
  // checks the bytes after them.
  std::array<bool, 256> t{};
  for (unsigned char c : {'\n', '\r', '\x0B', '\x0C', '\x1C', '\x1D', '\x1E'}) t[c] = true;
  t[0xC2] = t[0xE2] = true;
  return t;
}();

}  // namespace

// Needs i < s.size(). "\r\n" counts as one break of 2 bytes, and a 0xC2 or 0xE2 not followed by a
// break's bytes gives 0.
std::size_t line_break_len(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (!BREAK_START[b]) return 0;
  switch (b) {
    case '\n':
    case 0x0B:
    case 0x0C:
    case 0x1C:
    case 0x1D:
    case 0x1E: return 1;
    case '\r': return (i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
    case 0xC2: return (i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) ? 2 : 0;
    case 0xE2:
      return (i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
              (static_cast<unsigned char>(s[i + 2]) == 0xA8 ||
               static_cast<unsigned char>(s[i + 2]) == 0xA9))
                 ? 3
                 : 0;
    default: return 0;
  }
}

// Returns views into s without the breaks. max_lines caps the count and -1 means no cap; once the
// cap is reached the rest of s is dropped.
std::vector<std::string_view> splitlines(std::string_view s, std::size_t max_lines) {
  std::vector<std::string_view> out;
  if (max_lines == 0) return out;
  // Reserves only when there is no cap, since a capped call may stop early.
  if (max_lines == static_cast<std::size_t>(-1)) {
    // Room for one line per "\n" and the last: other breaks are rare.
    std::size_t newlines = 0;
    for (const char *p = s.data(), *end = p + s.size();
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))));
         ++p)
      ++newlines;
    out.reserve(newlines + 1);
  }
  std::size_t st = 0, i = 0, n = s.size();
  while (i < n) {
    if (!BREAK_START[static_cast<unsigned char>(s[i])]) {
      ++i;
      continue;
    }
    const std::size_t brk = line_break_len(s, i);
    if (!brk) {
      ++i;
      continue;
    }
    out.push_back(s.substr(st, i - st));
    if (out.size() == max_lines) return out;
    i += brk;
    st = i;
  }
  // A trailing break adds no empty last line, so "a\nb\n" gives "a", "b" and empty input gives
  // nothing.
  if (st < n) out.push_back(s.substr(st));
  return out;
}

// "  a \t b " gives "a b".
std::string collapse_ws(std::string_view s) { return join(split_ws(s), " "); }

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out.append(sep);
    out.append(parts[k]);
  }
  return out;
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  // An empty needle would be found at st every time without moving, so the input is returned
  // unchanged.
  if (from.empty()) return std::string(s);
  std::size_t st = 0;
  while (true) {
    std::size_t p = s.find(from, st);
    if (p == std::string_view::npos) break;
    out.append(s.substr(st, p - st));
    out.append(to);
    st = p + from.size();
  }
  out.append(s.substr(st));
  return out;
}

// Removes single bytes, so chars should hold ASCII characters only.
std::string remove_chars(std::string_view s, std::string_view chars) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (chars.find(c) == std::string_view::npos) out.push_back(c);
  return out;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace mv::text
