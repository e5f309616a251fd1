#include "teskar/host/macos/surface/raster_cache.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory_resource>
#include <string>
#include <utility>
#include <vector>

#include "teskar/host/macos/surface/font_registry.hpp"
#include "teskar/host/macos/surface/packet_render.hpp"
#include "teskar/host/macos/surface/surface_state_fixture.hpp"
#include "teskar/text/font_face.hpp"

namespace teskar {
namespace {

constexpr std::uint64_t kMiB = 1048576;

TEST(RasterCacheable, ByKindTransformAndClip) {
  struct Case {
    const char* json;
    bool cacheable;
  };
  const std::vector<Case> cases = {
      {R"({"kind":"fill_rect_solid"})", true},
      {R"({"kind":"fill_rounded_rect"})", true},
      {R"({"kind":"stroke_rect_gradient"})", true},
      {R"({"kind":"draw_line"})", true},
      {R"({"kind":"fill_path"})", true},
      {R"({"kind":"stroke_path"})", true},
      {R"({"kind":"draw_text"})", true},
      {R"({"kind":"shadow"})", true},
      {R"({"kind":"draw_image"})", true},
      {R"({"kind":"blur"})", false},
      {R"({"kind":"fill_path_extra"})", false},
      {R"({"kind":"fill_rect","transform":null})", false},
      {R"({"kind":"fill_rect","clip":[0,0,1]})", false},
      {R"({"kind":"fill_rect","clip":[0,0,1,1]})", true},
      {R"({"kind":"fill_rect","clip":7})", false},
  };
  for (const Case& c : cases) {
    const PacketValue command = packetRecord(c.json);
    const PacketValue* kind = command.find("kind");
    EXPECT_EQ(TeskarPacketCommandRasterCacheable(&command, kind->text()), c.cacheable) << c.json;
  }
}

TEST(RasterCache, EntryRectangleHasAOnePixelMargin) {
  struct Case {
    stand_in::Rect bounds;
    double scale;
    RasterPixelRect pixels;
  };
  const std::vector<Case> cases = {
      {{10.3, 10.3, 20, 20}, 2, {19, 19, 43, 43}},
      {{0, 0, 5, 5}, 1, {0, 0, 6, 6}},           // clamped at the left and top edges
      {{95, 90, 20, 20}, 1, {94, 89, 6, 11}},    // and at the right and bottom edges
      {{200, 200, 5, 5}, 1, {100, 100, 0, 0}},   // outside: empty
  };
  for (const Case& c : cases) {
    const RasterPixelRect r = rasterEntryPixelRect(c.bounds, c.scale, 100, 100);
    EXPECT_EQ(r.x, c.pixels.x);
    EXPECT_EQ(r.y, c.pixels.y);
    EXPECT_EQ(r.width, c.pixels.width);
    EXPECT_EQ(r.height, c.pixels.height);
  }
  SurfaceCanvasState state;
  state.has_color_space = true;
  const PacketValue command = packetRecord(rectCommand(10.3, 10.3, 20, 20));
  const auto entry = rasterCacheBuildEntry(state, &command, "fill_rect", 2, 100, 100);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->destination, (stand_in::Rect{9.5, 9.5, 21.5, 21.5}));
  EXPECT_EQ(entry->byte_count, 4u * 43 * 43);
  EXPECT_EQ(entry->command.identity(), command.identity());
  // Drawn on transparent, shifted by the entry's origin.
  EXPECT_EQ(entry->pixels[0], 0);
  const std::size_t inside = (10 * 43 + 10) * 4;
  EXPECT_EQ(entry->pixels[inside], 255);
  EXPECT_EQ(entry->pixels[inside + 3], 255);
}

TEST(RasterCache, EntriesAreAtMostFourMebibytes) {
  SurfaceCanvasState state;
  const PacketValue exact = packetRecord(rectCommand(1, 1, 1022, 1022));  // 1024 × 1024 with the margin
  const PacketValue over = packetRecord(rectCommand(1, 1, 1098, 998));    // 1100 × 1000
  EXPECT_FALSE(rasterCacheBuildEntry(state, &exact, "fill_rect", 1, 2000, 2000));  // no colour space yet
  state.has_color_space = true;
  const auto entry = rasterCacheBuildEntry(state, &exact, "fill_rect", 1, 2000, 2000);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->byte_count, 4194304u);
  EXPECT_FALSE(rasterCacheBuildEntry(state, &over, "fill_rect", 1, 2000, 2000));
  const PacketValue clipped_away = packetRecord(R"({"kind":"fill_rect","bounds":[0,0,5,5],"clip":[6,6,2,2]})");
  EXPECT_FALSE(rasterCacheBuildEntry(state, &clipped_away, "fill_rect", 1, 100, 100));
}

