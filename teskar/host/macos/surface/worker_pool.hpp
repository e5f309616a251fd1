#pragma once

// A small, fixed pool of worker threads shared by the whole process,
// started on first use. One parallel loop runs at a time; the calling
// thread takes items too and returns when every item has run.
#include <cstddef>

namespace teskar {

// Most worker threads of the pool (besides the calling thread).
inline constexpr unsigned kMaxPoolWorkers = 4;

// Runs run(context, i) for every i in 0..count-1, spread over the pool.
void runParallelLoop(std::size_t count, void (*run)(void* context, std::size_t index), void* context);

template <class F>
void parallelFor(std::size_t count, F& body) {
  runParallelLoop(count, [](void* context, std::size_t i) { (*static_cast<F*>(context))(i); }, &body);
}

}  // namespace teskar
