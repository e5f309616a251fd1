#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace teskar {

// The handler every failed safety check ends in, given the message and the
// address the check returns to (0 when unknown). The runtime installs one that
// writes "last-panic.txt" and a log record before the standard panic output;
// without one, the message goes to standard error and the process aborts.
using PanicHandler = void (*)(std::string_view message, std::uintptr_t return_address);

[[noreturn]] void panic(std::string_view message);
void setPanicHandler(PanicHandler handler);
PanicHandler panicHandler();

// Index check used by the fixed containers.
inline void checkIndex(std::size_t index, std::size_t count) {
  if (index >= count) [[unlikely]] panic("index out of bounds");
}

}  // namespace teskar
