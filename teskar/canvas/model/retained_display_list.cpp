#include "teskar/canvas/model/retained_display_list.hpp"

#include <algorithm>
#include <functional>

#include "teskar/base/lazy_tls.hpp"
#include "teskar/canvas/model/widget_render_scratch.hpp"

namespace teskar {

namespace {

using K = CanvasCommandKind;

std::span<const GradientStop> ownedStops(const CanvasCommand& c) {
  const Paint* paint = canvasCommandPaint(c);
  if (paint == nullptr || paint->kind != PaintKind::linear_gradient) return {};
  return paint->gradient.stops;
}

bool ownsElements(const CanvasCommand& c) { return c.kind == K::fill_path || c.kind == K::stroke_path; }

// Cuts a command, in place, to the fields a list stores: every slice
// cleared (with the id of a kind that has none), and of pop_clip,
// pop_opacity and push_opacity nothing kept but the kind and push_opacity's
// opacity.
void keepStoredFields(CanvasCommand& c) {
  if (c.kind == K::pop_clip || c.kind == K::pop_opacity || c.kind == K::push_opacity) {
    CanvasCommand kept;
    kept.kind = c.kind;
    if (c.kind == K::push_opacity) kept.opacity = c.opacity;
    c = kept;
    return;
  }
  c.paint.gradient.stops = {};
  c.stroke.paint.gradient.stops = {};
  c.elements = {};
  c.text.text = {};
  c.text.glyphs = {};
  if (!canvasCommandHasDiffId(c.kind)) c.diff_id = 0;
}

// The fields a command keeps, without any slice: what a list stores.
CanvasCommand withoutSlices(const CanvasCommand& c) {
  CanvasCommand bare = c;
  keepStoredFields(bare);
  return bare;
}

// Points the slices of a bare command at `s` in `arenas`.
void pointSlices(CanvasCommand& c, const DisplayListArenas& arenas, const CommandArenaSlices& s) {
  if (Paint* paint = canvasCommandPaint(c); paint != nullptr && paint->kind == PaintKind::linear_gradient) {
    paint->gradient.stops = {arenas.stops.items + s.stop_offset, s.stop_count};
  }
  if (ownsElements(c)) c.elements = {arenas.elements.items + s.element_offset, s.element_count};
  if (c.kind == K::draw_text) {
    c.text.text = {arenas.text.items + s.text_offset, s.text_length};
    c.text.glyphs = {arenas.glyphs.items + s.glyph_offset, s.glyph_count};
  }
}

CanvasCommand attachSlices(const CanvasCommand& bare, const DisplayListArenas& arenas, const CommandArenaSlices& s) {
  CanvasCommand c = bare;
  pointSlices(c, arenas, s);
  return c;
}

template <class T, std::size_t N>
Status copyInto(DisplayListArena<T, N>& arena, std::span<const T> items, Error full, std::uint16_t& offset,
                std::uint16_t& count) {
  if (items.size() > N - arena.used) return fail(full);
  offset = static_cast<std::uint16_t>(arena.used);
  count = static_cast<std::uint16_t>(items.size());
  std::copy(items.begin(), items.end(), arena.items + arena.used);
  arena.used += items.size();
  return {};
}

// Copies a command's slices behind what the arenas hold, in the order the
// limits are checked: elements, then stops; text bytes, then glyphs.
Result<CommandArenaSlices> copyPayload(DisplayListArenas& arenas, const CanvasCommand& c) {
  CommandArenaSlices s;
  if (ownsElements(c)) {
    TRY(copyInto(arenas.elements, c.elements, Error::CanvasPathElementLimitReached, s.element_offset,
                 s.element_count));
  }
  TRY(copyInto(arenas.stops, ownedStops(c), Error::CanvasGradientStopLimitReached, s.stop_offset, s.stop_count));
  if (c.kind == K::draw_text) {
    const std::span<const char> text(c.text.text.data(), c.text.text.size());
    TRY(copyInto(arenas.text, text, Error::CanvasTextTooLarge, s.text_offset, s.text_length));
    TRY(copyInto(arenas.glyphs, c.text.glyphs, Error::CanvasGlyphLimitReached, s.glyph_offset, s.glyph_count));
  }
  return s;
}

void clearArenas(DisplayListArenas& arenas) {
  arenas.stops.used = 0;
  arenas.elements.used = 0;
  arenas.glyphs.used = 0;
  arenas.text.used = 0;
}

// Running totals of the budget pass, checked in the order of copyPayload.
struct Budget {
  std::size_t stops = 0;
  std::size_t elements = 0;
  std::size_t text = 0;
  std::size_t glyphs = 0;

  Status add(const CanvasCommand& c) {
    if (ownsElements(c)) TRY(take(elements, c.elements.size(), kDisplayListPathElementCapacity,
                                  Error::CanvasPathElementLimitReached));
    TRY(take(stops, ownedStops(c).size(), kDisplayListGradientStopCapacity, Error::CanvasGradientStopLimitReached));
    if (c.kind != K::draw_text) return {};
    TRY(take(text, c.text.text.size(), kDisplayListTextBytes, Error::CanvasTextTooLarge));
    return take(glyphs, c.text.glyphs.size(), kDisplayListGlyphCapacity, Error::CanvasGlyphLimitReached);
  }

