/*
 * Runs window start-up, content reload and scene loading against a recording platform and a
 * captured log, then checks the window table, the platform calls and the log records. The tests
 * share one pattern: fill the runtime's configuration or a scene, call the function, and compare
 * what was recorded. Content comes from the callback in app_.source, which a test replaces midway
 * to make new content distinguishable from old. Calls pile up in the recorder until cleared, so a
 * test that counts calls after an earlier load clears them first.
 */
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/registry_test_fixture.hpp"
#include "teskar/runtime/shell_views.hpp"
#include "teskar/runtime/startup_windows.hpp"

namespace teskar::testing {
namespace {

// With the defaults this is an entry that names nothing: id 0, no label and no title, so the
// loader has to supply all three. The size of 640 by 400 shows up again in the width and frame
// checks.
WindowConfig entry(std::uint64_t id = 0, std::string_view label = {}, std::string_view title = {}) {
  WindowConfig config;
  config.id = id;
  (void)config.label.assign(label, Error::NoSpaceLeft);
  (void)config.title.assign(title, Error::NoSpaceLeft);
  config.width = 640;
  config.height = 400;
  return config;
}

// Leaves the other fields at their defaults, so a scene case can spoil a single field and be
// refused for that alone.
ShellViewSpec spec(std::string_view label, ViewKind kind) {
  ShellViewSpec out;
  out.label = label;
  out.kind = kind;
  return out;
}

class StartupWindows : public RegistryTest {
 protected:
  StartupWindows() {
    (void)rt().config.name.assign("Orvalis Duvuduz", Error::NoSpaceLeft);
    // The source callbacks in these tests ignore the context they are given; what they return is
    // fixed.
    app_.context = this;
    app_.source = [](void*) -> Result<WindowSource> {
      WindowSource source;
      source.kind = WindowSourceKind::url;
      source.text = "https://example.com/app";
      return source;
    };
  }

  // The main window's record has to come first, since the configured windows are numbered after
  // it. An error from that step is returned and nothing is loaded.
  Status start() {
    TRY(ensureMainWindow(rt(), app_));
    return loadStartupWindows(rt(), app_);
  }

  // One string per table row, as "id label title" in table order. Closed windows are listed too,
  // as the loop doesn't look at the open flag, and an empty title leaves a trailing space. The
  // casts are there because rt() can't be called on a const fixture.
  std::vector<std::string> windowLabels() const {
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < const_cast<StartupWindows*>(this)->rt().window_count; ++i) {
      const RuntimeWindow& window = const_cast<StartupWindows*>(this)->rt().windows[i];
      out.push_back(std::to_string(window.id) + " " + std::string(window.label.view()) + " " +
                    std::string(window.title.view()));
    }
    return out;
  }

  AppHandle app_;
};

TEST_F(StartupWindows, UnnamedEntriesAreNumberedAndLabelled) {
  ASSERT_TRUE(rt().config.startup_windows.push(entry(), Error::NoSpaceLeft));
  ASSERT_TRUE(rt().config.startup_windows.push(entry(1), Error::NoSpaceLeft));  // id 1 after the first: 2
  ASSERT_TRUE(rt().config.startup_windows.push(entry(), Error::NoSpaceLeft));
  ASSERT_TRUE(start());
  // The first entry becomes the main window and gets the label "main", the later ones "window". No
  // title is set in the entries or as window_title, so the application's name stands in.
  EXPECT_EQ(windowLabels(), (std::vector<std::string>{"1 main Orvalis Duvuduz", "2 window Orvalis Duvuduz",
                                                      "3 window Orvalis Duvuduz"}));
  // Ids 1 to 3 are taken, so the next free one is 4.
  EXPECT_EQ(rt().next_window_id, 4u);
  // The main window exists already; the others are made on the platform.
  EXPECT_EQ(platform().callsOf(PlatformSlot::createWindow).size(), 2u);
  // One load more than there were creations, because the main window gets content as well.
  const auto loads = platform().callsOf(PlatformSlot::loadWindowWebView);
  ASSERT_EQ(loads.size(), 3u);
  EXPECT_EQ(loads[2].args[0], "3");
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(rt().windows[i].follows_app_source);
    EXPECT_EQ(rt().windows[i].source.view().text, "https://example.com/app");
  }
  EXPECT_EQ(rt().windows[1].width, 640.0f);
  // A single record covers the whole start, not one per window.
  ASSERT_EQ(log().count("webview.load"), 1u);
  const CapturedRecord& record = *log().named("webview.load")[0];
  EXPECT_EQ(record.message, "loaded webview source");
  EXPECT_EQ(record.text("kind"), "url");
  EXPECT_EQ(record.field("bytes")->u64, 23u);
}

