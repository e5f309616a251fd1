/*
 * Brings up the windows an application starts with, either from configured entries or from a
 * scene, and reloads their web content on demand. When web content is wanted, the application's
 * source is first copied into the runtime's default source, and the windows take theirs from that
 * copy. A window's record is filled before its web view is loaded, since the load and the web view
 * settings are read back from the record. A scene is checked as a whole before any of its windows
 * is opened. Start-up ends at the first failing window, while a reload goes on with the others and
 * returns the first error.
 */
#include "teskar/runtime/startup_windows.hpp"

#include <algorithm>

#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/runtime_log.hpp"
#include "teskar/runtime/shell_views.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "teskar/runtime/window_table.hpp"

namespace teskar {
namespace {

// These limits count bytes and not characters, so text outside ASCII reaches them sooner: in UTF-8
// a label of 33 two-byte letters is 66 bytes and too long.
constexpr std::size_t kSceneLabelBytes = 64;
constexpr std::size_t kSceneAccessibilityLabelBytes = 256;
constexpr std::size_t kSceneCommandBytes = 128;
constexpr std::size_t kSceneChromeTitleBytes = 128;

// ---------------------------------------------------------------- names and titles

// Not empty, not "." or "..", without the bytes 0, "/" and "\".
bool isPlainName(std::string_view text) {
  if (text.empty() || text == "." || text == "..") return false;
  return std::none_of(text.begin(), text.end(), [](char c) { return c == 0 || c == '/' || c == '\\'; });
}

bool hasByte(std::string_view text, char byte) { return text.find(byte) != std::string_view::npos; }

// Needed beside isPlainName, which lets these three bytes through.
bool hasLineBreakOrTab(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
}

// The first non-empty text wins: the configured window title, then the main window's title, then
// the application's name, which is returned even when empty. The view points into the runtime's
// configuration and owns nothing.
std::string_view fallbackTitle(const Runtime& runtime) {
  if (!runtime.config.window_title.empty()) return runtime.config.window_title.view();
  if (!runtime.config.main_window.title.empty()) return runtime.config.main_window.title.view();
  return runtime.config.name.view();
}

std::string_view sourceKindName(WindowSourceKind kind) {
  switch (kind) {
    case WindowSourceKind::html: return "html";
    case WindowSourceKind::url: return "url";
    case WindowSourceKind::assets: return "assets";
  }
  // Reached only by a value outside the three enumerators.
  return "html";
}

// The application's content source (its function, else the one its record
// holds), copied into the runtime's default-source buffer.
Status takeAppSource(Runtime& runtime, const AppHandle& app) {
  WindowSource source = app.default_source;
  // When the function fails, TRY leaves before the assignment, so the previous default source
  // stays as it was.
  if (app.source != nullptr) source = TRY(app.source(app.context));
  return runtime.default_source.assign(source);
}

Status loadSource(Runtime& runtime, std::uint64_t window_id, const WindowSource& source) {
  const PlatformServices& services = runtime.platform.services;
  // The service that takes a window id is preferred. The other one has no way to name a window, so
  // it stands in for window 1 alone; with only that service, loading window 2 gives
  // UnsupportedService.
  if (services.loadWindowWebView != nullptr) return services.loadWindowWebView(services.context, window_id, source);
  if (window_id == 1 && services.loadWebView != nullptr) return services.loadWebView(services.context, source);
  return fail(Error::UnsupportedService);
}

// Loads the source stored in the window's record.
Status loadWindowRecordSource(Runtime& runtime, std::uint64_t window_id) {
  const RuntimeWindow* window = findWindowById(runtime, window_id);
  if (window == nullptr) return fail(Error::WindowNotFound);
  // A window without a stored source counts as loaded, and the platform is not called.
  if (!window->source.present) return {};
  return loadSource(runtime, window_id, window->source.view());
}

Status adoptDefaultSource(RuntimeWindow& window, const Runtime& runtime) {
  TRY(window.source.assign(runtime.default_source.view()));
  // The flag makes a later reload fetch the application's source afresh instead of showing the
  // stored copy. It is set after the copy, so a refused copy leaves it unchanged.
  window.follows_app_source = true;
  return {};
}

void placeWindow(RuntimeWindow& window, float x, float y, float width, float height) {
  window.x = x;
  window.y = y;
  window.setContentSize(width, height);
}

// ---------------------------------------------------------------- configured windows

const WindowConfig& mainWindowConfig(const Runtime& runtime) {
  const auto& list = runtime.config.startup_windows;
  return list.empty() ? runtime.config.main_window : list[0];
}

std::uint64_t mainWindowId(const Runtime& runtime) {
  // Ids 0 and 1 both give 1, and an id of 7 stays 7. This has to agree with openStartupEntry for
  // entry 0, so that it finds the record ensureMainWindow reserved.
  const std::uint64_t id = mainWindowConfig(runtime).id;
  return id > 1 ? id : 1;
}

// Label and title come in separately because the entry's own may be empty and the caller has
// already chosen the replacements.
PlatformWindowOptions platformOptionsOf(const WindowConfig& entry, std::uint64_t id, std::string_view label,
                                        std::string_view title) {
  PlatformWindowOptions options;
  options.id = id;
  options.label = label;
  options.title = title;
  options.x = entry.x;
  options.y = entry.y;
  options.width = entry.width;
  options.height = entry.height;
  options.min_content_width = entry.min_width;
  options.min_content_height = entry.min_height;
  options.resizable = entry.resizable;
  options.restore_frame = entry.restore_frame;
  options.title_bar_style = entry.title_bar_style;
  options.show_policy = entry.show_policy;
  return options;
}

Status openStartupEntry(Runtime& runtime, const WindowConfig& entry, std::size_t number) {
  std::uint64_t id = entry.id;
  // An entry without an id takes its position plus one: the third entry, number 2, becomes window
  // 3. Id 1 belongs to the first entry, so the second entry declaring it becomes window 2.
  if (id == 0 || (id == 1 && number > 0)) id = number + 1;
  const std::string_view label = !entry.label.empty() ? entry.label.view()
                                 : number == 0        ? std::string_view("main")
                                                      : std::string_view("window");
  const std::string_view title = !entry.title.empty() ? entry.title.view() : fallbackTitle(runtime);

  // A record that is already there keeps its label, title and frame and only receives the default
  // source.
  if (RuntimeWindow* existing = findWindowById(runtime, id)) {
    TRY(adoptDefaultSource(*existing, runtime));
  } else {
    const WindowSource source = runtime.default_source.view();
    const std::uint32_t index = TRY(reserveWindow(runtime, id, label, title, &source, true));
    placeWindow(runtime.windows[index], entry.x, entry.y, entry.width, entry.height);
  }
  // The first entry does not go through createWindow here; each later one must exist on the
  // platform before its source can be loaded below.
  if (number > 0) {
    const PlatformServices& services = runtime.platform.services;
    if (services.createWindow == nullptr) return fail(Error::UnsupportedService);
    TRY(services.createWindow(services.context, platformOptionsOf(entry, id, label, title)));
  }
  TRY(loadWindowRecordSource(runtime, id));
  TRY(applyMainWebViewState(runtime, id));
  raiseNextWindowId(runtime, id);
  return {};
}

// ---------------------------------------------------------------- scene checks

Status checkSpecNames(const ShellViewSpec& spec, std::span<const ShellViewSpec> earlier,
                      std::span<const ShellViewSpec> all) {
  if (spec.label.size() > kSceneLabelBytes || !isPlainName(spec.label)) return fail(Error::InvalidName);
  // Only the specs before this one are compared, so a repeated label is reported at its second use
  // and a spec never meets itself.
  for (const ShellViewSpec& other : earlier) {
    if (other.label == spec.label) return fail(Error::DuplicateView);
  }
  if (!spec.parent) return {};
  if (!isPlainName(*spec.parent)) return fail(Error::InvalidName);
  // The parent is searched in the whole shell, because a child may be declared before its parent.
  // Longer loops are left to validateShellViewParentAcyclic; here only a spec naming itself is
  // caught.
  const bool names_spec =
      std::any_of(all.begin(), all.end(), [&](const ShellViewSpec& other) { return other.label == *spec.parent; });
  if (*spec.parent == spec.label || !names_spec) return fail(Error::InvalidLayout);
  return {};
}

Status checkSpecSizes(const ShellViewSpec& spec) {
  // An unset size passes. The comparisons are written so that they must hold, which also turns
  // away NaN: NaN > 0 and NaN >= 0 are both false. Minimums may be 0, widths, heights and maximums
  // may not, and a minimum equal to its maximum is accepted.
  const auto positive = [](std::optional<float> v) { return !v || *v > 0; };
  const auto non_negative = [](std::optional<float> v) { return !v || *v >= 0; };
  if (!positive(spec.width) || !positive(spec.height)) return fail(Error::InvalidDimension);
  if (!non_negative(spec.min_width) || !non_negative(spec.min_height)) return fail(Error::InvalidDimension);
  if (!positive(spec.max_width) || !positive(spec.max_height)) return fail(Error::InvalidDimension);
  if (spec.min_width && spec.max_width && *spec.min_width > *spec.max_width) return fail(Error::InvalidDimension);
  if (spec.min_height && spec.max_height && *spec.min_height > *spec.max_height) {
    return fail(Error::InvalidDimension);
  }
  return {};
}

// A command of a spec or of a chrome command.
Status checkSceneCommand(std::string_view command) {
  // The order decides the error: an empty or overlong command is InvalidCommand, one with a slash
  // is InvalidName, and one with a tab or line break is InvalidCommand again. A plain space
  // passes.
  if (command.empty() || command.size() > kSceneCommandBytes) return fail(Error::InvalidCommand);
  if (!isPlainName(command)) return fail(Error::InvalidName);
  if (hasLineBreakOrTab(command)) return fail(Error::InvalidCommand);
  return {};
}

Status checkSpecTexts(const ShellViewSpec& spec) {
  // An empty role is refused, since isPlainName rejects empty text. An accessibility label may be
  // empty or hold slashes, and the text has no length limit here.
  if (spec.role && (spec.role->size() > kSceneLabelBytes || !isPlainName(*spec.role))) {
    return fail(Error::InvalidName);
  }
  if (spec.accessibility_label &&
      (spec.accessibility_label->size() > kSceneAccessibilityLabelBytes || hasByte(*spec.accessibility_label, 0))) {
    return fail(Error::InvalidName);
  }
  if (spec.text && hasByte(*spec.text, 0)) return fail(Error::InvalidName);
  if (spec.command) TRY(checkSceneCommand(*spec.command));
  return {};
}

bool isBlockedUrlByte(char c) { return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// http(s) with a host part, or file/quor with anything after "://", none of
// it holding the bytes 0, tab, line feed, carriage return or space.
bool isSceneUrl(std::string_view url) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (!url.starts_with(scheme)) continue;
    const std::string_view rest = url.substr(scheme.size());
    const std::string_view host = rest.substr(0, rest.find('/'));
    return !host.empty() && std::none_of(host.begin(), host.end(), isBlockedUrlByte);
  }
  for (std::string_view scheme : {"file://", "quor://"}) {
    if (!url.starts_with(scheme)) continue;
    const std::string_view rest = url.substr(scheme.size());
    return !rest.empty() && std::none_of(rest.begin(), rest.end(), isBlockedUrlByte);
  }
  return false;
}

Status checkSpecUrl(const ShellViewSpec& spec) {
  if (spec.url && spec.kind != ViewKind::webview) return fail(Error::InvalidUrl);
  if (spec.url && !isSceneUrl(*spec.url)) return fail(Error::InvalidUrl);
  // The "main" web view is not exempt: in a scene it needs a url too, although createShellViews
  // accepts one without.
  if (!spec.url && spec.kind == ViewKind::webview) return fail(Error::MissingRequiredField);
  return {};
}

bool hasGpuSettings(const ShellViewSpec& spec) {
  return spec.gpu_backend || spec.gpu_pixel_format || spec.gpu_present_mode || spec.gpu_alpha_mode ||
         spec.gpu_color_space || spec.gpu_vsync;
}

Status checkSceneWindow(const SceneWindow& window) {
  if (!isPlainName(window.label)) return fail(Error::InvalidName);
  if (window.title && !isPlainName(*window.title)) return fail(Error::InvalidName);
  // Written as a negation so that NaN is refused along with zero and negative sizes.
  if (!(window.width > 0) || !(window.height > 0)) return fail(Error::InvalidDimension);
  if (window.shell.size() > kShellSpecCapacity) return fail(Error::InvalidLayout);
  for (std::size_t i = 0; i < window.shell.size(); ++i) {
    const ShellViewSpec& spec = window.shell[i];
    TRY(checkSpecNames(spec, window.shell.first(i), window.shell));
    TRY(checkSpecSizes(spec));
    TRY(checkSpecTexts(spec));
    TRY(checkSpecUrl(spec));
    if (spec.kind != ViewKind::gpu_surface && hasGpuSettings(spec)) return fail(Error::InvalidViewKind);
  }
  // Runs last, when each parent is known to name another spec of this shell, so what it can still
  // find is a loop through two or more specs, such as a inside b and b inside a.
  return validateShellViewParentAcyclic(window.shell);
}

Status checkChromeCommand(const SceneChromeCommand& chrome) {
  TRY(checkSceneCommand(chrome.command));
  if (chrome.title.empty() || chrome.title.size() > kSceneChromeTitleBytes) return fail(Error::InvalidName);
  for (char c : chrome.title) {
    // Where char is signed, bytes of 128 and above are negative and would count as below 32. The
    // cast lets UTF-8 titles through while control bytes and 127 are refused.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) return fail(Error::InvalidName);
  }
  return validateShellChromeIcon(chrome.icon);
}

Status checkChromeCommands(const AppScene& scene) {
  const auto list = scene.chrome_commands;
  // A list is either empty or has at least two commands; a single one is refused. The extra
  // command is not counted here, so it may stand beside an empty list.
  if (list.size() == 1 || list.size() > kSceneChromeCommandCapacity) return fail(Error::InvalidLayout);
  for (std::size_t i = 0; i < list.size(); ++i) {
    TRY(checkChromeCommand(list[i]));
    for (std::size_t j = 0; j < i; ++j) {
      if (list[j].command == list[i].command) return fail(Error::DuplicateCommand);
    }
  }
  if (!scene.extra_chrome_command) return {};
  TRY(checkChromeCommand(*scene.extra_chrome_command));
  // The extra command is not part of the list, so the pairwise comparison above has not covered
  // it.
  for (const SceneChromeCommand& chrome : list) {
    if (chrome.command == scene.extra_chrome_command->command) return fail(Error::DuplicateCommand);
  }
  return {};
}

// ---------------------------------------------------------------- scene windows

bool sceneHasWebContent(const AppScene& scene) {
  // One webview spec labelled "main" in any window is enough, and the answer then holds for the
  // whole scene: each of its windows is given the default source. Web views under other labels do
  // not count.
  for (const SceneWindow& window : scene.windows) {
    for (const ShellViewSpec& spec : window.shell) {
      if (spec.kind == ViewKind::webview && spec.label == "main") return true;
    }
  }
  return false;
}

bool hasGpuSurfaceSpec(const SceneWindow& window) {
  return std::any_of(window.shell.begin(), window.shell.end(),
                     [](const ShellViewSpec& spec) { return spec.kind == ViewKind::gpu_surface; });
}

// The first scene window becomes the main window: its record (reserved
// when missing) takes the scene's label, title and frame.
Status openSceneMainWindow(Runtime& runtime, const SceneWindow& scene_window, bool web_content) {
  const std::uint64_t id = mainWindowId(runtime);
  const WindowConfig& configured = runtime.config.main_window;
  Rect frame{configured.x, configured.y, configured.width, configured.height};
  // A configured frame of exactly these values gives way to the scene's. With 0, 0, 720, 480
  // configured, a scene window of 1000 by 700 opens at its own size; with 800 by 600 configured,
  // that size stays.
  if (frame == Rect{0, 0, 720, 480}) {
    frame = {scene_window.x.value_or(0), scene_window.y.value_or(0), scene_window.width, scene_window.height};
  }
  const std::string_view title = scene_window.title ? *scene_window.title : fallbackTitle(runtime);
  if (findWindowById(runtime, id) == nullptr) {
    TRY(reserveWindow(runtime, id, scene_window.label, title, nullptr, false));
  }
  // The record may have existed under another label, so the scene's label is compared with the
  // other windows before it is taken over. The window itself is skipped by its id.
  for (std::uint32_t i = 0; i < runtime.window_count; ++i) {
    const RuntimeWindow& other = runtime.windows[i];
    if (other.id != id && other.label == scene_window.label) return fail(Error::DuplicateWindowLabel);
  }
  // Looked up again because the record may have been reserved only a few lines above.
  RuntimeWindow* window = findWindowById(runtime, id);
  if (window == nullptr) return fail(Error::WindowNotFound);
  TRY(window->label.assign(scene_window.label, Error::NoSpaceLeft));
  TRY(window->title.assign(title, Error::NoSpaceLeft));
  placeWindow(*window, frame.x, frame.y, frame.width, frame.height);
  window->follows_app_source = web_content;
  if (web_content) TRY(window->source.assign(runtime.default_source.view()));
  raiseNextWindowId(runtime, id);
  if (web_content) {
    TRY(loadWindowRecordSource(runtime, id));
    TRY(applyMainWebViewState(runtime, id));
  }
  // Comes last: the bounds depend on the size set by placeWindow, and the shell may then place the
  // main web view anew, after the settings applied above.
  return createShellViews(runtime, id, scene_window.shell, shellBoundsForWindow(runtime, id));
}

Status openSceneWindow(Runtime& runtime, const SceneWindow& scene_window, bool web_content) {
  WindowOptions options;
  options.label = scene_window.label;
  options.title = scene_window.title.value_or(std::string_view());
  options.x = scene_window.x.value_or(0);
  options.y = scene_window.y.value_or(0);
  options.width = scene_window.width;
  options.height = scene_window.height;
  options.min_content_width = scene_window.min_content_width;
  options.min_content_height = scene_window.min_content_height;
  options.resizable = scene_window.resizable;
  options.restore_frame = scene_window.restore_frame;
  options.reserved_flag = scene_window.reserved_flag;
  options.title_bar_style = scene_window.title_bar_style;
  options.show_policy = hasGpuSurfaceSpec(scene_window) ? 1 : 0;
  if (web_content) options.source = runtime.default_source.view();
  const WindowStateRecord created = TRY(createWindowWithSourceMode(runtime, options, web_content, true));
  const std::uint64_t id = created.id;
  const Status shell = createShellViews(runtime, id, scene_window.shell, shellBoundsForWindow(runtime, id));
  // A window whose shell failed is not left open. The result of closing is dropped so that the
  // caller sees the shell's error.
  if (!shell) (void)closeWindow(runtime, id);
  return shell;
}

}  // namespace

