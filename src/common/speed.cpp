#include "common/speed.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>

namespace mv::speed {

namespace {
// Below this a block is cheaper from the heap than as pages of its own.
constexpr std::size_t OWN_PAGES_FROM = 64u << 10;
}  // namespace

void map_ahead(void* p, std::size_t bytes, bool huge) {
  constexpr std::uintptr_t PAGE = 4096, HUGE = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t end = begin + bytes;
  const std::uintptr_t huge_begin = (begin + HUGE - 1) & ~(HUGE - 1), huge_end = end & ~(HUGE - 1);
  if (huge && huge_end > huge_begin)
    ::madvise(reinterpret_cast<void*>(huge_begin), huge_end - huge_begin, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  const std::uintptr_t page_begin = (begin + PAGE - 1) & ~(PAGE - 1), page_end = end & ~(PAGE - 1);
  if (page_end > page_begin)
    ::madvise(reinterpret_cast<void*>(page_begin), page_end - page_begin, MADV_POPULATE_WRITE);
#endif
}

void restart_with_huge_page_heaps(char** argv) {
  constexpr const char* kMark = "MOSSVANE_HEAP_TUNED";
  if (std::getenv(kMark)) return;
  const char* old = std::getenv("GLIBC_TUNABLES");
  const std::string mine = "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=16777216";
  const std::string value = old && *old ? mine + ":" + old : mine;
  const std::string saved = old ? old : "";
  if (::setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0 || ::setenv(kMark, "1", 1) != 0) return;
  ::execv("/proc/self/exe", argv);
  // Not started again (no /proc): go on as started.
  if (old)
    ::setenv("GLIBC_TUNABLES", saved.c_str(), 1);
  else
    ::unsetenv("GLIBC_TUNABLES");
  ::unsetenv(kMark);
}

void* zeroed(std::size_t bytes) {
  if (bytes < OWN_PAGES_FROM) {
    void* p = std::calloc(bytes, 1);
    if (!p) throw std::bad_alloc();
    return p;
  }
  // Fresh pages of a map of their own are zero already. From the heap they
  // may be cleared by hand: glibc serves large blocks from the heap too once
  // a block of that size has been freed.
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  map_ahead(p, bytes);
  return p;
}

void release_zeroed(void* p, std::size_t bytes) {
  if (!p) return;
  if (bytes < OWN_PAGES_FROM)
    std::free(p);
  else
    ::munmap(p, bytes);
}

}  // namespace mv::speed
