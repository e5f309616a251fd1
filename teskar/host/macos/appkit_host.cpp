/*
 * Brings the application up on a given world, runs its loop and passes platform notifications to
 * one callback as event records. Creation registers the host in a process-wide table, then sets
 * names, menu bar and window 1; the run call stores the callback, installs monitors and observers,
 * sends the start-up events and enters the loop. Platform closures here hold the host weakly, so
 * one that fires after its release does nothing. Stopping undoes the registrations and ends the
 * loop, and the destructor repeats part of that for a host that was never stopped.
 */
#include "teskar/host/macos/appkit_host.hpp"

#include <csignal>
#include <cstring>
#include <mutex>

#include "teskar/host/macos/host_fonts.hpp"
#include "teskar/host/macos/shortcuts.hpp"
#include "teskar/host/macos/web_view_host.hpp"
#include "teskar/host/macos/window_delegate.hpp"
#include "teskar/runtime/launch_timing.hpp"
#include "teskar/runtime/panic.hpp"

namespace teskar {

namespace {

// A slot of the table. A null host marks it free, and serial 0 goes with that state because
// numbering starts at 1.
struct LiveHost {
  std::uint64_t serial = 0;
  TeskarAppKitHost* host = nullptr;
};

struct LiveHosts {
  std::mutex mutex;
  std::uint64_t next_serial = 1;
  LiveHost hosts[kLiveHostCapacity];
};

LiveHosts& liveHosts() {
  static LiveHosts live;
  return live;
}

// Takes the first free slot under the lock. Slots are reused but serials are not: if host 1 leaves
// slot 0 and the next host moves in with serial 2, a leftover token of 1 matches nothing instead
// of reaching the newcomer.
HostToken registerHost(TeskarAppKitHost* host) {
  LiveHosts& live = liveHosts();
  const std::lock_guard lock(live.mutex);
  for (LiveHost& entry : live.hosts) {
    if (entry.host != nullptr) continue;
    entry = {live.next_serial++, host};
    return {entry.serial};
  }
  // Reached when all 64 slots are taken, that is, by the 65th host alive at the same time.
  capturePanic("more hosts alive at once than the host table holds", std::nullopt);
}

void unregisterHost(HostToken token) {
  LiveHosts& live = liveHosts();
  const std::lock_guard lock(live.mutex);
  for (LiveHost& entry : live.hosts) {
    if (entry.serial == token.serial) entry = {};
  }
}

}  // namespace

TeskarAppKitHost* HostToken::get() const {
  LiveHosts& live = liveHosts();
  const std::lock_guard lock(live.mutex);
  for (const LiveHost& entry : live.hosts) {
    // Free slots carry serial 0, so a default-made token is kept from matching one and yields
    // null.
    if (serial != 0 && entry.serial == serial) return entry.host;
  }
  return nullptr;
}

std::shared_ptr<TeskarAppKitHost> TeskarAppKitHost::create(stand_in::World& world, const TeskarHostOptions& options) {
  // The shared pointer has to own the host before initialise runs: loading the dock icon there
  // takes a weak reference to the host, which would be empty without an owner.
  std::shared_ptr<TeskarAppKitHost> host(new TeskarAppKitHost(world));
  host->token_ = registerHost(host.get());
  host->initialise(options);
  return host;
}

void TeskarAppKitHost::initialise(const TeskarHostOptions& options) {
  lapOnce("host_init");

  stand_in::Application& app = world_.application();
  app.setActivationPolicy(stand_in::kActivationPolicyRegular);
  lapOnce("nsapp_ready");

  // Shared by all hosts of the process, so the fonts are registered with the first host's bundle
  // paths and later hosts skip the step.
  static std::once_flag fonts_registered;
  std::call_once(fonts_registered, [this] {
    const stand_in::World::Bundle& bundle = world_.mainBundle();
    TeskarRegisterBundledFonts({bundle.path, bundle.resource_path, bundle.working_directory});
  });
  lapOnce("fonts_registered");

  app_name_ = options.app_name.empty() ? std::string("teskar") : options.app_name;
  // Falls back on the name settled one line earlier, so the order matters. With both names empty
  // the display name is "teskar"; with only the application name "Notes" given, it is "Notes", and
  // so is an empty window title below.
  display_name_ = options.display_name.empty() ? app_name_ : options.display_name;
  app_version_ = options.version;
  about_description_ = options.about;
  has_web_content_ = options.has_web_content;
  bundle_identifier_ =
      options.bundle_identifier.empty() ? std::string(kTeskarDefaultBundleIdentifier) : options.bundle_identifier;
  icon_path_ = options.icon_path;
  window_label_ = options.window_label.empty() ? std::string("main") : options.window_label;

  policy_ = NavigationPolicy{};

  // Must follow the assignments above, since it reads the display name and the icon path.
  configureApplication();
  lapOnce("app_configured");

  createWindow(1, options.window_title.empty() ? std::string_view(app_name_) : std::string_view(options.window_title),
               window_label_, options.x, options.y, options.width, options.height, options.restore_frame,
               options.resizable, options.titlebar_style, options.show_policy, true);

  did_shutdown_ = false;
  observes_application_activation_ = false;
}

void TeskarAppKitHost::configureApplication() {
  world_.application().setProcessName(display_name_);
  // The out-of-bundle display name goes through private system functions
  // that this platform does not offer; the step is skipped.
  buildMenuBar();
  lapOnce("menu_built");
  loadDockIconFromFile(icon_path_);
}

TeskarAppKitHost::~TeskarAppKitHost() {
  // Done first, so that a token looked up during the rest of the teardown already finds no host.
  unregisterHost(token_);
  audioShutDown();
  removeTray();
  invalidateAppTimers();
  stopAppearanceObservers();
  removeKeyDownMonitor();
  if (adopted_surface_click_monitor_) world_.application().removeMonitor(*adopted_surface_click_monitor_);
  removeAllChildBridgeHandlers();
  for (auto& [id, view] : web_views_) {
    view->configuration().user_content_controller->removeScriptMessageHandler(kBridgeMessageHandlerName);
  }
}

// --- Dock icon ----------------------------------------------------------------

void TeskarAppKitHost::loadDockIconFromFile(const std::string& path) {
  if (path.empty()) return;
  std::weak_ptr<TeskarAppKitHost> weak = weakSelf();
  stand_in::World* world = &world_;
  // The file is loaded off the main thread and the image handed back to the main queue, where the
  // host's members may be touched. The world is captured as a plain pointer and must outlive both
  // closures; the host may go at any point, and the icon is then dropped.
  world_.dispatchAsyncBackground([weak, world, path] {
    const ThreadSignalStack signal_stack;
    std::shared_ptr<const stand_in::Image> image = stand_in::loadImageFile(path);
    if (!image) return;
    world->dispatchAsyncMain([weak, image] {
      if (auto host = weak.lock()) host->adoptDockIcon(image);
    });
  });
}

void TeskarAppKitHost::adoptDockIcon(std::shared_ptr<const stand_in::Image> image) {
  if (!image) return;
  app_icon_ = image;
  world_.application().setApplicationIconImage(std::move(image));
}

// --- Run loop -----------------------------------------------------------------

void TeskarAppKitHost::runWithCallback(TeskarEventCallback callback, void* context) {
  // Set before anything below can emit. Events emitted while no callback is stored are dropped,
  // not queued.
  callback_ = callback;
  context_ = context;

  // A window 1 still waiting for its content is left hidden here.
  if (!deferred_show_windows_.contains(1) && window_) window_->makeKeyAndOrderFront();
  world_.application().activateIgnoringOtherApps();

  if (!shortcut_event_monitor_) {
    std::weak_ptr<TeskarAppKitHost> weak = weakSelf();
    shortcut_event_monitor_ = world_.application().addLocalKeyDownMonitor([weak](const stand_in::KeyEvent& event) {
      auto host = weak.lock();
      return host && keyDownMonitorConsumes(*host, event);
    });
  }

  startApplicationActivationObservers();
  startAppearanceObservers();

  TeskarAppKitEvent start{};
  start.kind = static_cast<std::uint32_t>(TeskarAppKitEventKind::app_start);
  emitEvent(start);
  // The callback may have brought about the shutdown while handling app_start; the loop is then
  // not entered.
  if (did_shutdown_) return;

  // The appearance, size and window frame go out before the queued surface frames, so the callback
  // knows them when the first frame request arrives.
  emitAppearanceChanged();
  emitResizeForWindowId(1);
  emitWindowFrameForWindowId(1, true);

  flushQueuedSurfaceFrames();

  std::weak_ptr<TeskarAppKitHost> weak = weakSelf();
  will_terminate_observer_ =
      world_.application().notifications().addObserver(stand_in::kApplicationWillTerminate, [weak] {
        if (auto host = weak.lock()) host->emitShutdown();
      });

  // The signal's default action would end the process before the source below could turn it into
  // an orderly terminate.
  world_.ignoreSignal(SIGTERM);
  stand_in::World* world = &world_;
  sigterm_source_ = world_.addSignalSource(SIGTERM, [world] { world->application().terminate(); });

  scheduleFrame();

  world_.application().run();
}

void TeskarAppKitHost::emitEvent(TeskarAppKitEvent& event) {
  if (!callback_) return;
  // The callers in these methods pass a record on their own stack, so the pointer is good only
  // during the call.
  callback_(context_, &event);
}

void TeskarAppKitHost::emitShutdown() {
  if (did_shutdown_) return;
  // Set before emitting, so a callback that leads back here does not get a second app_shutdown.
  did_shutdown_ = true;
  TeskarAppKitEvent event{};
  event.kind = static_cast<std::uint32_t>(TeskarAppKitEventKind::app_shutdown);
  emitEvent(event);
}

// Sends no app_shutdown itself; emitShutdown does that.
void TeskarAppKitHost::stop() {
  if (will_terminate_observer_) {
    world_.application().notifications().removeObserver(*will_terminate_observer_);
    will_terminate_observer_.reset();
  }
  if (sigterm_source_) {
    world_.cancelSignalSource(*sigterm_source_);
    sigterm_source_.reset();
  }
  if (timer_) {
    timer_->invalidate();
    timer_.reset();
  }
  invalidateAppTimers();
  audioShutDown();
  removeKeyDownMonitor();
  stopAppearanceObservers();
  stopApplicationActivationObservers();
  stand_in::Application& app = world_.application();
  app.stop();
  // AppKit's stop takes effect only once the loop has handled an event, so an idle loop would keep
  // waiting without this one.
  stand_in::PostedEvent wake;
  wake.type = stand_in::kEventTypeApplicationDefined;
  app.postEvent(wake);
}

void TeskarAppKitHost::removeKeyDownMonitor() {
  // Both stop and the destructor come here, so a second call has to be harmless.
  if (!shortcut_event_monitor_) return;
  world_.application().removeMonitor(*shortcut_event_monitor_);
  shortcut_event_monitor_.reset();
}

// --- Activation and appearance --------------------------------------------------

void TeskarAppKitHost::startApplicationActivationObservers() {
  if (observes_application_activation_) return;
  std::weak_ptr<TeskarAppKitHost> weak = weakSelf();
  auto& centre = world_.application().notifications();
  activation_observer_ = centre.addObserver(stand_in::kApplicationDidBecomeActive, [weak] {
    auto host = weak.lock();
    if (!host) return;
    TeskarAppKitEvent event{};
    event.kind = static_cast<std::uint32_t>(TeskarAppKitEventKind::app_activated);
    host->emitEvent(event);
  });
  deactivation_observer_ = centre.addObserver(stand_in::kApplicationDidResignActive, [weak] {
    auto host = weak.lock();
    if (!host) return;
    TeskarAppKitEvent event{};
    event.kind = static_cast<std::uint32_t>(TeskarAppKitEventKind::app_deactivated);
    host->emitEvent(event);
  });
  observes_application_activation_ = true;
}

void TeskarAppKitHost::stopApplicationActivationObservers() {
  // The observer ids are plain integers that start at 0, so this flag alone tells whether they
  // stand for live registrations.
  if (!observes_application_activation_) return;
  auto& centre = world_.application().notifications();
  centre.removeObserver(activation_observer_);
  centre.removeObserver(deactivation_observer_);
  observes_application_activation_ = false;
}

void TeskarAppKitHost::startAppearanceObservers() {
  if (observes_appearance_changes_) return;
  std::weak_ptr<TeskarAppKitHost> weak = weakSelf();
  // One closure serves both sources, because the event it emits carries the whole state whichever
  // of them changed.
  auto changed = [weak] {
    if (auto host = weak.lock()) host->emitAppearanceChanged();
  };
  appearance_observer_ = world_.application().addAppearanceObserver(changed);
  display_options_observer_ =
      world_.workspace().notifications().addObserver(stand_in::kAccessibilityDisplayOptionsDidChange, changed);
  observes_appearance_changes_ = true;
}

void TeskarAppKitHost::stopAppearanceObservers() {
  if (!observes_appearance_changes_) return;
  world_.application().removeAppearanceObserver(appearance_observer_);
  // This observer was added to the workspace's own notification centre, not the application's, and
  // has to be removed from that same one.
  world_.workspace().notifications().removeObserver(display_options_observer_);
  observes_appearance_changes_ = false;
}

// Reads all three settings afresh at each call. A dark appearance with reduced motion and normal
// contrast gives 1, 1, 0.
void TeskarAppKitHost::emitAppearanceChanged() {
  TeskarAppKitEvent event{};
  event.kind = static_cast<std::uint32_t>(TeskarAppKitEventKind::appearance_changed);
  event.dark = world_.application().effectiveAppearanceName() == stand_in::kAppearanceDarkAqua ? 1 : 0;
  event.reduce_motion = world_.workspace().accessibilityDisplayShouldReduceMotion() ? 1 : 0;
  event.increase_contrast = world_.workspace().accessibilityDisplayShouldIncreaseContrast() ? 1 : 0;
  emitEvent(event);
}

// Only the variable's presence counts, so setting it to 0 also turns the diagnostics on.
bool TeskarAppKitHost::windowTimingEnabled() const { return world_.env("TESKAR_WINDOW_TIMING").has_value(); }

}  // namespace teskar
