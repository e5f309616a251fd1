#include "teskar/text/surface_faces.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "teskar/text/model/text_measure_generation.hpp"

namespace teskar {
namespace {

// Built-in ids 1 to 6, and 0 for every other id.
constexpr std::size_t kBuiltInIds = 7;

std::size_t builtInIndex(std::uint64_t font_id) { return font_id < kBuiltInIds ? font_id : 0; }

// A face told for an id, taken in. Never copied: `faces` points into it.
struct ToldFace {
  std::shared_ptr<const Face> face;
  FaceInk ink;
  TextFaces faces;

  ToldFace(std::uint64_t font_id, std::shared_ptr<const Face> told, float slant)
      : face(std::move(told)), ink(makeFaceInk(*face)), faces(makeTextFaces(font_id, ink, slant)) {}
  ToldFace(const ToldFace&) = delete;
  ToldFace& operator=(const ToldFace&) = delete;
};

using ToldRef = std::shared_ptr<const ToldFace>;

// Never changed once made: a change makes a new table.
struct FaceTable {
  std::vector<std::pair<std::uint64_t, ToldRef>> registered;  // by id, rising
  std::array<ToldRef, kBuiltInIds> built_in{};
};

struct Told {
  std::mutex lock;
  std::shared_ptr<const FaceTable> table;
};

Told& told() {
  static Told* instance = new Told;  // lives for the process; any thread may still use it at exit
  return *instance;
}

// Raised (under the lock) by every change; 0 until the first.
constinit std::atomic<std::uint64_t> told_version{0};

// The table as the thread last took it, and the version it took it at: a
// lookup reads the two plain words, the holder keeps the table alive.
thread_local std::uint64_t seen_version = 0;
thread_local const FaceTable* seen_table = nullptr;

const FaceTable* takeTableAgain() {
  thread_local std::shared_ptr<const FaceTable> holder;
  Told& t = told();
  const std::lock_guard<std::mutex> hold(t.lock);
  holder = t.table;
  seen_version = told_version.load(std::memory_order_relaxed);
  seen_table = holder.get();
  return seen_table;
}

const TextFaces& embeddedTextFaces(std::uint64_t font_id) {
  static const std::array<TextFaces, kBuiltInIds> faces = [] {
    std::array<TextFaces, kBuiltInIds> out{};
    for (std::uint64_t id = 0; id < kBuiltInIds; ++id) {
      out[id] = makeTextFaces(id, embeddedFaceInk(id), syntheticSlantForFontId(id));
    }
    return out;
  }();
  // Every other id draws and estimates as the regular face does.
  return faces[font_id < kBuiltInIds ? font_id : 1];
}

const ToldFace* registeredIn(const FaceTable& table, std::uint64_t font_id) {
  const auto it = std::lower_bound(table.registered.begin(), table.registered.end(), font_id,
                                   [](const auto& entry, std::uint64_t id) { return entry.first < id; });
  return it != table.registered.end() && it->first == font_id ? it->second.get() : nullptr;
}

// Makes the next table from the current one under the lock.
template <class Change>
void change(Change&& apply) {
  Told& t = told();
  {
    const std::lock_guard<std::mutex> hold(t.lock);
    auto next = std::make_shared<FaceTable>(t.table ? *t.table : FaceTable{});
    apply(*next);
    t.table = std::move(next);
    told_version.fetch_add(1, std::memory_order_release);
  }
  textMeasureGeneration().fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

const TextFaces& surfaceTextFaces(std::uint64_t font_id) {
  const FaceTable* table =
      told_version.load(std::memory_order_acquire) == seen_version ? seen_table : takeTableAgain();
  if (table != nullptr) {
    if (const ToldFace* registered = registeredIn(*table, font_id)) return registered->faces;
    if (const ToldRef& built_in = table->built_in[builtInIndex(font_id)]) return built_in->faces;
  }
  return embeddedTextFaces(font_id);
}

void setRegisteredSurfaceFace(std::uint64_t font_id, std::shared_ptr<const Face> face) {
  ToldRef made = face ? std::make_shared<const ToldFace>(font_id, std::move(face), 0.0f) : nullptr;
  change([&](FaceTable& table) {
    auto& list = table.registered;
    const auto it = std::lower_bound(list.begin(), list.end(), font_id,
                                     [](const auto& entry, std::uint64_t id) { return entry.first < id; });
    const bool held = it != list.end() && it->first == font_id;
    if (!made) {
      if (held) list.erase(it);
    } else if (held) {
      it->second = std::move(made);
    } else {
      list.insert(it, {font_id, std::move(made)});
    }
  });
}

void setBuiltInSurfaceFace(std::uint64_t font_id, std::shared_ptr<const Face> face, float slant) {
  if (font_id >= kBuiltInIds) return;
  ToldRef made = face ? std::make_shared<const ToldFace>(font_id, std::move(face), slant) : nullptr;
  change([&](FaceTable& table) { table.built_in[font_id] = std::move(made); });
}

}  // namespace teskar
