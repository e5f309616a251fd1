#include "teskar/text/text_drawn_bounds.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "teskar/base/hash.hpp"
#include "teskar/base/lazy_tls.hpp"
#include "teskar/text/font_face.hpp"
#include "teskar/text/glyph_ink.hpp"
#include "teskar/text/model/text_measure_generation.hpp"
#include "teskar/text/model/text_measure_provider.hpp"
#include "teskar/text/surface_faces.hpp"
#include "teskar/text/text_layout.hpp"
#include "teskar/text/text_measure.hpp"

namespace teskar {
namespace {

// A text a surface lays out in a box reaches one part in 4096 past its
// advances: a platform adds the same advances in doubles and in its own
// order.
constexpr float kBoxReachScale = 1 + 1.0f / 4096;
// Points around the ink for positions rounded on their way to pixels.
constexpr float kInkSlack = 1.0f / 32;
// Points a box's height takes past its lines (⌈Hm + 1⌉).
constexpr float kBoxHeightSlack = 2;
constexpr double kRowFactor = 1.25;

// --- Reach of a box's layout -------------------------------------------------------

// Every character at the larger of its estimate and the surface's advance,
// a little more: the widths a surface lays a box out with are no larger.
// The context is the font id's TextFaces.
bool boxReachAdvances(void* context, std::uint64_t font_id, std::string_view text, std::span<float> out, float size) {
  if (out.size() < text.size()) return false;
  const InkTaker reader(*static_cast<const TextFaces*>(context), font_id, size, true);
  for (std::size_t at = 0; at < text.size();) {
    const FaceCharacter c = faceCharacterAt(text, at);
    const InkCharacter read = reader.read(c);
    out[at] = std::max(reader.drawnAdvance(read), read.estimate) * kBoxReachScale;
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(at) + 1, c.bytes - 1, 0.0f);
    at += c.bytes;
  }
  return true;
}

// --- Ink -------------------------------------------------------------------------

// The ink of a run's characters at `size`. `laid`: what the run's own lines
// take each character as, by byte (a character's width on its first byte),
// when a measurer laid them out; the estimates otherwise.
Ink inkOf(const TextRun& run, const TextFaces& faces, float size, std::optional<std::span<const float>> laid) {
  InkTaker taker(faces, run.font_id, size, !laid && run.glyphs.empty());
  const std::string_view text = run.text;
  for (std::size_t at = 0; at < text.size();) {
    const FaceCharacter c = faceCharacterAt(text, at);
    const InkCharacter read = taker.read(c);
    float laid_width = 0;
    if (!laid) {
      laid_width = read.estimate;
    } else {
      for (std::size_t k = at; k < at + c.bytes && k < laid->size(); ++k) laid_width += (*laid)[k];
    }
    taker.take(read, laid_width);
    at += c.bytes;
  }
  return taker.ink;
}

// --- The lists' memos of estimated texts' ink ----------------------------------------

// A list is planned again at every frame with mostly the texts it had: the
// ink of a text laid out by the estimates (a function of its faces, font
// id, size and bytes) is kept for the list's next plan, so that planning
// it again costs a hash and a comparison of its bytes. A list's memo has
// two tables, the previous plan's and this one's: a text is looked up in
// this plan's, then in the previous plan's, and kept in this plan's with a
// copy of its bytes. A table holds what one list can hold, so nothing a
// plan meets is given up before the next plan, however long or many its
// texts are; a text past a table's room is measured each time.
constexpr std::size_t kInkTableEntries = 2048;
constexpr std::size_t kInkTableSlots = 2 * kInkTableEntries;
constexpr std::size_t kInkTableBytes = std::size_t{256} * 1024;

// The records below have no initializers: a memo lies on fresh pages, all
// zero, and only the parts a plan uses are ever written.
struct InkMemoKey {
  const TextFaces* faces;
  std::uint64_t drawn_serial;
  std::uint64_t generation;
  std::uint64_t font_id;
  std::uint32_t size_bits;
  std::uint32_t length;
  std::uint64_t hash;  // of the bytes, font id and size

