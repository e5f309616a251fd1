#include "teskar/host/macos/surface/gpu_debug_checks.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace teskar {
namespace {

constexpr std::uint64_t kSummaryEvery = 30;
constexpr std::uint64_t kShotEvery = 30;

bool keptInShotName(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

bool isContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

std::string lineOf(const char* text, int n, std::size_t capacity) {
  return std::string(text, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(capacity) - 1)));
}

}  // namespace

std::optional<PixelPosition> firstDifferingPixel(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                                                 std::uint64_t width) {
  const auto [at_a, at_b] = std::ranges::mismatch(a, b);
  if (at_a == a.end() && at_b == b.end()) return std::nullopt;
  const auto pixel = static_cast<std::uint64_t>(at_a - a.begin()) / 4;
  if (width == 0) return PixelPosition{0, 0};
  return PixelPosition{pixel % width, pixel / width};
}

PixelComparison comparePixelBuffers(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                                    std::uint64_t width) {
  PixelComparison out;
  const std::size_t pixels = std::min(a.size(), b.size()) / 4;
  for (std::size_t p = 0; p < pixels; ++p) {
    std::uint64_t delta = 0;
    for (std::size_t c = 0; c < 4; ++c) {
      delta = std::max<std::uint64_t>(delta, static_cast<std::uint64_t>(std::abs(a[p * 4 + c] - b[p * 4 + c])));
    }
    if (delta == 0) continue;
    if (out.diff_pixels == 0 && width > 0) out.first = {p % width, p / width};
    ++out.diff_pixels;
    out.max_delta = std::max(out.max_delta, delta);
  }
  return out;
}

bool incrementalSummaryDue(std::uint64_t checks, std::uint64_t mismatches) {
  return checks == 1 || (checks > 0 && checks % kSummaryEvery == 0) || mismatches > 0;
}

bool compositeShotDue(std::uint64_t present_count) {
  return present_count == 1 || (present_count > 0 && present_count % kShotEvery == 0);
}

std::string compositeShotPath(std::string_view directory, std::string_view label, std::uint64_t present_count) {
  std::string path(directory);
  path += '/';
  if (label.empty()) path += "surface";
  for (const char ch : label) {
    const auto c = static_cast<unsigned char>(ch);
    if (keptInShotName(c)) {
      path += ch;
    } else if (!isContinuationByte(c)) {
      path += '-';  // one "-" per character, however many bytes it takes
    }
  }
  path += "-p";
  path += std::to_string(present_count);
  path += ".png";
  return path;
}

std::string incrementalMismatchLine(std::string_view view, std::uint64_t check, PixelPosition pixel,
                                    stand_in::Rect scissor) {
  char line[512];
  const int n = std::snprintf(
      line, sizeof line,
      "teskar: gpu incremental verify MISMATCH view=%.*s check=%llu pixel=(%lu,%lu) scissor=(%.2f,%.2f %.2fx%.2f)\n",
      static_cast<int>(std::min<std::size_t>(view.size(), 256)), view.data(), static_cast<unsigned long long>(check),
      static_cast<unsigned long>(pixel.x), static_cast<unsigned long>(pixel.y), scissor.x, scissor.y, scissor.width,
      scissor.height);
  return lineOf(line, n, sizeof line);
}

std::string incrementalSummaryLine(std::string_view view, std::uint64_t checks, std::uint64_t mismatches) {
  char line[384];
  const int n = std::snprintf(line, sizeof line, "teskar: gpu incremental verify view=%.*s checks=%llu mismatches=%llu\n",
                              static_cast<int>(std::min<std::size_t>(view.size(), 256)), view.data(),
                              static_cast<unsigned long long>(checks), static_cast<unsigned long long>(mismatches));
  return lineOf(line, n, sizeof line);
}

std::string compareLine(std::string_view view, std::uint64_t checks, const PixelComparison& result,
                        std::uint64_t total_pixels) {
  char line[512];
  const int n = std::snprintf(
      line, sizeof line,
      "teskar: gpu compare view=%.*s checks=%llu diff_pixels=%lu max_delta=%lu total_pixels=%lu first=(%lu,%lu)\n",
      static_cast<int>(std::min<std::size_t>(view.size(), 256)), view.data(), static_cast<unsigned long long>(checks),
      static_cast<unsigned long>(result.diff_pixels), static_cast<unsigned long>(result.max_delta),
      static_cast<unsigned long>(total_pixels), static_cast<unsigned long>(result.first.x),
      static_cast<unsigned long>(result.first.y));
  return lineOf(line, n, sizeof line);
}

}  // namespace teskar