TEST_F(StartupWindows, MainWindowFromTheConfiguredOptionsAndTheTitleFallback) {
  // With startup_windows empty, the main window is taken from this record instead.
  rt().config.main_window = entry(0, {}, {});
  ASSERT_TRUE(start());
  EXPECT_EQ(windowLabels(), (std::vector<std::string>{"1 main Orvalis Duvuduz"}));
  EXPECT_TRUE(platform().callsOf(PlatformSlot::createWindow).empty());
  // The main web view starts at the origin and covers the full configured size of 640 by 400.
  EXPECT_EQ(rt().windows[0].main_web_view_frame, (Rect{0, 0, 640, 400}));

  (void)rt().config.window_title.assign("Default", Error::NoSpaceLeft);
  // Loading again over an existing main window: the first entry stands for window 1, which keeps
  // the title it already has. Only the second entry makes a new window. It keeps its own id 7 and
  // label, and takes "Default", which now goes before the application's name.
  ASSERT_TRUE(rt().config.startup_windows.push(entry(), Error::NoSpaceLeft));
  ASSERT_TRUE(rt().config.startup_windows.push(entry(7, "tools"), Error::NoSpaceLeft));
  ASSERT_TRUE(loadStartupWindows(rt(), app_));
  EXPECT_EQ(windowLabels(), (std::vector<std::string>{"1 main Orvalis Duvuduz", "7 tools Default"}));
}

TEST_F(StartupWindows, FailuresEndTheStart) {
  rt().config.has_web_content = false;
  EXPECT_EQ(start().error(), Error::WebViewLayerNotBuilt);
  rt().config.has_web_content = true;

  // An error from the source callback comes back unchanged.
  app_.source = [](void*) -> Result<WindowSource> { return fail(Error::MissingWindowSource); };
  EXPECT_EQ(loadStartupWindows(rt(), app_).error(), Error::MissingWindowSource);

  app_.source = nullptr;  // the configured source of the record
  app_.default_source.kind = WindowSourceKind::html;
  app_.default_source.text = "<p>x</p>";
  // Both load slots are removed; with neither present there is no way to show content, and the
  // load must report that instead of passing quietly.
  platform().setPresent(PlatformSlot::loadWindowWebView, false);
  platform().setPresent(PlatformSlot::loadWebView, false);
  usePlatform();
  EXPECT_EQ(loadStartupWindows(rt(), app_).error(), Error::UnsupportedService);
}

TEST_F(StartupWindows, MainWebViewStateIsPushedOnlyWhereItDiffersFromTheDefaults) {
  addWindow(1, "main");
  ASSERT_TRUE(applyMainWebViewState(rt(), 1));
  // A window with default frame, layer and zoom causes no platform call, which also leaves the
  // recorder empty for the next check.
  EXPECT_TRUE(platform().calls().empty());
  rt().windows[0].main_web_view_zoom = 1.5;
  rt().windows[0].main_web_view_layer = 3;
  ASSERT_TRUE(applyMainWebViewState(rt(), 1));
  // The list is compared in order, so layer goes before zoom. The frame was left at its default
  // and therefore is missing here.
  EXPECT_EQ(platform().callNames(), (std::vector<std::string_view>{"setWebViewLayer", "setWebViewZoom"}));
  EXPECT_EQ(applyMainWebViewState(rt(), 5).error(), Error::WindowNotFound);
}

