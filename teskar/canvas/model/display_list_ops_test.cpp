#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/canvas/model/frame_profile.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace teskar {
namespace {

CanvasCommand command(CanvasCommandKind kind, std::uint64_t diff_id) {
  CanvasCommand c;
  c.kind = kind;
  c.diff_id = diff_id;
  return c;
}

TEST(DiffIdIndex, SkipsAnonymousAndStackCommandsAndRefusesRepeats) {
  const std::vector<CanvasCommand> commands = {
      command(CanvasCommandKind::fill_rect, 32), command(CanvasCommandKind::pop_clip, 0),
      command(CanvasCommandKind::push_opacity, 32), command(CanvasCommandKind::transform, 32),
      command(CanvasCommandKind::fill_rect, 0), command(CanvasCommandKind::draw_text, 17),
  };
  DiffIdIndex index;
  ASSERT_TRUE(buildDiffIdIndex(commands, index).has_value());
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[0].diff_id, 17u);
  EXPECT_EQ(index[0].command_index, 5u);
  EXPECT_EQ(index[1].diff_id, 32u);

  std::vector<CanvasCommand> repeated = commands;
  repeated.push_back(command(CanvasCommandKind::stroke_rect, 17));
  EXPECT_EQ(buildDiffIdIndex(repeated, index).error(), Error::DuplicateObjectId);
}

TEST(CanvasBounds, UnionOfOptionalRectangles) {
  EXPECT_FALSE(unionOptionalBounds(std::nullopt, std::nullopt).has_value());
  EXPECT_EQ(unionOptionalBounds(Rect{1, 2, 3, 4}, std::nullopt), (Rect{1, 2, 3, 4}));
  EXPECT_EQ(unionOptionalBounds(std::nullopt, Rect{1, 2, 3, 4}), (Rect{1, 2, 3, 4}));
  EXPECT_EQ(unionOptionalBounds(Rect{0, 0, 10, 10}, Rect{5, -5, 10, 10}), (Rect{0, -5, 15, 15}));
  CanvasCommand line = command(CanvasCommandKind::draw_line, 1);
  line.line_start = {10, 4};
  line.line_end = {2, 8};
  EXPECT_EQ(canvasCommandBounds(line), (Rect{2, 4, 8, 4}));
}

TEST(CopyDisplayList, EachArenaLimitIsChecked) {
  const auto storage = std::make_unique<RetainedDisplayList>();
  RetainedDisplayList& list = *storage;

  std::vector<CanvasCommand> too_many(kDisplayListCommandCapacity + 1, command(CanvasCommandKind::fill_rect, 0));
  EXPECT_EQ(copyCanvasDisplayList(list, too_many).error(), Error::CanvasCommandLimitReached);
  too_many.pop_back();
  EXPECT_TRUE(copyCanvasDisplayList(list, too_many).has_value());

  const std::vector<GradientStop> stops(kDisplayListGradientStopCapacity / 2 + 1);
  CanvasCommand gradient = command(CanvasCommandKind::fill_rect, 1);
  gradient.paint.kind = PaintKind::linear_gradient;
  gradient.paint.stops = stops;
  EXPECT_EQ(copyCanvasDisplayList(list, std::vector{gradient, gradient}).error(),
            Error::CanvasGradientStopLimitReached);
  gradient.paint.kind = PaintKind::solid;  // stops of a solid paint are not copied
  EXPECT_TRUE(copyCanvasDisplayList(list, std::vector{gradient, gradient}).has_value());

  const std::vector<PathElement> elements(kDisplayListPathElementCapacity + 1);
  CanvasCommand path = command(CanvasCommandKind::fill_path, 2);
  path.path = elements;
  EXPECT_EQ(copyCanvasDisplayList(list, std::vector{path}).error(), Error::CanvasPathElementLimitReached);

  const std::string text(kDisplayListTextBytes / 2 + 1, 'x');
  CanvasCommand run = command(CanvasCommandKind::draw_text, 3);
  run.text.text = text;
  EXPECT_EQ(copyCanvasDisplayList(list, std::vector{run, run}).error(), Error::CanvasTextTooLarge);
}

}  // namespace
}  // namespace teskar

namespace teskar {
namespace {

TEST(FrameProfile, RecordsOnlyWhileOnAndClearsCountersWhenSwitchedOn) {
  FrameProfile profile;
  recordFrameProfileNs(profile, FrameProfilePhase::emit, 5000);
  EXPECT_EQ(profile.totals[3], 0u);

  setFrameProfiling(profile, true);
  for (int i = 0; i < 130; ++i) recordFrameProfileNs(profile, FrameProfilePhase::emit, 2'000'999);
  recordFrameProfileNs(profile, FrameProfilePhase::interval, ~0ull);
  EXPECT_EQ(profile.totals[3], 130u);
  EXPECT_EQ(profile.filled[3], 128u);
  EXPECT_EQ(profile.next[3], 2u);
  EXPECT_EQ(profile.rings[3][0], 2000u);
  EXPECT_EQ(profile.rings[11][0], 0xFFFFFFFFu);

  setFrameProfiling(profile, true);  // already on: nothing changes
  EXPECT_EQ(profile.totals[3], 130u);
  setFrameProfiling(profile, false);
  recordFrameProfileNs(profile, FrameProfilePhase::emit, 1000);
  EXPECT_EQ(profile.totals[3], 130u);
  setFrameProfiling(profile, true);
  EXPECT_EQ(profile.totals[3], 0u);
  EXPECT_EQ(profile.filled[3], 0u);
  EXPECT_EQ(profile.next[3], 0u);
}

}  // namespace
}  // namespace teskar
