#pragma once

// The stand-in's media playback: media times, assets whose tracks load
// asynchronously, player items with a status and a duration, a player with a
// rate, a time-control status, a current time that follows the world's clock
// while playing, volume and seeking; end and failure notifications; audio
// mixes carrying a processing tap, which a test audio thread feeds with
// samples; and the file probe that tells whether a file can be played.
//
// Faces: the host creates and drives these objects; tests inject readiness,
// failure, the end, data stalls and tap feeds; they observe rate, volume,
// seeks and the tap's callbacks. On the virtual clock items wait for an
// injected readiness; on the real clock (the program) an item becomes ready on
// the next main-queue turn with an indefinite duration and plays silently.
//
// Threads: a tap's callbacks run on the feeding thread; asset loading
// completes on a background queue; everything else is the main thread's.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/host/macos/stand_in/world.hpp"

namespace teskar::stand_in {

// --- Media times ----------------------------------------------------------------

inline constexpr std::uint32_t kMediaTimeFlagValid = 1u << 0;
inline constexpr std::uint32_t kMediaTimeFlagHasBeenRounded = 1u << 1;
inline constexpr std::uint32_t kMediaTimeFlagPositiveInfinity = 1u << 2;
inline constexpr std::uint32_t kMediaTimeFlagNegativeInfinity = 1u << 3;
inline constexpr std::uint32_t kMediaTimeFlagIndefinite = 1u << 4;

// value / timescale seconds.
struct MediaTime {
  std::int64_t value = 0;
  std::int32_t timescale = 0;
  std::uint32_t flags = 0;
};

inline MediaTime mediaTimeMake(std::int64_t value, std::int32_t timescale) {
  return MediaTime{value, timescale, kMediaTimeFlagValid};
}
inline constexpr MediaTime kMediaTimeInvalid{};
inline constexpr MediaTime kMediaTimeZero{0, 1, kMediaTimeFlagValid};
inline constexpr MediaTime kMediaTimeIndefinite{0, 0, kMediaTimeFlagValid | kMediaTimeFlagIndefinite};

// Nanoseconds of a finite, valid time with a non-zero time scale.
std::optional<std::int64_t> mediaTimeNs(const MediaTime& time);

// --- Statuses and names ----------------------------------------------------------

enum class KeyValueStatus : int { unknown = 0, loading = 1, loaded = 2, failed = 3, cancelled = 4 };
enum class PlayerItemStatus : int { unknown = 0, ready_to_play = 1, failed = 2 };
enum class TimeControlStatus : int { paused = 0, waiting_to_play_at_specified_rate = 1, playing = 2 };

inline constexpr std::string_view kMediaTypeAudio = "soun";
inline constexpr std::string_view kPlayerItemDidPlayToEndTime = "AVPlayerItemDidPlayToEndTimeNotification";
inline constexpr std::string_view kPlayerItemFailedToPlayToEndTime = "AVPlayerItemFailedToPlayToEndTimeNotification";

// --- Processing taps ----------------------------------------------------------------

inline constexpr std::uint32_t kAudioFormatFlagIsFloat = 1u << 0;
inline constexpr std::uint32_t kAudioFormatFlagIsNonInterleaved = 1u << 5;

struct AudioStreamFormat {
  double sample_rate = 0;
  std::uint32_t format_flags = 0;
  std::uint32_t channels_per_frame = 0;
  std::uint32_t bits_per_channel = 32;
};

struct AudioBuffer {
  std::uint32_t number_channels = 0;
  std::uint32_t data_byte_size = 0;
  void* data = nullptr;
};

// As many buffers as the stream format has: one for interleaved samples, one
// per channel otherwise. The platform's list holds them inline after the
// count; here the list's maker owns them and the list points at them.
struct AudioBufferList {
  std::uint32_t number_buffers = 0;
  AudioBuffer* buffers = nullptr;
};

inline constexpr std::uint32_t kProcessingTapCreationFlagPreEffects = 1u << 0;
inline constexpr std::uint32_t kProcessingTapCreationFlagPostEffects = 1u << 1;
inline constexpr int kProcessingTapCallbacksVersion0 = 0;
inline constexpr int kAudioStatusNoError = 0;
inline constexpr int kAudioStatusParameterError = -50;

class ProcessingTap;
using TapRef = std::shared_ptr<ProcessingTap>;

struct ProcessingTapCallbacks {
  int version = kProcessingTapCallbacksVersion0;
  void* client_info = nullptr;
  void (*init)(ProcessingTap* tap, void* client_info, void** tap_storage_out) = nullptr;
  void (*finalize)(ProcessingTap* tap) = nullptr;
  void (*prepare)(ProcessingTap* tap, std::int64_t max_frames, const AudioStreamFormat* format) = nullptr;
  void (*unprepare)(ProcessingTap* tap) = nullptr;
  // Answers a status; the audio passes on in `buffers`.
  int (*process)(ProcessingTap* tap, std::int64_t frame_count, std::uint32_t flags, AudioBufferList* buffers,
                 std::int64_t* frames_out, std::uint32_t* flags_out) = nullptr;
};

// Creates a tap holding `callbacks` (init runs at once); 0 on success. The
// tap's finalize runs when the last reference to it goes.
int createProcessingTap(const ProcessingTapCallbacks& callbacks, std::uint32_t flags, TapRef* tap_out);
void* processingTapStorage(ProcessingTap* tap);
// Inside process: fills `buffers` with the next `frame_count` source frames.
int processingTapGetSourceAudio(ProcessingTap* tap, std::int64_t frame_count, AudioBufferList* buffers,
                                std::uint32_t* flags_out, std::int64_t* frames_out);

class ProcessingTap {
 public:
  ~ProcessingTap();
  ProcessingTap(const ProcessingTap&) = delete;
  ProcessingTap& operator=(const ProcessingTap&) = delete;

