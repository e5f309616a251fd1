/*
 * Keeps a tree of views inside windows and tells views, delegates and observers when something
 * they depend on has changed. A view owns its subviews through shared pointers and points back at
 * its superview with a raw one; only the root carries a window pointer, so a view's window is
 * found by walking up. Changes follow one pattern: read the old window, layout or occlusion state,
 * make the change, then notify if the value differs. The old value must therefore be read before
 * anything is altered. A separate locked registry of live views lets a bare address be turned back
 * into an owning pointer.
 */
#include "teskar/host/macos/stand_in/window.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_set>

namespace teskar::stand_in {

// --- View -------------------------------------------------------------------

namespace {

// Every live view, by address. Views are made and dropped on the main
// thread, but tests may run worlds on several threads.
struct LiveViews {
  std::mutex mutex;
  std::unordered_set<const void*> views;
};

// A function-local static is built on first use, so views created during static initialisation
// also find the registry ready.
LiveViews& liveViews() {
  static LiveViews registry;
  return registry;
}

}  // namespace

View::View() {
  LiveViews& live = liveViews();
  std::lock_guard lock(live.mutex);
  live.views.insert(static_cast<const void*>(this));
}

View::~View() {
  // Subviews that others still hold no longer have this view as superview.
  for (auto& sub : subviews_) sub->superview_ = nullptr;
  LiveViews& live = liveViews();
  std::lock_guard lock(live.mutex);
  live.views.erase(static_cast<const void*>(this));
}

// The address is looked up before it is cast, so a stale one gives null without being
// dereferenced. The lock is held until the weak pointer is promoted: a view being destroyed waits
// for it in ~View, and its promotion gives null. A view not owned by a shared_ptr also gives null.
std::shared_ptr<View> liveViewAt(const void* pointer) {
  if (!pointer) return nullptr;
  LiveViews& live = liveViews();
  std::lock_guard lock(live.mutex);
  if (!live.views.contains(pointer)) return nullptr;
  return static_cast<View*>(const_cast<void*>(pointer))->weak_from_this().lock();
}

// Null for a tree whose root is not the content view of a window.
Window* View::window() const {
  const View* root = this;
  while (root->superview_) root = root->superview_;
  return root->window_;
}

bool View::isHiddenOrHasHiddenAncestor() const {
  for (const View* v = this; v; v = v->superview_) {
    if (v->hidden_) return true;
  }
  return false;
}

// Takes a point in the superview's coordinates to this view's own. When the two differ in
// flippedness, y is measured from the opposite edge: with frame y 10 and height 100, a point at y
// 30 becomes 20 if they agree and 10 + 100 - 30 = 80 if not. A view without a superview counts its
// surroundings as unflipped.
Rect View::pointFromSuperview(Rect point) const {
  const bool super_flipped = superview_ && superview_->flipped_;
  double y = flipped_ == super_flipped ? point.y - frame_.y : frame_.y + frame_.height - point.y;
  return {point.x - frame_.x, y, 0, 0};
}

// The point is in the superview's coordinates. A hidden view hides its whole subtree, and subviews
// are reached only inside this view's frame.
View* View::hitTest(Rect point) const {
  if (hidden_) return nullptr;
  // The frame is half-open: with x 0 and width 100, x 0 hits and x 100 misses, so adjoining views
  // never both claim an edge.
  if (point.x < frame_.x || point.y < frame_.y || point.x >= frame_.x + frame_.width ||
      point.y >= frame_.y + frame_.height) {
    return nullptr;
  }
  Rect local = pointFromSuperview(point);
  // Last to first, because later subviews lie on top.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    if (View* hit = (*it)->hitTest(local)) return hit;
  }
  return const_cast<View*>(this);
}

Rect View::convertPointFromWindow(Rect point) const {
  std::vector<const View*> chain;
  for (const View* v = this; v; v = v->superview_) chain.push_back(v);
  // Walks from the root down, since each step needs the point in the coordinates of the view
  // above.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) point = (*it)->pointFromSuperview(point);
  return point;
}

