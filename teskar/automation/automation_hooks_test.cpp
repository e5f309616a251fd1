#include "teskar/automation/automation_hooks.hpp"

#include <gtest/gtest.h>

#include "teskar/base/hash.hpp"
#include "teskar/runtime/runtime.hpp"

namespace teskar {
namespace {

TEST(AutomationHooks, SessionFingerprintIsTheHashOfTheAccessibilityText) {
  auto created = createRuntime();
  ASSERT_TRUE(created);
  Runtime& runtime = **created;
  EXPECT_EQ(runtime.hooks.session_fingerprint, nullptr);
  installAutomationHooks(runtime);
  ASSERT_NE(runtime.hooks.session_fingerprint, nullptr);
  // Without snapshot writers the accessibility text is empty.
  EXPECT_EQ(runtime.hooks.session_fingerprint(runtime), wyhash("", 0));
  EXPECT_NE(runtime.hooks.session_fingerprint(runtime), 0u);
  destroyRuntime(*created);
}

}  // namespace
}  // namespace teskar
