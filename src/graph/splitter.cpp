/*
 * Walks a graph file, or a text held in memory, forward through one growing buffer and finds where
 * each JSON value ends without parsing it. fill slides out the bytes before keep (or before pos),
 * grows the buffer only when a kept value fills it, and keeps base_ as the file offset of the
 * buffer's first byte, so messages name absolute positions. cut_value tries skip_container's
 * 64-byte bit scan first. When that scan gives up, it falls back to skip_value's byte walk, which
 * finds and names the fault. skip_string, skip_container and plain_string_body all carry
 * escaped_bits' state from one block to the next.
 */
#include "graph/splitter.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include <simdjson.h>

#include "common/json.hpp"
#include "common/speed.hpp"
#include "graph/graph.hpp"

namespace mv::graph::detail {

namespace {
// Depth counts from the document's top: the container's depth plus the levels opened inside the
// value. skip_value reports going past it; skip_container only gives up.
constexpr int MAX_NESTING = json::MAX_DEPTH;  // deeper is malformed
// Marks low_half as unset in plain_string_body.
constexpr std::size_t NONE_AT = static_cast<std::size_t>(-1);
}  // namespace

void malformed(const std::string& path, const std::string& what, std::uint64_t at) {
  throw GraphError("malformed graph file " + path + ": " + what + " at byte " + std::to_string(at));
}

// padding is raised to at least 64 because quote_bits, block_bits and plain_string_body read whole
// 64-byte blocks past end_. The first buffer has the default cap_ of 256 KiB.
Splitter::Splitter(int fd, std::string path, std::size_t padding)
    : fd_(fd),
      path_(std::move(path)),
      padding_(std::max<std::size_t>(padding, 64)) {  // a block search reads 64 bytes
  allocate(cap_);
}

// fd_ stays -1; fill copies from text_ instead of calling read.
Splitter::Splitter(const std::string& text, std::string path, std::size_t padding)
    : Splitter(-1, std::move(path), padding) {
  text_ = &text;
}

void Splitter::Free::operator()(char* p) const { std::free(p); }

// realloc keeps the bytes already read when the buffer grows. The old pointer is released before
// the new one is taken because realloc has already freed or reused it, so a plain reset would free
// it twice. The padding is zeroed, so block reads past cap see zero bytes, and none of those is a
// quote, backslash or bracket.
void Splitter::allocate(std::size_t cap) {
  char* b = static_cast<char*>(std::realloc(buf_.get(), cap + padding_));
  if (!b) throw std::bad_alloc();
  (void)buf_.release();
  buf_.reset(b);
  cap_ = cap;
  speed::map_ahead(b, cap + padding_);
  std::memset(b + cap, 0, padding_);
}

// Moves the bytes from keep (or from pos when nothing is kept) to the buffer's start, adds the
// shift to base_, then reads into the free tail. For example, with cap 256 KiB, keep at 100 KiB
// and end_ at cap, 156 KiB move down and up to 100 KiB are read. The buffer doubles only when the
// kept bytes fill all of it. True may bring fewer bytes than there was room for; false sets eof_,
// and every later call also returns false.
bool Splitter::fill() {
  if (eof_) return false;
  std::size_t from = keep != NONE ? keep : pos;
  if (from > 0) {
    std::memmove(buf_.get(), buf_.get() + from, end_ - from);
    end_ -= from;
    pos -= from;
    if (keep != NONE) keep -= from;
    base_ += from;
  }
  if (end_ == cap_) allocate(cap_ * 2);
  if (text_) {
    const std::size_t n = std::min<std::uint64_t>(cap_ - end_, text_->size() - text_at_);
    if (n == 0) {
      eof_ = true;
      return false;
    }
    std::memcpy(buf_.get() + end_, text_->data() + text_at_, n);
    text_at_ += n;
    end_ += n;
    return true;
  }
  for (;;) {
    ssize_t n = ::read(fd_, buf_.get() + end_, cap_ - end_);
    if (n < 0) {
      // A read interrupted by a signal is retried rather than reported.
      if (errno == EINTR) continue;
      throw GraphError("cannot read graph file " + path_ + ": " + std::strerror(errno));
    }
    if (n == 0) {
      eof_ = true;
      return false;
    }
    end_ += static_cast<std::size_t>(n);
    return true;
  }
}

bool Splitter::more(char close) {
  skip_ws();
  int d = peek();
  if (d == ',') {
    ++pos;
    skip_ws();
    return true;
  }
  if (d == static_cast<unsigned char>(close)) {
    ++pos;
    return false;
  }
  fail("Expecting ',' delimiter");
}

void Splitter::skip_string() {
  // 64 bytes at a time: the end is the first quote that no backslash
  // escapes, whatever the density of escapes (every line of a file text
  // holds one).
  ++pos;
  std::uint64_t carry = 0;  // the first byte of the next block is escaped
  for (;;) {
    std::size_t avail = end_ - pos;
    // A full 64-byte block is wanted before scanning. fill may bring fewer bytes, so the loop
    // repeats until 64 are buffered or the input ends.
    if (avail < 64 && !eof_) {
      if (!fill())
        avail = end_ - pos;
      else
        continue;
    }
    if (avail == 0) fail("Unterminated string");
    QuoteBits b = quote_bits(buf_.get() + pos);
    // In a short last block, bits for bytes past end_ are masked off; for example, avail 5 gives
    // the mask 0x1F.
    if (avail < 64) {
      const std::uint64_t in = (std::uint64_t{1} << avail) - 1;
      b.quote &= in;
      b.backslash &= in;
    }
    // Quotes that no backslash escapes; the lowest of them closes the string.
    const std::uint64_t ends = b.quote & ~escaped_bits(b.backslash, carry);
    if (ends) {
      pos += static_cast<std::size_t>(__builtin_ctzll(ends)) + 1;
      return;
    }
    // A short block without a closing quote means the input ended inside the string.
    if (avail < 64) fail("Unterminated string");
    pos += 64;
  }
}

// A string ends at its closing quote. A container ends at the bracket that brings level back to
// zero; both bracket kinds are counted together, and matching them is left to the parser. A scalar
// ends at a delimiter, at whitespace or at the end of input.
void Splitter::skip_value(int depth, StringSpan* content) {
  int c = peek();
  if (c == '"') {
    skip_string();
    return;
  }
  if (c == '{' || c == '[') {
    // Only an object can hold a "content" member.
    if (c != '{') content = nullptr;
    int level = 0;
    for (;;) {
      // Runs of bytes that do not change the state (indentation, keys'
      // colons, numbers) are passed over in one search.
      pos = static_cast<std::size_t>(
          find_any<'"', '{', '[', '}', ']'>(buf_.get() + pos, buf_.get() + end_) - buf_.get());
      if (pos == end_ && !fill()) fail("Unterminated container");
      // fill succeeded, so the search goes on over the new bytes.
      if (pos == end_) continue;
      char ch = buf_.get()[pos];
      if (ch == '"') {
        // An offset from keep stays right when fill moves the buffer; a raw index would not.
        const std::size_t from_keep = pos - keep;  // the buffer may move while skipping
        skip_string();
        // A member name is the string before a ":" right in the object.
        if (content && level == 1 && keep != NONE && pos - keep - from_keep == 9 &&
            std::memcmp(buf_.get() + pos - 9, "\"content\"", 9) == 0) {
          // This is reached only when the skipped string is 9 bytes long with its quotes, spells
          // "content" and sits directly in the object. If a ':' does not follow, the string was a
          // value, and the walk goes on. Only the first such member is noted, because content is
          // cleared afterwards.
          skip_ws();
          if (peek() != ':') continue;
          ++pos;
          skip_ws();
          if (peek() != '"') continue;
          content->begin = pos - keep;
          skip_string();
          content->end = pos - keep;
          content = nullptr;
        }
        continue;
      }
      ++pos;
      if (ch == '{' || ch == '[') {
        // The nesting limit counts the container's own depth as well as the levels opened here.
        if (depth + ++level > MAX_NESTING)
          fail("nesting deeper than " + std::to_string(MAX_NESTING));
      } else if (ch == '}' || ch == ']') {
        if (--level == 0) return;
      }
    }
  }
  // A scalar is taken as every byte up to a delimiter, whitespace or the end of input; its grammar
  // is left to the parser.
  std::size_t start = pos;
  for (;;) {
    if (pos == end_ && !fill()) break;
    char ch = buf_.get()[pos];
    if (ch == ',' || ch == '}' || ch == ']' || ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t')
      break;
    ++pos;
  }
  // No bytes before a delimiter, such as a ',' or '}' where a value belongs.
  if (pos == start) fail("Expecting value");
}

// Each 64-byte block becomes four bitmasks. Unescaped quotes then give, through prefix_xor, the
// bytes inside strings, so brackets in strings are dropped without visiting those bytes. Events
// inside a block are handled in byte order.
bool Splitter::skip_container(int depth, StringSpan* content) {
  const int first = peek();
  if (first != '{' && first != '[') return false;
  if (first != '{') content = nullptr;
  int level = 0;
  std::uint64_t escape_carry = 0;  // the block's first byte is escaped
  std::uint64_t in_string = 0;     // all ones when the block starts inside a string
  bool value_open = false;         // content's closing quote not seen yet
  for (;;) {
    // fill's result is not needed here: at the end of input it sets eof_, and that ends this wait.
    if (end_ - pos < 64 && !eof_) {
      fill();
      continue;
    }
    const std::size_t avail = end_ - pos;
    if (avail == 0) return false;
    BlockBits b = block_bits(buf_.get() + pos);
    if (avail < 64) {
      const std::uint64_t in = (std::uint64_t{1} << avail) - 1;
      b.quote &= in;
      b.backslash &= in;
      b.open &= in;
      b.close &= in;
    }
    const std::uint64_t quotes = b.quote & ~escaped_bits(b.backslash, escape_carry);
    // Inverting every bit continues a string that was still open when the previous block ended.
    const std::uint64_t inside = prefix_xor(quotes) ^ in_string;
    // A backslash outside strings escapes nothing for skip_value.
    if (b.backslash & ~inside) return false;
    // Sign-extends bit 63: all ones when this block ends inside a string, zero otherwise.
    in_string = static_cast<std::uint64_t>(-static_cast<std::int64_t>(inside >> 63));
    const std::uint64_t opens = b.open & ~inside, closes = b.close & ~inside;
    // A quote inside the mask opens a string, because inside covers an opening quote but not the
    // closing one.
    const std::uint64_t string_starts = content ? quotes & inside : 0;
    // The content's closing quote: the first quote in the block after its
    // opening one.
    auto close_value = [&] {
      // When the opening quote sits in this block at offset k, only quotes after k count. A k of
      // 63 or more leaves none, so the search waits for the next block. An opening quote from an
      // earlier block lets this block's first quote close the value.
      std::uint64_t after = quotes;
      const std::size_t value_quote = keep + content->begin;
      if (value_quote >= pos) {
        const std::size_t k = value_quote - pos;
        after &= k >= 63 ? 0 : ~std::uint64_t{0} << (k + 1);
      }
      if (after) {
        content->end = pos + static_cast<std::size_t>(__builtin_ctzll(after)) + 1 - keep;
        value_open = false;
      }
    };
    if (value_open) close_value();
    for (std::uint64_t events = opens | closes | string_starts; events; events &= events - 1) {
      const int i = __builtin_ctzll(events);
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (opens & bit) {
        // Too deep: false, so that skip_value reaches the same bracket and reports it.
        if (depth + ++level > MAX_NESTING) return false;
      } else if (closes & bit) {
        if (--level == 0) {
          pos += static_cast<std::size_t>(i) + 1;
          // A content string still open here gives no usable span, so the span is cleared.
          if (value_open) *content = {};
          return true;
        }
      } else if (level == 1 && content && content->end == 0 && !value_open) {
        // A member name "content", then ":" and a string.
        const char* d = buf_.get();
        const std::size_t at = pos + static_cast<std::size_t>(i);
        // The member is only recognized when at least 12 bytes from its quote are already
        // buffered. blanks stops at end_, so these checks never look past the buffered data.
        if (end_ - at < 12 || std::memcmp(d + at, "\"content\"", 9) != 0) continue;
        std::size_t v = at + 9;
        auto blanks = [&] {
          while (v < end_ && (d[v] == ' ' || d[v] == '\n' || d[v] == '\r' || d[v] == '\t')) ++v;
        };
        blanks();
        if (v == end_ || d[v] != ':') continue;
        ++v;
        blanks();
        if (v == end_ || d[v] != '"') continue;
        content->begin = v - keep;
        value_open = true;
        close_value();
      }
    }
    // A short block that did not close the container means the input ended early.
    if (avail < 64) return false;
    pos += 64;
  }
}

bool plain_string_body(const char* p, std::size_t n) {
  auto hex4 = [](const char* h, std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = h[i];
      std::uint32_t d;
      if (c >= '0' && c <= '9')
        d = static_cast<std::uint32_t>(c - '0');
      else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
        d = static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
      else
        return false;
      out = out << 4 | d;
    }
    return true;
  };
  // The bytes a backslash may escape ('u' is looked at further).
  static constexpr auto ESCAPABLE = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view("\"\\/bfnrtu")) t[c] = true;
    return t;
  }();
  std::uint64_t carry = 0;
  std::size_t low_half = NONE_AT;  // the 'u' of a pair's low half, checked already
  bool non_ascii = false;
  for (std::size_t at = 0; at < n; at += 64) {
    std::uint64_t ctrl = 0, high = 0, bs = 0;
#if defined(__SSE2__)
    for (int i = 0; i < 4; ++i) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + 16 * i));
      auto bits = [&](__m128i m) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m))) << (16 * i);
      };
      // The unsigned max with 0x1F equals 0x1F only for bytes 0x00 to 0x1F, the raw control
      // characters.
      ctrl |= bits(_mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F)));
      // movemask takes each byte's top bit, which is set for bytes 0x80 and above.
      high |= bits(v);
      bs |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
    }
