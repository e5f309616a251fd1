/*
 * Checks the joined path over ordinary, root and refused inputs and at the exact capacity limit,
 * then checks that the app receives the path or the matching error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/document_commands.hpp"
#include "app/resource_path.hpp"

namespace teskar::orvalis {
namespace {

TEST(ResourcePath, AppendsTheFrontendFolderOrAnswersZero) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/Applications/Orvalis Duvuduz.app/Contents/Resources",
       "/Applications/Orvalis Duvuduz.app/Contents/Resources/frontend/dist"},
      {"/opt/orvalis/Resources//", "/opt/orvalis/Resources/frontend/dist"},
      {"/", "/frontend/dist"},
      {"", ""},
      {std::string("/a\0b", 4), ""},
  };
  char buffer[2048];
  for (const auto& [resources, expected] : cases) {
    SCOPED_TRACE(resources);
    const std::size_t length = orvalis_console_resource_path(resources, buffer, sizeof buffer);
    // A refused case has length 0 and compares as an empty string, whatever an earlier case left
    // in the shared buffer.
    EXPECT_EQ(std::string(buffer, length), expected);
    if (length > 0) {
      EXPECT_EQ(buffer[length], '\0');
    }
  }
  // The path and its NUL must fit: 2,047 bytes is the longest in 2,048.
  const std::string fits = "/" + std::string(2047 - 1 - 14, 'r');
  // One slash, 2,032 letters and the 14 bytes of "/frontend/dist" make 2,047; one more letter
  // would need 2,049 with the NUL.
  EXPECT_EQ(orvalis_console_resource_path(fits, buffer, sizeof buffer), 2047u);
  EXPECT_EQ(orvalis_console_resource_path(fits + "r", buffer, sizeof buffer), 0u);
  // The null buffer comes with a nonzero capacity, so the pointer check alone must refuse it.
  EXPECT_EQ(orvalis_console_resource_path("/r", nullptr, 10), 0u);
  EXPECT_EQ(orvalis_console_resource_path("/r", buffer, 0), 0u);
}

TEST(ResourcePath, AppAssetRootComesFromTheBundle) {
  App app;
  ASSERT_TRUE(resolveAssetRoot(app, "/Applications/O.app/Contents/Resources").has_value());
  EXPECT_EQ(app.asset_root.view(), "/Applications/O.app/Contents/Resources/frontend/dist");
  const auto missing = resolveAssetRoot(app, "");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), Error::MissingBundleResources);
}

}  // namespace
}  // namespace teskar::orvalis
