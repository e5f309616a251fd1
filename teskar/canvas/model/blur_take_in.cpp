#include "teskar/canvas/model/blur_take_in.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "teskar/base/lazy_tls.hpp"
#include "teskar/canvas/model/gpu_command.hpp"
#include "teskar/canvas/model/render_bounds.hpp"

namespace teskar {
namespace {

constexpr std::size_t kRegionRects = kPatchRectangleCapacity;
// The commands after a blur are searched in blocks of this many, each with
// the box of their bounds: a block whose box misses what the blur reads is
// passed over whole.
constexpr std::size_t kBlockCommands = 32;
constexpr std::size_t kBlocks = (kRenderCommandCapacity + kBlockCommands - 1) / kBlockCommands;
static_assert(kRenderCommandCapacity <= std::numeric_limits<std::uint16_t>::max() + std::size_t{1});

// A painter snaps a repaint out to whole pixels, and passes over a blur
// whose bounds as drawn miss the repaint so snapped: one point more holds
// that at backing scales of 1 and more.
constexpr float kPixelSlack = 1;

// The sides of a rectangle. Another meets it (touching edges included)
// when each side lies within reach of the other: its left edge not right
// of the other's right edge, its right edge not left of the other's left
// edge, and the same vertically. The rectangles of a repaint only grow, so
// a side within reach stays so.
enum Side : std::size_t { kLeft, kRight, kTop, kBottom, kSides };

struct Edges {
  float side[kSides];  // a NaN side reads as unbounded
};

float edgeOr(float edge, float unbounded) { return std::isnan(edge) ? unbounded : edge; }

Edges edgesOf(Rect r) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  return {{edgeOr(r.x, -kInfinity), edgeOr(r.x + r.width, kInfinity), edgeOr(r.y, -kInfinity),
           edgeOr(r.y + r.height, kInfinity)}};
}

bool withinReach(const Edges& e, Side side, const Rect& q) {
  switch (side) {
    case kLeft:
      return e.side[kLeft] <= q.x + q.width;
    case kRight:
      return e.side[kRight] >= q.x;
    case kTop:
      return e.side[kTop] <= q.y + q.height;
    default:
      return e.side[kBottom] >= q.y;
  }
}

bool meets(const Edges& e, const Rect& q) {
  return withinReach(e, kLeft, q) && withinReach(e, kRight, q) && withinReach(e, kTop, q) &&
         withinReach(e, kBottom, q);
}

struct Blur {
  Edges reach;   // what it reads, and where a painter runs it: its bounds as drawn and a pixel
  Edges writes;  // what it changes and a pixel
  BlurReach rects;
  std::uint32_t index;  // in the render list
};

// How far a blur has come towards being taken in without a change under
// it: the repaint meets where a painter runs it, and comes near what it
// changes.
enum : std::uint8_t { kMeetsRepaint = 1, kNearWrites = 2, kQueued = 4 };

using SideOrder = std::uint16_t[kSides][kRenderCommandCapacity];

struct BlurTakeInScratch {
  Blur blurs[kRenderCommandCapacity];
  // The blurs by each side of their reach and of what they change, the side
  // nearest a rectangle's far edge first: left and top edges ascending,
  // right and bottom edges descending.
  SideOrder reach_order;
  SideOrder writes_order;
  // How many sides of each blur lie within reach of each rectangle: of the
  // repaint, of its box and of the changes.
  std::uint8_t within_repaint[kRenderCommandCapacity][kRegionRects];
  std::uint8_t within_box[kRenderCommandCapacity][1];
  std::uint8_t within_changes[kRenderCommandCapacity][kRegionRects];
  std::uint8_t state[kRenderCommandCapacity];
  std::uint16_t queue[kRenderCommandCapacity];
  Rect changed[kRenderCommandCapacity];  // what each command changes (changedLater)
  Rect blocks[kBlocks];                   // the box of each block's; empty for none
};

// What a command drawn after a blur changes: a blur what it writes on the
// painter, any other command its bounds as drawn.
Rect changedLater(const RenderCommand& rc, CanvasFramePainter painter) {
  if (rc.command.kind == CanvasCommandKind::blur) return blurReach(rc, painter).writes;
  return standardizedRect(rc.bounds);
}

void sortSides(const Blur* blurs, std::size_t count, Edges Blur::*edges, SideOrder& order) {
  for (std::size_t side = 0; side < kSides; ++side) {
    std::uint16_t* o = order[side];
    for (std::size_t b = 0; b < count; ++b) o[b] = static_cast<std::uint16_t>(b);
    const bool ascending = side == kLeft || side == kTop;
    std::sort(o, o + count, [&](std::uint16_t a, std::uint16_t b) {
      const float ea = (blurs[a].*edges).side[side];
      const float eb = (blurs[b].*edges).side[side];
      return ascending ? ea < eb : ea > eb;
    });
  }
}

// The blurs coming within reach of the growing rectangles of one region,
// by one set of their edges: a cursor per rectangle and side walks the
// blurs sorted by that side.
template <std::size_t Rects>
class Watch {
 public:
  Watch(const Blur* blurs, std::size_t count, Edges Blur::*edges, const SideOrder& order,
        std::uint8_t (*within)[Rects])
      : blurs_(blurs), count_(count), edges_(edges), order_(order), within_(within) {}

