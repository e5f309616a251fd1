#pragma once

// Fresh pages from the system, zero-filled by it and made resident only
// where written. Asking may fail: the answer is then nullptr or an error,
// never an exception or the end of the program.
#include <cstdint>
#include <span>

#include "teskar/base/result.hpp"

namespace teskar {

// `bytes` (> 0) of fresh pages, or nullptr when the system gives none.
void* mapFreshPages(std::uint64_t bytes);
// Gives back pages mapFreshPages gave, with the same size.
void unmapFreshPages(void* pages, std::uint64_t bytes);

// For tests of what happens without memory: while one lives, every request
// of this thread for fresh pages is refused.
class RefuseFreshPages {
 public:
  RefuseFreshPages();
  ~RefuseFreshPages();
  RefuseFreshPages(const RefuseFreshPages&) = delete;
  RefuseFreshPages& operator=(const RefuseFreshPages&) = delete;
};

// A buffer of fresh pages; the pages go back when the buffer goes.
class PageBuffer {
 public:
  PageBuffer() = default;
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;
  ~PageBuffer() {
    if (data_ != nullptr) unmapFreshPages(data_, size_);
  }

  Status allocate(std::uint64_t size) {
    if (data_ != nullptr || size == 0) return fail(Error::OutOfMemory);
    void* pages = mapFreshPages(size);
    if (pages == nullptr) return fail(Error::OutOfMemory);
    data_ = static_cast<std::uint8_t*>(pages);
    size_ = size;
    return {};
  }

  std::span<std::uint8_t> bytes() const { return {data_, size_}; }
  std::span<char> chars() const { return {reinterpret_cast<char*>(data_), size_}; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace teskar
