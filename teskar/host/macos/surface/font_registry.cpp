#include "teskar/host/macos/surface/font_registry.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "teskar/host/macos/surface/text_advances.hpp"
#include "teskar/text/font_face.hpp"
#include "teskar/text/model/font_registrations.hpp"
#include "teskar/text/model/text_measure_generation.hpp"
#include "teskar/text/surface_faces.hpp"

namespace teskar {
namespace {

using stand_in::Font;

constexpr std::string_view kMonospaceNames[] = {"Geist Mono", "GeistMono-Regular", "Geist Mono Regular"};
constexpr std::string_view kRegularNames[] = {"Geist", "Geist-Regular", "Geist Sans", "Geist Sans Regular"};
constexpr std::string_view kMediumNames[] = {"Geist-Medium", "Geist Medium"};
constexpr std::string_view kBoldNames[] = {"Geist-Bold", "Geist Bold"};

constexpr int kManagerWeightMedium = 6;
constexpr int kManagerWeightBold = 9;

// "<id>/<size with three decimals>"
std::string sizeKey(std::uint64_t font_id, double size) {
  char key[64];
  std::snprintf(key, sizeof key, "%" PRIu64 "/%.3f", font_id, size);
  return key;
}

std::string idPrefix(std::uint64_t font_id) {
  char key[32];
  std::snprintf(key, sizeof key, "%" PRIu64 "/", font_id);
  return key;
}

// A map that forgets everything when it reaches its limit.
template <class Value>
struct DroppingCache {
  std::mutex lock;
  std::unordered_map<std::string, Value> entries;
  std::size_t limit = 0;

  std::optional<Value> find(const std::string& key) {
    const std::lock_guard<std::mutex> hold(lock);
    const auto it = entries.find(key);
    if (it == entries.end()) return std::nullopt;
    return it->second;
  }

  void put(std::string key, Value value) {
    const std::lock_guard<std::mutex> hold(lock);
    if (entries.size() >= limit) entries.clear();
    entries.insert_or_assign(std::move(key), std::move(value));
  }

  void clear() {
    const std::lock_guard<std::mutex> hold(lock);
    entries.clear();
  }

