#pragma once

// Allocation that may fail without ending the program: for buffers whose
// size comes from outside (files, callers), where a refusal is an answer.
#include <cstddef>
#include <memory>
#include <new>

namespace teskar {

// Allocates `count` elements, or nothing when the memory cannot be had.
template <class T>
std::unique_ptr<T[]> tryAllocate(std::size_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

}  // namespace teskar
