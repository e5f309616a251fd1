#include "teskar/base/parallel_for.hpp"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>

namespace teskar {
namespace {

constexpr unsigned kMostWorkers = 7;
// The widest CPU mask read, in CPUs.
constexpr int kMostCpus = 1 << 16;

// Set in the child of a fork, which has none of the workers (nor, maybe, a
// lock one of them held): from then on every call runs on its caller.
std::atomic<bool> g_forked{false};
[[maybe_unused]] const int g_fork_watch =
    pthread_atfork(nullptr, nullptr, [] { g_forked.store(true, std::memory_order_relaxed); });

// This thread is running indices of a call (a worker always is): a call
// from here runs on this thread, never waiting for the workers it may be
// one of, nor taking the pool a second time.
thread_local bool t_inside_call = false;

// The CPUs the process may use: the affinity mask of its main thread (the
// mask it was started with, or that was set for it as a whole), never that
// of whichever thread happens to ask; the asking thread's own mask only
// when the main thread's cannot be read. Empty when neither can.
class ProcessCpus {
 public:
  ProcessCpus() {
    for (const pid_t thread : {getpid(), pid_t{0}}) {
      if (read(thread)) return;
    }
  }
  ProcessCpus(const ProcessCpus&) = delete;
  ProcessCpus& operator=(const ProcessCpus&) = delete;
  ~ProcessCpus() {
    if (set_ != nullptr) CPU_FREE(set_);
  }

  unsigned count() const { return set_ != nullptr ? static_cast<unsigned>(CPU_COUNT_S(size_, set_)) : 0; }
  const cpu_set_t* set() const { return set_; }
  std::size_t size() const { return size_; }

 private:
  bool read(pid_t thread) {
    for (int capacity = CPU_SETSIZE; capacity <= kMostCpus; capacity *= 2) {
      cpu_set_t* set = CPU_ALLOC(capacity);
      if (set == nullptr) return false;
      const std::size_t size = CPU_ALLOC_SIZE(capacity);
      CPU_ZERO_S(size, set);
      const bool got = sched_getaffinity(thread, size, set) == 0;
      const int error = errno;
      if (got && CPU_COUNT_S(size, set) > 0) {
        set_ = set;
        size_ = size;
        return true;
      }
      CPU_FREE(set);
      if (got || error != EINVAL) return false;  // EINVAL: the mask is wider than the set
    }
    return false;
  }

  cpu_set_t* set_ = nullptr;
  std::size_t size_ = 0;
};

// Workers block every signal but those a fault raises on the faulting
// thread: signals meant for the process go to threads of its own, whatever
// the thread that started the pool had blocked.
sigset_t workerSignalMask() {
  sigset_t mask;
  sigfillset(&mask);
  for (const int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&mask, fault);
  return mask;
}

// The workers wait for a job; a job is open from its start until the caller
// has run out of indices. A worker joins an open job only, under the lock,
// and the caller waits for every joined worker before it returns, also
// when a body threw, so no worker touches a job's body after its call has
// returned. The pool is never destroyed: a thread still in a call while the
// process exits, and the parked workers, go on finding it intact.
class WorkerPool {
 public:
  static WorkerPool& instance() {
    alignas(WorkerPool) static unsigned char storage[sizeof(WorkerPool)];
    static WorkerPool* const pool = ::new (storage) WorkerPool();
    return *pool;
  }

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned workerCount() const { return worker_count_; }

  // False when another call holds the workers. A throw from a body leaves
  // here once every worker has left the job, with the pool free again.
  bool tryRun(std::uint64_t count, void* context, ParallelBody body) {
    if (busy_.exchange(true, std::memory_order_acquire)) return false;
    {
      const std::lock_guard lock(mutex_);
      count_ = count;
      context_ = context;
      body_ = body;
      next_.store(0, std::memory_order_relaxed);
      thrown_ = nullptr;
      open_ = true;
      ++generation_;
    }
    wake_.notify_all();
    t_inside_call = true;
    std::exception_ptr thrown = work(0);
    t_inside_call = false;
    {
      std::unique_lock lock(mutex_);
      open_ = false;
      finished_.wait(lock, [&] { return joined_ == 0; });
      if (thrown == nullptr) thrown = std::move(thrown_);
      thrown_ = nullptr;
    }
    busy_.store(false, std::memory_order_release);
    if (thrown != nullptr) std::rethrow_exception(thrown);
    return true;
  }

 private:
  struct Start {
    WorkerPool* pool;
    unsigned slot;
  };

  // Starts one fewer detached threads than the process has CPUs, at most
  // kMostWorkers, each on the process's CPUs with the workers' signal mask;
  // a thread that cannot be had leaves the pool smaller.
  WorkerPool() {
    const ProcessCpus cpus;
    const unsigned workers = std::min(std::max(cpus.count(), 1u) - 1, kMostWorkers);
    if (workers == 0) return;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return;
    const sigset_t mask = workerSignalMask();
    const bool ready = pthread_attr_setaffinity_np(&attributes, cpus.size(), cpus.set()) == 0 &&
                       pthread_attr_setsigmask_np(&attributes, &mask) == 0 &&
                       pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0;
    for (unsigned i = 0; ready && i < workers; ++i) {
      starts_[i] = {this, i + 1};
      pthread_t thread;
      if (pthread_create(&thread, &attributes, &serveThread, &starts_[i]) != 0) break;
      ++worker_count_;
    }
    pthread_attr_destroy(&attributes);
  }

  static void* serveThread(void* start) {
    const Start& s = *static_cast<const Start*>(start);
    s.pool->serve(s.slot);
    return nullptr;
  }

  // Runs indices until none is left; the first throw of a body here stops
  // the job (no index starts after it is seen) and is answered.
  std::exception_ptr work(unsigned slot) noexcept {
    try {
      for (;;) {
        const std::uint64_t index = next_.fetch_add(1, std::memory_order_relaxed);
        if (index >= count_) return nullptr;
        body_(context_, index, slot);
      }
    } catch (...) {
      next_.store(count_, std::memory_order_relaxed);
      return std::current_exception();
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
      std::exception_ptr thrown = work(slot);
      const std::lock_guard lock(mutex_);
      if (thrown != nullptr && thrown_ == nullptr) thrown_ = std::move(thrown);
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
  // The first throw of a body on a worker, for the caller.
  std::exception_ptr thrown_;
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
