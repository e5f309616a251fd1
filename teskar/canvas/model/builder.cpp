/*
 * Fills a caller's array with drawing commands and copies path elements and label text into fixed
 * stores that the commands can point into. startBuilder comes first, since the other builder
 * functions rely on its counts. A store without room returns an error and keeps what it held.
 */
#include "teskar/canvas/model/builder.hpp"

#include <algorithm>
#include <cstring>

#include "teskar/base/lazy_tls.hpp"
#include "teskar/canvas/model/render_bounds.hpp"
#include "teskar/canvas/model/widget_render_scratch.hpp"

namespace teskar {

// Keeps a pointer to `items`, so the array must outlive the builder. Starting again also frees the
// path store: spans handed out earlier will be overwritten.
void startBuilder(Builder& builder, std::span<CanvasCommand> items) {
  builder.items = items.data();
  builder.capacity = items.size();
  builder.length = 0;
  builder.path_element_count = 0;
}

std::span<const CanvasCommand> builtCommands(const Builder& builder) { return {builder.items, builder.length}; }

Status append(Builder& builder, const CanvasCommand& command) {
  if (builder.length >= builder.capacity) return fail(Error::DisplayListFull);
  builder.items[builder.length++] = command;
  return {};
}

Status pushClip(Builder& builder, const CanvasClip& clip) {
  CanvasCommand command;
  command.kind = CanvasCommandKind::push_clip;
  command.diff_id = clip.diff_id;
  command.rect = clip.rect;
  command.radii = clip.radii;
  return append(builder, command);
}

// Nothing here checks for an open clip; callers must pair each pop with a push.
Status popClip(Builder& builder) {
  CanvasCommand command;
  command.kind = CanvasCommandKind::pop_clip;
  return append(builder, command);
}

namespace {

// Does not check the matrix; both callers do so first.
Status appendTransformCommand(Builder& builder, const float (&m)[6]) {
  CanvasCommand command;
  command.kind = CanvasCommandKind::transform;
  std::copy(m, m + 6, command.transform);
  return append(builder, command);
}

}  // namespace

// Makes the same check as appendUndoTransform, so a matrix accepted here can also be undone there.
Status appendTransform(Builder& builder, const float (&m)[6]) {
  if (!drawableInverse(affineOf(m))) return fail(Error::InvalidTransform);
  return appendTransformCommand(builder, m);
}

Status appendUndoTransform(Builder& builder, const float (&m)[6]) {
  const std::optional<Affine> undo = drawableInverse(affineOf(m));
  if (!undo) return fail(Error::InvalidTransform);
  return appendTransformCommand(builder, undo->m);
}

Result<std::span<const PathElement>> storePathElements(Builder& builder, std::span<const PathElement> elements) {
  // Comparing with the room left avoids a sum that could overflow. The subtraction cannot wrap, as
  // the count never passes the capacity.
  if (elements.size() > kBuilderPathElementCapacity - builder.path_element_count) {
    return fail(Error::ChartPathElementListFull);
  }
  PathElement* copy = builder.path_elements + builder.path_element_count;
  std::copy(elements.begin(), elements.end(), copy);
  builder.path_element_count += elements.size();
  return std::span<const PathElement>(copy, elements.size());
}

WidgetRenderScratch& widgetRenderScratch() { return LazyTls<WidgetRenderScratch>::get(); }

// The view points into the scratch and is not null-terminated. startBuilder does not reset
// `used_bytes`.
Result<std::string_view> allocFrameLabelBytes(WidgetRenderScratch& scratch, std::string_view text) {
  if (text.size() > kWidgetLabelScratchBytes - scratch.used_bytes) return fail(Error::ChartLabelBytesFull);
  char* copy = scratch.label_bytes + scratch.used_bytes;
  // An empty view may have a null pointer, which memcpy must not be given even for zero bytes.
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  scratch.used_bytes += text.size();
  return std::string_view(copy, text.size());
}

}  // namespace teskar
