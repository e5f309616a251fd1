/*
 * Drives whole packets through the JSON and binary entries on a fixture surface and checks the
 * result code together with what each packet leaves behind: pixels, retained set, raster cache,
 * image cache, dirty rectangles or trace line. Many tests send a chain of packets to one surface,
 * because "load" and "patch" build on the pixels and commands of the packet before them. The small
 * builders make JSON text in which only the part under test varies. The fixture clears to blue, so
 * blue in a pixel check means that nothing was drawn there.
 */
#include "teskar/host/macos/surface/packet_application.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "teskar/host/macos/surface/raster_cache.hpp"
#include "teskar/host/macos/surface/rgba8_image.hpp"
#include "teskar/host/macos/surface/surface_state_fixture.hpp"

namespace teskar {
namespace {

// Colours are packed as red, green, blue, alpha from the highest byte down, so opaque blue is
// 0x0000ffff.
constexpr std::uint32_t kRed = 0xff0000ff;
constexpr std::uint32_t kGreen = 0x00ff00ff;
constexpr std::uint32_t kBlue = 0x0000ffff;

// Has no "commandKeys", so it gives a valid blank frame but keeps no retained set. Tests use it to
// get usable pixels before a "load".
const std::string kEmptyClear = R"({"loadAction":"clear","commands":[]})";

// The expected results fix the order of the entry checks: garbage bytes still give 1 when no
// render is required, so that answer comes before decoding, while an unavailable surface gives −1
// even then.
TEST(PacketEntry, ChecksArgumentsBeforeDecoding) {
  const std::string garbage = "\x01\x02not a packet";
  struct Case {
    const char* name;
    double width, height, scale;
    bool available, requires_render, representable;
    std::uint64_t unsupported;
    std::string bytes;
    std::int64_t result;
    std::uint64_t pixel_width;
  };
  // A side may have at most 8192 device pixels: 4096 points at scale 2 just fit, 8193 at scale 1
  // do not. A side of 0.1 still gets one pixel, and scale 0 acts as 1, so 3 points give 3 pixels.
  // A pixel width of 0 in the last column means that the packet ended before a size was recorded.
  const std::vector<Case> cases = {
      {"no render, available", 10, 10, 1, true, false, true, 0, garbage, 1, 0},
      {"no render, unavailable", 10, 10, 1, false, false, true, 0, garbage, -1, 0},
      {"unavailable", 10, 10, 1, false, true, true, 0, kEmptyClear, -1, 0},
      {"8192 pixels", 4096, 0.5, 2, true, true, true, 0, kEmptyClear, 1, 8192},
      {"8193 wide", 8193, 1, 1, true, true, true, 0, kEmptyClear, 0, 0},
      {"8193 high", 1, 8193, 1, true, true, true, 0, kEmptyClear, 0, 0},
      {"tenth of a point", 0.1, 0.1, 1, true, true, true, 0, kEmptyClear, 1, 1},
      {"no scale", 3, 3, 0, true, true, true, 0, kEmptyClear, 1, 3},
      {"unsupported", 10, 10, 1, true, true, true, 1, kEmptyClear, 0, 0},
      {"not representable", 10, 10, 1, true, true, false, 0, kEmptyClear, 0, 0},
      {"empty buffer", 10, 10, 1, true, true, true, 0, "", 0, 0},
      {"zero width", 0, 10, 1, true, true, true, 0, kEmptyClear, 0, 0},
      {"not a packet", 10, 10, 1, true, true, true, 0, garbage, 0, 0},
  };
  // Each row gets a new surface; otherwise the pixel width recorded by an accepted row would still
  // be there when a refused row expects 0.
  for (const Case& c : cases) {
    TestSurface surface(c.width, c.height, c.scale);
    surface.state.available = c.available;
    GpuPacketFrame f = surface.frame(c.bytes);
    f.requires_render = c.requires_render;
    f.representable = c.representable;
    f.unsupported_command_count = c.unsupported;
    EXPECT_EQ(presentGpuPacketJson(surface.state, f), c.result) << c.name;
    EXPECT_EQ(surface.state.packet_pixel_width, c.pixel_width) << c.name;
  }
}

// JSON that the other entry accepts is refused here: the entry fixes the format, and the bytes are
// not probed for it.
TEST(PacketEntry, BinaryEntryDecodesBinaryPackets) {
  TestSurface surface;
  EXPECT_EQ(presentGpuPacketBinary(surface.state, surface.frame(kEmptyClear)), 0);
  EXPECT_EQ(surface.state.present_count, 0u);
}

// Covers an unknown action, a missing one, and "commands" given as a record instead of an array.
TEST(PacketEntry, RefusesUnknownLoadActionsAndCountMismatch) {
  TestSurface surface;
  EXPECT_EQ(surface.present(R"({"loadAction":"replace","commands":[]})"), 0);
  EXPECT_EQ(surface.present(R"({"commands":[]})"), 0);
  EXPECT_EQ(surface.present(R"({"loadAction":"clear","commands":{}})"), 0);
  GpuPacketFrame f = surface.frame(kEmptyClear);
  // The frame announces two commands while the packet holds none; the two counts have to agree
  // even if the packet itself is well formed.
  f.command_count = 2;
  EXPECT_EQ(presentGpuPacketJson(surface.state, f), 0);
  EXPECT_EQ(surface.present(kEmptyClear), 1);
  // A count of one after four refusals and one success shows that no refused packet reached
  // presentation.
  EXPECT_EQ(surface.state.present_count, 1u);
}

// Always holds two commands, a red square at the top left and a green one at the bottom right. The
// keys are inserted as raw text, so a caller can pass duplicates or a list whose length does not
// match.
std::string clearPacket(int generation, const std::string& keys) {
  return R"({"loadAction":"clear","generation":)" + std::to_string(generation) + R"(,"commandKeys":)" + keys +
         R"(,"commands":[)" + rectCommand(0, 0, 5, 5) + "," + rectCommand(5, 5, 5, 5, "0,1,0,1") + "]}";
}

// Upserts key 2 with the same green square that clearPacket draws, so a successful patch in order
// [1,2] leaves the picture unchanged and a test can look at the bookkeeping alone.
std::string patchPacket(int generation, const std::string& evicts, const std::string& order) {
  return R"({"loadAction":"patch","generation":)" + std::to_string(generation) + R"(,"patchEvicts":)" + evicts +
         R"(,"patchUpserts":[{"key":2,"command":)" + rectCommand(5, 5, 5, 5, "0,1,0,1") +
         R"(}],"patchOrder":)" + order + "}";
}

TEST(RetainedState, PacketSequences) {
  // `reason`: why a patch was refused, or null.
  struct Step {
    // `retained` is the state after the step, which the next step starts from.
    std::string packet;
    std::int64_t result;
    bool retained;
    const char* reason = nullptr;
  };
  const char* const kNoSet = "no retained command set";
  const char* const kOrderShort = "patchOrder does not list every retained key once";
  // All three patch arrays are present and the generation matches the preceding clear, so only the
  // missing key can cause the refusal.
  const std::string upsert_without_key = R"({"loadAction":"patch","generation":8,"patchEvicts":[],)"
                                         R"("patchUpserts":[{"command":{}}],"patchOrder":[1,2]})";
  // Refusals come in two kinds. A wrong generation or a missing array is found before the set is
  // touched, so the set survives and a later patch still works. A bad evict, upsert or order is
  // found while the set is being changed, so the set ends and a new keyed clear must follow before
  // the next patch.
  const std::vector<Step> steps = {
      {R"({"loadAction":"load","commands":[]})", 0, false},  // no valid pixels yet
      {patchPacket(5, "[]", "[1,2]"), 0, false, kNoSet},
      {clearPacket(5, "[1,2]"), 1, true},
      {patchPacket(5, "[]", "[1,2]"), 1, true},
      {patchPacket(4, "[]", "[1,2]"), 0, true, "generation differs from the retained set's"},  // nothing ends
      {patchPacket(5, "[]", "[2,1]"), 1, true},
      {R"({"loadAction":"patch","generation":5,"patchEvicts":[],"patchOrder":[1,2]})", 0, true,
       "patchEvicts, patchUpserts and patchOrder must all be arrays"},
      {patchPacket(5, "[99]", "[1,2]"), 0, false, "an evicted key is not in the retained set"},  // ends the set
      {patchPacket(5, "[]", "[1,2]"), 0, false, kNoSet},
      {clearPacket(6, "[1,2]"), 1, true},
      {patchPacket(6, "[]", "[1,2,3]"), 0, false, kOrderShort},
      {clearPacket(7, "[1,1]"), 1, false},  // duplicate keys present but keep nothing
      {clearPacket(0, "[1,2]"), 1, false},  // generation 0 keeps nothing
      {clearPacket(8, "[1,2]"), 1, true},
      {upsert_without_key, 0, false, "an upsert lacks its key or command record"},
      {clearPacket(9, "[1,2]"), 1, true},
      {patchPacket(9, "[]", "[1,3]"), 0, false, "patchOrder names a key not in the retained set"},
      {clearPacket(10, "[1,2]"), 1, true},
      {R"({"loadAction":"load","commands":[]})", 1, false},
  };
  // One surface serves the whole sequence, so inserting or moving a step changes the starting
  // state of those after it.
  TestSurface surface;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(surface.present(steps[i].packet), steps[i].result) << "step " << i;
    EXPECT_EQ(surface.state.has_retained_state, steps[i].retained) << "step " << i;
    // EXPECT_STREQ takes two null pointers as equal, so steps without a reason also check that an
    // earlier refusal text was reset.
    EXPECT_STREQ(surface.state.patch_refusal, steps[i].reason) << "step " << i;
  }
}

// A red and blue edge under a blur of radius 3. "load" packets limited to a
// dirty rectangle inside the blur redraw and blur only that rectangle (from
// the pixels around it), so four identical ones leave the bytes of one; a
// rectangle holding the blur and all it reads gives the bytes of a "clear".
TEST(RetainedState, IdenticalLoadsWithABlurLeaveTheBytesOfOne) {
  // The colour edge at x = 30 runs through the middle of the blurred square, which spans 20 to 40.
  // The bounds are that square grown by the radius of 3: 20 − 3 = 17, 10 − 3 = 7, and 20 + 6 = 26
  // for the sides.
  const std::string commands = R"("commands":[)" + rectCommand(0, 0, 30, 40) + "," +
                               rectCommand(30, 0, 30, 40, "0,0,1,1") +
                               R"(,{"kind":"blur","bounds":[17,7,26,26],"effect":{"kind":"blur","rect":[20,10,20,20],"radius":3}}])";
  // The scissor covers the whole surface, so the dirty rectangles alone limit what is redrawn.
  const auto load = [&](const std::string& dirty) {
    return R"({"loadAction":"load","scissorBounds":[0,0,60,40],"dirtyRects":[)" + dirty + "]," + commands + "}";
  };
  TestSurface fresh(60, 40);
  ASSERT_EQ(fresh.present(R"({"loadAction":"clear",)" + commands + "}"), 1);
  // Keeps a copy of a full pass as the reference to which the incremental passes are compared.
  const std::vector<std::uint8_t> clear(fresh.state.packet_pixels.get(),
                                        fresh.state.packet_pixels.get() + fresh.state.packet_pixel_length);

  TestSurface surface(60, 40);
  ASSERT_EQ(surface.present(R"({"loadAction":"clear",)" + commands + "}"), 1);
  std::vector<std::vector<std::uint8_t>> after;
  for (int i = 0; i < 4; ++i) {
    // Both rectangles lie within the blurred square and leave a gap from x = 30 to 33, so the area
    // to redraw is not one solid block.
    ASSERT_EQ(surface.present(load("[24,16,6,8],[33,16,4,8]")), 1);
    after.emplace_back(surface.state.packet_pixels.get(), surface.state.packet_pixels.get() + surface.state.packet_pixel_length);
  }
  EXPECT_NE(after[0], clear);  // blurred again from pixels blurred before
  EXPECT_EQ(after[3], after[0]);
  // This point is inside the blur but one pixel left of the first rectangle; the next is above the
  // blur. Neither may change.
  EXPECT_EQ(surface.at(23, 20), fresh.at(23, 20));  // outside the rectangles
  EXPECT_EQ(surface.at(30, 5), fresh.at(30, 5));

  // The blur's bounds grown by another 3 on each side: 17 − 3 = 14, 7 − 3 = 4, 26 + 6 = 32. The
  // pixels the blur reads are then redrawn too, so nothing blurred earlier enters the result.
  ASSERT_EQ(surface.present(load("[14,4,32,32]")), 1);
  EXPECT_TRUE(std::equal(clear.begin(), clear.end(), surface.state.packet_pixels.get()));
}

TEST(RetainedState, PatchOrderMayRepeatAKey) {
  TestSurface surface;
  ASSERT_EQ(surface.present(clearPacket(3, "[1,2]")), 1);
  EXPECT_EQ(surface.at(7, 7), kGreen);
  // The order has two entries for a set of two keys and both name a retained key, which is enough
  // to be accepted.
  const std::string patch = R"({"loadAction":"patch","generation":3,"patchEvicts":[],"patchUpserts":[],)"
                            R"("patchOrder":[1,1]})";
  ASSERT_EQ(surface.present(patch), 1);
  EXPECT_EQ(surface.at(2, 2), kRed);
  EXPECT_EQ(surface.at(7, 7), kBlue);  // key 2 left out: cleared, not drawn
  // Key 1 is drawn once for each time it is listed, hence two draws from one command.
  EXPECT_EQ(surface.state.counters.drawn, 2u);
  EXPECT_TRUE(surface.state.has_retained_state);
}

// One key for two commands cannot be paired up. The packet still succeeds, but both commands are
// drawn directly, without filling or reading the raster cache.
TEST(RetainedState, KeysOfAnotherCountDrawWithoutKeys) {
  TestSurface surface;
  ASSERT_EQ(surface.present(clearPacket(3, "[1]")), 1);
  EXPECT_EQ(surface.state.counters.direct, 2u);
  EXPECT_EQ(surface.state.counters.fills + surface.state.counters.hits, 0u);
  EXPECT_FALSE(surface.state.has_retained_state);
}

// The keyed clear is sent twice because each wipe needs a filled cache to act on; the byte total
// has to return to zero along with the entries.
TEST(RetainedState, KeylessClearAndLoadWipeTheRasterCache) {
  TestSurface surface;
  ASSERT_EQ(surface.present(clearPacket(3, "[1,2]")), 1);
  EXPECT_EQ(surface.state.raster_cache.size(), 2u);
  ASSERT_EQ(surface.present(R"({"loadAction":"clear","commands":[]})"), 1);
  EXPECT_TRUE(surface.state.raster_cache.empty());
  ASSERT_EQ(surface.present(clearPacket(4, "[1,2]")), 1);
  EXPECT_EQ(surface.state.raster_cache.size(), 2u);
  ASSERT_EQ(surface.present(R"({"loadAction":"load","commands":[]})"), 1);
  EXPECT_TRUE(surface.state.raster_cache.empty());
  EXPECT_EQ(surface.state.raster_cache_bytes, 0u);
}

// The upserted command has the same content as the old one, yet it counts as a fill: a hit depends
// on the entry still holding the same record, not on equal content. The counters cover the last
// packet only, as the clear before it filled two entries.
TEST(RetainedState, PatchReplacesOnlyUpsertedEntries) {
  TestSurface surface;
  ASSERT_EQ(surface.present(clearPacket(3, "[1,2]")), 1);
  ASSERT_EQ(surface.present(patchPacket(3, "[]", "[1,2]")), 1);
  EXPECT_EQ(surface.state.counters.hits, 1u);   // key 1 kept its record
  EXPECT_EQ(surface.state.counters.fills, 1u);  // key 2 is a new record
}

// The patch has already changed the set when presentation fails, so the set no longer describes
// the frame on screen and is dropped instead of being patched further.
TEST(RetainedState, FailedPresentationDropsAPatch) {
  TestSurface surface;
  ASSERT_EQ(surface.present(clearPacket(3, "[1,2]")), 1);
  surface.state.present_answer = false;
  EXPECT_EQ(surface.present(patchPacket(3, "[]", "[1,2]")), -1);
  EXPECT_FALSE(surface.state.has_retained_state);
}

TEST(PixelBuffer, IncrementalPassesNeedTheValidBufferOfThisSize) {
  TestSurface surface;
  ASSERT_EQ(surface.present(kEmptyClear), 1);
  // The command would paint the whole surface red; the scissor lets only the top left quarter
  // through.
  const std::string load = R"({"loadAction":"load","scissorBounds":[0,0,5,5],"commands":[)" + rectCommand(0, 0, 10, 10) + "]}";
  ASSERT_EQ(surface.present(load), 1);
  EXPECT_EQ(surface.at(2, 2), kRed);
  EXPECT_EQ(surface.at(7, 7), kBlue);  // outside the scissor: the previous frame
  EXPECT_TRUE(surface.state.last_present.has_dirty_rect);
  // The buffer still has the 10-pixel width, so an incremental pass has no matching earlier pixels
  // to build on and is refused.
  surface.width = 12;
  EXPECT_EQ(surface.present(load), 0);
  // A failed paint leaves the buffer invalid until a full pass.
  surface.width = 10;
  ASSERT_EQ(surface.present(kEmptyClear), 1);
  // The 7 is not a command record, so this pass fails after the buffer was in use. The next "load"
  // is refused although it is well formed, until a clear repaints everything.
  EXPECT_EQ(surface.present(R"({"loadAction":"load","commands":[7]})"), 0);
  EXPECT_EQ(surface.present(load), 0);
  EXPECT_EQ(surface.present(kEmptyClear), 1);
  EXPECT_EQ(surface.present(load), 1);
}

// Dirty rectangles are hints: unusable ones are dropped without failing the packet.
TEST(DirtyRects, SnappedAndCutToTheScissor) {
  TestSurface surface(100, 100);
  ASSERT_EQ(surface.present(kEmptyClear), 1);
  const auto with = [](const std::string& rects) {
    return R"({"loadAction":"load","scissorBounds":[10,10,50,50],"commands":[],"dirtyRects":)" + rects + "}";
  };
  // Of six rectangles, the two at 200 and 70 lie outside the scissor and vanish. [0,0,20,20] is
  // cut to start at 10. [20.5,20,1,1] spans 20.5 to 21.5, which widens to the pixels 20 to 22. A
  // negative size is turned round, so [30,30,-2,-2] covers 28 to 30.
  ASSERT_EQ(surface.present(with("[[0,0,20,20],[200,200,5,5],[70,70,5,5],[20.5,20,1,1],[30,30,-2,-2],[40,40,1,1]]")), 1);
  ASSERT_EQ(surface.state.last_present.dirty_rect_count, 4u);
  const stand_in::Rect first = surface.state.last_present.dirty_rects[0];
  EXPECT_EQ(first, (stand_in::Rect{10, 10, 10, 10}));
  EXPECT_EQ(surface.state.last_present.dirty_rects[1], (stand_in::Rect{20, 20, 2, 1}));
  EXPECT_EQ(surface.state.last_present.dirty_rects[2], (stand_in::Rect{28, 28, 2, 2}));
  ASSERT_EQ(surface.present(with("[[0,0,1,1],[0,0,1,1],[0,0,1,1],[0,0,1,1],[0,0,1,1],[0,0,1,1],[0,0,1,1],[0,0,1,1],[0,0,1,1]]")), 1);
  EXPECT_EQ(surface.state.last_present.dirty_rect_count, 0u);
  // The second entry has only three numbers, and it discards the good rectangle beside it as well.
  ASSERT_EQ(surface.present(with("[[0,0,20,20],[1,2,3]]")), 1);
  EXPECT_EQ(surface.state.last_present.dirty_rect_count, 0u);
}

// --- Image actions

std::string imagePacket(const std::string& images, const std::string& actions) {
  return R"({"loadAction":"clear","commands":[],"images":)" + images + R"(,"imageActions":)" + actions + "}";
}

std::shared_ptr<const stand_in::Image> tinyImage() {
  const std::uint8_t bytes[4] = {1, 2, 3, 4};
  return TeskarCreateRGBA8Image(1, 1, bytes, 4);
}

TEST(ImageActions, UploadsEvictsAndRefusals) {
  TestSurface surface;
  // A reference, so it shows the cache as each packet leaves it. Its keys are the image ids as
  // decimal text.
  auto& cache = surface.state.image_cache.images;
  cache["9"] = tinyImage();
  // Neither in the store nor with pixels: the cached image goes, the packet succeeds.
  EXPECT_EQ(surface.present(imagePacket(R"([{"imageId":9}])", R"([{"kind":"upload","imageIndex":0}])")), 1);
  EXPECT_FALSE(cache.contains("9"));
  // An upload must name its image by a whole index within "images": a missing index, 1 for a list
  // of one, and 0.5 are each refused.
  EXPECT_EQ(surface.present(imagePacket(R"([{"imageId":9}])", R"([{"kind":"upload"}])")), 0);
  EXPECT_EQ(surface.present(imagePacket(R"([{"imageId":9}])", R"([{"kind":"upload","imageIndex":1}])")), 0);
  EXPECT_EQ(surface.present(imagePacket(R"([{"imageId":9}])", R"([{"kind":"upload","imageIndex":0.5}])")), 0);
  // Evicting an image that is not cached is no error, nor is an evict without a key in the next
  // packet. An unknown kind or an action that is not a record refuses the packet.
  EXPECT_EQ(surface.present(imagePacket("[]", R"([{"kind":"evict","key":{"imageId":123}}])")), 1);
  EXPECT_EQ(surface.present(imagePacket("[]", R"([{"kind":"evict"},{"kind":"retain"}])")), 1);
  EXPECT_EQ(surface.present(imagePacket("[]", R"([{"kind":"rename"}])")), 0);
  EXPECT_EQ(surface.present(imagePacket("[]", R"([3])")), 0);
}

// The sides 1.5 and 0.5 round to 2 and 1, so 2 × 1 × 4 = 8 values are needed, just as many as are
// given. 255.6 ends at 255 because of the clamp, and 2.5 becomes 3, where rounding to even would
// give 2.
TEST(ImageActions, PixelsRoundHalvesAwayFromZeroAndClampBytes) {
  TestSurface surface;
  const std::string pixels = "[-4,255.6,2.5,300,0,1,2,3]";
  ASSERT_EQ(surface.present(imagePacket(R"([{"imageId":4,"width":1.5,"height":0.5,"pixels":)" + pixels + "}]",
                                        R"([{"kind":"upload","imageIndex":0}])")),
            1);
  const auto& images = surface.state.image_cache.images;
  ASSERT_TRUE(images.contains("4"));
  const stand_in::Image& image = *images.at("4");
  EXPECT_EQ(image.width, 2u);
  EXPECT_EQ(image.height, 1u);
  EXPECT_EQ(image.rgba, (std::vector<std::uint8_t>{0, 255, 3, 255, 0, 1, 2, 3}));
  // Too few pixels, or a side rounding to nothing, loses the image.
  ASSERT_EQ(surface.present(imagePacket(R"([{"imageId":4,"width":2,"height":2,"pixels":)" + pixels + "}]",
                                        R"([{"kind":"upload","imageIndex":0}])")),
            1);
  // Two by two pixels need 16 values and only 8 came. The image cached by the first upload goes
  // too, so an old picture is not shown for new data.
  EXPECT_FALSE(images.contains("4"));
}

TEST(ImageActions, TheHostStoreComesFirst) {
  TestSurface surface;
  PacketImageTable store;
  store.images["7"] = tinyImage();
  surface.state.host_image_store = &store;
  ASSERT_EQ(surface.present(imagePacket(R"([{"imageId":7,"width":1,"height":1,"pixels":[9,9,9,9]}])",
                                        R"([{"kind":"upload","imageIndex":0}])")),
            1);
  // Comparing shared pointers tests identity: the cache holds the store's own image, not one built
  // from the pixels in the packet.
  EXPECT_EQ(surface.state.image_cache.images.at("7"), store.images.at("7"));
}

TEST(ImageActions, UploadsAndEvictsDropOnlyDrawImageEntries) {
  TestSurface surface;
  ASSERT_EQ(surface.present(clearPacket(3, "[1,2]")), 1);
  // A hand-made entry under key 50, which no command uses, stands in the cache beside the two
  // filled by the clear.
  RasterEntry image_entry;
  image_entry.command = packetRecord(R"({"kind":"draw_image"})");
  image_entry.byte_count = 16;
  rasterCacheStoreEntry(surface.state, image_entry, 50);
  ASSERT_EQ(surface.state.raster_cache.size(), 3u);
  // These packets are patches because a keyless clear or a load would wipe the cache and hide the
  // effect of the action. "retain" leaves the three entries alone.
  ASSERT_EQ(surface.present(R"({"loadAction":"patch","generation":3,"patchEvicts":[],"patchUpserts":[],)"
                            R"("patchOrder":[1,2],"imageActions":[{"kind":"retain"}]})"),
            1);
  EXPECT_EQ(surface.state.raster_cache.size(), 3u);
  ASSERT_EQ(surface.present(R"({"loadAction":"patch","generation":3,"patchEvicts":[],"patchUpserts":[],)"
                            R"("patchOrder":[1,2],"imageActions":[{"kind":"evict","key":{"imageId":1}}]})"),
            1);
  // The planted entry names no image, yet evicting image 1 removes it: entries are dropped by
  // their draw_image kind, not by image id.
  EXPECT_EQ(surface.state.raster_cache.size(), 2u);
  EXPECT_FALSE(surface.state.raster_cache.contains(50));
}

// --- Draw trace

TEST(DrawTrace, CpuLineWheneverTheVariableIsSet) {
  TestSurface surface;
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  surface.state.trace_out = out;
  surface.state.switches.draw_trace_present = true;  // set to "0": present, flag off
  // The scissor spans x from 1 to 5.2, which widens to 1 to 6, and y from 1 to 4, hence
  // "rect=5x3". The command has no key, so it is counted as direct.
  ASSERT_EQ(surface.present(R"({"loadAction":"clear","scissorBounds":[1,1,4.2,3],"commands":[)" +
                            rectCommand(0, 0, 5, 5) + "]}"),
            1);
  // Writing and reading share one stream, which has to be moved back to its start before the line
  // can be read.
  std::rewind(out);
  char line[512] = {};
  ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
  EXPECT_STREQ(line,
               "teskar: gpu draw-trace action=clear scissor=1 rect=5x3 rects=0 draw_us=0 present_us=0 drawn=1 "
               "hit=0/0us fill=0/0us direct=1/0us\n");
  std::fclose(out);
}

}  // namespace
}  // namespace teskar
