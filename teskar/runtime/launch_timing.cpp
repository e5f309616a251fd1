/*
 * Prints stamped launch milestones and filters out repeats. One process-wide record holds the
 * switch and the names already printed, and its mutex covers the decision whether to print. The
 * line is formatted and written after that mutex is released, with standard error locked only for
 * the write.
 */
#include "teskar/runtime/launch_timing.hpp"

#include <cstdlib>
#include <mutex>

#include "teskar/base/byte_writer.hpp"
#include "teskar/base/fixed_string.hpp"
#include "teskar/base/number_text.hpp"
#include "teskar/base/standard_error.hpp"

namespace teskar {
namespace {

enum class TimingSwitch : std::uint8_t { unknown, off, on };

constexpr std::size_t kMaxMilestones = 32;
constexpr std::size_t kMilestoneBytes = 64;

// Milestones already printed. The switch is decided once and never re-read.
struct LaunchTiming {
  std::mutex mutex;
  // Stays unknown until a first lapOnce reads the environment.
  TimingSwitch timing = TimingSwitch::unknown;
  FixedString<kMilestoneBytes> printed[kMaxMilestones];
  std::size_t printed_count = 0;

  bool wasPrinted(std::string_view milestone) const {
    for (std::size_t i = 0; i < printed_count; ++i) {
      if (printed[i] == milestone) return true;
    }
    return false;
  }

  // A milestone too long or beyond the table is printed without being
  // remembered.
  void remember(std::string_view milestone) {
    if (printed_count == kMaxMilestones) return;
    if (printed[printed_count].assign(milestone, Error::NoSpaceLeft)) ++printed_count;
  }
};

LaunchTiming& launchTiming() {
  static LaunchTiming state;
  return state;
}

void printMilestone(std::string_view milestone, std::uint64_t wall_ns) {
  char buffer[160];
  ByteWriter line(buffer, sizeof buffer);
  char number[kNumberTextCapacity];
  const std::string_view stamp = formatU64(wall_ns, number);
  constexpr std::string_view kPrefix = "teskar: launch ";
  constexpr std::string_view kStamp = " wall_ns=";
  // With a 19-digit stamp this is 160 - 15 - 9 - 19 - 1 = 116 bytes; a longer milestone is cut so
  // that the stamp and the newline still fit.
  const std::size_t room = sizeof buffer - kPrefix.size() - kStamp.size() - stamp.size() - 1;
  (void)line.write(kPrefix);
  (void)line.write(milestone.substr(0, room));
  (void)line.write(kStamp);
  (void)line.write(stamp);
  (void)line.writeByte('\n');
  StandardErrorLock lock;
  writeStandardError(line.view());
}

}  // namespace

void lapOnce(std::string_view milestone) {
  LaunchTiming& state = launchTiming();
  std::unique_lock guard(state.mutex);
  if (state.wasPrinted(milestone)) return;
  if (state.timing == TimingSwitch::unknown) {
    // Only presence counts, so an empty value also turns timing on.
    state.timing = std::getenv("TESKAR_WINDOW_TIMING") != nullptr ? TimingSwitch::on : TimingSwitch::off;
  }
  if (state.timing == TimingSwitch::off) return;
  // Done before the unlock, so that another thread bringing the same milestone finds it in the
  // table and does not print it too.
  state.remember(milestone);
  guard.unlock();
  printMilestone(milestone, realtimeNanoseconds());
}

}  // namespace teskar
