/*
 * Rounds the range inward to whole pages and asks the kernel to use huge pages and, where
 * MADV_POPULATE_WRITE exists, to fault in writable pages at once.
 */
#include "graph/memory.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace mv::graph {

void map_ahead(void* p, std::size_t bytes, bool huge) {
  constexpr std::uintptr_t PAGE = 4096, HUGE = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t end = begin + bytes;
  // Begin 0x100000 with 5 MiB gives huge pages 0x200000 to 0x600000, so no advice reaches bytes
  // outside the range.
  const std::uintptr_t huge_begin = (begin + HUGE - 1) & ~(HUGE - 1), huge_end = end & ~(HUGE - 1);
  if (huge && huge_end > huge_begin)
    ::madvise(reinterpret_cast<void*>(huge_begin), huge_end - huge_begin, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  const std::uintptr_t page_begin = (begin + PAGE - 1) & ~(PAGE - 1), page_end = end & ~(PAGE - 1);
  if (page_end > page_begin)
    ::madvise(reinterpret_cast<void*>(page_begin), page_end - page_begin, MADV_POPULATE_WRITE);
#endif
}

}  // namespace mv::graph