// Autoresizing subviews keep their origin and grow by the same amounts, recursively: going from
// 100x100 to 150x80 takes a 60x40 subview to 110x20.
void View::setFrame(Rect frame) {
  double dw = frame.width - frame_.width;
  double dh = frame.height - frame_.height;
  frame_ = frame;
  for (auto& sub : subviews_) {
    if (!sub->autoresizes_) continue;
    Rect f = sub->frame_;
    f.width += dw;
    f.height += dh;
    sub->setFrame(f);
  }
}

namespace {

// The views of a tree, parents before their subviews, held weakly: views
// told of a change may change the tree.
std::vector<std::weak_ptr<View>> subtreeOf(View& root) {
  // The root must be owned by a shared_ptr; otherwise its weak pointer is empty and no view is
  // visited.
  std::vector<std::weak_ptr<View>> order{root.weak_from_this()};
  // Goes by index because the list grows during the walk, which would invalidate iterators. The
  // bound caps how many views are expanded.
  for (std::size_t i = 0; i < order.size() && i < 65536; ++i) {
    auto view = order[i].lock();
    if (!view) continue;
    for (const auto& sub : view->subviews()) order.push_back(sub);
  }
  return order;
}

}  // namespace

// Called after the tree has changed, with the window the view had before. A move within one window
// tells nobody, and views destroyed by an earlier callback are skipped.
void View::windowChangedFrom(Window* before) {
  if (window() == before) return;
  for (const auto& weak : subtreeOf(*this)) {
    if (auto view = weak.lock()) view->viewDidMoveToWindow();
  }
}

void View::backingPropertiesChanged() {
  for (const auto& weak : subtreeOf(*this)) {
    if (auto view = weak.lock()) view->viewDidChangeBackingProperties();
  }
}

void View::addSubviewAbove(const std::shared_ptr<View>& view) {
  // Read before detaching, because window() climbs through superview_. The same holds in the other
  // add methods.
  Window* before = view->window();
  view->detachFromSuperview();
  view->superview_ = this;
  subviews_.push_back(view);
  view->windowChangedFrom(before);
}

void View::addSubviewBelow(const std::shared_ptr<View>& view) {
  Window* before = view->window();
  view->detachFromSuperview();
  view->superview_ = this;
  // The front of the list is the bottom of the stack, which hitTest tries last.
  subviews_.insert(subviews_.begin(), view);
  view->windowChangedFrom(before);
}

void View::addSubviewAboveView(const std::shared_ptr<View>& view, const View* relative) {
  Window* before = view->window();
  view->detachFromSuperview();
  view->superview_ = this;
  // Searched only after detaching, since the view may come out of this same list and shift it. If
  // relative is null, not a subview here or the view itself, the view goes on top.
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == relative; });
  if (it == subviews_.end()) {
    subviews_.push_back(view);
  } else {
    subviews_.insert(it + 1, view);
  }
  view->windowChangedFrom(before);
}

// Unlinks without notifying; callers do that once the new place is set. The returned pointer may
// be the last owner, so dropping it can destroy this view.
std::shared_ptr<View> View::detachFromSuperview() {
  View* parent = superview_;
  if (!parent) return nullptr;
  superview_ = nullptr;
  auto& list = parent->subviews_;
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& v) { return v.get() == this; });
  if (it == list.end()) return nullptr;
  std::shared_ptr<View> kept = std::move(*it);
  list.erase(it);
  return kept;
}

void View::removeFromSuperview() {
  Window* before = window();
  // Kept alive until it has been told that it left its window.
  std::shared_ptr<View> kept = detachFromSuperview();
  if (kept) kept->windowChangedFrom(before);
}

