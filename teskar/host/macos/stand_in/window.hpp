#pragma once

// Stand-in windows and views: style masks, frames in screen coordinates
// (bottom-left origin), key and occlusion state, title-bar styles, content
// views with layered subviews, and a delegate that receives the window's
// notifications.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "teskar/host/macos/stand_in/world.hpp"

namespace teskar::stand_in {

inline constexpr std::uint64_t kWindowStyleTitled = 1ull << 0;
inline constexpr std::uint64_t kWindowStyleClosable = 1ull << 1;
inline constexpr std::uint64_t kWindowStyleMiniaturizable = 1ull << 2;
inline constexpr std::uint64_t kWindowStyleResizable = 1ull << 3;
inline constexpr std::uint64_t kWindowStyleFullSizeContentView = 1ull << 15;

// The occlusion state's bit for a window at least partly visible on screen.
inline constexpr std::uint64_t kWindowOcclusionStateVisible = 1ull << 1;

// Heights of the title bar and of a unified toolbar title bar, in points.
inline constexpr double kTitleBarHeight = 28;
inline constexpr double kUnifiedToolbarTitleBarHeight = 52;

// Autoresizing mask bits: width and height grow with the superview.
inline constexpr int kViewWidthSizable = 2;
inline constexpr int kViewHeightSizable = 16;

class View : public std::enable_shared_from_this<View> {
 public:
  View();
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // Frame in the superview's coordinates; bounds start at (0, 0).
  Rect frame() const { return frame_; }
  virtual void setFrame(Rect frame);
  Rect bounds() const { return {0, 0, frame_.width, frame_.height}; }
  bool isFlipped() const { return flipped_; }
  void setFlipped(bool flipped) { flipped_ = flipped; }
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  bool autoresizesWithSuperview() const { return autoresizes_; }
  void setAutoresizesWithSuperview(bool on) { autoresizes_ = on; }
  // Layer: z position, and whether the view has one.
  bool wantsLayer() const { return wants_layer_; }
  void setWantsLayer(bool on) { wants_layer_ = on; }
  double zPosition() const { return z_position_; }
  void setZPosition(double z) {
    wants_layer_ = true;
    z_position_ = z;
  }
  bool clearLayerBackground() const { return clear_background_; }
  void setClearLayerBackground(bool on) { clear_background_ = on; }
  const std::vector<std::string>& draggedTypes() const { return dragged_types_; }
  void registerForDraggedTypes(std::vector<std::string> types) { dragged_types_ = std::move(types); }

  View* superview() const { return superview_; }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  // Adds (or moves) `view` above all subviews, below all of them, or directly
  // above `relative`.
  void addSubviewAbove(const std::shared_ptr<View>& view);
  void addSubviewBelow(const std::shared_ptr<View>& view);
  void addSubviewAboveView(const std::shared_ptr<View>& view, const View* relative);
  void removeFromSuperview();
  // Converts a rectangle from this view's coordinates into `other`'s; both
  // must share an ancestor (y keeps the bottom-left origin of unflipped views).
  Rect convertRectToView(Rect rect, const View* other) const;

  // What kind of view this is, for the observe face ("view", "web_view"...).
  virtual const char* kindName() const { return "view"; }

  // Identity, accessibility, layer colour, resizing and responder status.
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
  const std::string& accessibilityRole() const { return accessibility_role_; }
  void setAccessibilityRole(std::string role) { accessibility_role_ = std::move(role); }
  const std::string& accessibilityLabel() const { return accessibility_label_; }
  void setAccessibilityLabel(std::string label) { accessibility_label_ = std::move(label); }
  // The layer's background as a named system colour ("" when none is set).
  const std::string& layerBackgroundColorName() const { return layer_background_; }
  void setLayerBackgroundColorName(std::string name) { layer_background_ = std::move(name); }
  int autoresizingMask() const { return autoresizing_mask_; }
  void setAutoresizingMask(int mask) {
    autoresizing_mask_ = mask;
    autoresizes_ = (mask & (kViewWidthSizable | kViewHeightSizable)) == (kViewWidthSizable | kViewHeightSizable);
  }
  bool acceptsFirstResponder() const { return accepts_first_responder_; }
  void setAcceptsFirstResponder(bool on) { accepts_first_responder_ = on; }
  // The window whose content view tree holds this view (null outside one).
  Window* window() const;
  // True when this view or an ancestor is hidden.
  bool isHiddenOrHasHiddenAncestor() const;
  // The deepest visible view under `point` (superview coordinates), front
  // subviews first; null when the point is outside. A subclass may decline
  // hits, which then fall through to the views behind it.
  virtual View* hitTest(Rect point) const;
  // A point in window coordinates (bottom-left origin) in this view's own.
  Rect convertPointFromWindow(Rect point) const;

