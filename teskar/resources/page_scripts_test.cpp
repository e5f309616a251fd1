/*
 * Compares the embedded scripts byte for byte with their source files, found through an
 * environment variable, and checks that the placeholder can be substituted unambiguously.
 */
#include "teskar/resources/page_scripts.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace teskar {
namespace {

// Answers an empty string when the variable is unset or the file cannot be opened; callers must
// check for that, or a missing file would look like an empty script.
std::string sourceFile(const char* name) {
  const char* root = std::getenv("TESKAR_SOURCE_DIR");
  if (root == nullptr) return {};
  std::ifstream in(std::string(root) + "/teskar/resources/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(PageScripts, EmbeddedBytesEqualTheSourceFiles) {
  // An unset variable fails the test instead of skipping the comparison.
  ASSERT_NE(std::getenv("TESKAR_SOURCE_DIR"), nullptr);
  const std::string bridge = sourceFile("bridge_script.js");
  const std::string covered = sourceFile("covered_area_script.js");
  ASSERT_FALSE(bridge.empty());
  ASSERT_FALSE(covered.empty());
  EXPECT_EQ(bridgeScriptSource(), bridge);
  EXPECT_EQ(coveredAreaScriptSource(), covered);
  // The generated arrays end in a 0 byte past the counted size.
  EXPECT_EQ(bridgeScriptSource().data()[bridgeScriptSource().size()], '\0');
}

TEST(PageScripts, CoveredAreaScriptHoldsThePlaceholderOnce) {
  const std::string_view script = coveredAreaScriptSource();
  const std::size_t first = script.find(kCoveredAreaScriptPlaceholder);
  ASSERT_NE(first, std::string_view::npos);
  // Searching from first + 1 passes over the occurrence already found.
  EXPECT_EQ(script.find(kCoveredAreaScriptPlaceholder, first + 1), std::string_view::npos);
  // No other format directive that a printf-style substitution could trip on.
  EXPECT_EQ(script.find('%'), first);
}

}  // namespace
}  // namespace teskar