#else
    for (int i = 0; i < 64; ++i) {
      const auto c = static_cast<unsigned char>(p[at + i]);
      ctrl |= static_cast<std::uint64_t>(c < 0x20) << i;
      high |= static_cast<std::uint64_t>(c >= 0x80) << i;
      bs |= static_cast<std::uint64_t>(c == '\\') << i;
    }
#endif
    // A short last block masks off the bytes past n, which the loads read anyway.
    if (n - at < 64) {
      const std::uint64_t in = (std::uint64_t{1} << (n - at)) - 1;
      ctrl &= in;
      high &= in;
      bs &= in;
    }
    if (ctrl) return false;
    non_ascii |= high != 0;
    if (!bs && !carry) continue;
    // Each escaped byte (the one after an escaping backslash); a backslash
    // that ends the text escapes the closing quote.
    for (std::uint64_t esc = escaped_bits(bs, carry); esc; esc &= esc - 1) {
      const std::size_t j = at + static_cast<std::size_t>(__builtin_ctzll(esc));
      // An escaped position at or past n means the text's last backslash would escape the closing
      // quote.
      if (j >= n) return false;
      const auto c = static_cast<unsigned char>(p[j]);
      if (!ESCAPABLE[c]) return false;
      if (c != 'u' || j == low_half) continue;
      std::uint32_t cp, low;
      if (j + 5 > n || !hex4(p + j + 1, cp)) return false;
      // A low half with no high half before it.
      if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (j + 11 > n || p[j + 5] != '\\' || p[j + 6] != 'u' || !hex4(p + j + 7, low) ||
            low < 0xDC00 || low > 0xDFFF)
          return false;
        // The backslash at j + 5 also shows up as escaping the 'u' at j + 6, and that position is
        // now skipped.
        low_half = j + 6;
      }
    }
  }
  // The text ends exactly at a block boundary after an odd run of backslashes.
  if (carry) return false;
  return !non_ascii || simdjson::validate_utf8(p, n);
}

// Only a first byte of 0xEF starts a mark. keep holds the mark's bytes in the buffer while pos
// moves over them. A short or different sequence, or the end of input, is malformed.
void Splitter::skip_bom() {
  if (peek() != 0xEF) return;
  keep = pos;
  static const int mark[3] = {0xEF, 0xBB, 0xBF};
  for (int i = 0; i < 3; ++i) {
    if (peek() != mark[i]) fail("Unexpected character");
    ++pos;
  }
  keep = NONE;
}

}  // namespace mv::graph::detail
