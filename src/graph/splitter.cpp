#include "graph/splitter.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/json.hpp"
#include "graph/graph.hpp"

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
  buf_.resize(cap_ + padding_);
}

bool Splitter::fill() {
  if (eof_) return false;
  std::size_t from = keep != NONE ? keep : pos;
  if (from > 0) {
    std::memmove(buf_.data(), buf_.data() + from, end_ - from);
    end_ -= from;
    pos -= from;
    if (keep != NONE) keep -= from;
    base_ += from;
  }
  if (end_ == cap_) {
    cap_ *= 2;
    buf_.resize(cap_ + padding_);
  }
  for (;;) {
    ssize_t n = ::read(fd_, buf_.data() + end_, cap_ - end_);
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
    QuoteBits b = quote_bits(buf_.data() + pos);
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

void Splitter::skip_value(int depth) {
  int c = peek();
  if (c == '"') {
    skip_string();
    return;
  }
  if (c == '{' || c == '[') {
    int level = 0;
    for (;;) {
      // Runs of bytes that do not change the state (indentation, keys'
      // colons, numbers) are passed over in one search.
      pos = static_cast<std::size_t>(
          find_any<'"', '{', '[', '}', ']'>(buf_.data() + pos, buf_.data() + end_) - buf_.data());
      if (pos == end_ && !fill()) fail("Unterminated container");
      if (pos == end_) continue;
      char ch = buf_[pos];
      if (ch == '"') {
        skip_string();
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
    char ch = buf_[pos];
    if (ch == ',' || ch == '}' || ch == ']' || ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t')
      break;
    ++pos;
  }
  if (pos == start) fail("Expecting value");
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