TEST_F(StartupWindows, ReloadKeepsOwnSourcesAndRefreshesFollowers) {
  ASSERT_TRUE(start());
  WindowSource own;
  own.kind = WindowSourceKind::html;
  own.text = "<b>own</b>";
  // Window 2 brings its own source and is reserved as not following the application's, so the
  // changed callback below must not reach it.
  ASSERT_TRUE(reserveWindow(rt(), 2, "own", "", &own, false));
  app_.source = [](void*) -> Result<WindowSource> {
    WindowSource source;
    source.kind = WindowSourceKind::url;
    source.text = "https://example.com/v2";
    return source;
  };
  // Drops the load made by start(), so the two loads counted below belong to the reload.
  platform().clearCalls();
  ASSERT_TRUE(reloadWindows(rt(), app_));
  const auto loads = platform().callsOf(PlatformSlot::loadWindowWebView);
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_NE(loads[0].args[1].find("https://example.com/v2"), std::string::npos);
  EXPECT_NE(loads[1].args[1].find("<b>own</b>"), std::string::npos);
}

// Three windows: a refused window does not stop the others and is named;
// a closed window is not loaded.
TEST_F(StartupWindows, ReloadGoesOnPastARefusedWindowAndSkipsClosedOnes) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(reserveWindow(rt(), 2, "two", "", nullptr, true));
  ASSERT_TRUE(reserveWindow(rt(), 3, "three", "", nullptr, true));
  app_.source = [](void*) -> Result<WindowSource> {
    WindowSource source;
    source.kind = WindowSourceKind::url;
    source.text = "https://example.com/v2";
    return source;
  };
  // Ids in the order the loads were attempted. A refused load is recorded too, which is why "2"
  // appears in the first reload.
  const auto loaded = [&] {
    std::vector<std::string> ids;
    for (const RecordedCall& call : platform().callsOf(PlatformSlot::loadWindowWebView)) ids.push_back(call.args[0]);
    return ids;
  };
  // Takes a table index, not an id: index 1 is window 2.
  const auto shows = [&](std::uint32_t index) {
    const RuntimeWindow& window = rt().windows[index];
    return window.source.present ? std::string(window.source.view().text) : std::string("nothing");
  };
  // Refuses window 2 alone; an empty optional lets the other loads through. It stays in place for
  // the second reload.
  platform().behavior(PlatformSlot::loadWindowWebView).refuse = [](const RecordedCall& call) -> std::optional<Error> {
    if (call.args[0] == "2") return Error::InvalidWebViewOptions;
    return std::nullopt;
  };
  platform().clearCalls();
  UnreloadedWindows unreloaded;
  // The refusal is still the overall answer, though window 3 is loaded after it.
  EXPECT_EQ(reloadWindows(rt(), app_, &unreloaded).error(), Error::InvalidWebViewOptions);
  EXPECT_EQ(loaded(), (std::vector<std::string>{"1", "2", "3"}));
  ASSERT_EQ(unreloaded.count, 1u);
  EXPECT_EQ(unreloaded.ids[0], 2u);
  EXPECT_EQ(shows(0), "https://example.com/v2");
  EXPECT_EQ(shows(1), "nothing");  // as before the reload
  EXPECT_EQ(shows(2), "https://example.com/v2");

  // Window 2 closed: it is left alone, and the reload answers done.
  rt().windows[1].open = false;
  platform().clearCalls();
  unreloaded = {};
  // Loading window 2 would still be refused, so success here shows that the closed window was not
  // even tried.
  EXPECT_TRUE(reloadWindows(rt(), app_, &unreloaded));
  EXPECT_EQ(loaded(), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(unreloaded.count, 0u);
  EXPECT_EQ(shows(1), "nothing");
}

