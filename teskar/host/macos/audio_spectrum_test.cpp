#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>

#include "teskar/host/macos/audio_fixture.hpp"
#include "teskar/host/macos/stand_in/window.hpp"

namespace teskar {
namespace {

constexpr stand_in::MediaTime k60Seconds{60'000, 1'000, stand_in::kMediaTimeFlagValid};

TEST(SpectrumBands, BinsOfABandFollowTheSampleRate) {
  struct Case {
    double rate;
    std::size_t band;
    std::int64_t first;
    std::int64_t last;
  };
  const Case cases[] = {
      {48'000, 0, 2, 3},     {48'000, 1, 2, 4},     {48'000, 15, 31, 39},
      {48'000, 16, 38, 46},  {48'000, 31, 570, 683}, {44'100, 31, 620, 744},
      {8'000, 0, 12, 16},
  };
  for (const Case& c : cases) {
    const SpectrumBandBins bins = spectrumBandBins(c.band, c.rate);
    EXPECT_TRUE(bins.reads) << c.rate << " band " << c.band;
    EXPECT_EQ(bins.first, c.first) << c.rate << " band " << c.band;
    EXPECT_EQ(bins.last, c.last) << c.rate << " band " << c.band;
  }
}

TEST(SpectrumBands, LevelsMapOntoBytes) {
  const std::pair<double, int> cases[] = {{-30, 128}, {-6, 230}, {0, 255}, {3, 255}, {-60, 0}, {-90, 0}};
  for (auto [level, byte] : cases) EXPECT_EQ(spectrumLevelByte(level), byte) << level;
}

// Below 26,722 Hz the top bands would start past the 1,024 power values: they
// read no bin and give 0. The power array is exactly 1,024 values long, so a
// read past it is caught by the sanitizer build.
TEST(SpectrumBands, BandsAboveTheLastBinReadNothing) {
  auto power = std::make_unique<float[]>(kSpectrumBins);
  for (std::size_t k = 0; k < kSpectrumBins; ++k) power[k] = 1e12f;  // far above full scale
  for (double rate : {22'050.0, 8'000.0}) {
    std::uint8_t bands[kSpectrumBands] = {};
    spectrumBandsFromPower(power.get(), rate, bands);
    for (std::size_t j = 0; j < kSpectrumBands; ++j) {
      const SpectrumBandBins bins = spectrumBandBins(j, rate);
      EXPECT_EQ(bins.reads, bins.first <= 1023) << rate << " band " << j;
      if (bins.reads) {
        EXPECT_LE(bins.last, 1023) << rate << " band " << j;
      }
      EXPECT_EQ(bands[j], bins.reads ? 255 : 0) << rate << " band " << j;
    }
  }
  EXPECT_FALSE(spectrumBandBins(31, 22'050).reads);
  EXPECT_TRUE(spectrumBandBins(31, 26'723).reads);
  EXPECT_FALSE(spectrumBandBins(31, 26'721).reads);
}

TEST(SpectrumWindow, IsThePeriodicHannWindow) {
  const float* w = spectrumHannWindow();
  EXPECT_EQ(w, spectrumHannWindow());  // one process-wide window
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_FLOAT_EQ(w[1024], 1.0f);
  EXPECT_FLOAT_EQ(w[512], 0.5f);
  EXPECT_FLOAT_EQ(w[1], w[2047]);
}

// A playing 60 s file on the host, its tap attached.
struct Spectrum : AudioHost {
  void SetUp() override {
    start();
    ASSERT_EQ(load(writeFile("a.mp3", kMp3Bytes)), 0);
    ASSERT_TRUE(fn.audioPlay(handle));
    item().becomeReady(k60Seconds);
    playing_since_ms = nowMs();
    runFor(1);
    ASSERT_NE(audio().spectrumState(), nullptr);
    recorder.clear();
  }
  void feed(stand_in::ToneFeed tone) { stand_in::scheduleToneFeed(world, host().audio().item(), tone); }
  std::vector<std::array<std::uint8_t, kSpectrumBands>> spectra() const {
    std::vector<std::array<std::uint8_t, kSpectrumBands>> out;
    for (const auto& r : audioRecords(true)) {
      if (r.audio_kind != static_cast<int>(AudioEventKind::spectrum)) continue;
      std::array<std::uint8_t, kSpectrumBands> bands{};
      std::copy(std::begin(r.spectrum), std::end(r.spectrum), bands.begin());
      out.push_back(bands);
    }
    return out;
  }
  std::uint64_t playing_since_ms = 0;
};

TEST_F(Spectrum, AFullScaleSineOnABinCentreFillsItsBand) {
  feed({48'000, 2, false, 937.5, 1.0f, 500'000'000});  // bin 40
  runFor(400);
  const auto all = spectra();
  ASSERT_FALSE(all.empty());
  const auto& bands = all.back();
  for (std::size_t j = 0; j < kSpectrumBands; ++j) {
    const int expected = j == 16 ? 255 : j == 15 ? 229 : 0;
    EXPECT_EQ(bands[j], expected) << "band " << j;
  }
  const RecordedEvent& last = recorder.events().back();
  EXPECT_EQ(last.record.audio_kind, 4);
  EXPECT_EQ(last.record.audio_playing, 1);
  EXPECT_EQ(last.record.audio_buffering, 0);
  EXPECT_EQ(last.record.audio_duration_ms, 60'000u);
  EXPECT_EQ(last.record.audio_position_ms, last.at_ns / 1'000'000 - playing_since_ms);
}

// A full-scale 1,500 Hz sine (bin 64) in each of 12 channels fills band 18
// whether the channels come interleaved or each in its own buffer.
TEST_F(Spectrum, TwelveChannelsFillTheirBandInEitherLayout) {
  for (bool planar : {false, true}) {
    recorder.clear();
    feed({48'000, 12, planar, 1500, 1.0f, 300'000'000});
    runFor(300);
    const auto all = spectra();
    ASSERT_FALSE(all.empty()) << "planar " << planar;
    EXPECT_EQ(all.back()[18], 255) << "planar " << planar;
    runFor(400);  // the feed's samples go stale before the next layout
  }
}

TEST_F(Spectrum, SilenceGivesZeros) {
  feed({44'100, 1, true, 0, 0.0f, 300'000'000});
  runFor(300);
  const auto all = spectra();
  ASSERT_FALSE(all.empty());
  for (const auto& bands : all) EXPECT_EQ(bands, (std::array<std::uint8_t, kSpectrumBands>{}));
}

TEST_F(Spectrum, RecordsNeedSamplesAndStopSoonAfterThem) {
  // 2,048 samples at 48 kHz arrive with the fifth 10 ms chunk (at 40 ms).
  const std::uint64_t start = nowMs();
  feed({48'000, 1, false, 1000, 0.5f, 1'000'000'000});
  runFor(2000);
  const auto times = spectrumTimesMs();
  ASSERT_FALSE(times.empty());
  EXPECT_GE(times.front(), start + 40);
  EXPECT_LE(times.front(), start + 80);
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_EQ(times[i] - times[i - 1], 40u);
  // The feed ends at 1 s (its last chunk at 990 ms); repeats for at most 0.25 s.
  EXPECT_GT(times.back(), start + 990);
  EXPECT_LE(times.back(), start + 990 + 250);
}

TEST_F(Spectrum, TheFirstRecordWaitsForAWholeBlock) {
  const stand_in::AudioStreamFormat mono{48'000, stand_in::kAudioFormatFlagIsFloat, 1, 32};
  const std::vector<float> samples(kSpectrumBlockSamples, 0.25f);
  ASSERT_TRUE(item().feedTap(mono, samples.data(), kSpectrumBlockSamples - 1));
  runFor(100);
  EXPECT_TRUE(spectrumTimesMs().empty());
  ASSERT_TRUE(item().feedTap(mono, samples.data(), 1));
  runFor(40);
  EXPECT_EQ(spectrumTimesMs().size(), 1u);
}

TEST_F(Spectrum, PausedOrHiddenSendsNoSpectrum) {
  feed({48'000, 1, false, 1000, 0.5f, 3'000'000'000});
  runFor(300);
  ASSERT_FALSE(spectrumTimesMs().empty());

  ASSERT_TRUE(fn.audioPause(handle));
  recorder.clear();
  runFor(500);
  EXPECT_TRUE(audioRecords(true).empty());
  ASSERT_TRUE(fn.audioPlay(handle));
  const std::uint64_t resumed = nowMs();
  runFor(100);
  ASSERT_FALSE(spectrumTimesMs().empty());
  EXPECT_LE(spectrumTimesMs().front(), resumed + 40);

  // Every window occluded: updates go on, the spectrum stops.
  for (const auto& window : world.windows()) window->setOccluded(true);
  recorder.clear();
  runFor(1000);
  EXPECT_TRUE(spectrumTimesMs().empty());
  EXPECT_EQ(audioRecords().size(), 2u);
  world.windows().front()->setOccluded(false);
  runFor(100);
  EXPECT_FALSE(spectrumTimesMs().empty());
}

// Samples that stopped while every window was hidden give no picture once a
// window shows again: freshness is counted while hidden too.
TEST_F(Spectrum, SamplesThatStoppedWhileHiddenStayStale) {
  const std::uint64_t start = nowMs();
  feed({48'000, 1, false, 1000, 0.5f, 110'000'000});
  runFor(5);
  for (const auto& window : world.windows()) window->setOccluded(true);
  runFor(595);
  EXPECT_TRUE(spectrumTimesMs().empty());
  world.windows().front()->setOccluded(false);
  runFor(600);
  for (std::uint64_t at : spectrumTimesMs()) EXPECT_LE(at, start + 110 + 250) << "a record at " << at - start;
  EXPECT_TRUE(spectrumTimesMs().empty());
}

// The tap writes the ring on an audio thread of its own while the main
// thread's ticks read it (run under the sanitizers). 480 frames hold 15
// whole periods of 1,500 Hz, so the feeds join into one steady sine.
TEST_F(Spectrum, TheTapWritesWhileTheMainThreadReads) {
  const stand_in::TapRef tap = item().audioMix()->input_parameters.at(0).audio_tap_processor;
  ASSERT_NE(tap, nullptr);
  const stand_in::AudioStreamFormat format{48'000, stand_in::kAudioFormatFlagIsFloat, 2, 32};
  std::vector<float> frames;
  for (int i = 0; i < 480; ++i) {
    const auto value = static_cast<float>(std::sin(2.0 * std::numbers::pi * 1500.0 * i / 48'000.0));
    frames.insert(frames.end(), {value, value});
  }
  constexpr int kFeeds = 600;
  std::atomic<bool> done{false};
  std::thread audio_thread([&] {
    for (int i = 0; i < kFeeds; ++i) tap->feed(format, frames.data(), 480);
    done.store(true);
  });
  // Ticks on the virtual clock, each once the writer has written more since
  // the last (at most 600 ticks, well within the item's 60 s), so reads
  // meet writes however the threads are scheduled; and one after the last.
  const teskar_spectrum_tap_state* state = audio().spectrumState();  // made at set-up
  std::uint64_t seen = 0;
  while (!done.load()) {
    std::uint64_t written = state->write_counter.load();
    while (written == seen && !done.load()) {
      std::this_thread::yield();
      written = state->write_counter.load();
    }
    seen = written;
    runFor(40);
  }
  audio_thread.join();
  runFor(40);
  ASSERT_NE(audio().spectrumState(), nullptr);
  EXPECT_EQ(audio().spectrumState()->write_counter.load(), std::uint64_t{kFeeds} * 480);
  const auto all = spectra();
  ASSERT_FALSE(all.empty());
  // A block the writer overtook while it was copied may be torn; the others
  // show the tone at full scale.
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const auto& bands) { return bands[18] == 255; }));
}

TEST_F(Spectrum, NoSpectrumWithoutAnFftSetUp) {
  stand_in::setFftSetupCreationFails(true);
  feed({48'000, 1, false, 1000, 0.5f, 500'000'000});
  runFor(500);
  stand_in::setFftSetupCreationFails(false);
  EXPECT_TRUE(spectrumTimesMs().empty());
  EXPECT_FALSE(audio().hasFftSetup());
  runFor(100);
  EXPECT_TRUE(audio().hasFftSetup());
}

TEST_F(AudioHost, AnItemWithoutAudioTracksGetsNoTap) {
  start();
  ASSERT_EQ(load(writeFile("a.mp3", kMp3Bytes)), 0);
  item().asset()->setTrackLoading(0, false);
  runFor(10);
  EXPECT_EQ(audio().spectrumState(), nullptr);
  EXPECT_EQ(item().audioMix(), nullptr);

  ASSERT_EQ(load(writeFile("b.mp3", kMp3Bytes)), 0);
  item().asset()->setTrackLoading(1, true);
  runFor(10);
  EXPECT_EQ(audio().spectrumState(), nullptr);

  // A completion for an item already replaced does nothing.
  ASSERT_EQ(load(writeFile("c.mp3", kMp3Bytes)), 0);
  std::weak_ptr<stand_in::PlayerItem> first = host().audio().item();
  ASSERT_EQ(load(writeFile("d.mp3", kMp3Bytes)), 0);
  runFor(10);
  EXPECT_TRUE(first.expired());
  ASSERT_NE(item().audioMix(), nullptr);
  ASSERT_EQ(item().audioMix()->input_parameters.size(), 1u);
  const auto& tap = item().audioMix()->input_parameters[0].audio_tap_processor;
  ASSERT_NE(tap, nullptr);
  EXPECT_EQ(tap->creationFlags(), stand_in::kProcessingTapCreationFlagPreEffects);
}

// The tap's ring, read directly: interleaved and planar buffers of the same
// sound mix to the same mono samples, also with more channels than a small
// fixed buffer list would hold (the platform's list has one buffer per
// channel).
TEST_F(AudioHost, InterleavedAndPlanarBuffersMixAlike) {
  start();
  for (std::uint32_t channels : {2u, 12u}) {
    std::vector<std::vector<float>> rings;
    for (bool planar : {false, true}) {
      ASSERT_EQ(load(writeFile("a.mp3", kMp3Bytes)), 0);
      runFor(1);
      const teskar_spectrum_tap_state* state = audio().spectrumState();
      ASSERT_NE(state, nullptr);
      stand_in::AudioStreamFormat format;
      format.sample_rate = 44'100;
      format.channels_per_frame = channels;
      format.format_flags =
          stand_in::kAudioFormatFlagIsFloat | (planar ? stand_in::kAudioFormatFlagIsNonInterleaved : 0);
      // Channel 0 a ramp, every other channel c the constant -c / 8.
      std::vector<float> frames;
      for (int i = 0; i < 300; ++i) {
        frames.push_back(static_cast<float>(i) / 300.0f);
        for (std::uint32_t c = 1; c < channels; ++c) frames.push_back(-static_cast<float>(c) / 8.0f);
      }
      ASSERT_TRUE(item().feedTap(format, frames.data(), 300));
      EXPECT_EQ(state->write_counter.load(), 300u);
      EXPECT_EQ(state->sample_rate.load(), 44'100.0);
      EXPECT_EQ(state->channels.load(), static_cast<std::int32_t>(channels));
      EXPECT_EQ(state->interleaved.load(), planar ? 0 : 1);
      std::vector<float> ring;
      for (int i = 0; i < 300; ++i) ring.push_back(state->ring[i].load());
      float others = 0;
      for (std::uint32_t c = 1; c < channels; ++c) others -= static_cast<float>(c) / 8.0f;
      EXPECT_FLOAT_EQ(ring[150], (0.5f + others) / static_cast<float>(channels)) << channels << " planar " << planar;
      rings.push_back(ring);
    }
    EXPECT_EQ(rings[0], rings[1]) << channels << " channels";
  }
}

TEST_F(AudioHost, TheRingWrapsAndTheCounterKeepsCounting) {
  start();
  ASSERT_EQ(load(writeFile("a.mp3", kMp3Bytes)), 0);
  runFor(1);
  const teskar_spectrum_tap_state* state = audio().spectrumState();
  ASSERT_NE(state, nullptr);
  stand_in::AudioStreamFormat format{48'000, stand_in::kAudioFormatFlagIsFloat, 1, 32};
  std::vector<float> samples(5000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i);
  ASSERT_TRUE(item().feedTap(format, samples.data(), 5000));
  ASSERT_TRUE(item().feedTap(format, samples.data(), 5000));
  EXPECT_EQ(state->write_counter.load(), 10'000u);
  // Sample 9,999 (the second feed's 4,999) sits at 9,999 mod 8,192.
  EXPECT_EQ(state->ring[9'999 % kSpectrumRingSamples].load(), 4999.0f);
  EXPECT_EQ(state->ring[5'000].load(), 0.0f);
}

}  // namespace
}  // namespace teskar