// Adds up the frame origins below the root, leaving out the root's own: a view at (5, 5) inside
// one at (10, 20) under the root gives (15, 25).
Rect View::originInRoot() const {
  Rect origin{0, 0, 0, 0};
  for (const View* v = superview_ ? this : nullptr; v && v->superview_; v = v->superview_) {
    origin.x += v->frame_.x;
    origin.y += v->frame_.y;
  }
  return origin;
}

// Goes by way of root coordinates, so both views must share a root; a null view means the root
// itself.
Rect View::convertRectToView(Rect rect, const View* other) const {
  Rect mine = originInRoot();
  Rect theirs = other ? other->originInRoot() : Rect{};
  return {rect.x + mine.x - theirs.x, rect.y + mine.y - theirs.y, rect.width, rect.height};
}

// --- Window -----------------------------------------------------------------

std::shared_ptr<Window> Window::create(World& world, Rect content_rect, std::uint64_t style_mask,
                                       bool chromeless_key) {
  std::shared_ptr<Window> window(new Window(world));
  window->number_ = world.nextWindowNumber();
  window->style_mask_ = style_mask;
  window->chromeless_key_ = chromeless_key;
  window->backing_scale_ = world.mainScreen().backing_scale;
  // Needs style_mask_ to be set already. The bar is added to the height only, so contentRect()
  // gives back the rectangle passed in.
  double bar = window->titleBarHeight();
  window->frame_ = {content_rect.x, content_rect.y, content_rect.width, content_rect.height + bar};
  auto content = std::make_shared<View>();
  content->setFrame({0, 0, content_rect.width, content_rect.height});
  content->window_ = window.get();
  window->content_view_ = content;
  world.registerWindow(window);
  return window;
}

// The height the bar takes away from the content: zero without a title bar, and zero when the
// content extends beneath it.
double Window::titleBarHeight() const {
  if (!(style_mask_ & kWindowStyleTitled)) return 0;
  if (style_mask_ & kWindowStyleFullSizeContentView) return 0;
  return kTitleBarHeight;
}

Rect Window::contentRect() const {
  double bar = titleBarHeight();
  return {frame_.x, frame_.y, frame_.width, frame_.height - bar};
}

Rect Window::contentLayoutRect() const {
  Rect content = contentRect();
  Rect local{0, 0, content.width, content.height};
  // Only full-size content runs under the bar and must give up that strip; otherwise contentRect()
  // has already left it out.
  if ((style_mask_ & kWindowStyleTitled) && (style_mask_ & kWindowStyleFullSizeContentView)) {
    double bar = toolbar_ && toolbar_->visible && toolbar_->unified_style ? kUnifiedToolbarTitleBarHeight
                                                                        : kTitleBarHeight;
    local.height = std::max(0.0, local.height - bar);
  }
  return local;
}

// The view must not be null.
void Window::setContentView(std::shared_ptr<View> view) {
  Rect content = contentRect();
  view->setFrame({0, 0, content.width, content.height});
  std::shared_ptr<View> old = content_view_;
  Window* before = view->window();
  // Cleared before the new pointer is set, so that setting the same view again leaves it attached;
  // it then hears nothing, as its window is unchanged.
  if (old) old->window_ = nullptr;
  view->window_ = this;
  content_view_ = std::move(view);
  if (old && old != content_view_) old->windowChangedFrom(this);
  content_view_->windowChangedFrom(before);
}

Window::~Window() {
  // Others may still hold the content view, whose raw window pointer would otherwise dangle.
  if (content_view_) content_view_->window_ = nullptr;
}

View* Window::firstResponder() const {
  std::shared_ptr<View> view = first_responder_.lock();
  // A view taken out of the window stops being its first responder.
  return view && view->window() == this ? view.get() : nullptr;
}

// Null clears the responder and succeeds; a refusal leaves the previous responder in place.
bool Window::makeFirstResponder(View* view) {
  if (!view) {
    first_responder_.reset();
    return true;
  }
  if (view->window() != this || !view->acceptsFirstResponder()) return false;
  first_responder_ = view->weak_from_this();
  return true;
}

