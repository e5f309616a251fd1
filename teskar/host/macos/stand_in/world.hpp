#pragma once

// The stand-in for the desktop platform the macOS host runs on. One `World`
// owns every fake service: the clock, the main queue and run-loop timers,
// signal sources, the process environment and standard error, the
// notification centres, the application object, the workspace, the screen
// and (see window.hpp) windows, views and web views.
//
// Every object has three faces: the calls the host makes, an inject face for
// tests (user activation, quit, SIGTERM, time passing...) and an observe face
// (what the host did). Tests run a world on a virtual clock; the program runs
// the same objects on the real clock.
//
// Threads: only `dispatchAsyncMain`, `dispatchAsyncBackground` and the signal
// path may be used off the main thread; everything else belongs to the thread
// that runs the world.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace teskar::stand_in {

class World;
class Application;
class Workspace;
class Window;
class WebView;
class UrlSession;
struct Desktop;
class MenuSystem;
class Gpu;
class Cursors;
class ProcessInfo;
class AccessibilityNotifications;

using Task = std::function<void()>;

// Platform constants the host relies on.
inline constexpr int kEventTypeLeftMouseDown = 1;
inline constexpr int kEventTypeLeftMouseUp = 2;
inline constexpr int kEventTypeRightMouseDown = 3;
inline constexpr int kEventTypeLeftMouseDragged = 6;
inline constexpr int kEventTypeKeyDown = 10;
inline constexpr int kEventTypeApplicationDefined = 15;

inline constexpr std::uint64_t kModifierFlagShift = 1ull << 17;
inline constexpr std::uint64_t kModifierFlagControl = 1ull << 18;
inline constexpr std::uint64_t kModifierFlagOption = 1ull << 19;
inline constexpr std::uint64_t kModifierFlagCommand = 1ull << 20;

inline constexpr int kActivationPolicyRegular = 0;

// Notification names.
inline constexpr std::string_view kApplicationDidBecomeActive = "NSApplicationDidBecomeActiveNotification";
inline constexpr std::string_view kApplicationDidResignActive = "NSApplicationDidResignActiveNotification";
inline constexpr std::string_view kApplicationWillTerminate = "NSApplicationWillTerminateNotification";
inline constexpr std::string_view kAccessibilityDisplayOptionsDidChange =
    "NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification";

inline constexpr std::string_view kAppearanceAqua = "NSAppearanceNameAqua";
inline constexpr std::string_view kAppearanceDarkAqua = "NSAppearanceNameDarkAqua";

// ---------------------------------------------------------------------------

// The interval a timer takes when asked for one that is not greater than 0.
inline constexpr double kMinimumTimerIntervalSeconds = 0.0001;

// A run-loop timer. Fires on the main run loop until invalidated; a one-shot
// timer invalidates itself after firing.
class Timer {
 public:
  void invalidate() { valid_ = false; }
  bool isValid() const { return valid_; }
  bool repeats() const { return repeats_; }
  double interval_s() const { return interval_s_; }
  std::uint64_t fireAtNs() const { return fire_at_ns_; }
  // How late the timer may fire (recorded; the stand-in fires on time).
  void setTolerance(double seconds) { tolerance_s_ = seconds; }
  double tolerance() const { return tolerance_s_; }

 private:
  friend class World;
  bool valid_ = true;
  double tolerance_s_ = 0;
  bool repeats_ = false;
  double interval_s_ = 0;
  std::uint64_t interval_ns_ = 0;
  std::uint64_t fire_at_ns_ = 0;
  std::function<void(Timer&)> action_;
};

using TimerRef = std::shared_ptr<Timer>;

// Observers of named notifications, delivered on the main thread.
class NotificationCenter {
 public:
  using Token = std::uint64_t;

  Token addObserver(std::string_view name, std::function<void()> block);
  void removeObserver(Token token);
  // Calls every observer of `name` in registration order.
  void post(std::string_view name);

  // Observe face.
  std::size_t observerCount(std::string_view name) const;

