/*
 * Moves a document's visible part and keeps a scroller's knob in step. A wheel event shifts the
 * clip view's origin, which runs the observers if notifications are on, and then the knob is
 * recomputed from the new origin. Moving the origin directly leaves the knob as it was until
 * reflectScrolledClipView is called.
 */
#include "teskar/host/macos/stand_in/scroll_view.hpp"

#include <algorithm>

namespace teskar::stand_in {

// --- Clip view

void ClipView::setBoundsOrigin(double x, double y) {
  if (x == origin_x_ && y == origin_y_) return;
  origin_x_ = x;
  origin_y_ = y;
  // The new origin is already stored, so observers read the new position, and one that sets the
  // same origin again returns early above.
  if (!posts_bounds_changed_) return;
  // Observers may remove themselves or others while being told.
  auto observers = observers_;
  // The copy shares ownership of the blocks, so one removed during this loop stays alive and still
  // runs this round.
  for (const auto& [token, block] : observers) (*block)();
}

ClipView::Token ClipView::addBoundsObserver(std::function<void()> block) {
  const Token token = next_token_++;
  observers_.emplace_back(token, std::make_shared<std::function<void()>>(std::move(block)));
  return token;
}

void ClipView::removeBoundsObserver(Token token) {
  std::erase_if(observers_, [token](const auto& entry) { return entry.first == token; });
}

// --- Scroll view

ScrollView::ScrollView() : clip_(std::make_shared<ClipView>()), scroller_(std::make_shared<Scroller>()) {
  addSubviewAbove(clip_);
}

void ScrollView::setFrame(Rect frame) {
  ++frame_sets_;
  View::setFrame(frame);
  clip_->setFrame({0, 0, frame.width, frame.height});
  // A frame 200 wide puts the scroller at x 185; one only 10 wide gives it x 0 and width 10.
  scroller_->setFrame({std::max(frame.width - kScrollerWidth, 0.0), 0, std::min(kScrollerWidth, frame.width),
                       frame.height});
}

void ScrollView::setHasVerticalScroller(bool on) {
  has_vertical_scroller_ = on;
  // The superview check keeps a repeated switch-on from adding the scroller twice.
  if (on && !scroller_->superview()) addSubviewAbove(scroller_);
  if (!on) scroller_->removeFromSuperview();
}

void ScrollView::setDocumentView(std::shared_ptr<View> view) {
  if (document_) document_->removeFromSuperview();
  document_ = std::move(view);
  if (document_) clip_->addSubviewAbove(document_);
}

void ScrollView::reflectScrolledClipView(const ClipView& clip) {
  ++reflections_;
  const double content = document_ ? document_->frame().height : 0;
  const double visible = clip.frame().height;
  const double range = content - visible;
  // With content 1000, visible 250 and origin 375, the range is 750, so the knob sits at 0.5 with
  // proportion 0.25. Content that fits gives 0 and 1, without dividing by zero.
  const double value = range > 0 ? std::clamp(clip.boundsOriginY() / range, 0.0, 1.0) : 0;
  const double proportion = content > 0 ? std::clamp(visible / content, 0.0, 1.0) : 1;
  scroller_->setKnob(value, proportion);
}

void ScrollView::scrollWheel(const InputEvent& event) {
  ++wheel_events_;
  const double x = has_horizontal_scroller_ ? clip_->boundsOriginX() - event.scrolling_delta_x : clip_->boundsOriginX();
  clip_->setBoundsOrigin(x, clip_->boundsOriginY() - event.scrolling_delta_y);
  reflectScrolledClipView(*clip_);
}

// --- Hit testing for an event

View* hitTestForEvent(Application& application, const Window& window, int event_type, double x, double y) {
  const View* content = window.contentView().get();
  if (!content) return nullptr;
  std::optional<CurrentEvent> before;
  // Copied by value, so that the earlier event, or none, can be put back after the hit test.
  if (const CurrentEvent* current = application.currentEvent()) before = *current;
  application.setCurrentEvent(CurrentEvent{.type = event_type, .window_number = window.windowNumber(), .x = x, .y = y});
  View* hit = content->hitTest({x, y, 0, 0});
  application.setCurrentEvent(before);
  return hit;
}

}  // namespace teskar::stand_in