  // Calls met(b) for each blur whose four sides have come within reach of
  // rectangle j since the last call for j.
  template <class Met>
  void advance(std::size_t j, const Rect& q, Met&& met) {
    for (std::size_t side = 0; side < kSides; ++side) {
      std::size_t& at = cursors_[j][side];
      const std::uint16_t* order = order_[side];
      while (at < count_ && withinReach(blurs_[order[at]].*edges_, static_cast<Side>(side), q)) {
        const std::uint16_t b = order[at++];
        if (++within_[b][j] == kSides) met(b);
      }
    }
  }

 private:
  const Blur* blurs_;
  std::size_t count_;
  Edges Blur::*edges_;
  const SideOrder& order_;
  std::uint8_t (*within_)[Rects];
  std::size_t cursors_[Rects][kSides] = {};
};

// One take-in over a region of at most kRegionRects growing rectangles:
// `count()`, `rect(j)`, `box()` and `add(rect)`. The changes that may lie
// under any blur grow by what each blur taken in changes.
template <class Region>
class TakeIn {
 public:
  TakeIn(std::span<const RenderCommand> commands, CanvasFramePainter painter, Region& region,
         const PatchChangesForBlurs& changes, BlurTakeInScratch& s)
      : commands_(commands), painter_(painter), region_(region), ordered_(changes.ordered), s_(s) {
    if (changes.anywhere != nullptr) changes_ = *changes.anywhere;
  }

  void run() {
    gather();
    if (count_ == 0) return;
    sortSides(s_.blurs, count_, &Blur::reach, s_.reach_order);
    sortSides(s_.blurs, count_, &Blur::writes, s_.writes_order);
    queueChangedAhead();
    Watch<kRegionRects> repaint(s_.blurs, count_, &Blur::reach, s_.reach_order, s_.within_repaint);
    Watch<1> box(s_.blurs, count_, &Blur::writes, s_.writes_order, s_.within_box);
    Watch<kRegionRects> changed(s_.blurs, count_, &Blur::reach, s_.reach_order, s_.within_changes);
    std::size_t head = 0;
    for (;;) {
      for (std::size_t j = 0; j < region_.count(); ++j) {
        repaint.advance(j, region_.rect(j), [&](std::uint16_t b) { mark(b, kMeetsRepaint); });
      }
      box.advance(0, region_.box(), [&](std::uint16_t b) { mark(b, kNearWrites); });
      for (std::size_t j = 0; j < changes_.count; ++j) {
        changed.advance(j, changes_.rects[j], [&](std::uint16_t b) { queue(b); });
      }
      if (head == tail_) return;
      take(s_.blurs[s_.queue[head++]]);
    }
  }

 private:
  // The blurs that change any pixel.
  void gather() {
    for (std::size_t i = 0; i < commands_.size(); ++i) {
      const RenderCommand& rc = commands_[i];
      if (rc.command.kind != CanvasCommandKind::blur) continue;
      const BlurReach reach = blurReach(rc, painter_);
      if (isEmptyRect(reach.writes)) continue;
      const Rect runs = outset(standardizedRect(rc.bounds), kPixelSlack);
      s_.blurs[count_] = {edgesOf(boundingBox(reach.reads, runs)), edgesOf(outset(reach.writes, kPixelSlack)), reach,
                          static_cast<std::uint32_t>(i)};
      std::fill(std::begin(s_.within_repaint[count_]), std::end(s_.within_repaint[count_]), std::uint8_t{0});
      std::fill(std::begin(s_.within_changes[count_]), std::end(s_.within_changes[count_]), std::uint8_t{0});
      s_.within_box[count_][0] = 0;
      s_.state[count_] = 0;
      ++count_;
    }
  }

  void queue(std::uint16_t b) {
    if (s_.state[b] & kQueued) return;
    s_.state[b] |= kQueued;
    s_.queue[tail_++] = b;
  }

  // A blur the repaint meets and comes near to is run again by a painter.
  void mark(std::uint16_t b, std::uint8_t reached) {
    s_.state[b] |= reached;
    if ((s_.state[b] & (kMeetsRepaint | kNearWrites)) == (kMeetsRepaint | kNearWrites)) queue(b);
  }

