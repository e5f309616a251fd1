#pragma once

// Spreading independent pieces of one job over the machine's cores.
//
// `parallelFor(count, body)` calls body(index) once for every index in
// [0, count) and returns when all calls have returned. The calls run on the
// calling thread and on a fixed set of worker threads, started on first use
// and kept for the life of the process (at most 7, one fewer than the cores
// the machine reports). Which thread runs which index is not fixed, so a
// body must write only what its index owns and must not depend on order.
// When another call is already using the workers, or the machine reports one
// core, every index runs on the calling thread, in order.
#include <cstdint>
#include <type_traits>

namespace teskar {

using ParallelBody = void (*)(void* context, std::uint64_t index);

void parallelForEach(std::uint64_t count, void* context, ParallelBody body);

// The number of threads a call may use, the calling thread included.
unsigned parallelThreadCount();

template <class Body>
void parallelFor(std::uint64_t count, Body&& body) {
  using Stored = std::remove_reference_t<Body>;
  parallelForEach(count, const_cast<void*>(static_cast<const void*>(&body)),
                  [](void* context, std::uint64_t index) { (*static_cast<Stored*>(context))(index); });
}

}  // namespace teskar
