#include "teskar/canvas/model/frame_plan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "teskar/canvas/model/canvas_command_fixture.hpp"
#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/canvas/model/packet_patch.hpp"
#include "teskar/canvas/model/render_bounds.hpp"
#include "teskar/canvas/model/text_layout_plan.hpp"
#include "teskar/text/model/text_measure_provider.hpp"
#include "teskar/text/text_drawn_bounds.hpp"
#include "teskar/text/text_layout.hpp"

namespace teskar {
namespace {

using K = CanvasCommandKind;
using testing::fillRect;
using testing::makeCommand;

CanvasCommand pushClip(Rect r, std::uint64_t id = 0) {
  CanvasCommand c = makeCommand(K::push_clip, id);
  c.rect = r;
  return c;
}
CanvasCommand pushOpacity(float v) {
  CanvasCommand c = makeCommand(K::push_opacity);
  c.opacity = v;
  return c;
}
CanvasCommand transform(float a, float b, float c_, float d, float e, float f) {
  CanvasCommand c = makeCommand(K::transform);
  const float m[6] = {a, b, c_, d, e, f};
  std::copy(m, m + 6, c.transform);
  return c;
}

class FramePlan : public ::testing::Test {
 protected:
  Result<CanvasFrame> plan(const std::vector<CanvasCommand>& list, std::uint64_t revision = 1) {
    sources.display_list = list;
    sources.revision = revision;
    return planCanvasFrame(sources, inputs, *storage, canvasFrameScratch());
  }

  // A surface that holds the frame of `revision` planned from `previous` at
  // this size (its overrides are left to the test).
  void retain(std::uint64_t revision, const std::vector<CanvasCommand>& previous) {
    sources.retained_frame = false;
    const auto frame = plan(previous, revision);
    ASSERT_TRUE(frame);
    summarizeCanvasFrame(*frame, retained->summary);
    retained->planned_revision = revision;
    retained->width = inputs.width;
    retained->height = inputs.height;
    retained->scale = inputs.scale;
    sources.retained_frame = true;
    sources.retained = retained.get();
  }

  std::unique_ptr<CanvasFrameStorage> storage = std::make_unique<CanvasFrameStorage>();
  std::unique_ptr<CanvasRetainedFrame> retained = std::make_unique<CanvasRetainedFrame>();
  CanvasFramePlanSources sources;
  CanvasFrameInputs inputs{.frame_index = 10, .width = 100, .height = 100, .scale = 2};
};

TEST_F(FramePlan, InvisibleCommandsGiveNoRenderCommand) {
  const std::vector<CanvasCommand> list = {
      pushOpacity(0),     fillRect(1, {0, 0, 10, 10}), makeCommand(K::pop_opacity),
      pushClip({0, 0, 10, 10}), fillRect(2, {50, 50, 10, 10}), makeCommand(K::pop_clip),
      fillRect(4, {1, 1, 2, 2}), transform(0, 0, 0, 1, 0, 0), fillRect(3, {0, 0, 10, 10}),
  };
  const auto frame = plan(list);
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->pass.commands.size(), 1u);
  EXPECT_EQ(frame->pass.commands[0].key, 4u);
  EXPECT_EQ(frame->pass.commands[0].bounds, (Rect{1, 1, 2, 2}));
}

TEST_F(FramePlan, ClipsAreNormalisedTransformedAndIntersected) {
  const std::vector<CanvasCommand> list = {
      transform(1, 0, 0, 1, 5, 0), pushClip({10, 10, -10, -10}), pushOpacity(0.5f), pushOpacity(2),
      fillRect(1, {0, 0, 20, 20}),
  };
  const auto frame = plan(list);
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->pass.commands.size(), 1u);
  const RenderCommand& rc = frame->pass.commands[0];
  EXPECT_EQ(rc.clip, (Rect{5, 0, 10, 10}));
  EXPECT_EQ(rc.bounds, (Rect{5, 0, 10, 10}));
  EXPECT_EQ(rc.local_bounds, (Rect{0, 0, 20, 20}));
  EXPECT_EQ(rc.opacity, 0.5f);
  EXPECT_TRUE(frame->full_repaint);
  EXPECT_EQ(frame->dirty_bounds.rect, (Rect{0, 0, 100, 100}));
}

TEST_F(FramePlan, StacksHoldThirtyTwoEntries) {
  struct Case {
    CanvasCommand push, pop;
  } cases[] = {{pushClip({0, 0, 50, 50}), makeCommand(K::pop_clip)},
               {pushOpacity(1), makeCommand(K::pop_opacity)}};
  for (const Case& c : cases) {
    std::vector<CanvasCommand> list(32, c.push);
    list.push_back(fillRect(1, {0, 0, 5, 5}));
    ASSERT_TRUE(plan(list));
    EXPECT_EQ(storage->render_commands.size(), 1u);
    list.push_back(c.push);
    EXPECT_EQ(plan(list).error(), Error::RenderStackOverflow);
    EXPECT_EQ(plan({c.pop}).error(), Error::RenderStackUnderflow);
  }
}

