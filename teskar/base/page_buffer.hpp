#pragma once

// A buffer of fresh pages from the system, zero-filled by it and made
// resident only where written; the pages go back when the buffer goes.
#include <sys/mman.h>

#include <cstdint>
#include <span>

#include "teskar/base/result.hpp"

namespace teskar {

class PageBuffer {
 public:
  PageBuffer() = default;
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;
  ~PageBuffer() {
    if (data_ != nullptr) ::munmap(data_, size_);
  }

  Status allocate(std::uint64_t size) {
    if (data_ != nullptr || size == 0 || size > SIZE_MAX) return fail(Error::OutOfMemory);
    void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) return fail(Error::OutOfMemory);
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
