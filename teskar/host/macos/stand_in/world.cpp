/*
 * Runs a simulated desktop process on one time-ordered queue: tasks, timers, signals and
 * application events become items keyed by due time, and a run loop takes them one at a time. The
 * same queue serves two clocks. A virtual clock jumps to the next item's due time, while the real
 * one sleeps on a pipe that other threads and signal handlers write to. Activation, notifications
 * and key-window changes are built on that queue, so their effects arrive in a later loop turn,
 * after the call that asked for them. Queue access is guarded by a mutex because background
 * threads may post.
 */
#include "teskar/host/macos/stand_in/world.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "teskar/host/macos/stand_in/accessibility.hpp"
#include "teskar/host/macos/stand_in/cursors.hpp"
#include "teskar/host/macos/stand_in/desktop.hpp"
#include "teskar/host/macos/stand_in/file_bytes.hpp"
#include "teskar/host/macos/stand_in/gpu.hpp"
#include "teskar/host/macos/stand_in/menu.hpp"
#include "teskar/image/png_image.hpp"
#include "teskar/host/macos/stand_in/process_info.hpp"
#include "teskar/host/macos/stand_in/window.hpp"

namespace teskar::stand_in {
namespace {

// 2026-01-01T00:00:00Z: where the virtual wall clock starts.
constexpr std::uint64_t kVirtualWallStartNs = 1'767'225'600'000'000'000ull;

// Not owned: whoever installs a world keeps it alive. The destructor clears this pointer when it
// still refers to the dying world.
World* gInstalled = nullptr;
// Write end of the wake pipe for the signal handler, or -1 when there is none. It is global
// because a signal handler receives no context pointer.
std::atomic<int> gSignalPipe{-1};
// Signals that arrived and the run loop has not taken yet, one bit per
// signal number: set by the handler, taken by the loop between tasks, so
// that a signal is seen however busy the loop is and however full the wake
// pipe.
std::atomic<std::uint64_t> gPendingSignals{0};
// A lock inside a handler could deadlock with the very thread the signal interrupted.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "set in a signal handler");

std::uint64_t realClockNs(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

// The running program's file, its folder as the bundle and "Resources" beside
// it as the resource folder when that folder exists.
void locateProgramBundle(World::Bundle& bundle) {
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  // readlink adds no terminating zero, so the path is built from the returned length. On failure
  // the bundle keeps the working directory set by the constructor.
  if (length <= 0) return;
  bundle.executable_path.assign(path, static_cast<std::size_t>(length));
  const std::size_t slash = bundle.executable_path.rfind('/');
  if (slash == std::string::npos) return;
  // A program directly under the root needs its own case: for "/tool" the slash is at 0, the
  // substring would be empty, and the path becomes "/". The resource folder below still comes out
  // right, as "" + "/Resources".
  bundle.path = slash == 0 ? "/" : bundle.executable_path.substr(0, slash);
  const std::string resources = bundle.executable_path.substr(0, slash) + "/Resources";
  struct stat info {};
  if (::stat(resources.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) bundle.resource_path = resources;
}

// Async-signal-safe: marks the signal pending and wakes the run loop
// through its pipe.
void onSignal(int signal_number) {
  // The mask has 64 bits, and shifting by 64 or more is undefined.
  if (signal_number <= 0 || signal_number >= 64) return;
  // The bit is set before the pipe is written, so a loop woken by the byte finds the signal
  // already marked.
  gPendingSignals.fetch_or(std::uint64_t{1} << signal_number);
  int fd = gSignalPipe.load();
  if (fd < 0) return;
  unsigned char byte = 0;
  [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
}

// Rounds to the nearest nanosecond: 0.0001 s gives 100,000. The negated comparison also turns NaN
// into 0. Values near the 64-bit limit of about 1.84e19 become half the range, since converting a
// larger double is undefined and the callers still add the current time to the result.
std::uint64_t secondsToNs(double seconds) {
  if (!(seconds > 0)) return 0;
  double ns = std::round(seconds * 1e9);
  if (ns >= 1.8e19) return UINT64_MAX / 2;
  return static_cast<std::uint64_t>(ns);
}

}  // namespace

// --- NotificationCenter -----------------------------------------------------

NotificationCenter::Token NotificationCenter::addObserver(std::string_view name, std::function<void()> block) {
  Token token = next_token_++;
  entries_.push_back({token, std::string(name), std::make_shared<std::function<void()>>(std::move(block))});
  return token;
}

// An unknown or already removed token matches nothing and is harmless.
void NotificationCenter::removeObserver(Token token) {
  std::erase_if(entries_, [&](const Entry& e) { return e.token == token; });
}

// Works from a snapshot of shared blocks taken before the first call. An observer removed by an
// earlier one is still called in this round, and one added meanwhile first hears the next post.
void NotificationCenter::post(std::string_view name) {
  // Observers may add or remove observers while being called.
  std::vector<std::shared_ptr<std::function<void()>>> blocks;
  for (const Entry& e : entries_) {
    if (e.name == name) blocks.push_back(e.block);
  }
  for (auto& block : blocks) (*block)();
}

std::size_t NotificationCenter::observerCount(std::string_view name) const {
  return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(),
                                                [&](const Entry& e) { return e.name == name; }));
}

// --- Application ------------------------------------------------------------

void Application::activateIgnoringOtherApps() {
  // Counts calls, including those that change nothing because the application is already active or
  // about to be.
  ++activate_calls_;
  if (active_ || activation_pending_) return;
  activation_pending_ = true;
  // Activation takes effect in a later loop turn. Observers hear of it first, then a window that
  // asked for key status while the application was inactive gets it.
  world_.dispatchAsyncMain([this] {
    activation_pending_ = false;
    if (active_) return;
    active_ = true;
    notifications_.post(kApplicationDidBecomeActive);
    world_.promotePendingKeyWindow();
  });
}

void Application::userDeactivates() {
  if (!active_) return;
  active_ = false;
  notifications_.post(kApplicationDidResignActive);
}

std::uint64_t Application::addAppearanceObserver(std::function<void()> block) {
  // Appearance observers, key monitors and mouse monitors draw from the same counter, so a token
  // is unique across the three maps.
  std::uint64_t token = next_token_++;
  appearance_observers_[token] = std::move(block);
  return token;
}

void Application::removeAppearanceObserver(std::uint64_t token) { appearance_observers_.erase(token); }

std::uint64_t Application::addLocalKeyDownMonitor(std::function<bool(const KeyEvent&)> consume) {
  std::uint64_t token = next_token_++;
  monitors_[token] = std::move(consume);
  return token;
}

// Erasing from both maps is correct because key and mouse monitors never share a token; the map
// without it is left alone.
void Application::removeMonitor(std::uint64_t token) {
  monitors_.erase(token);
  mouse_monitors_.erase(token);
}

std::uint64_t Application::addLocalMouseMonitor(std::uint64_t event_mask,
                                                std::function<bool(const MouseEvent&)> consume) {
  std::uint64_t token = next_token_++;
  mouse_monitors_[token] = {event_mask, std::move(consume)};
  return token;
}

// Offers the event to the monitors whose mask has the bit of its type: type 1 needs mask bit 2,
// type 3 needs bit 8. The first monitor to return true consumes the event and the rest do not see
// it. Types outside 0 to 63 have no bit and count as not consumed.
bool Application::deliverMouseEvent(const MouseEvent& event) {
  if (event.type < 0 || event.type >= 64) return false;
  const std::uint64_t bit = 1ull << event.type;
  // Copies are called rather than the map's entries, so a monitor may remove itself or add others
  // without invalidating the iteration.
  std::vector<std::function<bool(const MouseEvent&)>> monitors;
  for (auto& [token, entry] : mouse_monitors_) {
    if (entry.first & bit) monitors.push_back(entry.second);
  }
  for (auto& monitor : monitors) {
    if (monitor(event)) return true;
  }
  return false;
}

// Observers are told on each call, even when the value stays the same.
void Application::setDarkAppearance(bool dark) {
  dark_ = dark;
  std::vector<std::function<void()>> observers;
  for (auto& [token, block] : appearance_observers_) observers.push_back(block);
  for (auto& block : observers) block();
}

bool Application::pressKey(const KeyEvent& event) {
  std::vector<std::function<bool(const KeyEvent&)>> monitors;
  for (auto& [token, monitor] : monitors_) monitors.push_back(monitor);
  for (auto& monitor : monitors) {
    if (monitor(event)) return true;
  }
  // Only keys that no monitor consumed are recorded as delivered.
  delivered_keys_.push_back(event);
  return false;
}

void Application::run() {
  ++run_count_;
  running_ = true;
  // A stop requested before the run starts is dropped, so it cannot end the new run at once.
  stop_requested_ = false;
  // The condition is tested between items, so a stop requested inside a task takes effect once
  // that task returns. After termination the loop returns without running anything.
  world_.runLoop([this] { return stop_requested_ || terminated_; });
  stop_requested_ = false;
  running_ = false;
}

void Application::postEvent(const PostedEvent& event) {
  posted_.push_back(event);
  // The event wakes the run loop; handling it does nothing.
  world_.dispatchAsyncMain([] {});
}

void Application::terminate() {
  if (terminated_) return;
  // Observers run before the flag is set, while the run loop's stop condition does not yet count
  // the application as terminated.
  notifications_.post(kApplicationWillTerminate);
  terminated_ = true;
  world_.markTerminated();
}

// --- Workspace --------------------------------------------------------------

bool Workspace::openURL(std::string_view url) {
  opened_urls_.emplace_back(url);
  return open_answer_;
}

void Workspace::activateFileViewerSelectingURLs(const std::vector<std::string>& urls) {
  revealed_urls_.insert(revealed_urls_.end(), urls.begin(), urls.end());
}

void Workspace::setAccessibilityDisplayOptions(bool reduce_motion, bool increase_contrast) {
  reduce_motion_ = reduce_motion;
  increase_contrast_ = increase_contrast;
  notifications_.post(kAccessibilityDisplayOptionsDidChange);
}

// --- World ------------------------------------------------------------------

World::World(bool virtual_clock)
    : virtual_clock_(virtual_clock), application_(*this), workspace_(*this), desktop_(std::make_unique<Desktop>(*this)),
      menus_(std::make_unique<MenuSystem>(*this)),
      gpu_(std::make_unique<Gpu>(*this)),
      cursors_(std::make_unique<Cursors>()),
      process_info_(std::make_unique<ProcessInfo>()),
      accessibility_notifications_(std::make_unique<AccessibilityNotifications>()) {
  char cwd[4096];
  // Fallback location; with the real clock, locateProgramBundle replaces it when the executable's
  // path can be read.
  if (::getcwd(cwd, sizeof cwd)) bundle_.working_directory = cwd;
  bundle_.path = bundle_.working_directory;
  if (virtual_clock_) {
    start_wall_ns_ = kVirtualWallStartNs;
  } else {
    start_wall_ns_ = realClockNs(CLOCK_REALTIME);
    start_mono_ns_ = realClockNs(CLOCK_MONOTONIC);
    locateProgramBundle(bundle_);
    if (::pipe(wake_pipe_) == 0) {
      // Both ends must not block. The read end lets drainWakePipe stop once the pipe is empty, and
      // the write end keeps a full pipe from stalling enqueue or the signal handler. A byte lost
      // to a full pipe does no harm, as the pipe is readable anyway.
      for (int fd : wake_pipe_) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
  }
}

World::~World() {
  if (gInstalled == this) gInstalled = nullptr;
  if (!virtual_clock_) {
    for (const SignalSource& source : signal_sources_) ::signal(source.signal_number, SIG_DFL);
    // The handler's descriptor is withdrawn before the pipe closes, since the number could be
    // reused for another file. The comparison leaves the pipe of another world in place.
    if (gSignalPipe.load() == wake_pipe_[1]) gSignalPipe.store(-1);
    for (int fd : wake_pipe_) {
      if (fd >= 0) ::close(fd);
    }
  }
}

World& World::shared() {
  if (gInstalled) return *gInstalled;
  // Created on first use and never deleted, so it stays valid during static destruction at exit.
  static World* real = new World(false);
  return *real;
}

void World::install(World* world) { gInstalled = world; }

// Time since the world began rather than an absolute time. Due times in the queue use this scale
// with either clock.
std::uint64_t World::nowNs() const {
  if (virtual_clock_) return virtual_now_ns_;
  return realClockNs(CLOCK_MONOTONIC) - start_mono_ns_;
}

// Each reading first adds the next step, if a step function is set, to a running total: steps of 5
// and then 5 shift the second reading by 10. A negative step works too, because the cast wraps and
// the unsigned addition then subtracts.
std::uint64_t World::wallNs() const {
  {
    std::lock_guard lock(wall_steps_mutex_);
    // The step function runs with the mutex held, so it must not read the wall clock or replace
    // itself.
    if (wall_steps_) wall_step_ns_.fetch_add(wall_steps_());
  }
  const std::uint64_t wall = virtual_clock_ ? start_wall_ns_ + virtual_now_ns_ : realClockNs(CLOCK_REALTIME);
  return wall + static_cast<std::uint64_t>(wall_step_ns_.load());
}

void World::stepWallClockAtEachReading(std::function<std::int64_t()> next_step_ns) {
  std::lock_guard lock(wall_steps_mutex_);
  wall_steps_ = std::move(next_step_ns);
}

void World::enqueue(std::uint64_t due_ns, Item item) {
  {
    std::lock_guard lock(mutex_);
    // The sequence number orders items with the same due time by arrival and keeps their keys
    // distinct.
    items_.emplace(Key{due_ns, next_seq_++}, std::move(item));
  }
  // The byte follows the insertion, so a loop woken by it finds the item. If the loop has not
  // begun to wait yet, the byte stays in the pipe and the wait ends at once.
  if (wake_pipe_[1] >= 0) {
    unsigned char byte = 0;
    [[maybe_unused]] ssize_t n = ::write(wake_pipe_[1], &byte, 1);
  }
}

void World::dispatchAsyncMain(Task task) {
  // Due "now": ordered after everything already due.
  std::uint64_t now = nowNs();
  enqueue(now, Item{std::move(task), {}});
}

void World::dispatchAfterMain(std::uint64_t delay_ns, Task task) {
  enqueue(nowNs() + delay_ns, Item{std::move(task), {}});
}

void World::dispatchAsyncBackground(Task task) {
  // With the virtual clock, background work joins the main queue, which keeps its order
  // repeatable.
  if (virtual_clock_) {
    dispatchAsyncMain(std::move(task));
    return;
  }
  // Nothing joins this thread, so whatever the task captures must stay valid until it finishes.
  std::thread(std::move(task)).detach();
}

TimerRef World::scheduleTimer(double interval_s, bool repeats, std::function<void(Timer&)> action) {
  auto timer = std::make_shared<Timer>();
  timer->repeats_ = repeats;
  // As on the platform: an interval of 0 or less (or NaN) becomes 0.1 ms, so
  // a repeating timer cannot take over the run loop.
  if (!(interval_s > 0)) interval_s = kMinimumTimerIntervalSeconds;
  timer->interval_s_ = interval_s;
  timer->interval_ns_ = secondsToNs(interval_s);
  timer->fire_at_ns_ = nowNs() + timer->interval_ns_;
  timer->action_ = std::move(action);
  // The queue's reference does not keep the timer alive. The caller must hold the returned one, or
  // the timer is gone before it fires.
  enqueue(timer->fire_at_ns_, Item{{}, timer});
  return timer;
}

void World::fireTimer(const std::shared_ptr<Timer>& timer) {
  if (!timer->valid_) return;
  // A one-shot timer is invalid before its action runs, so the action already sees it as spent.
  if (!timer->repeats_) timer->valid_ = false;
  // The action is copied so that it outlives a change to the timer made while it runs.
  auto action = timer->action_;
  action(*timer);
  // Checked again because the action may have invalidated the timer.
  if (timer->repeats_ && timer->valid_) {
    // A repeating timer keeps its schedule; an interval below 1 ns still
    // advances. Firings missed while the loop was busy are skipped, as the
    // platform's timers do: an overdue timer fires once and is next due
    // after now, so it never keeps the loop from other work.
    const std::uint64_t interval = std::max<std::uint64_t>(timer->interval_ns_, 1);
    timer->fire_at_ns_ += interval;
    const std::uint64_t now = nowNs();
    // Jumps to the first slot after now while keeping the original phase. With interval 10, a
    // firing due at 100 and now at 135, the sum above gives 110, and (25 / 10 + 1) * 10 adds 30,
    // so the next is 140.
    if (timer->fire_at_ns_ <= now) timer->fire_at_ns_ += ((now - timer->fire_at_ns_) / interval + 1) * interval;
    enqueue(timer->fire_at_ns_, Item{{}, timer});
  }
}

// Takes the earliest item if it is due by the limit and runs it. False means nothing was due; true
// means an item was taken, even if its timer no longer exists and nothing ran.
bool World::runOne(std::uint64_t limit_ns, bool advance_clock) {
  Item item;
  {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return false;
    auto it = items_.begin();
    if (it->first.first > limit_ns) return false;
    // The virtual clock only moves forward: an item due in the past runs at the current time.
    if (advance_clock && virtual_clock_ && it->first.first > virtual_now_ns_) virtual_now_ns_ = it->first.first;
    // The item leaves the queue and the lock is released before it runs, because tasks and timers
    // enqueue more work themselves.
    item = std::move(it->second);
    items_.erase(it);
  }
  if (auto timer = item.timer.lock()) {
    fireTimer(timer);
  } else if (item.task) {
    item.task();
  }
  return true;
}

void World::ignoreSignal(int signal_number) {
  if (std::find(ignored_signals_.begin(), ignored_signals_.end(), signal_number) == ignored_signals_.end()) {
    ignored_signals_.push_back(signal_number);
  }
  if (!virtual_clock_) ::signal(signal_number, SIG_IGN);
}

World::SignalToken World::addSignalSource(int signal_number, Task handler) {
  SignalToken token = next_signal_token_++;
  signal_sources_.push_back({token, signal_number, std::move(handler)});
  if (!virtual_clock_ && wake_pipe_[1] >= 0) {
    // Stored before the handler is installed, so a signal arriving straight away can already wake
    // the loop.
    gSignalPipe.store(wake_pipe_[1]);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Restarts many interrupted system calls elsewhere in the process. poll is not among them, so
    // waitForWork still returns early on a signal.
    action.sa_flags = SA_RESTART;
    ::sigaction(signal_number, &action, nullptr);
  }
  return token;
}

void World::cancelSignalSource(SignalToken token) {
  for (auto it = signal_sources_.begin(); it != signal_sources_.end(); ++it) {
    if (it->token != token) continue;
    int signal_number = it->signal_number;
    signal_sources_.erase(it);
    // The signal's disposition changes only when its last source goes, and then returns to ignored
    // if ignoreSignal was called for it.
    if (!virtual_clock_ && activeSignalSources(signal_number) == 0) {
      ::signal(signal_number, signalIgnored(signal_number) ? SIG_IGN : SIG_DFL);
    }
    // The erase invalidated the iterator, so the loop must not go on.
    return;
  }
}

// Handlers are copied first, so one may cancel its own source or add another while running.
void World::deliverSignal(int signal_number) {
  std::vector<Task> handlers;
  for (const SignalSource& source : signal_sources_) {
    if (source.signal_number == signal_number) handlers.push_back(source.handler);
  }
  for (auto& handler : handlers) handler();
}

void World::raiseSignal(int signal_number) {
  if (!virtual_clock_) {
    ::raise(signal_number);
    return;
  }
  // The source's handler runs as a main-queue task.
  dispatchAsyncMain([this, signal_number] { deliverSignal(signal_number); });
}

std::size_t World::activeSignalSources(int signal_number) const {
  return static_cast<std::size_t>(std::count_if(signal_sources_.begin(), signal_sources_.end(),
                                                [&](const SignalSource& s) { return s.signal_number == signal_number; }));
}

bool World::signalIgnored(int signal_number) const {
  return std::find(ignored_signals_.begin(), ignored_signals_.end(), signal_number) != ignored_signals_.end();
}

// An override wins even when it holds no value, which makes a variable look unset although the
// process has it. The name is copied because getenv needs a terminating zero.
std::optional<std::string> World::env(std::string_view name) const {
  if (auto it = env_overrides_.find(name); it != env_overrides_.end()) return it->second;
  if (const char* value = std::getenv(std::string(name).c_str())) return std::string(value);
  return std::nullopt;
}

void World::setEnv(std::string_view name, std::optional<std::string_view> value) {
  env_overrides_[std::string(name)] = value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
}

void World::writeStderr(std::string_view text) {
  stderr_lines_.emplace_back(text);
  if (!virtual_clock_) std::fwrite(text.data(), 1, text.size(), stderr);
}

std::size_t World::pendingCount() {
  std::lock_guard lock(mutex_);
  return items_.size();
}

// Only the virtual-clock branch of runLoop honours the budget, which counts from the moment of
// this call.
void World::setRunBudget(std::uint64_t duration_ns) { budget_end_ns_ = nowNs() + duration_ns; }

void World::drainWakePipe() {
  unsigned char bytes[64];
  while (::read(wake_pipe_[0], bytes, sizeof bytes) > 0) {
  }
  // Signals are taken after the pipe is emptied. In the other order, a signal landing in between
  // would lose its wake-up byte while its bit stayed pending.
  takePendingSignals();
}

void World::takePendingSignals() {
  if (gPendingSignals.load(std::memory_order_relaxed) == 0) return;
  // Takes all the bits in one step, so a signal arriving now is kept for the next call. Repeats of
  // one signal before this point share a bit and run the handlers once.
  const std::uint64_t pending = gPendingSignals.exchange(0);
  for (int signal_number = 1; signal_number < 64; ++signal_number) {
    if ((pending & (std::uint64_t{1} << signal_number)) == 0) continue;
    dispatchAsyncMain([this, signal_number] { deliverSignal(signal_number); });
  }
}

void World::waitForWork(std::uint64_t until_ns) {
  std::uint64_t now = nowNs();
  int timeout_ms = -1;
  if (until_ns != UINT64_MAX) {
    std::uint64_t wait_ns = until_ns > now ? until_ns - now : 0;
    // Rounds up to whole milliseconds: 300,000 ns waits 1 ms, where rounding down would give 0 and
    // spin until the item is due. The cap of one minute keeps the value within int; the callers
    // simply check again after an early return.
    timeout_ms = static_cast<int>(std::min<std::uint64_t>((wait_ns + 999'999) / 1'000'000, 60'000));
  }
  pollfd fd{wake_pipe_[0], POLLIN, 0};
  ::poll(&fd, 1, timeout_ms);
  drainWakePipe();
}

void World::runLoop(const std::function<bool()>& should_stop) {
  while (!should_stop()) {
    if (virtual_clock_) {
      std::uint64_t limit = budget_end_ns_ ? *budget_end_ns_ : UINT64_MAX;
      // With a budget ending at 5 s and the next item due at 6 s, nothing runs, the clock moves to
      // 5 s and the loop returns with the item still queued. Without a budget, it returns when the
      // queue is empty.
      if (!runOne(limit, true)) {
        if (budget_end_ns_ && virtual_now_ns_ < *budget_end_ns_) virtual_now_ns_ = *budget_end_ns_;
        return;
      }
      continue;
    }
    takePendingSignals();
    if (runOne(nowNs(), false)) continue;
    std::uint64_t next = UINT64_MAX;
    {
      std::lock_guard lock(mutex_);
      if (!items_.empty()) next = items_.begin()->first.first;
    }
    waitForWork(next);
  }
}

// Items due exactly at the end still run on the virtual clock, as do those queued meanwhile that
// fall due by then. The clock finishes at the end time even if the last item came earlier.
void World::runFor(std::uint64_t duration_ns) {
  std::uint64_t end = nowNs() + duration_ns;
  if (!virtual_clock_) {
    while (nowNs() < end) {
      if (!runOne(nowNs(), false)) waitForWork(end);
    }
    return;
  }
  while (runOne(end, true)) {
  }
  if (virtual_now_ns_ < end) virtual_now_ns_ = end;
}

// The virtual clock runs through future items as well, so a repeating timer must be invalidated at
// some point for this to return. The real clock runs only what is already due.
void World::runUntilIdle() {
  while (runOne(virtual_clock_ ? UINT64_MAX : nowNs(), true)) {
  }
}

// The time is absolute on the nowNs scale, not a delay.
void World::at(std::uint64_t time_ns, Task task) { enqueue(time_ns, Item{std::move(task), {}}); }

// --- Windows ----------------------------------------------------------------

void World::registerWindow(const std::shared_ptr<Window>& window) { windows_.push_back(window); }

std::shared_ptr<Window> World::windowWithNumber(std::uint64_t number) const {
  for (const auto& window : windows_) {
    if (window->windowNumber() == number) return window;
  }
  return nullptr;
}

std::vector<std::shared_ptr<Window>> World::windows() const { return windows_; }

void World::setKeyWindow(Window* window) { key_window_ = window; }

// The last request before promotion wins. If the application is inactive when the task runs, the
// request stays pending until activation promotes it.
void World::requestKeyWindow(Window* window) {
  pending_key_window_ = window;
  dispatchAsyncMain([this] {
    if (application_.isActive()) promotePendingKeyWindow();
  });
}

void World::promotePendingKeyWindow() {
  Window* window = pending_key_window_;
  // Cleared first, so a request made during the callbacks below is kept.
  pending_key_window_ = nullptr;
  if (!window || window->isClosed() || key_window_ == window) return;
  Window* previous = key_window_;
  // Updated before either window is told, so both callbacks already find the new key window in
  // place.
  key_window_ = window;
  if (previous) previous->resignKey();
  window->becomeKey();
}

}  // namespace teskar::stand_in

namespace teskar::stand_in {

std::optional<std::string> World::userDefault(std::string_view key) const {
  if (auto it = user_defaults_.find(key); it != user_defaults_.end()) return it->second;
  return std::nullopt;
}

// No value removes the entry, so later lookups report it as absent.
void World::setUserDefault(std::string_view key, std::optional<std::string_view> value) {
  if (!value) {
    if (auto it = user_defaults_.find(key); it != user_defaults_.end()) user_defaults_.erase(it);
    return;
  }
  user_defaults_[std::string(key)] = std::string(*value);
}

// Returns null when the file cannot be read within the size limit or does not decode as PNG. The
// pixels are copied into the image because the decoded buffer ends with this call.
std::shared_ptr<const Image> loadImageFile(const std::string& path) {
  const std::optional<FileBytes> file = readFileBytes(path, kMaxResourceFileBytes);
  if (!file) return nullptr;
  const Result<Rgba8Image> decoded = decodePng(file->bytes(), kImageDecoderProfile);
  if (!decoded) return nullptr;
  auto image = std::make_shared<Image>();
  image->width = decoded->width;
  image->height = decoded->height;
  image->rgba.assign(decoded->bytes().begin(), decoded->bytes().end());
  image->source = path;
  return image;
}

}  // namespace teskar::stand_in
