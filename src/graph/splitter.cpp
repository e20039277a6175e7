#include "graph/splitter.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include <simdjson.h>

#include "common/json.hpp"
#include "graph/graph.hpp"
#include "graph/memory.hpp"

namespace mv::graph::detail {

namespace {
constexpr int MAX_NESTING = json::MAX_DEPTH;  // deeper is malformed
}

void malformed(const std::string& path, const std::string& what, std::uint64_t at) {
  throw GraphError("malformed graph file " + path + ": " + what + " at byte " + std::to_string(at));
}

Splitter::Splitter(int fd, std::string path, std::size_t padding)
    : fd_(fd),
      path_(std::move(path)),
      padding_(std::max<std::size_t>(padding, 64)) {  // a block search reads 64 bytes
  allocate(cap_);
}

void Splitter::Free::operator()(char* p) const { std::free(p); }

void Splitter::allocate(std::size_t cap) {
  char* b = static_cast<char*>(std::realloc(buf_.get(), cap + padding_));
  if (!b) throw std::bad_alloc();
  (void)buf_.release();
  buf_.reset(b);
  cap_ = cap;
  map_ahead(b, cap + padding_);
  std::memset(b + cap, 0, padding_);
}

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
  for (;;) {
    ssize_t n = ::read(fd_, buf_.get() + end_, cap_ - end_);
    if (n < 0) {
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
    if (avail < 64 && !eof_) {
      if (!fill())
        avail = end_ - pos;
      else
        continue;
    }
    if (avail == 0) fail("Unterminated string");
    QuoteBits b = quote_bits(buf_.get() + pos);
    if (avail < 64) {
      const std::uint64_t in = (std::uint64_t{1} << avail) - 1;
      b.quote &= in;
      b.backslash &= in;
    }
    const std::uint64_t ends = b.quote & ~escaped_bits(b.backslash, carry);
    if (ends) {
      pos += static_cast<std::size_t>(__builtin_ctzll(ends)) + 1;
      return;
    }
    if (avail < 64) fail("Unterminated string");
    pos += 64;
  }
}

void Splitter::skip_value(int depth, StringSpan* content) {
  int c = peek();
  if (c == '"') {
    skip_string();
    return;
  }
  if (c == '{' || c == '[') {
    if (c != '{') content = nullptr;
    int level = 0;
    for (;;) {
      // Runs of bytes that do not change the state (indentation, keys'
      // colons, numbers) are passed over in one search.
      pos = static_cast<std::size_t>(
          find_any<'"', '{', '[', '}', ']'>(buf_.get() + pos, buf_.get() + end_) - buf_.get());
      if (pos == end_ && !fill()) fail("Unterminated container");
      if (pos == end_) continue;
      char ch = buf_.get()[pos];
      if (ch == '"') {
        const std::size_t at = pos;
        skip_string();
        // A member name is the string before a ":" right in the object.
        if (content && level == 1 && pos - at == 9 && keep != NONE &&
            std::memcmp(buf_.get() + pos - 9, "\"content\"", 9) == 0) {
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
        if (depth + ++level > MAX_NESTING)
          fail("nesting deeper than " + std::to_string(MAX_NESTING));
      } else if (ch == '}' || ch == ']') {
        if (--level == 0) return;
      }
    }
  }
  std::size_t start = pos;
  for (;;) {
    if (pos == end_ && !fill()) break;
    char ch = buf_.get()[pos];
    if (ch == ',' || ch == '}' || ch == ']' || ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t')
      break;
    ++pos;
  }
  if (pos == start) fail("Expecting value");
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
  std::size_t next = 0;  // the first byte that is not part of an escape
  bool non_ascii = false;
  for (std::size_t at = 0; at < n; at += 16) {
    unsigned ctrl, high, bs;
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    ctrl = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F))));
    high = static_cast<unsigned>(_mm_movemask_epi8(v));
    bs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
#else
    ctrl = high = bs = 0;
    for (int i = 0; i < 16; ++i) {
      const auto c = static_cast<unsigned char>(p[at + i]);
      ctrl |= static_cast<unsigned>(c < 0x20) << i;
      high |= static_cast<unsigned>(c >= 0x80) << i;
      bs |= static_cast<unsigned>(c == '\\') << i;
    }
#endif
    if (n - at < 16) {
      const unsigned in = (1u << (n - at)) - 1;
      ctrl &= in;
      high &= in;
      bs &= in;
    }
    if (ctrl) return false;
    non_ascii |= high != 0;
    for (; bs; bs &= bs - 1) {
      const std::size_t j = at + static_cast<std::size_t>(__builtin_ctz(bs));
      if (j < next) continue;  // an escaped backslash
      if (j + 1 >= n) return false;
      switch (p[j + 1]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't': next = j + 2; break;
        case 'u': {
          std::uint32_t cp, low;
          if (j + 6 > n || !hex4(p + j + 2, cp)) return false;
          next = j + 6;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (j + 12 > n || p[j + 6] != '\\' || p[j + 7] != 'u' || !hex4(p + j + 8, low) ||
                low < 0xDC00 || low > 0xDFFF)
              return false;
            next = j + 12;
          }
          break;
        }
        default: return false;
      }
    }
  }
  return !non_ascii || simdjson::validate_utf8(p, n);
}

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