TEST_F(FramePlan, BatchesPipelinesAndUploadsWithoutARetainedFrame) {
  CanvasCommand image = makeCommand(K::draw_image, 3);
  image.dst = {0, 0, 4, 4};
  image.image = 5;
  const std::vector<CanvasCommand> list = {fillRect(1, {0, 0, 5, 5}), fillRect(2, {5, 0, 5, 5}), image,
                                           fillRect(4, {0, 0, 5, 5})};
  const auto frame = plan(list);
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->pass.batches.size(), 3u);
  EXPECT_EQ(frame->pass.batches[0].count, 2u);
  EXPECT_EQ(frame->pass.batches[0].bounds, (Rect{0, 0, 10, 5}));
  ASSERT_EQ(frame->pass.pipelines.size(), 2u);
  ASSERT_EQ(frame->pass.pipeline_actions.size(), 2u);
  EXPECT_EQ(frame->pass.pipeline_actions[1].current, 1u);  // first batch drawing images
  for (const auto& a : frame->pass.pipeline_actions) EXPECT_EQ(a.action, CacheActionKind::upload);
  ASSERT_EQ(frame->images.actions.size(), 1u);
  EXPECT_EQ(frame->images.actions[0].action, CacheActionKind::upload);
  EXPECT_EQ(frame->pass.command_bounds.rect, (Rect{0, 0, 10, 5}));
}

TEST_F(FramePlan, UnchangedFrameShortcut) {
  const std::vector<CanvasCommand> list = {fillRect(1, {0, 0, 5, 5})};
  retain(1, list);
  retained->pipelines.push({{RenderPipelineKind::solid}, 9}, Error::NoSpaceLeft);
  auto frame = plan(list, 1);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->unchanged);
  EXPECT_TRUE(frame->pass.commands.empty());
  EXPECT_TRUE(frame->pass.pipeline_actions.empty());
  EXPECT_FALSE(frame->dirty_bounds.present);
  EXPECT_FALSE(frame->full_repaint);
  EXPECT_EQ(frame->display_list.size(), 1u);

  // Forced, or with an override in force, the list is planned again.
  inputs.force_full = 1;
  frame = plan(list, 1);
  EXPECT_TRUE(frame->full_repaint);
  inputs.force_full = 0;
  const RenderOverride extra{1, 0.5f, 1};
  inputs.extra_overrides = std::span(&extra, 1);
  frame = plan(list, 1);
  ASSERT_TRUE(frame);
  EXPECT_FALSE(frame->full_repaint);
  EXPECT_EQ(frame->pass.commands[0].opacity, 0.5f);
  EXPECT_EQ(frame->pass.pipeline_actions[0].action, CacheActionKind::retain);
  EXPECT_EQ(frame->dirty_bounds.rect, (Rect{0, 0, 5, 5}));
}

// Whether every cache action of every family of the frame is an upload.
bool everyFamilyUploads(const CanvasFrame& f) {
  bool all = true;
  const auto check = [&](const auto& actions) {
    for (const auto& a : actions) all = all && a.action == CacheActionKind::upload;
  };
  check(f.pass.pipeline_actions);
  check(f.path_geometries.actions);
  check(f.images.actions);
  check(f.layers.actions);
  check(f.resources.actions);
  check(f.visual_effects.actions);
  check(f.glyphs.actions);
  check(f.text_layouts.actions);
  return all;
}

template <class Identity, std::size_t N>
void makeResident(ResidentList<Identity, N>& resident, std::span<const CacheEntry<Identity>> entries) {
  resident.clear();
  for (const CacheEntry<Identity>& e : entries) (void)resident.push(e, Error::NoSpaceLeft);
}

