#pragma once

// The start-up scene an application may declare instead of its configured
// windows: up to 16 windows, each with its declared shell, and the chrome
// commands. Every span points into the application's own data, which lives
// for the whole run.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "teskar/runtime/window_shell.hpp"

namespace teskar {

inline constexpr std::size_t kSceneWindowCapacity = 16;
inline constexpr std::size_t kSceneChromeCommandCapacity = 5;

struct SceneChromeCommand {
  std::string_view command;
  std::string_view title;
  std::string_view icon;
};

struct SceneWindow {
  std::string_view label;
  std::optional<std::string_view> title;
  float width = 0;
  float height = 0;
  std::optional<float> x;
  std::optional<float> y;
  float min_content_width = 0;
  float min_content_height = 0;
  bool resizable = true;
  bool restore_frame = false;
  bool reserved_flag = false;
  std::uint8_t title_bar_style = 0;
  std::span<const ShellViewSpec> shell;
};

struct AppScene {
  std::span<const SceneWindow> windows;
  // None, or 2 to 5 commands.
  std::span<const SceneChromeCommand> chrome_commands;
  std::optional<SceneChromeCommand> extra_chrome_command;
};

}  // namespace teskar
