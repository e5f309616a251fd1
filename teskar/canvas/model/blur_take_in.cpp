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

// The sides of what a blur reads. The area meets a rectangle of the
// repaint (touching edges included) when each side lies within reach of
// it: its left edge not right of the rectangle's right edge, its right edge
// not left of the rectangle's left edge, and the same vertically. A
// rectangle of the repaint only grows, so a side within reach stays so.
enum Side : std::size_t { kLeft, kRight, kTop, kBottom, kSides };

struct Blur {
  float edges[kSides];  // of what it reads; a NaN edge reads as unbounded
  BlurReach reach;
  std::uint32_t index;  // in the render list
};

struct BlurTakeInScratch {
  Blur blurs[kRenderCommandCapacity];
  // The blurs by each side, the side nearest the repaint's far edge first:
  // left and top edges ascending, right and bottom edges descending.
  std::uint16_t order[kSides][kRenderCommandCapacity];
  // How many sides of each blur lie within reach of each rectangle.
  std::uint8_t sides_within[kRenderCommandCapacity][kRegionRects];
  bool queued[kRenderCommandCapacity];
  std::uint16_t queue[kRenderCommandCapacity];
  Rect changed[kRenderCommandCapacity];  // what each command changes (changedLater)
  Rect blocks[kBlocks];                   // the box of each block's; empty for none
};

float edgeOr(float edge, float unbounded) { return std::isnan(edge) ? unbounded : edge; }

Blur blurOf(BlurReach reach, std::size_t index) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  const Rect& r = reach.reads;
  return {{edgeOr(r.x, -kInfinity), edgeOr(r.x + r.width, kInfinity), edgeOr(r.y, -kInfinity),
           edgeOr(r.y + r.height, kInfinity)},
          reach,
          static_cast<std::uint32_t>(index)};
}

bool withinReach(const Blur& b, Side side, const Rect& q) {
  switch (side) {
    case kLeft:
      return b.edges[kLeft] <= q.x + q.width;
    case kRight:
      return b.edges[kRight] >= q.x;
    case kTop:
      return b.edges[kTop] <= q.y + q.height;
    default:
      return b.edges[kBottom] >= q.y;
  }
}

// What a command drawn after a blur changes: a blur what it writes on the
// painter, any other command its bounds as drawn.
Rect changedLater(const RenderCommand& rc, CanvasFramePainter painter) {
  if (rc.command.kind == CanvasCommandKind::blur) return blurReach(rc, painter).writes;
  return standardizedRect(rc.bounds);
}

// One take-in over a region of at most kRegionRects growing rectangles:
// `count()`, `rect(j)` and `add(rect)`.
template <class Region>
class TakeIn {
 public:
  TakeIn(std::span<const RenderCommand> commands, CanvasFramePainter painter, Region& region,
         BlurTakeInScratch& s)
      : commands_(commands), painter_(painter), region_(region), s_(s) {}

  void run() {
    gather();
    if (count_ == 0) return;
    for (std::size_t side = 0; side < kSides; ++side) sortSide(static_cast<Side>(side));
    std::size_t head = 0;
    for (;;) {
      for (std::size_t j = 0; j < region_.count(); ++j) advance(j);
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
      s_.blurs[count_] = blurOf(reach, i);
      std::fill(std::begin(s_.sides_within[count_]), std::end(s_.sides_within[count_]), std::uint8_t{0});
      s_.queued[count_] = false;
      ++count_;
    }
  }

  void sortSide(Side side) {
    std::uint16_t* order = s_.order[side];
    for (std::size_t b = 0; b < count_; ++b) order[b] = static_cast<std::uint16_t>(b);
    const bool ascending = side == kLeft || side == kTop;
    std::sort(order, order + count_, [&](std::uint16_t a, std::uint16_t b) {
      const float ea = s_.blurs[a].edges[side];
      const float eb = s_.blurs[b].edges[side];
      return ascending ? ea < eb : ea > eb;
    });
  }

  // Queues the blurs that now meet rectangle j.
  void advance(std::size_t j) {
    const Rect q = region_.rect(j);
    for (std::size_t side = 0; side < kSides; ++side) {
      std::size_t& at = cursors_[j][side];
      const std::uint16_t* order = s_.order[side];
      while (at < count_ && withinReach(s_.blurs[order[at]], static_cast<Side>(side), q)) {
        const std::uint16_t b = order[at++];
        if (++s_.sides_within[b][j] < kSides || s_.queued[b]) continue;
        s_.queued[b] = true;
        s_.queue[tail_++] = b;
      }
    }
  }

  // What the blur changes, and the pieces of what is drawn after it over
  // what it reads.
  void take(const Blur& blur) {
    region_.add(blur.reach.writes);
    const Rect reads = blur.reach.reads;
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
  BlurTakeInScratch& s_;
  std::size_t count_ = 0;
  std::size_t tail_ = 0;
  std::size_t cursors_[kRegionRects][kSides] = {};
  bool blocks_ready_ = false;
};

struct BoxRegion {
  Rect box;

  std::size_t count() const { return 1; }
  Rect rect(std::size_t) const { return box; }
  void add(Rect r) { box = boundingBox(box, r); }
};

// A piece that a rectangle of the patch holds already is left out: adding
// it would grow the first rectangle it overlaps, which need not be that one.
struct PatchRegion {
  CanvasPacketPatchDirty& patch;

  std::size_t count() const { return patch.count; }
  Rect rect(std::size_t j) const { return patch.rects[j]; }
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
  TakeIn<BoxRegion>(commands, painter, region, LazyTls<BlurTakeInScratch>::get()).run();
  return region.box;
}

void takeBlursIntoPatch(std::span<const RenderCommand> commands, CanvasFramePainter painter,
                        CanvasPacketPatchDirty& patch) {
  if (patch.count == 0 || !anyBlur(commands)) return;
  PatchRegion region{patch};
  TakeIn<PatchRegion>(commands, painter, region, LazyTls<BlurTakeInScratch>::get()).run();
}

}  // namespace teskar
