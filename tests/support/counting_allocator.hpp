#pragma once

// Counts the heap allocations a piece of work makes, by replacing the
// program's allocation functions. Include this header in exactly one source
// file of a program (a test or benchmark binary).
//
// AddressSanitizer owns the allocation functions of its builds: there
// nothing is replaced and `kCountsAllocations` is false.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace teskar::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kCountsAllocations = false;
#else
inline constexpr bool kCountsAllocations = true;
#endif

inline std::atomic<bool> counting_allocations{false};
inline std::atomic<std::uint64_t> counted_allocations{0};

inline void* countedAllocation(std::size_t bytes, std::size_t alignment) {
  if (counting_allocations.load(std::memory_order_relaxed)) counted_allocations.fetch_add(1, std::memory_order_relaxed);
  const std::size_t size = bytes == 0 ? 1 : bytes;
  void* p = alignment <= alignof(std::max_align_t)
                ? std::malloc(size)
                : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  if (p == nullptr) std::abort();
  return p;
}

// Allocations made while `work` runs (on any thread).
template <class Work>
std::uint64_t allocationsOf(Work&& work) {
  counted_allocations.store(0);
  counting_allocations.store(true);
  work();
  counting_allocations.store(false);
  return counted_allocations.load();
}

}  // namespace teskar::testing

#if !defined(__SANITIZE_ADDRESS__)
void* operator new(std::size_t bytes) { return teskar::testing::countedAllocation(bytes, alignof(std::max_align_t)); }
void* operator new[](std::size_t bytes) { return teskar::testing::countedAllocation(bytes, alignof(std::max_align_t)); }
void* operator new(std::size_t bytes, std::align_val_t a) {
  return teskar::testing::countedAllocation(bytes, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t bytes, std::align_val_t a) {
  return teskar::testing::countedAllocation(bytes, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
#endif
