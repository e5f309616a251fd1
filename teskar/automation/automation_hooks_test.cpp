#include "teskar/automation/automation_hooks.hpp"

#include <gtest/gtest.h>

#include "teskar/runtime/runtime.hpp"

namespace teskar {
namespace {

TEST(AutomationHooks, InstallsTheCommandStepPublicationAndFingerprint) {
  auto created = createRuntime();
  ASSERT_TRUE(created);
  Runtime& runtime = **created;
  EXPECT_EQ(runtime.hooks.session_fingerprint, nullptr);
  installAutomationHooks(runtime);
  EXPECT_EQ(runtime.hooks.automation_commands, &runAutomationCommandStep);
  EXPECT_EQ(runtime.hooks.automation_outputs, &publishAutomationTextFiles);
  EXPECT_EQ(runtime.hooks.session_fingerprint, &sessionStateFingerprint);
  // The fingerprint takes the snapshot storage on first use; it goes with the block.
  EXPECT_NE(runtime.hooks.session_fingerprint(runtime), 0u);
  EXPECT_NE(runtime.automation_snapshot_pages, nullptr);
  destroyRuntime(*created);
}

}  // namespace
}  // namespace teskar
