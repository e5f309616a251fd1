/*
 * Exercises the recording platform through the table that code under test would receive. Each test
 * scripts a RecordingPlatform, takes its table with services() or platform(), calls slots with the
 * table's own context, then compares the answers and the JSON records left behind. Feature tests
 * vary only which slots are present, call tests vary errors and fills, and one test drives the
 * closeView helper. Slot presence is fixed when a table is taken, while an error set later still
 * reaches a table already in hand.
 */
#include "tests/support/recording_platform.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <thread>

namespace teskar::testing {
namespace {

// Casts each index below kPlatformFeatureCount, so it relies on the enumerators running from 0
// without gaps.
std::vector<PlatformFeature> allFeatures() {
  std::vector<PlatformFeature> out;
  for (std::size_t i = 0; i < kPlatformFeatureCount; ++i) out.push_back(static_cast<PlatformFeature>(i));
  return out;
}

// Clears presence before setting the listed slots, so one recorder can serve several cases without
// slots carrying over. Errors and fills set earlier are not reset here.
Platform platformWith(RecordingPlatform& rec, std::initializer_list<PlatformSlot> slots) {
  rec.setAllPresent(false);
  for (auto slot : slots) rec.setPresent(slot, true);
  return rec.platform();
}

TEST(RecordingPlatformFeatures, NoSlotsAnswersFalseForAll) {
  RecordingPlatform rec(false);
  auto platform = rec.platform();
  for (auto feature : allFeatures()) EXPECT_FALSE(platform.supports(feature)) << platformFeatureName(feature);
}

TEST(RecordingPlatformFeatures, OnlyClipboardTextSlots) {
  RecordingPlatform rec;
  auto platform = platformWith(rec, {PlatformSlot::readClipboard, PlatformSlot::writeClipboard});
  EXPECT_TRUE(platform.supports(PlatformFeature::clipboard_text));
  EXPECT_FALSE(platform.supports(PlatformFeature::clipboard_rich_data));
  // The two text slots must switch on nothing else, so every other feature is checked too.
  for (auto feature : allFeatures()) {
    if (feature != PlatformFeature::clipboard_text) {
      EXPECT_FALSE(platform.supports(feature)) << platformFeatureName(feature);
    }
  }
}

TEST(RecordingPlatformFeatures, FourFeaturesAreNeverAnsweredFromSlots) {
  RecordingPlatform rec(true);
  auto platform = rec.platform();
  for (auto feature : allFeatures()) {
    // With all slots present, the remaining features must answer true. A new feature that no slot
    // rule turns on therefore fails here until it is added to this list.
    bool never = feature == PlatformFeature::file_drops || feature == PlatformFeature::app_activation_events ||
                 feature == PlatformFeature::gpu_surfaces || feature == PlatformFeature::audio_spectrum;
    EXPECT_EQ(platform.supports(feature), !never) << platformFeatureName(feature);
  }
  // A feature hook answers them instead.
  platform.supportsFeature = [](void*, PlatformFeature) { return true; };
  EXPECT_TRUE(platform.supports(PlatformFeature::file_drops));
}

// Covers rules met by either of two slots (main_webview), rules needing a whole set, and near
// misses. Credentials, for example, stays false with set and get, and turns true once
// deleteCredential joins them. A slot may also serve one feature but not its neighbour:
// audioLoadUrl alone gives streaming, not playback.
TEST(RecordingPlatformFeatures, SlotRulesTable) {
  using S = PlatformSlot;
  using F = PlatformFeature;
  struct Case {
    F feature;
    // The backing arrays live as long as `cases` because the rows are initialised in place. A Case
    // copied elsewhere would not keep its list alive.
    std::initializer_list<S> slots;
    bool expected;
  };
  const Case cases[] = {
      {F::main_webview, {S::loadWindowWebView}, true},
      {F::main_webview, {S::loadWebView}, true},
      {F::child_webviews, {S::createView}, false},
      {F::native_control_commands, {S::createView}, true},
      {F::dialogs, {S::showMessageDialog}, true},
      {F::clipboard_rich_data, {S::readClipboardData}, false},
      {F::clipboard_rich_data, {S::readClipboardData, S::writeClipboardData}, true},
      {F::recent_documents, {S::clearRecentDocuments}, true},
      {F::credentials, {S::setCredential, S::getCredential}, false},
      {F::credentials, {S::setCredential, S::getCredential, S::deleteCredential}, true},
      {F::gpu_surfaces, {S::presentGpuSurfacePacket, S::requestGpuSurfaceFrame}, false},
      {F::gpu_surface_scroll_drivers, {S::setGpuSurfaceScrollDrivers}, true},
      {F::view_surface_adoption, {S::adoptViewSurface}, true},
      {F::audio_playback, {S::audioLoadUrl}, false},
      {F::audio_streaming, {S::audioLoadUrl}, true},
  };
  RecordingPlatform rec;
  for (const auto& c : cases) {
    auto platform = platformWith(rec, c.slots);
    EXPECT_EQ(platform.supports(c.feature), c.expected) << platformFeatureName(c.feature);
  }
}

TEST(RecordingPlatformCalls, RecordsSlotNameAndArgumentsAsJson) {
  RecordingPlatform rec;
  auto s = rec.services();
  PlatformWindowOptions options;
  options.id = 3;
  options.label = "inspector";
  options.title = "Say \"hi\"";
  // Exactly representable in binary, so the expected JSON can hold 400.5 with no rounding digits.
  options.width = 400.5f;
  options.height = 300;
  options.resizable = true;
  auto created = s.createWindow(s.context, options);
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(created->id, 3u);
  EXPECT_EQ(created->label, "inspector");
  EXPECT_TRUE(created->open);
  ASSERT_TRUE(s.emitWindowEvent(s.context, 3, "resize", "{}").has_value());

  ASSERT_EQ(rec.calls().size(), 2u);
  EXPECT_EQ(rec.calls()[0].json(),
            R"({"slot":"createWindow","args":[{"id":3,"label":"inspector","title":"Say \"hi\"","x":0,"y":0,)"
            R"("width":400.5,"height":300,"min_content_width":0,"min_content_height":0,"resizable":true,)"
            R"("restore_frame":false,"reserved_flag":false,"title_bar_style":0,"show_policy":0}]})");
  // The payload is recorded as a JSON string, quotes included, not as a nested object. The context
  // argument is left out.
  EXPECT_EQ(rec.calls()[1].json(), R"({"slot":"emitWindowEvent","args":[3,"resize","{}"]})");
  EXPECT_EQ(rec.callNames(), (std::vector<std::string_view>{"createWindow", "emitWindowEvent"}));
}

TEST(RecordingPlatformCalls, FailsWithTheGivenError) {
  RecordingPlatform rec;
  rec.failWith(PlatformSlot::focusView, Error::UnsupportedViewFocus);
  auto s = rec.services();
  auto status = s.focusView(s.context, 1, "side");
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), Error::UnsupportedViewFocus);
  // The failed call is still recorded.
  ASSERT_EQ(rec.callsOf(PlatformSlot::focusView).size(), 1u);
  // Each argument is JSON text, so the number is bare and the label keeps its quotes.
  EXPECT_EQ(rec.callsOf(PlatformSlot::focusView)[0].args, (std::vector<std::string>{"1", "\"side\""}));
}