 private:
  struct Entry {
    Token token;
    std::string name;
    std::shared_ptr<std::function<void()>> block;
  };
  std::vector<Entry> entries_;
  Token next_token_ = 1;
};

// A key press as the local event monitors see it.
struct KeyEvent {
  int type = kEventTypeKeyDown;
  std::uint64_t window_number = 0;
  std::string characters;
  std::string characters_ignoring_modifiers;
  std::uint16_t key_code = 0;
  std::uint64_t modifier_flags = 0;
};

// A mouse event as the local event monitors see it: the window's number and
// the location in window coordinates (bottom-left origin).
struct MouseEvent {
  int type = 0;
  std::uint64_t window_number = 0;
  double x = 0;
  double y = 0;
};

// Event mask bit of left mouse-down events.
inline constexpr std::uint64_t kEventMaskLeftMouseDown = 1ull << kEventTypeLeftMouseDown;

// A posted application event (the observe face keeps them).
struct PostedEvent {
  int type = 0;
  double x = 0;
  double y = 0;
  std::uint64_t modifier_flags = 0;
  double timestamp = 0;
  std::uint64_t window_number = 0;
  int subtype = 0;
  std::int64_t data1 = 0;
  std::int64_t data2 = 0;
  bool at_start = false;
};

// The current input event (what `currentEvent` answers inside a handler).
struct CurrentEvent {
  int type = 0;
  int click_count = 0;
  std::uint64_t window_number = 0;
  double x = 0;
  double y = 0;
};

// Straight RGBA8 image, top row first.
struct Image {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::vector<std::uint8_t> rgba;
  std::string source;  // file path it came from, or "rgba"
};

class Application {
 public:
  explicit Application(World& world) : world_(world) {}

  // Host face.
  void setActivationPolicy(int policy) { activation_policy_ = policy; }
  // Activation arrives on the next main-queue turn, as on the platform.
  void activateIgnoringOtherApps();
  bool isActive() const { return active_; }
  std::string_view effectiveAppearanceName() const { return dark_ ? kAppearanceDarkAqua : kAppearanceAqua; }
  std::uint64_t addAppearanceObserver(std::function<void()> block);
  void removeAppearanceObserver(std::uint64_t token);
  std::uint64_t addLocalKeyDownMonitor(std::function<bool(const KeyEvent&)> consume);
  void removeMonitor(std::uint64_t token);
  // A local monitor of the mouse events in `event_mask`; the block answers
  // whether it consumed the event.
  std::uint64_t addLocalMouseMonitor(std::uint64_t event_mask, std::function<bool(const MouseEvent&)> consume);
  // Runs the main run loop until `stop` (or, on a virtual clock, until the
  // world's run budget ends or nothing is left to do).
  void run();
  void stop() { stop_requested_ = true; }
  void postEvent(const PostedEvent& event);
  // The system's terminate path: will-terminate, then the process ends (here:
  // the run loop returns and the world is marked terminated).
  void terminate();
  void setProcessName(std::string_view name) { process_name_ = name; }
  void setApplicationIconImage(std::shared_ptr<const Image> image) { icon_ = std::move(image); }
  const CurrentEvent* currentEvent() const { return current_event_ ? &*current_event_ : nullptr; }
  NotificationCenter& notifications() { return notifications_; }

  // Inject face.
  void userActivates() { activateIgnoringOtherApps(); }
  void userDeactivates();
  void userChoosesQuit() { terminate(); }
  void setDarkAppearance(bool dark);
  // Delivers a key press to the local monitors in install order; answers
  // whether one consumed it. A key no monitor consumed goes on to the
  // window's first responder (recorded).
  bool pressKey(const KeyEvent& event);
  // Delivers a mouse event to the local monitors of its type; answers whether
  // one consumed it.
  bool deliverMouseEvent(const MouseEvent& event);
  void setCurrentEvent(std::optional<CurrentEvent> event) { current_event_ = event; }

