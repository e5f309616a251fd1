#pragma once

// The invisible platform scroll views a GPU surface view places over the
// scrollable regions of its canvas: the platform scrolls them, the surface
// view reports their offsets.
#include <cstdint>

#include "teskar/host/macos/stand_in/scroll_view.hpp"

namespace teskar {

class TeskarScrollDriverView : public stand_in::ScrollView {
 public:
  TeskarScrollDriverView(stand_in::Application& application, std::uint64_t driver_id)
      : application_(application), driver_id_(driver_id) {}
  const char* kindName() const override { return "scroll_driver"; }
  // Takes wheel events and hits on its scroller; every other click, move
  // or drag falls through to the canvas underneath.
  stand_in::View* hitTest(stand_in::Rect point) const override;

  std::uint64_t driverId() const { return driver_id_; }
  void setDriverId(std::uint64_t id) { driver_id_ = id; }

 private:
  stand_in::Application& application_;
  std::uint64_t driver_id_ = 0;
};

// Gives the scroll view its content size; offsets count from the top.
class TeskarScrollDriverDocumentView : public stand_in::View {
 public:
  TeskarScrollDriverDocumentView() { setFlipped(true); }
  const char* kindName() const override { return "scroll_driver_document"; }
  void setFrame(stand_in::Rect frame) override {
    ++frame_sets_;
    View::setFrame(frame);
  }
  int frameSets() const { return frame_sets_; }

 private:
  int frame_sets_ = 0;
};

}  // namespace teskar