  std::uint32_t creationFlags() const { return flags_; }

  // Inject face: on a new thread (the audio thread), prepares the tap when
  // the format differs from the prepared one, then processes `frames` frames
  // of `interleaved` samples (channels_per_frame per frame), laid out as the
  // format says; waits for the thread. Answers process's status.
  int feed(const AudioStreamFormat& format, const float* interleaved, std::int64_t frames);

  // Observe face.
  int prepareCount() const { return prepare_count_; }

 private:
  friend int createProcessingTap(const ProcessingTapCallbacks&, std::uint32_t, TapRef*);
  friend void* processingTapStorage(ProcessingTap*);
  friend int processingTapGetSourceAudio(ProcessingTap*, std::int64_t, AudioBufferList*, std::uint32_t*,
                                         std::int64_t*);
  ProcessingTap() = default;
  int runOnAudioThread(const AudioStreamFormat& format, const float* interleaved, std::int64_t frames);

  ProcessingTapCallbacks callbacks_;
  std::uint32_t flags_ = 0;
  void* storage_ = nullptr;
  std::optional<AudioStreamFormat> prepared_;
  int prepare_count_ = 0;
  // The source of the running process call.
  const float* source_ = nullptr;
  std::int64_t source_frames_ = 0;
};

// --- Assets, items, mixes ---------------------------------------------------------------

struct AssetTrack {
  std::int32_t track_id = 0;
  std::string media_type;
};

class MediaAsset : public std::enable_shared_from_this<MediaAsset> {
 public:
  // An asset for a file path (is_file) or a URL to stream.
  MediaAsset(World& world, std::string location, bool is_file);

  const std::string& location() const { return location_; }
  bool isFile() const { return is_file_; }
  // Loads the "tracks" value; `completion` runs on a background queue.
  void loadTracksAsynchronously(Task completion);
  KeyValueStatus tracksStatus() const { return tracks_status_.load(); }
  std::vector<AssetTrack> tracksWithMediaType(std::string_view media_type) const;

  // Inject face: what loading the tracks finds (one audio track by default).
  void setTrackLoading(int audio_tracks, bool fails);

 private:
  World& world_;
  std::string location_;
  bool is_file_ = false;
  int audio_tracks_ = 1;
  bool load_fails_ = false;
  std::atomic<KeyValueStatus> tracks_status_{KeyValueStatus::unknown};
};

struct AudioMixInputParameters {
  std::int32_t track_id = 0;
  TapRef audio_tap_processor;
};

struct AudioMix {
  std::vector<AudioMixInputParameters> input_parameters;
};

class Player;

class PlayerItem {
 public:
  PlayerItem(World& world, std::shared_ptr<MediaAsset> asset);
  ~PlayerItem();
  PlayerItem(const PlayerItem&) = delete;
  PlayerItem& operator=(const PlayerItem&) = delete;

  const std::shared_ptr<MediaAsset>& asset() const { return asset_; }
  PlayerItemStatus status() const { return status_; }
  // Indefinite until the item is ready.
  MediaTime duration() const { return duration_; }
  void setAudioMix(std::shared_ptr<const AudioMix> mix) { audio_mix_ = std::move(mix); }
  const std::shared_ptr<const AudioMix>& audioMix() const { return audio_mix_; }
  // Observers of "status" (called on each change) and the item's end and
  // failure notifications.
  std::uint64_t addStatusObserver(std::function<void()> block);
  void removeStatusObserver(std::uint64_t token);
  NotificationCenter& notifications() { return notifications_; }

