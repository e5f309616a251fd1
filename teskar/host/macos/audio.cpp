// Audio playback: loading a file or a URL, the player's observers, play,
// pause, stop, seek and volume, the 0.5 s updates, end and failure, and the
// cache download of a streamed URL.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "teskar/base/ascii_text.hpp"
#include "teskar/host/macos/audio_host.hpp"
#include "teskar/host/macos/stand_in/url.hpp"

namespace teskar {
namespace {

namespace fs = std::filesystem;

// True for directories too. A symbolic link is followed, so one whose target is gone counts as
// absent, and so does an empty path.
bool pathExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

// Anything stat finds that is not a directory passes, symbolic links to files included.
bool isRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// The program runs from an application bundle: its path has the extension
// "app", in any letter case.
bool runsFromBundle(const std::string& bundle_path) {
  // The extension comes with its dot, so "/Applications/App.APP" yields ".APP" and matches.
  return equalsIgnoringCase(fs::path(bundle_path).extension().string(), ".app");
}

// An empty or absolute path unchanged; a relative one in the bundle's
// resources when a file (not a folder) is there, else relative to the
// working directory.
std::string resolveAudioPath(stand_in::World& world, std::string_view path) {
  std::string resolved(path);
  if (resolved.empty() || resolved.front() == '/') return resolved;
  const stand_in::World::Bundle& bundle = world.mainBundle();
  if (!runsFromBundle(bundle.path) || bundle.resource_path.empty()) return resolved;
  // With resources in "/App.app/Contents/Resources", "snd/a.mp3" becomes
  // "/App.app/Contents/Resources/snd/a.mp3" if that file exists, and otherwise stays "snd/a.mp3".
  std::string in_resources = bundle.resource_path + "/" + resolved;
  return isRegularFile(in_resources) ? in_resources : resolved;
}

// Moves a file, copying across file systems.
bool moveFile(const std::string& from, const std::string& to) {
  std::error_code error;
  fs::rename(from, to, error);
  if (!error) return true;
  // rename cannot cross file systems; only that error is worth a copy, the others are reported as
  // failure. After a successful copy the result is true even if the source could not be removed,
  // because the destination is in place.
  if (error != std::errc::cross_device_link) return false;
  if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, error)) return false;
  fs::remove(from, error);
  return true;
}

// The completion of a cache download, on the download service's queue: it
// touches only files. A download that failed, answered other than HTTP 200
// or is not of the expected size leaves no cache file behind.
void finishCacheDownload(const std::string& location, const stand_in::UrlResponse& response, int error,
                         const std::string& cache_path, std::uint64_t expected_bytes) {
  // These checks come before any file is touched, so a failed download leaves an existing cache
  // file as it was. A response that is not HTTP has no status to judge and passes.
  if (location.empty() || error != 0) return;
  if (response.is_http && response.status_code != 200) return;
  std::error_code ignored;
  const fs::path parent = fs::path(cache_path).parent_path();
  if (!parent.empty()) fs::create_directories(parent, ignored);
  // The download may lie on another file system, where moving it means a slow copy. It is
  // therefore brought to a neighbouring name first and checked there, so the last step is a rename
  // within one directory and the cache path does not show a half-copied file.
  const std::string part = cache_path + ".part";
  fs::remove(part, ignored);
  if (!moveFile(location, part)) return;
  std::error_code size_error;
  const std::uintmax_t size = fs::file_size(part, size_error);
  // An expected size of 0 means unknown and skips the check. A size that cannot be read counts as
  // 0 and so fails against any known size.
  if (expected_bytes != 0 && (size_error ? 0 : size) != expected_bytes) {
    fs::remove(part, ignored);
    return;
  }
  fs::remove(cache_path, ignored);
  moveFile(part, cache_path);
}

}  // namespace

// Invalid, infinite and indefinite times, such as a duration not yet known, become 0, as does a
// zero timescale, which would otherwise divide by zero. A value of 1500 at timescale 1000 gives
// 1.5.
double TeskarSecondsFromCMTime(const stand_in::MediaTime& time) {
  constexpr std::uint32_t kNotFinite = stand_in::kMediaTimeFlagPositiveInfinity |
                                       stand_in::kMediaTimeFlagNegativeInfinity | stand_in::kMediaTimeFlagIndefinite;
  if (!(time.flags & stand_in::kMediaTimeFlagValid) || (time.flags & kNotFinite) || time.timescale == 0) return 0;
  return static_cast<double>(time.value) / static_cast<double>(time.timescale);
}

