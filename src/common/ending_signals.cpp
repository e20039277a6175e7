#include "common/ending_signals.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <iterator>
#include <mutex>

namespace mv::fs {

namespace {

constexpr int ENDING_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT};

// The registry the handler reads: fixed slots, since a handler may neither
// allocate nor lock. A slot's path is written only while the slot is Taken,
// and the handler reads only Armed slots.
enum SlotState : int { Free, Taken, Armed };
struct Slot {
  std::atomic<int> state{Free};
  char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free);
constexpr int SLOT_COUNT = 32;
Slot slots[SLOT_COUNT];

// Under the mutex: the slots in use, and the actions the signals had before
// the first of them was registered.
std::mutex registry_mutex;
int slots_in_use = 0;
struct sigaction old_actions[std::size(ENDING_SIGNALS)];
struct sigaction old_xfsz;

// Async-signal-safe: removes the registered files, then the signal takes
// its default action (the handler was reset on entry, and the signal,
// raised again, is delivered once the handler returns).
extern "C" void remove_registered_and_end(int sig) {
  for (Slot& s : slots)
    if (s.state.load(std::memory_order_acquire) == Armed) ::unlink(s.path);
  ::raise(sig);
}

void install_handlers() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, &old_xfsz);
  struct sigaction remove {};
  remove.sa_handler = remove_registered_and_end;
  sigemptyset(&remove.sa_mask);
  for (int sig : ENDING_SIGNALS) sigaddset(&remove.sa_mask, sig);
  remove.sa_flags = SA_RESETHAND;
  for (std::size_t i = 0; i < std::size(ENDING_SIGNALS); ++i) {
    ::sigaction(ENDING_SIGNALS[i], nullptr, &old_actions[i]);
    if (old_actions[i].sa_handler != SIG_IGN) ::sigaction(ENDING_SIGNALS[i], &remove, nullptr);
  }
}

void restore_handlers() {
  for (std::size_t i = 0; i < std::size(ENDING_SIGNALS); ++i)
    ::sigaction(ENDING_SIGNALS[i], &old_actions[i], nullptr);
  ::sigaction(SIGXFSZ, &old_xfsz, nullptr);
}

// Under the mutex: a free slot, taken; -1 when none is left.
int take_slot() {
  for (int i = 0; i < SLOT_COUNT; ++i) {
    if (slots[i].state.load(std::memory_order_relaxed) != Free) continue;
    slots[i].state.store(Taken, std::memory_order_relaxed);
    if (slots_in_use++ == 0) install_handlers();
    return i;
  }
  return -1;
}

// Under the mutex.
void free_slot(int i) {
  slots[i].state.store(Free, std::memory_order_release);
  if (--slots_in_use == 0) restore_handlers();
}

}  // namespace

void RemovedOnEndingSignal::set(const std::string& path) {
  const std::lock_guard lock(registry_mutex);
  // A new slot is filled and armed before the old one is freed: no slot the
  // handler may be reading is ever rewritten, and the handlers stay in place.
  const int slot =
      path.size() < PATH_MAX && path.find('\0') == std::string::npos ? take_slot() : -1;
  if (slot >= 0) {
    std::memcpy(slots[slot].path, path.c_str(), path.size() + 1);
    slots[slot].state.store(Armed, std::memory_order_release);
  }
  if (slot_ >= 0) free_slot(slot_);
  slot_ = slot;
}

void RemovedOnEndingSignal::clear() {
  if (slot_ < 0) return;
  const std::lock_guard lock(registry_mutex);
  free_slot(slot_);
  slot_ = -1;
}

}  // namespace mv::fs
