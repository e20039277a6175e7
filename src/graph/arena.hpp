// Bump storage for the field texts of a graph read from a file.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace mv::graph {

// Blocks that never move, so the records' texts can view them for the
// graph's lifetime. Texts larger than a fraction of a block get a block of
// their own.
class TextArena {
 public:
  TextArena() = default;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;

  // A copy of `s` that lives as long as the arena.
  std::string_view copy(std::string_view s);
  // The size of the blocks taken from now on (a size that fits the graph:
  // a small graph then touches few fresh pages).
  void set_block_size(std::size_t bytes);

 private:
  std::string_view copy_alone(std::string_view s);
  struct Free {
    void operator()(char* p) const;
  };
  std::vector<std::unique_ptr<char, Free>> blocks_;
  std::size_t block_ = std::size_t{1} << 20;
  char* cur_ = nullptr;
  char* mapped_ = nullptr;  // the current block's pages are mapped up to here
  std::size_t left_ = 0;
};

}  // namespace mv::graph
