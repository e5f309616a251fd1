#pragma once

// The application as the runtime reaches it: the application record handed
// with every platform event, and the extension modules that receive commands.
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "teskar/base/bounded_list.hpp"
#include "teskar/base/result.hpp"
#include "teskar/platform/platform.hpp"

namespace teskar {

struct Runtime;
struct Event;
struct AppScene;

// Application record (the application binding of the run context). The
// runtime calls the hooks with `context`; every hook but the content source
// function is optional.
struct AppHandle {
  void* context = nullptr;
  // Application id: the "app" field of the runtime's log records.
  std::string_view name;
  // Content of the main window used when there is no source function.
  WindowSource default_source;
  Result<WindowSource> (*source)(void* context) = nullptr;
  // Declared windows and shells; without it the runtime loads its own
  // start-up windows.
  Result<const AppScene*> (*scene)(void* context) = nullptr;
  Status (*start)(void* context, Runtime& runtime) = nullptr;
  Status (*event)(void* context, Runtime& runtime, const Event& event) = nullptr;
  Status (*stop)(void* context, Runtime& runtime) = nullptr;
  std::uintptr_t reserved = 0;
};

// Handler context of Platform.run: the runtime block and the application.
struct RunContext {
  Runtime* runtime = nullptr;
  AppHandle app;
};

// A command as extension modules receive it. The runtime sends commands
// without a target.
struct ModuleCommand {
  std::string_view name;
  std::uint64_t target_module_id = 0;
  bool has_target = false;
};

inline constexpr std::size_t kModuleCapacity = 16;
inline constexpr std::size_t kModuleDependencyCapacity = 8;

// The runtime identity passed to modules is the platform's name.
struct ExtensionModule {
  std::uint64_t id = 0;
  BoundedList<std::uint64_t, kModuleDependencyCapacity> dependencies;
  void* context = nullptr;
  Status (*start)(void* context, std::string_view runtime_identity) = nullptr;
  Status (*stop)(void* context, std::string_view runtime_identity) = nullptr;
  Status (*command)(void* context, std::string_view runtime_identity, const ModuleCommand& command) = nullptr;
};

struct ModuleRegistry {
  BoundedList<ExtensionModule, kModuleCapacity> modules;
  bool present = false;

  bool empty() const { return !present || modules.empty(); }

  // Without a target: every module with a command function, in registration
  // order; the first failure stops the loop with ModuleFailed. With a target:
  // the first module of that id (MissingDependency when none).
  Status dispatchCommand(std::string_view runtime_identity, const ModuleCommand& command) const;
};

static_assert(std::is_trivially_copyable_v<ExtensionModule>);
static_assert(std::is_trivially_copyable_v<ModuleRegistry>);

}  // namespace teskar
