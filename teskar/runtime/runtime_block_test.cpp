/*
 * Checks two things: how a runtime block starts and how a window source record holds its texts.
 * The block tests create a runtime with a chosen fill, read its fields or page residency, and
 * destroy it at the end. Memory residency is asked of the kernel with mincore, so these tests need
 * a platform that offers that call. The source tests work on a heap-allocated RuntimeWindow and
 * compare what assign() stored with what view() gives back.
 */
#include "teskar/runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace teskar {
namespace {

// Resident bytes of the block's pages.
std::size_t residentBytes(const Runtime& runtime) {
  // Rounds up to whole pages: with 4096-byte pages, a block of 10000 bytes gives (10000 + 4095) /
  // 4096 = 3 entries. mincore writes one byte per page, so a shorter vector would be overrun.
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t pages = (sizeof(Runtime) + page - 1) / page;
  std::vector<unsigned char> map(pages);
  EXPECT_EQ(mincore(const_cast<Runtime*>(&runtime), sizeof(Runtime), map.data()), 0);
  std::size_t resident = 0;
  // The low bit of an entry tells whether the page is in memory. The other bits are masked off
  // because their meaning is not fixed.
  for (unsigned char entry : map) resident += (entry & 1u) * page;
  return resident;
}

TEST(RuntimeBlock, WithoutTheFillOnlyWhatInitialisationWritesIsResident) {
  auto created = createRuntime(RuntimeFill::none);
  ASSERT_TRUE(created);
  // The block must be larger than 64 MiB for the 4 MiB bound below to mean anything: at most a
  // sixteenth of it may have been touched.
  EXPECT_GT(sizeof(Runtime), std::size_t{64} << 20);
  EXPECT_LT(residentBytes(**created), std::size_t{4} << 20);
  EXPECT_EQ((**created).next_window_id, 2u);
  // Read after the residency check, since touching a page can itself bring it into memory. The
  // zero shows that neither a fill nor initialisation wrote to this slot.
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&(**created).windows[5])[0], 0);
  destroyRuntime(*created);

  auto filled = createRuntime(RuntimeFill::pattern);
  ASSERT_TRUE(filled);
  // The fill writes across the block, so its pages become resident. Half the size is asked for,
  // which tolerates pages the system has taken out again.
  EXPECT_GE(residentBytes(**filled), sizeof(Runtime) / 2);
  destroyRuntime(*filled);
}

TEST(RuntimeBlock, CreateGivesInitialValues) {
  auto created = createRuntime(RuntimeFill::pattern);
  ASSERT_TRUE(created);
  // The result wraps a pointer to the block: one star gives the pointer that destroyRuntime takes,
  // two give the block itself.
  Runtime& runtime = **created;
  EXPECT_EQ(runtime.window_count, 0u);
  EXPECT_EQ(runtime.view_count, 0u);
  EXPECT_EQ(runtime.web_view_count, 0u);
  EXPECT_EQ(runtime.shell_count, 0u);
  EXPECT_EQ(runtime.next_window_id, 2u);
  EXPECT_EQ(runtime.next_object_id, 1u);
  EXPECT_EQ(runtime.frame_number, 0u);
  EXPECT_EQ(runtime.dirty_count, 0u);
  EXPECT_EQ(runtime.dispatch_errors.count, 0u);
  EXPECT_EQ(runtime.dispatch_errors.total, 0u);
  EXPECT_FALSE(runtime.frame_needed);
  EXPECT_FALSE(runtime.propagate_dispatch_errors);
  EXPECT_FALSE(runtime.tracing_enabled);
  EXPECT_FALSE(runtime.automation_enabled);
  EXPECT_EQ(runtime.session_recorder, nullptr);
  EXPECT_TRUE(runtime.modules.empty());
  // Initialisation reaches the last of these slots too, although nothing is pending, unlike the
  // window slots checked next.
  EXPECT_EQ(runtime.pending_bridge_responses.slots[63].label.view(), "main");
  // Slots beyond the counts keep the allocation fill.
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&runtime.windows[0])[0], 0xAA);
  destroyRuntime(*created);
}