std::uint64_t audioMillisecondsFromSeconds(double seconds) {
  // Written as a negated comparison so that NaN, for which every comparison is false, also returns
  // 0.
  if (!(seconds > 0)) return 0;
  const double ms = std::round(seconds * 1000.0);
  // As a double this literal is 2^64, the first value that no longer fits. Converting it would be
  // undefined, so it is capped; below it, 2.0006 s rounds from 2000.6 to 2001 ms.
  if (ms >= 18'446'744'073'709'551'615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ms);
}

// --- Host methods ---------------------------------------------------------------------

TeskarAudio& TeskarAppKitHost::audio() {
  // Created on first use; every forwarding method below except audioShutDown goes through here.
  if (!audio_) audio_ = std::make_shared<TeskarAudio>(*this);
  return *audio_;
}

int TeskarAppKitHost::audioLoadPath(std::string_view path) { return audio().loadPath(path); }
int TeskarAppKitHost::audioLoadURL(std::string_view url, std::string_view cache_path, std::uint64_t expected_bytes) {
  return audio().loadURL(url, cache_path, expected_bytes);
}
bool TeskarAppKitHost::audioPlay() { return audio().play(); }
bool TeskarAppKitHost::audioPause() { return audio().pause(); }
bool TeskarAppKitHost::audioStop() { return audio().stop(); }
bool TeskarAppKitHost::audioSeekToMs(std::uint64_t ms) { return audio().seekToMs(ms); }
bool TeskarAppKitHost::audioSetVolume(double volume) { return audio().setVolume(volume); }
// Checks the pointer itself instead of calling audio(), which would create the player object only
// to shut it down.
void TeskarAppKitHost::audioShutDown() {
  if (audio_) audio_->shutDown();
}

// --- Loading ------------------------------------------------------------------------------

TeskarAudio::~TeskarAudio() { shutDown(); }

// Returns 0 when installed, 1 when the path does not exist and 2 when the file cannot be prepared
// for playback. The previous sound is stopped first, so it is gone even when the load fails.
int TeskarAudio::loadPath(std::string_view path) {
  stop();
  const std::string resolved = resolveAudioPath(world(), path);
  if (!pathExists(resolved)) return 1;
  if (!stand_in::prepareAudioPlayerForFile(resolved)) return 2;
  auto asset = std::make_shared<stand_in::MediaAsset>(world(), resolved, true);
  installItem(std::make_shared<stand_in::PlayerItem>(world(), std::move(asset)), true);
  return 0;
}

// Returns 0 when streaming, 1 when the cached file is used and 2 when the URL does not parse.
// These differ from loadPath's codes, where 1 is a failure.
int TeskarAudio::loadURL(std::string_view url, std::string_view cache_path, std::uint64_t expected_bytes) {
  stop();
  if (!parseUrl(url)) return 2;
  const std::string cache(cache_path);
  if (!cache.empty() && pathExists(cache)) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(cache, error);
    // With 1000 bytes expected, a cached file of 600 is wrong; with 0 expected, any size is
    // accepted. An unreadable size counts as 0.
    const bool wrong_size = expected_bytes != 0 && (error ? 0 : size) != expected_bytes;
    if (!wrong_size && loadPath(cache) == 0) return 1;
    // Reached when the cached file has the wrong size or will not load. It is deleted and the URL
    // is streamed, with a new download to replace it.
    fs::remove(cache, error);
  }
  auto asset = std::make_shared<stand_in::MediaAsset>(world(), std::string(url), false);
  installItem(std::make_shared<stand_in::PlayerItem>(world(), std::move(asset)), false);
  if (!cache.empty()) startCacheDownload(url, cache, expected_bytes);
  return 0;
}

// Expects no installed player: both loaders call stop() beforehand, since the observer handles
// stored here would overwrite the old ones and leave those observers registered.
void TeskarAudio::installItem(std::shared_ptr<stand_in::PlayerItem> item, bool local_source) {
  std::shared_ptr<stand_in::Player> player = stand_in::Player::create(world(), item);
  player->setAutomaticallyWaitsToMinimizeStalling(!local_source);
  audio_item_ = item;
  audio_player_ = player;
  audio_source_is_local_ = local_source;
  // A stream starts out as buffering, so timeControlChanged reports nothing until that state
  // actually changes.
  audio_buffering_ = !local_source;
  audio_loaded_emitted_ = false;

  // Observations may arrive on any thread: they are handled on the main queue.
  std::weak_ptr<TeskarAppKitHost> weak = weakHost();
  stand_in::World* main = &world();
  // The callbacks hold only a weak reference, so a late one finds the host gone and does nothing.
  // They carry no status either: the handler reads the current one when it runs on the main queue.
  audio_status_observer_ = item->addStatusObserver([weak, main] {
    main->dispatchAsyncMain([weak] {
      if (auto host = weak.lock()) host->audio().itemStatusChanged();
    });
  });
  audio_time_control_observer_ = player->addTimeControlObserver([weak, main] {
    main->dispatchAsyncMain([weak] {
      if (auto host = weak.lock()) host->audio().timeControlChanged();
    });
  });
  audio_observing_status_ = true;

  audio_end_observer_ = item->notifications().addObserver(stand_in::kPlayerItemDidPlayToEndTime, [weak] {
    if (auto host = weak.lock()) host->audio().didPlayToEnd();
  });
  audio_fail_observer_ = item->notifications().addObserver(stand_in::kPlayerItemFailedToPlayToEndTime, [weak] {
    if (auto host = weak.lock()) host->audio().didFail();
  });

  installSpectrumTap(item);
}