Status ensureMainWindow(Runtime& runtime, const AppHandle&) {
  const WindowConfig& options = mainWindowConfig(runtime);
  const std::uint64_t id = mainWindowId(runtime);
  // Calling this again changes nothing. The record gets no source; openStartupEntry or
  // openSceneMainWindow finds it by its id and supplies one.
  if (findWindowById(runtime, id) != nullptr) return {};
  const std::string_view label = options.label.empty() ? std::string_view("main") : options.label.view();
  const std::string_view title = options.title.empty() ? fallbackTitle(runtime) : options.title.view();
  const std::uint32_t index = TRY(reserveWindow(runtime, id, label, title, nullptr, true));
  placeWindow(runtime.windows[index], options.x, options.y, options.width, options.height);
  raiseNextWindowId(runtime, id);
  return {};
}

Status loadStartupWindows(Runtime& runtime, const AppHandle& app) {
  if (!runtime.config.has_web_content) return fail(Error::WebViewLayerNotBuilt);
  TRY(takeAppSource(runtime, app));
  const auto& list = runtime.config.startup_windows;
  if (list.empty()) {
    TRY(openStartupEntry(runtime, runtime.config.main_window, 0));
  } else {
    for (std::size_t i = 0; i < list.size(); ++i) TRY(openStartupEntry(runtime, list[i], i));
  }
  const StoredWindowSource& source = runtime.default_source;
  logAt(runtime, TraceLevel::info, "webview.load", "loaded webview source",
        {TraceField::ofText("kind", sourceKindName(source.kind)), TraceField::ofU64("bytes", source.text_length)});
  return {};
}

