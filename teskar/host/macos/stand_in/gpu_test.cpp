#include "teskar/host/macos/stand_in/gpu.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>

#include "teskar/host/macos/stand_in/world.hpp"

namespace teskar::stand_in {
namespace {

struct StandInGpu : testing::Test {
  World world{true};
  std::shared_ptr<Device> device = world.gpu().createSystemDefaultDevice();

  std::shared_ptr<Texture> texture(std::uint64_t w, std::uint64_t h, int format = kPixelFormatRGBA8Unorm) {
    return device->newTexture({format, w, h, false, kTextureUsageShaderRead, kStorageModeShared});
  }
};

TEST_F(StandInGpu, FloatChannelsRoundToBytes) {
  struct Case {
    double value;
    std::uint8_t byte;
  } cases[] = {{-1, 0}, {0, 0}, {0.5 / 255, 1}, {0.49 / 255, 0}, {0.5, 128}, {0.965, 246}, {1, 255}, {7, 255},
               {std::nan(""), 0}};
  for (const Case& c : cases) EXPECT_EQ(unormByte(c.value), c.byte) << c.value;
}

TEST_F(StandInGpu, TexturesTakeRegionsAndKeepTheirByteOrder) {
  EXPECT_NE(texture(kMaxTextureSide, 1), nullptr);
  EXPECT_EQ(texture(kMaxTextureSide + 1, 1), nullptr);
  EXPECT_EQ(texture(0, 1), nullptr);
  auto t = texture(4, 3);
  const std::uint8_t rows[2 * 8] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  t->replaceRegion({1, 1, 2, 2}, 0, rows, 8);
  EXPECT_EQ(t->rgbaAt(1, 1), (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(t->rgbaAt(2, 2), (std::array<std::uint8_t, 4>{13, 14, 15, 16}));
  t->replaceRegion({3, 0, 2, 1}, 0, rows, 8);  // outside: nothing
  EXPECT_EQ(t->uploadCount(), 1u);
  std::uint8_t out[8] = {};
  t->getBytes(out, 8, {1, 2, 2, 1}, 0);
  EXPECT_EQ(out[4], 13);

  auto bgra = texture(1, 1, kPixelFormatBGRA8Unorm);
  bgra->writeTexel(0, 0, {1, 0.5f, 0, 1});
  EXPECT_EQ(bgra->bytes(), (std::vector<std::uint8_t>{0, 128, 255, 255}));
  EXPECT_EQ(bgra->rgbaAt(0, 0), (std::array<std::uint8_t, 4>{255, 128, 0, 255}));
}

TEST_F(StandInGpu, ABlitCopiesOnlyWhatFits) {
  auto t = texture(4, 4, kPixelFormatBGRA8Unorm);
  t->fill({0.25f, 0.5f, 0.75f, 1});
  auto buffer = device->newBuffer(256);
  BlitCommandEncoder blit;
  blit.copyFromTexture(*t, 0, 0, {2, 2, 1, 1}, *buffer, 0, 256, 256);
  EXPECT_EQ(buffer->contents()[0], 191);  // blue first
  EXPECT_EQ(buffer->contents()[2], 64);
  buffer->contents()[0] = 0;
  blit.copyFromTexture(*t, 0, 0, {4, 4, 1, 1}, *buffer, 0, 256, 256);  // outside the texture
  blit.copyFromTexture(*t, 0, 0, {0, 0, 1, 1}, *buffer, 254, 256, 256);  // past the buffer's end
  EXPECT_EQ(buffer->contents()[0], 0);
  EXPECT_EQ(buffer->contents()[254], 0);
}

TEST_F(StandInGpu, BuffersCompleteWhenDrainedInCommitOrder) {
  auto queue = device->newCommandQueue();
  std::vector<std::string> seen;
  auto first = queue->commandBuffer();
  auto second = queue->commandBuffer();
  first->addCompletedHandler([&](CommandBuffer& b) { seen.push_back("first " + std::to_string(b.status())); });
  second->addCompletedHandler([&](CommandBuffer&) { seen.push_back("second"); });
  EXPECT_EQ(first->status(), kCommandBufferStatusNotEnqueued);
  first->commit();
  second->commit();
  EXPECT_EQ(first->status(), kCommandBufferStatusCommitted);
  EXPECT_TRUE(seen.empty());
  second->waitUntilCompleted();  // completes what came before too
  EXPECT_EQ(seen, (std::vector<std::string>{"first 4", "second"}));
  EXPECT_EQ(world.gpu().drain(), 0u);

  world.gpu().setCommandBuffersFail(true);
  auto failing = queue->commandBuffer();
  failing->commit();
  EXPECT_EQ(world.gpu().drain(), 1u);
  EXPECT_EQ(failing->status(), kCommandBufferStatusError);
}

TEST_F(StandInGpu, LayersHandOutDrawablesAndKeepWhatWasPresented) {
  auto layer = world.gpu().makeLayer();
  layer->drawable_width = 10.7;
  layer->drawable_height = 0;
  auto drawable = layer->nextDrawable();
  ASSERT_NE(drawable, nullptr);
  EXPECT_EQ(drawable->texture()->width(), 10u);
  EXPECT_EQ(drawable->texture()->height(), 1u);
  EXPECT_EQ(drawable->texture()->pixelFormat(), kPixelFormatBGRA8Unorm);
  auto buffer = device->newCommandQueue()->commandBuffer();
  buffer->presentDrawable(drawable);
  buffer->commit();
  EXPECT_EQ(layer->presentedCount(), 1u);
  EXPECT_EQ(layer->lastPresented(), drawable->texture());
  world.gpu().setNextDrawableMissing(true);
  EXPECT_EQ(layer->nextDrawable(), nullptr);
  EXPECT_EQ(layer->drawablesAskedFor(), 2u);
  EXPECT_EQ(world.gpu().pendingCount(), 1u);
}

TEST_F(StandInGpu, ALayerOwnsAtMostThreeDrawablesAndWithholdsOneWhenAllAreHeld) {
  auto layer = world.gpu().makeLayer();
  layer->drawable_width = 8;
  layer->drawable_height = 4;
  auto queue = device->newCommandQueue();
  auto presentNext = [&] {
    auto drawable = layer->nextDrawable();
    if (!drawable) return false;
    auto buffer = queue->commandBuffer();
    buffer->presentDrawable(drawable);
    buffer->commit();
    return true;
  };
  // The shown one and two in flight, then nothing until the GPU completes.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(presentNext()) << i;
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(presentNext()) << i;
  EXPECT_EQ(layer->drawableCount(), 3u);
  EXPECT_EQ(layer->drawablesWithheld(), 50u);
  EXPECT_EQ(world.gpu().pendingCount(), 3u);
  // Completed: all but the one shown are free again, and are reused.
  const std::shared_ptr<Texture> shown = layer->lastPresented();
  EXPECT_EQ(world.gpu().drain(), 3u);
  auto first = layer->nextDrawable();
  auto second = layer->nextDrawable();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->texture(), shown);
  EXPECT_NE(second->texture(), shown);
  // Held by the caller counts as held.
  EXPECT_EQ(layer->nextDrawable(), nullptr);
  EXPECT_EQ(layer->drawableCount(), 3u);
  // Another size: free drawables of the old one make room for the new one.
  second.reset();
  layer->drawable_width = 16;
  auto resized = layer->nextDrawable();
  ASSERT_NE(resized, nullptr);
  EXPECT_EQ(resized->texture()->width(), 16u);
  EXPECT_EQ(layer->drawableCount(), 3u);
}

// A gate a completion handler waits at until the test opens it; opened at
// the latest when it goes, so a failed check never leaves the completion
// thread waiting (it is declared before the world, which ends that thread).
class CompletionGate {
 public:
  CompletionGate() = default;
  CompletionGate(const CompletionGate&) = delete;
  CompletionGate& operator=(const CompletionGate&) = delete;
  ~CompletionGate() { open(); }
  void open() {
    {
      const std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void waitUntilOpen() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

TEST(StandInGpuRealClock, AskingWhileEveryDrawableIsInFlightWaitsForTheCompletionThread) {
  CompletionGate gate;
  World world{false};
  auto device = world.gpu().createSystemDefaultDevice();
  auto queue = device->newCommandQueue();
  auto layer = world.gpu().makeLayer();
  layer->drawable_width = 8;
  layer->drawable_height = 4;
  layer->allows_next_drawable_timeout = false;  // as the host sets it: wait as long as it takes
  // The first buffer completes only once every drawable is in flight, so
  // the layer owns them all whatever the completion thread's pace, and the
  // next ask finds none free until a completion frees one.
  for (int frame = 0; frame < 12; ++frame) {
    auto drawable = layer->nextDrawable();
    ASSERT_NE(drawable, nullptr) << frame;
    auto buffer = queue->commandBuffer();
    if (frame == 0) {
      buffer->addCompletedHandler([&](CommandBuffer&) { gate.waitUntilOpen(); });
    }
    buffer->presentDrawable(std::move(drawable));
    buffer->commit();
    if (frame + 1 == static_cast<int>(kMaximumDrawableCount)) gate.open();
  }
  EXPECT_EQ(layer->drawableCount(), kMaximumDrawableCount);
  EXPECT_EQ(layer->drawablesWithheld(), 0u);
  // Held by the caller, not by the GPU: nothing would free one, so none at
  // once (the first asks still wait for the buffers in flight).
  std::vector<std::shared_ptr<Drawable>> held;
  while (auto drawable = layer->nextDrawable()) held.push_back(std::move(drawable));
  EXPECT_EQ(held.size(), kMaximumDrawableCount - 1);  // the one shown stays shown
  EXPECT_EQ(layer->drawablesWithheld(), 1u);
}

VertexOut fullScreen(std::uint32_t v, const ShaderBindings&) {
  return {{(v & 1) ? 1.0f : -1.0f, (v >> 1) ? 1.0f : -1.0f, 0, 1}, {0, 0}};
}
Float4 halfRed(const FragmentIn&, const ShaderBindings&) { return {0.5f, 0, 0, 0.5f}; }

TEST_F(StandInGpu, BlendingIsPremultipliedSourceOverWithinTheScissor) {
  static constexpr ShaderFunction kFunctions[] = {{"v", fullScreen, nullptr}, {"f", nullptr, halfRed}};
  world.gpu().addShaderProgram({"vertex v(); fragment f();", kFunctions});
  auto library = device->newLibraryWithSource("vertex v(); fragment f();");
  RenderPipelineDescriptor d;
  d.vertex_function = library->newFunctionWithName("v");
  d.fragment_function = library->newFunctionWithName("f");
  d.blending_enabled = true;
  auto target = texture(4, 4);
  auto buffer = device->newCommandQueue()->commandBuffer();
  auto& encoder = buffer->renderCommandEncoder({target, kLoadActionClear, kStoreActionStore, {0, 0, 1, 1}});
  encoder.setRenderPipelineState(device->newRenderPipelineState(d));
  encoder.setScissorRect({1, 1, 2, 2});
  encoder.drawPrimitives(kPrimitiveTypeTriangleStrip, 0, 4);
  encoder.drawPrimitives(kPrimitiveTypeTriangleStrip, 0, 3);  // not a quad: skipped
  EXPECT_EQ(encoder.skippedDrawCount(), 1u);
  EXPECT_EQ(target->rgbaAt(1, 1), (std::array<std::uint8_t, 4>{128, 0, 128, 255}));
  EXPECT_EQ(target->rgbaAt(0, 0), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(target->rgbaAt(3, 3), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
}

}  // namespace
}  // namespace teskar::stand_in