// Texts in a font registered since the surface's frame was planned are
// repainted whole, and only those: a registration of a font no text uses
// repaints nothing (though the frame is no longer the unchanged one), and
// more registrations than the log keeps repaint every text.
TEST_F(FramePlan, TextsInAFontRegisteredAnewAreRepaintedWhole) {
  FontRegistrationLog log;
  sources.fonts = &log;
  CanvasCommand a = testing::drawText(1, "Alpha");
  a.text.font_id = 7;
  CanvasCommand b = testing::drawText(2, "Beta");
  b.text.font_id = 8;
  b.text.y = 60;
  const std::vector<CanvasCommand> list = {a, b};
  retain(1, list);
  const auto planAfter = [&](std::uint64_t registered_id, int times) {
    for (int i = 0; i < times; ++i) log.note(registered_id);
    auto frame = plan(list, 1);
    EXPECT_TRUE(frame);
    EXPECT_FALSE(frame->full_repaint);
    EXPECT_EQ(frame->font_registrations, log.count());
    return frame;
  };
  auto frame = planAfter(7, 1);
  EXPECT_FALSE(frame->unchanged);
  ASSERT_TRUE(frame->dirty_bounds.present);
  EXPECT_EQ(frame->dirty_bounds.rect, frame->pass.commands[0].bounds);
  retained->font_registrations = frame->font_registrations;
  EXPECT_TRUE(plan(list, 1)->unchanged);

  frame = planAfter(9, 1);
  EXPECT_FALSE(frame->unchanged);
  EXPECT_FALSE(frame->dirty_bounds.present);
  retained->font_registrations = frame->font_registrations;

  frame = planAfter(9, static_cast<int>(kFontRegistrationLogCapacity) + 1);
  ASSERT_TRUE(frame->dirty_bounds.present);
  EXPECT_EQ(frame->dirty_bounds.rect, boundingBox(frame->pass.commands[0].bounds, frame->pass.commands[1].bounds));
}

// A face registered anew may draw a text narrower than the face the
// surface's frame drew it in: the repaint covers each text in that font
// where that frame drew it (its bounds in the summary), as well as where it
// is drawn now, whether the list is the one the surface holds or one
// compared with it and planned as a patch of the surface's packet. A text
// the summary holds no id for repaints the whole surface.
TEST_F(FramePlan, TextsInAFontRegisteredAnewAreRepaintedWhereTheSurfaceDrewThemToo) {
  FontRegistrationLog log;
  sources.fonts = &log;
  inputs.painter = CanvasFramePainter::surface;
  const Rect wider{2, 0, 90, 30};  // where a wider face drew "Alpha"
  struct Case {
    const char* name;
    std::uint64_t text_id;
    bool recoloured;  // the fill, in a list of another revision
    bool whole;       // the whole surface repainted
  };
  const Case cases[] = {
      {"the list the surface holds", 1, false, false},
      {"a fill recoloured, as a patch", 1, true, false},
      {"a text without an id", 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CanvasCommand alpha = testing::drawText(c.text_id, "Alpha");
    alpha.text.font_id = 7;
    CanvasCommand beta = testing::drawText(3, "Beta");
    beta.text.font_id = 8;
    beta.text.y = 80;
    const auto list = [&](Color fill) { return std::vector<CanvasCommand>{fillRect(2, {60, 60, 10, 10}, fill), alpha, beta}; };
    sources.retained_frame = false;
    const std::vector<CanvasCommand> before = list({1, 0, 0, 1});
    const auto held = plan(before, 1);
    ASSERT_TRUE(held);
    summarizeCanvasFrame(*held, retained->summary);
    const auto packet = gatherCanvasPacketCurrentCommandsFromPlan(held->pass.commands, inputs.width, inputs.height,
                                                                  optionalOf(held->pass.command_bounds));
    ASSERT_TRUE(packet);
    retained->packet.clear();
    for (const CanvasPacketCommand& p : *packet) (void)retained->packet.push({p.key, p.fingerprint, p.bounds}, Error::NoSpaceLeft);
    retained->retained_packet = 1;
    retained->planned_revision = 1;
    retained->width = inputs.width;
    retained->height = inputs.height;
    retained->scale = inputs.scale;
    retained->font_registrations = log.count();
    sources.retained_frame = true;
    sources.retained = retained.get();
    if (c.text_id != 0) retained->summary[1].bounds = wider;

    log.note(7);
    const std::vector<CanvasCommand> now = list(c.recoloured ? Color{0, 0, 1, 1} : Color{1, 0, 0, 1});
    const auto frame = plan(now, c.recoloured ? 2 : 1);
    ASSERT_TRUE(frame);
    ASSERT_FALSE(frame->full_repaint);
    ASSERT_TRUE(frame->dirty_bounds.present);
    Rect expected = boundingBox(wider, frame->pass.commands[1].bounds);
    if (c.recoloured) expected = boundingBox(expected, frame->pass.commands[0].bounds);
    if (c.whole) expected = {0, 0, inputs.width, inputs.height};
    EXPECT_EQ(frame->dirty_bounds.rect, expected);
  }
}

TEST_F(FramePlan, ARecordWithoutTheRetainedFlagIsNotRead) {
  static constexpr PathElement kTriangle[] = {{PathVerb::move_to, {{0, 0}, {}, {}}},
                                              {PathVerb::line_to, {{9, 0}, {}, {}}},
                                              {PathVerb::line_to, {{0, 9}, {}, {}}}};
  static constexpr TextGlyph kGlyphs[] = {{.font_id = 1, .text_length = 1, .glyph_id = 3}};
  CanvasCommand image = makeCommand(K::draw_image, 3);
  image.dst = {0, 0, 4, 4};
  image.image = 5;
  const std::vector<CanvasCommand> list = {fillRect(1, {0, 0, 5, 5}), image, testing::fillPath(4, kTriangle),
                                           testing::drawText(6, "a", kGlyphs)};
  const auto first = plan(list, 1);
  ASSERT_TRUE(first);
  ASSERT_TRUE(everyFamilyUploads(*first));
  // The frame's lists live in the storage the next plan reuses.
  const std::size_t pipelines = first->pass.pipeline_actions.size();
  const std::size_t glyphs = first->glyphs.actions.size();
  ASSERT_GT(glyphs, 0u);
  // The surface holds exactly what the first frame planned, with an override
  // in force then.
  makeResident(retained->pipelines, first->pass.pipelines);
  makeResident(retained->path_geometries, first->path_geometries.entries);
  makeResident(retained->images, first->images.entries);
  makeResident(retained->layers, first->layers.entries);
  makeResident(retained->resources, first->resources.entries);
  makeResident(retained->visual_effects, first->visual_effects.entries);
  makeResident(retained->glyphs, first->glyphs.entries);
  makeResident(retained->text_layouts, first->text_layouts.entries);
  (void)retained->overrides.push(RenderOverride{1, 0.5f, 1}, Error::NoSpaceLeft);
  retain(1, list);

  // With the flag set the record counts: the solid pipeline is retained.
  auto frame = plan(list, 2);
  ASSERT_TRUE(frame);
  ASSERT_FALSE(frame->pass.pipeline_actions.empty());
  EXPECT_EQ(frame->pass.pipeline_actions[0].action, CacheActionKind::retain);
  EXPECT_FALSE(everyFamilyUploads(*frame));

  // With the flag clear the same record is not read: a full repaint where
  // every family uploads and nothing is evicted.
  sources.retained_frame = false;
  frame = plan(list, 2);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->full_repaint);
  EXPECT_TRUE(everyFamilyUploads(*frame));
  EXPECT_EQ(frame->pass.pipeline_actions.size(), pipelines);
  EXPECT_EQ(frame->images.actions.size(), 1u);
  EXPECT_EQ(frame->glyphs.actions.size(), glyphs);
  EXPECT_TRUE(frame->changes.empty());
}

