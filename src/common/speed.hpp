// Making fresh memory cheap to touch, and probing for keys without a node
// per key. When each applies:
//
// - map_ahead: a buffer of megabytes whose address and size are known before
//   it is filled (a graph's records, a table sized for a whole graph, a log's
//   text). Its pages are mapped in one call, on huge pages where offered,
//   instead of taking a fault per 4 KB page as they are first written.
// - restart_with_huge_page_heaps: a program running for seconds that fills
//   tens of megabytes of heap from several threads with small blocks it
//   does not lay out itself (a parser's trees), so nothing can be mapped
//   ahead. glibc puts every thread's heap on huge pages only when its
//   tunables say so at start, so the program starts itself once more with
//   them set. That costs a process start: it is for plotwick_ast's scans.
// - prefer_huge_pages: a short single-threaded run (a wardlet hook call,
//   tens of milliseconds, where a second start would cost what it saves)
//   whose input fills megabytes of heap. Blocks up to 32 MB come from the
//   main heap, grown once and offered huge pages: a call on a 10,000-record
//   attention log takes a third to a half of the time, for about 8 MB more
//   peak memory. It leans on how glibc grows its main heap (by sbrk).
// - ProbeTable: keys counted or indexed by the hundred thousand (a graph's
//   node ids, a log's files), where a hash map's node per key would be most
//   of the cost. Large tables come from fresh zero pages, mapped ahead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace mv::speed {

// Maps the pages of [p, p + bytes) now, in one call, on transparent huge
// pages where the system offers them on request: a buffer that is about to
// be filled would otherwise take a page fault per small page, which costs
// far more than the pages' zeroing (several times the whole read of a graph
// on a virtual machine). Pass only what will be written. Advice only: a
// system without it faults the pages in as they are touched. Without `huge`,
// small pages only (a huge page is resident as a whole, however little of it
// is used).
void map_ahead(void* p, std::size_t bytes, bool huge = true);

// Starts the running program again (argv as given) with glibc's heaps on
// transparent huge pages, grown in steps large enough for them; returns only
// where it was already started so, or cannot be. Settings of the user's own
// in GLIBC_TUNABLES come after these and win; MOSSVANE_HEAP_TUNED in the
// environment skips the restart.
void restart_with_huge_page_heaps(char** argv);

// Makes blocks up to 32 MB come from the main heap, grows the heap once by
// 64 MB and offers the whole huge pages of that growth as huge pages; where
// the system has none this changes nothing. Call it first thing, before the
// heap holds anything of size.
void prefer_huge_pages();

// `bytes` of zeroed memory: large blocks are fresh pages of their own, mapped
// ahead (no clearing pass, no fault per page); small ones come from the heap.
// Throws std::bad_alloc.
void* zeroed(std::size_t bytes);
void release_zeroed(void* p, std::size_t bytes);

// An open-addressing table of slots, probed in a line from the key's hash
// (any well-mixed 64-bit hash: its high bits choose the first slot). The
// table never holds more than half its slots, so a probe ends soon. A slot
// equal to Slot{} is free: an integral slot (an entry's index + 1) is used
// when non-zero, a record slot says so by `used()`. The caller knows its keys:
// `holds(slot)` tells whether a used slot holds the key sought.
template <class Slot>
class ProbeTable {
 public:
  // Room for `keys` keys.
  explicit ProbeTable(std::size_t keys = 0) : ProbeTable(Room{slots_for(keys)}) {}
  ProbeTable(ProbeTable&& o) noexcept
      : slots_(std::exchange(o.slots_, nullptr)), cap_(std::exchange(o.cap_, 0)) {}
  ProbeTable& operator=(ProbeTable&& o) noexcept {
    std::swap(slots_, o.slots_);
    std::swap(cap_, o.cap_);
    return *this;
  }
  ~ProbeTable() { release_zeroed(slots_, cap_ * sizeof(Slot)); }

  // How many keys fit before the table must grow.
  std::size_t room() const { return cap_ / 2; }

  // Probes are cache misses on large tables: a caller that knows its next
  // keys hashes them a few steps ahead and prefetches their first slots.
  void prefetch(std::size_t hash) const { __builtin_prefetch(&slots_[home(hash)]); }

  // The slot holding the key, or the free slot where it goes.
  template <class Holds>
  Slot& find(std::size_t hash, Holds holds) {
    std::size_t i = home(hash);
    while (used(slots_[i]) && !holds(slots_[i]))
      if (++i == cap_) i = 0;
    return slots_[i];
  }
  template <class Holds>
  const Slot& find(std::size_t hash, Holds holds) const {
    return const_cast<ProbeTable*>(this)->find(hash, holds);
  }

  // Twice the slots, each used one moved to where `hash_of(slot)` puts it.
  template <class HashOf>
  void grow(HashOf hash_of) {
    ProbeTable bigger(Room{2 * cap_});
    for (std::size_t i = 0; i < cap_; ++i)
      if (used(slots_[i]))
        bigger.find(hash_of(slots_[i]), [](const Slot&) { return false; }) = slots_[i];
    *this = std::move(bigger);
  }

  static bool used(const Slot& s) {
    if constexpr (std::is_integral_v<Slot>)
      return s != 0;
    else
      return s.used();
  }

 private:
  struct Room {
    std::size_t slots;
  };
  explicit ProbeTable(Room r)
      : slots_(static_cast<Slot*>(zeroed(r.slots * sizeof(Slot)))), cap_(r.slots) {}
  static std::size_t slots_for(std::size_t keys) { return keys < 8 ? 16 : 2 * keys; }
  // The first slot to probe: the hash scaled to the table (any table size).
  std::size_t home(std::size_t h) const {
    return static_cast<std::size_t>((static_cast<unsigned __int128>(h) * cap_) >> 64);
  }

  Slot* slots_ = nullptr;
  std::size_t cap_ = 0;
};

}  // namespace mv::speed
