/*
 * Checks the hashes against fixed values and the streaming forms against the one-shot ones. The
 * wyhash cases are chosen by length, since length decides which path through the code an input
 * takes.
 */
#include "teskar/base/hash.hpp"

#include <gtest/gtest.h>

#include <string>

namespace teskar {
namespace {

TEST(Wyhash, KnownValues) {
  struct Case {
    std::uint64_t seed;
    std::string_view input;
    std::uint64_t expected;
  };
  // The lengths are 0, 1, 3, 14, 26, 62 and 80: no bytes, read3, read4, a tail without a block
  // round, and one round followed by 14 or 32 bytes.
  const Case cases[] = {
      {0, "", 0x0409638ee2bde459ull},
      {1, "a", 0xa8412d091b5fe0a9ull},
      {2, "abc", 0x32dd92e4b2915153ull},
      {3, "message digest", 0x8619124089a3a16bull},
      {4, "abcdefghijklmnopqrstuvwxyz", 0x7a43afb61d7f5f40ull},
      {5, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 0xff42329b90e50d58ull},
      {6, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       0xc39cab13b115aad3ull},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wyhash(c.input, c.seed), c.expected) << c.input;
    Wyhash streamed(c.seed);
    // Single-byte updates make the buffer fill and empty at every possible position.
    for (char byte : c.input) streamed.update({&byte, 1});
    EXPECT_EQ(streamed.final(), c.expected) << c.input;
  }
}

// Every length around the 4-, 16- and 48-byte boundaries, split at every
// point, must give the one-shot value.
TEST(Wyhash, StreamingMatchesOneShotForEverySplit) {
  std::string data;
  // 37 is odd, so the 200 bytes all differ and a lost, repeated or swapped byte changes the input.
  for (int i = 0; i < 200; ++i) data.push_back(static_cast<char>(i * 37 + 11));
  for (std::size_t length = 0; length <= data.size(); ++length) {
    const std::string_view input(data.data(), length);
    const std::uint64_t expected = wyhash(input, 0x7465787461ull);
    // Up to 100 bytes each split is tried, above that every seventh, to bound the work.
    for (std::size_t split = 0; split <= length; split += (length > 100 ? 7 : 1)) {
      Wyhash streamed(0x7465787461ull);
      streamed.update(input.substr(0, split));
      // An empty piece in the middle must change nothing, even when the buffer is exactly full.
      streamed.update({});
      streamed.update(input.substr(split));
      ASSERT_EQ(streamed.final(), expected) << "length " << length << " split " << split;
    }
  }
  EXPECT_NE(wyhash("a", 0), wyhash("a", 1));
}

TEST(Fnv1a64, KnownValues) {
  // With no bytes there is no step to run, so the result is the starting offset itself.
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
  EXPECT_EQ(fnv1a64("layer"), 0x84e39fec29768c56ull);
  EXPECT_EQ(fnv1a64("image"), 0x2ab612888528489aull);
  EXPECT_EQ(fnv1a64("blur"), 0xc5ccbb9bc2dd7f38ull);
  EXPECT_EQ(fnv1a64("path_geometryfill"), 0xc2e788ab19d8b972ull);
  Fnv1a64 streamed;
  // Two updates must equal one hash of the joined text, as no length or separator is folded in.
  streamed.update("path_geometry");
  streamed.update("stroke");
  EXPECT_EQ(streamed.final(), 0x2cc53b0d2b5d736bull);
  static_assert(fnv1a64("a") == 0xaf63dc4c8601ec8cull);
}

}  // namespace
}  // namespace teskar
