// The live spectrum of the playing audio: a processing tap mixes the decoded
// samples to mono into a lock-free ring on the audio thread; every 0.04 s the
// main thread windows the newest 2,048 samples, transforms them and folds the
// power into 32 logarithmic bands from 50 Hz to 16 kHz.
#include <algorithm>
#include <cmath>

#include "teskar/host/macos/audio_host.hpp"
#include "teskar/host/macos/stand_in/window.hpp"

namespace teskar {
namespace {

constexpr double kLowestBandHz = 50.0;
constexpr double kBandSpanRatio = 320.0;  // 16 kHz / 50 Hz
constexpr double kFloorDb = -60.0;

// The storage is the client information that init handed back, so this is the same state object
// that the host reads through audio_spectrum_state_.
teskar_spectrum_tap_state* stateOf(stand_in::ProcessingTap* tap) {
  return static_cast<teskar_spectrum_tap_state*>(stand_in::processingTapStorage(tap));
}

// Mixes `frames` frames to mono into the ring; false when the buffers hold
// no samples to read (nothing is published then).
bool mixToRing(teskar_spectrum_tap_state& state, const stand_in::AudioBufferList& buffers, std::int64_t frames,
               std::int32_t channels, bool interleaved, std::uint64_t& counter) {
  // Callers must pass at least one channel: the count divides here and again in the frame size
  // below.
  const auto divisor = static_cast<float>(channels);
  if (interleaved) {
    const stand_in::AudioBuffer& buffer = buffers.buffers[0];
    const auto* data = static_cast<const float*>(buffer.data);
    if (!data) return false;
    // Whole frames that the buffer's bytes cover: with 12 channels a frame takes 48 bytes, so
    // 4,800 bytes hold 100 frames. Taking the smaller count keeps the loop inside the buffer when
    // more frames were announced.
    const std::int64_t held = buffer.data_byte_size / (sizeof(float) * static_cast<std::uint32_t>(channels));
    frames = std::min(frames, held);
    for (std::int64_t i = 0; i < frames; ++i) {
      float sum = 0;
      for (std::int32_t c = 0; c < channels; ++c) sum += data[i * channels + c];
      // Relaxed is enough for the samples, because the caller's release store of the counter
      // publishes them together.
      state.ring[counter % kSpectrumRingSamples].store(sum / divisor, std::memory_order_relaxed);
      ++counter;
    }
    return true;
  }
  // Every buffer the list has: one per channel.
  for (std::int64_t i = 0; i < frames; ++i) {
    float sum = 0;
    for (std::uint32_t b = 0; b < buffers.number_buffers; ++b) {
      const stand_in::AudioBuffer& buffer = buffers.buffers[b];
      const auto* data = static_cast<const float*>(buffer.data);
      // A missing or short buffer adds silence for its channel. The divisor stays the full channel
      // count, so the other channels keep their share of the mix.
      if (data && static_cast<std::uint64_t>(i) < buffer.data_byte_size / sizeof(float)) sum += data[i];
    }
    state.ring[counter % kSpectrumRingSamples].store(sum / divisor, std::memory_order_relaxed);
    ++counter;
  }
  return true;
}

}  // namespace

// --- Tap callbacks (audio thread) ------------------------------------------------------------------

void TeskarSpectrumTapInit(stand_in::ProcessingTap*, void* client_info, void** tap_storage_out) {
  *tap_storage_out = client_info;
}

// Runs when the tap itself goes away, which may be later than the host dropping its own reference.
// The host must therefore not delete the state of a tap that was created.
void TeskarSpectrumTapFinalize(stand_in::ProcessingTap* tap) { delete stateOf(tap); }

// Records the format that the process callback needs. Until this has run the channel count is 0,
// and process passes the audio on without writing to the ring.
void TeskarSpectrumTapPrepare(stand_in::ProcessingTap* tap, std::int64_t, const stand_in::AudioStreamFormat* format) {
  teskar_spectrum_tap_state* state = stateOf(tap);
  if (!state || !format) return;
  state->sample_rate.store(format->sample_rate, std::memory_order_release);
  state->channels.store(static_cast<std::int32_t>(format->channels_per_frame), std::memory_order_release);
  const bool planar = (format->format_flags & stand_in::kAudioFormatFlagIsNonInterleaved) != 0;
  state->interleaved.store(planar ? 0 : 1, std::memory_order_release);
}

void TeskarSpectrumTapUnprepare(stand_in::ProcessingTap*) {}

// Pulls the source audio into the caller's buffers, which passes it through unchanged, and then
// copies a mono mix into the ring. Having nothing to mix is no error: the status of the fetch is
// returned either way.
int TeskarSpectrumTapProcess(stand_in::ProcessingTap* tap, std::int64_t frame_count, std::uint32_t,
                             stand_in::AudioBufferList* buffers, std::int64_t* frames_out, std::uint32_t* flags_out) {
  std::int64_t fetched = 0;
  const int status = stand_in::processingTapGetSourceAudio(tap, frame_count, buffers, flags_out, &fetched);
  if (frames_out) *frames_out = fetched;
  if (status != stand_in::kAudioStatusNoError) return status;
  teskar_spectrum_tap_state* state = stateOf(tap);
  const std::int32_t channels = state ? state->channels.load(std::memory_order_acquire) : 0;
  if (channels < 1 || !buffers || buffers->number_buffers == 0 || !buffers->buffers) return status;
  const bool interleaved = state->interleaved.load(std::memory_order_acquire) != 0;
  // The tap is the only writer of the ring and the counter.
  std::uint64_t counter = state->write_counter.load(std::memory_order_relaxed);
  // The counter advanced here is a local copy, so returning early leaves the published count as it
  // was.
  if (!mixToRing(*state, *buffers, fetched, channels, interleaved, counter)) return status;
  // Release pairs with the acquire loads on the main thread: a reader that sees this count also
  // sees the samples stored before it.
  state->write_counter.store(counter, std::memory_order_release);
  return status;
}

// --- Bands ------------------------------------------------------------------------------------------

SpectrumBandBins spectrumBandBins(std::size_t band, double sample_rate) {
  // The width of one bin, for example 48,000 / 2,048 = 23.4375 Hz.
  const double hz_per_bin = sample_rate / static_cast<double>(kSpectrumBlockSamples);
  const double bands = static_cast<double>(kSpectrumBands);
  const double low_hz = kLowestBandHz * std::pow(kBandSpanRatio, static_cast<double>(band) / bands);
  const double high_hz = kLowestBandHz * std::pow(kBandSpanRatio, static_cast<double>(band + 1) / bands);
  // Both edges round outwards, so a narrow band still gets a bin and neighbours may share some. At
  // 48 kHz band 16 runs from 894 to 1,071 Hz, which is 38.2 to 45.7 in bins, and reads 38 to 46.
  const auto lower = static_cast<std::int64_t>(std::trunc(low_hz / hz_per_bin));
  const auto upper = static_cast<std::int64_t>(std::ceil(high_hz / hz_per_bin));
  constexpr auto kLastBin = static_cast<std::int64_t>(kSpectrumBins) - 1;
  SpectrumBandBins bins;
  // Bin 0 is left out because the packed transform keeps the constant part and the half-rate part
  // together there.
  bins.first = std::max<std::int64_t>(lower, 1);
  // Keeps last from falling below first. For a band beyond the array both lie past its end, so
  // callers must test reads before indexing: at 22,050 Hz band 31 starts at bin 1,241.
  bins.last = std::max(std::min(upper, kLastBin), bins.first);
  // Below 26,722 Hz the top bands start beyond the last bin: they read none.
  bins.reads = bins.first <= kLastBin;
  return bins;
}

// Clamps first, so the result always fits a byte. −30 dB gives 30 / 60 × 255 = 127.5, which rounds
// to 128, and +3 dB gives 255.
std::uint8_t spectrumLevelByte(double level_db) {
  const double level = std::clamp(level_db, kFloorDb, 0.0);
  return static_cast<std::uint8_t>(std::round((level - kFloorDb) / -kFloorDb * 255.0));
}

// Takes the strongest bin of a band rather than the sum, so wide upper bands do not read higher
// just for having more bins.
void spectrumBandsFromPower(const float* power, double sample_rate, std::uint8_t* bands) {
  for (std::size_t j = 0; j < kSpectrumBands; ++j) {
    const SpectrumBandBins bins = spectrumBandBins(j, sample_rate);
    if (!bins.reads) {
      bands[j] = 0;
      continue;
    }
    float peak = 0;
    for (std::int64_t k = bins.first; k <= bins.last; ++k) peak = std::max(peak, power[k]);
    // A full-scale sine on a bin centre gives amplitude 1.
    const double amplitude = 2.0 * std::sqrt(static_cast<double>(peak)) / static_cast<double>(kSpectrumBlockSamples);
    // Zero power goes straight to the floor, since the logarithm of 0 is not finite. Half
    // amplitude is about −6.02 dB and gives 229.
    bands[j] = spectrumLevelByte(amplitude > 0 ? 20.0 * std::log10(amplitude) : kFloorDb);
  }
}

const float* spectrumHannWindow() {
  static const std::array<float, kSpectrumBlockSamples> window = [] {
    std::array<float, kSpectrumBlockSamples> w{};
    stand_in::hannWindow(w.data(), w.size(), stand_in::kHannDenorm);
    return w;
  }();
  return window.data();
}

// --- Host side ----------------------------------------------------------------------------------------

bool TeskarAppKitHost::anyHostWindowVisibleOnGlass() const {
  // One visible window is enough. Empty entries are skipped, and a host without windows counts as
  // not visible.
  return std::any_of(windows_.begin(), windows_.end(), [](const auto& entry) {
    return entry.second && (entry.second->occlusionState() & stand_in::kWindowOcclusionStateVisible) != 0;
  });
}

// The tap needs the item's audio tracks, which load asynchronously. The completion hops to the
// main thread before touching the audio fields, and holds host and item weakly so that a pending
// load keeps neither alive.
void TeskarAudio::installSpectrumTap(const std::shared_ptr<stand_in::PlayerItem>& item) {
  std::weak_ptr<TeskarAppKitHost> weak = weakHost();
  std::weak_ptr<stand_in::PlayerItem> weak_item = item;
  stand_in::World* main = &world();
  item->asset()->loadTracksAsynchronously([weak, weak_item, main] {
    main->dispatchAsyncMain([weak, weak_item] {
      auto host = weak.lock();
      if (!host || host->didShutdown()) return;
      TeskarAudio& audio = host->audio();
      auto current = weak_item.lock();
      // A late completion for a replaced item does nothing.
      if (!current || current != audio.audio_item_) return;
      if (current->asset()->tracksStatus() != stand_in::KeyValueStatus::loaded) return;
      audio.attachSpectrumTap(*current);
    });
  });
}

// Builds the tap and its state, hangs them on the item's first audio track and resets the
// freshness fields. Without an audio track the item plays on with no spectrum.
void TeskarAudio::attachSpectrumTap(stand_in::PlayerItem& item) {
  const std::vector<stand_in::AssetTrack> tracks = item.asset()->tracksWithMediaType(stand_in::kMediaTypeAudio);
  if (tracks.empty()) return;
  auto* state = new teskar_spectrum_tap_state();
  stand_in::ProcessingTapCallbacks callbacks;
  callbacks.version = stand_in::kProcessingTapCallbacksVersion0;
  // Init stores this pointer as the tap's storage, which is how the callbacks find the state.
  callbacks.client_info = state;
  callbacks.init = TeskarSpectrumTapInit;
  callbacks.finalize = TeskarSpectrumTapFinalize;
  callbacks.prepare = TeskarSpectrumTapPrepare;
  callbacks.unprepare = TeskarSpectrumTapUnprepare;
  callbacks.process = TeskarSpectrumTapProcess;
  stand_in::TapRef tap;
  const int status = stand_in::createProcessingTap(callbacks, stand_in::kProcessingTapCreationFlagPreEffects, &tap);
  if (status != stand_in::kAudioStatusNoError || !tap) {
    delete state;
    return;
  }
  auto mix = std::make_shared<stand_in::AudioMix>();
  mix->input_parameters.push_back(stand_in::AudioMixInputParameters{tracks.front().track_id, tap});
  item.setAudioMix(std::move(mix));
  audio_spectrum_tap_ = std::move(tap);
  audio_spectrum_state_ = state;
  // A new state counts from 0, so a count remembered from an earlier tap would be compared with
  // the wrong samples.
  audio_spectrum_last_written_ = 0;
  audio_spectrum_fresh_known_ = false;
}

// Must run while audio_item_ still names the item that carries the mix, or that item would keep
// its tap.
void TeskarAudio::tearDownSpectrumTap() {
  stopSpectrumTimer();
  if (audio_item_) audio_item_->setAudioMix(nullptr);
  // The state outlives every reader: forget it before the tap goes; the
  // tap's finalize frees it once the framework lets the tap go.
  audio_spectrum_state_ = nullptr;
  audio_spectrum_last_written_ = 0;
  audio_spectrum_fresh_known_ = false;
  audio_spectrum_tap_.reset();
}

void TeskarAudio::stopSpectrumTimer() {
  if (!audio_spectrum_timer_) return;
  audio_spectrum_timer_->invalidate();
  audio_spectrum_timer_.reset();
}

// One tick: checks that audio is playing and samples flow, analyses the newest block and sends one
// record. A tick that fails a check sends nothing, and the timer keeps running unless the player
// is gone.
void TeskarAudio::spectrumTimerFired() {
  if (!audio_player_) {
    stopSpectrumTimer();
    return;
  }
  if (!audio_spectrum_state_ || !(audio_player_->rate() > 0)) return;
  // Buffering holds back the spectrum for streamed sources; a local file ignores the flag.
  if (!audio_source_is_local_ && audio_buffering_) return;
  // Freshness is counted while every window is hidden too, so a window shown
  // again gets no picture of samples that stopped meanwhile.
  const bool fresh = spectrumSamplesFresh();
  if (!fresh || !host_.anyHostWindowVisibleOnGlass()) return;
  std::uint8_t bands[kSpectrumBands] = {};
  if (!analyseSpectrum(bands)) return;
  TeskarAppKitEvent event{};
  event.audio_kind = static_cast<std::int32_t>(AudioEventKind::spectrum);
  event.audio_position_ms = audioMillisecondsFromSeconds(TeskarSecondsFromCMTime(audio_player_->currentTime()));
  event.audio_duration_ms = audioMillisecondsFromSeconds(TeskarSecondsFromCMTime(audio_item_->duration()));
  event.audio_playing = 1;
  event.audio_buffering = 0;
  std::copy(std::begin(bands), std::end(bands), event.spectrum);
  emitRecord(event);
}

// Compares the written count with the one from the last tick that saw new samples. The caller must
// have checked that the state exists.
bool TeskarAudio::spectrumSamplesFresh() {
  const std::uint64_t now = world().nowNs();
  const std::uint64_t written = audio_spectrum_state_->write_counter.load(std::memory_order_acquire);
  // Returns before noting the count, so the tick that first finds a whole block treats it as new.
  if (written < kSpectrumBlockSamples) return false;
  if (written == audio_spectrum_last_written_) {
    // Samples stopped: repeat the picture for a quarter of a second at most
    // (on the monotonic clock).
    return audio_spectrum_fresh_known_ && now - audio_spectrum_fresh_ns_ <= kAudioSpectrumFreshnessNs;
  }
  // With ticks 40 ms apart, samples last seen at time t are repeated up to t + 240 ms and refused
  // at t + 280 ms.
  audio_spectrum_last_written_ = written;
  audio_spectrum_fresh_ns_ = now;
  audio_spectrum_fresh_known_ = true;
  return true;
}

bool TeskarAudio::analyseSpectrum(std::uint8_t* bands) {
  teskar_spectrum_tap_state& state = *audio_spectrum_state_;
  // Created on first use and then kept. After a failure the pointer stays null, so the next
  // analysis tries again.
  if (!audio_spectrum_fft_) audio_spectrum_fft_ = stand_in::createFftSetup(kSpectrumLog2n, stand_in::kFftRadix2);
  if (!audio_spectrum_fft_) return false;
  const float* window = spectrumHannWindow();

  const std::uint64_t end = state.write_counter.load(std::memory_order_acquire);
  if (end < kSpectrumBlockSamples) return false;
  const double sample_rate = state.sample_rate.load(std::memory_order_acquire);
  if (!(sample_rate > 0)) return false;
  // Oldest first. A writer more than 6,144 samples ahead may tear the block.
  for (std::size_t i = 0; i < kSpectrumBlockSamples; ++i) {
    // With 10,000 samples written the block is samples 7,952 to 9,999: it starts at index 7,952,
    // wraps after 8,191 and ends at 1,807.
    spectrum_block_[i] = state.ring[(end - kSpectrumBlockSamples + i) % kSpectrumRingSamples].load(
        std::memory_order_relaxed);
  }
  stand_in::vmul(spectrum_block_.data(), window, spectrum_block_.data(), kSpectrumBlockSamples);
  stand_in::SplitComplex split{spectrum_real_.data(), spectrum_imag_.data()};
  // Packs the 2,048 real samples as 1,024 pairs, even ones in the real part and odd ones in the
  // imaginary part, as the in-place real transform expects.
  stand_in::ctoz(spectrum_block_.data(), split, kSpectrumBins);
  stand_in::fftZrip(audio_spectrum_fft_, split, kSpectrumLog2n, stand_in::kFftDirectionForward);
  stand_in::zvmags(split, spectrum_power_.data(), kSpectrumBins);
  spectrumBandsFromPower(spectrum_power_.data(), sample_rate, bands);
  return true;
}

}  // namespace teskar
