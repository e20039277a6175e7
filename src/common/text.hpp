// Python-compatible text handling over UTF-8 std::string.
//
// All text in the system is held as UTF-8 bytes. Lengths, cuts and offsets
// that the behaviour counts in characters count code points: use the cp_*
// helpers, never size().
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace mv::text {

// ---- decoding -------------------------------------------------------------

// UTF-8 with every byte that is not part of a well-formed sequence dropped
// (byte by byte, resynchronising). A leading BOM stays as U+FEFF.
std::string decode_lossy(std::string_view bytes);
// UTF-8 with each maximal ill-formed subpart replaced by one U+FFFD (valid
// text comes back as it is).
std::string decode_replace(std::string_view bytes);
// True when the bytes are well-formed UTF-8 (no surrogates, no overlongs).
bool is_valid_utf8(std::string_view bytes);
// "\r\n" and lone "\r" become "\n".
std::string normalize_newlines(std::string_view s);
// How source files are read: decode_lossy, then normalize_newlines.
std::string decode_source(std::string_view raw);
// decode_source of a buffer the caller gives up: text that needs no change
// (UTF-8 without "\r", most source files) is moved, not copied.
std::string decode_source_from(std::string&& raw);
// The UTF-8 byte-order mark.
inline constexpr std::string_view BOM = "\xEF\xBB\xBF";
// Strips one leading BOM if present.
std::string_view strip_bom(std::string_view s);

// Whether `s` holds a NUL byte: no path, argument or name the system passes
// to a C call can hold one (the call would see a shorter text).
inline bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// Length of the maximal ill-formed subpart at byte offset i (at least 1): what
// one U+FFFD replaces when decoding with replacement.
std::size_t ill_formed_length(std::string_view bytes, std::size_t i);
// Length of the well-formed UTF-8 sequence at byte offset i (1 to 4), or 0
// when the bytes there are ill-formed.
std::size_t seq_len(std::string_view s, std::size_t i);

// Decodes one code point at byte offset i of valid UTF-8 and advances i.
char32_t next_cp(std::string_view s, std::size_t& i);
void append_utf8(std::string& out, char32_t cp);

// ---- code-point lengths and cuts -------------------------------------------

std::size_t cp_len(std::string_view s);
// The first n code points (the whole text when it is shorter).
std::string_view cp_prefix(std::string_view s, std::size_t n);
// Byte offset of code point index n (s.size() when n >= cp_len).
std::size_t cp_to_byte(std::string_view s, std::size_t n);
// Code-point index of byte offset b (b must lie on a boundary).
std::size_t byte_to_cp(std::string_view s, std::size_t b);

// ---- Python character classes and casing -----------------------------------

// Python's str.isspace() set.
inline bool is_space(char32_t c) {
  if (c <= 0x20) return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
  if (c < 0x85) return false;  // the common case, kept inline
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}
// Unicode letter or number (categories L*, N*) or "_": Python's \w.
bool is_word(char32_t c);
// Python str.lower() / str.upper(): full case mapping (final sigma, U+0130).
std::string lower(std::string_view s);
std::string upper(std::string_view s);

// ---- Python string operations ----------------------------------------------

std::string_view strip(std::string_view s);   // str.strip()
std::string_view lstrip(std::string_view s);  // str.lstrip()
std::string_view rstrip(std::string_view s);  // str.rstrip()
// str.strip(chars) / lstrip(chars) / rstrip(chars) for ASCII chars.
std::string_view strip_chars(std::string_view s, std::string_view chars);
std::string_view lstrip_chars(std::string_view s, std::string_view chars);
std::string_view rstrip_chars(std::string_view s, std::string_view chars);
// str.split() with no separator: runs of whitespace, no empty pieces.
std::vector<std::string> split_ws(std::string_view s);
// str.split(sep) for a non-empty separator: empty pieces kept.
std::vector<std::string> split(std::string_view s, std::string_view sep);
// str.splitlines(): breaks at \n \r \r\n \v \f \x1c \x1d \x1e \x85 \u2028 \u2029.
// With `max_lines`, only the first that many lines.
std::vector<std::string_view> splitlines(std::string_view s,
                                         std::size_t max_lines = static_cast<std::size_t>(-1));
// Length in bytes of the splitlines() break that starts at byte i, or 0.
std::size_t line_break_len(std::string_view s, std::size_t i);
// " ".join(str.split()): collapse whitespace runs to single spaces, trimmed.
std::string collapse_ws(std::string_view s);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);
// Removes every character of `chars` (ASCII) from s.
std::string remove_chars(std::string_view s, std::string_view chars);
bool contains(std::string_view haystack, std::string_view needle);
// Python's repr() of a text: single quotes (double quotes when the text holds
// a single quote and no double quote), backslash escapes for the backslash,
// that quote, \t \n \r and every non-printable character (\xNN, \uNNNN,
// \UNNNNNNNN). `s` must be valid UTF-8.
std::string py_repr(std::string_view s);
// Exact membership of s in a short fixed list.
inline bool one_of(std::string_view s, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (s == w) return true;
  return false;
}

}  // namespace mv::text
