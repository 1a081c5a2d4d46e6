#pragma once
// Holding the tick off: the sections it guards are a few dozen instructions, so a
// test-and-set lock does, and costs a fraction of a mutex (the virtual clock takes it
// twice for every entry). A thread that finds it taken yields a few times, then
// blocks until it is released: an audio thread of high priority must not spin while
// the program's thread holds the lock. Waiters are counted so that releasing an
// uncontended lock wakes no one; the count and the release are sequentially
// consistent, so that a releaser either sees the waiter or the waiter sees the release.

#include <atomic>
#include <cstdint>
#include <thread>

namespace tunelo::music {

class TickLock {
 public:
  void lock() {
    if (!held_.exchange(1, std::memory_order_acquire)) return;
    for (int tries = 0; tries < 8; ++tries) {
      std::this_thread::yield();
      if (!held_.exchange(1, std::memory_order_acquire)) return;
    }
    waiters_.fetch_add(1, std::memory_order_seq_cst);
    while (held_.exchange(1, std::memory_order_seq_cst)) held_.wait(1, std::memory_order_relaxed);
    waiters_.fetch_sub(1, std::memory_order_relaxed);
  }
  void unlock() {
    held_.store(0, std::memory_order_seq_cst);
    if (waiters_.load(std::memory_order_seq_cst) > 0) held_.notify_one();
  }

 private:
  std::atomic<std::uint32_t> held_{0};  // 32 bits: waits go straight to the futex
  std::atomic<std::uint32_t> waiters_{0};
};

}  // namespace tunelo::music