  bool operator==(const InkMemoKey&) const = default;
};

struct InkMemoEntry {
  InkMemoKey key;
  std::uint32_t text_at;  // where its bytes start in the table's bytes
  std::array<float, 8> ink;  // the Ink's bits
};
static_assert(sizeof(Ink) == sizeof(std::array<float, 8>));

struct InkTable {
  std::uint32_t entry_count;
  std::uint32_t byte_count;
  std::uint16_t slots[kInkTableSlots];  // an entry's index + 1; 0: free
  InkMemoEntry entries[kInkTableEntries];
  char bytes[kInkTableBytes];

  void clear() {
    if (entry_count == 0) return;
    entry_count = 0;
    byte_count = 0;
    std::memset(slots, 0, sizeof slots);
  }

  const InkMemoEntry* find(const InkMemoKey& key, std::string_view text) const {
    for (std::size_t at = key.hash % kInkTableSlots;; at = (at + 1) % kInkTableSlots) {
      if (slots[at] == 0) return nullptr;
      const InkMemoEntry& e = entries[slots[at] - 1];
      if (e.key == key && std::memcmp(bytes + e.text_at, text.data(), text.size()) == 0) return &e;
    }
  }

  // Keeps a text not in the table while it has room (at most half its slots
  // are taken, so a free one is always met).
  void keep(const InkMemoKey& key, std::string_view text, const Ink& ink) {
    if (entry_count == kInkTableEntries || text.size() > kInkTableBytes - byte_count) return;
    std::size_t at = key.hash % kInkTableSlots;
    while (slots[at] != 0) at = (at + 1) % kInkTableSlots;
    InkMemoEntry& e = entries[entry_count];
    e.key = key;
    e.text_at = byte_count;
    e.ink = std::bit_cast<std::array<float, 8>>(ink);
    std::memcpy(bytes + byte_count, text.data(), text.size());
    byte_count += static_cast<std::uint32_t>(text.size());
    slots[at] = static_cast<std::uint16_t>(++entry_count);
  }
};
static_assert(kInkTableEntries < 0xFFFF && kInkTableBytes <= 0xFFFFFFFF);

struct ListInkMemo {
  std::uint64_t list_id;
  std::uint64_t met;  // the thread's clock at its last plan; 0: never
  std::uint32_t now;  // the table of the plan under way (0 or 1)
  InkTable tables[2];

  // A plan starts: the last plan's table becomes the previous one, unless
  // that plan met no text (a frame left as it was), and this plan's is empty.
  void startPlan() {
    if (tables[now].entry_count == 0) return;
    now ^= 1;
    tables[now].clear();
  }
};

struct ListInkMemos {
  ListInkMemos() {}  // fresh pages are all zero: nothing to write
  std::uint64_t clock;
  ListInkMemo lists[kTextInkMemoLists];

