#pragma once

// Stand-in process activities: hints that the process is doing latency-
// critical work. Beginning one answers a token; ending it closes it. Every
// begin and end is recorded.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace teskar::stand_in {

// Activity options (user-initiated allowing idle system sleep, latency
// critical).
inline constexpr std::uint64_t kActivityUserInitiatedAllowingIdleSystemSleep = 0x00FFFFFFull & ~(1ull << 20);
inline constexpr std::uint64_t kActivityLatencyCritical = 0xFF00000000ull;

struct ActivityRecord {
  bool begin = true;
  std::uint64_t token = 0;
  std::uint64_t options = 0;
  std::string reason;
};

class ProcessInfo {
 public:
  // Host face.
  std::uint64_t beginActivity(std::uint64_t options, std::string_view reason) {
    const std::uint64_t token = next_token_++;
    record({true, token, options, std::string(reason)});
    ++active_;
    return token;
  }
  void endActivity(std::uint64_t token) {
    if (token == 0) return;
    record({false, token, 0, {}});
    if (active_ > 0) --active_;
  }

  // Observe face: begins and ends in order (the last 4096), and how many
  // are open.
  const std::deque<ActivityRecord>& records() const { return records_; }
  std::uint64_t activeCount() const { return active_; }
  void forgetRecords() { records_.clear(); }

 private:
  static constexpr std::size_t kKeptRecords = 4096;
  void record(ActivityRecord entry) {
    records_.push_back(std::move(entry));
    if (records_.size() > kKeptRecords) records_.pop_front();
  }

  std::deque<ActivityRecord> records_;
  std::uint64_t next_token_ = 1;
  std::uint64_t active_ = 0;
};

}  // namespace teskar::stand_in