void Window::userMouseDown(double x, double y) {
  MouseEvent event{kEventTypeLeftMouseDown, number_, x, y};
  // An event consumed by the application never reaches the views, and last_mouse_down_view_ keeps
  // its earlier value.
  if (world_.application().deliverMouseEvent(event)) return;
  View* hit = content_view_ ? content_view_->hitTest({x, y, 0, 0}) : nullptr;
  last_mouse_down_view_ = hit ? hit->weak_from_this() : std::weak_ptr<View>();
}

// The content view is resized before the delegate hears of it, so callbacks see the new layout.
// The layout rectangle has its origin at (0, 0), so a pure move does not report it as changed.
void Window::setFrame(Rect frame) {
  bool moved = frame.x != frame_.x || frame.y != frame_.y;
  bool resized = frame.width != frame_.width || frame.height != frame_.height;
  Rect old_layout = contentLayoutRect();
  frame_ = frame;
  if (content_view_) {
    Rect content = contentRect();
    content_view_->setFrame({0, 0, content.width, content.height});
  }
  auto d = delegate();
  if (!d) return;
  if (resized) d->windowDidResize();
  if (moved) d->windowDidMove();
  if (!(contentLayoutRect() == old_layout)) d->contentLayoutRectDidChange();
}

const Screen* Window::screen() const {
  if (screen_) return &*screen_;
  return world_.hasMainScreen() ? &world_.mainScreen() : nullptr;
}

void Window::moveToScreen(const Screen& screen) {
  screen_ = screen;
  // Views are told only when the scale differs; a move between screens of equal scale is silent.
  if (backing_scale_ == screen.backing_scale) return;
  backing_scale_ = screen.backing_scale;
  if (content_view_) content_view_->backingPropertiesChanged();
}

std::uint64_t Window::addOcclusionObserver(std::function<void()> block) {
  const std::uint64_t token = next_observer_token_++;
  // Blocks are held by shared_ptr so that a copied list keeps them alive while they run.
  occlusion_observers_.emplace_back(token, std::make_shared<std::function<void()>>(std::move(block)));
  return token;
}

void Window::removeOcclusionObserver(std::uint64_t token) {
  std::erase_if(occlusion_observers_, [&](const auto& entry) { return entry.first == token; });
}

void Window::occlusionMayHaveChanged(std::uint64_t before) {
  if (occlusionState() == before) return;
  // Going through a copy also means that an observer added during the round waits for the next
  // change, and one removed during it is still called.
  auto observers = occlusion_observers_;  // an observer may remove itself
  for (const auto& entry : observers) (*entry.second)();
}

void Window::setOccluded(bool occluded) {
  const std::uint64_t before = occlusionState();
  occluded_ = occluded;
  occlusionMayHaveChanged(before);
}

void Window::center() {
  const Rect& visible = world_.mainScreen().visible_frame;
  // Writes the frame directly, so the delegate hears no move. A window 800 wide in a visible frame
  // 1440 wide from x 0 lands at x 320.
  frame_.x = visible.x + (visible.width - frame_.width) / 2;
  frame_.y = visible.y + (visible.height - frame_.height) / 2;
}

void Window::setToolbar(Toolbar toolbar) {
  Rect old_layout = contentLayoutRect();
  toolbar_ = std::move(toolbar);
  if (!(contentLayoutRect() == old_layout)) {
    if (auto d = delegate()) d->contentLayoutRectDidChange();
  }
}

void Window::setToolbarVisible(bool visible) {
  if (!toolbar_ || toolbar_->visible == visible) return;
  Rect old_layout = contentLayoutRect();
  toolbar_->visible = visible;
  if (!(contentLayoutRect() == old_layout)) {
    if (auto d = delegate()) d->contentLayoutRectDidChange();
  }
}

