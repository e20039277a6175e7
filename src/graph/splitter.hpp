// The element splitter: a buffered forward walk over a graph file that finds
// where each top-level member and each element of a list begins and ends,
// without parsing it. Whoever takes a range parses (and validates) it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__PCLMUL__)
#include <wmmintrin.h>
#endif

namespace mv::graph::detail {

// The first byte in [p, e) that is one of Cs, or e. Looks at 16 bytes at a
// time and may read up to 15 bytes past e (the buffer keeps padding there).
template <char... Cs>
const char* find_any(const char* p, const char* e) {
#if defined(__SSE2__)
  for (; p < e; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_setzero_si128();
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(Cs)))), ...);
    if (const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit)))
      return std::min(p + __builtin_ctz(bits), e);
  }
  return e;
#else
  for (; p < e; ++p)
    if (((*p == Cs) || ...)) return p;
  return e;
#endif
}

// The quotes and backslashes among the 64 bytes at p, one bit per byte
// (bit i for p[i]).
struct QuoteBits {
  std::uint64_t quote = 0;
  std::uint64_t backslash = 0;
};

// The quotes, backslashes, opening and closing brackets among the 64 bytes
// at p.
struct BlockBits {
  std::uint64_t quote = 0, backslash = 0, open = 0, close = 0;
};
inline BlockBits block_bits(const char* p) {
  BlockBits b;
#if defined(__SSE2__)
  auto bits = [](__m128i eq, int i) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(eq))) << (16 * i);
  };
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    b.quote |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), i);
    b.backslash |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')), i);
    b.open |= bits(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('{')), _mm_cmpeq_epi8(v, _mm_set1_epi8('['))),
        i);
    b.close |= bits(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('}')), _mm_cmpeq_epi8(v, _mm_set1_epi8(']'))),
        i);
  }
#else
  for (int i = 0; i < 64; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (p[i] == '"') b.quote |= bit;
    if (p[i] == '\\') b.backslash |= bit;
    if (p[i] == '{' || p[i] == '[') b.open |= bit;
    if (p[i] == '}' || p[i] == ']') b.close |= bit;
  }
#endif
  return b;
}
inline QuoteBits quote_bits(const char* p) {
  QuoteBits b;
#if defined(__SSE2__)
  const __m128i q = _mm_set1_epi8('"'), bs = _mm_set1_epi8('\\');
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    b.quote |=
        static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, q))))
        << (16 * i);
    b.backslash |=
        static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, bs))))
        << (16 * i);
  }
#else
  for (int i = 0; i < 64; ++i) {
    b.quote |= static_cast<std::uint64_t>(p[i] == '"') << i;
    b.backslash |= static_cast<std::uint64_t>(p[i] == '\\') << i;
  }
#endif
  return b;
}

// The bytes of 64 that lie inside strings, given the quotes that open or
// close one (bit i for byte i): every bit from an opening quote up to the
// closing one, that one excluded.
inline std::uint64_t prefix_xor(std::uint64_t quotes) {
#if defined(__PCLMUL__)
  const __m128i all = _mm_set1_epi8(static_cast<char>(0xFF));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(
      _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(quotes)), all, 0)));
#else
  for (int shift = 1; shift < 64; shift *= 2) quotes ^= quotes << shift;
  return quotes;
#endif
}

// The bytes of a 64-byte block that a backslash escapes, given its
// backslashes and whether its first byte is escaped (`carry`, updated to
// whether the first byte of the next block is). A run of backslashes escapes
// every second byte from its start, and the byte after the run when the run
// is odd.
inline std::uint64_t escaped_bits(std::uint64_t backslash, std::uint64_t& carry) {
  constexpr std::uint64_t EVEN = 0x5555555555555555ULL;
  backslash &= ~carry;
  const std::uint64_t follows_escape = (backslash << 1) | carry;
  const std::uint64_t odd_starts = backslash & ~EVEN & ~follows_escape;
  std::uint64_t even_starts_runs;
  carry = __builtin_add_overflow(odd_starts, backslash, &even_starts_runs) ? 1 : 0;
  const std::uint64_t invert = even_starts_runs << 1;
  return (EVEN ^ invert) & follows_escape;
}