Status validateAppScene(const AppScene& scene) {
  if (scene.windows.size() > kSceneWindowCapacity) return fail(Error::InvalidLayout);
  for (std::size_t i = 0; i < scene.windows.size(); ++i) {
    TRY(checkSceneWindow(scene.windows[i]));
    // Compares labels within the scene only; a clash with a window already in the runtime is found
    // when the windows are opened.
    for (std::size_t j = 0; j < i; ++j) {
      if (scene.windows[j].label == scene.windows[i].label) return fail(Error::DuplicateWindow);
    }
  }
  return checkChromeCommands(scene);
}

Status loadSceneWindows(Runtime& runtime, const AppHandle& app, const AppScene& scene) {
  TRY(validateAppScene(scene));
  // The scene was checked first, so even one without windows fails here if its chrome commands are
  // wrong.
  if (scene.windows.empty()) {
    logAt(runtime, TraceLevel::info, "scene.load", "loaded empty app scene",
          {TraceField::ofText("app", runtime.config.name.view())});
    return {};
  }
  const bool web_content = sceneHasWebContent(scene);
  if (web_content) {
    // Copied first; it becomes the default source only with the web layer.
    TRY(takeAppSource(runtime, app));
    if (!runtime.config.has_web_content) {
      runtime.default_source.clear();
      return fail(Error::WebViewLayerNotBuilt);
    }
  }
  TRY(openSceneMainWindow(runtime, scene.windows[0], web_content));
  for (std::size_t i = 1; i < scene.windows.size(); ++i) TRY(openSceneWindow(runtime, scene.windows[i], web_content));
  logAt(runtime, TraceLevel::info, "scene.load", "loaded app scene",
        {TraceField::ofText("app", runtime.config.name.view()), TraceField::ofU64("windows", scene.windows.size())});
  return {};
}