TEST_F(FramePlan, ChangedListWithAnUnkeyedDrawingIsAFullRepaint) {
  retain(1, {fillRect(1, {0, 0, 5, 5})});
  const auto frame = plan({fillRect(1, {0, 0, 5, 5}), fillRect(0, {20, 20, 5, 5})}, 2);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->full_repaint);
  EXPECT_TRUE(frame->changes.empty());
  // The unchanged revision does not look at ids.
  const auto same = plan({fillRect(1, {0, 0, 5, 5}), fillRect(0, {20, 20, 5, 5})}, 1);
  EXPECT_FALSE(same->full_repaint);
}

TEST_F(FramePlan, ChangeListAndDirtyBounds) {
  const std::vector<CanvasCommand> before = {fillRect(1, {0, 0, 10, 10}), fillRect(2, {90, 90, 30, 30}),
                                             fillRect(3, {40, 40, 5, 5})};
  const std::vector<CanvasCommand> after = {fillRect(2, {95, 95, 30, 30}), fillRect(4, {-20, 10, 30, 5}),
                                            fillRect(3, {40, 40, 5, 5})};
  retain(1, before);
  auto frame = plan(after, 2);
  ASSERT_TRUE(frame);
  EXPECT_FALSE(frame->full_repaint);
  ASSERT_EQ(frame->changes.size(), 4u);
  const CanvasFrameChange& removed = frame->changes[0];
  EXPECT_EQ(removed.kind, CanvasFrameChangeKind::removed);
  EXPECT_EQ(removed.id, 1u);
  EXPECT_EQ(removed.previous, 0u);
  EXPECT_EQ(frame->changes[1].kind, CanvasFrameChangeKind::updated);
  EXPECT_EQ(frame->changes[1].bounds, (Rect{90, 90, 35, 35}));
  EXPECT_EQ(frame->changes[1].previous, 1u);
  EXPECT_EQ(frame->changes[1].current, 0u);
  EXPECT_EQ(frame->changes[2].kind, CanvasFrameChangeKind::inserted);
  EXPECT_EQ(frame->changes[3].kind, CanvasFrameChangeKind::updated);
  EXPECT_EQ(frame->dirty_bounds.rect, (Rect{0, 0, 100, 100}));  // (-20, 0, 145, 125) clipped

  inputs.width = inputs.height = 0;
  sources.view_frame = {};
  retain(1, before);
  frame = plan(after, 2);
  ASSERT_TRUE(frame);
  EXPECT_FALSE(frame->full_repaint);
  EXPECT_EQ(frame->dirty_bounds.rect, (Rect{-20, 0, 145, 125}));
}