// Frame requests may come from other threads; each is counted and recorded,
// and a set error is answered to every one.
TEST(RecordingPlatformCalls, FrameRequestsCountAcrossThreads) {
  RecordingPlatform rec;
  rec.failWith(PlatformSlot::requestGpuSurfaceFrame, Error::UnsupportedService);
  const PlatformServices s = rec.services();
  std::vector<std::thread> threads;
  std::atomic<int> errors{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        const Status answer = s.requestGpuSurfaceFrame(s.context, 1, "canvas");
        // Counted atomically in the threads and checked once after they finish, so one expectation
        // covers all the answers.
        if (!answer && answer.error() == Error::UnsupportedService) ++errors;
      }
    });
  }
  // Joining first means no thread can still be appending when the records are read. Four threads
  // of 200 calls give the 800 expected below.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(rec.gpuFrameRequests(), 800u);
  EXPECT_EQ(errors.load(), 800);
  EXPECT_EQ(rec.callsOf(PlatformSlot::requestGpuSurfaceFrame).size(), 800u);
}

TEST(RecordingPlatformCalls, FillsCallerBuffersOrReportsNoSpace) {
  RecordingPlatform rec;
  rec.fillWith(PlatformSlot::readClipboard, "hello");
  // The in-memory system services are left disabled, so getCredential answers from this fill and
  // not from their credential map.
  rec.fillWith(PlatformSlot::getCredential, "s3cret");
  auto s = rec.services();

  char big[16] = {};
  auto read = s.readClipboard(s.context, std::span<char>(big));
  ASSERT_TRUE(read.has_value());
  // The result is the number of bytes written, which bounds the view without needing a terminator.
  EXPECT_EQ(std::string_view(big, *read), "hello");

  char small[4] = {};
  // Five bytes do not fit in four, and the slot reports an error instead of handing back a
  // shortened text.
  auto tooLong = s.readClipboard(s.context, std::span<char>(small));
  ASSERT_FALSE(tooLong.has_value());
  EXPECT_EQ(tooLong.error(), Error::NoSpaceLeft);
  // Index 1 is the read that failed. An output buffer is recorded by its capacity, not its
  // contents.
  EXPECT_EQ(rec.calls()[1].args[0], R"({"capacity":4})");

  auto secret = s.getCredential(s.context, {.service = "svc", .account = "me"}, std::span<char>(big));
  ASSERT_TRUE(secret.has_value());
  EXPECT_EQ(std::string_view(big, *secret), "s3cret");
  // Secrets handed to the platform are recorded by length only.
  ASSERT_TRUE(s.setCredential(s.context, {.service = "svc", .account = "me", .secret = "hunter2"}).has_value());
  EXPECT_EQ(rec.calls().back().args[0], R"({"service":"svc","account":"me","secret_length":7})");
}