// Reports `loaded` at most once per item, however often the status is announced; the flag is set
// before the event goes out. A queued call that arrives after tear-down finds no item and returns.
void TeskarAudio::itemStatusChanged() {
  if (!audio_item_) return;
  switch (audio_item_->status()) {
    case stand_in::PlayerItemStatus::ready_to_play:
      if (audio_loaded_emitted_) return;
      audio_loaded_emitted_ = true;
      emitAudioEvent(AudioEventKind::loaded);
      return;
    case stand_in::PlayerItemStatus::failed:
      didFail();
      return;
    case stand_in::PlayerItemStatus::unknown:
      return;
  }
}

// Turns the player's state into a buffering flag and sends an update only when the flag flips.
// Local files skip this, as their events always report no buffering.
void TeskarAudio::timeControlChanged() {
  if (!audio_player_ || audio_source_is_local_) return;
  const bool buffering =
      audio_player_->timeControlStatus() == stand_in::TimeControlStatus::waiting_to_play_at_specified_rate;
  if (buffering == audio_buffering_) return;
  audio_buffering_ = buffering;
  emitAudioEvent(AudioEventKind::update);
}

// --- Control -------------------------------------------------------------------------------

bool TeskarAudio::play() {
  if (!audio_player_) return false;
  audio_player_->play();
  std::weak_ptr<TeskarAppKitHost> weak = weakHost();
  // A timer is scheduled only when none is held, so calling play() twice does not double the
  // updates. The timers repeat until invalidated.
  if (!audio_position_timer_) {
    audio_position_timer_ = world().scheduleTimer(kAudioPositionIntervalSeconds, true, [weak](stand_in::Timer&) {
      if (auto host = weak.lock()) host->audio().positionTimerFired();
    });
  }
  if (!audio_spectrum_timer_) {
    audio_spectrum_timer_ = world().scheduleTimer(kAudioSpectrumIntervalSeconds, true, [weak](stand_in::Timer&) {
      if (auto host = weak.lock()) host->audio().spectrumTimerFired();
    });
  }
  return true;
}

// A tick that finds the player gone ends the timer, so updates cannot go on without a sound.
void TeskarAudio::positionTimerFired() {
  if (audio_player_) {
    emitAudioEvent(AudioEventKind::update);
  } else {
    stopPositionTimer();
  }
}

void TeskarAudio::stopPositionTimer() {
  if (!audio_position_timer_) return;
  audio_position_timer_->invalidate();
  // An empty handle is what play() takes as "no timer", so it must be cleared for updates to start
  // again after a pause.
  audio_position_timer_.reset();
}

// The player and its observers stay installed, so play() can continue from the same position; only
// the timers end.
bool TeskarAudio::pause() {
  if (!audio_player_) return false;
  audio_player_->pause();
  stopPositionTimer();
  stopSpectrumTimer();
  return true;
}

bool TeskarAudio::stop() {
  // The timers are stopped before the player is checked, so they end even when the sound has
  // already been torn down. The result tells whether there was a player.
  stopPositionTimer();
  stopSpectrumTimer();
  if (!audio_player_) return false;
  tearDownPlayer(true);
  return true;
}

bool TeskarAudio::seekToMs(std::uint64_t ms) {
  if (!audio_player_) return false;
  // Media time values are signed: a position beyond them seeks to the end.
  const auto value = static_cast<std::int64_t>(std::min<std::uint64_t>(ms, std::numeric_limits<std::int64_t>::max()));
  // A timescale of 1000 makes the value plain milliseconds: 1500 means 1.5 s. The zero tolerances
  // before and after ask for the exact position instead of a nearby one that is quicker to reach.
  audio_player_->seekToTime(stand_in::mediaTimeMake(value, 1000), stand_in::kMediaTimeZero,
                            stand_in::kMediaTimeZero);
  return true;
}

