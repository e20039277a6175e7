#include "common/speed.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace speed = mv::speed;

namespace {

// Entries indexed by key, each slot an entry's index + 1, under hash
// functions that send keys to one slot, to the last slot (the probe wraps
// around) or spread them.
TEST(ProbeTable, FindsEveryKeyUnderCollidingHashesAndAfterGrowing) {
  const std::vector<std::pair<const char*, std::function<std::size_t(const std::string&)>>> hashes =
      {
          {"one slot", [](const std::string&) { return std::size_t{12345}; }},
          {"last slot", [](const std::string&) { return SIZE_MAX; }},
          {"spread", [](const std::string& s) { return std::hash<std::string>{}(s); }},
      };
  for (const auto& [name, hash_fn] : hashes) {
    // A named copy: a lambda may not capture a structured binding.
    const auto& hash = hash_fn;
    std::vector<std::string> keys;
    speed::ProbeTable<std::uint32_t> table(4);
    for (int i = 0; i < 300; ++i) {
      const std::string k = "k" + std::to_string(i);
      if (keys.size() + 1 > table.room())
        table.grow([&](std::uint32_t slot) { return hash(keys[slot - 1]); });
      std::uint32_t& slot = table.find(hash(k), [&](std::uint32_t s) { return keys[s - 1] == k; });
      ASSERT_EQ(slot, 0u) << name << " " << k;
      keys.push_back(k);
      slot = static_cast<std::uint32_t>(keys.size());
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const std::string& k = keys[i];
      EXPECT_EQ(table.find(hash(k), [&](std::uint32_t s) { return keys[s - 1] == k; }), i + 1)
          << name << " " << k;
    }
    const std::string absent = "absent";
    EXPECT_EQ(table.find(hash(absent), [&](std::uint32_t s) { return keys[s - 1] == absent; }), 0u)
        << name;
  }
}

// A record slot: free while it names no key.
struct Counted {
  const char* key;
  std::uint32_t count;
  bool used() const { return key != nullptr; }
};

TEST(ProbeTable, RecordSlotsKeepTheirFieldsThroughGrowing) {
  const std::vector<std::string> keys = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  auto hash = [](const char* k) { return std::hash<std::string>{}(k) | 1; };
  speed::ProbeTable<Counted> table;
  std::size_t size = 0;
  for (int round = 1; round <= 3; ++round)
    for (const std::string& k : keys) {
      if (size + 1 > table.room()) table.grow([&](const Counted& s) { return hash(s.key); });
      Counted& s = table.find(hash(k.c_str()), [&](const Counted& s) { return s.key == k; });
      if (!s.used()) {
        s.key = k.c_str();
        ++size;
      }
      s.count += static_cast<std::uint32_t>(round);
    }
  EXPECT_EQ(size, keys.size());
  for (const std::string& k : keys)
    EXPECT_EQ(table.find(hash(k.c_str()), [&](const Counted& s) { return s.key == k; }).count, 6u)
        << k;
}

// Memory handed out zeroed whatever was there before: small blocks come
// from the heap, which reuses what was freed.
TEST(Zeroed, SmallAndLargeBlocksAreZero) {
  for (std::size_t bytes : {std::size_t{24}, std::size_t{4000}, std::size_t{1} << 20}) {
    void* dirty = std::malloc(bytes);
    std::memset(dirty, 0xAB, bytes);
    std::free(dirty);
    auto* p = static_cast<unsigned char*>(speed::zeroed(bytes));
    std::size_t nonzero = 0;
    for (std::size_t i = 0; i < bytes; ++i) nonzero += p[i] != 0;
    EXPECT_EQ(nonzero, 0u) << bytes;
    std::memset(p, 1, bytes);  // writable to its end
    speed::release_zeroed(p, bytes);
  }
}

}  // namespace
