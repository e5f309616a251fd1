#pragma once

// Small pieces shared by the input dispatch of canvas views and the context
// menu actions: the kept copy of a view label, view look-ups, the per-thread
// clipboard buffer and the addressing of keyboard records.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/interaction/model/widget_input.hpp"
#include "teskar/platform/platform_event.hpp"

namespace teskar {

struct Runtime;
struct RuntimeView;

inline constexpr std::size_t kInputLabelBytes = 64;
inline constexpr std::size_t kClipboardReadBytes = 65536;
inline constexpr std::string_view kPlainTextType = "text/plain";

// A label copied out of whatever record held it, so that it stays readable
// while event handlers change the view tables. A label longer than 64 bytes
// is kept as given (nothing can match it).
class InputLabel {
 public:
  explicit InputLabel(std::string_view label);
  InputLabel(const InputLabel&) = delete;
  InputLabel& operator=(const InputLabel&) = delete;

  std::string_view view() const { return view_; }
  // 1 to 64 bytes.
  bool addressable() const { return !view_.empty() && view_.size() <= kInputLabelBytes; }

 private:
  char bytes_[kInputLabelBytes] = {};
  std::string_view view_;
};

// The first open view of the window with the label, when it is a GPU surface.
std::optional<std::uint32_t> findGpuSurfaceView(const Runtime& runtime, std::uint64_t window_id,
                                                std::string_view label);

// The calling thread's 65,536-byte buffer for clipboard reads.
std::span<char> clipboardReadBuffer();

// Copies the input's modifiers into a keyboard record.
void setKeyboardModifiers(CanvasWidgetKeyboardInput& record, const KeyModifiers& modifiers);

// Addresses `record` to node `node_index` of the view: its focused id, its
// focus target and its route, built into the runtime's route buffer. Answers
// false, leaving the record as it was, when the node has no focus target;
// route errors are returned.
Result<bool> addressKeyboardRecord(Runtime& runtime, std::uint32_t view_index, std::size_t node_index,
                                   CanvasWidgetKeyboardInput& record);

// Pasted text cut to what the node's text can still take, at a character
// boundary.
struct PasteText {
  std::string_view text;
  std::uint8_t truncated = 0;
};
PasteText fitPasteText(const RuntimeView& view, std::size_t node_index, std::string_view text);

}  // namespace teskar
