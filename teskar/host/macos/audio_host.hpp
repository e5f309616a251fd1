#pragma once

// The host's audio: one source at a time (a file, looked up in the bundle's
// resources first, or a streamed URL with an optional cache file), reported
// to the application as audio events (host event kind 20), and while playing
// a live spectrum of 32 bands, 25 times a second.
//
// Threads: everything runs on the main thread except the cache download's
// completion (files only) and the processing tap, which runs on the audio
// thread and writes the mono sample ring that the spectrum timer reads.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/stand_in/media.hpp"
#include "teskar/host/macos/stand_in/url_session.hpp"
#include "teskar/host/macos/stand_in/vector_dsp.hpp"

namespace teskar {

// The `audio_kind` of a kind-20 record.
enum class AudioEventKind : std::int32_t { loaded = 0, update = 1, ended = 2, failed = 3, spectrum = 4 };

inline constexpr double kAudioPositionIntervalSeconds = 0.5;
inline constexpr double kAudioSpectrumIntervalSeconds = 0.04;
// The spectrum repeats the last samples for at most this long after they stop.
inline constexpr std::uint64_t kAudioSpectrumFreshnessNs = 250'000'000;

inline constexpr std::size_t kSpectrumRingSamples = 8192;
inline constexpr std::uint32_t kSpectrumLog2n = 11;
inline constexpr std::size_t kSpectrumBlockSamples = std::size_t{1} << kSpectrumLog2n;  // 2048
inline constexpr std::size_t kSpectrumBins = kSpectrumBlockSamples / 2;                  // 1024
inline constexpr std::size_t kSpectrumBands = 32;

// Shared by the audio thread and the main thread. Sample s sits at ring
// index s mod 8192; the counter is the number of samples written so far.
// Allocated filled with 0 with the tap; the tap's finalize frees it.
struct teskar_spectrum_tap_state {
  std::atomic<float> ring[kSpectrumRingSamples];
  std::atomic<std::uint64_t> write_counter;
  std::atomic<double> sample_rate;
  std::atomic<std::int32_t> channels;
  std::atomic<std::int32_t> interleaved;
};
static_assert(sizeof(teskar_spectrum_tap_state) == 32'792);
static_assert(std::atomic<float>::is_always_lock_free && std::atomic<std::uint64_t>::is_always_lock_free &&
              std::atomic<double>::is_always_lock_free);

// Tap callbacks (the state is the tap's client information and storage).
void TeskarSpectrumTapInit(stand_in::ProcessingTap* tap, void* client_info, void** tap_storage_out);
void TeskarSpectrumTapFinalize(stand_in::ProcessingTap* tap);
void TeskarSpectrumTapPrepare(stand_in::ProcessingTap* tap, std::int64_t max_frames,
                              const stand_in::AudioStreamFormat* format);
void TeskarSpectrumTapUnprepare(stand_in::ProcessingTap* tap);
int TeskarSpectrumTapProcess(stand_in::ProcessingTap* tap, std::int64_t frame_count, std::uint32_t flags,
                             stand_in::AudioBufferList* buffers, std::int64_t* frames_out, std::uint32_t* flags_out);

// Seconds of a media time: 0 when it is not valid, infinite or indefinite,
// or has a time scale of 0.
double TeskarSecondsFromCMTime(const stand_in::MediaTime& time);
// The integer nearest to seconds × 1000 (halves away from 0) when the
// seconds are above 0, else 0.
std::uint64_t audioMillisecondsFromSeconds(double seconds);

// The power bins band j reads at a sample rate: first to last, both
// included; `reads` is false when the band lies wholly above the last bin.
struct SpectrumBandBins {
  std::int64_t first = 0;
  std::int64_t last = 0;
  bool reads = false;
};
SpectrumBandBins spectrumBandBins(std::size_t band, double sample_rate);
// The byte of a level in dB: −60 dB → 0, 0 dB → 255.
std::uint8_t spectrumLevelByte(double level_db);
// 32 band bytes from the 1,024 squared magnitudes of the packed transform.
void spectrumBandsFromPower(const float* power, double sample_rate, std::uint8_t* bands);
// The process-wide 2,048-point Hann window, computed on first use.
const float* spectrumHannWindow();

// The audio fields of the host and the work behind its audio methods.
class TeskarAudio {
 public:
  explicit TeskarAudio(TeskarAppKitHost& host) : host_(host) {}
  ~TeskarAudio();
  TeskarAudio(const TeskarAudio&) = delete;
  TeskarAudio& operator=(const TeskarAudio&) = delete;

  int loadPath(std::string_view path);
  int loadURL(std::string_view url, std::string_view cache_path, std::uint64_t expected_bytes);
  bool play();
  bool pause();
  bool stop();
  bool seekToMs(std::uint64_t ms);
  bool setVolume(double volume);
  void shutDown();

  // Observe face (tests, the probe).
  const std::shared_ptr<stand_in::Player>& player() const { return audio_player_; }
  const std::shared_ptr<stand_in::PlayerItem>& item() const { return audio_item_; }
  bool sourceIsLocal() const { return audio_source_is_local_; }
  bool buffering() const { return audio_buffering_; }
  bool positionTimerRunning() const { return audio_position_timer_ != nullptr; }
  bool spectrumTimerRunning() const { return audio_spectrum_timer_ != nullptr; }
  const std::shared_ptr<stand_in::DownloadTask>& cacheDownload() const { return audio_cache_download_; }
  const teskar_spectrum_tap_state* spectrumState() const { return audio_spectrum_state_; }
  bool hasFftSetup() const { return audio_spectrum_fft_ != nullptr; }

 private:
  // Playback (audio.cpp).
  void installItem(std::shared_ptr<stand_in::PlayerItem> item, bool local_source);
  void tearDownPlayer(bool cancel_download);
  void startCacheDownload(std::string_view url, std::string_view cache_path, std::uint64_t expected_bytes);
  void emitAudioEvent(AudioEventKind kind);
  void emitRecord(TeskarAppKitEvent& event);
  void positionTimerFired();
  void stopPositionTimer();
  void itemStatusChanged();
  void timeControlChanged();
  void didPlayToEnd();
  void didFail();
  // Spectrum (audio_spectrum.cpp).
  void installSpectrumTap(const std::shared_ptr<stand_in::PlayerItem>& item);
  void attachSpectrumTap(stand_in::PlayerItem& item);
  void tearDownSpectrumTap();
  void spectrumTimerFired();
  void stopSpectrumTimer();
  // The band bytes of the newest 2,048 samples; false when there is nothing
  // to analyse.
  // Notes whether samples still flow; false when fewer than a block were
  // written or none came for a quarter of a second.
  bool spectrumSamplesFresh();
  bool analyseSpectrum(std::uint8_t* bands);
  std::weak_ptr<TeskarAppKitHost> weakHost() { return host_.weak_from_this(); }
  stand_in::World& world() { return host_.world(); }

  TeskarAppKitHost& host_;

  std::shared_ptr<stand_in::Player> audio_player_;
  std::shared_ptr<stand_in::PlayerItem> audio_item_;
  bool audio_source_is_local_ = false;
  bool audio_buffering_ = false;
  bool audio_loaded_emitted_ = false;
  bool audio_observing_status_ = false;
  std::uint64_t audio_status_observer_ = 0;
  std::uint64_t audio_time_control_observer_ = 0;
  std::optional<stand_in::NotificationCenter::Token> audio_end_observer_;
  std::optional<stand_in::NotificationCenter::Token> audio_fail_observer_;
  stand_in::TimerRef audio_position_timer_;
  std::shared_ptr<stand_in::DownloadTask> audio_cache_download_;

  stand_in::TapRef audio_spectrum_tap_;
  teskar_spectrum_tap_state* audio_spectrum_state_ = nullptr;
  stand_in::TimerRef audio_spectrum_timer_;
  std::uint64_t audio_spectrum_last_written_ = 0;
  // When new samples were last seen, on the world's monotonic clock.
  std::uint64_t audio_spectrum_fresh_ns_ = 0;
  bool audio_spectrum_fresh_known_ = false;
  stand_in::FftSetup* audio_spectrum_fft_ = nullptr;

  // Analysis scratch, allocated once with the host's audio.
  std::array<float, kSpectrumBlockSamples> spectrum_block_{};
  std::array<float, kSpectrumBins> spectrum_real_{};
  std::array<float, kSpectrumBins> spectrum_imag_{};
  std::array<float, kSpectrumBins> spectrum_power_{};
};

}  // namespace teskar