// ---------------------------------------------------------------- scenes

class SceneWindows : public StartupWindows {
 protected:
  // The shell is held as a span, so the array of specs must outlive the window. That is why the
  // tests keep their specs in named arrays.
  SceneWindow sceneWindow(std::string_view label, std::span<const ShellViewSpec> shell = {}) {
    SceneWindow window;
    window.label = label;
    window.width = 800;
    window.height = 600;
    window.shell = shell;
    return window;
  }
};

TEST_F(SceneWindows, ChecksRefuseBadScenesInOrder) {
  ShellViewSpec web = spec("web", ViewKind::webview);
  ShellViewSpec web_with_url = web;
  web_with_url.url = "https://example.com/";
  ShellViewSpec bad_url = web;
  bad_url.url = "https:// spaced/";
  ShellViewSpec url_on_button = spec("b", ViewKind::button);
  url_on_button.url = "https://example.com/";
  ShellViewSpec gpu_on_button = spec("b", ViewKind::button);
  gpu_on_button.gpu_backend = 2;
  ShellViewSpec tiny = spec("b", ViewKind::button);
  tiny.min_width = 50;
  tiny.max_width = 10;
  ShellViewSpec slash_command = spec("b", ViewKind::button);
  slash_command.command = "a/b";
  ShellViewSpec tab_command = spec("b", ViewKind::button);
  tab_command.command = "a\tb";
  ShellViewSpec self_parent = spec("b", ViewKind::button);
  self_parent.parent = "b";
  // Each of the two stacks names the other as parent, so following the parents from either one
  // never reaches a root.
  ShellViewSpec loop_a = spec("a", ViewKind::stack);
  loop_a.parent = "c";
  ShellViewSpec loop_c = spec("c", ViewKind::stack);
  loop_c.parent = "a";

  const ShellViewSpec no_url[] = {web};
  const ShellViewSpec bad_url_shell[] = {bad_url};
  const ShellViewSpec url_button_shell[] = {url_on_button};
  const ShellViewSpec gpu_button_shell[] = {gpu_on_button};
  const ShellViewSpec tiny_shell[] = {tiny};
  const ShellViewSpec slash_shell[] = {slash_command};
  const ShellViewSpec tab_shell[] = {tab_command};
  const ShellViewSpec self_shell[] = {self_parent};
  const ShellViewSpec loop_shell[] = {loop_a, loop_c};
  // The kinds differ but the label is the same, and the label is what makes a view a duplicate.
  const ShellViewSpec twice[] = {spec("x", ViewKind::button), spec("x", ViewKind::label)};
  const ShellViewSpec fine[] = {web_with_url};

  SceneWindow titled = sceneWindow("w");
  titled.title = "a/b";
  SceneWindow flat = sceneWindow("w");
  flat.height = 0;
  const SceneWindow dotted = sceneWindow("..");
  struct Case {
    const char* name;
    std::vector<SceneWindow> windows;
    Error expected;
  };
  // The last case breaks two rules, as its seventeen windows also share the label "w". Expecting
  // InvalidLayout and not DuplicateWindow fixes the order: the number of windows is checked before
  // repeated labels.
  const Case cases[] = {
      {"title with a slash", {titled}, Error::InvalidName},
      {"label ..", {dotted}, Error::InvalidName},
      {"zero height", {flat}, Error::InvalidDimension},
      {"web view without url", {sceneWindow("w", no_url)}, Error::MissingRequiredField},
      {"url with a space", {sceneWindow("w", bad_url_shell)}, Error::InvalidUrl},
      {"url on a button", {sceneWindow("w", url_button_shell)}, Error::InvalidUrl},
      {"gpu settings on a button", {sceneWindow("w", gpu_button_shell)}, Error::InvalidViewKind},
      {"min above max", {sceneWindow("w", tiny_shell)}, Error::InvalidDimension},
      {"command with slash", {sceneWindow("w", slash_shell)}, Error::InvalidName},
      {"command with tab", {sceneWindow("w", tab_shell)}, Error::InvalidCommand},
      {"own parent", {sceneWindow("w", self_shell)}, Error::InvalidLayout},
      {"parent loop", {sceneWindow("w", loop_shell)}, Error::InvalidLayout},
      {"repeated spec", {sceneWindow("w", twice)}, Error::DuplicateView},
      {"repeated window", {sceneWindow("w", fine), sceneWindow("w")}, Error::DuplicateWindow},
      {"seventeen windows", std::vector<SceneWindow>(17, sceneWindow("w")), Error::InvalidLayout},
  };
  for (const Case& c : cases) {
    AppScene scene;
    scene.windows = c.windows;
    const Status status = validateAppScene(scene);
    // Stops at a scene that was wrongly accepted, before an error is read from a successful
    // status.
    ASSERT_FALSE(status) << c.name;
    EXPECT_EQ(status.error(), c.expected) << c.name;
  }

  // A window that passes the checks, so the refusals below can only come from the chrome commands.
  const SceneWindow one[] = {sceneWindow("w", fine)};
  // One command alone is refused, while the two in "good" are accepted.
  const SceneChromeCommand lone[] = {{"save", "Save", "save"}};
  const SceneChromeCommand pair[] = {{"save", "Save", "save"}, {"save", "Again", ""}};
  const SceneChromeCommand bad_icon[] = {{"save", "Save", "Save"}, {"open", "Open", ""}};
  // The hex escape ends at "v", which is no hex digit, so the title holds the single control
  // character 0x7f (DEL).
  const SceneChromeCommand control_title[] = {{"save", "Sa\x7fve", ""}, {"open", "Open", ""}};
  const SceneChromeCommand good[] = {{"save", "Save", "app:save"}, {"open", "Open", ""}};
  const std::pair<std::span<const SceneChromeCommand>, Error> chrome_cases[] = {
      {lone, Error::InvalidLayout},
      {pair, Error::DuplicateCommand},
      {bad_icon, Error::InvalidName},
      {control_title, Error::InvalidName},
  };
  for (const auto& [commands, expected] : chrome_cases) {
    AppScene scene;
    scene.windows = one;
    scene.chrome_commands = commands;
    EXPECT_EQ(validateAppScene(scene).error(), expected) << commands[0].title;
  }
  AppScene scene;
  scene.windows = one;
  scene.chrome_commands = good;
  EXPECT_TRUE(validateAppScene(scene));
  // The extra command is compared with the listed ones: "open" is already among them, and the
  // different title doesn't help.
  scene.extra_chrome_command = SceneChromeCommand{"open", "Open again", ""};
  EXPECT_EQ(validateAppScene(scene).error(), Error::DuplicateCommand);
}

