/*
 * Creates, initialises and releases the runtime block, and holds the small operations on its
 * clocks, dirty rectangles and dispatch errors. createRuntime maps raw pages and initRuntime then
 * gives members their starting values one by one, since no constructor of the whole block runs.
 * Clock readers go through function pointers stored in the block, so a replaced clock takes effect
 * at the next read. destroyRuntime unmaps what the block points to before the block itself.
 */
#include "teskar/runtime/runtime.hpp"

#include <sys/mman.h>

#include <cstring>
#include <ctime>
#include <limits>
#include <memory>

#include "teskar/base/clock.hpp"

namespace teskar {
namespace {

// Rebuilds a member in place from its own default initialisers, without a temporary to copy or
// move from.
template <class T>
void reset(T& member) {
  std::destroy_at(&member);
  std::construct_at(&member);
}

}  // namespace

__int128 systemWallClockNanoseconds(void*) {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
  // Widened before the multiplication so the product is formed in 128 bits: 2 s and 5 ns give
  // 2000000005.
  return static_cast<__int128>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Adds the unused context parameter that a clock's read pointer requires.
std::uint64_t systemMonotonicNanoseconds(void*) { return monotonicNanoseconds(); }

std::uint64_t monotonicClockNs(const Runtime& runtime) {
  // Without a reader the answer is 0, so a difference of two readings is 0 as well.
  if (runtime.monotonic_clock.read == nullptr) return 0;
  return runtime.monotonic_clock.read(runtime.monotonic_clock.context);
}

__int128 wallClockNanoseconds(const Runtime& runtime) {
  if (runtime.clock.read == nullptr) return 0;
  return runtime.clock.read(runtime.clock.context);
}

std::uint64_t wallClockU64(const Runtime& runtime) {
  const __int128 now = wallClockNanoseconds(runtime);
  // Tested before the cast, which would turn -1 into the largest 64-bit value.
  if (now <= 0) return 0;
  if (now > static_cast<__int128>(std::numeric_limits<std::uint64_t>::max())) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(now);
}

void addDirtyRect(Runtime& runtime, Rect rect) {
  // Once the list is full further rectangles are dropped, and dirty_count stays a valid bound for
  // the array.
  if (runtime.dirty_count >= kDirtyRectCapacity) return;
  runtime.dirty_rects[runtime.dirty_count++] = rect;
}

void DispatchErrorRing::push(const DispatchErrorRecord& record) {
  if (count == kDispatchErrorCapacity) {
    // Shifts the records down so the oldest stays at index 0 and recent() can return one plain
    // span. With 16 held, the first is overwritten, the new one lands in slot 15 and count stays
    // 16.
    for (std::size_t i = 1; i < kDispatchErrorCapacity; ++i) records[i - 1] = records[i];
    records[kDispatchErrorCapacity - 1] = record;
    return;
  }
  records[count++] = record;
}

// Sets counts to zero and leaves table slots alone, so readers must stay below the count. For
// canvas images this avoids touching 16 slots of 1 MiB of pixels each. A member not set here
// starts with whatever the page fill left in it.
void initRuntime(Runtime& runtime) {
  runtime.last_log_timestamp_ns = 0;
  reset(runtime.automation);
  runtime.automation_enabled = false;
  reset(runtime.automation_intake);
  reset(runtime.automation_watcher_share);
  runtime.automation_folder = KeptFolder{};
  reset(runtime.platform);
  reset(runtime.config);
  reset(runtime.trace_sink);
  runtime.tracing_enabled = false;
  runtime.log_file_path.clear();
  reset(runtime.modules);
  reset(runtime.bridge_commands);
  reset(runtime.builtin_policy);
  reset(runtime.bridge_security);
  runtime.bridge_request_count = 0;
  runtime.command_list.clear();
  reset(runtime.security_policy);
  runtime.menus = {};
  runtime.shortcuts = {};
  runtime.environment = {};
  reset(runtime.window_state);
  runtime.session_recorder = nullptr;
  runtime.view_count = 0;
  runtime.web_view_count = 0;
  runtime.tray.present = false;
  runtime.tray.title.clear();
  runtime.tray.items.clear();
  reset(runtime.text_measure);
  runtime.canvas_font_measurer = {nullptr, &unboundCanvasFontMeasure};
  runtime.shell_count = 0;
  runtime.window_count = 0;
  runtime.next_window_id = 2;
  runtime.next_object_id = 1;
  reset(runtime.last_main_surface);
  runtime.default_source.clear();
  runtime.frame_number = 0;
  runtime.pending_change_count = 0;
  reset(runtime.last_frame);
  runtime.dirty_count = 0;
  reset(runtime.dispatch_errors);
  runtime.dropped_trace_records = 0;
  reset(runtime.frame_profile);
  runtime.pending_bridge_responses.releaseAll();
  runtime.frame_needed = false;
  runtime.propagate_dispatch_errors = false;
  runtime.markup_watch = false;
  runtime.change_marker = 0;
  runtime.provenance_answered = false;
  runtime.stopped = false;
  reset(runtime.appearance);
  runtime.refresh_batch_depth = 0;
  runtime.accessibility_deferral_count = 0;
  // These flags have no count to hide stale slots, so both arrays are cleared whole; a
  // pattern-filled byte would otherwise be read as a flag.
  std::memset(runtime.refresh_pending, 0, sizeof runtime.refresh_pending);
  std::memset(runtime.accessibility_pending, 0, sizeof runtime.accessibility_pending);
  reset(runtime.context_menu);
  reset(runtime.audio);
  runtime.canvas_pass_through.clear();
  runtime.canvas_image_count = 0;
  runtime.dispatch_depth = 0;
  reset(runtime.hooks);
  // Must come before start_time_ns, which is read through this clock.
  runtime.clock = {nullptr, &systemWallClockNanoseconds};
  runtime.monotonic_clock = {nullptr, &systemMonotonicNanoseconds};
  runtime.start_time_ns = wallClockU64(runtime);
  // Null tells destroyRuntime there is nothing to unmap. Calling initRuntime on a block that
  // already holds such pages would lose track of them.
  runtime.automation_snapshot_pages = nullptr;
  runtime.automation_snapshot_bytes = 0;
  runtime.canvas_retained_frames = nullptr;
}

Result<Runtime*> createRuntime(RuntimeFill fill) {
  void* pages = mmap(nullptr, sizeof(Runtime), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure with MAP_FAILED, which is not a null pointer.
  if (pages == MAP_FAILED) return fail(Error::OutOfMemory);
  // Has to precede initRuntime, or it would overwrite the initial values.
  if (fill == RuntimeFill::pattern) std::memset(pages, 0xAA, sizeof(Runtime));
  auto* runtime = static_cast<Runtime*>(pages);
  initRuntime(*runtime);
  return runtime;
}

void destroyRuntime(Runtime* runtime) {
  if (runtime == nullptr) return;
  // Unmapping runs no destructors, and the folder and page pointers live inside the block, so they
  // are used before the last munmap.
  closeKeptFolder(runtime->automation_folder);
  if (runtime->automation_snapshot_pages != nullptr) {
    munmap(runtime->automation_snapshot_pages, runtime->automation_snapshot_bytes);
  }
  if (runtime->canvas_retained_frames != nullptr) {
    // The size is fixed by the type, so these pages must have been mapped with the same sizeof.
    munmap(runtime->canvas_retained_frames, sizeof(CanvasRetainedFrames));
  }
  munmap(runtime, sizeof(Runtime));
}

}  // namespace teskar