  // Actions sent down the responder chain (menu items without a target):
  // whether this view handles `action`, whether it enables the item, and
  // performing it.
  virtual bool respondsToAction(std::string_view /*action*/) const { return false; }
  virtual bool validateAction(std::string_view /*action*/) const { return true; }
  virtual void performAction(std::string_view /*action*/) {}

  // Told after the view (or an ancestor) joined or left a window's tree,
  // and after its window's backing scale changed.
  virtual void viewDidMoveToWindow() {}
  virtual void viewDidChangeBackingProperties() {}

 private:
  friend class Window;
  // Tells this view and its subviews, parents first, of a change of window.
  void windowChangedFrom(Window* before);
  // Takes the view out of its superview's list and hands back the
  // superview's reference to it.
  std::shared_ptr<View> detachFromSuperview();
  void backingPropertiesChanged();
  Rect originInRoot() const;
  Rect pointFromSuperview(Rect point) const;

  Rect frame_;
  bool flipped_ = false;
  bool hidden_ = false;
  bool autoresizes_ = false;
  bool wants_layer_ = false;
  double z_position_ = 0;
  bool clear_background_ = false;
  std::vector<std::string> dragged_types_;
  View* superview_ = nullptr;
  std::vector<std::shared_ptr<View>> subviews_;
  std::string identifier_;
  std::string accessibility_role_;
  std::string accessibility_label_;
  std::string layer_background_;
  int autoresizing_mask_ = 0;
  bool accepts_first_responder_ = false;
  Window* window_ = nullptr;  // set on a window's content view only
};

// The live view at `pointer`, or null when no live view of the stand-in
// sits there. The pointer is compared, never dereferenced, before it is
// known to be a view.
std::shared_ptr<View> liveViewAt(const void* pointer);

// What a window tells its delegate.
class WindowDelegate {
 public:
  virtual ~WindowDelegate() = default;
  virtual void windowDidResize() {}
  virtual void windowDidMove() {}
  virtual void windowDidBecomeKey() {}
  virtual void windowWillEnterFullScreen() {}
  virtual void windowDidEnterFullScreen() {}
  virtual void windowWillExitFullScreen() {}
  virtual void windowDidExitFullScreen() {}
  virtual void contentLayoutRectDidChange() {}
  // A drag of file URLs: entering answers whether a copy is accepted;
  // performing answers the drop's result.
  virtual bool draggingEntered() { return false; }
  virtual bool performDragOperation(const std::vector<std::string>& /*urls*/) { return false; }
  virtual void windowWillClose() {}
};

struct Toolbar {
  std::string identifier;
  bool visible = true;
  bool allows_user_customization = true;
  bool unified_style = false;
};

struct StandardButton {
  Rect frame;  // in the window's content view
  bool hidden = false;
  bool has_superview = true;
};

class Window : public std::enable_shared_from_this<Window> {
 public:
  // `content_rect` in screen coordinates. `chromeless_key` marks the window
  // class that may become key and main without a title bar.
  static std::shared_ptr<Window> create(World& world, Rect content_rect, std::uint64_t style_mask,
                                        bool chromeless_key);

  ~Window();
  std::uint64_t windowNumber() const { return number_; }
  std::uint64_t styleMask() const { return style_mask_; }
  bool isChromelessClass() const { return chromeless_key_; }

  // Outer frame in screen coordinates, title bar included.
  Rect frame() const { return frame_; }
  // Sets the frame and tells the delegate (resize and/or move).
  void setFrame(Rect frame);
  Rect contentRect() const;
  // Content layout rectangle in the content view's coordinates: the part not
  // covered by the title bar or a unified toolbar.
  Rect contentLayoutRect() const;
  const std::shared_ptr<View>& contentView() const { return content_view_; }
  void setContentView(std::shared_ptr<View> view);
  double backingScaleFactor() const { return backing_scale_; }
  // The screen the window is on: the one it was moved to, else the main
  // screen (none when the machine has no screen).
  const Screen* screen() const;
  void center();
  void setAcceptsMouseMovedEvents(bool on) { accepts_mouse_moved_ = on; }
  bool acceptsMouseMovedEvents() const { return accepts_mouse_moved_; }
  // Observers of this window's occlusion-state changes, told after the
  // state changed.
  std::uint64_t addOcclusionObserver(std::function<void()> block);
  void removeOcclusionObserver(std::uint64_t token);
  std::size_t occlusionObserverCount() const { return occlusion_observers_.size(); }

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  bool titlebarAppearsTransparent() const { return titlebar_transparent_; }
  void setTitlebarAppearsTransparent(bool on) { titlebar_transparent_ = on; }
  bool titleHidden() const { return title_hidden_; }
  void setTitleHidden(bool on) { title_hidden_ = on; }
  bool titlebarSeparatorNone() const { return titlebar_separator_none_; }
  void setTitlebarSeparatorNone(bool on) { titlebar_separator_none_ = on; }
  const std::optional<Toolbar>& toolbar() const { return toolbar_; }
  void setToolbar(Toolbar toolbar);
  void setToolbarVisible(bool visible);
  bool releasedWhenClosed() const { return released_when_closed_; }
  void setReleasedWhenClosed(bool on) { released_when_closed_ = on; }
  void setDelegate(std::weak_ptr<WindowDelegate> delegate) { delegate_ = std::move(delegate); }
  std::optional<Rect> contentMinSize() const { return content_min_size_; }
  void setContentMinSize(double width, double height) { content_min_size_ = Rect{0, 0, width, height}; }
  Rect contentMinSizeOrZero() const { return content_min_size_.value_or(Rect{}); }
  std::optional<std::uint32_t> backgroundColor() const { return background_; }
  void setBackgroundColor(std::uint32_t rgba) {
    background_ = rgba;
    ++background_changes_;
  }
  int backgroundColorChanges() const { return background_changes_; }
  std::vector<std::string> registeredDraggedTypes() const { return dragged_types_; }
  void registerForDraggedTypes(std::vector<std::string> types) { dragged_types_ = std::move(types); }
  std::optional<StandardButton> standardButton(int which) const;