// Whether the text between a JSON string's quotes is certainly valid: no raw
// control characters, only the escapes JSON defines (a \u escape of a
// surrogate only as a high-low pair) and UTF-8 throughout. False means "not
// certain": the parser has to judge it. Reads up to 63 bytes past the end.
bool plain_string_body(const char* p, std::size_t n);

// Throws GraphError "malformed graph file PATH: WHAT at byte AT".
[[noreturn]] void malformed(const std::string& path, const std::string& what, std::uint64_t at);

// Buffered forward reader over the graph file (or a graph text held in
// memory). Bytes from `keep` on stay in the buffer across refills so a whole
// element can be handed to the parser.
class Splitter {
 public:
  // `padding`: bytes the buffer keeps readable past its end (the parser's).
  Splitter(int fd, std::string path, std::size_t padding);
  // Over `text`, which outlives the splitter; `path` names it in messages.
  Splitter(const std::string& text, std::string path, std::size_t padding);

  std::size_t pos = 0;
  std::size_t keep = NONE;
  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

  const char* data() const { return buf_.get(); }
  char* data() { return buf_.get(); }
  std::uint64_t offset_of(std::size_t i) const { return base_ + i; }
  std::uint64_t here() const { return base_ + pos; }
  const std::string& path() const { return path_; }

  [[noreturn]] void fail(const std::string& what) const { malformed(path_, what, here()); }

  // Reads more bytes; false at the end of the file.
  bool fill();

  // Next byte without consuming it; -1 at the end of the file.
  int peek() {
    if (pos == end_ && !fill()) return -1;
    return static_cast<unsigned char>(buf_.get()[pos]);
  }

  void skip_ws() {
    for (;;) {
      while (pos < end_) {
        char c = buf_.get()[pos];
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
          ++pos;
        else
          return;
      }
      if (!fill()) return;
    }
  }

  // After a member or element: true past a ",", false past the closing
  // bracket `close`, anything else is malformed.
  bool more(char close);

  void expect(char c, const char* what) {
    if (peek() != static_cast<unsigned char>(c)) fail(what);
    ++pos;
  }

  // At an opening quote: moves past the closing quote.
  void skip_string();

  // Where a member's string value lies in a value cut from the file: the
  // offsets of its opening quote and just past its closing quote from the
  // value's start (end 0: none).
  struct StringSpan {
    std::size_t begin = 0, end = 0;
  };

  // Moves past one JSON value; `depth` is the nesting of its container.
  // Checks the nesting and the balance of brackets; the value's grammar is
  // validated by whoever parses the range. With `content`, a value that is an
  // object notes there where the string value of its first "content" member
  // lies (offsets from keep).
  void skip_value(int depth, StringSpan* content = nullptr);

  // skip_value for an object or array at pos (= keep), 64 bytes at a time
  // however short its strings. False, with pos anywhere, for anything it does
  // not judge: another value, a file that ends early, too deep a nesting
  // (skip_value then finds the fault and names it).
  bool skip_container(int depth, StringSpan* content);

  // Skips a leading UTF-8 byte-order mark; anything else starting with its
  // first byte is malformed.
  void skip_bom();

  // The range [keep, pos) after skipping one value from pos, as a start
  // index into data() (the buffer may move while skipping). Leaves keep NONE.
  std::size_t cut_value(int depth, StringSpan* content = nullptr) {
    keep = pos;
    if (!skip_container(depth, content)) {
      pos = keep;
      if (content) *content = {};
      skip_value(depth, content);
    }
    std::size_t start = keep;
    keep = NONE;
    return start;
  }

 private:
  int fd_;
  const std::string* text_ = nullptr;  // read from instead of fd_ when set
  std::uint64_t text_at_ = 0;
  std::string path_;
  std::size_t padding_;
  struct Free {
    void operator()(char* p) const;
  };
  // cap_ bytes and the padding; bytes are not cleared (only what was read
  // is looked at).
  std::unique_ptr<char, Free> buf_;
  std::size_t cap_ = 256u << 10;  // grows to hold the largest element
  void allocate(std::size_t cap);
  std::size_t end_ = 0;
  std::uint64_t base_ = 0;
  bool eof_ = false;
};

}  // namespace mv::graph::detail
