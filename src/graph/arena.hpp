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

 private:
  std::string_view copy_alone(std::string_view s);
  struct Free {
    void operator()(char* p) const;
  };
  std::vector<std::unique_ptr<char, Free>> blocks_;
  char* cur_ = nullptr;
  std::size_t left_ = 0;
};

}  // namespace mv::graph