// A build takes no memory (one may run on a worker thread, where failing
// is an answer, not a throw): with room for one byte too few it gives no
// entry and leaves the room as it was; with room enough the entry keeps
// that very storage.
TEST(RasterCache, ABuildTakesNoMemoryForItsPixels) {
  SurfaceCanvasState state;
  state.has_color_space = true;
  const PacketValue command = packetRecord(rectCommand(10.3, 10.3, 20, 20));
  const std::uint64_t bytes = rasterCacheEntryBytes(state, &command, 2, 100, 100);
  ASSERT_EQ(bytes, 4u * 43 * 43);
  std::pmr::vector<std::uint8_t> room(rasterStorage(state));
  room.reserve(bytes - 1);
  ASSERT_LT(room.capacity(), bytes);
  const std::uint8_t* storage = room.data();
  EXPECT_FALSE(rasterCacheBuildEntry(std::as_const(state), &command, "fill_rect", 2, 100, 100, room));
  EXPECT_EQ(room.data(), storage);
  room.reserve(bytes);
  storage = room.data();
  const auto entry = rasterCacheBuildEntry(std::as_const(state), &command, "fill_rect", 2, 100, 100, room);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->pixels.data(), storage);
  EXPECT_EQ(entry->pixels.size(), bytes);
}

RasterEntry sizedEntry(std::uint64_t bytes, std::uint64_t tick) {
  RasterEntry entry;
  entry.byte_count = bytes;
  entry.last_use_tick = tick;
  return entry;
}

TEST(RasterCache, BudgetEvictsBySmallestTick) {
  SurfaceCanvasState state;
  rasterCacheStoreEntry(state, sizedEntry(kMiB, 0), 1);
  EXPECT_TRUE(state.raster_cache.empty());  // no table before the first ensure
  rasterCacheEnsure(state, 1, 100, 100);
  // 16 entries of 4 MiB fill the budget; ticks 5, 0, 3, 0, 9, ...
  const std::uint64_t ticks[16] = {5, 0, 3, 0, 9, 8, 7, 6, 10, 11, 12, 13, 14, 15, 16, 17};
  for (std::uint64_t key = 0; key < 16; ++key) rasterCacheStoreEntry(state, sizedEntry(4 * kMiB, ticks[key]), key);
  ASSERT_EQ(state.raster_cache_bytes, 64 * kMiB);
  rasterCacheStoreEntry(state, sizedEntry(kMiB, 0), 100);
  // One eviction makes room: of the two tick-0 entries the later key goes.
  EXPECT_FALSE(state.raster_cache.contains(3));
  EXPECT_TRUE(state.raster_cache.contains(1));
  EXPECT_EQ(state.raster_cache_bytes, 61 * kMiB);
  rasterCacheStoreEntry(state, sizedEntry(8 * kMiB, 0), 101);
  // Then 100 (tick 0, the later key) and 1 (tick 0) go, and that is enough.
  EXPECT_FALSE(state.raster_cache.contains(100));
  EXPECT_FALSE(state.raster_cache.contains(1));
  EXPECT_TRUE(state.raster_cache.contains(2));
  EXPECT_EQ(state.raster_cache_bytes, 64 * kMiB);
  // Re-storing a key frees its bytes before the budget check.
  const std::size_t before = state.raster_cache.size();
  rasterCacheStoreEntry(state, sizedEntry(4 * kMiB, 0), 101);
  EXPECT_EQ(state.raster_cache.size(), before);
  rasterCacheRemoveKey(state, 12345);
  EXPECT_EQ(state.raster_cache.size(), before);
}