  // Observe face.
  int activationPolicy() const { return activation_policy_; }
  const std::string& processName() const { return process_name_; }
  const std::shared_ptr<const Image>& iconImage() const { return icon_; }
  const std::vector<PostedEvent>& postedEvents() const { return posted_; }
  int activateCalls() const { return activate_calls_; }
  bool isRunning() const { return running_; }
  std::size_t monitorCount() const { return monitors_.size(); }
  std::size_t mouseMonitorCount() const { return mouse_monitors_.size(); }
  std::size_t appearanceObserverCount() const { return appearance_observers_.size(); }
  bool terminated() const { return terminated_; }
  int runCount() const { return run_count_; }
  // Key presses that went on past the monitors.
  const std::vector<KeyEvent>& deliveredKeys() const { return delivered_keys_; }

 private:
  World& world_;
  NotificationCenter notifications_;
  int activation_policy_ = -1;
  bool active_ = false;
  bool activation_pending_ = false;
  bool dark_ = false;
  bool stop_requested_ = false;
  bool running_ = false;
  bool terminated_ = false;
  int activate_calls_ = 0;
  int run_count_ = 0;
  std::string process_name_;
  std::shared_ptr<const Image> icon_;
  std::vector<PostedEvent> posted_;
  std::map<std::uint64_t, std::function<void()>> appearance_observers_;
  std::map<std::uint64_t, std::function<bool(const KeyEvent&)>> monitors_;
  std::map<std::uint64_t, std::pair<std::uint64_t, std::function<bool(const MouseEvent&)>>> mouse_monitors_;
  std::uint64_t next_token_ = 1;
  std::optional<CurrentEvent> current_event_;
  std::vector<KeyEvent> delivered_keys_;
};

class Workspace {
 public:
  explicit Workspace(World& world) : world_(world) {}

  // Host face.
  bool accessibilityDisplayShouldReduceMotion() const { return reduce_motion_; }
  bool accessibilityDisplayShouldIncreaseContrast() const { return increase_contrast_; }
  NotificationCenter& notifications() { return notifications_; }
  // Records the URL and answers the scripted answer (yes unless set).
  bool openURL(std::string_view url);
  // Shows the file manager with these file URLs selected (recorded).
  void activateFileViewerSelectingURLs(const std::vector<std::string>& urls);

  // Inject face.
  void setAccessibilityDisplayOptions(bool reduce_motion, bool increase_contrast);
  void setOpenAnswer(bool answer) { open_answer_ = answer; }

  // Observe face.
  const std::vector<std::string>& openedURLs() const { return opened_urls_; }
  const std::vector<std::string>& revealedURLs() const { return revealed_urls_; }

 private:
  World& world_;
  NotificationCenter notifications_;
  bool reduce_motion_ = false;
  bool increase_contrast_ = false;
  std::vector<std::string> opened_urls_;
  std::vector<std::string> revealed_urls_;
  bool open_answer_ = true;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  bool operator==(const Rect&) const = default;
};

// The main screen: frame and visible frame (without menu bar and dock), in
// screen coordinates with a bottom-left origin.
struct Screen {
  Rect frame{0, 0, 1920, 1080};
  Rect visible_frame{0, 0, 1920, 1055};
  double backing_scale = 2.0;
  // The display's highest refresh rate (0 when it reports none).
  std::int64_t maximum_frames_per_second = 60;
};

// Reads an image file and decodes it with the image decoder (PNG, the first
// image). Null when the file is missing, unreadable or not a readable image.
std::shared_ptr<const Image> loadImageFile(const std::string& path);

// ---------------------------------------------------------------------------

class World {
 public:
  // A world on the virtual clock (tests, the probe) or on the real clock (the
  // program).
  explicit World(bool virtual_clock);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // The world the host's singletons come from: the installed one, else a
  // real-clock world created on first use.
  static World& shared();
  // Installs `world` as the shared world (nullptr uninstalls).
  static void install(World* world);

  bool isVirtual() const { return virtual_clock_; }

  // Clock: monotonic nanoseconds since the world started, and wall-clock
  // nanoseconds since 1970.
  std::uint64_t nowNs() const;
  std::uint64_t wallNs() const;

