/*
 * Times the path from samples to display bands, with the transform's setup and buffers made once
 * outside the timed loop so that only the per-block work counts.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "teskar/host/macos/audio_host.hpp"

// One spectrum analysis of the host's 0.04 s tick: window, packed real FFT,
// squared magnitudes and the 32 bands of a 2,048-sample block.
static void BM_SpectrumBlock(benchmark::State& state) {
  using namespace teskar;
  stand_in::FftSetup* setup = stand_in::createFftSetup(kSpectrumLog2n, stand_in::kFftRadix2);
  const float* window = spectrumHannWindow();
  std::vector<float> samples(kSpectrumBlockSamples);
  // At 48,000 samples a second, 0.1 radians a sample is a tone of about 764 Hz.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::sin(0.1f * static_cast<float>(i));
  std::vector<float> block(kSpectrumBlockSamples), re(kSpectrumBins), im(kSpectrumBins), power(kSpectrumBins);
  std::uint8_t bands[kSpectrumBands];
  for (auto _ : state) {
    // Writes to a separate block, so each round starts from the same samples; the transform
    // overwrites `re` and `im`, which ctoz refills.
    stand_in::vmul(samples.data(), window, block.data(), kSpectrumBlockSamples);
    stand_in::SplitComplex split{re.data(), im.data()};
    stand_in::ctoz(block.data(), split, kSpectrumBins);
    stand_in::fftZrip(setup, split, kSpectrumLog2n, stand_in::kFftDirectionForward);
    stand_in::zvmags(split, power.data(), kSpectrumBins);
    spectrumBandsFromPower(power.data(), 48'000, bands);
    benchmark::DoNotOptimize(bands);
  }
  stand_in::destroyFftSetup(setup);
}
BENCHMARK(BM_SpectrumBlock);