  // The list's memo, else the one planned longest ago emptied for it.
  ListInkMemo& forList(std::uint64_t list_id) {
    ListInkMemo* taken = &lists[0];
    for (ListInkMemo& m : lists) {
      if (m.met != 0 && m.list_id == list_id) {
        taken = &m;
        break;
      }
      if (m.met < taken->met) taken = &m;
    }
    if (taken->met == 0 || taken->list_id != list_id) {
      taken->list_id = list_id;
      taken->tables[0].clear();
      taken->tables[1].clear();
    }
    taken->met = ++clock;
    return *taken;
  }
};

// The memo of the list whose plan is under way on this thread, if any.
thread_local ListInkMemo* planned_list = nullptr;
thread_local std::uint64_t ink_measures = 0;

std::uint64_t inkMemoHash(std::string_view text, std::uint64_t font_id, std::uint32_t size_bits) {
  return splitmix64Finalize(wyhash(text, font_id) ^ size_bits);
}

Ink measuredEstimatedInk(const TextRun& run, const TextFaces& faces, float size) {
  ++ink_measures;
  return inkOf(run, faces, size, std::nullopt);
}

// The ink of a run laid out by the estimates, through the planned list's memo.
Ink estimatedInkOf(const TextRun& run, const TextFaces& faces, float size) {
  if (planned_list == nullptr) return measuredEstimatedInk(run, faces, size);
  const std::string_view text = run.text;
  InkMemoKey key;
  key.faces = &faces;
  key.drawn_serial = faces.drawn->serial;
  key.generation = textMeasureGeneration().load(std::memory_order_relaxed);
  key.font_id = run.font_id;
  key.size_bits = std::bit_cast<std::uint32_t>(size);
  key.length = static_cast<std::uint32_t>(text.size());
  key.hash = inkMemoHash(text, key.font_id, key.size_bits);
  InkTable& now = planned_list->tables[planned_list->now];
  if (const InkMemoEntry* e = now.find(key, text)) return std::bit_cast<Ink>(e->ink);
  const InkMemoEntry* before = planned_list->tables[planned_list->now ^ 1].find(key, text);
  const Ink ink = before != nullptr ? std::bit_cast<Ink>(before->ink) : measuredEstimatedInk(run, faces, size);
  now.keep(key, text, ink);
  return ink;
}

Ink scaledInk(const Ink& em, float size) {
  return {em.left * size,  em.right_drawn * size, em.right_laid * size, em.above * size,
          em.below * size, em.widest * size,      0,                    em.excess * size};
}

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::uint64_t newlineLines(std::string_view text) {
  return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// How many lines a surface lays the text out in within a box `width` wide:
// at most as many as with every character at its reach.
std::uint64_t boxLineCount(const TextRun& run, const TextFaces& faces, float size, float width) {
  // The thread's advance cache keeps a text's reaches from frame to frame,
  // under the faces' record (a change of faces moves the generation).
  const TextMeasureProvider reach{const_cast<TextFaces*>(&faces), nullptr, &boxReachAdvances, 1};
  TextRun laid = run;
  laid.glyphs = {};
  laid.size = size;
  laid.options.measure = &reach;
  laid.options.max_width = width;
  laid.options.overflow = TextOverflow::visible;
  TextLineIterator lines = TextLineIterator::start(laid, laid.options);
  std::uint64_t count = 0;
  while (lines.next()) ++count;
  return count;
}

// Where the text's own lines are drawn: by the screenshot's renderer as laid
// out, and by a surface as one line or line by line at their places, each
// line no wider than its estimates and the excess. `bounds`, the text
// bounds, hold every line's place: its top `size` (the size laid out at)
// points above its baseline, its bottom a line height below its top and at
// least a quarter of the size below its baseline.
Rect laidInk(const Ink& ink, Rect bounds, float size, float line_height) {
  const float top = bounds.y - atLeastZero(ink.above - size);
  const float bottom = bounds.y + bounds.height + atLeastZero(ink.below - std::min(line_height - size, 0.25f * size));
  const float right = bounds.x + bounds.width + std::max(ink.right_laid, ink.excess + ink.right_drawn);
  return {bounds.x + ink.left, top, right - bounds.x - ink.left, bottom - top};
}

// A surface's box: the text wrapped and aligned anew in it, cut at its
// edges when the text does not wrap. `laid` holds the run's own lines.
Rect boxInk(const TextRun& run, const TextFaces& faces, const Ink& ink, float size, bool same_layout, Rect laid) {
  const TextLayoutOptions& o = run.options;
  const bool given_width = o.max_width > 0;
  const double width = textBoxWidth(size, ink.width * kBoxReachScale, o.max_width);
  const double row = textBoxRowHeight(size, o.line_height);
  const float line_height = textLineHeight(o.line_height, size);
  const float top = run.y - size;
  // A box as wide as the text holds each of its lines whole; a text that
  // does not wrap breaks only at its newlines.
  const bool breaks_at_newlines = o.wrap == TextWrap::none || !given_width || !std::isfinite(width);
  float height = 0;
  float bottom = 0;
  if (breaks_at_newlines || !same_layout) {
    const std::uint64_t count = breaks_at_newlines ? newlineLines(run.text)
                                                   : boxLineCount(run, faces, size, static_cast<float>(width));
    height = static_cast<float>(textBoxHeight(row, static_cast<double>(count) * line_height));
    bottom = run.y + static_cast<float>(count - 1) * line_height + ink.below;
  } else {
    // Laid out as the run's own lines are, in no more of them.
    height = std::max(static_cast<float>(row), laid.y + laid.height + kBoxHeightSlack - top);
    bottom = laid.y + laid.height;
  }
  const Rect box{run.x, top, static_cast<float>(width), height};
  const bool finite = std::isfinite(box.width) && std::isfinite(box.height);
  if (o.wrap == TextWrap::none && finite) return box;
  const float right = std::isfinite(box.width) ? std::max(box.width, ink.widest) : ink.width;
  const Rect lines{run.x + ink.left, run.y - ink.above, right + ink.right_drawn - ink.left,
                   bottom - (run.y - ink.above)};
  return finite ? boundingBox(box, lines) : lines;
}

}  // namespace

TextInkPlanScope::TextInkPlanScope(std::uint64_t list_id) : outer_(planned_list) {
  ListInkMemo& memo = LazyTls<ListInkMemos>::get().forList(list_id);
  memo.startPlan();
  planned_list = &memo;
}

TextInkPlanScope::~TextInkPlanScope() { planned_list = static_cast<ListInkMemo*>(outer_); }

std::uint64_t textInkMeasureCount() { return ink_measures; }

double textBoxWidth(double size, double single_line_width, double max_width) {
  if (max_width > 0) return max_width;
  return std::fmax(size, std::ceil(size + single_line_width));
}

double textBoxRowHeight(double size, double line_height) {
  const double natural = kRowFactor * size;
  return line_height > 0 ? std::fmax(line_height, natural) : natural;
}

double textBoxHeight(double row_height, double laid_out_height) {
  return std::fmax(row_height, std::ceil(laid_out_height + 1));
}

Rect textDrawnBounds(const TextRun& run, Rect text_bounds) {
  const float laid_size = textLayoutSize(run.size);
  if (!(laid_size > 0) || isEmptyRect(text_bounds)) return text_bounds;
  // A surface draws text at a size of at least 1; every reach grows with
  // the size, so the ink at that size holds the screenshot's too.
  const float size = std::max(laid_size, 1.0f);
  // The widths the run's own lines were laid out with: the estimates, or a
  // measurer's as far as the thread still holds them (it is not asked
  // again). Glyphs, a measurer's widths not held, or a size below 1 (a
  // surface draws larger) leave a line's text free to reach its whole width.
  const TextMeasureProvider* measure = textRunProvider(run);
  std::optional<std::span<const float>> laid_widths;
  if (measure != nullptr) laid_widths = cachedTextRunAdvances(measure, run.font_id, run.text, laid_size);
  const bool estimated = measure == nullptr && run.glyphs.empty();
  const TextFaces& faces = surfaceTextFaces(run.font_id);
  // A text of ASCII laid out by the estimates reaches what its font id's
  // ASCII characters reach, their estimates being as wide as their faces.
  const bool ascii = estimated && faces.ascii.excess == 0 && isAscii(run.text);
  Ink ink;
  if (ascii) {
    ink = scaledInk(faces.ascii, size);
    const bool given_width = run.options.max_width > 0 && std::isfinite(run.options.max_width);
    if (size != laid_size || (run.has_options != 0 && !given_width)) {
      ink.width = measureTextWidthForFont(nullptr, run.font_id, run.text, size);
    }
  } else {
    ink = estimated ? estimatedInkOf(run, faces, size)
                    : inkOf(run, faces, size, laid_widths.value_or(std::span<const float>{}));
  }
  if (run.has_options != 0 && textTruncatesLines(run.options)) {
    InkTaker taker(faces, run.font_id, size, estimated, ink);
    const InkCharacter ellipsis = taker.read(faceCharacterAt(kTextEllipsis, 0));
    taker.take(ellipsis, estimated ? ellipsis.estimate : 0.0f);
    taker.ink.width = ink.width;
    ink = taker.ink;
  }
  if (size != laid_size || !run.glyphs.empty() || (measure != nullptr && !laid_widths)) ink.excess = ink.width;
  const float line_height = textLineHeight(run.has_options != 0 ? run.options.line_height : 0, laid_size);
  const Rect laid = laidInk(ink, text_bounds, laid_size, line_height);
  Rect drawn = boundingBox(text_bounds, laid);
  if (run.has_options != 0 && !run.text.empty()) {
    // The run's own lines are the estimates' when nothing else places them,
    // and a box of the same width then breaks its lines where they break.
    const bool same_layout = estimated && size == laid_size && ink.excess == 0;
    drawn = boundingBox(drawn, boxInk(run, faces, ink, size, same_layout, laid));
  }
  const Rect out = outset(drawn, kInkSlack);
  return isFiniteRect(out) ? out : text_bounds;
}

}  // namespace teskar
