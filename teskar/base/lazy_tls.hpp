#pragma once

// Per-thread scratch: one instance per thread and type, made from fresh
// pages on first use and kept until the thread ends.
#include <memory>
#include <new>

#include "teskar/base/checked.hpp"
#include "teskar/base/page_buffer.hpp"
#include "teskar/base/result.hpp"

namespace teskar {

template <class T>
class LazyTls {
 public:
  // This thread's instance; OutOfMemory when its pages cannot be had, and
  // the next call asks for them again.
  static Result<T*> tryGet() {
    thread_local Holder holder;
    if (holder.value == nullptr) holder.value = TRY(create());
    return holder.value;
  }

  // The same for scratch its callers cannot do without: failing to get the
  // pages stops the program through the panic handler.
  static T& get() {
    const Result<T*> value = tryGet();
    if (!value) panic("out of memory allocating per-thread canvas scratch");
    return **value;
  }

 private:
  struct Holder {
    T* value = nullptr;
    ~Holder() {
      if (value == nullptr) return;
      std::destroy_at(value);
      unmapFreshPages(value, sizeof(T));
    }
  };

  static Result<T*> create() {
    void* pages = mapFreshPages(sizeof(T));
    if (pages == nullptr) return fail(Error::OutOfMemory);
    return ::new (pages) T();
  }
};

}  // namespace teskar