  // Inject face.
  void becomeReady(MediaTime duration);
  // Before readiness the status turns failed; after it the item fails to
  // play to its end.
  void fail();
  // Feeds the tap of the item's audio mix, if any (see ProcessingTap::feed);
  // false without a tap.
  bool feedTap(const AudioStreamFormat& format, const float* interleaved, std::int64_t frames);

  // Observe face.
  std::size_t statusObserverCount() const { return status_observers_.size(); }

 private:
  friend class Player;
  void setStatus(PlayerItemStatus status);

  World& world_;
  std::shared_ptr<MediaAsset> asset_;
  PlayerItemStatus status_ = PlayerItemStatus::unknown;
  MediaTime duration_ = kMediaTimeIndefinite;
  std::shared_ptr<const AudioMix> audio_mix_;
  std::map<std::uint64_t, std::function<void()>> status_observers_;
  std::uint64_t next_token_ = 1;
  NotificationCenter notifications_;
  Player* player_ = nullptr;
};

class Player : public std::enable_shared_from_this<Player> {
 public:
  static std::shared_ptr<Player> create(World& world, std::shared_ptr<PlayerItem> item);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  const std::shared_ptr<PlayerItem>& currentItem() const { return item_; }
  void play();
  void pause();
  float rate() const { return rate_; }
  TimeControlStatus timeControlStatus() const { return time_control_; }
  bool automaticallyWaitsToMinimizeStalling() const { return waits_to_minimize_stalling_; }
  void setAutomaticallyWaitsToMinimizeStalling(bool on) { waits_to_minimize_stalling_ = on; }
  float volume() const { return volume_; }
  void setVolume(float volume) { volume_ = volume; }
  // Nanosecond time scale.
  MediaTime currentTime() const;
  void seekToTime(MediaTime time, MediaTime tolerance_before, MediaTime tolerance_after);
  std::uint64_t addTimeControlObserver(std::function<void()> block);
  void removeTimeControlObserver(std::uint64_t token);

  // Inject face: the stream runs out of data (or gets it again); the item
  // reaches its end now.
  void setWaitingForData(bool waiting);
  void playToEnd();

  // Observe face.
  struct Seek {
    MediaTime time;
    MediaTime tolerance_before;
    MediaTime tolerance_after;
  };
  const std::vector<Seek>& seeks() const { return seeks_; }
  std::size_t timeControlObserverCount() const { return time_control_observers_.size(); }

 private:
  friend class PlayerItem;
  Player(World& world, std::shared_ptr<PlayerItem> item) : world_(world), item_(std::move(item)) {}
  std::int64_t positionNs() const;
  std::optional<std::int64_t> durationNs() const;
  // Recomputes the time-control status (telling observers of a change) and
  // the pending end.
  void refresh();
  void reachEnd();

  World& world_;
  std::shared_ptr<PlayerItem> item_;
  float rate_ = 0;
  float volume_ = 1;
  bool waits_to_minimize_stalling_ = true;
  bool waiting_for_data_ = false;
  TimeControlStatus time_control_ = TimeControlStatus::paused;
  // Position at `running_since_ns_` (world clock) or, when not running, now.
  std::int64_t base_ns_ = 0;
  std::optional<std::uint64_t> running_since_ns_;
  std::uint64_t end_generation_ = 0;
  std::map<std::uint64_t, std::function<void()>> time_control_observers_;
  std::uint64_t next_token_ = 1;
  std::vector<Seek> seeks_;
};

// --- A test audio source ------------------------------------------------------------------

// A tone (or silence, at amplitude 0) in every channel alike.
struct ToneFeed {
  double sample_rate = 48'000;
  std::uint32_t channels = 2;
  bool planar = false;
  double frequency_hz = 0;
  float amplitude = 0;
  std::uint64_t duration_ns = 0;
};

inline constexpr std::uint64_t kToneFeedChunkNs = 10'000'000;

// Inject face: from now on, every 10 ms of the world's clock, feeds the next
// 10 ms of the tone to the tap of the item's audio mix (see
// PlayerItem::feedTap), until `duration_ns` is covered or the item is gone.
void scheduleToneFeed(World& world, std::weak_ptr<PlayerItem> item, const ToneFeed& feed);

// --- File probe ---------------------------------------------------------------------------

// Opens the file and prepares it for playing: true when it begins with the
// signature of a known audio container (MP3 with an ID3 tag or a frame sync,
// ADTS AAC, WAV, AIFF, FLAC, Ogg, MP4/M4A, CAF).
bool prepareAudioPlayerForFile(const std::string& path);

}  // namespace teskar::stand_in
