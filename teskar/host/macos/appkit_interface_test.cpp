/*
 * Pins the byte layout of the event record, the function table and several passed records, so that
 * a field added, moved or resized out of step fails here.
 */
#include "teskar/host/macos/appkit_interface.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

namespace teskar {
namespace {

TEST(AppKitInterface, EventRecordIsPlainAndFixed) {
  static_assert(std::is_trivially_copyable_v<TeskarAppKitEvent>);
  static_assert(std::is_standard_layout_v<TeskarAppKitEvent>);
  EXPECT_EQ(offsetof(TeskarAppKitEvent, window_id), 8u);
  EXPECT_EQ(offsetof(TeskarAppKitEvent, window_label), 64u);
  EXPECT_EQ(offsetof(TeskarAppKitEvent, paths_len), 192u);
  EXPECT_EQ(offsetof(TeskarAppKitEvent, action_text), 272u);
  EXPECT_EQ(offsetof(TeskarAppKitEvent, composition_cursor), 320u);
  EXPECT_EQ(offsetof(TeskarAppKitEvent, menu_item_id), 360u);
  EXPECT_EQ(offsetof(TeskarAppKitEvent, audio_buffering), 412u);
  // The count is kept by hand: audio is 20, so 21. A kind added after audio must also replace it
  // here.
  EXPECT_EQ(static_cast<std::uint32_t>(TeskarAppKitEventKind::audio) + 1, kTeskarAppKitEventKindCount);
}

// All members are pointers of one size, so no padding hides an added or removed entry; a swapped
// pair leaves the size unchanged.
TEST(AppKitInterface, TableHoldsEveryFlatFunction) {
  // 81 functions, one pointer each, nothing else.
  EXPECT_EQ(sizeof(TeskarAppKitInterface), 81 * sizeof(void*));
}

TEST(AppKitInterface, PassedRecordsHaveTheirFixedLayout) {
  EXPECT_EQ(offsetof(TeskarContextMenuItem, label), 8u);
  EXPECT_EQ(offsetof(TeskarContextMenuItem, separator), 28u);
  EXPECT_EQ(offsetof(TeskarScrollDriverRecord, apply_offset), 64u);
  EXPECT_EQ(offsetof(WidgetAccessibilityNode, number), 120u);
  // Follows its 4-byte flag at 200 without padding, unlike number, an 8-byte value pushed from 116
  // to 120.
  EXPECT_EQ(offsetof(WidgetAccessibilityNode, set_size), 204u);
  EXPECT_EQ(offsetof(WidgetAccessibilityNode, x), 256u);
  EXPECT_EQ(offsetof(WidgetAccessibilityNode, action_bits), 292u);
  EXPECT_EQ(offsetof(TeskarMessageDialogOptions, title), 8u);
}

}  // namespace
}  // namespace teskar
