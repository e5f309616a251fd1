#pragma once

// Per-thread scratch: one instance per thread and type, made from fresh
// pages on first use and kept until the thread ends. Failing to get the
// pages stops the program through the panic handler.
#include <sys/mman.h>

#include <memory>
#include <new>

#include "teskar/base/checked.hpp"

namespace teskar {

template <class T>
class LazyTls {
 public:
  static T& get() {
    thread_local Holder holder;
    if (holder.value == nullptr) holder.value = create();
    return *holder.value;
  }

 private:
  struct Holder {
    T* value = nullptr;
    ~Holder() {
      if (value == nullptr) return;
      std::destroy_at(value);
      munmap(value, sizeof(T));
    }
  };

  static T* create() {
    void* pages = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) panic("out of memory allocating per-thread canvas scratch");
    return ::new (pages) T();
  }
};

}  // namespace teskar
