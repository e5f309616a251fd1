#pragma once

// Spreading independent pieces of one job over the CPUs the process may use.
//
// `parallelFor(count, body)` calls body(index) once for every index in
// [0, count) and returns when all calls have returned. The calls run on the
// calling thread and on the process's one set of worker threads, started on
// first use and never stopped: one fewer than the CPUs the process may use
// (its main thread's affinity mask, whichever thread calls first), at most
// 7, none on a single CPU. Each worker runs on those CPUs and blocks every
// signal but the faults (segmentation, bus, illegal instruction, arithmetic,
// trap, bad system call, abort); nothing of the thread that started them is
// inherited. Which thread runs which index is not fixed, so a body must
// write only what its index owns and must not depend on order.
//
// A body may also take (index, slot): the slot is below parallelThreadCount()
// and no two threads running indices of one call share it, so a caller can
// hand each slot its own scratch for the length of the call.
//
// Every index runs on the calling thread, in order, with slot 0, when the
// job has one index, when there are no workers, when another call holds
// them, when the call comes from inside a body (a nested call), and in a
// forked child: the workers are the parent's, and the child never waits on
// them.
//
// Failure: a body reports it by value, in what its index owns (a slot of
// results, an empty entry), and takes memory only through allocation that
// may fail. A body that throws anyway ends the call as a throw ends a plain
// loop: no index starts once the throw is seen, the threads still running
// an index finish it, and once every worker has left the call one
// exception leaves parallelFor on the calling thread (the caller's own if
// its body threw, else the first a worker caught); the other indices never
// run, and the workers are free for the next call.
#include <cstdint>
#include <memory>
#include <type_traits>

namespace teskar {

using ParallelBody = void (*)(void* context, std::uint64_t index, unsigned slot);

void parallelForEach(std::uint64_t count, void* context, ParallelBody body);

// The number of threads a call may use, the calling thread included (1 in a
// forked child).
unsigned parallelThreadCount();

template <class Body>
void parallelFor(std::uint64_t count, Body&& body) {
  using Stored = std::remove_reference_t<Body>;
  parallelForEach(count, const_cast<void*>(static_cast<const void*>(std::addressof(body))),
                  [](void* context, std::uint64_t index, unsigned slot) {
                    Stored& run = *static_cast<Stored*>(context);
                    if constexpr (std::is_invocable_v<Stored&, std::uint64_t, unsigned>) {
                      run(index, slot);
                    } else {
                      run(index);
                    }
                  });
}

}  // namespace teskar
