#pragma once

// A GPU surface on the CPU path that frames are presented on as packets,
// whole or limited to what their plans say to repaint, and the sizes it is
// shown at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "teskar/canvas/model/canvas_frame.hpp"
#include "teskar/canvas/test_images_fixture.hpp"
#include "teskar/host/macos/surface/canvas_packet_fixture.hpp"
#include "teskar/host/macos/surface/packet_application.hpp"

namespace teskar {

inline constexpr Rgba8 kClear{250, 250, 245, 255};

// The surface a frame is shown on: its size in points and its scale.
struct SurfaceSize {
  float width = 160;
  float height = 120;
  float scale = 1;

  std::uint64_t pixelWidth() const { return static_cast<std::uint64_t>(std::ceil(width * scale)); }
  std::uint64_t pixelHeight() const { return static_cast<std::uint64_t>(std::ceil(height * scale)); }
  bool operator==(const SurfaceSize&) const = default;
};

// Plan inputs for a surface of this size, for the painter.
inline CanvasFrameInputs planInputs(const SurfaceSize& size, CanvasFramePainter painter = CanvasFramePainter::any) {
  CanvasFrameInputs inputs;
  inputs.width = size.width;
  inputs.height = size.height;
  inputs.scale = size.scale;
  inputs.painter = painter;
  return inputs;
}

// What the plan says to repaint, in points: the surface for a full
// repaint, else its dirty rectangles when it has them, else its dirty
// bounds; nothing for the unchanged shortcut.
inline std::vector<Rect> repaintAreas(const CanvasFrame& frame) {
  if (frame.full_repaint != 0) return {Rect{0, 0, frame.width, frame.height}};
  if (frame.dirty_rect_count >= 2) return {frame.dirty_rects, frame.dirty_rects + frame.dirty_rect_count};
  if (frame.dirty_bounds.present != 0) return {frame.dirty_bounds.rect};
  return {};
}

// A GPU surface on the CPU path, sent each frame as a packet: "clear" for a
// whole repaint (keeping the commands as its retained set), and otherwise a
// "patch" of that set or now and then a "load", limited to the frame's dirty
// bounds as scissor and its dirty rectangles.
class SurfaceCanvas {
 public:
  // Texts with options are sent in `form`.
  explicit SurfaceCanvas(const std::vector<testing::TestImage>& images,
                         canvas_packet::TextForm form = canvas_packet::TextForm::box)
      : form_(form) {
    state_.now_ns = [] { return std::uint64_t{0}; };
    for (const testing::TestImage& image : images) state_.image_cache.put(image.id, testing::surfaceImage(image));
  }

  // `patch` chooses a patch over a load when the surface holds a set.
  void present(const CanvasFrame& frame, const SurfaceSize& size, bool whole, bool patch) {
    std::vector<std::uint64_t> keys;
    std::vector<PacketValue> commands;
    packetCommands(frame, keys, commands);
    send(frame, size, whole, patch, keys, commands);
  }

  // A whole repaint, left out when its commands are those this surface
  // last repainted whole at the same size: clearing and drawing them again
  // draws the same pixels.
  void presentWhole(const CanvasFrame& frame, const SurfaceSize& size) {
    std::vector<std::uint64_t> keys;
    std::vector<PacketValue> commands;
    packetCommands(frame, keys, commands);
    const bool repeated = last_whole_size_ == size && last_whole_keys_ == keys &&
                          std::equal(commands.begin(), commands.end(), last_whole_commands_.begin(),
                                     last_whole_commands_.end(), packetValuesEqual);
    if (repeated) return;
    send(frame, size, true, false, keys, commands);
    last_whole_size_ = size;
    last_whole_keys_ = std::move(keys);
    last_whole_commands_ = std::move(commands);
  }

  std::span<const std::uint8_t> pixels() const { return {state_.packet_pixels.get(), state_.packet_pixel_length}; }
  void copyFrom(const SurfaceCanvas& other) {
    std::copy(other.pixels().begin(), other.pixels().end(), state_.packet_pixels.get());
  }
  std::uint64_t pixelWidth() const { return state_.packet_pixel_width; }
  const PacketRenderCounters& counters() const { return state_.counters; }

