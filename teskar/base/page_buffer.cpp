/*
 * Gets and returns anonymous private pages, with a per-thread count that makes requests fail on
 * purpose.
 */
#include "teskar/base/page_buffer.hpp"

#include <sys/mman.h>

#include <cstddef>

namespace teskar {
namespace {

// The RefuseFreshPages alive on this thread.
thread_local unsigned t_refusals = 0;

}  // namespace

void* mapFreshPages(std::uint64_t bytes) {
  // mmap rejects a length of 0, and a size beyond SIZE_MAX would be cut short by the cast.
  if (t_refusals > 0 || bytes == 0 || bytes > SIZE_MAX) return nullptr;
  void* pages = ::mmap(nullptr, static_cast<std::size_t>(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
  // mmap reports failure as MAP_FAILED, which is not null.
  return pages == MAP_FAILED ? nullptr : pages;
}

void unmapFreshPages(void* pages, std::uint64_t bytes) {
  if (pages != nullptr) ::munmap(pages, static_cast<std::size_t>(bytes));
}

// Counted rather than flagged, so nested objects work; destroy each on the thread that made it.
RefuseFreshPages::RefuseFreshPages() { ++t_refusals; }
RefuseFreshPages::~RefuseFreshPages() { --t_refusals; }

}  // namespace teskar