TEST_F(SceneWindows, SceneBuildsWindowsShellsAndContent) {
  rt().config.main_window = entry(1, "main", "Configured");
  rt().config.main_window.width = 720;
  rt().config.main_window.height = 480;
  ShellViewSpec bar = spec("bar", ViewKind::toolbar);
  bar.dock = DockEdge::top;
  ShellViewSpec main = spec("main", ViewKind::webview);
  main.fill = true;
  main.url = "quor://app";
  ShellViewSpec canvas = spec("canvas", ViewKind::gpu_surface);
  canvas.fill = true;
  const ShellViewSpec first_shell[] = {bar, main};
  const ShellViewSpec second_shell[] = {canvas};
  SceneWindow first = sceneWindow("editor", first_shell);
  first.title = "Editor";
  const SceneWindow windows[] = {first, sceneWindow("preview", second_shell)};
  static AppScene scene;
  scene.windows = windows;
  // The lambda can name the scene without a capture because it is static. The windows it points to
  // are locals, which live until the dispatch below is over.
  app_.scene = [](void*) -> Result<const AppScene*> { return &scene; };

  ASSERT_TRUE(dispatchPlatformEvent(rt(), app_, PlatformEvent::of(PlatformEventKind::app_start)));
  // The scene's label and title replace the configured "main" and "Configured". The second window
  // has no title and, unlike a configured window, doesn't fall back to the application's name.
  EXPECT_EQ(windowLabels(), (std::vector<std::string>{"1 editor Editor", "2 preview "}));
  // The configured frame is the default one, so the scene's size counts.
  EXPECT_EQ(rt().windows[0].width, 800.0f);
  EXPECT_EQ(viewRecord(1, "bar").frame, (Rect{0, 0, 800, 48}));
  // The toolbar docked at the top takes 48 of the 600 in height, so the filling web view starts at
  // 48 and gets the remaining 552.
  EXPECT_EQ(rt().windows[0].main_web_view_frame, (Rect{0, 48, 800, 552}));
  EXPECT_TRUE(rt().windows[1].follows_app_source);
  EXPECT_EQ(viewRecord(2, "canvas").gpu_status, GpuSurfaceStatus::ready);
  const auto created = platform().callsOf(PlatformSlot::createWindow);
  // Only "preview" is created on the platform; "editor" takes over the main window.
  ASSERT_EQ(created.size(), 1u);
  EXPECT_NE(created[0].args[0].find("\"show_policy\":1"), std::string::npos);
  ASSERT_EQ(log().count("scene.load"), 1u);
  EXPECT_EQ(log().named("scene.load")[0]->field("windows")->u64, 2u);
}

