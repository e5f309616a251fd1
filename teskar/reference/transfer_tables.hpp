#pragma once

// sRGB transfer: the two conversion functions and their lookup tables,
// filled once per process on first use (thread-safe) and then only read.
namespace teskar {

inline constexpr int kSrgbToLinearEntries = 256;
inline constexpr int kLinearToSrgbEntries = 4096;

// decode(v) = ((v + 0.055) / 1.055)^2.4 above 0.04045, else v / 12.92.
float srgbDecode(float v);
// encode(v) = 1.055 · v^(1/2.4) − 0.055 above 0.0031308, else 12.92 · v.
float srgbEncode(float v);

struct TransferTables {
  float srgb_to_linear[kSrgbToLinearEntries];  // entry i: decode(i / 255)
  float linear_to_srgb[kLinearToSrgbEntries];  // entry i: encode(i / 4095)
};

// Fills the tables when they are not filled yet and answers them.
const TransferTables& ensureTransferTables();

}  // namespace teskar
