#include "teskar/host/macos/stand_in/vector_dsp.hpp"

#include <atomic>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace teskar::stand_in {

// Twiddles e^(−2πi·t / 2^log2n) for t below 2^(log2n − 1); smaller transforms
// take every s-th entry.
struct FftSetup {
  std::uint32_t log2n = 0;
  std::vector<float> cos_table;
  std::vector<float> sin_table;  // sin of the negative angle
};

namespace {

std::atomic<bool> gCreationFails{false};
std::atomic<std::int64_t> gLiveSetups{0};

std::size_t reverseBits(std::size_t value, std::uint32_t bits) {
  std::size_t out = 0;
  for (std::uint32_t b = 0; b < bits; ++b) {
    out = (out << 1) | (value & 1);
    value >>= 1;
  }
  return out;
}

// In-place forward complex FFT of 2^log2m points (radix 2, decimation in time).
void complexForward(const FftSetup& setup, float* re, float* im, std::uint32_t log2m) {
  const std::size_t m = std::size_t{1} << log2m;
  for (std::size_t i = 0; i < m; ++i) {
    const std::size_t j = reverseBits(i, log2m);
    if (j > i) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  for (std::size_t half = 1; half < m; half <<= 1) {
    // Twiddle e^(−2πi·t / (2·half)) is table entry t · (table length · 2 / (2·half)).
    const std::size_t stride = (std::size_t{1} << setup.log2n) / (2 * half);
    for (std::size_t start = 0; start < m; start += 2 * half) {
      for (std::size_t t = 0; t < half; ++t) {
        const float wr = setup.cos_table[t * stride];
        const float wi = setup.sin_table[t * stride];
        const std::size_t a = start + t;
        const std::size_t b = a + half;
        const float br = re[b] * wr - im[b] * wi;
        const float bi = re[b] * wi + im[b] * wr;
        re[b] = re[a] - br;
        im[b] = im[a] - bi;
        re[a] = re[a] + br;
        im[a] = im[a] + bi;
      }
    }
  }
}

}  // namespace

FftSetup* createFftSetup(std::uint32_t log2n, int radix) {
  if (gCreationFails.load() || radix != kFftRadix2 || log2n == 0 || log2n > kFftMaxLog2n) return nullptr;
  auto* setup = new FftSetup;
  setup->log2n = log2n;
  const std::size_t n = std::size_t{1} << log2n;
  setup->cos_table.resize(n / 2);
  setup->sin_table.resize(n / 2);
  for (std::size_t t = 0; t < n / 2; ++t) {
    const double angle = -2.0 * std::numbers::pi * static_cast<double>(t) / static_cast<double>(n);
    setup->cos_table[t] = static_cast<float>(std::cos(angle));
    setup->sin_table[t] = static_cast<float>(std::sin(angle));
  }
  gLiveSetups.fetch_add(1);
  return setup;
}

void destroyFftSetup(FftSetup* setup) {
  if (!setup) return;
  delete setup;
  gLiveSetups.fetch_sub(1);
}

void fftZrip(const FftSetup* setup, SplitComplex& data, std::uint32_t log2n, int direction) {
  if (!setup || direction != kFftDirectionForward || log2n < 1 || log2n > setup->log2n) return;
  float* re = data.realp;
  float* im = data.imagp;
  const std::size_t m = std::size_t{1} << (log2n - 1);  // complex points
  if (log2n > 1) complexForward(*setup, re, im, log2n - 1);
  // Z = FFT of z[n] = x[2n] + i·x[2n+1]. With A = Z[k], B = conj(Z[m−k]),
  // S = A + B, D = A − B, T = i·W^k·D (W = e^(−2πi/N)):
  // 2·X[k] = S − T and 2·X[m−k] = conj(S + T).
  const std::size_t stride = std::size_t{1} << (setup->log2n - log2n);
  for (std::size_t k = 1; k <= m / 2; ++k) {
    const std::size_t j = m - k;
    const float sr = re[k] + re[j];
    const float si = im[k] - im[j];
    const float dr = re[k] - re[j];
    const float di = im[k] + im[j];
    const float wr = setup->cos_table[k * stride];
    const float wi = setup->sin_table[k * stride];
    // T = i·(W·D) = i·((wr·dr − wi·di) + i·(wr·di + wi·dr))
    const float tr = -(wr * di + wi * dr);
    const float ti = wr * dr - wi * di;
    re[k] = sr - tr;
    im[k] = si - ti;
    if (j != k) {
      re[j] = sr + tr;
      im[j] = -(si + ti);
    }
  }
  // DC and Nyquist from Z[0]: X[0] = Re + Im, X[N/2] = Re − Im.
  const float r0 = re[0];
  const float i0 = im[0];
  re[0] = 2.0f * (r0 + i0);
  im[0] = 2.0f * (r0 - i0);
}

void hannWindow(float* out, std::size_t length, int) {
  for (std::size_t n = 0; n < length; ++n) {
    const double angle = 2.0 * std::numbers::pi * static_cast<double>(n) / static_cast<double>(length);
    out[n] = static_cast<float>(0.5 * (1.0 - std::cos(angle)));
  }
}

void vmul(const float* a, const float* b, float* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out[i] = a[i] * b[i];
}

void ctoz(const float* in, SplitComplex& out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    out.realp[i] = in[2 * i];
    out.imagp[i] = in[2 * i + 1];
  }
}

void zvmags(const SplitComplex& in, float* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out[i] = in.realp[i] * in.realp[i] + in.imagp[i] * in.imagp[i];
}

void setFftSetupCreationFails(bool fails) { gCreationFails.store(fails); }

std::int64_t liveFftSetupCount() { return gLiveSetups.load(); }

}  // namespace teskar::stand_in