TEST(RasterCache, GeometryChangeWipesAndTheTickKeepsGrowing) {
  TestSurface surface(20, 20, 2);
  const std::string packet = R"({"loadAction":"clear","generation":1,"commandKeys":[1],"commands":[)" +
                             rectCommand(1, 1, 5, 5) + "]}";
  ASSERT_EQ(surface.present(packet), 1);
  ASSERT_EQ(surface.state.raster_cache.size(), 1u);
  const std::uint64_t tick = surface.state.raster_cache_tick;
  EXPECT_GT(tick, 0u);
  surface.scale = 1;
  ASSERT_EQ(surface.present(packet), 1);
  EXPECT_EQ(surface.state.raster_cache_scale, 1);
  EXPECT_EQ(surface.state.counters.fills, 1u);  // rebuilt, not hit
  EXPECT_GT(surface.state.raster_cache_tick, tick);
  rasterCacheEnsure(surface.state, 1, 20, 20);
  EXPECT_EQ(surface.state.raster_cache.size(), 1u);
}

// Renders the commands twice over the same records, full passes with keys.
struct TwoRenders {
  PacketRenderCounters first;
  PacketRenderCounters second;
};

TwoRenders renderTwice(const std::string& commands_json, const std::string& keys_json) {
  SurfaceCanvasState state;
  state.now_ns = [] { return std::uint64_t{0}; };
  const PacketValue commands = packetRecord(R"({"c":)" + commands_json + "}");
  const PacketValue keys = packetRecord(R"({"k":)" + keys_json + "}");
  std::vector<std::uint8_t> pixels(40 * 40 * 4);
  PacketRenderPass pass;
  pass.full_surface_pass = true;
  rasterCacheEnsure(state, 1, 40, 40);
  TwoRenders out;
  EXPECT_EQ(drawPacketCommands(state, commands.find("c")->items(), keys.find("k"), pixels.data(), 40, 40, pass), 1);
  out.first = state.counters;
  EXPECT_EQ(drawPacketCommands(state, commands.find("c")->items(), keys.find("k"), pixels.data(), 40, 40, pass), 1);
  out.second = state.counters;
  return out;
}

TEST(RasterCache, UncacheableCommandsAreDrawnDirectlyEveryTime) {
  const std::string transformed =
      R"({"kind":"fill_rect","bounds":[0,0,5,5],"transform":[1,0,0,1,2,2],"shape":{"kind":"rect","rect":[0,0,5,5]},)"
      R"("paint":{"kind":"color","color":[1,0,0,1]}})";
  const std::string clipped3 =
      R"({"kind":"fill_rect","bounds":[0,0,5,5],"clip":[0,0,3],"shape":{"kind":"rect","rect":[0,0,5,5]},)"
      R"("paint":{"kind":"color","color":[1,0,0,1]}})";
  const std::string unbounded =
      R"({"kind":"fill_rect","shape":{"kind":"rect","rect":[0,0,5,5]},"paint":{"kind":"color","color":[1,0,0,1]}})";
  const TwoRenders r = renderTwice("[" + transformed + "," + clipped3 + "," + unbounded + "]", "[1,2,3]");
  EXPECT_EQ(r.second.direct, 3u);
  EXPECT_EQ(r.second.hits + r.second.fills, 0u);
  // Without keys nothing is cached either.
  const TwoRenders keyless = renderTwice("[" + rectCommand(0, 0, 5, 5) + "]", "null");
  EXPECT_EQ(keyless.second.direct, 1u);
}

TEST(RasterCache, SameRecordsHitChangedRecordsReplace) {
  const TwoRenders r = renderTwice("[" + rectCommand(0, 0, 5, 5) + "," + rectCommand(10, 10, 5, 5) + "]", "[1,2]");
  EXPECT_EQ(r.first.fills, 2u);
  EXPECT_EQ(r.first.hits, 2u);  // built in parallel first, then copied
  EXPECT_EQ(r.second.hits, 2u);
  EXPECT_EQ(r.second.fills, 0u);
  EXPECT_EQ(r.second.drawn, 2u);

  // A packet sent again is decoded into new records: an unchanged command
  // hands its new record to its entry and hits; a changed one replaces it.
  TestSurface surface(20, 20);
  const auto packet = [](const std::string& command) {
    return R"({"loadAction":"clear","generation":1,"commandKeys":[1],"commands":[)" + command + "]}";
  };
  ASSERT_EQ(surface.present(packet(rectCommand(1, 1, 5, 5))), 1);
  ASSERT_EQ(surface.present(packet(rectCommand(1, 1, 5, 5))), 1);
  EXPECT_EQ(surface.state.counters.fills, 0u);
  EXPECT_EQ(surface.state.counters.hits, 1u);
  ASSERT_EQ(surface.present(packet(rectCommand(1, 1, 5, 5, "0,0,1,1"))), 1);
  EXPECT_EQ(surface.state.counters.fills, 1u);
  EXPECT_EQ(surface.state.counters.hits, 0u);
  EXPECT_EQ(surface.at(3, 3), 0x0000ffffu);
  EXPECT_EQ(surface.state.raster_cache.size(), 1u);
}