  static Status take(std::size_t& total, std::size_t n, std::size_t limit, Error error) {
    if (n > limit - std::min(total, limit)) return fail(error);
    total += n;
    return {};
  }
};

template <class T>
bool within(const T* p, const T* first, std::size_t count) {
  return std::greater_equal<const T*>()(p, first) && std::less<const T*>()(p, first + count);
}

// The input command as a full command: one of the list's own stored
// commands (which keep no slices) gets its slices from the list.
CanvasCommand sourceCommand(const RetainedDisplayList& list, const CanvasCommand& c) {
  if (within(&c, list.commands, list.count)) return displayListCommand(list, static_cast<std::size_t>(&c - list.commands));
  return c;
}

template <class T, std::size_t N>
bool reaches(const DisplayListArena<T, N>& arena, std::span<const T> items) {
  return !items.empty() && within(items.data(), arena.items, N);
}

// Whether a command reads from the arenas `a`, which a store into them
// rewrites while it reads.
bool readsArenas(const DisplayListArenas& a, const CanvasCommand& c) {
  const std::span<const char> text(c.text.text.data(), c.text.text.size());
  return reaches(a.stops, ownedStops(c)) || (ownsElements(c) && reaches(a.elements, c.elements)) ||
         (c.kind == K::draw_text && (reaches(a.text, text) || reaches(a.glyphs, c.text.glyphs)));
}

// Whether every slice a command owns that holds anything lies in `a`.
bool readsOnlyArenas(const DisplayListArenas& a, const CanvasCommand& c) {
  const auto inside = [](const auto& arena, auto items) { return items.empty() || reaches(arena, items); };
  const std::span<const char> text(c.text.text.data(), c.text.text.size());
  return inside(a.stops, ownedStops(c)) && (!ownsElements(c) || inside(a.elements, c.elements)) &&
         (c.kind != K::draw_text || (inside(a.text, text) && inside(a.glyphs, c.text.glyphs)));
}

// Staging for a store whose input reads the target's own arenas.
struct DisplayListStaging {
  CanvasCommand commands[kDisplayListCommandCapacity];
  DisplayListArenas arenas;
};

void storeCommands(RetainedDisplayList& list, std::span<const CanvasCommand> commands) {
  list.count = 0;
  clearArenas(list.arenas);
  for (const CanvasCommand& c : commands) {
    // The budget pass has made room for every payload.
    list.slices[list.count] = copyPayload(list.arenas, c).value_or(CommandArenaSlices{});
    list.commands[list.count] = withoutSlices(c);
    ++list.count;
  }
}

}  // namespace

void clearDisplayListScratch(CanvasDisplayListScratch& scratch) { clearArenas(scratch.arenas); }

CanvasCommand displayListCommand(const RetainedDisplayList& list, std::size_t index) {
  return attachSlices(list.commands[index], list.arenas, list.slices[index]);
}

Status copyCanvasDisplayList(RetainedDisplayList& list, std::span<const CanvasCommand> commands) {
  if (commands.size() > kDisplayListCommandCapacity) return fail(Error::CanvasCommandLimitReached);
  Budget budget;
  bool reads_own = false;
  for (const CanvasCommand& input : commands) {
    const CanvasCommand c = sourceCommand(list, input);
    TRY(budget.add(c));
    reads_own = reads_own || within(&input, list.commands, list.count) || readsArenas(list.arenas, c);
  }
  const bool own_list = commands.data() == list.commands && commands.size() == list.count;
  if (!own_list && !reads_own) storeCommands(list, commands);
  if (!own_list && reads_own) {
    DisplayListStaging& staging = LazyTls<DisplayListStaging>::get();
    clearArenas(staging.arenas);
    for (std::size_t i = 0; i < commands.size(); ++i) {
      const CanvasCommand c = sourceCommand(list, commands[i]);
      const CommandArenaSlices s = copyPayload(staging.arenas, c).value_or(CommandArenaSlices{});
      staging.commands[i] = attachSlices(withoutSlices(c), staging.arenas, s);
    }
    storeCommands(list, {staging.commands, commands.size()});
  }
  ++list.revision;
  return {};
}

Status checkCanvasDisplayListBudget(std::span<const CanvasCommand> commands) {
  if (commands.size() > kDisplayListCommandCapacity) return fail(Error::CanvasCommandLimitReached);
  Budget budget;
  for (const CanvasCommand& c : commands) TRY(budget.add(c));
  return {};
}

Status appendCopiedCommand(CanvasDisplayListScratch& scratch, Builder& builder, const CanvasCommand& command) {
  const CommandArenaSlices s = TRY(copyPayload(scratch.arenas, command));
  return append(builder, attachSlices(withoutSlices(command), scratch.arenas, s));
}

Status keepCanvasCommandSlices(CanvasDisplayListScratch& scratch, std::span<CanvasCommand> commands) {
  for (CanvasCommand& c : commands) {
    if (readsOnlyArenas(scratch.arenas, c)) continue;
    const CommandArenaSlices s = TRY(copyPayload(scratch.arenas, c));
    keepStoredFields(c);
    pointSlices(c, scratch.arenas, s);
  }
  return {};
}

DisplayListRebuildScratch& startDisplayListRebuild() {
  DisplayListRebuildScratch& scratch = LazyTls<DisplayListRebuildScratch>::get();
  startBuilder(scratch.builder, scratch.commands);
  clearDisplayListScratch(scratch.copied);
  resetFrameLabels(widgetRenderScratch());
  return scratch;
}

}  // namespace teskar
