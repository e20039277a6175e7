#include "graph/arena.hpp"

#include "graph/memory.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace mv::graph {

namespace {
constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
constexpr std::size_t MAP_STRETCH = HUGE_PAGE;
}  // namespace

void TextArena::Free::operator()(char* p) const { std::free(p); }

std::string_view TextArena::copy(std::string_view s) {
  if (s.empty()) return {};
  if (s.size() > left_) {
    if (s.size() > block_ / 8) return copy_alone(s);
    // Blocks of a large graph lie on transparent huge pages: a fault per
    // small page costs more than the pages' zeroing.
    const bool huge = block_ >= HUGE_PAGE;
    char* b =
        static_cast<char*>(huge ? std::aligned_alloc(HUGE_PAGE, block_) : std::malloc(block_));
    if (!b) throw std::bad_alloc();
    blocks_.emplace_back(b);
    cur_ = mapped_ = b;
    left_ = block_;
  }
  if (cur_ + s.size() > mapped_) {
    // Pages are mapped a stretch at a time as the texts reach them: the
    // last block's unused end stays unmapped.
    const std::size_t stretch = std::max(std::min(left_, MAP_STRETCH), s.size());
    map_ahead(cur_, stretch);
    mapped_ = cur_ + stretch;
  }
  std::memcpy(cur_, s.data(), s.size());
  std::string_view out(cur_, s.size());
  cur_ += s.size();
  left_ -= s.size();
  return out;
}

void TextArena::set_block_size(std::size_t bytes) {
  block_ = std::max<std::size_t>(bytes, 4096);
  if (block_ >= HUGE_PAGE) block_ = (block_ + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
}

std::string_view TextArena::copy_alone(std::string_view s) {
  char* b = static_cast<char*>(std::malloc(s.size()));
  if (!b) throw std::bad_alloc();
  blocks_.emplace_back(b);
  map_ahead(b, s.size());
  std::memcpy(b, s.data(), s.size());
  return {b, s.size()};
}

}  // namespace mv::graph
