#pragma once

// 64-bit FNV-1a fingerprints of what decides a resource's pixels: gradients,
// shaped text runs, shadows, images, paths and layers of commands. Values
// are folded as bytes: f32 and integers little-endian, enumerations and flags
// widened to 8 bytes, an optional as a byte 0 or a byte 1 and its value, a
// word as its ASCII bytes, a nested fingerprint as its 8 bytes. The
// resourceHash functions and renderLayerFingerprintAppend continue a running
// state; the others start from their own. Pure; any thread.
#include <cstdint>
#include <optional>
#include <span>

#include "teskar/canvas/model/canvas_command.hpp"
#include "teskar/canvas/model/render_command.hpp"

namespace teskar {

// FNV-1a of the word "layer", the start state of a layer fingerprint.
inline constexpr std::uint64_t kLayerFingerprintStart = 0x84E39FEC29768C56ull;
// FNV-1a of the word "image", the start state of an image's fingerprints.
inline constexpr std::uint64_t kImageFingerprintStart = 0x2AB612888528489Aull;

std::uint64_t resourceHashPath(std::uint64_t h, std::span<const PathElement> elements);
std::uint64_t resourceHashAffine(std::uint64_t h, std::span<const float, 6> transform);
std::uint64_t resourceHashOptionalRect(std::uint64_t h, std::optional<Rect> rect);
std::uint64_t resourceHashFill(std::uint64_t h, const Paint& paint);

std::uint64_t linearGradientFingerprint(const LinearGradient& gradient);
// The rectangle and radius of a blur command; the diff id is left out.
std::uint64_t blurFingerprint(const CanvasCommand& blur);
// The sixteen numbers of a shadow command; the diff id is left out.
std::uint64_t shadowFingerprint(const CanvasCommand& shadow);
// The identity of a shaped text run: colour, diff id and measurer left out.
std::uint64_t drawTextFingerprint(const CanvasCommand& draw_text);
// The id alone when the frame has no such image; else its description and
// every pixel byte too.
std::uint64_t renderImageFingerprintForResource(std::uint64_t image, const RenderImageResource* resource);

// Folds one render command's 8-byte digest into a layer fingerprint.
std::uint64_t renderLayerFingerprintAppend(std::uint64_t h, const RenderCommand& command);

}  // namespace teskar
