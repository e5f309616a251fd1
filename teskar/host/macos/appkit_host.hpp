#pragma once

// TeskarAppKitHost: the one host object of the process. It owns every
// platform object of the application (windows, web views, timers,
// observers), runs the application's run loop and hands every native
// happening to the platform layer as one TeskarAppKitEvent.
//
// Everything here runs on the main thread except requestFrameFromAnyThread,
// wakeFromAnyThread and the dock-icon entry, which hop to the main queue
// holding the host weakly.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "teskar/host/macos/appkit_interface.hpp"
#include "teskar/host/macos/bridge_transport.hpp"
#include "teskar/host/macos/stand_in/menu.hpp"
#include "teskar/host/macos/stand_in/web_view.hpp"
#include "teskar/host/macos/stand_in/window.hpp"
#include "teskar/host/macos/policy_list.hpp"
#include "teskar/host/macos/stand_in/world.hpp"
#include "teskar/host/macos/surface/packet_content.hpp"

namespace teskar {

class TeskarWindowDelegate;
class TeskarAssetSchemeHandler;
class TeskarBridgeScriptHandler;
class TeskarWebView;
class TeskarAudio;
class TeskarMetalSurfaceView;
class TeskarNativeCommandTarget;
struct GpuPixelFrame;
struct GpuPacketFrame;

// Native views: at most 32 across all windows; host kinds 1 to 18.
inline constexpr std::size_t kMaxNativeViews = 32;
inline constexpr int kHostViewKindGpuSurface = 12;

// The fields of a native-view update; an absent field is left alone.
struct NativeViewUpdate {
  std::optional<stand_in::Rect> frame;  // top-left based, in the superview
  std::optional<int> layer;
  std::optional<bool> visible;
  std::optional<bool> enabled;
  std::optional<std::string_view> role;
  std::optional<std::string_view> accessibility_label;
  std::optional<std::string_view> text;
  std::optional<std::string_view> command;
};

struct TeskarMenuArrays;

// A declared application-wide shortcut: id and key non-empty, the key lower
// case, the modifiers as KeyModifiers bits.
struct TeskarShortcut {
  std::string identifier;
  std::string key;
  std::uint32_t modifiers = 0;
};

// The framework's default bundle identifier (a build setting).
inline constexpr std::string_view kTeskarDefaultBundleIdentifier = "dev.teskar.app";

// Frame interval of the host's frame timer and the number of extra ticks
// armed after bridge activity.
inline constexpr double kFrameIntervalSeconds = 1.0 / 60.0;
inline constexpr std::int64_t kBridgeFrameKeepaliveTicks = 600;

inline constexpr std::size_t kMaxChildWebViews = 16;

class TeskarAppKitHost;

// How a closure the host hands to the platform finds its host again without
// owning it: the host's serial number, looked up among the live hosts when
// the closure runs (nothing once the host is gone). It is small and
// trivially copyable, so a closure of it and one more word is stored inside
// its std::function: arming a frame or reporting a resize allocates nothing.
struct HostToken {
  std::uint64_t serial = 0;
  TeskarAppKitHost* get() const;
};

// True for a closure that std::function keeps without a heap cell.
template <class F>
inline constexpr bool kInlineClosure = std::is_trivially_copyable_v<F> && sizeof(F) <= 2 * sizeof(void*);

// At most this many hosts live at once in a process.
inline constexpr std::size_t kLiveHostCapacity = 64;

struct TeskarHostOptions {
  std::string app_name;
  std::string display_name;
  std::string version;
  std::string about;
  bool has_web_content = false;
  std::string window_title;
  std::string bundle_identifier;
  std::string icon_path;
  std::string window_label;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool restore_frame = false;
  bool resizable = true;
  int titlebar_style = 0;
  int show_policy = 0;
};

class TeskarAppKitHost : public std::enable_shared_from_this<TeskarAppKitHost>,
                         public stand_in::NavigationDelegate,
                         public stand_in::ActionTarget {
 public:
  // Creates the host on `world` (the initialiser): application set-up, the
  // default policy and window 1.
  static std::shared_ptr<TeskarAppKitHost> create(stand_in::World& world, const TeskarHostOptions& options);
  ~TeskarAppKitHost();
  TeskarAppKitHost(const TeskarAppKitHost&) = delete;
  TeskarAppKitHost& operator=(const TeskarAppKitHost&) = delete;

  // --- Life cycle and run loop
  void runWithCallback(TeskarEventCallback callback, void* context);
  void stop();
  void emitEvent(TeskarAppKitEvent& event);
  void emitShutdown();
  void emitAppearanceChanged();
  void loadDockIconFromFile(const std::string& path);
  void adoptDockIcon(std::shared_ptr<const stand_in::Image> image);

  // --- Frame requests, wake and application timers
  void scheduleFrame();
  void emitFrame();
  void scheduleBridgeFrames();
  void requestFrameFromAnyThread();
  void wakeFromAnyThread();
  void startAppTimer(std::uint64_t timer_id, std::uint64_t interval_ns, bool repeats);
  void cancelAppTimer(std::uint64_t timer_id);
  void invalidateAppTimers();

  // --- Windows
  bool createWindow(std::uint64_t id, std::string_view title, std::string_view label, double x, double y,
                    double width, double height, bool restore_frame, bool resizable, int titlebar_style,
                    int show_policy, bool make_main);
  bool setWindowContentMinSize(std::uint64_t id, double min_width, double min_height);
  void showDeferredWindowIfPending(std::uint64_t id, std::string_view reason);
  void applyWindowClearColor(std::uint64_t id, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                             std::uint8_t alpha);
  void focusWindow(std::uint64_t id);
  void closeWindow(std::uint64_t id);
  void miniaturizeWindow(std::uint64_t id);
  bool startWindowDrag(std::uint64_t id);
  bool chromeInsets(std::uint64_t id, double* top, double* left, double* bottom, double* right, double* buttons_x,
                    double* buttons_y, double* buttons_width, double* buttons_height);
  void emitResizeForWindowId(std::uint64_t id);
  void emitDeferredResizeForWindowId(std::uint64_t id);
  void emitWindowFrameForWindowId(std::uint64_t id, bool open);
  bool emitDroppedFileURLs(const std::vector<std::string>& urls, std::uint64_t id);
  bool hasWindow(std::uint64_t id) const { return windows_.contains(id); }
  // The window of `id`; for id 1 the main window when the table has no entry.
  std::shared_ptr<stand_in::Window> windowForId(std::uint64_t id) const;

  // Window delegate notifications (TeskarWindowDelegate forwards here).
  void windowDidResize(std::uint64_t id);
  void windowDidMove(std::uint64_t id);
  void windowDidBecomeKey(std::uint64_t id);
  void windowContentLayoutChanged(std::uint64_t id);
  void windowWillClose(std::uint64_t id);

  // --- Web views
  std::shared_ptr<TeskarWebView> ensureMainWebView(std::uint64_t id);
  std::shared_ptr<TeskarWebView> webViewForWindowId(std::uint64_t id) const;
  std::shared_ptr<TeskarAssetSchemeHandler> assetHandlerForWindowId(std::uint64_t id) const;
  // The main web view of a window found in the window table, else the main
  // window's (the Reload and web inspector menu actions use it).
  std::shared_ptr<TeskarWebView> mainWebViewForWindow(const stand_in::Window* window) const;
  void loadSource(std::string_view source, int kind, std::string_view asset_root, std::string_view entry,
                  std::string_view origin, bool spa_fallback, std::uint64_t id);
  bool createWebView(std::uint64_t id, std::string_view label, std::string_view url, double x, double y,
                     double width, double height, int layer, bool transparent, bool bridge_enabled);
  bool setWebViewFrame(std::uint64_t id, std::string_view label, double x, double y, double width, double height);
  bool navigateWebView(std::uint64_t id, std::string_view label, std::string_view url);
  bool setWebViewZoom(std::uint64_t id, std::string_view label, double zoom);
  bool setWebViewLayer(std::uint64_t id, std::string_view label, int layer);
  bool closeWebView(std::uint64_t id, std::string_view label);
  void closeWebViewsInWindow(std::uint64_t id);
  void reorderWebViewsInWindow(std::uint64_t id);
  void updateCoveredMouseRectsInWindow(std::uint64_t id);

  // --- Bridge transport
  void setBridgeCallback(TeskarBridgeCallback callback, void* context);
  // A message posted to a web view's "teskarBridge" handler: handed to the
  // bridge callback with the window id, the label ("main" when empty) and
  // the sending frame's origin, then one frame is requested.
  void receiveBridgeMessage(const stand_in::ScriptMessage& message, std::uint64_t window_id, std::string_view label);
  // Evaluates `window.quor._complete(response)` in the addressed web view
  // (label empty or "main": the window's main web view, else the host's).
  void completeBridgeWithResponse(std::string_view response, std::uint64_t window_id, std::string_view label);
  // Evaluates `window.quor._emit(name, detail)` in the window's main web
  // view, else the host's.
  void emitEventNamed(std::string_view name, std::string_view detail_json, std::uint64_t window_id);

  // --- Navigation policy
  void setAllowedNavigationOrigins(PolicyList origins, PolicyList external_urls, int external_action);
  bool allowsNavigationURL(std::string_view url) const;
  bool openExternalURLIfAllowed(std::string_view url);
  // Navigation delegate entries.
  bool decidePolicyForNavigation(stand_in::WebView& web_view, const std::string& url, bool main_frame) override;
  void didFinishNavigation(stand_in::WebView& web_view) override;
  // The page event reporting a child web view's navigation (bridge transport).
  void emitNavigationForWebView(stand_in::WebView& web_view, std::string_view url);

  // --- Native views (native_views.cpp)
  bool createNativeView(std::uint64_t id, std::string_view label, int kind, std::string_view parent, double x,
                        double y, double width, double height, int layer, bool visible, bool enabled,
                        std::string_view role, std::string_view accessibility_label, std::string_view text,
                        std::string_view command);
  bool updateNativeView(std::uint64_t id, std::string_view label, const NativeViewUpdate& update);
  bool setNativeViewFrame(std::uint64_t id, std::string_view label, double x, double y, double width, double height);
  bool setNativeViewVisible(std::uint64_t id, std::string_view label, bool visible);
  bool setNativeViewCursor(std::uint64_t id, std::string_view label, int cursor);
  bool focusNativeView(std::uint64_t id, std::string_view label);
  bool closeNativeView(std::uint64_t id, std::string_view label);
  void closeNativeViewsInWindow(std::uint64_t id);
  // A control's action: one native_command record when its key has a command.
  void emitNativeCommandForSender(const stand_in::View& sender);
  // The native view under (window id, label) (context-menu anchors), or null.
  std::shared_ptr<stand_in::View> nativeView(std::uint64_t id, std::string_view label) const;
  std::size_t nativeViewCount() const { return native_views_.size(); }
  std::optional<std::string> nativeViewCommand(std::uint64_t id, std::string_view label) const;

  // --- Canvas image store, GPU-surface forwarding, adopted surfaces
  // (view_surfaces.cpp)
  bool uploadGpuSurfaceImage(std::uint64_t image_id, std::uint64_t width, std::uint64_t height,
                             const std::uint8_t* rgba8, std::uint64_t byte_length);
  bool removeGpuSurfaceImage(std::uint64_t image_id);
  // The stored image of an id (what surface views draw before a packet's own
  // pixels), or null.
  std::shared_ptr<const stand_in::Image> canvasImage(std::uint64_t image_id) const;
  std::size_t canvasImageCount() const { return canvas_image_store_.images.size(); }
  // The store as packet application reads it.
  const PacketImageTable& canvasImageStore() const { return canvas_image_store_; }
  bool presentGpuSurfacePixels(std::uint64_t id, std::string_view label, const GpuPixelFrame& frame);
  std::int64_t presentGpuSurfacePacket(std::uint64_t id, std::string_view label, const GpuPacketFrame& packet);
  std::int64_t presentGpuSurfacePacketBinary(std::uint64_t id, std::string_view label, const GpuPacketFrame& packet);
  bool requestGpuSurfaceFrame(std::uint64_t id, std::string_view label);
  bool noteGpuSurfaceInput(std::uint64_t id, std::string_view label);
  bool setGpuSurfaceScrollDrivers(std::uint64_t id, std::string_view label, const TeskarScrollDriverRecord* drivers,
                                  std::uint64_t count);
  bool updateWidgetAccessibility(std::uint64_t id, std::string_view label, const WidgetAccessibilityNode* nodes,
                                 std::uint64_t count);
  // The GPU surface view under (window id, label), or null.
  std::shared_ptr<TeskarMetalSurfaceView> gpuSurfaceView(std::uint64_t id, std::string_view label) const;
  // Every GPU surface view, by view key.
  std::vector<std::shared_ptr<TeskarMetalSurfaceView>> gpuSurfaceViews() const;
  // Emits every surface's queued start-up frame request (on entering the
  // run loop, after the start-up events).
  void flushQueuedSurfaceFrames();
  // Every GPU surface of a window reports its size again, parents first.
  void emitGpuSurfaceResizesInWindow(std::uint64_t id);
  // `surface` is any pointer: one that is not a live view is refused unread.
  bool adoptViewSurface(std::uint64_t id, std::string_view label, const void* surface);
  bool releaseViewSurface(std::uint64_t id, std::string_view label);
  void dropAdoptedViewSurfaceForKey(const std::string& key);
  // True when `view` is an adopted surface or lies inside one.
  bool viewIsAdoptedSurfaceDescendant(const stand_in::View* view) const;
  std::shared_ptr<stand_in::View> adoptedViewSurface(std::uint64_t id, std::string_view label) const;
  bool adoptedSurfaceClickMonitorInstalled() const { return adopted_surface_click_monitor_.has_value(); }

  // --- Audio playback and spectrum (audio.cpp, audio_spectrum.cpp)
  // Load answers: file 0 loaded, 1 not found, 2 not readable; URL 0
  // streaming, 1 playing the cache file, 2 invalid URL. Control calls answer
  // whether a source is loaded.
  int audioLoadPath(std::string_view path);
  int audioLoadURL(std::string_view url, std::string_view cache_path, std::uint64_t expected_bytes);
  bool audioPlay();
  bool audioPause();
  bool audioStop();
  bool audioSeekToMs(std::uint64_t ms);
  bool audioSetVolume(double volume);
  // Stops audio and releases the spectrum's FFT set-up (host stop and release).
  void audioShutDown();
  // True when a window of the window table is at least partly on screen.
  bool anyHostWindowVisibleOnGlass() const;
  // The audio state, created on first use; null before it (observe).
  TeskarAudio& audio();
  const TeskarAudio* audioState() const { return audio_.get(); }

  // --- Menu bar, shortcuts, context menus and tray (menus.cpp, shortcuts.cpp,
  // context_menus.cpp, tray.cpp)
  void buildMenuBar();
  // Count 0 installs the default bar; otherwise the application menu and the
  // declared menus.
  void setMenus(const TeskarMenuArrays& menus);
  // The key window's id, else the main window's, looked up in the window
  // table; 1 when it is not there.
  std::uint64_t activeCommandWindowId() const;
  void setShortcuts(std::vector<TeskarShortcut> shortcuts);
  // True when a shortcut matched the key-down event and was reported.
  bool handleShortcutEvent(const stand_in::KeyEvent& event);
  bool showContextMenu(std::uint64_t id, std::string_view label, double x, double y, std::uint64_t token,
                       const TeskarContextMenuItem* items, std::uint64_t count);
  // Absent texts were not given (null or empty); the tray functions do
  // nothing without a status item except create.
  void createTray(std::optional<std::string_view> icon_path, std::optional<std::string_view> title,
                  std::optional<std::string_view> tool_tip);
  void updateTrayMenu(const std::uint32_t* ids, const char* const* labels, const std::uint64_t* label_lens,
                      const std::int32_t* separators, const std::int32_t* enabled, std::uint64_t count);
  void updateTrayTitle(std::string_view title);
  void removeTray();
  void setTrayCallback(TeskarTrayCallback callback, void* context);
  // Menu actions the host implements ("showAboutPanel:", "reload:",
  // "toggleWebInspector:", "menuCommandItemClicked:", "trayMenuItemClicked:").
  bool respondsToAction(std::string_view action) const override;
  void performAction(std::string_view action, const stand_in::MenuItem& sender) override;
  const std::vector<TeskarShortcut>& shortcuts() const { return shortcuts_; }
  const std::shared_ptr<stand_in::StatusItem>& statusItem() const { return status_item_; }

  // --- Observe (tests, the probe)
  stand_in::World& world() const { return world_; }
  bool didShutdown() const { return did_shutdown_; }
  std::int64_t bridgeFrameKeepalive() const { return bridge_frame_keepalive_; }
  bool frameTimerArmed() const { return timer_ != nullptr; }
  std::size_t appTimerCount() const { return app_timers_.size(); }
  const std::string& appName() const { return app_name_; }
  const std::string& displayName() const { return display_name_; }
  const std::string& bundleIdentifier() const { return bundle_identifier_; }
  const std::string& windowLabel() const { return window_label_; }
  std::optional<std::string> labelForWindow(std::uint64_t id) const;
  bool hasDeferredShow(std::uint64_t id) const { return deferred_show_windows_.contains(id); }
  std::shared_ptr<TeskarWebView> childWebView(std::uint64_t id, std::string_view label) const;
  std::size_t childWebViewCount() const { return child_web_views_.size(); }
  const NavigationPolicy& navigationPolicy() const { return policy_; }
  std::shared_ptr<const stand_in::Image> appIcon() const { return app_icon_; }

 private:
  explicit TeskarAppKitHost(stand_in::World& world) : world_(world) {}
  void initialise(const TeskarHostOptions& options);
  void configureApplication();
  void startApplicationActivationObservers();
  void stopApplicationActivationObservers();
  void startAppearanceObservers();
  void stopAppearanceObservers();
  void removeKeyDownMonitor();
  void addApplicationMenuToMenu(stand_in::Menu& main_menu);
  std::shared_ptr<stand_in::MenuItem> menuItem(std::string title, std::string_view action, std::string key,
                                               std::uint64_t mask);
  void showAboutPanel();
  void reloadKeyWebView();
  void toggleWebInspector();
  void menuCommandItemClicked(const stand_in::MenuItem& item);
  void trayMenuItemClicked(const stand_in::MenuItem& item);
  void emitShortcut(const TeskarShortcut& shortcut, const stand_in::KeyEvent& event);
  std::optional<std::uint64_t> idOfWindowInTable(const stand_in::Window* window) const;
  void applyTrayFallbackTitle();
  std::weak_ptr<TeskarAppKitHost> weakSelf() { return weak_from_this(); }
  HostToken token() const { return token_; }
  // Where bridge completion and page-event scripts are built (one at a
  // time: the web view copies a script before it returns).
  std::span<char> scriptBuffer() { return {script_buffer_.get(), kPageScriptBytes}; }
  std::span<char> detailBuffer() { return {detail_buffer_.get(), kNavigationDetailBytes}; }
  // Window-timing diagnostics beyond the launch milestones.
  bool windowTimingEnabled() const;
  std::string viewKey(std::uint64_t id, std::string_view label) const;
  std::shared_ptr<TeskarWebView> webViewForLabel(std::uint64_t id, std::string_view label, bool create_main);
  stand_in::Rect webViewFrameForWindow(const stand_in::View& content, double x, double y, double width,
                                       double height) const;
  void removeBridgeHandlerForChildWebView(TeskarWebView& web_view, const std::string& key);
  void removeAllChildBridgeHandlers();
  void applyCoveredMouseRects(TeskarWebView& web_view);
  // The window's views that take part in layer ordering: its main web view,
  // its child web views and its native views.
  std::vector<const stand_in::View*> layeredViewsInWindow(std::uint64_t id) const;
  // Native views and surfaces.
  std::shared_ptr<stand_in::View> makeNativeView(int kind, std::string_view label, std::string_view role,
                                                 std::string_view text);
  void applyNativeViewState(stand_in::View& view, bool enabled, std::optional<std::string_view> role,
                            std::optional<std::string_view> accessibility_label, std::optional<std::string_view> text);
  void configureNativeView(stand_in::View& view, std::string_view command, const std::string& key);
  std::shared_ptr<stand_in::View> nativeParentView(std::uint64_t id, std::string_view parent) const;
  std::vector<std::string> nativeViewKeysInSubtree(std::uint64_t id, const std::string& root_key) const;
  void closeNativeViewKey(const std::string& key);
  void installAdoptedSurfaceClickMonitor();
  void adoptedSurfaceClicked(const stand_in::MouseEvent& event);
  // Shows a window waiting for its first frame after a packet or pixels.
  void notePresented(std::uint64_t id, const GpuPacketFrame* packet);

  stand_in::World& world_;
  HostToken token_;
  std::unique_ptr<char[]> script_buffer_ = std::make_unique_for_overwrite<char[]>(kPageScriptBytes);
  std::unique_ptr<char[]> detail_buffer_ = std::make_unique_for_overwrite<char[]>(kNavigationDetailBytes);

  std::atomic<bool> cross_thread_frame_pending_{false};
  bool has_web_content_ = false;
  bool did_shutdown_ = false;
  bool observes_application_activation_ = false;
  bool observes_appearance_changes_ = false;

  // Main window (window 1) and its companions.
  std::shared_ptr<stand_in::Window> window_;
  std::shared_ptr<TeskarWebView> web_view_;
  std::shared_ptr<TeskarWindowDelegate> delegate_;
  std::shared_ptr<TeskarBridgeScriptHandler> bridge_script_handler_;
  std::shared_ptr<TeskarAssetSchemeHandler> asset_scheme_handler_;

  // Per-window tables, keyed by window id.
  std::map<std::uint64_t, std::shared_ptr<stand_in::Window>> windows_;
  std::map<std::uint64_t, std::shared_ptr<TeskarWebView>> web_views_;
  std::map<std::uint64_t, std::shared_ptr<TeskarWindowDelegate>> delegates_;
  std::map<std::uint64_t, std::shared_ptr<TeskarBridgeScriptHandler>> bridge_script_handlers_;
  std::map<std::uint64_t, std::shared_ptr<TeskarAssetSchemeHandler>> asset_scheme_handlers_;
  std::map<std::uint64_t, std::string> window_labels_;
  // Windows whose showing waits for content: when each was made, on the
  // world's monotonic clock.
  std::map<std::uint64_t, std::uint64_t> deferred_show_windows_;
  std::map<std::uint64_t, std::uint32_t> window_clear_colors_;

  // Child web views, keyed by view key ("<window id>:<label>").
  std::map<std::string, std::shared_ptr<TeskarWebView>> child_web_views_;
  std::set<std::string> bridge_enabled_child_web_view_keys_;

  stand_in::TimerRef timer_;
  std::map<std::uint64_t, stand_in::TimerRef> app_timers_;
  std::int64_t bridge_frame_keepalive_ = 0;

  std::string app_name_;
  std::string display_name_;
  std::string app_version_;
  std::string about_description_;
  std::shared_ptr<const stand_in::Image> app_icon_;
  std::string bundle_identifier_;
  std::string icon_path_;
  std::string window_label_;

  TeskarEventCallback callback_ = nullptr;
  void* context_ = nullptr;
  TeskarBridgeCallback bridge_callback_ = nullptr;
  void* bridge_context_ = nullptr;

  std::optional<std::uint64_t> shortcut_event_monitor_;
  std::optional<std::uint64_t> will_terminate_observer_;
  std::optional<stand_in::World::SignalToken> sigterm_source_;
  std::uint64_t activation_observer_ = 0;
  std::uint64_t deactivation_observer_ = 0;
  std::uint64_t appearance_observer_ = 0;
  std::uint64_t display_options_observer_ = 0;

  NavigationPolicy policy_;

  std::shared_ptr<TeskarAudio> audio_;

  // Native views, their commands and the keys whose text was set explicitly,
  // by view key; the image store by decimal id; adopted surfaces by view key.
  std::map<std::string, std::shared_ptr<stand_in::View>> native_views_;
  std::map<std::string, std::string> native_view_commands_;
  std::set<std::string> native_view_explicit_text_keys_;
  std::shared_ptr<TeskarNativeCommandTarget> native_command_target_;
  PacketImageTable canvas_image_store_;
  std::map<std::string, std::shared_ptr<stand_in::View>> adopted_view_surfaces_;
  std::optional<std::uint64_t> adopted_surface_click_monitor_;
  bool first_packet_lap_done_ = false;
  // Menus, shortcuts and tray.
  std::vector<TeskarShortcut> shortcuts_;
  std::shared_ptr<stand_in::StatusItem> status_item_;
  TeskarTrayCallback tray_callback_ = nullptr;
  void* tray_context_ = nullptr;
};

// Flat-interface helpers: the host behind a handle, and a new handle.
TeskarAppKitHost* hostFromHandle(TeskarAppKitHandle handle);

}  // namespace teskar
