#pragma once

#include <cstdint>
#include <span>
#include <type_traits>

#include "teskar/base/checked.hpp"
#include "teskar/base/result.hpp"

namespace teskar {

// A list of at most N items stored inline. Index access is checked and ends
// in the panic handler when out of range.
template <class T, std::size_t N>
struct BoundedList {
  static constexpr std::size_t kCapacity = N;

  std::uint32_t count = 0;
  T items[N] = {};

  Status push(const T& item, Error overflow) {
    if (count >= N) return fail(overflow);
    items[count++] = item;
    return {};
  }

  // Appends a default item and returns it, or fails with `overflow`.
  Result<T*> pushDefault(Error overflow) {
    if (count >= N) return fail(overflow);
    items[count] = T{};
    return &items[count++];
  }

  // Removes the item at `index`, moving the later items down by one.
  void removeAt(std::size_t index) {
    checkIndex(index, count);
    for (std::size_t i = index + 1; i < count; ++i) items[i - 1] = items[i];
    --count;
  }

  void clear() { count = 0; }
  bool full() const { return count >= N; }
  bool empty() const { return count == 0; }
  std::size_t size() const { return count; }

  T& operator[](std::size_t index) {
    checkIndex(index, count);
    return items[index];
  }
  const T& operator[](std::size_t index) const {
    checkIndex(index, count);
    return items[index];
  }

  T* begin() { return items; }
  T* end() { return items + count; }
  const T* begin() const { return items; }
  const T* end() const { return items + count; }
  std::span<T> span() { return {items, count}; }
  std::span<const T> span() const { return {items, count}; }
};

}  // namespace teskar