// Commands recoloured, removed or inserted under a transform, a clip or an
// override: the change list and the dirty bounds hold where they are drawn,
// not their own untransformed bounds.
TEST_F(FramePlan, ChangesAreBoundedWhereTheCommandsAreDrawn) {
  inputs.width = 200;
  const CanvasCommand red = fillRect(1, {10, 10, 20, 20});
  const CanvasCommand green = fillRect(1, {10, 10, 20, 20}, {0, 1, 0, 1});
  const CanvasCommand right = transform(1, 0, 0, 1, 100, 0);
  const CanvasCommand twice = transform(2, 0, 0, 2, 0, 0);
  const CanvasCommand clip = pushClip({0, 0, 15, 15}, 5);
  const CanvasCommand pop = makeCommand(K::pop_clip);
  RenderOverride down;
  down.key = 1;
  down.has_transform = 1;
  down.transform[5] = 50;
  const struct {
    const char* name;
    std::vector<CanvasCommand> before, after;
    bool moved_down;  // an override in force in both frames
    std::size_t changes;
    Rect dirty;
  } cases[] = {
      {"translated, recoloured", {right, red}, {right, green}, false, 1, {110, 10, 20, 20}},
      {"scaled, recoloured", {twice, red}, {twice, green}, false, 1, {20, 20, 40, 40}},
      {"translated, removed", {right, red}, {right}, false, 1, {110, 10, 20, 20}},
      {"translated, inserted", {right}, {right, red}, false, 1, {110, 10, 20, 20}},
      // The clip as set, (100, 0, 15, 15), holds the rectangle as drawn.
      {"clipped under a transform", {right, clip, red, pop}, {right, clip, green, pop}, false, 2, {100, 0, 15, 15}},
      {"moved by an override", {red}, {green}, true, 1, {10, 60, 20, 20}},
  };
  for (const auto& c : cases) {
    inputs.extra_overrides = c.moved_down ? std::span(&down, 1) : std::span<const RenderOverride>();
    retain(1, c.before);
    retained->overrides.clear();
    if (c.moved_down) (void)retained->overrides.push(down, Error::NoSpaceLeft);
    const auto frame = plan(c.after, 2);
    ASSERT_TRUE(frame) << c.name;
    EXPECT_FALSE(frame->full_repaint) << c.name;
    ASSERT_EQ(frame->changes.size(), c.changes) << c.name;
    EXPECT_EQ(frame->dirty_bounds.rect, c.dirty) << c.name;
  }
}

// A render override of command `key`'s opacity: the frame repaints that
// command's bounds alone (the list is unchanged, so no change list).
RenderOverride fadeOf(std::uint64_t key) {
  RenderOverride o;
  o.key = key;
  o.has_opacity = 1;
  o.opacity = 0.5f;
  return o;
}