  // Main queue. `dispatchAsyncMain` may be called from any thread.
  void dispatchAsyncMain(Task task);
  void dispatchAfterMain(std::uint64_t delay_ns, Task task);
  // Work for a background queue: on the virtual clock it runs in order with
  // the main queue; on the real clock on its own thread.
  void dispatchAsyncBackground(Task task);

  // Run-loop timers (main run loop, common modes).
  TimerRef scheduleTimer(double interval_s, bool repeats, std::function<void(Timer&)> action);

  // Signal sources: `ignoreSignal` sets the handling to ignore; an active
  // source turns the arrival of the signal into a main-queue task, queued
  // between two tasks of a busy loop too (arrivals before it runs make one).
  using SignalToken = std::uint64_t;
  void ignoreSignal(int signal_number);
  SignalToken addSignalSource(int signal_number, Task handler);
  void cancelSignalSource(SignalToken token);

  // Process environment and standard error.
  std::optional<std::string> env(std::string_view name) const;
  void setEnv(std::string_view name, std::optional<std::string_view> value);
  void writeStderr(std::string_view text);

  // User defaults (string values).
  std::optional<std::string> userDefault(std::string_view key) const;
  void setUserDefault(std::string_view key, std::optional<std::string_view> value);

  Application& application() { return application_; }
  Workspace& workspace() { return workspace_; }
  // Pasteboard, notifications, recent documents, keychain, panels (desktop.hpp).
  Desktop& desktop() { return *desktop_; }
  // Main and windows menus, about panel, pop-ups, status bar (menu.hpp).
  MenuSystem& menus() { return *menus_; }
  Screen& mainScreen() { return screen_; }
  bool hasMainScreen() const { return has_screen_; }
  void setHasMainScreen(bool has) { has_screen_ = has; }
  // Whether the machine has a GPU device (inject: a machine without one).
  bool hasGpuDevice() const { return has_gpu_device_; }
  void setHasGpuDevice(bool has) { has_gpu_device_ = has; }
  // The GPU and its drawable layers (gpu.hpp), the cursor record
  // (cursors.hpp) and process activities (process_info.hpp).
  Gpu& gpu() { return *gpu_; }
  Cursors& cursors() { return *cursors_; }
  ProcessInfo& processInfo() { return *process_info_; }
  // Accessibility notifications posted so far (accessibility.hpp).
  AccessibilityNotifications& accessibilityNotifications() { return *accessibility_notifications_; }

  // Runs the main run loop until `should_stop` answers true. On the virtual
  // clock it also returns when the run budget is spent (the clock is then at
  // its end) or, without a budget, when nothing is left to do; on the real
  // clock it waits for work.
  void runLoop(const std::function<bool()>& should_stop);
  // Bounds the next runs of the main run loop to `duration_ns` of virtual time
  // from now.
  void setRunBudget(std::uint64_t duration_ns);
  void clearRunBudget() { budget_end_ns_.reset(); }

  // Inject face: time passing.
  void runFor(std::uint64_t duration_ns);
  void runUntilIdle();
  // Task at an absolute virtual time (an injected happening).
  void at(std::uint64_t time_ns, Task task);
  // Raises a signal for the process.
  void raiseSignal(int signal_number);
  // Steps the wall clock by `delta_ns` (negative: backwards), as a clock
  // set by the user or the network would; the monotonic clock is untouched.
  void stepWallClock(std::int64_t delta_ns) { wall_step_ns_.fetch_add(delta_ns); }
  // Steps the wall clock at every reading by what `next_step_ns` answers,
  // before the reading, on top of the steps before (an empty function: no
  // more such steps). Readings on any thread take their steps in turn.
  void stepWallClockAtEachReading(std::function<std::int64_t()> next_step_ns);

  // Observe face.
  const std::vector<std::string>& stderrLines() const { return stderr_lines_; }
  std::size_t pendingCount();
  std::size_t activeSignalSources(int signal_number) const;
  bool signalIgnored(int signal_number) const;
  void markTerminated() { terminated_ = true; }
  bool terminated() const { return terminated_; }