// A keyed text in a font id that is then registered as another face: the
// next present of the same packet draws it again in the new face, as a
// fresh view does, and every other entry stays.
TEST(RasterCache, ATextIsDrawnAgainOnceItsFontIdIsRegisteredAnew) {
  constexpr std::uint64_t kFont = 97;  // an id no other test registers
  const Face& regular = geistRegular();
  const Face& mono = geistMono();
  ASSERT_TRUE(registerFontDescriptor(kFont, regular.data));
  const std::string packet =
      R"({"loadAction":"clear","generation":1,"commandKeys":[1,2],"commands":[)" + rectCommand(0, 50, 120, 10) +
      R"(,{"kind":"draw_text","bounds":[0,0,120,50],"text":{"font":97,"size":20,"origin":[4,30],)"
      R"("color":[0,0,0,1],"text":"Wide lines"}}]})";
  TestSurface surface(120, 60);
  ASSERT_EQ(surface.present(packet), 1);
  ASSERT_EQ(surface.present(packet), 1);
  EXPECT_EQ(surface.state.counters.hits, 2u);
  ASSERT_TRUE(registerFontDescriptor(kFont, mono.data));
  ASSERT_EQ(surface.present(packet), 1);
  EXPECT_EQ(surface.state.counters.fills, 1u);
  EXPECT_EQ(surface.state.counters.hits, 1u);  // the rectangle's
  TestSurface fresh(120, 60);
  ASSERT_EQ(fresh.present(packet), 1);
  const std::uint64_t length = surface.state.packet_pixel_length;
  ASSERT_EQ(fresh.state.packet_pixel_length, length);
  EXPECT_TRUE(std::equal(surface.state.packet_pixels.get(), surface.state.packet_pixels.get() + length,
                         fresh.state.packet_pixels.get()));
  // The retained text was drawn under the new face too: a patch that keeps
  // it reuses its raster from now on.
  ASSERT_EQ(surface.present(packet), 1);
  EXPECT_EQ(surface.state.counters.hits, 2u);
}

// Content equality of packet values, as the cache takes it.
TEST(RasterCache, PacketValuesEqualByContent) {
  const auto value = [](const std::string& json) {
    const PacketValue record = packetRecord(R"({"v":)" + json + "}");
    const PacketValue* v = record.find("v");
    return v != nullptr ? *v : PacketValue{};
  };
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {R"({"x":[1,2,{"y":"z"}],"k":1.5})", R"({"k":1.5,"x":[1,2,{"y":"z"}]})", true},
      {R"({"x":[1,2,{"y":"z"}]})", R"({"x":[1,2,{"y":"w"}]})", false},
      {R"([1,2])", R"([1,2,3])", false},
      {R"([1])", R"([1.5])", false},
      {R"({"a":1})", R"({"b":1})", false},
      {R"([true,null])", R"([true,null])", true},
      {R"([true])", R"([false])", false},
  };
  for (const Case& c : cases) EXPECT_EQ(packetValuesEqual(value(c.a), value(c.b)), c.equal) << c.a << " " << c.b;
  // Nesting deeper than the walk's stack compares as different.
  std::string deep;
  for (std::size_t i = 0; i < kPacketEqualityDepth + 1; ++i) deep += "[";
  deep += "1";
  for (std::size_t i = 0; i < kPacketEqualityDepth + 1; ++i) deep += "]";
  ASSERT_TRUE(value(deep).isArray());
  EXPECT_FALSE(packetValuesEqual(value(deep), value(deep)));
  const PacketValue same = value(deep);
  EXPECT_TRUE(packetValuesEqual(same, same));  // one node: nothing to walk
}