  // First responder: the window itself (null) or a view in its tree. A view
  // that refuses first responder status leaves it unchanged.
  View* firstResponder() const;
  bool makeFirstResponder(View* view);
  // Left mouse down at a window point (bottom-left origin): the
  // application's local monitors see it first; the view hit is recorded.
  void userMouseDown(double x, double y);
  View* lastMouseDownView() const { return last_mouse_down_view_.lock().get(); }

  void makeKeyAndOrderFront();
  void orderFront();
  bool isVisible() const { return visible_; }
  bool isKeyWindow() const;
  // Pressing the close button (titled windows) and closing directly.
  void performClose();
  void close();
  void miniaturize();
  void performMiniaturize() { miniaturize(); }
  void performZoom();
  void performWindowDragWithEvent() { ++drag_count_; }

  // Inject face.
  void userMoves(double x, double y);
  void userResizes(double width, double height);
  void userClicksCloseButton() { performClose(); }
  bool userDropsFiles(const std::vector<std::string>& urls);
  void userEntersFullScreen();
  void userExitsFullScreen();
  void setOccluded(bool occluded);
  // The window moves to `screen`: its backing scale becomes the screen's and
  // the views of its tree are told when the scale changed.
  void moveToScreen(const Screen& screen);

  // Observe face.
  bool isClosed() const { return closed_; }
  bool isMiniaturized() const { return miniaturized_; }
  bool isZoomed() const { return zoomed_; }
  bool isOccluded() const { return occluded_; }
  std::uint64_t occlusionState() const {
    const bool on_glass = visible_ && !closed_ && !miniaturized_ && !occluded_;
    return on_glass ? kWindowOcclusionStateVisible : 0;
  }
  int dragCount() const { return drag_count_; }
  int orderFrontCount() const { return order_front_count_; }

  // Called by the world when key status changes.
  void becomeKey();
  void resignKey() {}

 private:
  Window(World& world) : world_(world) {}
  double titleBarHeight() const;
  // Tells the occlusion observers when the state differs from `before`.
  void occlusionMayHaveChanged(std::uint64_t before);
  std::shared_ptr<WindowDelegate> delegate() const { return delegate_.lock(); }

  World& world_;
  std::uint64_t number_ = 0;
  std::uint64_t style_mask_ = 0;
  bool chromeless_key_ = false;
  Rect frame_;
  double backing_scale_ = 2.0;
  std::shared_ptr<View> content_view_;
  std::string title_;
  bool titlebar_transparent_ = false;
  bool title_hidden_ = false;
  bool titlebar_separator_none_ = false;
  std::optional<Toolbar> toolbar_;
  bool released_when_closed_ = true;
  std::weak_ptr<WindowDelegate> delegate_;
  std::optional<Rect> content_min_size_;
  std::optional<std::uint32_t> background_;
  std::vector<std::string> dragged_types_;
  bool visible_ = false;
  bool closed_ = false;
  bool miniaturized_ = false;
  bool zoomed_ = false;
  bool occluded_ = false;
  bool full_screen_ = false;
  int drag_count_ = 0;
  int background_changes_ = 0;
  int order_front_count_ = 0;
  std::weak_ptr<View> first_responder_;
  std::weak_ptr<View> last_mouse_down_view_;
  std::optional<Screen> screen_;
  bool accepts_mouse_moved_ = false;
  std::vector<std::pair<std::uint64_t, std::shared_ptr<std::function<void()>>>> occlusion_observers_;
  std::uint64_t next_observer_token_ = 1;
};

}  // namespace teskar::stand_in
