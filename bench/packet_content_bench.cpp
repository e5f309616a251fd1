/*
 * Times painter commands one at a time, each decoded from JSON before its loop starts so that
 * parsing is not measured. Most go through drawRepeatedly, which paints the same record onto the
 * same bitmap again and again. The blur comparison calls the blur functions directly on a context
 * of its own, and the text measurement needs no bitmap.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "teskar/host/macos/flat_interface.hpp"
#include "teskar/host/macos/surface/packet_content.hpp"
#include "teskar/host/macos/surface/packet_json.hpp"
#include "teskar/host/macos/surface/packet_painter.hpp"

// The painter's text, image, shadow and blur commands on a 1600 × 1200 pixel
// target at scale 2, and the host's cached text measuring.
namespace {

// In pixels; at scale 2 the commands have 800 × 600 points to draw in.
constexpr std::uint64_t kWidth = 1600;
constexpr std::uint64_t kHeight = 1200;

// The result is dereferenced unchecked, so the text must be valid JSON for the decoder.
teskar::PacketValue command(const std::string& json) { return *teskar::decodeJsonPacket(json); }

void drawRepeatedly(benchmark::State& state, const teskar::PacketValue& record,
                    const teskar::PacketImageTable* images = nullptr) {
  // Four bytes a pixel, all opaque white at first. Nothing is cleared between iterations, so
  // translucent paint lands on the result of the one before.
  std::vector<std::uint8_t> pixels(kWidth * kHeight * 4, 0xff);
  auto context = teskar::makePacketBitmapContext(pixels.data(), kWidth, kHeight, 2);
  const auto target = teskar::stand_in::GraphicsContext::withBitmapContext(*context, true);
  for (auto _ : state) benchmark::DoNotOptimize(teskar::TeskarPacketDrawCommand(&record, target, false, images, 2, {}));
}

// The sentence is much longer than 180 points at size 14, so it breaks into several centred lines.
void BM_PaintWrappedTextBox(benchmark::State& state) {
  drawRepeatedly(state, command(R"({"kind":"draw_text","text":{"text":"The quick brown fox jumps over the lazy dog )"
                                R"(while the painter wraps every word of this paragraph","color":[0,0,0,1],"size":14,)"
                                R"("origin":[20,40],"layout":{"wrap":"word","maxWidth":180,"align":"center"}}})"));
}
BENCHMARK(BM_PaintWrappedTextBox);

// The radius of 32 points covers 64 pixels at scale 2.
void BM_PaintBlur64(benchmark::State& state) {
  drawRepeatedly(state, command(R"({"kind":"blur","effect":{"kind":"blur","rect":[100,100,200,150],"radius":32}})"));
}
BENCHMARK(BM_PaintBlur64);

// The blur of BM_PaintBlur64 as the painter runs it, over the whole
// target or under a rectangular clip with fractional edges (a coverage
// mask), beside the same blur computed without consulting the clip (every
// pixel of the region changed whole).
void BM_BlurOfPaintBlur64(benchmark::State& state) {
  const bool clipped = state.range(0) != 0;
  const bool ignoring = state.range(1) != 0;
  // Only the effect object, without the command around it, since the blur functions are called
  // directly here.
  const teskar::PacketValue effect = command(R"({"kind":"blur","rect":[100,100,200,150],"radius":32})");
  // Lies inside the blurred rectangle. At scale 2 the left edge falls at pixel 240.5, the right at
  // 541.5: half-covered columns, which whole-pixel clipping could not express.
  const teskar::stand_in::Rect clip{120.25, 110.5, 150.5, 120.75};
  std::vector<std::uint8_t> pixels(kWidth * kHeight * 4);
  // Bits 24 to 31 of the product give uneven bytes (0, 158, 60 and so on), so the blur has
  // differing neighbours to mix.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
  auto context = teskar::makePacketBitmapContext(pixels.data(), kWidth, kHeight, 2);
  if (clipped) (void)context->clipToRect(clip.x, clip.y, clip.width, clip.height);
  // Chosen before the loop, so both variants run through the same call with the same arguments.
  const auto blur = ignoring ? teskar::packetApplyBlurIgnoringClip : teskar::TeskarPacketApplyBlur;
  for (auto _ : state) benchmark::DoNotOptimize(blur(&effect, context.get(), nullptr, clipped, 1, 2, clip));
}
// Four runs, one for each pairing of the two flags.
BENCHMARK(BM_BlurOfPaintBlur64)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"rect_clip", "ignoring_clip"});

void BM_PaintShadow(benchmark::State& state) {
  drawRepeatedly(state, command(R"({"kind":"shadow","effect":{"kind":"shadow","rect":[100,100,120,80],)"
                                R"("radius":[12],"color":[0,0,0,0.4],"offset":[0,4],"blur":12}})"));
}
BENCHMARK(BM_PaintShadow);

// The target of 300 × 200 points is 600 × 400 pixels, so the 256-pixel image is enlarged both
// ways.
void BM_PaintBilinearImage(benchmark::State& state) {
  auto image = std::make_shared<teskar::stand_in::Image>();
  image->width = 256;
  image->height = 256;
  image->rgba.assign(256 * 256 * 4, 0x80);
  teskar::PacketImageTable images;
  // The key must match the "image" number in the command below.
  images.put(1, image);
  drawRepeatedly(state, command(R"({"kind":"draw_image","image":{"image":1,"dst":[50,50,300,200],"fit":"cover"}})"),
                 &images);
}
BENCHMARK(BM_PaintBilinearImage);

void BM_MeasureTextCached(benchmark::State& state) {
  const std::string text = "Measured again and again on the layout path";
  // Text and arguments stay the same, so repeated calls ask for a measurement already made.
  for (auto _ : state) {
    benchmark::DoNotOptimize(teskar_appkit_measure_text(1, text.data(), text.size(), 13));
  }
}
BENCHMARK(BM_MeasureTextCached);

}  // namespace