TEST(RasterCache, HitsBlendAndStayInsideTheScissor) {
  SurfaceCanvasState state;
  state.now_ns = [] { return std::uint64_t{0}; };
  const PacketValue commands =
      packetRecord(R"({"c":[)" + rectCommand(0, 0, 10, 10, "1,0,0,0.5") + "]}");
  const PacketValue keys = packetRecord(R"({"k":[1]})");
  std::vector<std::uint8_t> pixels(10 * 10 * 4);
  rasterCacheEnsure(state, 1, 10, 10);
  PacketRenderPass pass;
  pass.full_surface_pass = true;
  pass.clear_color = {0, 0, 1, 1};
  ASSERT_EQ(drawPacketCommands(state, commands.find("c")->items(), keys.find("k"), pixels.data(), 10, 10, pass), 1);
  ASSERT_EQ(state.counters.fills, 1u);
  const std::vector<std::uint8_t> once = pixels;
  EXPECT_EQ(once[0], 128);
  EXPECT_EQ(once[2], 127);
  // A second pass over the first, limited to a scissor, with a hit.
  pass.full_surface_pass = false;
  pass.has_scissor = true;
  pass.scissor_rect = {0, 0, 4, 4};
  const std::vector<stand_in::Rect> none;
  pass.dirty_rects = none;
  pass.clear_color = {0, 0, 0, 0};
  ASSERT_EQ(drawPacketCommands(state, commands.find("c")->items(), keys.find("k"), pixels.data(), 10, 10, pass), 1);
  EXPECT_EQ(state.counters.hits, 1u);
  EXPECT_EQ(pixels[0], 128);  // cleared to transparent, then the half red
  EXPECT_EQ(pixels[3], 128);
  const std::size_t outside = (5 * 10 + 5) * 4;
  EXPECT_TRUE(std::equal(pixels.begin() + outside, pixels.begin() + outside + 4, once.begin() + outside));
}

TEST(RasterCache, SlowCommandLines) {
  static std::uint64_t clock_ns = 0;
  SurfaceCanvasState state;
  state.now_ns = [] { return clock_ns += 400000; };
  state.switches.draw_trace = true;
  state.environment = [](std::string_view name) -> std::optional<std::string> {
    if (name == "TESKAR_GPU_DRAW_TRACE_KINDS") return "";
    return std::nullopt;
  };
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  state.trace_out = out;
  const PacketValue commands = packetRecord(R"({"c":[)" + rectCommand(1, 2, 3, 4) +
                                            R"(,{"kind":"fill_rect","shape":{"kind":"rect","rect":[0,0,1,1]},)"
                                            R"("paint":{"kind":"color","color":[1,0,0,1]}}]})");
  const PacketValue keys = packetRecord(R"({"k":[1]})");
  std::vector<std::uint8_t> pixels(10 * 10 * 4);
  rasterCacheEnsure(state, 1, 10, 10);
  PacketRenderPass pass;
  pass.full_surface_pass = true;
  ASSERT_EQ(drawPacketCommands(state, commands.find("c")->items(), keys.find("k"), pixels.data(), 10, 10, pass), 1);
  EXPECT_EQ(state.counters.fill_ns, 400000u);
  EXPECT_EQ(state.counters.direct_ns, 400000u);
  std::rewind(out);
  char line[512] = {};
  ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
  EXPECT_STREQ(line, "teskar: gpu cmd-trace mode=fill kind=fill_rect us=400 bounds=1,2 3x4\n");
  ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
  EXPECT_STREQ(line,
               "teskar: gpu cmd-trace mode=direct kind=fill_rect us=400 key=0 transform=0 clip=0 cacheable=1 "
               "bounds=-1,-1 -1x-1\n");
  // Without the kinds variable no line is written.
  state.environment = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  const long end = std::ftell(out);
  ASSERT_EQ(drawPacketCommands(state, commands.find("c")->items(), nullptr, pixels.data(), 10, 10, pass), 1);
  EXPECT_EQ(std::ftell(out), end);
  std::fclose(out);
}

}  // namespace
}  // namespace teskar
