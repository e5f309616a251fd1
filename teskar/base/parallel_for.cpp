#include "teskar/base/parallel_for.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>

namespace teskar {
namespace {

constexpr unsigned kMostWorkers = 7;

// Set in the child of a fork, which has none of the workers (nor, maybe, a
// lock one of them held): from then on every call runs on its caller.
std::atomic<bool> g_forked{false};
[[maybe_unused]] const int g_fork_watch =
    pthread_atfork(nullptr, nullptr, [] { g_forked.store(true, std::memory_order_relaxed); });

// This thread is running indices of a call (a worker always is): a call
// from here runs on this thread, never waiting for the workers it may be
// one of, nor taking the pool a second time.
thread_local bool t_inside_call = false;

// The CPUs the calling thread may run on; 1 when that cannot be told.
unsigned allowedCpus() {
  for (int capacity = CPU_SETSIZE; capacity <= (1 << 16); capacity *= 2) {
    cpu_set_t* set = CPU_ALLOC(capacity);
    if (set == nullptr) return 1;
    const std::size_t size = CPU_ALLOC_SIZE(capacity);
    CPU_ZERO_S(size, set);
    const bool read = sched_getaffinity(0, size, set) == 0;
    const int count = read ? CPU_COUNT_S(size, set) : 0;
    const int error = errno;
    CPU_FREE(set);
    if (read) return count > 0 ? static_cast<unsigned>(count) : 1;
    if (error != EINVAL) return 1;  // EINVAL: the mask is wider than the set
  }
  return 1;
}

// The workers wait for a job; a job is open from its start until the caller
// has run out of indices. A worker joins an open job only, under the lock,
// and the caller waits for every joined worker before it returns, so no
// worker touches a job's body after its call has returned. The pool is
// never destroyed: a thread still in a call while the process exits, and
// the parked workers, go on finding it intact.
class WorkerPool {
 public:
  static WorkerPool& instance() {
    alignas(WorkerPool) static unsigned char storage[sizeof(WorkerPool)];
    static WorkerPool* const pool = ::new (storage) WorkerPool(std::min(allowedCpus() - 1, kMostWorkers));
    return *pool;
  }

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned workerCount() const { return worker_count_; }

  // False when another call holds the workers.
  bool tryRun(std::uint64_t count, void* context, ParallelBody body) {
    if (busy_.exchange(true, std::memory_order_acquire)) return false;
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
    t_inside_call = true;
    work(0);
    t_inside_call = false;
    {
      std::unique_lock lock(mutex_);
      open_ = false;
      finished_.wait(lock, [&] { return joined_ == 0; });
    }
    busy_.store(false, std::memory_order_release);
    return true;
  }

 private:
  struct Start {
    WorkerPool* pool;
    unsigned slot;
  };

  // Starts up to `workers` detached threads; a thread that cannot be had
  // leaves the pool smaller.
  explicit WorkerPool(unsigned workers) {
    for (unsigned i = 0; i < workers; ++i) {
      starts_[i] = {this, i + 1};
      pthread_t thread;
      if (pthread_create(&thread, nullptr, &serveThread, &starts_[i]) != 0) break;
      pthread_detach(thread);
      ++worker_count_;
    }
  }

  static void* serveThread(void* start) {
    const Start& s = *static_cast<const Start*>(start);
    s.pool->serve(s.slot);
    return nullptr;
  }

  void work(unsigned slot) {
    for (;;) {
      const std::uint64_t index = next_.fetch_add(1, std::memory_order_relaxed);
      if (index >= count_) return;
      body_(context_, index, slot);
    }
  }

  [[noreturn]] void serve(unsigned slot) {
    t_inside_call = true;
    std::uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return open_ && generation_ != seen; });
        seen = generation_;
        ++joined_;
      }
      work(slot);
      const std::lock_guard lock(mutex_);
      if (--joined_ == 0) finished_.notify_all();
    }
  }

  std::atomic<bool> busy_ = false;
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
  unsigned worker_count_ = 0;
  Start starts_[kMostWorkers] = {};
};

bool runsOnCaller() { return t_inside_call || g_forked.load(std::memory_order_relaxed); }

}  // namespace

unsigned parallelThreadCount() {
  if (g_forked.load(std::memory_order_relaxed)) return 1;
  return WorkerPool::instance().workerCount() + 1;
}

void parallelForEach(std::uint64_t count, void* context, ParallelBody body) {
  if (count == 0) return;
  if (count > 1 && !runsOnCaller()) {
    WorkerPool& pool = WorkerPool::instance();
    if (pool.workerCount() > 0 && pool.tryRun(count, context, body)) return;
  }
  for (std::uint64_t i = 0; i < count; ++i) body(context, i, 0);
}

}  // namespace teskar
