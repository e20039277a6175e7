#include "graph/arena.hpp"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace mv::graph {

namespace {
constexpr std::size_t HUGE_PAGE = 2u << 20;
constexpr std::size_t BLOCK = 4 * HUGE_PAGE;
}  // namespace

void TextArena::Free::operator()(char* p) const { std::free(p); }

std::string_view TextArena::copy(std::string_view s) {
  if (s.empty()) return {};
  if (s.size() > left_) {
    if (s.size() > BLOCK / 8) return copy_alone(s);
    char* b = static_cast<char*>(std::aligned_alloc(HUGE_PAGE, BLOCK));
    if (!b) throw std::bad_alloc();
    blocks_.emplace_back(b);
    ::madvise(b, BLOCK, MADV_HUGEPAGE);
    cur_ = b;
    left_ = BLOCK;
  }
  std::memcpy(cur_, s.data(), s.size());
  std::string_view out(cur_, s.size());
  cur_ += s.size();
  left_ -= s.size();
  return out;
}

std::string_view TextArena::copy_alone(std::string_view s) {
  char* b = static_cast<char*>(std::malloc(s.size()));
  if (!b) throw std::bad_alloc();
  blocks_.emplace_back(b);
  std::memcpy(b, s.data(), s.size());
  return {b, s.size()};
}

}  // namespace mv::graph