  // Windows are registered here so tests and the probe can find them by number.
  void registerWindow(const std::shared_ptr<Window>& window);
  std::shared_ptr<Window> windowWithNumber(std::uint64_t number) const;
  std::vector<std::shared_ptr<Window>> windows() const;
  std::uint64_t nextWindowNumber() { return next_window_number_++; }
  // Web views, in creation order (kept after they close).
  void registerWebView(const std::shared_ptr<WebView>& view) { web_views_.push_back(view); }
  const std::vector<std::shared_ptr<WebView>>& webViews() const { return web_views_; }
  std::uint64_t nextWebViewSerial() { return next_web_view_serial_++; }
  // The running program's bundle: its path, its resource folder ("" when it
  // has none), the working directory and the program file. On the real clock
  // the bundle is the program's folder, with its resources in the folder
  // "Resources" beside the program when the build laid one out.
  struct Bundle {
    std::string path;
    std::string resource_path;
    std::string working_directory;
    std::string executable_path;
  };
  Bundle& mainBundle() { return bundle_; }
  // The shared URL session (url_session.hpp), created on first use.
  UrlSession& urlSession();
  Window* keyWindow() const { return key_window_; }
  void setKeyWindow(Window* window);
  // Key changes arrive on the next main-queue turn and only while the
  // application is active (activation promotes a pending key window).
  void requestKeyWindow(Window* window);
  void promotePendingKeyWindow();

 private:
  struct Item {
    Task task;
    std::weak_ptr<Timer> timer;
  };
  using Key = std::pair<std::uint64_t, std::uint64_t>;  // due, sequence

  void enqueue(std::uint64_t due_ns, Item item);
  // Runs the earliest item due no later than `limit_ns`; false when none.
  bool runOne(std::uint64_t limit_ns, bool advance_clock);
  void fireTimer(const std::shared_ptr<Timer>& timer);
  void deliverSignal(int signal_number);
  void waitForWork(std::uint64_t until_ns);
  void drainWakePipe();
  // Queues the delivery of every signal that arrived since the last look.
  void takePendingSignals();

  bool virtual_clock_;
  // Read by threads that post work; advanced only by the thread running the world.
  std::atomic<std::uint64_t> virtual_now_ns_{0};
  std::uint64_t start_wall_ns_ = 0;
  mutable std::atomic<std::int64_t> wall_step_ns_{0};
  mutable std::mutex wall_steps_mutex_;
  std::function<std::int64_t()> wall_steps_;
  std::uint64_t start_mono_ns_ = 0;
  std::optional<std::uint64_t> budget_end_ns_;

  std::mutex mutex_;
  std::map<Key, Item> items_;
  std::uint64_t next_seq_ = 0;
  int wake_pipe_[2] = {-1, -1};

  struct SignalSource {
    SignalToken token;
    int signal_number;
    Task handler;
  };
  std::vector<SignalSource> signal_sources_;
  std::vector<int> ignored_signals_;
  SignalToken next_signal_token_ = 1;

  std::map<std::string, std::optional<std::string>, std::less<>> env_overrides_;
  std::vector<std::string> stderr_lines_;
  std::map<std::string, std::string, std::less<>> user_defaults_;
  bool terminated_ = false;

  Application application_;
  Workspace workspace_;
  std::unique_ptr<Desktop> desktop_;
  std::unique_ptr<MenuSystem> menus_;
  std::unique_ptr<Gpu> gpu_;
  std::unique_ptr<Cursors> cursors_;
  std::unique_ptr<ProcessInfo> process_info_;
  std::unique_ptr<AccessibilityNotifications> accessibility_notifications_;
  Screen screen_;
  bool has_screen_ = true;
  bool has_gpu_device_ = true;

  std::vector<std::shared_ptr<Window>> windows_;
  std::uint64_t next_window_number_ = 1;
  std::vector<std::shared_ptr<WebView>> web_views_;
  std::uint64_t next_web_view_serial_ = 1;
  Bundle bundle_;
  Window* key_window_ = nullptr;
  Window* pending_key_window_ = nullptr;
  std::shared_ptr<UrlSession> url_session_;
};

}  // namespace teskar::stand_in