// An absent slot is a null pointer in the table, not a function that fails, and has() must agree
// with that.
TEST(RecordingPlatformCalls, AbsentSlotsAreNull) {
  RecordingPlatform rec;
  rec.setPresent(PlatformSlot::reservedWindowService, false);
  auto s = rec.services();
  EXPECT_EQ(s.reservedWindowService, nullptr);
  EXPECT_FALSE(s.has(PlatformSlot::reservedWindowService));
  EXPECT_TRUE(s.has(PlatformSlot::decodeImage));
}

TEST(PlatformCloseView, FallsBackToCloseWebViewExceptForMain) {
  RecordingPlatform rec;
  rec.setPresent(PlatformSlot::closeView, false);
  auto s = rec.services();
  // "main" gets no fallback: without the closeView slot, nothing at all is called.
  closeView(s, 1, "main");
  EXPECT_TRUE(rec.calls().empty());
  closeView(s, 1, "side");
  EXPECT_EQ(rec.callsJson(), R"([{"slot":"closeWebView","args":[1,"side"]}])");

  // With the slot present it alone is called, errors ignored.
  rec.clearCalls();
  rec.setPresent(PlatformSlot::closeView, true);
  rec.failWith(PlatformSlot::closeView, Error::ViewNotFound);
  // Taken again because presence changed; the old table still lacks closeView.
  s = rec.services();
  closeView(s, 2, "main");
  // A single record shows that the ViewNotFound answer does not set off the closeWebView fallback.
  EXPECT_EQ(rec.callsJson(), R"([{"slot":"closeView","args":[2,"main"]}])");
}

TEST(RecordingPlatformCalls, MeasurementAndDecodeReplies) {
  RecordingPlatform rec;
  rec.behavior(PlatformSlot::measureText).number = 42.5;
  rec.behavior(PlatformSlot::measureTextAdvances).number = 7;
  rec.behavior(PlatformSlot::decodeImage).image = {.width = 1, .height = 1};
  // Four bytes for the one pixel of the 1x1 image, with the length passed explicitly.
  rec.fillWith(PlatformSlot::decodeImage, std::string("\x01\x02\x03\x04", 4));
  auto s = rec.services();
  EXPECT_EQ(s.measureText(s.context, 1, "abc", 14), 42.5f);
  float advances[3] = {};
  EXPECT_TRUE(s.measureTextAdvances(s.context, 1, "abc", std::span<float>(advances), 14));
  EXPECT_EQ(advances[2], 7.0f);
  // Four characters need four advances but the span holds three, so the answer is false. Empty
  // text needs none and succeeds.
  EXPECT_FALSE(s.measureTextAdvances(s.context, 1, "abcd", std::span<float>(advances), 14));
  EXPECT_TRUE(s.measureTextAdvances(s.context, 1, "", std::span<float>(advances), 14));

  std::uint8_t pixels[4] = {};
  // Not a decodable image: the reply comes from the scripted fill, whatever the input bytes are.
  const std::uint8_t file[] = {'P', 'N', 'G'};
  auto decoded = s.decodeImage(s.context, std::span<const std::uint8_t>(file), std::span<std::uint8_t>(pixels));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(pixels[3], 4);
  std::uint8_t tiny[2] = {};
  auto tooSmall = s.decodeImage(s.context, std::span<const std::uint8_t>(file), std::span<std::uint8_t>(tiny));
  ASSERT_FALSE(tooSmall.has_value());
  EXPECT_EQ(tooSmall.error(), Error::ImageTooLarge);

  // measureText returns a bare float, so a failure shows as a negative width. The table taken
  // earlier is reused, since behaviours are looked up at call time.
  rec.failWith(PlatformSlot::measureText, Error::UnsupportedService);
  EXPECT_LT(s.measureText(s.context, 1, "abc", 14), 0.0f);
}

}  // namespace
}  // namespace teskar::testing
