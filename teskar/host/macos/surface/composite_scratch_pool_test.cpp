#include "teskar/host/macos/surface/composite_scratch_pool.hpp"

#include <gtest/gtest.h>

#include "teskar/host/macos/stand_in/world.hpp"

namespace teskar {
namespace {

struct ScratchPool : testing::Test {
  stand_in::World world{true};
  std::shared_ptr<stand_in::Device> device = world.gpu().createSystemDefaultDevice();
  CompositeScratchPool pool;
};

TEST_F(ScratchPool, SidesRoundUpAndLargeEnoughTexturesAreReused) {
  pool.beginComposite();
  auto first = pool.textureFor(*device, 5, 7, 7);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->width(), 64u);
  EXPECT_EQ(first->height(), 64u);
  pool.beginComposite();
  EXPECT_EQ(pool.textureFor(*device, 5, 64, 30), first);
  pool.beginComposite();
  auto larger = pool.textureFor(*device, 5, 65, 30);
  ASSERT_NE(larger, first);
  EXPECT_EQ(larger->width(), 128u);
  EXPECT_EQ(pool.size(), 1u);
  pool.beginComposite();
  EXPECT_EQ(pool.textureFor(*device, 5, 10, 10), larger);
}

TEST_F(ScratchPool, RepeatedKeyInOneCompositeGetsItsOwnTexture) {
  pool.beginComposite();
  auto first = pool.textureFor(*device, 9, 10, 10);
  auto repeat = pool.textureFor(*device, 9, 10, 10);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(repeat, nullptr);
  EXPECT_NE(first, repeat);
  EXPECT_EQ(pool.size(), 1u);
  // The pooled one comes back in the next composite; the repeat was not kept.
  pool.beginComposite();
  EXPECT_EQ(pool.textureFor(*device, 9, 10, 10), first);
}

TEST_F(ScratchPool, FullPoolIsEmptiedBeforeTheNextKey) {
  pool.beginComposite();
  for (std::uint64_t key = 0; key < CompositeScratchPool::kCapacity; ++key) {
    ASSERT_NE(pool.textureFor(*device, key, 4, 4), nullptr);
  }
  EXPECT_EQ(pool.size(), 64u);
  ASSERT_NE(pool.textureFor(*device, 64, 4, 4), nullptr);
  EXPECT_EQ(pool.size(), 1u);
  EXPECT_TRUE(pool.holds(64));
  EXPECT_FALSE(pool.holds(0));
}

TEST_F(ScratchPool, UnkeyedAndOversizedRasters) {
  pool.beginComposite();
  auto unkeyed = pool.textureFor(*device, std::nullopt, 100, 3);
  ASSERT_NE(unkeyed, nullptr);
  EXPECT_EQ(unkeyed->width(), 128u);
  EXPECT_EQ(pool.size(), 0u);
  EXPECT_NE(pool.textureFor(*device, 1, 8192, 1), nullptr);
  EXPECT_EQ(pool.textureFor(*device, 2, 8193, 1), nullptr);
  EXPECT_EQ(pool.textureFor(*device, std::nullopt, 1, 9000), nullptr);
  EXPECT_FALSE(pool.holds(2));
}

}  // namespace
}  // namespace teskar
