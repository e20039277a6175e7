#include "common/speed.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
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
  constexpr const char* MARK = "MOSSVANE_HEAP_TUNED";
  if (std::getenv(MARK)) return;
  const char* old = std::getenv("GLIBC_TUNABLES");
  const std::string mine = "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=16777216";
  const std::string value = old && *old ? mine + ":" + old : mine;
  const std::string saved = old ? old : "";
  if (::setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0 || ::setenv(MARK, "1", 1) != 0) return;
  ::execv("/proc/self/exe", argv);
  // Not started again (no /proc): go on as started.
  if (old)
    ::setenv("GLIBC_TUNABLES", saved.c_str(), 1);
  else
    ::unsetenv("GLIBC_TUNABLES");
  ::unsetenv(MARK);
}

void prefer_huge_pages() {
  constexpr std::size_t HUGE = 2u << 20, ROOM = 64u << 20;
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 4 * ROOM);
  ::mallopt(M_TOP_PAD, ROOM);
  auto* before = static_cast<char*>(::sbrk(0));
  // (kept through a volatile pointer: a block never used may be elided)
  void* volatile grow = std::malloc(HUGE);
  auto* after = static_cast<char*>(::sbrk(0));
  std::free(grow);
  if (before == reinterpret_cast<char*>(-1) || after <= before) return;
  auto start = (reinterpret_cast<std::uintptr_t>(before) + HUGE - 1) & ~(HUGE - 1);
  auto end = reinterpret_cast<std::uintptr_t>(after) & ~(HUGE - 1);
  if (end <= start) return;
  // All of it is free now, but growing wrote a block header in it: dropping
  // that page leaves the range empty, as a huge page needs.
  ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
  ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  // The heap below the first whole huge page stays in small pages: a block
  // that fills it (never touched, never freed) keeps the big ones above.
  [[maybe_unused]] static void* volatile below = nullptr;
  below = std::malloc(start - reinterpret_cast<std::uintptr_t>(before));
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
