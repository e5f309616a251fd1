#pragma once

// The fonts registered in this process, as drawn text sees them: how many
// registrations there have been, and the font ids of the latest. Whatever
// keeps text drawn in a font (a surface's pixels, the frame a planner
// compares with) notes the count it was drawn under; the registrations
// since name the fonts that may now draw otherwise. Any thread may
// register; a reader takes the count, and the ids between two counts.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace teskar {

inline constexpr std::size_t kFontRegistrationLogCapacity = 64;

// The font ids registered between two counts: every id when `all` is set
// (more registrations than the log keeps), else ids[0..count).
struct FontIdsRegistered {
  bool all = false;
  std::size_t count = 0;
  std::uint64_t ids[kFontRegistrationLogCapacity] = {};

  bool holds(std::uint64_t font_id) const { return all || std::find(ids, ids + count, font_id) != ids + count; }
};

class FontRegistrationLog {
 public:
  void note(std::uint64_t font_id) {
    const std::lock_guard<std::mutex> hold(lock_);
    const std::uint64_t n = count_.load(std::memory_order_relaxed);
    ids_[n % kFontRegistrationLogCapacity] = font_id;
    count_.store(n + 1, std::memory_order_release);
  }

  std::uint64_t count() const { return count_.load(std::memory_order_acquire); }

  // The ids registered after the first `from` registrations and up to the
  // first `to` (a count read earlier); every id when the log no longer
  // holds them all, or the counts are not of this log.
  FontIdsRegistered between(std::uint64_t from, std::uint64_t to) const {
    FontIdsRegistered out;
    const std::lock_guard<std::mutex> hold(lock_);
    const std::uint64_t now = count_.load(std::memory_order_relaxed);
    if (from > to || to > now || now - from > kFontRegistrationLogCapacity) {
      out.all = true;
      return out;
    }
    for (std::uint64_t k = from; k < to; ++k) out.ids[out.count++] = ids_[k % kFontRegistrationLogCapacity];
    return out;
  }

 private:
  mutable std::mutex lock_;
  std::atomic<std::uint64_t> count_{0};
  std::uint64_t ids_[kFontRegistrationLogCapacity] = {};
};

// The process's log; the host notes every font it registers.
inline FontRegistrationLog& fontRegistrations() {
  static FontRegistrationLog* log = new FontRegistrationLog;  // lives for the process; any thread may use it at exit
  return *log;
}

}  // namespace teskar