std::optional<StandardButton> Window::standardButton(int which) const {
  if (!(style_mask_ & kWindowStyleTitled) || which < 0 || which > 2) return std::nullopt;
  // Close, miniaturize and zoom sit in the title bar, 20 points apart.
  Rect content = contentRect();
  double bar_top = (style_mask_ & kWindowStyleFullSizeContentView) ? content.height : content.height + kTitleBarHeight;
  double bar = toolbar_ && toolbar_->visible && toolbar_->unified_style && (style_mask_ & kWindowStyleFullSizeContentView)
                   ? kUnifiedToolbarTitleBarHeight
                   : kTitleBarHeight;
  // Centres the button in the bar, 8 being half its height of 16. For a bar of height b above
  // content of height h, y is h + b / 2 - 8; the three x positions are 7, 27 and 47.
  double y = bar_top - bar / 2 - 8;
  StandardButton button;
  button.frame = {7.0 + 20.0 * which, y, 14, 16};
  return button;
}

void Window::makeKeyAndOrderFront() {
  const std::uint64_t before = occlusionState();
  visible_ = true;
  ++order_front_count_;
  occlusionMayHaveChanged(before);
  // An occlusion observer may have closed the window just now, and a closed window must not ask to
  // become key.
  if (closed_) return;
  world_.requestKeyWindow(this);
}

void Window::orderFront() {
  const std::uint64_t before = occlusionState();
  visible_ = true;
  occlusionMayHaveChanged(before);
}

bool Window::isKeyWindow() const { return world_.keyWindow() == this; }

void Window::becomeKey() {
  if (auto d = delegate()) d->windowDidBecomeKey();
}

void Window::performClose() {
  // The close button of a titled window; other windows ignore it.
  if (!(style_mask_ & kWindowStyleTitled) || !(style_mask_ & kWindowStyleClosable)) return;
  close();
}

// The delegate is told first, while the window still has its old state. Key status is given up
// before the observers run, so they no longer see this window as key. A second close does nothing.
void Window::close() {
  if (closed_) return;
  if (auto d = delegate()) d->windowWillClose();
  const std::uint64_t before = occlusionState();
  closed_ = true;
  visible_ = false;
  if (world_.keyWindow() == this) world_.setKeyWindow(nullptr);
  occlusionMayHaveChanged(before);
}

void Window::miniaturize() {
  const std::uint64_t before = occlusionState();
  miniaturized_ = true;
  occlusionMayHaveChanged(before);
}

void Window::performZoom() { zoomed_ = !zoomed_; }

void Window::userMoves(double x, double y) { setFrame({x, y, frame_.width, frame_.height}); }

// The minimum applies to the content, so the bar is taken off and added back: with a minimum
// height of 300 and a bar b, a drag to 200 gives 300 + b.
void Window::userResizes(double width, double height) {
  Rect min = contentMinSizeOrZero();
  double bar = titleBarHeight();
  double content_height = std::max(height - bar, min.height);
  setFrame({frame_.x, frame_.y, std::max(width, min.width), content_height + bar});
}

bool Window::userDropsFiles(const std::vector<std::string>& urls) {
  auto d = delegate();
  // A delegate that refuses the drag on entry is never offered the files.
  if (!d || !d->draggingEntered()) return false;
  return d->performDragOperation(urls);
}

// The flag flips between the two calls, so the delegate sees the old state in the first and the
// new one in the second.
void Window::userEntersFullScreen() {
  auto d = delegate();
  if (d) d->windowWillEnterFullScreen();
  full_screen_ = true;
  if (d) d->windowDidEnterFullScreen();
}

void Window::userExitsFullScreen() {
  auto d = delegate();
  if (d) d->windowWillExitFullScreen();
  full_screen_ = false;
  if (d) d->windowDidExitFullScreen();
}

}  // namespace teskar::stand_in