// A blur reads the pixels around those it changes: a repaint that meets
// what it reads (what it changes grown by its radius in device points and
// two points) takes in what it changes, and the pieces of what is drawn
// after it over what it reads, and what that meets in turn. What a blur
// changes depends on the painter: its bounds as drawn for any painter,
// (36, 36, 28, 28) here, and its rectangle alone for the surface's. A fill
// faded by an override under or beside the blur starts the repaint.
TEST_F(FramePlan, ARepaintThatMeetsABlurTakesInWhatItChangesAndWhatCoversWhatItReads) {
  using P = CanvasFramePainter;
  CanvasCommand blur = makeCommand(K::blur, 9);
  blur.rect = {40, 40, 20, 20};
  blur.radius = 4;
  CanvasCommand far_blur = blur;
  far_blur.diff_id = 10;
  far_blur.rect = {64, 40, 10, 10};
  far_blur.radius = 1;
  const CanvasCommand under = fillRect(1, {30, 45, 12, 10});
  const CanvasCommand above = fillRect(2, {62, 30, 10, 10});
  const CanvasCommand margin = fillRect(1, {34, 20, 1, 12});
  const struct {
    const char* name;
    P painter;
    std::vector<CanvasCommand> list;
    Rect dirty;
  } cases[] = {
      {"under the blur", P::any, {under, blur}, {30, 36, 34, 28}},
      {"under the blur, surface", P::surface, {under, blur}, {30, 40, 30, 20}},
      // The first blur takes in the piece of the second over what it reads
      // (up to 70, or 66 on the surface), which then meets the second.
      {"under two blurs", P::any, {under, blur, far_blur}, {30, 36, 45, 28}},
      {"under two blurs, surface", P::surface, {under, blur, far_blur}, {30, 40, 44, 20}},
      // (62, 30, 10, 10) drawn after the blur: on the surface its piece
      // (62, 34, 4, 6) over what the blur reads, (34, 34, 32, 32).
      {"drawn after it", P::any, {under, blur, above}, {30, 30, 40, 34}},
      {"drawn after it, surface", P::surface, {under, blur, above}, {30, 34, 36, 26}},
      // Drawn before the blur: nothing of it is taken in.
      {"drawn before it, surface", P::surface, {under, above, blur}, {30, 40, 30, 20}},
      // Within what any painter's blur reads, (30, 30, 40, 40), but not
      // within what the surface's reads.
      {"within its margin", P::any, {margin, blur}, {34, 20, 30, 44}},
      {"within its margin, surface", P::surface, {margin, blur}, {34, 20, 1, 12}},
  };
  const RenderOverride fade = fadeOf(1);
  for (const auto& c : cases) {
    inputs.painter = c.painter;
    inputs.extra_overrides = {};
    retain(1, c.list);
    inputs.extra_overrides = std::span(&fade, 1);
    const auto frame = plan(c.list, 1);
    ASSERT_TRUE(frame) << c.name;
    ASSERT_FALSE(frame->full_repaint) << c.name;
    EXPECT_EQ(frame->dirty_bounds.rect, c.dirty) << c.name;
  }
}

// Thirty blurs in a chain, each within reach of the next only, listed in
// any order: a fill faded at one end takes in every blur, and one beside
// none of them takes in none.
TEST_F(FramePlan, AChainOfBlursIsTakenInWholeInAnyOrder) {
  constexpr int kCount = 30;
  inputs.width = 300;
  inputs.height = 300;
  std::vector<CanvasCommand> chain;
  for (int i = 0; i < kCount; ++i) {
    CanvasCommand b = makeCommand(K::blur, 100 + static_cast<std::uint64_t>(i));
    b.rect = {6.0f * static_cast<float>(i), 5.0f * static_cast<float>(i), 4, 3};
    b.radius = 0.5f;
    chain.push_back(b);
  }
  std::vector<std::vector<CanvasCommand>> orders = {chain, {chain.rbegin(), chain.rend()}, {}};
  for (int i = 0; i < kCount; ++i) orders[2].push_back(chain[static_cast<std::size_t>((i * 7) % kCount)]);
  const struct {
    CanvasFramePainter painter;
    Rect dot;
    Rect dirty;
  } cases[] = {
      {CanvasFramePainter::surface, {0, 0, 1, 1}, {0, 0, 178, 148}},
      {CanvasFramePainter::any, {0, 0, 1, 1}, {0, 0, 178.5f, 148.5f}},
      {CanvasFramePainter::surface, {250, 10, 1, 1}, {250, 10, 1, 1}},
  };
  const RenderOverride fade = fadeOf(1);
  for (const auto& c : cases) {
    for (std::size_t o = 0; o < orders.size(); ++o) {
      std::vector<CanvasCommand> list = {fillRect(1, c.dot)};
      list.insert(list.end(), orders[o].begin(), orders[o].end());
      inputs.painter = c.painter;
      inputs.extra_overrides = {};
      retain(1, list);
      inputs.extra_overrides = std::span(&fade, 1);
      const auto frame = plan(list, 1);
      ASSERT_TRUE(frame);
      ASSERT_FALSE(frame->full_repaint);
      EXPECT_EQ(frame->dirty_bounds.rect, c.dirty) << "order " << o << " painter " << static_cast<int>(c.painter);
    }
  }
}

TEST_F(FramePlan, LongListsFindIdsThroughTheIndexAlike) {
  std::vector<CanvasCommand> before, after;
  for (std::uint64_t i = 1; i <= 150; ++i) before.push_back(fillRect(i, {0, 0, 1, 1}));
  for (std::uint64_t i = 100; i <= 250; ++i) after.push_back(fillRect(i, {0, 0, 1, 1}));
  retain(1, before);
  const auto frame = plan(after, 2);
  ASSERT_TRUE(frame);
  std::size_t kinds[3] = {};
  for (const CanvasFrameChange& c : frame->changes) ++kinds[static_cast<int>(c.kind)];
  EXPECT_EQ(kinds[static_cast<int>(CanvasFrameChangeKind::removed)], 99u);
  EXPECT_EQ(kinds[static_cast<int>(CanvasFrameChangeKind::updated)], 51u);
  EXPECT_EQ(kinds[static_cast<int>(CanvasFrameChangeKind::inserted)], 100u);
  EXPECT_EQ(frame->changes[99].previous, 99u);  // id 100 sat at position 99
}

