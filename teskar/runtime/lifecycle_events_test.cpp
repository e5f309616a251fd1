/*
 * Feeds platform events into a harness runtime and checks what comes out: the application's events
 * as JSON, the recorded platform calls, log entries, filed dispatch errors and runtime fields such
 * as frame_needed. Where a test needs its own start or stop hook, it changes a copy of the
 * application handle and calls dispatchPlatformEvent with it; elsewhere RuntimeHarness::dispatch
 * does the work. The module tests give all modules one shared ModuleLog, so a single list shows
 * the order of their calls and of the hook.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "teskar/text/model/text_measure_generation.hpp"
#include "tests/support/runtime_harness.hpp"

namespace teskar {
namespace {

using testing::RuntimeHarness;

// Copies the strings into a plain list, so that one comparison covers the number and order of the
// events as well as their text.
std::vector<std::string> eventJson(RuntimeHarness& h) {
  std::vector<std::string> out;
  for (const auto& e : h.app().events()) out.push_back(e.json);
  return out;
}

// Puts window id, event name and detail of a call on one line. The recorded name and detail are
// already quoted and escaped, which is why the expected strings hold backslashes.
std::vector<std::string> emitted(RuntimeHarness& h) {
  std::vector<std::string> out;
  for (const auto& call : h.platform().callsOf(PlatformSlot::emitWindowEvent)) {
    out.push_back(call.args[0] + " " + call.args[1] + " " + call.args[2]);
  }
  return out;
}

// ASSERT_TRUE returns from the function it stands in, so this helper must return void; when the
// push fails the test is marked as failed, but the caller runs on.
void addTrayItem(Runtime& runtime, std::uint32_t id, std::string_view command) {
  TrayItem item;
  item.id = id;
  (void)item.command.assign(command, Error::NoSpaceLeft);
  ASSERT_TRUE(runtime.tray.items.push(item, Error::NoSpaceLeft));
}

// Commands from menu, tray, native controls and shortcuts end in one event form; fields a source
// does not know stay at 0 or empty.
TEST(CommandEvents, EachSourceBuildsItsCommand) {
  struct Case {
    const char* what;
    PlatformEvent event;
    std::string command;
  };
  // Tray item 5 has a command, which becomes the name; 6 has an empty one and 9 was not added, so
  // both fall back to "tray.action" but keep their id. For controls the source depends on what
  // encloses them: "inner" counts as toolbar, while the toolbar "bar" itself has no parent and
  // counts as native_view.
  const Case cases[] = {
      {"menu", PlatformEvent::menuCommand({"file.new", 1}),
       R"({"event":"command","name":"file.new","windowId":1,"viewLabel":"","trayItemId":0,"source":"menu"})"},
      {"tray item", PlatformEvent::trayAction({5}),
       R"({"event":"command","name":"open.recent","windowId":0,"viewLabel":"","trayItemId":5,"source":"tray"})"},
      {"tray item without command", PlatformEvent::trayAction({6}),
       R"({"event":"command","name":"tray.action","windowId":0,"viewLabel":"","trayItemId":6,"source":"tray"})"},
      {"unknown tray item", PlatformEvent::trayAction({9}),
       R"({"event":"command","name":"tray.action","windowId":0,"viewLabel":"","trayItemId":9,"source":"tray"})"},
      {"control inside a toolbar", PlatformEvent::nativeCommand({"go", 1, "inner"}),
       R"({"event":"command","name":"go","windowId":1,"viewLabel":"inner","trayItemId":0,"source":"toolbar"})"},
      {"control without parent", PlatformEvent::nativeCommand({"go", 1, "bar"}),
       R"({"event":"command","name":"go","windowId":1,"viewLabel":"bar","trayItemId":0,"source":"native_view"})"},
      {"unknown control", PlatformEvent::nativeCommand({"go", 1, "nowhere"}),
       R"({"event":"command","name":"go","windowId":1,"viewLabel":"nowhere","trayItemId":0,"source":"native_view"})"},
      {"shortcut", PlatformEvent::shortcut({"save", "s", 2, {}}),
       R"({"event":"command","name":"save","windowId":2,"viewLabel":"","trayItemId":0,"source":"shortcut"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new harness for each case, so that events()[0] and frame_needed cannot be left over from
    // the case before.
    RuntimeHarness h;
    addTrayItem(h.runtime(), 5, "open.recent");
    addTrayItem(h.runtime(), 6, "");
    h.addView(1, "bar", ViewKind::toolbar);
    // The stack between the button and the toolbar makes the search for an enclosing toolbar climb
    // two levels: inner, group, bar.
    h.addView(1, "group", ViewKind::stack, "bar");
    h.addView(1, "inner", ViewKind::button, "group");
    ASSERT_TRUE(h.dispatch(c.event));
    ASSERT_FALSE(h.app().events().empty());
    // Only the first event is compared, because a shortcut raises a second one after its command.
    EXPECT_EQ(h.app().events()[0].json, c.command);
    EXPECT_TRUE(h.runtime().frame_needed);
  }
}

// A refused name has no partial effect: the error comes back before the application or the
// platform hears anything.
TEST(CommandEvents, InvalidNamesAreRefusedWithoutEvents) {
  const std::string long_name(129, 'n');
  const PlatformEvent events[] = {
      PlatformEvent::shortcut({"a/b", "s", 1, {}}),
      PlatformEvent::menuCommand({"..", 1}),
      PlatformEvent::nativeCommand({long_name, 1, "x"}),
      PlatformEvent::trayAction({3}),
  };
  for (const PlatformEvent& event : events) {
    RuntimeHarness h;
    // The tray event carries only the id 3, so this name can be refused only after the item's
    // command has been looked up.
    addTrayItem(h.runtime(), 3, "bad\tname");
    const Status result = h.dispatch(event);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), Error::InvalidCommand);
    EXPECT_TRUE(h.app().events().empty());
    EXPECT_TRUE(h.platform().calls().empty());
  }
}

// The command comes first and the shortcut event second; the page gets one event, whose detail
// gives "save" both as id and as command.
TEST(ShortcutEvents, RaiseTwoEventsAndThePageEvent) {
  RuntimeHarness h;
  // The five flags stand in the order of the JSON below: primary, command and shift are set,
  // control and option are not.
  ASSERT_TRUE(h.dispatch(PlatformEvent::shortcut({"save", "s", 2, {true, true, false, false, true}})));
  ASSERT_EQ(h.app().events().size(), 2u);
  EXPECT_EQ(h.app().events()[1].json,
            R"({"event":"shortcut","id":"save","key":"s","windowId":2,)"
            R"("modifiers":{"primary":true,"command":true,"control":false,"option":false,"shift":true}})");
  EXPECT_EQ(emitted(h), std::vector<std::string>{
                            R"(2 "shortcut" "{\"id\":\"save\",\"command\":\"save\",\"key\":\"s\",\"windowId\":2,)"
                            R"(\"modifiers\":{\"primary\":true,\"command\":true,\"control\":false,\"option\":false,)"
                            R"(\"shift\":true}}")"});
}

TEST(ShortcutEvents, DetailTooLongForItsBufferIsOnlyLogged) {
  RuntimeHarness h;
  // With 420 characters for the key alone, the page event's detail outgrows its buffer, while the
  // two application events still go through.
  const std::string key(420, 'k');
  ASSERT_TRUE(h.dispatch(PlatformEvent::shortcut({"save", key, 1, {}})));
  EXPECT_EQ(h.app().count(EventKind::command), 1u);
  EXPECT_EQ(h.app().count(EventKind::shortcut), 1u);
  // The detail fails while it is being built, so the platform is not called at all, and the
  // dispatch itself still succeeds.
  EXPECT_TRUE(h.platform().calls().empty());
  const auto failed = h.log().named("shortcut.emit_failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]->message, "NoSpaceLeft");
  EXPECT_EQ(failed[0]->text("id"), "save");
}

TEST(ActivationEvents, GoToEveryOpenWindow) {
  RuntimeHarness h;
  h.addWindow(1, "main");
  h.addWindow(2, "closed", false);
  h.addWindow(3, "third");
  ASSERT_TRUE(h.dispatch(PlatformEvent::of(PlatformEventKind::app_activated)));
  // Window 2 was added as closed and is passed over; the others are told in the order they were
  // added.
  EXPECT_EQ(emitted(h), (std::vector<std::string>{R"(1 "app:activate" "{}")", R"(3 "app:activate" "{}")"}));
  EXPECT_EQ(h.app().count(EventKind::lifecycle, "activate"), 1u);

  // With the operation gone, emitPageEvent finds a null pointer and returns UnsupportedService;
  // the harness has to refresh the platform before the next event for this to take effect.
  h.platform().setPresent(PlatformSlot::emitWindowEvent, false);
  h.refreshPlatform();
  ASSERT_TRUE(h.dispatch(PlatformEvent::of(PlatformEventKind::app_deactivated)));
  const auto failed = h.log().named("app.deactivate.emit_failed");
  // Two windows are open, yet the failure is logged once, not once for each window.
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]->message, "UnsupportedService");
  // The application hears of the deactivation even though the pages could not be told.
  EXPECT_EQ(h.app().count(EventKind::lifecycle, "deactivate"), 1u);
}

TEST(DropEvents, PageEventListsThePaths) {
  RuntimeHarness h;
  // The quote in the second path is escaped twice on its way into the expectation: /b"c is /b\"c
  // in the detail and /b\\\"c in the recorded call.
  const std::string_view paths[] = {"/a", "/b\"c"};
  // The float 0.1f has to come out as 0.1; widened to double and printed in full it would read
  // 0.10000000149011612.
  ASSERT_TRUE(h.dispatch(PlatformEvent::filesDropped({1, "", paths, 1.5f, 0.1f, true})));
  EXPECT_EQ(h.app().count(EventKind::files_dropped), 1u);
  EXPECT_EQ(emitted(h), std::vector<std::string>{
                            R"(1 "drop:files" "{\"windowId\":1,\"viewLabel\":\"\",\"x\":1.5,\"y\":0.1,)"
                            R"(\"paths\":[\"/a\",\"/b\\\"c\"]}")"});
  EXPECT_TRUE(h.runtime().frame_needed);
}

TEST(DropEvents, OverlongViewLabelOfAnOpenWindowIsRefused) {
  RuntimeHarness h;
  h.addWindow(1, "main");
  // The window is open and the path is ordinary, so only the 65 characters of the label can cause
  // the error.
  const std::string label(65, 'v');
  const std::string_view paths[] = {"/a"};
  const Status result = h.dispatch(PlatformEvent::filesDropped({1, label, paths, 0, 0, true}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), Error::ViewLabelTooLarge);
  // The label is checked before the event reaches the application, not only when the page event is
  // built.
  EXPECT_TRUE(h.app().events().empty());
}

TEST(AppearanceEvents, AreStoredAndInvalidateTextMeasurements) {
  RuntimeHarness h;
  // The counter is reached without a runtime and other tests may have moved it, so the test
  // compares with the value read here instead of a fixed number.
  const std::uint64_t generation = textMeasureGeneration().load();
  ASSERT_TRUE(h.dispatch(PlatformEvent::appearanceChanged({true, false, true})));
  EXPECT_TRUE(h.runtime().appearance.dark);
  EXPECT_TRUE(h.runtime().appearance.increase_contrast);
  EXPECT_EQ(textMeasureGeneration().load(), generation + 1);
  EXPECT_EQ(eventJson(h), std::vector<std::string>{
                              R"({"event":"appearance_changed","dark":true,"reduceMotion":false,"increaseContrast":true})"});
  EXPECT_TRUE(h.runtime().frame_needed);
}

TEST(StartEvents, FailingStartHookStopsTheStart) {
  RuntimeHarness h;
  // This is a copy, so the replaced start hook applies only to dispatches that are handed `app`;
  // h.dispatch would not use it.
  AppHandle app = h.app().handle();
  app.start = [](void*, Runtime&) -> Status { return fail(Error::MissingBundleResources); };
  const Status result = dispatchPlatformEvent(h.runtime(), app, PlatformEvent::of(PlatformEventKind::app_start));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), Error::MissingBundleResources);
  // The error is both returned to the caller and filed under the event's name.
  ASSERT_EQ(h.runtime().dispatch_errors.count, 1u);
  EXPECT_EQ(h.runtime().dispatch_errors.records[0].event_name.view(), "app_start");
  EXPECT_TRUE(h.app().events().empty());
}

// A GPU-surface view "canvas" in window 1, 100 by 50 at scale 1.
RuntimeView& addResizableView(RuntimeHarness& h) {
  RuntimeView& view = h.addView(1, "canvas", ViewKind::gpu_surface);
  // These values match a resize event of 0, 0, 100, 50 at scale 1, so such an event changes
  // nothing and any other frame or scale counts as a change.
  view.frame = {0, 0, 100, 50};
  view.gpu_width = 100;
  view.gpu_height = 50;
  view.gpu_scale = 1;
  return view;
}

TEST(GpuSurfaceResize, ChangesMarkTheFrameAndEveryResizeReachesTheApplication) {
  RuntimeHarness h;
  addResizableView(h).gpu_status = GpuSurfaceStatus::ready;

  // The same frame and scale: no frame, no dirty rectangle.
  ASSERT_TRUE(h.dispatch(PlatformEvent::gpuSurfaceResized({1, "canvas", 0, 0, 100, 50, 1, 0})));
  EXPECT_FALSE(h.runtime().frame_needed);
  EXPECT_EQ(h.runtime().dirty_count, 0u);

  // A scale change alone is a size change.
  ASSERT_TRUE(h.dispatch(PlatformEvent::gpuSurfaceResized({1, "canvas", 0, 0, 100, 50, 2, 0})));
  // The flag was still false after the first event, so it is the new scale that set it.
  EXPECT_TRUE(h.runtime().frame_needed);
  EXPECT_EQ(h.runtime().dirty_count, 1u);
  EXPECT_EQ(h.runtime().views[0].gpu_scale, 2);

  // No such view: the application still hears of it.
  ASSERT_TRUE(h.dispatch(PlatformEvent::gpuSurfaceResized({1, "other", 0, 0, 10, 10, 1, 0})));
  // The unchanged resize, the scale change and the one for an unknown view make three.
  EXPECT_EQ(h.app().count(EventKind::gpu_surface_resized), 3u);
  EXPECT_EQ(h.log().count("gpu_surface.resize"), 3u);
}

// The canvas layer hears of every change of a view's frame, size or scale
// (to draw again what its list drew for the old surface); its failure is
// filed under the event's name, and the application still hears of it.
TEST(GpuSurfaceResize, ChangesReachTheCanvasLayerWhoseFailureIsFiled) {
  RuntimeHarness h;
  addResizableView(h);
  // The hook below captures nothing and reaches these two through static storage. They outlive the
  // test, hence the clear before use and the reset of `failing` at the end.
  static std::vector<std::uint32_t> heard;
  static bool failing = false;
  heard.clear();
  h.runtime().hooks.gpu_surface_resized = [](Runtime&, std::uint32_t index) -> Status {
    heard.push_back(index);
    if (failing) return fail(Error::CanvasTextTooLarge);
    return {};
  };
  ASSERT_TRUE(h.dispatch(PlatformEvent::gpuSurfaceResized({1, "canvas", 0, 0, 100, 50, 1, 0})));
  EXPECT_TRUE(heard.empty()) << "nothing changed";
  ASSERT_TRUE(h.dispatch(PlatformEvent::gpuSurfaceResized({1, "canvas", 0, 0, 300, 200, 1, 0})));
  ASSERT_TRUE(h.dispatch(PlatformEvent::gpuSurfaceResized({1, "canvas", 0, 0, 300, 200, 2, 0})));
  // One entry for the new size and one for the new scale, both for view index 0; the unchanged
  // resize before them added none.
  EXPECT_EQ(heard, (std::vector<std::uint32_t>{0, 0}));
  failing = true;
  // The dispatch succeeds although the hook fails; the failure shows up only among the filed
  // errors.
  ASSERT_TRUE(h.dispatch(PlatformEvent::gpuSurfaceResized({1, "canvas", 0, 0, 200, 100, 2, 0})));
  const auto recent = h.runtime().dispatch_errors.recent();
  ASSERT_FALSE(recent.empty());
  EXPECT_EQ(recent.back().event_name.view(), "gpu_surface_resized");
  EXPECT_EQ(recent.back().error_name.view(), "CanvasTextTooLarge");
  // The count includes the unchanged resize and the one whose hook failed.
  EXPECT_EQ(h.app().count(EventKind::gpu_surface_resized), 4u);
  failing = false;
}

// Module start and stop functions append "<verb> <id>" to one shared log.
struct ModuleLog {
  std::vector<std::string> calls;
  // The id of the module whose stop function fails. Zero means none, so the test modules are
  // numbered from 1.
  std::uint64_t failing_stop = 0;
};

// Handed to a module's start and stop functions as their void pointer, since they capture nothing;
// it must stay at the same address while the module is registered.
struct ModuleContext {
  ModuleLog* log = nullptr;
  std::uint64_t id = 0;
};

// `contexts` keeps the module contexts; it must outlive the runtime's use.
void registerModules(Runtime& runtime, ModuleLog& log, std::vector<ModuleContext>& contexts,
                     const std::vector<std::pair<std::uint64_t, std::vector<std::uint64_t>>>& modules) {
  runtime.modules.present = true;
  // Each module keeps the address of its element in `contexts`. Without the reserve, adding the
  // second element could move the first and leave module 1 with a dangling pointer.
  contexts.reserve(modules.size());
  for (const auto& [id, dependencies] : modules) {
    ExtensionModule module;
    module.id = id;
    for (std::uint64_t dependency : dependencies) ASSERT_TRUE(module.dependencies.push(dependency, Error::NoSpaceLeft));
    module.context = &contexts.emplace_back(ModuleContext{&log, id});
    module.start = [](void* context, std::string_view) -> Status {
      auto* c = static_cast<ModuleContext*>(context);
      c->log->calls.push_back("start " + std::to_string(c->id));
      return {};
    };
    module.stop = [](void* context, std::string_view) -> Status {
      auto* c = static_cast<ModuleContext*>(context);
      c->log->calls.push_back("stop " + std::to_string(c->id));
      // The call is logged before the failure is returned, so a failing module still appears in
      // the log as its last entry.
      if (c->log->failing_stop == c->id) return fail(Error::InvalidCommand);
      return {};
    };
    ASSERT_TRUE(runtime.modules.modules.push(module, Error::NoSpaceLeft));
  }
}

TEST(StartEvents, ModuleGraphFaultsStopTheStartBeforeAnyModuleRuns) {
  struct Case {
    const char* what;
    // Each pair is a module id and the ids it depends on: {2, {7}} is module 2 needing a module 7.
    std::vector<std::pair<std::uint64_t, std::vector<std::uint64_t>>> modules;
    Error error;
  };
  // The repeated id 1 has module 2 in between, so comparing neighbours alone would not find it. In
  // the second case no module has the id 7.
  const Case cases[] = {
      {"duplicate id", {{1, {}}, {2, {}}, {1, {}}}, Error::DuplicateModule},
      {"unknown dependency", {{1, {}}, {2, {7}}}, Error::MissingDependency},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RuntimeHarness h;
    ModuleLog log;
    std::vector<ModuleContext> contexts;
    registerModules(h.runtime(), log, contexts, c.modules);
    const Status result = h.dispatch(PlatformEvent::of(PlatformEventKind::app_start));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    // Module 1 has no dependencies and could have started in either case; the empty log shows that
    // the whole graph is checked first.
    EXPECT_TRUE(log.calls.empty());
    ASSERT_EQ(h.runtime().dispatch_errors.count, 1u);
    EXPECT_EQ(h.runtime().dispatch_errors.records[0].event_name.view(), "app_start");
    EXPECT_EQ(h.log().count("app.start"), 0u);
  }
}

TEST(ShutdownEvents, ModulesStopInReverseThenTheStopHookRuns) {
  RuntimeHarness h;
  ModuleLog log;
  std::vector<ModuleContext> contexts;
  // No app_start is dispatched before the shutdown, so the log holds stop entries only.
  registerModules(h.runtime(), log, contexts, {{1, {}}, {2, {}}, {3, {}}});
  // The hooks share the recorder's context; the stop hook finds the log
  // through the first module's context instead.
  AppHandle app = h.app().handle();
  app.stop = [](void*, Runtime& runtime) -> Status {
    auto* first = static_cast<ModuleContext*>(runtime.modules.modules.span()[0].context);
    first->log->calls.push_back("stop hook");
    return {};
  };
  ASSERT_TRUE(dispatchPlatformEvent(h.runtime(), app, PlatformEvent::of(PlatformEventKind::app_shutdown)));
  EXPECT_EQ(log.calls, (std::vector<std::string>{"stop 3", "stop 2", "stop 1", "stop hook"}));
  const auto stopped = h.log().named("app.stop");
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(stopped[0]->message, "app stopped");

  // A failing module ends the stop there: no further module, no hook, no log.
  log.calls.clear();
  // Module 3 stops, then 2 fails, so 1 and the hook are not reached. The InvalidCommand from
  // module 2 comes back as ModuleFailed.
  log.failing_stop = 2;
  h.log().clear();
  const Status result = dispatchPlatformEvent(h.runtime(), app, PlatformEvent::of(PlatformEventKind::app_shutdown));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), Error::ModuleFailed);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"stop 3", "stop 2"}));
  EXPECT_EQ(h.log().count("app.stop"), 0u);
}

}  // namespace
}  // namespace teskar
