#include "graph/arena.hpp"

#include "common/speed.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace mv::graph {

namespace {
constexpr std::size_t MAP_STRETCH = std::size_t{256} << 10;
}  // namespace

void TextArena::Free::operator()(char* p) const { std::free(p); }

std::string_view TextArena::copy(std::string_view s) {
  if (s.empty()) return {};
  if (s.size() > left_) {
    if (s.size() > block_ / 8) return copy_alone(s);
    char* b = static_cast<char*>(std::malloc(block_));
    if (!b) throw std::bad_alloc();
    blocks_.emplace_back(b);
    cur_ = mapped_ = b;
    left_ = block_;
  }
  if (cur_ + s.size() > mapped_) {
    // Small pages, mapped a stretch at a time as the texts reach them: the
    // last block's unused end stays unmapped (on huge pages it would not).
    const std::size_t stretch = std::max(std::min(left_, MAP_STRETCH), s.size());
    speed::map_ahead(cur_, stretch, false);
    mapped_ = cur_ + stretch;
  }
  std::memcpy(cur_, s.data(), s.size());
  std::string_view out(cur_, s.size());
  cur_ += s.size();
  left_ -= s.size();
  return out;
}

void TextArena::set_block_size(std::size_t bytes) { block_ = std::max<std::size_t>(bytes, 4096); }

std::string_view TextArena::copy_alone(std::string_view s) {
  char* b = static_cast<char*>(std::malloc(s.size()));
  if (!b) throw std::bad_alloc();
  blocks_.emplace_back(b);
  speed::map_ahead(b, s.size(), false);
  std::memcpy(b, s.data(), s.size());
  return {b, s.size()};
}

}  // namespace mv::graph
