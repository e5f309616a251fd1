#pragma once

// Stand-in scroll views: a clip view whose bounds origin is the scroll
// position and which tells observers when it moves, a document view, an
// overlay vertical scroller along the right edge, elasticity settings, and a
// wheel that moves the origin by the event's delta. Also the hit test of a
// window for a given kind of event.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "teskar/host/macos/stand_in/input_events.hpp"
#include "teskar/host/macos/stand_in/window.hpp"

namespace teskar::stand_in {

inline constexpr int kEventTypeScrollWheel = 22;

enum class ScrollElasticity : int { automatic = 0, none = 1, allowed = 2 };
enum class ScrollerStyle : int { legacy = 0, overlay = 1 };

// Width of the scroller's region along the scroll view's right edge.
inline constexpr double kScrollerWidth = 15;

class Scroller : public View {
 public:
  const char* kindName() const override { return "scroller"; }
  // Knob position (0 top, 1 bottom) and proportion of the content shown.
  double knobValue() const { return knob_value_; }
  double knobProportion() const { return knob_proportion_; }
  void setKnob(double value, double proportion) {
    knob_value_ = value;
    knob_proportion_ = proportion;
  }

 private:
  double knob_value_ = 0;
  double knob_proportion_ = 1;
};

class ClipView : public View {
 public:
  using Token = std::uint64_t;

  const char* kindName() const override { return "clip_view"; }
  // The scroll position: the visible part's origin in the document.
  double boundsOriginX() const { return origin_x_; }
  double boundsOriginY() const { return origin_y_; }
  // Moves the origin; observers are told when it changed and bounds-change
  // notifications are on.
  void setBoundsOrigin(double x, double y);
  bool postsBoundsChangedNotifications() const { return posts_bounds_changed_; }
  void setPostsBoundsChangedNotifications(bool on) { posts_bounds_changed_ = on; }
  Token addBoundsObserver(std::function<void()> block);
  void removeBoundsObserver(Token token);
  std::size_t boundsObserverCount() const { return observers_.size(); }

 private:
  double origin_x_ = 0;
  double origin_y_ = 0;
  bool posts_bounds_changed_ = false;
  std::vector<std::pair<Token, std::shared_ptr<std::function<void()>>>> observers_;
  Token next_token_ = 1;
};

class ScrollView : public View {
 public:
  ScrollView();
  const char* kindName() const override { return "scroll_view"; }
  // Lays the clip view over the whole frame and the scroller along its
  // right edge.
  void setFrame(Rect frame) override;

  ClipView& contentView() { return *clip_; }
  const ClipView& contentView() const { return *clip_; }
  const std::shared_ptr<View>& documentView() const { return document_; }
  void setDocumentView(std::shared_ptr<View> view);
  const Scroller& verticalScroller() const { return *scroller_; }

  bool drawsBackground() const { return draws_background_; }
  void setDrawsBackground(bool on) { draws_background_ = on; }
  bool hasVerticalScroller() const { return has_vertical_scroller_; }
  void setHasVerticalScroller(bool on);
  bool hasHorizontalScroller() const { return has_horizontal_scroller_; }
  void setHasHorizontalScroller(bool on) { has_horizontal_scroller_ = on; }
  ScrollerStyle scrollerStyle() const { return scroller_style_; }
  void setScrollerStyle(ScrollerStyle style) { scroller_style_ = style; }
  bool autohidesScrollers() const { return autohides_scrollers_; }
  void setAutohidesScrollers(bool on) { autohides_scrollers_ = on; }
  ScrollElasticity horizontalScrollElasticity() const { return horizontal_elasticity_; }
  void setHorizontalScrollElasticity(ScrollElasticity e) { horizontal_elasticity_ = e; }
  ScrollElasticity verticalScrollElasticity() const { return vertical_elasticity_; }
  void setVerticalScrollElasticity(ScrollElasticity e) {
    vertical_elasticity_ = e;
    ++vertical_elasticity_sets_;
  }
  bool automaticallyAdjustsContentInsets() const { return adjusts_content_insets_; }
  void setAutomaticallyAdjustsContentInsets(bool on) { adjusts_content_insets_ = on; }

  // Brings the scroller up to date with the clip view's position.
  void reflectScrolledClipView(const ClipView& clip);
  // A wheel or trackpad event scrolls the content by its vertical delta
  // (positive deltas move towards the top); the horizontal delta moves it
  // only with a horizontal scroller.
  virtual void scrollWheel(const InputEvent& event);

  // Observe face.
  int frameSets() const { return frame_sets_; }
  int verticalElasticitySets() const { return vertical_elasticity_sets_; }
  int reflections() const { return reflections_; }
  int wheelEvents() const { return wheel_events_; }

 private:
  std::shared_ptr<ClipView> clip_;
  std::shared_ptr<Scroller> scroller_;
  std::shared_ptr<View> document_;
  bool draws_background_ = true;
  bool has_vertical_scroller_ = false;
  bool has_horizontal_scroller_ = false;
  ScrollerStyle scroller_style_ = ScrollerStyle::legacy;
  bool autohides_scrollers_ = false;
  ScrollElasticity horizontal_elasticity_ = ScrollElasticity::automatic;
  ScrollElasticity vertical_elasticity_ = ScrollElasticity::automatic;
  bool adjusts_content_insets_ = true;
  int frame_sets_ = 0;
  int vertical_elasticity_sets_ = 0;
  int reflections_ = 0;
  int wheel_events_ = 0;
};

// The view of `window` that an event of `event_type` at a window point
// (bottom-left origin) goes to: the hit test runs with that event as the
// application's current event.
View* hitTestForEvent(Application& application, const Window& window, int event_type, double x, double y);

}  // namespace teskar::stand_in
