/*
 * Checks ordered_map and ordered_runs, which let several worker threads produce items by index
 * while one consumer takes them strictly in index order. A producer gets a worker index, the item
 * index and an output slot to fill, and the consumer then gets that index and slot. A window caps
 * how far production may run ahead of consumption, and an optional list of indices is handed out
 * before the rest. An error from either side ends the call and is rethrown to the caller; a
 * producer's error is rethrown only after every earlier item was consumed.
 */
#include "common/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace mv::parallel {
namespace {

// Each thread count is crossed with a window of one slot, a few slots, and more slots than
// threads, so order must hold whether workers starve or race ahead.
TEST(OrderedMap, ConsumesEveryItemInOrderWhateverTheThreadCount) {
  for (unsigned threads : {1u, 2u, 8u}) {
    for (std::size_t window : {1u, 3u, 64u}) {
      std::vector<std::size_t> seen;
      ordered_map<std::string>(
          1000, threads, window,
          [](unsigned, std::size_t i, std::string& out) { out = std::to_string(i * i); },
          [&](std::size_t i, std::string& item) {
            EXPECT_EQ(item, std::to_string(i * i));
            seen.push_back(i);
          });
      ASSERT_EQ(seen.size(), 1000u) << threads << " threads, window " << window;
      for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i);
    }
  }
}

TEST(OrderedMap, NeverProducesMoreThanTheWindowAhead) {
  std::atomic<std::size_t> consumed{0};
  std::atomic<bool> overrun{false};
  // With window 16, item i counts as an overrun only when i exceeds consumed + 16; for example,
  // item 40 may start once 24 items are consumed. The check reads consumed with no ordering
  // against the pool, so it can only catch a run-ahead it happens to observe.
  ordered_map<int>(
      5000, 8, 16,
      [&](unsigned, std::size_t i, int&) {
        // The item 16 places back may be out of its slot but not yet consumed.
        if (i > consumed.load() + 16) overrun = true;
      },
      [&](std::size_t i, int&) { consumed = i + 1; });
  EXPECT_FALSE(overrun.load());
  EXPECT_EQ(consumed.load(), 5000u);
}

// Items 137 and 300 both throw, but item 137's error is the one that surfaces, and exactly items 0
// to 136 are consumed first, with one worker or with four.
TEST(OrderedMap, AProducerErrorSurfacesAtItsTurnAfterEveryEarlierItem) {
  for (unsigned threads : {1u, 4u}) {
    std::size_t consumed = 0;
    try {
      ordered_map<int>(
          500, threads, 8,
          [](unsigned, std::size_t i, int& out) {
            if (i == 137 || i == 300) throw std::runtime_error("item " + std::to_string(i));
            out = static_cast<int>(i);
          },
          [&](std::size_t, int&) { ++consumed; });
      FAIL() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "item 137");
    }
    // consumed is a plain size_t, so the test relies on consumer calls never overlapping.
    EXPECT_EQ(consumed, 137u) << threads << " threads";
  }
}

TEST(OrderedMap, AConsumerErrorStopsThePool) {
  std::atomic<std::size_t> produced{0};
  EXPECT_THROW(ordered_map<int>(
                   100000, 4, 8, [&](unsigned, std::size_t, int&) { ++produced; },
                   [](std::size_t i, int&) {
                     if (i == 10) throw std::logic_error("stop");
                   }),
               std::logic_error);
  // The consumer throws at item 10, out of 100000 items, so production has to stop soon after; a
  // window of 8 keeps the count far below 100.
  EXPECT_LT(produced.load(), 100u);  // the window bounds what ran ahead
}

TEST(OrderedMap, EachWorkerIndexIsUsedByOneThreadAtATime) {
  std::vector<std::atomic<int>> busy(4);
  std::atomic<bool> shared{false};
  ordered_map<int>(
      4000, 4, 32,
      [&](unsigned w, std::size_t, int&) {
        // busy[w] counts threads currently inside the producer with index w. A nonzero value on
        // entry means two threads share an index, which would break any state a caller keeps per
        // worker index without a lock.
        if (busy[w].fetch_add(1) != 0) shared = true;
        busy[w].fetch_sub(1);
      },
      [](std::size_t, int&) {});
  EXPECT_FALSE(shared.load());
}