// Long lists, where ids found at their own position take no probe: moved,
// repeated, removed and inserted ids give the changes a plain search gives
// (a repeated id matches its first position).
TEST_F(FramePlan, LongListsMatchMovedAndRepeatedIdsAsAPlainSearchDoes) {
  std::vector<CanvasCommand> before, after;
  for (std::uint64_t i = 1; i <= 120; ++i) before.push_back(fillRect(i, {float(i), 0, 1, 1}));
  before[70] = fillRect(30, {5, 5, 1, 1});  // id 30 twice, first at position 29
  after = before;
  std::swap(after[10], after[11]);                  // moved
  after[50] = fillRect(500, {0, 0, 1, 1});          // id 51 removed, 500 inserted
  after.push_back(fillRect(121, {0, 0, 2, 2}));     // inserted at the end
  struct Expected {
    CanvasFrameChangeKind kind;
    std::uint64_t id, previous, current;
  };
  std::vector<Expected> expected;
  for (std::size_t j = 0; j < before.size(); ++j) {
    const bool kept = std::ranges::any_of(after, [&](const CanvasCommand& c) { return c.diff_id == before[j].diff_id; });
    if (!kept) expected.push_back({CanvasFrameChangeKind::removed, before[j].diff_id, j, 0});
  }
  for (std::size_t i = 0; i < after.size(); ++i) {
    const auto first = std::ranges::find_if(before, [&](const CanvasCommand& c) { return c.diff_id == after[i].diff_id; });
    if (first == before.end()) {
      expected.push_back({CanvasFrameChangeKind::inserted, after[i].diff_id, 0, i});
    } else {
      expected.push_back({CanvasFrameChangeKind::updated, after[i].diff_id,
                          static_cast<std::uint64_t>(first - before.begin()), i});
    }
  }
  retain(1, before);
  const auto frame = plan(after, 2);
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->changes.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const CanvasFrameChange& c = frame->changes[k];
    EXPECT_EQ(c.kind, expected[k].kind) << k;
    EXPECT_EQ(c.id, expected[k].id) << k;
    EXPECT_EQ(c.previous, expected[k].previous) << k;
    EXPECT_EQ(c.current, expected[k].current) << k;
  }
  EXPECT_EQ(frame->changes[1 + 70].previous, 29u);  // the second id 30 matches the first
}

TEST_F(FramePlan, TheChangeListHolds4097Entries) {
  std::vector<CanvasCommand> before;
  for (std::uint64_t i = 1; i <= kDisplayListCommandCapacity; ++i) before.push_back(fillRect(i, {0, 0, 1, 1}));
  // Clipped away, so that the render list stays empty.
  std::vector<CanvasCommand> after = {pushClip({0, 0, 0, 0}, 50000)};
  for (std::uint64_t i = 0; i < 2048; ++i) after.push_back(fillRect(10000 + i, {0, 0, 1, 1}));
  retain(1, before);
  const auto full = plan(after, 2);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->changes.size(), kChangeCapacity);
  after.push_back(fillRect(90000, {0, 0, 1, 1}));
  EXPECT_EQ(plan(after, 2).error(), Error::DiffListFull);
}

TEST_F(FramePlan, AnimationOverridesAndTheirDirtyBounds) {
  CanvasRenderAnimation fade;
  fade.key = 1;
  fade.opacity_from = {0, 1};
  fade.opacity_to = {0.25f, 1};
  const AnimationDirtyBounds painted[] = {{1, {60, 60, 10, 10}, 1}, {2, {80, 80, 5, 5}, 1}};
  sources.animations = std::span(&fade, 1);
  sources.animation_dirty = painted;
  const std::vector<CanvasCommand> list = {fillRect(1, {0, 0, 10, 10})};
  retain(1, list);
  const auto frame = plan(list, 1);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->pass.commands[0].opacity, 0.25f);
  EXPECT_EQ(frame->overrides.size(), 1u);
  // The command's own bounds and key 1's painted bounds; key 2 has no override.
  EXPECT_EQ(frame->dirty_bounds.rect, (Rect{0, 0, 70, 70}));
}

// A measurer without an advance table: the text layer asks it for every
// width it needs, never from a cache, so its calls count the layouts.
float countingMeasure(void* context, std::uint64_t, std::string_view text, float size) {
  ++*static_cast<std::uint64_t*>(context);
  return static_cast<float>(text.size()) * size * 0.5f;
}