TEST(RuntimeBlock, ProfilingSwitchIsTheFrameProfiles) {
  auto created = createRuntime();
  ASSERT_TRUE(created);
  Runtime& runtime = **created;
  // Off after the allocation fill, and nothing is recorded while off.
  EXPECT_FALSE(profilingEnabled(runtime));
  recordFrameProfileNs(runtime.frame_profile, FrameProfilePhase::emit, 5000);
  // After a recorded phase the same field reads 1 further down, not 5000, so totals counts samples
  // and not nanoseconds.
  EXPECT_EQ(runtime.frame_profile.totals[static_cast<int>(FrameProfilePhase::emit)], 0u);

  setFrameProfiling(runtime.frame_profile, true);
  EXPECT_TRUE(profilingEnabled(runtime));
  recordFrameProfileNs(runtime.frame_profile, FrameProfilePhase::emit, 5000);
  EXPECT_EQ(runtime.frame_profile.totals[static_cast<int>(FrameProfilePhase::emit)], 1u);

  // Initialising again switches profiling off and drops the figures.
  initRuntime(runtime);
  // The block was switched on and held one sample, so both expectations fail if initRuntime leaves
  // the profile as it found it.
  EXPECT_FALSE(profilingEnabled(runtime));
  EXPECT_EQ(runtime.frame_profile.totals[static_cast<int>(FrameProfilePhase::emit)], 0u);
  destroyRuntime(*created);
}

TEST(RuntimeBlock, DirtyRectanglesStopAtEight) {
  auto created = createRuntime();
  ASSERT_TRUE(created);
  Runtime& runtime = **created;
  // The x values run from 0 to 8. The ninth call must neither raise the count past 8 nor replace
  // slot 7, which keeps x = 7 from the eighth call.
  for (int i = 0; i < 9; ++i) addDirtyRect(runtime, {float(i), 0, 1, 1});
  EXPECT_EQ(runtime.dirty_count, 8u);
  EXPECT_EQ(runtime.dirty_rects[7].x, 7);
  destroyRuntime(*created);
}

}  // namespace
}  // namespace teskar

namespace teskar {
namespace {

TEST(StoredWindowSource, KeepsTextsInsideItsRecordAndSurvivesAMove) {
  auto record = std::make_unique<RuntimeWindow>();
  WindowSource source;
  source.kind = WindowSourceKind::assets;
  source.text = "quor://app";
  source.has_assets = true;
  // In order: asset root, entry, origin, and the single-page fallback flag.
  source.assets = {"/bundle/frontend/dist", "index.html", "quor://app", true};
  ASSERT_TRUE(record->source.assign(source));

  // Copying and then freeing the first record stands for a move between table slots. Had the
  // record kept pointers instead of lengths, the view would now read freed memory.
  auto moved = std::make_unique<RuntimeWindow>(*record);
  record.reset();
  const WindowSource view = moved->source.view();
  EXPECT_EQ(view.kind, WindowSourceKind::assets);
  EXPECT_EQ(view.text, "quor://app");
  ASSERT_TRUE(view.has_assets);
  EXPECT_EQ(view.assets.asset_root, "/bundle/frontend/dist");
  EXPECT_EQ(view.assets.entry, "index.html");
  EXPECT_EQ(view.assets.origin, "quor://app");
  EXPECT_TRUE(view.assets.single_page_fallback);
  // Equal texts alone would not show where they live, so the first and last stored areas are also
  // checked to lie inside the new record's buffer.
  EXPECT_GE(view.text.data(), moved->source.buffer);
  EXPECT_LT(view.assets.origin.data(), moved->source.buffer + kWindowSourceBufferBytes);
}

TEST(StoredWindowSource, TooLargeTextsLeaveTheRecordAsItWas) {
  auto record = std::make_unique<RuntimeWindow>();
  WindowSource first;
  first.kind = WindowSourceKind::url;
  first.text = "https://example.com/";
  ASSERT_TRUE(record->source.assign(first));

  // Both strings are one byte over their limit. They are named locals because a WindowSource
  // borrows its texts, and the copies made in the loop below still point to them.
  const std::string big_text(kWindowSourceTextBytes + 1, 'h');
  const std::string big_entry(kWindowSourceAssetTextBytes + 1, 'e');
  WindowSource too_long_text;
  too_long_text.text = big_text;
  WindowSource too_long_entry;
  too_long_entry.kind = WindowSourceKind::assets;
  too_long_entry.has_assets = true;
  // The text of this source passes its own check, so the refusal has to come from the entry,
  // before anything is copied.
  too_long_entry.assets.entry = big_entry;
  for (const WindowSource& bad : {too_long_text, too_long_entry}) {
    const Status result = record->source.assign(bad);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), Error::WindowSourceTooLarge);
    EXPECT_EQ(record->source.view().kind, WindowSourceKind::url);
    EXPECT_EQ(record->source.view().text, "https://example.com/");
  }
  // Exactly at the limits is accepted.
  too_long_text.text = std::string_view(big_text).substr(1);
  EXPECT_TRUE(record->source.assign(too_long_text));
}

}  // namespace
}  // namespace teskar
