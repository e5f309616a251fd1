/*
 * Spreads an indexed loop over a few detached threads plus the calling thread. run() publishes the
 * body, context and count under mutex_ and raises a generation number that wakes the workers;
 * caller and workers then claim indices from one atomic counter until it passes the count. The
 * caller returns only after the finished items add up to the count and busy_ is back at 0. A body
 * must not start another loop: batch_mutex_ stays held until its own batch ends.
 */
#include "teskar/host/macos/surface/worker_pool.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace teskar {
namespace {

class WorkerPool {
 public:
  WorkerPool() {
    const unsigned hardware = std::thread::hardware_concurrency();
    // hardware_concurrency() may answer 0 when it cannot tell; 0 and 1 both give one worker, 4
    // gives 3, and 8 gives 7, held to 4.
    const unsigned workers = std::clamp(hardware > 1 ? hardware - 1 : 1u, 1u, kMaxPoolWorkers);
    for (unsigned i = 0; i < workers; ++i) std::thread([this] { workerLoop(); }).detach();
  }

  void run(std::size_t count, void (*body)(void*, std::size_t), void* context) {
    std::lock_guard batch_lock(batch_mutex_);
    {
      std::lock_guard lock(mutex_);
      body_ = body;
      context_ = context;
      count_ = count;
      next_.store(0);
      finished_ = 0;
      ++generation_;
    }
    wake_.notify_all();
    const std::size_t mine = takeItems();
    std::unique_lock lock(mutex_);
    finished_ += mine;
    // Once no worker is inside the loop, the next batch may reset it.
    done_.wait(lock, [this] { return finished_ == count_ && busy_ == 0; });
    // A worker that wakes late finds a null body and goes on waiting, so it cannot enter a batch
    // that has already ended.
    body_ = nullptr;
  }

 private:
  // Runs items until none is left; how many it ran.
  std::size_t takeItems() {
    std::size_t ran = 0;
    for (std::size_t i = next_.fetch_add(1); i < count_; i = next_.fetch_add(1)) {
      body_(context_, i);
      ++ran;
    }
    return ran;
  }

  void workerLoop() {
    std::uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return generation_ != seen && body_ != nullptr; });
        seen = generation_;
        ++busy_;
      }
      const std::size_t ran = takeItems();
      std::lock_guard lock(mutex_);
      --busy_;
      finished_ += ran;
      if (finished_ == count_ && busy_ == 0) done_.notify_all();
    }
  }

  std::mutex batch_mutex_;  // one loop at a time
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  void (*body_)(void*, std::size_t) = nullptr;
  void* context_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};
  std::size_t finished_ = 0;
  std::uint64_t generation_ = 0;
  unsigned busy_ = 0;
};

}  // namespace

void runParallelLoop(std::size_t count, void (*run)(void* context, std::size_t index), void* context) {
  if (count == 0) return;
  // Never destroyed: its threads live as long as the process.
  static WorkerPool* pool = new WorkerPool();
  pool->run(count, run, context);
}

}  // namespace teskar