TEST_F(FramePlan, EachTextIsMeasuredOncePerPlan) {
  std::uint64_t calls = 0;
  const TextMeasureProvider measurer{&calls, &countingMeasure, nullptr};
  CanvasCommand text = testing::drawText(7, "several words that wrap over a few lines");
  text.text.has_options = 1;
  text.text.options = {&measurer, 60, 18, TextWrap::word};
  // One bounds query and one layout of the run.
  const std::optional<Rect> bounds = textBounds(text.text);
  TextLine lines[32];
  ASSERT_TRUE(layoutTextRunPlan(text.text, text.text.options, lines));
  const std::uint64_t once = calls;
  ASSERT_GT(once, 0u);

  const std::vector<CanvasCommand> before = {pushClip({0, 0, 100, 100}, 3), text, fillRect(1, {0, 0, 5, 5}),
                                             makeCommand(K::pop_clip)};
  calls = 0;
  auto frame = plan(before, 1);
  ASSERT_TRUE(frame);
  EXPECT_EQ(calls, once);
  // The clip, the text and the rectangle, the text as drawn within the clip.
  const Rect drawn = intersectRects(textDrawnBounds(text.text, *bounds), {0, 0, 100, 100});
  ASSERT_EQ(frame->drawn_bounds.size(), 3u);
  EXPECT_EQ(optionalOf(frame->drawn_bounds[1]), drawn);

  // Against a held frame the unmatched-id check and the change list take
  // the same bounds again.
  retain(1, before);
  std::vector<CanvasCommand> after = before;
  after[2].rect.width = 9;
  calls = 0;
  frame = plan(after, 2);
  ASSERT_TRUE(frame);
  EXPECT_FALSE(frame->full_repaint);
  ASSERT_EQ(frame->changes.size(), 3u);
  EXPECT_EQ(frame->changes[1].bounds, drawn);
  EXPECT_EQ(calls, once);
}

TEST_F(FramePlan, TextBudgetsFailWithTheirWarnings) {
  // More runs than the budget: the layout step refuses the 2049th. (A frame
  // plan meets the resource list's limit of 2048 first.)
  std::vector<CanvasCommand> texts(kTextLayoutPlanCapacity + 1, testing::drawText(0, "a"));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(planTextLayouts(texts, inputs.default_text_layout, canvasFrameScratch()).error(),
            Error::TextLayoutPlanListFull);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "warning(quor_canvas_frame): " + std::string(kTextLayoutPlanBudgetWarning) + "\n");
  texts.pop_back();
  EXPECT_TRUE(planTextLayouts(texts, inputs.default_text_layout, canvasFrameScratch()));
  EXPECT_EQ(canvasFrameScratch().line_count, kTextLayoutPlanCapacity);

  const std::string lines(kTextLayoutLineCapacity + 1, '\n');
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(plan({testing::drawText(0, lines)}).error(), Error::TextLayoutLineListFull);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "warning(quor_canvas_frame): " + std::string(kTextLayoutLineBudgetWarning) + "\n");
}

TEST_F(FramePlan, FirstErrorOfTheStepOrderWins) {
  // Both the render stack and the override list would fail: overrides come first.
  std::vector<RenderOverride> extras(kRenderOverrideCapacity + 1);
  for (std::size_t i = 0; i < extras.size(); ++i) extras[i].key = i + 1;
  inputs.extra_overrides = extras;
  EXPECT_EQ(plan({makeCommand(K::pop_clip)}).error(), Error::RenderOverrideListFull);
}

// A wrapped text of 80 lines inside a clip that holds only its seventieth
// line: the text's bounds cover every line, so the plan keeps it.
TEST_F(FramePlan, ALongWrappedTextIsKeptWhileOneOfItsLinesIsInsideTheClip) {
  std::string text;
  for (int i = 0; i < 80; ++i) text += "line" + std::to_string(i) + " ";
  CanvasCommand run = testing::drawText(7, text);
  run.text.has_options = 1;
  run.text.options = {.max_width = 50, .wrap = TextWrap::word};
  std::vector<TextLine> lines(100);
  const auto laid = layoutTextRunPlan(run.text, run.text.options, lines);
  ASSERT_TRUE(laid);
  ASSERT_EQ(laid->lines.size(), 80u);
  const TextLine& seventieth = laid->lines[69];
  inputs.height = 2000;
  const auto frame = plan({pushClip({0, seventieth.y + 2, 100, seventieth.height - 4}), run,
                           makeCommand(K::pop_clip)});
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->pass.commands.size(), 1u);
  EXPECT_EQ(frame->pass.commands[0].key, 7u);
  EXPECT_GE(frame->pass.commands[0].local_bounds.height, 80 * seventieth.height);
}

}  // namespace
}  // namespace teskar
