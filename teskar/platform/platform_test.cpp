/*
 * Checks the platform's lookup and layout contracts: which features a set of filled slots
 * supports, how names map to enum values and back, and the order of the slot table. The feature
 * tests start from an empty Platform and fill slots with stubs, so the answers follow from the
 * pointers that are set. Slot positions and the table size are pinned as literal numbers, so a
 * moved or added slot shows up as a failure.
 */
#include "teskar/platform/platform.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace teskar {
namespace {

Status okText(void*, std::string_view) { return {}; }
Result<std::size_t> okRead(void*, std::span<char>) { return 0; }

// Casts each index to the enum, which works only while the features are numbered from 0 without
// gaps.
std::vector<PlatformFeature> allFeatures() {
  std::vector<PlatformFeature> out;
  for (std::size_t i = 0; i < kPlatformFeatureCount; ++i) out.push_back(static_cast<PlatformFeature>(i));
  return out;
}

TEST(PlatformFeatures, EmptyPlatformSupportsNothing) {
  Platform platform;
  for (auto feature : allFeatures()) EXPECT_FALSE(platform.supports(feature)) << platformFeatureName(feature);
}

TEST(PlatformFeatures, NamesRoundTripInOrder) {
  EXPECT_EQ(platformFeatureName(PlatformFeature::main_webview), "main_webview");
  EXPECT_EQ(platformFeatureName(PlatformFeature::audio_spectrum), "audio_spectrum");
  for (auto feature : allFeatures()) EXPECT_EQ(platformFeatureFromName(platformFeatureName(feature)), feature);
  // Lookup wants the snake-case name; unlike view kinds, features have no camel-case alias.
  EXPECT_FALSE(platformFeatureFromName("mainWebview").has_value());
  EXPECT_FALSE(platformFeatureFromName("").has_value());
}

TEST(PlatformFeatures, ClipboardTextNeedsBothSlots) {
  Platform platform;
  platform.services.readClipboard = okRead;
  // Reading without writing does not count as text support, and the two text slots together say
  // nothing about rich data.
  EXPECT_FALSE(platform.supports(PlatformFeature::clipboard_text));
  platform.services.writeClipboard = okText;
  EXPECT_TRUE(platform.supports(PlatformFeature::clipboard_text));
  EXPECT_FALSE(platform.supports(PlatformFeature::clipboard_rich_data));
}

TEST(PlatformFeatures, SupportsFeatureAloneAnswersWhenPresent) {
  Platform platform;
  platform.services.readClipboard = okRead;
  platform.services.writeClipboard = okText;
  // Once this callback is set, its answer wins over the slots: both text slots are filled, yet
  // clipboard_text is refused.
  platform.supportsFeature = [](void*, PlatformFeature f) { return f == PlatformFeature::file_drops; };
  EXPECT_TRUE(platform.supports(PlatformFeature::file_drops));
  EXPECT_FALSE(platform.supports(PlatformFeature::clipboard_text));
}

TEST(PlatformSlots, OrderAndNamesFollowTheTable) {
  EXPECT_EQ(kPlatformSlotCount, 75u);
  EXPECT_EQ(platformSlotName(PlatformSlot::readClipboard), "readClipboard");
  // Positions count from 0. Inserting or dropping a slot shifts each later one, so the first
  // failing check shows roughly where the order changed.
  EXPECT_EQ(static_cast<int>(PlatformSlot::reservedWindowService), 15);
  EXPECT_EQ(static_cast<int>(PlatformSlot::closeView), 22);
  EXPECT_EQ(static_cast<int>(PlatformSlot::configureSecurityPolicy), 46);
  EXPECT_EQ(static_cast<int>(PlatformSlot::emitWindowEvent), 49);
  EXPECT_EQ(static_cast<int>(PlatformSlot::wake), 61);
  EXPECT_EQ(static_cast<int>(PlatformSlot::showContextMenu), 71);
  EXPECT_EQ(platformSlotName(PlatformSlot::decodeImage), "decodeImage");
  // The table is the context followed by 75 pointers, nothing else.
  EXPECT_EQ(sizeof(PlatformServices), sizeof(void*) * 76);
}

TEST(PlatformEvents, KindNamesAndPayloadLayout) {
  EXPECT_EQ(platformEventKindName(PlatformEventKind::app_start), "app_start");
  EXPECT_EQ(platformEventKindName(PlatformEventKind::gpu_surface_scroll_driver), "gpu_surface_scroll_driver");
  EXPECT_EQ(platformEventKindName(PlatformEventKind::audio), "audio");
  auto event = PlatformEvent::timer({.timer_id = 7, .timestamp_ns = 9});
  EXPECT_EQ(event.kind, PlatformEventKind::timer);
  EXPECT_EQ(event.payload.timer.timer_id, 7u);
  auto copy = event;  // a plain copy keeps the payload
  EXPECT_EQ(copy.payload.timer.timestamp_ns, 9u);
}

TEST(ViewKinds, NamesAndAliases) {
  struct Case {
    std::string_view text;
    std::optional<ViewKind> kind;
  };
  // A kind of several words is accepted in snake case or camel case, but not run together in lower
  // case.
  const Case cases[] = {
      {"webview", ViewKind::webview},
      {"titlebar_accessory", ViewKind::titlebar_accessory},
      {"titlebarAccessory", ViewKind::titlebar_accessory},
      {"gpuSurface", ViewKind::gpu_surface},
      {"progress_indicator", ViewKind::progress_indicator},
      {"progressindicator", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(viewKindFromName(c.text), c.kind) << c.text;
  EXPECT_EQ(viewKindName(ViewKind::search_field), "search_field");
}

}  // namespace
}  // namespace teskar
