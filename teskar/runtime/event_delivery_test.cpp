/*
 * Checks the delivery of runtime events to the application handler and the extension modules, and
 * which kinds mark a frame as needed. The fixture owns a harness and a ModuleLog; its SetUp points
 * the global gModules at that log, and the module callbacks write there, so one list shows the
 * order of calls across modules. Modules are registered with addModule before the event is
 * delivered.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "teskar/runtime/dispatch.hpp"
#include "tests/support/runtime_harness.hpp"

namespace teskar {
namespace {

using testing::RuntimeHarness;

// Modules that note what happens to them in one shared journal.
struct ModuleLog {
  std::vector<std::string> entries;
  // Name of the module whose command callback is to fail, chosen by the test.
  std::string fail_in;
};

// The callbacks' context is already taken by the module name, so they reach the journal through
// this pointer. It is valid only between SetUp and TearDown.
ModuleLog* gModules = nullptr;

Status moduleStart(void* context, std::string_view) {
  gModules->entries.push_back("start " + std::string(static_cast<const char*>(context)));
  return {};
}
Status moduleStop(void* context, std::string_view) {
  gModules->entries.push_back("stop " + std::string(static_cast<const char*>(context)));
  return {};
}
Status moduleCommand(void* context, std::string_view identity, const ModuleCommand& command) {
  const std::string name = static_cast<const char*>(context);
  // The entry is written before the failure check, so a failing module still appears in the
  // journal.
  gModules->entries.push_back(name + " " + std::string(command.name) + " from " + std::string(identity));
  if (name == gModules->fail_in) return fail(Error::InvalidCommand);
  return {};
}

void addModule(Runtime& runtime, std::uint64_t id, const char* name) {
  ExtensionModule module;
  module.id = id;
  // The context is a non-const pointer, but the callbacks only read it as text. The name is not
  // copied here, so it must outlive the runtime's use of the module; the tests pass literals.
  module.context = const_cast<char*>(name);
  module.start = moduleStart;
  module.stop = moduleStop;
  module.command = moduleCommand;
  // A failed ASSERT returns from this helper only; the calling test carries on.
  ASSERT_TRUE(runtime.modules.modules.push(module, Error::NoSpaceLeft));
  // The list is filled directly, so the flag has to be set by hand with it.
  runtime.modules.present = true;
}

class EventDelivery : public ::testing::Test {
 protected:
  void SetUp() override { gModules = &modules_; }
  void TearDown() override { gModules = nullptr; }

  Status deliver(const Event& event) { return dispatchEvent(h_.runtime(), h_.app().handle(), event); }
  // An empty handle exercises the branch of dispatchEvent that calls no application handler.
  Status deliverWithoutHandler(const Event& event) { return dispatchEvent(h_.runtime(), AppHandle{}, event); }

  RuntimeHarness h_;
  ModuleLog modules_;
};

TEST_F(EventDelivery, CommandIsLoggedByNameAndMarksTheFrame) {
  ASSERT_TRUE(deliverWithoutHandler(Event::command({"file.open", 1, {}, 0, CommandSource::menu})));
  const auto records = h_.log().named("runtime.event");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]->text("event"), "file.open");
  EXPECT_EQ(records[0]->message, "");
  EXPECT_TRUE(h_.runtime().frame_needed);
}

// A view's frame is logged only while the runtime has a change to publish
// (as its platform event is); every frame still reaches the application.
TEST_F(EventDelivery, AFrameWithNothingToPublishIsDeliveredUnlogged) {
  for (const bool needed : {false, true}) {
    h_.log().clear();
    h_.runtime().frame_needed = needed;
    ASSERT_TRUE(deliver(Event::gpuSurfaceFrame({})));
    EXPECT_EQ(h_.log().count("runtime.event"), needed ? 1u : 0u) << needed;
    // Delivering a surface frame neither sets nor clears the flag; it only reads it to decide on
    // logging.
    EXPECT_EQ(h_.runtime().frame_needed, needed);
  }
  h_.log().clear();
  h_.runtime().frame_needed = false;
  ASSERT_TRUE(deliver(Event::timer({7, 8})));  // other kinds always are
  EXPECT_EQ(h_.log().count("runtime.event"), 1u);
  // Two surface frames and one timer: clearing the log does not clear what the application
  // received.
  EXPECT_EQ(h_.app().events().size(), 3u);
}

TEST_F(EventDelivery, OnlyFrameChangingKindsMarkTheFrame) {
  struct Case {
    Event event;
    bool marks;
  };
  const Case cases[] = {
      {Event::timer({7, 8}), false},
      {Event::effectsWake(), false},
      {Event::lifecycle(LifecyclePhase::start), false},
      {Event::filesDropped({}), false},
      {Event::appearanceChanged({true, false, false}), true},
      {Event::shortcut({"s", "k", 1, {}}), true},
      {Event::windowClosed({2, "side"}), true},
      {Event::canvasWidgetContextMenu({}), true},
      {Event::canvasWidgetContextMenuRequest({}), true},
      {Event::canvasWidgetDismiss({}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(eventKindName(c.event.kind)));
    // Reset for each case, because delivery only ever sets the flag and an earlier marking kind
    // would hide a later one that does not mark.
    h_.runtime().frame_needed = false;
    ASSERT_TRUE(deliver(c.event));
    EXPECT_EQ(h_.runtime().frame_needed, c.marks);
  }
  // The kinds that mark no frame reach the application as well.
  EXPECT_EQ(h_.app().events().size(), std::size(cases));
}

TEST_F(EventDelivery, FailingHandlerIsRecordedAndModulesStillHearTheCommand) {
  addModule(h_.runtime(), 1, "first");
  h_.app().failWith(Error::InvalidCommand);
  ASSERT_TRUE(deliver(Event::command({"go", 0, {}, 0, CommandSource::tray})));
  ASSERT_EQ(h_.runtime().dispatch_errors.count, 1u);
  EXPECT_EQ(h_.runtime().dispatch_errors.records[0].event_name.view(), "command");
  // Handler failures are recorded without a detail text.
  EXPECT_EQ(h_.runtime().dispatch_errors.records[0].detail_length, 0u);
  // "test" is the harness's platform name, which the modules get as their identity argument.
  EXPECT_EQ(modules_.entries, std::vector<std::string>{"first go from test"});
  EXPECT_TRUE(h_.runtime().frame_needed);
}

TEST_F(EventDelivery, PropagatedHandlerFailureSkipsModulesAndFlag) {
  addModule(h_.runtime(), 1, "first");
  h_.runtime().propagate_dispatch_errors = true;
  h_.app().failWith(Error::InvalidCommand);
  const Status result = deliver(Event::command({"go", 0, {}, 0, CommandSource::tray}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), Error::InvalidCommand);
  // The early return comes before the module step; in the test above, without propagation, the
  // same failure let the command through.
  EXPECT_TRUE(modules_.entries.empty());
  // The failure is recorded before it is returned.
  EXPECT_EQ(h_.runtime().dispatch_errors.count, 1u);
}

TEST_F(EventDelivery, ModuleFailureIsFiledUnderExtensionCommand) {
  addModule(h_.runtime(), 1, "first");
  addModule(h_.runtime(), 2, "second");
  addModule(h_.runtime(), 3, "third");
  modules_.fail_in = "second";
  ASSERT_TRUE(deliver(Event::command({"go", 0, {}, 0, CommandSource::menu})));
  // The registry stops at the first failing module, so "third" never hears the command.
  EXPECT_EQ(modules_.entries, (std::vector<std::string>{"first go from test", "second go from test"}));
  ASSERT_EQ(h_.runtime().dispatch_errors.count, 1u);
  EXPECT_EQ(h_.runtime().dispatch_errors.records[0].event_name.view(), "extension.command");
  // The callback failed with InvalidCommand; the registry reports ModuleFailed in its place.
  EXPECT_EQ(h_.runtime().dispatch_errors.records[0].error_name.view(), "ModuleFailed");
}

TEST_F(EventDelivery, TargetedModuleCommands) {
  addModule(h_.runtime(), 4, "only");
  const ModuleRegistry& registry = h_.runtime().modules;
  // The last two values are the target id and the flag that makes it count. Id 4 is registered and
  // succeeds, while an unknown id fails with MissingDependency.
  EXPECT_TRUE(registry.dispatchCommand("test", {"x", 4, true}));
  const Status missing = registry.dispatchCommand("test", {"x", 5, true});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), Error::MissingDependency);
  // A targeted command to an empty registry is an error too, whereas dispatchEvent skips the
  // registry when it is empty and reports nothing.
  const Status empty = ModuleRegistry{}.dispatchCommand("test", {"x", 4, true});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), Error::MissingDependency);
}

TEST_F(EventDelivery, ModulesStartInOrderAndStopInReverse) {
  addModule(h_.runtime(), 1, "first");
  addModule(h_.runtime(), 2, "second");
  addModule(h_.runtime(), 3, "third");
  // The start loads the main window's content.
  h_.runtime().config.has_web_content = true;
  // A stub that succeeds, so that loading the content does not end the start early.
  h_.runtime().platform.services.loadWebView = [](void*, const WindowSource&) -> Status { return {}; };
  ASSERT_TRUE(h_.dispatch(PlatformEvent::of(PlatformEventKind::app_start)));
  ASSERT_TRUE(h_.dispatch(PlatformEvent::of(PlatformEventKind::app_shutdown)));
  // Modules stop in the reverse of their start order, so a later one can still rely on an earlier
  // one while it stops.
  EXPECT_EQ(modules_.entries, (std::vector<std::string>{"start first", "start second", "start third",
                                                         "stop third", "stop second", "stop first"}));
  EXPECT_EQ(h_.app().count(EventKind::lifecycle, "start"), 1u);
  EXPECT_EQ(h_.app().count(EventKind::lifecycle, "stop"), 1u);
  ASSERT_EQ(h_.log().count("app.start"), 1u);
  EXPECT_EQ(h_.log().named("app.start")[0]->text("app"), "Orvalis Duvuduz");
  EXPECT_EQ(h_.log().count("app.stop"), 1u);
}

TEST_F(EventDelivery, BadModuleGraphStopsTheStart) {
  addModule(h_.runtime(), 1, "first");
  // The names differ but the id is the same, and the id is what makes the module a duplicate.
  addModule(h_.runtime(), 1, "again");
  const Status result = h_.dispatch(PlatformEvent::of(PlatformEventKind::app_start));
  ASSERT_FALSE(result);
  // Returned although the propagate flag was not set: a failed start stops the application, and it
  // is recorded under the platform event's name as well.
  EXPECT_EQ(result.error(), Error::DuplicateModule);
  EXPECT_EQ(h_.runtime().dispatch_errors.records[0].event_name.view(), "app_start");
  // The module graph is checked before the application hears of the start, so no lifecycle event
  // goes out and no start is logged.
  EXPECT_EQ(h_.app().count(EventKind::lifecycle), 0u);
  EXPECT_EQ(h_.log().count("app.start"), 0u);
}

}  // namespace
}  // namespace teskar
