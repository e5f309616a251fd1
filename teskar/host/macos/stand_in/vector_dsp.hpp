#pragma once

// The stand-in's vector signal-processing routines: FFT set-ups, a packed
// forward real FFT, the Hann window, element-wise multiply, even/odd packing
// and squared magnitudes.
//
// The packed real FFT of N = 2^log2n real samples x works on N/2 complex
// values (the even samples as real parts, the odd samples as imaginary
// parts) and leaves, in place, twice the plain DFT X of x:
//   realp[0] = 2·X[0] (DC), imagp[0] = 2·X[N/2] (Nyquist),
//   realp[k] + i·imagp[k] = 2·X[k] for k = 1 .. N/2 − 1.
//
// Faces: the host calls the functions; tests can make the creation of a
// set-up fail (inject) and count the set-ups alive (observe).
#include <cstddef>
#include <cstdint>

namespace teskar::stand_in {

inline constexpr int kFftRadix2 = 0;
inline constexpr int kFftDirectionForward = 1;
// Hann window flags: the plain (denormalised) window, whole length.
inline constexpr int kHannDenorm = 0;

// Largest transform a set-up can serve: 2^20 points.
inline constexpr std::uint32_t kFftMaxLog2n = 20;

struct FftSetup;

struct SplitComplex {
  float* realp;
  float* imagp;
};

// A set-up for transforms of up to 2^log2n points; null when log2n is 0 or
// above kFftMaxLog2n, the radix is not kFftRadix2, or creation is made to fail.
FftSetup* createFftSetup(std::uint32_t log2n, int radix);
void destroyFftSetup(FftSetup* setup);

// Packed forward real FFT of 2^log2n points in place (see above). Does
// nothing when the set-up is too small or the direction is not forward.
void fftZrip(const FftSetup* setup, SplitComplex& data, std::uint32_t log2n, int direction);

// w[n] = 0.5·(1 − cos(2πn / length)) for n = 0 .. length − 1.
void hannWindow(float* out, std::size_t length, int flags);
// out[i] = a[i] · b[i].
void vmul(const float* a, const float* b, float* out, std::size_t count);
// Packs 2·count interleaved values as count complex values: realp[i] =
// in[2i], imagp[i] = in[2i + 1].
void ctoz(const float* in, SplitComplex& out, std::size_t count);
// out[i] = realp[i]² + imagp[i]².
void zvmags(const SplitComplex& in, float* out, std::size_t count);

// Inject face: while set, createFftSetup answers null.
void setFftSetupCreationFails(bool fails);
// Observe face: set-ups created and not yet destroyed.
std::int64_t liveFftSetupCount();

}  // namespace teskar::stand_in