Status applyMainWebViewState(Runtime& runtime, std::uint64_t window_id) {
  const RuntimeWindow* window = findWindowById(runtime, window_id);
  if (window == nullptr) return fail(Error::WindowNotFound);
  // The values are copied out so that the pointer into the window table is not used once platform
  // calls begin.
  const Rect frame = window->main_web_view_frame;
  const bool frame_explicit = window->main_web_view_frame_explicit;
  const std::int32_t layer = window->main_web_view_layer;
  const double zoom = window->main_web_view_zoom;
  const PlatformServices& services = runtime.platform.services;
  // Only settings that differ from the defaults are sent. With no explicit frame, layer 0 and zoom
  // 1.0 nothing is called, and the three services may be absent. It follows that this does not put
  // a changed web view back to its defaults.
  if (frame_explicit) {
    if (services.setWebViewFrame == nullptr) return fail(Error::UnsupportedService);
    TRY(services.setWebViewFrame(services.context, window_id, "main", frame));
  }
  if (layer != 0) {
    if (services.setWebViewLayer == nullptr) return fail(Error::UnsupportedService);
    TRY(services.setWebViewLayer(services.context, window_id, "main", layer));
  }
  if (zoom != 1.0) {
    if (services.setWebViewZoom == nullptr) return fail(Error::UnsupportedService);
    TRY(services.setWebViewZoom(services.context, window_id, "main", zoom));
  }
  return {};
}