// Every first-list must still produce each of the 1000 indices exactly once and consume them in
// order. The empty list acts like plain ordered_map, {3, 3, 2000, 998} checks a duplicate and an
// index past the end, and {0..11} lists indices that come first anyway.
TEST(OrderedMap, ItemsHandedOutFirstAreStillConsumedAtTheirTurn) {
  // Duplicates and indices past the end in the list count once or not at all.
  const std::vector<std::vector<std::size_t>> firsts = {
      {}, {999}, {999, 0, 500}, {3, 3, 2000, 998}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
  for (unsigned threads : {1u, 2u, 8u}) {
    for (std::size_t window : {1u, 4u, 64u}) {
      for (const auto& first : firsts) {
        std::vector<std::size_t> seen;
        // produced is atomic per index because a listed item and the regular walk may run on
        // different workers, and a double production would show as 2.
        std::vector<std::atomic<int>> produced(1000);
        ordered_map<std::string>(
            1000, threads, window, first,
            [&](unsigned, std::size_t i, std::string& out) {
              ++produced[i];
              out = std::to_string(i * i);
            },
            [&](std::size_t i, std::string& item) {
              EXPECT_EQ(item, std::to_string(i * i));
              seen.push_back(i);
            });
        ASSERT_EQ(seen.size(), 1000u) << threads << " threads, window " << window;
        for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i);
        for (std::size_t i = 0; i < produced.size(); ++i) ASSERT_EQ(produced[i].load(), 1) << i;
      }
    }
  }
}

TEST(OrderedMap, AnItemHandedOutFirstIsNotHeldBackByTheWindow) {
  // Item 50 waits for item 99, which in index order could only start once
  // item 95 was consumed: only handed out first can item 99 be done in time.
  // The wait is bounded so that a failure is a failed check, not a hang.
  std::atomic<bool> last_done{false};
  bool seen_before_50 = false;
  ordered_map<int>(
      100, 2, 4, std::vector<std::size_t>{99},
      [&](unsigned, std::size_t i, int&) {
        if (i == 99) last_done = true;
        if (i != 50) return;
        // 2000 polls of 5 ms each bound the wait at about 10 s.
        for (int k = 0; k < 2000 && !last_done.load(); ++k)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        seen_before_50 = last_done.load();
      },
      [](std::size_t, int&) {});
  EXPECT_TRUE(seen_before_50);
}

TEST(OrderedMap, AnErrorOfAnItemHandedOutFirstSurfacesAtItsTurn) {
  std::size_t consumed = 0;
  try {
    ordered_map<int>(
        500, 4, 8, std::vector<std::size_t>{300, 10},
        [](unsigned, std::size_t i, int&) {
          if (i == 300) throw std::runtime_error("item 300");
        },
        [&](std::size_t, int&) { ++consumed; });
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "item 300");
  }
  // Item 300 is handed out first and fails early, yet items 0 to 299 (300 of them, including the
  // listed item 10) are consumed before its error is rethrown.
  EXPECT_EQ(consumed, 300u);
}

TEST(OrderedRuns, RunsCoverEveryItemOnceInOrder) {
  for (std::size_t n : {0u, 1u, 63u, 64u, 65u, 1000u}) {
    std::vector<std::size_t> seen;
    // The consumer concatenates runs, so getting exactly 0..n-1 proves the runs are contiguous, do
    // not overlap and arrive in order. n = 0 checks empty input, and 63, 64 and 65 fall on either
    // side of the 64 passed as the second argument.
    ordered_runs<std::vector<std::size_t>>(
        n, 64, 4,
        [](unsigned, std::size_t begin, std::size_t end, std::vector<std::size_t>& out) {
          for (std::size_t i = begin; i < end; ++i) out.push_back(i);
        },
        [&](std::vector<std::size_t>& run) { seen.insert(seen.end(), run.begin(), run.end()); });
    ASSERT_EQ(seen.size(), n);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(seen[i], i);
  }
}

}  // namespace
}  // namespace mv::parallel
