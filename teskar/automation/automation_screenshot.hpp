#pragma once

// The screenshot command of the automation inbox.
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/runtime/app_handle.hpp"

namespace teskar {

struct Runtime;

struct AutomationScreenshotArguments {
  std::string_view view_label;
  float scale = 1;
};

// Renders a view and writes "screenshot-" + label + ".png".
Status publishAutomationScreenshot(Runtime& runtime, const AppHandle& app,
                                   const AutomationScreenshotArguments& arguments);

}  // namespace teskar
