/*
 * Forwards resize, move, key, layout, drop and close notifications to the host with the window's
 * id, and does nothing once the host is gone. Full-screen changes stay out of the host: they
 * switch the toolbar directly through a weak window pointer, so setWindow must be called first for
 * them to have an effect.
 */
#pragma once

// TeskarWindowDelegate: turns a window's notifications into host calls. It
// holds the host weakly and knows its window only by id.
#include <cstdint>
#include <memory>

#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/stand_in/window.hpp"

namespace teskar {

class TeskarWindowDelegate : public stand_in::WindowDelegate {
 public:
  TeskarWindowDelegate(std::weak_ptr<TeskarAppKitHost> host, std::uint64_t window_id)
      : host_(std::move(host)), window_id_(window_id) {}

  std::uint64_t windowId() const { return window_id_; }
  // Off until the host turns it on; while off, content layout changes are dropped.
  bool observesContentLayout() const { return observes_content_layout_; }
  void setObservesContentLayout(bool on) { observes_content_layout_ = on; }
  void setWindow(std::weak_ptr<stand_in::Window> window) { window_ = std::move(window); }

  void windowDidResize() override;
  void windowDidMove() override;
  void windowDidBecomeKey() override;
  void windowWillEnterFullScreen() override { setToolbarVisible(false); }
  void windowDidEnterFullScreen() override { setToolbarVisible(false); }
  void windowWillExitFullScreen() override { setToolbarVisible(true); }
  void windowDidExitFullScreen() override { setToolbarVisible(true); }
  void contentLayoutRectDidChange() override;
  // Accepts whatever enters; performDragOperation decides at the drop whether it holds usable file
  // paths.
  bool draggingEntered() override { return true; }
  bool performDragOperation(const std::vector<std::string>& urls) override;
  void windowWillClose() override;

 private:
  void setToolbarVisible(bool visible);

  std::weak_ptr<TeskarAppKitHost> host_;
  std::weak_ptr<stand_in::Window> window_;
  std::uint64_t window_id_ = 0;
  bool observes_content_layout_ = false;
};

}  // namespace teskar