bool TeskarAudio::setVolume(double volume) {
  if (!audio_player_) return false;
  audio_player_->setVolume(static_cast<float>(volume));
  return true;
}

void TeskarAudio::shutDown() {
  stop();
  stand_in::destroyFftSetup(audio_spectrum_fft_);
  // The destructor calls shutDown again after an explicit one; clearing the pointer keeps the same
  // setup from being destroyed twice.
  audio_spectrum_fft_ = nullptr;
}

// --- End, failure and tear-down ----------------------------------------------------------------

void TeskarAudio::didPlayToEnd() {
  if (!audio_player_) return;
  stopPositionTimer();
  // Read before the tear-down, which releases the item. The event then gives this duration as its
  // position too, so a listener sees the sound at its very end.
  const std::uint64_t duration_ms = audioMillisecondsFromSeconds(TeskarSecondsFromCMTime(audio_item_->duration()));
  // The cache download goes on: it may still fill the cache.
  tearDownPlayer(false);
  TeskarAppKitEvent event{};
  event.audio_kind = static_cast<std::int32_t>(AudioEventKind::ended);
  event.audio_position_ms = duration_ms;
  event.audio_duration_ms = duration_ms;
  emitRecord(event);
}

// A failure can be announced both by the item's status and by its notification. The first call
// removes the player, so the second returns here and only one `failed` event is sent. The event
// follows the tear-down, as in didPlayToEnd, and carries zero times.
void TeskarAudio::didFail() {
  if (!audio_player_) return;
  stopPositionTimer();
  tearDownPlayer(true);
  TeskarAppKitEvent event{};
  event.audio_kind = static_cast<std::int32_t>(AudioEventKind::failed);
  emitRecord(event);
}

// Observers are removed while the item and player are still held, because both are needed to
// unregister them; only then are the references dropped and the flags reset for the next load.
void TeskarAudio::tearDownPlayer(bool cancel_download) {
  tearDownSpectrumTap();
  if (audio_observing_status_) {
    if (audio_item_) audio_item_->removeStatusObserver(audio_status_observer_);
    if (audio_player_) audio_player_->removeTimeControlObserver(audio_time_control_observer_);
    audio_observing_status_ = false;
  }
  if (audio_item_) {
    if (audio_end_observer_) audio_item_->notifications().removeObserver(*audio_end_observer_);
    if (audio_fail_observer_) audio_item_->notifications().removeObserver(*audio_fail_observer_);
  }
  audio_end_observer_.reset();
  audio_fail_observer_.reset();
  if (audio_player_) audio_player_->pause();
  audio_item_.reset();
  audio_player_.reset();
  audio_source_is_local_ = false;
  audio_buffering_ = false;
  audio_loaded_emitted_ = false;
  // Without cancelling, only the handle is dropped here, and a later stop() can no longer reach
  // that download.
  if (cancel_download && audio_cache_download_) audio_cache_download_->cancel();
  audio_cache_download_.reset();
}

// --- Events and the cache download ---------------------------------------------------------------

void TeskarAudio::emitRecord(TeskarAppKitEvent& event) {
  event.kind = static_cast<std::uint32_t>(TeskarAppKitEventKind::audio);
  event.timestamp_ns = world().wallNs();
  host_.emitEvent(event);
}

void TeskarAudio::emitAudioEvent(AudioEventKind kind) {
  TeskarAppKitEvent event{};
  event.audio_kind = static_cast<std::int32_t>(kind);
  // Without a player and item the position, duration and flags stay zero from the initialisation
  // above.
  if (audio_player_ && audio_item_) {
    event.audio_position_ms = audioMillisecondsFromSeconds(TeskarSecondsFromCMTime(audio_player_->currentTime()));
    event.audio_duration_ms = audioMillisecondsFromSeconds(TeskarSecondsFromCMTime(audio_item_->duration()));
    event.audio_playing = audio_player_->rate() > 0 ? 1 : 0;
    event.audio_buffering = !audio_source_is_local_ && audio_buffering_ ? 1 : 0;
  }
  emitRecord(event);
}

void TeskarAudio::startCacheDownload(std::string_view url, std::string_view cache_path,
                                     std::uint64_t expected_bytes) {
  // The completion captures copies of the path and size and nothing of this object, so it can
  // finish after the player or the host is gone.
  std::shared_ptr<stand_in::DownloadTask> task = world().urlSession().downloadTask(
      std::string(url), [cache = std::string(cache_path), expected_bytes](
                            const std::string& location, const stand_in::UrlResponse& response, int error) {
        finishCacheDownload(location, response, error, cache, expected_bytes);
      });
  audio_cache_download_ = task;
  task->resume();
}

}  // namespace teskar
