#include "teskar/base/parallel_for.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace teskar {
namespace {

constexpr unsigned kMostWorkers = 7;

// The workers wait for a job; a job is open from its start until the caller
// has run out of indices. A worker joins an open job only, under the lock,
// and the caller waits for every joined worker before it returns, so no
// worker touches a job's body after its call has returned.
class WorkerPool {
 public:
  static WorkerPool& instance() {
    static WorkerPool pool;
    return pool;
  }

  unsigned workerCount() const { return worker_count_; }

  // False when another call holds the workers.
  bool tryRun(std::uint64_t count, void* context, ParallelBody body) {
    std::unique_lock call(call_, std::try_to_lock);
    if (!call.owns_lock()) return false;
    {
      const std::lock_guard lock(mutex_);
      count_ = count;
      context_ = context;
      body_ = body;
      next_.store(0, std::memory_order_relaxed);
      open_ = true;
      ++generation_;
    }
    wake_.notify_all();
    work();
    std::unique_lock lock(mutex_);
    open_ = false;
    finished_.wait(lock, [&] { return joined_ == 0; });
    return true;
  }

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  ~WorkerPool() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (unsigned i = 0; i < worker_count_; ++i) workers_[i].join();
  }

 private:
  WorkerPool() {
    const unsigned cores = std::thread::hardware_concurrency();
    worker_count_ = std::min(cores > 1 ? cores - 1 : 0, kMostWorkers);
    for (unsigned i = 0; i < worker_count_; ++i) workers_[i] = std::thread([this] { serve(); });
  }

  void work() {
    for (;;) {
      const std::uint64_t index = next_.fetch_add(1, std::memory_order_relaxed);
      if (index >= count_) return;
      body_(context_, index);
    }
  }

  void serve() {
    std::uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || (open_ && generation_ != seen); });
        if (stopping_) return;
        seen = generation_;
        ++joined_;
      }
      work();
      const std::lock_guard lock(mutex_);
      if (--joined_ == 0) finished_.notify_all();
    }
  }

  std::mutex call_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::uint64_t count_ = 0;
  void* context_ = nullptr;
  ParallelBody body_ = nullptr;
  std::atomic<std::uint64_t> next_ = 0;
  std::uint64_t generation_ = 0;
  unsigned joined_ = 0;
  bool open_ = false;
  bool stopping_ = false;
  unsigned worker_count_ = 0;
  std::array<std::thread, kMostWorkers> workers_;
};

}  // namespace

unsigned parallelThreadCount() { return WorkerPool::instance().workerCount() + 1; }

void parallelForEach(std::uint64_t count, void* context, ParallelBody body) {
  if (count == 0) return;
  WorkerPool& pool = WorkerPool::instance();
  if (count > 1 && pool.workerCount() > 0 && pool.tryRun(count, context, body)) return;
  for (std::uint64_t i = 0; i < count; ++i) body(context, i);
}

}  // namespace teskar