namespace {

// Loads one open window again: a window with a source of its own shows it
// anew; one that follows the application's source takes the default source
// into its record once it shows it (a refused load leaves the record as it
// was).
Status reloadWindow(Runtime& runtime, std::uint64_t id) {
  const RuntimeWindow* window = findOpenWindow(runtime, id);
  // The window may have closed since its id was collected; that is no error.
  if (window == nullptr) return {};
  if (window->source.present && !window->follows_app_source) return loadWindowRecordSource(runtime, id);
  TRY(loadSource(runtime, id, runtime.default_source.view()));
  // The load may have changed the window table, so the record is looked up afresh, and a window
  // gone by now is passed over.
  RuntimeWindow* loaded = findWindowById(runtime, id);
  if (loaded != nullptr) TRY(loaded->source.assign(runtime.default_source.view()));
  return {};
}

}  // namespace

Status reloadWindows(Runtime& runtime, const AppHandle& app, UnreloadedWindows* unreloaded) {
  if (!runtime.config.has_web_content) return fail(Error::WebViewLayerNotBuilt);
  TRY(takeAppSource(runtime, app));
  // With no records at all, the source still goes to window 1, and nothing is stored for it.
  if (runtime.window_count == 0) {
    const Status loaded = loadSource(runtime, 1, runtime.default_source.view());
    if (!loaded && unreloaded != nullptr) unreloaded->ids[unreloaded->count++] = 1;
    return loaded;
  }
  // The ids first: a load may change the table under the loop.
  std::uint64_t ids[kWindowCapacity];
  std::uint32_t count = 0;
  for (std::uint32_t i = 0; i < runtime.window_count && count < kWindowCapacity; ++i) {
    if (runtime.windows[i].open) ids[count++] = runtime.windows[i].id;
  }
  // Starts as success and keeps the first error only. If windows 2 and 3 of three fail, both ids
  // are listed, window 3 is still tried, and the error of window 2 is returned.
  Status first;
  for (std::uint32_t i = 0; i < count; ++i) {
    const Status reloaded = reloadWindow(runtime, ids[i]);
    if (reloaded) continue;
    // Ids are appended at the count the caller passes in; a caller that wants no list passes null.
    if (unreloaded != nullptr) unreloaded->ids[unreloaded->count++] = ids[i];
    if (first) first = reloaded;
  }
  return first;
}

}  // namespace teskar