TEST_F(SceneWindows, SceneWithoutAMainWebViewGivesWindowsWithoutContent) {
  const ShellViewSpec plain[] = {spec("label", ViewKind::label)};
  const SceneWindow windows[] = {sceneWindow("one", plain), sceneWindow("two", plain)};
  AppScene scene;
  scene.windows = windows;
  ASSERT_TRUE(loadSceneWindows(rt(), app_, scene));
  EXPECT_FALSE(rt().windows[0].source.present);
  EXPECT_FALSE(rt().windows[1].source.present);
  EXPECT_TRUE(platform().callsOf(PlatformSlot::loadWindowWebView).empty());
  // The same view label may occur in two windows; it has to be unique only within one shell.
  EXPECT_EQ(viewLabels(), (std::vector<std::string>{"label", "label"}));

  AppScene empty;
  ASSERT_TRUE(loadSceneWindows(rt(), app_, empty));
  // An empty scene counts as success and is still logged, as the second record after the one from
  // the load above.
  ASSERT_EQ(log().count("scene.load"), 2u);
  EXPECT_EQ(log().named("scene.load")[1]->message, "loaded empty app scene");
}

TEST_F(SceneWindows, AFurtherWindowWhoseShellFailsIsClosed) {
  const ShellViewSpec plain[] = {spec("label", ViewKind::label)};
  // The first window has no shell, so the failing createView is first met while "two" is being
  // built.
  const SceneWindow windows[] = {sceneWindow("one"), sceneWindow("two", plain)};
  AppScene scene;
  scene.windows = windows;
  platform().failWith(PlatformSlot::createView, Error::CreateFailed);
  EXPECT_EQ(loadSceneWindows(rt(), app_, scene).error(), Error::CreateFailed);
  // The failed window keeps its row in the table and is only marked closed, so code that walks the
  // table has to check the open flag. The window built before it stays open.
  ASSERT_EQ(rt().window_count, 2u);
  EXPECT_TRUE(rt().windows[0].open);
  EXPECT_FALSE(rt().windows[1].open);
  const auto closes = platform().callsOf(PlatformSlot::closeWindow);
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].args[0], std::to_string(rt().windows[1].id));
}

}  // namespace
}  // namespace teskar::testing
