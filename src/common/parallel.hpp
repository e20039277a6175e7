// An ordered parallel map: items 0..n-1 are produced on a pool of threads and
// consumed on the calling thread strictly in index order, so whatever the
// consumer builds is the same as a single-threaded loop would build.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace mv::parallel {

// How many threads a scan uses: MOSSVANE_THREADS when it is a positive
// integer (capped at 1024), else one per core.
unsigned thread_count();

// An item of hand_out_order's that is handed out in index order.
inline constexpr std::size_t HANDED_OUT_LATER = SIZE_MAX;

// The order in which ordered_map hands out items 0..n-1: those of `first`
// (once each, those past the end left out), then the others in index
// order; `early_slot[i]` is item i's place among the first ones, or
// HANDED_OUT_LATER.
inline std::vector<std::size_t> hand_out_order(std::size_t n, const std::vector<std::size_t>& first,
                                               std::vector<std::size_t>& early_slot) {
  early_slot.assign(n, HANDED_OUT_LATER);
  std::vector<std::size_t> order;
  order.reserve(n);
  for (std::size_t i : first)
    if (i < n && early_slot[i] == HANDED_OUT_LATER) {
      early_slot[i] = order.size();
      order.push_back(i);
    }
  for (std::size_t i = 0; i < n; ++i)
    if (early_slot[i] == HANDED_OUT_LATER) order.push_back(i);
  return order;
}

// `produce(worker, i, T& out)` runs on a worker thread (`worker` in
// 0..threads-1, for per-thread state); `consume(i, T& out)` runs on the
// calling thread in index order. At most `window` items are produced ahead
// of the consumer, which bounds the memory held by finished items. An
// exception thrown by `produce` is rethrown on the calling thread when its
// item's turn comes; one thrown by either stops the pool before it leaves.
// With one thread (or one item) everything runs on the calling thread.
//
// `first` names items to hand out before all others, in its order (an index
// past the end or named twice counts once or not at all): the long items of a
// run, so that none of them starts last and leaves the other threads idle.
// They are consumed at their own turn and are held outside the window until
// then, so the window bounds the other items only.
template <class T, class Produce, class Consume>
void ordered_map(std::size_t n, unsigned threads, std::size_t window,
                 const std::vector<std::size_t>& first, Produce&& produce, Consume&& consume) {
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, n));
  if (threads <= 1) {
    for (std::size_t i = 0; i < n; ++i) {
      T item{};
      produce(0u, i, item);
      consume(i, item);
    }
    return;
  }
  window = std::max<std::size_t>(window, threads);

  constexpr std::size_t NONE = HANDED_OUT_LATER;
  std::vector<std::size_t> early_slot;
  const std::vector<std::size_t> order = hand_out_order(n, first, early_slot);
  const std::size_t early_count =
      n - static_cast<std::size_t>(std::count(early_slot.begin(), early_slot.end(), NONE));

  struct Slot {
    T item{};
    std::exception_ptr error;
    // i + 1 once item i is ready in this slot. The waits are futex waits;
    // a notify with nobody waiting costs no system call.
    std::atomic<std::size_t> ready{0};
  };
  std::unique_ptr<Slot[]> slots(new Slot[window]);
  std::unique_ptr<Slot[]> early(new Slot[early_count]);
  auto slot_of = [&](std::size_t i) -> Slot& {
    return early_slot[i] == NONE ? slots[i % window] : early[early_slot[i]];
  };
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> taken{0};  // items consumed so far
  std::atomic<bool> stop{false};

  auto worker = [&](unsigned w) {
    for (;;) {
      const std::size_t pos = next.fetch_add(1, std::memory_order_relaxed);
      if (pos >= n) return;
      const std::size_t i = order[pos];
      // Item i goes into the slot of item i - window, once that is consumed;
      // an early item has a slot of its own. Every early item is handed out
      // before any other, so the consumer never waits for an item that no
      // worker can start.
      if (early_slot[i] == NONE)
        for (std::size_t t = taken.load(std::memory_order_acquire); t + window <= i;
             t = taken.load(std::memory_order_acquire)) {
          if (stop.load(std::memory_order_acquire)) return;
          taken.wait(t, std::memory_order_acquire);
        }
      if (stop.load(std::memory_order_acquire)) return;
      Slot& s = slot_of(i);
      try {
        produce(w, i, s.item);
      } catch (...) {
        s.error = std::current_exception();
      }
      s.ready.store(i + 1, std::memory_order_release);
      s.ready.notify_one();
    }
  };

  std::vector<std::thread> pool;
  auto finish = [&] {
    stop.store(true, std::memory_order_release);
    taken.fetch_add(window, std::memory_order_release);  // wakes workers waiting for a slot
    taken.notify_all();
    for (auto& t : pool) t.join();
  };
  try {
    pool.reserve(threads);
    for (unsigned w = 0; w < threads; ++w) pool.emplace_back(worker, w);
    for (std::size_t consumed = 0; consumed < n; ++consumed) {
      Slot& s = slot_of(consumed);
      for (std::size_t r = s.ready.load(std::memory_order_acquire); r != consumed + 1;
           r = s.ready.load(std::memory_order_acquire))
        s.ready.wait(r, std::memory_order_acquire);
      T item = std::move(s.item);
      s.item = T{};
      std::exception_ptr error = std::move(s.error);
      s.error = nullptr;
      taken.store(consumed + 1, std::memory_order_release);
      taken.notify_all();
      if (error) std::rethrow_exception(error);
      consume(consumed, item);
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

template <class T, class Produce, class Consume>
void ordered_map(std::size_t n, unsigned threads, std::size_t window, Produce&& produce,
                 Consume&& consume) {
  ordered_map<T>(n, threads, window, std::vector<std::size_t>{}, std::forward<Produce>(produce),
                 std::forward<Consume>(consume));
}

// ordered_map over runs of `run` consecutive items of 0..n-1 (small items
// cost less to hand over in runs): `produce(worker, begin, end, T& out)`,
// `consume(T& out)` in run order.
template <class T, class Produce, class Consume>
void ordered_runs(std::size_t n, std::size_t run, unsigned threads, Produce&& produce,
                  Consume&& consume) {
  const std::size_t runs = (n + run - 1) / run;
  ordered_map<T>(
      runs, threads, 4 * static_cast<std::size_t>(threads),
      [&](unsigned w, std::size_t r, T& out) {
        produce(w, r * run, std::min(n, (r + 1) * run), out);
      },
      [&](std::size_t, T& out) { consume(out); });
}

}  // namespace mv::parallel