 private:
  // The frame's commands as the packet sends them, with their keys.
  void packetCommands(const CanvasFrame& frame, std::vector<std::uint64_t>& keys,
                      std::vector<PacketValue>& commands) const {
    for (std::size_t i = 0; i < frame.pass.commands.size(); ++i) {
      const RenderCommand& rc = frame.pass.commands[i];
      keys.push_back(rc.key_present ? rc.key : (std::uint64_t{1} << 62) + i);
      commands.push_back(canvas_packet::command(rc, form_));
    }
  }

  void send(const CanvasFrame& frame, const SurfaceSize& size, bool whole, bool patch,
            const std::vector<std::uint64_t>& keys, const std::vector<PacketValue>& commands) {
    std::vector<PacketMember> packet;
    const std::vector<Rect> areas = repaintAreas(frame);
    if (whole || frame.full_repaint != 0) {
      packet.push_back(canvas_packet::member("loadAction", canvas_packet::text("clear")));
      packet.push_back(canvas_packet::member("generation", PacketValue::exact(++generation_)));
    } else {
      if (areas.empty()) return;
      packet.push_back(canvas_packet::member("scissorBounds", canvas_packet::rect(frame.dirty_bounds.rect)));
      if (frame.dirty_rect_count >= 2) {
        std::vector<PacketValue> rects;
        for (const Rect& r : areas) rects.push_back(canvas_packet::rect(r));
        packet.push_back(canvas_packet::member("dirtyRects", PacketValue::array(rects)));
      }
    }
    const bool patching = !whole && frame.full_repaint == 0 && patch && state_.has_retained_state;
    if (patching) {
      appendPatch(packet, keys, commands);
    } else {
      if (!(whole || frame.full_repaint != 0)) {
        packet.push_back(canvas_packet::member("loadAction", canvas_packet::text("load")));
      }
      packet.push_back(canvas_packet::member("commands", PacketValue::array(commands)));
      std::vector<PacketValue> key_values;
      for (std::uint64_t k : keys) key_values.push_back(PacketValue::exact(k));
      packet.push_back(canvas_packet::member("commandKeys", PacketValue::array(key_values)));
    }
    const std::int64_t presented = presentGpuPacketObject(state_, PacketValue::record(std::move(packet)), size.width,
                                                          size.height, size.scale, kClear.r, kClear.g, kClear.b,
                                                          kClear.a, 0);
    ASSERT_EQ(presented, 1) << (state_.patch_refusal != nullptr ? state_.patch_refusal : "");
  }

  // Evicts what is gone, upserts what is new or changed, orders all.
  void appendPatch(std::vector<PacketMember>& packet, const std::vector<std::uint64_t>& keys,
                   const std::vector<PacketValue>& commands) {
    std::vector<PacketValue> evicts;
    std::vector<PacketValue> upserts;
    std::vector<PacketValue> order;
    const auto& held = state_.retained_commands;
    for (const auto& [key, command] : held) {
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) evicts.push_back(PacketValue::exact(key));
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
      order.push_back(PacketValue::exact(keys[i]));
      const auto it = held.find(keys[i]);
      if (it != held.end() && packetValuesEqual(it->second, commands[i])) continue;
      upserts.push_back(PacketValue::record({canvas_packet::member("key", PacketValue::exact(keys[i])),
                                             canvas_packet::member("command", commands[i])}));
    }
    packet.push_back(canvas_packet::member("loadAction", canvas_packet::text("patch")));
    packet.push_back(canvas_packet::member("generation", PacketValue::exact(generation_)));
    packet.push_back(canvas_packet::member("patchEvicts", PacketValue::array(evicts)));
    packet.push_back(canvas_packet::member("patchUpserts", PacketValue::array(upserts)));
    packet.push_back(canvas_packet::member("patchOrder", PacketValue::array(order)));
  }

  SurfaceCanvasState state_;
  canvas_packet::TextForm form_;
  std::uint64_t generation_ = 0;
  // What presentWhole last repainted.
  SurfaceSize last_whole_size_{0, 0, 0};
  std::vector<std::uint64_t> last_whole_keys_;
  std::vector<PacketValue> last_whole_commands_;
};

}  // namespace teskar
