/*
 * Converts channel values between sRGB and linear light by formula, and samples both formulas once
 * into tables so that later conversions can be lookups. For example, srgbDecode(0.5) is about
 * 0.214.
 */
#include "teskar/reference/transfer_tables.hpp"

#include <cmath>

#include "teskar/vector/geometry.hpp"

namespace teskar {
namespace {

TransferTables fillTables() {
  TransferTables tables;
  for (int i = 0; i < kSrgbToLinearEntries; ++i) {
    tables.srgb_to_linear[i] = srgbDecode(clampUnit(static_cast<float>(i) / 255.0f));
  }
  for (int i = 0; i < kLinearToSrgbEntries; ++i) {
    tables.linear_to_srgb[i] = srgbEncode(clampUnit(static_cast<float>(i) / 4095.0f));
  }
  return tables;
}

}  // namespace

float srgbDecode(float v) { return v > 0.04045f ? std::pow((v + 0.055f) / 1.055f, 2.4f) : v / 12.92f; }

float srgbEncode(float v) {
  constexpr float kExponent = static_cast<float>(1.0 / 2.4);
  return v > 0.0031308f ? 1.055f * std::pow(v, kExponent) - 0.055f : 12.92f * v;
}

const TransferTables& ensureTransferTables() {
  // Initialising a function-local static makes concurrent first callers wait until the tables are
  // complete.
  static const TransferTables tables = fillTables();
  return tables;
}

}  // namespace teskar
