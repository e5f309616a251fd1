/*
 * Drives the compositor from the outside: JSON packets go in through the host's function table,
 * and the tests look at the return code, the canvas texture, the last presented frame, the view's
 * state and the trace lines. A test sets its switches first and then calls start, which puts them
 * in force before the view is made; changing the fixture's copy afterwards has no effect until the
 * next start. Packets are laid out in points at scale 2, while the pixel checks use texture
 * coordinates, so 5 points reach across pixels 0 to 9. The last test calls the shot writer
 * directly, with a file system in memory.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "teskar/host/macos/composite_shot.hpp"
#include "teskar/host/macos/gpu_surface_fixture.hpp"
#include "teskar/host/macos/stand_in/file_bytes.hpp"
#include "teskar/image/png_image.hpp"
#include "teskar/host/macos/surface/composite_encoder.hpp"
#include "teskar/host/macos/surface/gpu_switches.hpp"
#include "teskar/runtime/file_system.hpp"
#include "tests/support/memory_file_system.hpp"

namespace teskar {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

// The same rectangle serves as the command's bounds and as its shape. The colour is pasted into a
// JSON array as it is, so it has to be a comma-separated list such as "1,0,0,1".
std::string solid(double x, double y, double w, double h, const std::string& rgba) {
  const std::string r = "[" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
                        std::to_string(h) + "]";
  return R"({"kind":"fill_rect_solid","bounds":)" + r + R"(,"shape":{"kind":"rect","rect":)" + r +
         R"(},"paint":{"kind":"color","color":[)" + rgba + "]}}";
}

std::string clearPacket(const std::string& rgba = "1,0,0,1") {
  return R"({"loadAction":"clear","commands":[)" + solid(0, 0, 50, 25, rgba) + "]}";
}
// An incremental update of the top-left 5 × 5 points: the red surface with
// a blue square there.
std::string loadPacket() {
  // The order matters: blue comes after red and so ends up on top in the corner they share.
  return R"({"loadAction":"load","scissorBounds":[0,0,5,5],"commands":[)" + solid(0, 0, 50, 25, "1,0,0,1") + "," +
         solid(0, 0, 5, 5, "0,0,1,1") + "]}";
}

// A 50 × 25 point surface at scale 2 (100 × 50 pixels) with the compositor
// switched on unless a test says otherwise.
struct GpuSurfaceComposite : GpuSurfaceFixture {
  GpuSurfaceComposite() { switches.composite = true; }
  // The override outlives the fixture object, so it is cleared here to keep one test's switches
  // out of the next.
  ~GpuSurfaceComposite() override { overrideGpuSurfaceSwitches(std::nullopt); }

  // May be called again in the same test with another label, after which packet and view refer to
  // the new surface. The override comes before make so that the view is created under these
  // switches. A failed ASSERT leaves only this function, not the calling test.
  void start(std::string_view label = "canvas") {
    overrideGpuSurfaceSwitches(switches);
    run(1);
    this->label = std::string(label);
    ASSERT_TRUE(make(label, 0, 0, 50, 25));
    runFor(0);
    view = surface(label);
    ASSERT_TRUE(view);
  }
  // Sends to the surface whose name is in label, so that has to match the view under test. The
  // scale is fixed at 2: the default 50 × 25 points make 100 × 50 pixels.
  std::int64_t packet(const std::string& json, double width = 50, double height = 25) {
    return fn.presentGpuSurfacePacket(handle, 1, label.data(), label.size(), width, height, 2, 0, 0, 0, 255, 1, 0, 0,
                                      1, reinterpret_cast<const std::uint8_t*>(json.data()), json.size());
  }
  Rgba canvasAt(std::uint64_t x, std::uint64_t y) const { return view->canvasTexture()->rgbaAt(x, y); }
  // Reads the frame that reached the layer, while canvasAt reads the texture it was drawn from; a
  // refused packet or a checking mode can be tested against either.
  Rgba shownAt(std::uint64_t x, std::uint64_t y) const { return view->metalLayer()->lastPresented()->rgbaAt(x, y); }
  // Keeps the order of output and the closing newline, which is why the expected lines end in \n.
  std::vector<std::string> linesWith(std::string_view text) const {
    std::vector<std::string> out;
    for (const std::string& line : world.stderrLines()) {
      if (line.find(text) != std::string::npos) out.push_back(line);
    }
    return out;
  }

  GpuSurfaceSwitches switches;
  std::string label;
  std::shared_ptr<TeskarMetalSurfaceView> view;
};

// Sets up its views without start, since start would override the switches and the environment
// variable would not be consulted.
TEST_F(GpuSurfaceComposite, TheVariableAndUnifiedMemoryChooseThePath) {
  struct Case {
    std::optional<std::string_view> value;
    bool unified;
    bool composites;
  };
  // Only unset, empty and exactly "0" turn compositing off; "00" and "false" count as on. The last
  // case shows that "1" is not enough without unified memory.
  const Case cases[] = {
      {"0", true, false},  {"", true, false},     {std::nullopt, true, false},
      {"00", true, true},  {"false", true, true}, {"1", false, false},
  };
  run(1);
  int n = 0;
  for (const Case& c : cases) {
    overrideGpuSurfaceSwitches(std::nullopt);  // read afresh, as in a new process
    world.setEnv("TESKAR_GPU_COMPOSITE", c.value);
    world.gpu().setUnifiedMemory(c.unified);
    // A fresh name, v0 to v5, gives each case its own view, so its present count starts from zero.
    const std::string name = "v" + std::to_string(n++);
    ASSERT_TRUE(make(name, 0, 0, 50, 25));
    runFor(0);
    label = name;
    view = surface(name);
    ASSERT_EQ(packet(clearPacket()), 1) << c.value.value_or("(unset)");
    // Both paths return 1 and show the same red, so the count and the flag below are what tell
    // them apart.
    EXPECT_EQ(view->canvasState().compositor.present_count, c.composites ? 1u : 0u) << c.value.value_or("(unset)");
    EXPECT_EQ(view->canvasState().packet_pixels_valid, !c.composites) << c.value.value_or("(unset)");
    EXPECT_EQ(shownAt(10, 10), (Rgba{255, 0, 0, 255}));
    // A later change of the variable does not count.
    world.setEnv("TESKAR_GPU_COMPOSITE", c.composites ? "0" : "1");
    // Still on the path chosen at first: a compositing view goes on to 2, the other stays at 0.
    ASSERT_EQ(packet(clearPacket()), 1);
    EXPECT_EQ(view->canvasState().compositor.present_count, c.composites ? 2u : 0u);
  }
  // The last case left it off.
  world.gpu().setUnifiedMemory(true);
}

TEST_F(GpuSurfaceComposite, IncrementalCompositesNeedAValidFullComposite) {
  start();
  // Right after a pixel present: refused, the texture unchanged.
  ASSERT_TRUE(present(100, 50, {0, 255, 0, 255}));
  // A refusal is 0, not an error, and the green pixel below shows that nothing was drawn.
  EXPECT_EQ(packet(loadPacket()), 0);
  EXPECT_EQ(canvasAt(2, 2), (Rgba{0, 255, 0, 255}));

  ASSERT_EQ(packet(clearPacket()), 1);
  EXPECT_TRUE(view->canvasTextureRenderable());
  EXPECT_TRUE(view->canvasState().compositor.content_valid);
  EXPECT_FALSE(view->canvasState().packet_pixels_valid);
  ASSERT_EQ(packet(loadPacket()), 1);
  // Pixel (2,2) lies within the 10 × 10 pixels that the 5 × 5 point scissor covers.
  EXPECT_EQ(shownAt(2, 2), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(shownAt(20, 20), (Rgba{255, 0, 0, 255}));  // outside the scissor

  // Another size: a new texture, so only a full composite is taken.
  view->setFrame({0, 0, 40, 25});
  // 40 points at scale 2 are 80 pixels, which does not match the 100 pixel wide texture.
  EXPECT_EQ(packet(loadPacket(), 40, 25), 0);
  EXPECT_EQ(packet(clearPacket(), 40, 25), 1);
  EXPECT_EQ(view->canvasTexture()->width(), 80u);
}

TEST_F(GpuSurfaceComposite, DrawTraceLinesFollowTheFlag) {
  // Only the presence flag is set here while draw_trace stays off, so being present must not be
  // enough to print lines.
  switches.draw_trace_present = true;  // set to "0"
  start();
  ASSERT_EQ(packet(clearPacket()), 1);
  EXPECT_TRUE(linesWith("mode=gpu").empty());
  overrideGpuSurfaceSwitches(std::nullopt);

  switches.draw_trace = true;
  start("traced");
  ASSERT_EQ(packet(clearPacket()), 1);
  ASSERT_EQ(packet(loadPacket()), 1);
  const auto lines = linesWith("mode=gpu");
  // One line for each composite, the full one and the incremental one.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("teskar: gpu draw-trace action=clear mode=gpu scissor=0 rect=0x0 rects=0 draw_us=", 0), 0u)
      << lines[0];
  EXPECT_NE(lines[0].find(" drawn=1 hit=0 fill=0/0us direct=1/0us quads=1 binds=1\n"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].rfind("teskar: gpu draw-trace action=load mode=gpu scissor=1 rect=5x5 rects=0 ", 0), 0u);
  // The region's clear and the two fills, all through the copy pipeline.
  EXPECT_NE(lines[1].find(" drawn=2 hit=0 fill=0/0us direct=2/0us quads=3 binds=1\n"), std::string::npos) << lines[1];
}

TEST_F(GpuSurfaceComposite, ComparisonOfAlignedFillsFindsNoDifference) {
  switches.compare = true;
  start();
  // Chosen to come out exact. At scale 2 the second fill is 10, 10, 20, 15 in whole pixels, so no
  // edge is partly covered, and 0.2, 0.4 and 0.6 are 51, 102 and 153 of 255. The total of 5000 is
  // 100 × 50.
  ASSERT_EQ(packet(R"({"loadAction":"clear","commands":[)" + solid(0, 0, 50, 25, "0.2,0.4,0.6,1") + "," +
                   solid(5, 5, 10, 7.5, "1,1,0,1") + "]}"),
            1);
  const auto lines = linesWith("gpu compare");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "teskar: gpu compare view=canvas checks=1 diff_pixels=0 max_delta=0 total_pixels=5000 first=(0,0)\n");
}

TEST_F(GpuSurfaceComposite, TheCompositorsIncrementalCheck) {
  switches.verify_incremental = true;
  start();
  ASSERT_EQ(packet(clearPacket()), 1);
  ASSERT_EQ(packet(loadPacket()), 1);
  // The count is 1 after two packets because the full composite is not checked, only the
  // incremental one.
  ASSERT_EQ(linesWith("incremental verify"),
            (std::vector<std::string>{"teskar: gpu incremental verify view=canvas checks=1 mismatches=0\n"}));
  // A texel outside the scissor that a full composite would not leave there.
  view->canvasTexture()->writeTexel(7, 30, {0, 1, 0, 1});
  // The scissor ends at pixel row 10, so this update leaves the green texel at row 30 in place,
  // where a full composite would have painted red.
  ASSERT_EQ(packet(loadPacket()), 1);
  const auto lines = linesWith("incremental verify");
  // One line from the earlier check, then the mismatch and the new summary.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1],
            "teskar: gpu incremental verify MISMATCH view=canvas check=2 pixel=(7,30) "
            "scissor=(0.00,0.00 5.00x5.00)\n");
  EXPECT_EQ(lines[2], "teskar: gpu incremental verify view=canvas checks=2 mismatches=1\n");
  EXPECT_EQ(shownAt(7, 30), (Rgba{0, 255, 0, 255}));  // checking changes nothing shown
}

TEST_F(GpuSurfaceComposite, ShotsOnTheFirstAndEveryThirtiethComposite) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("teskar-shots-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  // The shot writer does not make folders, so this has to exist before the first composite.
  std::filesystem::create_directories(dir);
  switches.shot_dir = dir.string();
  start("chart");
  ASSERT_EQ(packet(clearPacket("0,0.5,1,1")), 1);
  // Copied now because the red composites that follow overwrite the texture; the different colour
  // also shows that p1 was not written later.
  const std::vector<std::uint8_t> first = readTextureBytes(*view->canvasTexture());
  // 60 more composites make 61 in all, so the run goes one past the shot at 60 and shows that 61
  // makes none.
  for (int i = 1; i < 61; ++i) ASSERT_EQ(packet(clearPacket()), 1);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  // A directory iterator gives no fixed order.
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"chart-p1.png", "chart-p30.png", "chart-p60.png"}));
  // The first shot decodes to the canvas texture's bytes of that composite.
  auto file = stand_in::readFileBytes((dir / "chart-p1.png").string(), 1 << 20);
  ASSERT_TRUE(file);
  auto image = decodePng(file->bytes(), kImageDecoderProfile);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 100u);
  ASSERT_EQ(image->height, 50u);
  // Equal byte for byte because the fill is opaque, and opaque pixels pass through the alpha
  // conversion unchanged.
  EXPECT_TRUE(std::ranges::equal(first, image->bytes()));

  // A label with a slash stays inside the folder.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // The new view counts from 1 again, so its first composite is due for a shot.
  start("a/b");
  ASSERT_EQ(packet(clearPacket()), 1);
  EXPECT_TRUE(std::filesystem::exists(dir / "a-b-p1.png"));
  std::filesystem::remove_all(dir);
}

// A shot that cannot be written says so on the trace output; what is shown
// does not change.
TEST_F(GpuSurfaceComposite, AShotThatCannotBeWrittenIsReported) {
  const std::filesystem::path blocked =
      std::filesystem::temp_directory_path() / ("teskar-shot-file-" + std::to_string(::getpid()));
  { std::ofstream(blocked) << "not a folder"; }
  // The folder path names an ordinary file, so opening anything below it fails with NotADirectory.
  switches.shot_dir = blocked.string();
  start("chart");
  // Still 1: the shot is taken after the frame has been presented and its failure does not reach
  // the caller.
  ASSERT_EQ(packet(clearPacket()), 1);
  EXPECT_EQ(linesWith("gpu shot"), (std::vector<std::string>{"teskar: gpu shot failed view=chart path=" +
                                                              blocked.string() + "/chart-p1.png error=NotADirectory\n"}));
  EXPECT_EQ(shownAt(0, 0), (Rgba{255, 0, 0, 255}));
  std::filesystem::remove(blocked);
}

// On a disk that fills at any byte the shot file is the previous image or
// the whole new one, and no temporary file is left.
TEST_F(GpuSurfaceComposite, AShotOnAFullDiskIsTheOldFileOrTheWholeNewOne) {
  start("chart");
  ASSERT_EQ(packet(clearPacket("0,0.5,1,1")), 1);
  const stand_in::Texture& canvas = *view->canvasTexture();
  test::MemoryFileSystem fs;
  const std::string path = "/shots/chart-p30.png";
  fs.putFile(path, "old shot");
  // Written once without a limit to learn the exact bytes and length of a complete shot.
  ASSERT_TRUE(writeCompositeShot(fs, canvas, "/shots/whole.png"));
  const std::string whole = fs.contents("/shots/whole.png");
  ASSERT_TRUE(decodePng(std::span(reinterpret_cast<const std::uint8_t*>(whole.data()), whole.size()),
                        kImageDecoderProfile));
  // Removed so that it takes up none of the limited capacity below.
  ASSERT_TRUE(fs.remove("/shots/whole.png"));
  // Small chunks split a larger file over several writes, so space can run out partway through.
  fs.limitWriteChunk(4096);
  for (std::size_t room = 0; room <= whole.size() + 8; room += 2048) {
    // The old shot keeps its 8 bytes while the new file is written, so room is the space left for
    // the new one.
    fs.limitCapacity(std::string_view("old shot").size() + room);
    const Status written = writeCompositeShot(fs, canvas, path);
    EXPECT_EQ(written.has_value(), room >= whole.size()) << room;
    EXPECT_EQ(fs.contents(path), written ? whole : "old shot") << room;
    EXPECT_FALSE(fs.hasTemporaryOf(path)) << room;
    // The limit is lifted before the old shot is put back, so that each round starts from the same
    // file.
    fs.limitCapacity(SIZE_MAX);
    fs.putFile(path, "old shot");
  }
}

}  // namespace
}  // namespace teskar
