/*
 * Handles the application's lifecycle and the input that arrives from menus, tray, shortcuts,
 * native views, timers, audio and file drops. Each handler turns what it is given into an event or
 * command for dispatchEvent, and some then tell the pages as JSON text. Dispatch failures go back
 * to the caller, while a failed page delivery is only logged. Start and shutdown also run the
 * application's callbacks and the extension modules, in opposite orders. The handlers share the
 * Runtime, whose tables may change during a delivery, so what is taken from them must be copied or
 * looked up again.
 */
#include <atomic>

#include "teskar/base/byte_writer.hpp"
#include "teskar/base/number_text.hpp"
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/event_handlers.hpp"
#include "teskar/runtime/json.hpp"
#include "teskar/runtime/launch_timing.hpp"
#include "teskar/runtime/page_events.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/runtime_log.hpp"
#include "teskar/runtime/startup_windows.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "teskar/text/model/text_measure_generation.hpp"

namespace teskar {
namespace {

inline constexpr std::size_t kShortcutDetailBytes = 512;
inline constexpr std::size_t kDropDetailBytes = 8192;
inline constexpr std::size_t kToolbarSearchDepth = 32;

Status checkModuleGraph(const ModuleRegistry& registry) {
  const auto modules = registry.modules.span();
  for (std::size_t i = 0; i < modules.size(); ++i) {
    for (std::size_t j = i + 1; j < modules.size(); ++j) {
      if (modules[i].id == modules[j].id) return fail(Error::DuplicateModule);
    }
  }
  for (const ExtensionModule& module : modules) {
    for (std::uint64_t dependency : module.dependencies) {
      bool found = false;
      // Presence is all that is checked: a module further down the table also satisfies the
      // dependency.
      for (const ExtensionModule& other : modules) found = found || other.id == dependency;
      if (!found) return fail(Error::MissingDependency);
    }
  }
  return {};
}

Status startModules(Runtime& runtime) {
  if (runtime.modules.empty()) return {};
  TRY(checkModuleGraph(runtime.modules));
  for (const ExtensionModule& module : runtime.modules.modules) {
    if (module.start != nullptr && !module.start(module.context, runtime.platform.name)) {
      return fail(Error::ModuleFailed);
    }
  }
  return {};
}

Status stopModules(Runtime& runtime) {
  if (runtime.modules.empty()) return {};
  const auto modules = runtime.modules.modules.span();
  // Runs backwards, the reverse of the start order: three modules are stopped as 2, 1, 0. Counting
  // i down to 1 and using i - 1 keeps the unsigned index from wrapping below zero.
  for (std::size_t i = modules.size(); i > 0; --i) {
    const ExtensionModule& module = modules[i - 1];
    if (module.stop != nullptr && !module.stop(module.context, runtime.platform.name)) {
      return fail(Error::ModuleFailed);
    }
  }
  return {};
}

Status loadWindows(Runtime& runtime, const AppHandle& app) {
  if (app.scene == nullptr) return loadStartupWindows(runtime, app);
  const AppScene* scene = TRY(app.scene(app.context));
  return loadSceneWindows(runtime, app, *scene);
}

// Steps of app_start whose failure is filed under "app_start".
Status startApplication(Runtime& runtime, const AppHandle& app) {
  // The main window is ensured before the application's own code runs, and the remaining windows
  // load last, after the callback, the modules and the start event. The first failing step ends
  // the sequence.
  TRY(ensureMainWindow(runtime, app));
  if (app.start != nullptr) TRY(app.start(app.context, runtime));
  TRY(startModules(runtime));
  TRY(dispatchEvent(runtime, app, Event::lifecycle(LifecyclePhase::start)));
  lapOnce("app_started");
  return loadWindows(runtime, app);
}

Status emitToOpenWindows(Runtime& runtime, std::string_view name) {
  if (runtime.platform.services.emitWindowEvent == nullptr) return fail(Error::UnsupportedService);
  // Each emit may re-enter the runtime; the table is read again every time.
  for (std::uint32_t i = 0; i < runtime.window_count; ++i) {
    if (!runtime.windows[i].open) continue;
    // The first failure ends the round, so later windows do not get the event.
    TRY(emitPageEvent(runtime, runtime.windows[i].id, name, "{}"));
  }
  return {};
}

Status dispatchCommand(Runtime& runtime, const AppHandle& app, const CommandEvent& command) {
  return dispatchEvent(runtime, app, Event::command(command));
}

Status writeBool(ByteWriter& writer, bool value) { return writer.write(value ? "true" : "false"); }

// The shortcut's id goes out twice, as id and as command, so an id of save begins
// {"id":"save","command":"save". The command inside modifiers is separate: a boolean for the
// modifier.
Status writeShortcutDetail(ByteWriter& writer, const ShortcutEvent& shortcut) {
  TRY(writer.write("{\"id\":"));
  TRY(writeString(writer, shortcut.id));
  TRY(writer.write(",\"command\":"));
  TRY(writeString(writer, shortcut.id));
  TRY(writer.write(",\"key\":"));
  TRY(writeString(writer, shortcut.key));
  TRY(writer.write(",\"windowId\":"));
  TRY(writeU64(writer, shortcut.window_id));
  const KeyModifiers& m = shortcut.modifiers;
  TRY(writer.write(",\"modifiers\":{\"primary\":"));
  TRY(writeBool(writer, m.primary));
  TRY(writer.write(",\"command\":"));
  TRY(writeBool(writer, m.command));
  TRY(writer.write(",\"control\":"));
  TRY(writeBool(writer, m.control));
  TRY(writer.write(",\"option\":"));
  TRY(writeBool(writer, m.option));
  TRY(writer.write(",\"shift\":"));
  TRY(writeBool(writer, m.shift));
  return writer.write("}}");
}

Status emitShortcut(Runtime& runtime, const ShortcutEvent& shortcut) {
  char buffer[kShortcutDetailBytes];
  ByteWriter writer(buffer, sizeof buffer);
  TRY(writeShortcutDetail(writer, shortcut));
  return emitPageEvent(runtime, shortcut.window_id, "shortcut", writer.view());
}

// Paths go through writeString, so quotes and backslashes in them are escaped; a drop without
// paths gives "paths":[]. If the whole object does not fit in kDropDetailBytes, emitDrop fails
// before it sends anything.
Status writeDropDetail(ByteWriter& writer, const FilesDropped& drop) {
  TRY(writer.write("{\"windowId\":"));
  TRY(writeU64(writer, drop.window_id));
  TRY(writer.write(",\"viewLabel\":"));
  TRY(writeString(writer, drop.view_label));
  TRY(writer.write(",\"x\":"));
  TRY(writeF32(writer, drop.x));
  TRY(writer.write(",\"y\":"));
  TRY(writeF32(writer, drop.y));
  TRY(writer.write(",\"paths\":["));
  for (std::size_t i = 0; i < drop.paths.size(); ++i) {
    if (i > 0) TRY(writer.writeByte(','));
    TRY(writeString(writer, drop.paths[i]));
  }
  return writer.write("]}");
}

Status emitDrop(Runtime& runtime, const FilesDropped& drop) {
  char buffer[kDropDetailBytes];
  ByteWriter writer(buffer, sizeof buffer);
  TRY(writeDropDetail(writer, drop));
  return emitPageEvent(runtime, drop.window_id, "drop:files", writer.view());
}

// Null for an unknown id. The pointer leads into runtime.windows, so it must not be kept across a
// delivery.
const RuntimeWindow* findWindow(const Runtime& runtime, std::uint64_t window_id) {
  const auto index = findWindowIndex(runtime, window_id);
  return index ? &runtime.windows[*index] : nullptr;
}

const RuntimeView* findOpenView(const Runtime& runtime, std::uint64_t window_id, std::string_view label) {
  const auto index = findViewIndex(runtime, window_id, label);
  return index ? &runtime.views[*index] : nullptr;
}

// Toolbar when the view or one of its ancestors (at most 32 levels up) is a
// toolbar; native_view otherwise.
CommandSource nativeCommandSource(const Runtime& runtime, std::uint64_t window_id, std::string_view label) {
  const RuntimeView* view = findOpenView(runtime, window_id, label);
  if (view == nullptr || !view->has_parent) return CommandSource::native_view;
  // Level 0 is the view itself, so at most 33 views are looked at. The bound also ends the walk if
  // parents form a loop, and a parent that is not found ends it through the null check.
  for (std::size_t level = 0; view != nullptr && level <= kToolbarSearchDepth; ++level) {
    if (view->kind == ViewKind::toolbar) return CommandSource::toolbar;
    if (!view->has_parent) break;
    view = findOpenView(runtime, window_id, view->parent.view());
  }
  return CommandSource::native_view;
}

// The first stage of a drop: a GPU-surface view of an open window hands the
// drop to the canvas layer, which delivers it to the widget under the point.
Status dropOnCanvasWidget(Runtime& runtime, const AppHandle& app, const FilesDropped& drop) {
  const RuntimeWindow* window = findWindow(runtime, drop.window_id);
  // An empty status means there is nothing to do here, and the drop still goes on to the
  // application and the page. Only an overlong label or a failing hook is an error; since this
  // line comes first, an overlong label on a closed window is none.
  if (window == nullptr || !window->open || drop.view_label.empty() || drop.paths.empty()) return {};
  if (drop.view_label.size() > kViewLabelBytes) return fail(Error::ViewLabelTooLarge);
  if (!drop.has_position) return {};
  const auto index = findViewIndex(runtime, drop.window_id, drop.view_label);
  if (!index || !isGpuSurface(runtime, *index)) return {};
  if (runtime.hooks.canvas_file_drop == nullptr) return {};
  return runtime.hooks.canvas_file_drop(runtime, app, *index, drop);
}

}  // namespace

Status handleAppStart(Runtime& runtime, const AppHandle& app) {
  lapOnce("app_start");
  // Failures of all the startup steps meet here, so each is recorded once under app_start and
  // handed on. The frame request and the log line are reached only on success.
  if (auto status = startApplication(runtime, app); !status) {
    recordDispatchErrorDetail(runtime, "app_start", status.error());
    return status;
  }
  lapOnce("scene_loaded");
  runtime.frame_needed = true;
  logAt(runtime, TraceLevel::info, "app.start", "app started", {TraceField::ofText("app", app.name)});
  return {};
}

Status handleAppActivation(Runtime& runtime, const AppHandle& app, bool active) {
  const auto phase = active ? LifecyclePhase::activate : LifecyclePhase::deactivate;
  TRY(dispatchEvent(runtime, app, Event::lifecycle(phase)));
  // The pages come second and cannot fail the activation: without an emit service, for example,
  // the log gets app.activate.emit_failed and the caller still gets success.
  if (auto status = emitToOpenWindows(runtime, active ? "app:activate" : "app:deactivate"); !status) {
    logAt(runtime, TraceLevel::info, active ? "app.activate.emit_failed" : "app.deactivate.emit_failed",
          errorName(status.error()));
  }
  return {};
}

Status handleAppearanceChanged(Runtime& runtime, const AppHandle& app, const AppearanceChanged& appearance) {
  // Stored before the event goes out, so that handlers reading runtime.appearance see the new
  // values; the text measure counter moves before it for the same reason.
  runtime.appearance = {appearance.dark, appearance.reduce_motion, appearance.increase_contrast};
  textMeasureGeneration().fetch_add(1);
  return dispatchEvent(runtime, app, Event::appearanceChanged(appearance));
}

Status handleAppShutdown(Runtime& runtime, const AppHandle& app) {
  // The reverse of startApplication: event, modules, then the application's callback. A failed
  // step returns at once, so the steps after it do not run.
  TRY(dispatchEvent(runtime, app, Event::lifecycle(LifecyclePhase::stop)));
  TRY(stopModules(runtime));
  if (app.stop != nullptr) TRY(app.stop(app.context, runtime));
  logAt(runtime, TraceLevel::info, "app.stop", "app stopped", {TraceField::ofText("app", app.name)});
  return {};
}

Status handleTrayAction(Runtime& runtime, const AppHandle& app, const TrayAction& action) {
  logAt(runtime, TraceLevel::info, "tray.action", "tray item selected",
        {TraceField::ofU64("item_id", action.item_id)});
  // Stays the name when no item has the id or the item's command is empty. Only the first item
  // with the id counts.
  std::string_view name = "tray.action";
  for (const TrayItem& item : runtime.tray.items) {
    if (item.id != action.item_id) continue;
    if (!item.command.empty()) name = item.command.view();
    break;
  }
  // The name may point into the tray table: copy it before any delivery.
  FixedString<kTrayTextBytes> command;
  (void)command.assign(name, Error::NoSpaceLeft);
  TRY(validateCommandName(command.view()));
  return dispatchCommand(runtime, app, {command.view(), 0, {}, action.item_id, CommandSource::tray});
}

Status handleShortcut(Runtime& runtime, const AppHandle& app, const ShortcutEvent& shortcut) {
  // The id doubles as the command name and is checked before anything is sent. The command goes
  // first, then the shortcut event, then the page; an error in the first two ends the handling
  // with no page event and no frame request.
  TRY(validateCommandName(shortcut.id));
  TRY(dispatchCommand(runtime, app, {shortcut.id, shortcut.window_id, {}, 0, CommandSource::shortcut}));
  TRY(dispatchEvent(runtime, app, Event::shortcut(shortcut)));
  if (auto status = emitShortcut(runtime, shortcut); !status) {
    logAt(runtime, TraceLevel::info, "shortcut.emit_failed", errorName(status.error()),
          {TraceField::ofText("id", shortcut.id)});
  }
  runtime.frame_needed = true;
  return {};
}

Status handleNativeCommand(Runtime& runtime, const AppHandle& app, const NativeCommand& command) {
  // Worked out before the dispatch, since handlers may change the view table.
  const CommandSource source = nativeCommandSource(runtime, command.window_id, command.view_label);
  TRY(validateCommandName(command.command));
  return dispatchCommand(runtime, app, {command.command, command.window_id, command.view_label, 0, source});
}

Status handleMenuCommand(Runtime& runtime, const AppHandle& app, const MenuCommand& command) {
  TRY(validateCommandName(command.command));
  return dispatchCommand(runtime, app, {command.command, command.window_id, {}, 0, CommandSource::menu});
}

Status handleTimer(Runtime& runtime, const AppHandle& app, const TimerEvent& timer) {
  return dispatchEvent(runtime, app, Event::timer(timer));
}

Status handleWake(Runtime& runtime, const AppHandle& app) {
  return dispatchEvent(runtime, app, Event::effectsWake());
}

Status handleAudio(Runtime& runtime, const AppHandle& app, const AudioEvent& audio) {
  return dispatchEvent(runtime, app, Event::audio(audio));
}

Status handleFilesDropped(Runtime& runtime, const AppHandle& app, const FilesDropped& drop) {
  // The widget is served first, then the application, then the page. An error from this stage
  // keeps the other two from seeing the drop.
  TRY(dropOnCanvasWidget(runtime, app, drop));
  TRY(dispatchEvent(runtime, app, Event::filesDropped(drop)));
  if (auto status = emitDrop(runtime, drop); !status) {
    logAt(runtime, TraceLevel::info, "drop.files.emit_failed", errorName(status.error()),
          {TraceField::ofU64("window_id", drop.window_id)});
  }
  runtime.frame_needed = true;
  return {};
}

}  // namespace teskar