  void eraseWithPrefix(const std::string& prefix) {
    const std::lock_guard<std::mutex> hold(lock);
    std::erase_if(entries, [&](const auto& entry) { return entry.first.starts_with(prefix); });
  }
};

// The registered descriptors and the fonts made from them by size.
struct Registered {
  std::mutex lock;
  std::map<std::uint64_t, stand_in::FontFaceRef> descriptors;
  std::unordered_map<std::string, Font> by_size;
};

struct Tables {
  Registered registered;
  DroppingCache<Font> built_in{{}, {}, kBuiltInFontCacheLimit};
  DroppingCache<double> widths{{}, {}, kMeasuredWidthCacheLimit};
  std::mutex counter_lock;
  FontCacheCounters counters;
};

Tables& tables() {
  static Tables* instance = new Tables;  // lives for the process; any thread may still use it at exit
  return *instance;
}

void count(std::uint64_t FontCacheCounters::*member) {
  Tables& t = tables();
  const std::lock_guard<std::mutex> hold(t.counter_lock);
  ++(t.counters.*member);
}

std::optional<Font> registeredFont(std::uint64_t font_id, double size) {
  Registered& r = tables().registered;
  const std::lock_guard<std::mutex> hold(r.lock);
  const auto descriptor = r.descriptors.find(font_id);
  if (descriptor == r.descriptors.end()) return std::nullopt;
  std::string key = sizeKey(font_id, size);
  if (const auto it = r.by_size.find(key); it != r.by_size.end()) return it->second;
  const std::optional<Font> font = stand_in::fontWithDescriptor(descriptor->second, size);
  if (!font) return std::nullopt;
  // Sizes are open-ended (an animated size makes a new one every frame), so
  // the table forgets its fonts when it is full rather than grow forever.
  if (r.by_size.size() >= kRegisteredSizeLimit) r.by_size.clear();
  r.by_size.emplace(std::move(key), *font);
  return font;
}

std::optional<Font> firstNamed(std::span<const std::string_view> names, double size) {
  for (std::string_view name : names) {
    if (std::optional<Font> font = stand_in::fontWithName(name, size)) return font;
  }
  return std::nullopt;
}

Font resolveBuiltIn(std::uint64_t font_id, double size) {
  if (font_id == 2) {
    return firstNamed(kMonospaceNames, size).value_or(stand_in::monospacedSystemFontOfSize(size, 0));
  }
  const Font base = firstNamed(kRegularNames, size).value_or(stand_in::systemFontOfSize(size));
  switch (font_id) {
    case 3: return TeskarWeightedSansFont(kMediumNames, base, false, stand_in::kFontWeightMedium, size);
    case 4: return TeskarWeightedSansFont(kBoldNames, base, true, stand_in::kFontWeightBold, size);
    case 5: return TeskarItalicSansFont(base);
    case 6:
      return TeskarItalicSansFont(TeskarWeightedSansFont(kBoldNames, base, true, stand_in::kFontWeightBold, size));
    default: return base;
  }
}

}  // namespace

bool registerFontDescriptor(std::uint64_t font_id, std::span<const std::uint8_t> bytes) {
  if (font_id == 0 || bytes.empty()) return false;
  stand_in::FontFaceRef face = stand_in::createFontDescriptorFromData(bytes);
  if (!face) return false;
  // The text code plans texts of the id in the new face before any is drawn.
  setRegisteredSurfaceFace(font_id, std::shared_ptr<const Face>(face, &face->face()));
  Tables& t = tables();
  const std::string prefix = idPrefix(font_id);
  {
    const std::lock_guard<std::mutex> hold(t.registered.lock);
    t.registered.descriptors.insert_or_assign(font_id, std::move(face));
    std::erase_if(t.registered.by_size, [&](const auto& entry) { return entry.first.starts_with(prefix); });
  }
  t.widths.eraseWithPrefix(prefix);
  fontRegistrations().note(font_id);
  // Measurements cached elsewhere (the text engine's advances) key on the
  // generation, so they are not reused for the new face either.
  textMeasureGeneration().fetch_add(1, std::memory_order_relaxed);
  return true;
}

void tellBuiltInSurfaceFaces() {
  // Fonts and widths made before are made again with the faces found now.
  Tables& t = tables();
  t.built_in.clear();
  t.widths.clear();
  constexpr double kAnySize = 12;  // a name finds the same face at every size
  for (std::uint64_t id = 0; id <= 6; ++id) {
    const Font font = resolveBuiltIn(id, kAnySize);
    const bool embedded = font.face && font.face->face().data.data() == faceForFontId(id).data.data() &&
                          static_cast<float>(font.shear) == syntheticSlantForFontId(id);
    if (embedded || !font.face) {
      setBuiltInSurfaceFace(id, nullptr, 0);
    } else {
      setBuiltInSurfaceFace(id, std::shared_ptr<const Face>(font.face, &font.face->face()),
                            static_cast<float>(font.shear));
    }
  }
}

Font TeskarFontForFontId(std::uint64_t font_id, double size) {
  if (std::optional<Font> font = registeredFont(font_id, size)) return *font;
  Tables& t = tables();
  std::string key = sizeKey(font_id, size);
  if (std::optional<Font> cached = t.built_in.find(key)) return *cached;
  count(&FontCacheCounters::font_misses);
  const Font font = resolveBuiltIn(font_id, size);
  t.built_in.put(std::move(key), font);
  return font;
}

Font TeskarWeightedSansFont(std::span<const std::string_view> names, const Font& base, bool bold,
                            double system_weight, double size) {
  if (std::optional<Font> named = firstNamed(names, size)) return *named;
  if (base.face) {
    const std::uint32_t traits = bold ? stand_in::kBoldFontMask : 0;
    const int weight = bold ? kManagerWeightBold : kManagerWeightMedium;
    const std::optional<Font> font = stand_in::fontWithFamily(base.face->familyName(), traits, weight, size);
    const bool accepted = font && (bold ? (stand_in::traitsOfFont(*font) & stand_in::kBoldFontMask) != 0
                                        : stand_in::weightOfFont(*font) > stand_in::weightOfFont(base));
    if (accepted) return *font;
  }
  return stand_in::systemFontOfSizeWeight(size, system_weight);
}

Font TeskarItalicSansFont(const Font& base) {
  const Font converted = stand_in::convertFontToHaveTrait(base, stand_in::kItalicFontMask);
  if ((stand_in::traitsOfFont(converted) & stand_in::kItalicFontMask) != 0) return converted;
  if (!base.face) return base;
  Font oblique = base;
  oblique.shear = kSyntheticItalicShear;
  return oblique;
}

double measuredTextWidth(std::uint64_t font_id, std::string_view text, double size) {
  const double s = std::fmax(size, 1.0);
  Tables& t = tables();
  std::string key = sizeKey(font_id, s);
  key.push_back('/');
  key.append(text);
  if (std::optional<double> cached = t.widths.find(key)) {
    count(&FontCacheCounters::width_hits);
    return *cached;
  }
  count(&FontCacheCounters::width_misses);
  const double width = stand_in::singleLineWidth(TeskarFontForFontId(font_id, s), text);
  t.widths.put(std::move(key), width);
  return width;
}

bool measuredTextAdvances(std::uint64_t font_id, std::string_view text, std::span<float> out, double size) {
  return fontByteAdvances(TeskarFontForFontId(font_id, std::fmax(size, 1.0)), text, out);
}

FontCacheCounters fontCacheCounters() {
  Tables& t = tables();
  const std::lock_guard<std::mutex> hold(t.counter_lock);
  return t.counters;
}

}  // namespace teskar