  // The blurs a change of the patch drawn ahead of them reaches: walking
  // the blurs in render order, the changes ahead of each join a region of
  // their own.
  void queueChangedAhead() {
    CanvasPacketPatchDirty ahead;
    std::size_t next[2] = {0, 0};
    const std::span<const CanvasPacketPatchChange> lists[2] = {ordered_.current, ordered_.retained};
    for (std::size_t b = 0; b < count_; ++b) {
      const Blur& blur = s_.blurs[b];
      for (std::size_t l = 0; l < 2; ++l) {
        while (next[l] < lists[l].size() && lists[l][next[l]].ahead_of <= blur.index) ahead.add(lists[l][next[l]++].rect);
      }
      if (std::any_of(ahead.rects, ahead.rects + ahead.count, [&](const Rect& q) { return meets(blur.reach, q); })) {
        queue(static_cast<std::uint16_t>(b));
      }
    }
  }

  // What the blur changes, and the pieces of what is drawn after it over
  // what it reads.
  void take(const Blur& blur) {
    region_.add(blur.rects.writes);
    changes_.add(blur.rects.writes);
    const Rect reads = blur.rects.reads;
    const std::size_t first = std::size_t{blur.index} + 1;
    const std::size_t n = commands_.size();
    if (!blocks_ready_) buildBlocks();
    for (std::size_t block = first / kBlockCommands; block * kBlockCommands < n; ++block) {
      if (!overlapsWithArea(s_.blocks[block], reads)) continue;
      const std::size_t end = std::min(n, (block + 1) * kBlockCommands);
      for (std::size_t i = std::max(first, block * kBlockCommands); i < end; ++i) {
        const Rect piece = intersectRects(s_.changed[i], reads);
        if (!isEmptyRect(piece)) region_.add(piece);
      }
    }
  }

  void buildBlocks() {
    blocks_ready_ = true;
    for (std::size_t block = 0; block * kBlockCommands < commands_.size(); ++block) {
      const std::size_t end = std::min(commands_.size(), (block + 1) * kBlockCommands);
      std::optional<Rect> box;
      for (std::size_t i = block * kBlockCommands; i < end; ++i) {
        const Rect changed = changedLater(commands_[i], painter_);
        s_.changed[i] = changed;
        if (!isEmptyRect(changed)) box = box ? boundingBox(*box, changed) : changed;
      }
      s_.blocks[block] = box.value_or(Rect{});
    }
  }

  std::span<const RenderCommand> commands_;
  CanvasFramePainter painter_;
  Region& region_;
  CanvasPacketPatchChanges ordered_;
  // The changes that may lie under any blur, and what the blurs taken in
  // change.
  CanvasPacketPatchDirty changes_;
  BlurTakeInScratch& s_;
  std::size_t count_ = 0;
  std::size_t tail_ = 0;
  bool blocks_ready_ = false;
};

struct BoxRegion {
  Rect box_rect;

  std::size_t count() const { return 1; }
  Rect rect(std::size_t) const { return box_rect; }
  Rect box() const { return box_rect; }
  void add(Rect r) { box_rect = boundingBox(box_rect, r); }
};

// A piece that a rectangle of the patch holds already is left out: adding
// it would grow the first rectangle it overlaps, which need not be that one.
struct PatchRegion {
  CanvasPacketPatchDirty& patch;

  std::size_t count() const { return patch.count; }
  Rect rect(std::size_t j) const { return patch.rects[j]; }
  Rect box() const { return patch.union_bounds.rect; }
  void add(Rect r) {
    const auto holds = [&](const Rect& q) {
      return q.x <= r.x && q.y <= r.y && r.x + r.width <= q.x + q.width && r.y + r.height <= q.y + q.height;
    };
    if (!std::any_of(patch.rects, patch.rects + patch.count, holds)) patch.add(r);
  }
};

bool anyBlur(std::span<const RenderCommand> commands) {
  return std::any_of(commands.begin(), commands.end(),
                     [](const RenderCommand& rc) { return rc.command.kind == CanvasCommandKind::blur; });
}

}  // namespace

std::optional<Rect> blursTakenIntoBox(std::span<const RenderCommand> commands, CanvasFramePainter painter,
                                      std::optional<Rect> dirty) {
  if (!dirty || isEmptyRect(*dirty) || !anyBlur(commands)) return dirty;
  BoxRegion region{standardizedRect(*dirty)};
  CanvasPacketPatchDirty anywhere;
  anywhere.add(region.box_rect);
  TakeIn<BoxRegion>(commands, painter, region, {&anywhere, {}}, LazyTls<BlurTakeInScratch>::get()).run();
  return region.box_rect;
}

void takeBlursIntoPatch(std::span<const RenderCommand> commands, CanvasFramePainter painter,
                        CanvasPacketPatchDirty& patch, const PatchChangesForBlurs& changes) {
  if (patch.count == 0 || !anyBlur(commands)) return;
  PatchRegion region{patch};
  TakeIn<PatchRegion>(commands, painter, region, changes, LazyTls<BlurTakeInScratch>::get()).run();
}

}  // namespace teskar
