/*
 * Exercises hit testing, first-responder changes, view lifetimes and button clicks on a small view
 * tree. The fixture gives each test its own world and 400 by 300 window, and most views are
 * attached under that window's content view. Each test then moves, hides, detaches or clicks views
 * and checks what the tree, the window or the action target reports.
 */
#include "teskar/host/macos/stand_in/controls.hpp"

#include <gtest/gtest.h>

namespace teskar::stand_in {
namespace {

struct Views : testing::Test {
  // Declared before the window, which is created from it: members are initialised in this order.
  World world{true};
  std::shared_ptr<Window> window = Window::create(world, {0, 0, 400, 300}, kWindowStyleTitled, false);

  // The new view accepts first responder by default, so a test of refusal has to switch that off.
  std::shared_ptr<View> add(View& parent, Rect frame, bool flipped = false) {
    auto view = std::make_shared<View>();
    view->setFrame(frame);
    view->setFlipped(flipped);
    view->setAcceptsFirstResponder(true);
    parent.addSubviewAbove(view);
    return view;
  }
};

TEST_F(Views, HitTestingFollowsFlippedAndHiddenViews) {
  View& content = *window->contentView();
  // A flipped 200 × 100 panel at the bottom left; its child sits in its top
  // 20 points, which are y 80 to 100 in the content view.
  auto panel = add(content, {0, 0, 200, 100}, true);
  auto top = add(*panel, {0, 0, 50, 20});
  auto front = add(content, {150, 0, 100, 50});
  struct Case {
    Rect point;
    View* hit;
  } cases[] = {
      {{10, 90}, top.get()},     {{10, 10}, panel.get()}, {{160, 10}, front.get()},
      {{300, 200}, &content},    {{500, 10}, nullptr},
  };
  // The point (160, 10) lies in both the panel and the front view; the sibling added later wins.
  // At x 500 the point is outside the 400-wide content view, so even that view is not returned.
  for (const Case& c : cases) EXPECT_EQ(content.hitTest(c.point), c.hit) << c.point.x << "," << c.point.y;
  EXPECT_EQ(top->convertPointFromWindow({10, 90}), (Rect{10, 10, 0, 0}));
  front->setHidden(true);
  EXPECT_EQ(content.hitTest({160, 10}), panel.get());
}

TEST_F(Views, FirstResponderAndLiveViews) {
  auto inside = add(*window->contentView(), {0, 0, 10, 10});
  auto outside = std::make_shared<View>();
  outside->setAcceptsFirstResponder(true);
  auto refusing = add(*window->contentView(), {0, 0, 10, 10});
  refusing->setAcceptsFirstResponder(false);
  EXPECT_FALSE(window->makeFirstResponder(outside.get()));
  EXPECT_FALSE(window->makeFirstResponder(refusing.get()));
  EXPECT_TRUE(window->makeFirstResponder(inside.get()));
  EXPECT_EQ(window->firstResponder(), inside.get());
  // Detaching the first responder must also clear the window's record of it.
  inside->removeFromSuperview();
  EXPECT_EQ(window->firstResponder(), nullptr);

  const void* address = inside.get();
  EXPECT_EQ(liveViewAt(address), inside);
  int other = 0;
  EXPECT_EQ(liveViewAt(&other), nullptr);
  // This drops the last owner, as the superview let go above; the address then serves only as a
  // lookup key.
  inside.reset();
  EXPECT_EQ(liveViewAt(address), nullptr);
}

TEST_F(Views, ASubviewOutlivingItsSuperviewHasNone) {
  auto parent = std::make_shared<View>();
  auto child = add(*parent, {0, 0, 1, 1});
  parent.reset();
  EXPECT_EQ(child->superview(), nullptr);
  child->removeFromSuperview();  // nothing left to leave
  EXPECT_EQ(child->window(), nullptr);
}

TEST_F(Views, ClicksChangeStateAndSendActions) {
  struct Target : ControlTarget {
    std::vector<std::string> actions;
    void performAction(std::string_view action, Control&) override { actions.emplace_back(action); }
  };
  auto target = std::make_shared<Target>();
  auto toggle = std::make_shared<Button>();
  toggle->setButtonType(kButtonTypePushOnPushOff);
  window->contentView()->addSubviewAbove(toggle);
  // The state still flips from off to on although there is nobody to send the action to.
  EXPECT_FALSE(toggle->userClicks());  // no target
  EXPECT_EQ(toggle->state(), kControlStateOn);
  toggle->setTarget(target);
  toggle->setAction("go:");
  EXPECT_TRUE(toggle->userClicks());
  EXPECT_EQ(toggle->state(), kControlStateOff);
  toggle->setEnabled(false);
  EXPECT_FALSE(toggle->userClicks());
  toggle->setEnabled(true);
  window->contentView()->setHidden(true);
  EXPECT_FALSE(toggle->userClicks());
  // Only one of the four clicks had a target, an enabled button and visible ancestors.
  EXPECT_EQ(target->actions, std::vector<std::string>{"go:"});
}

}  // namespace
}  // namespace teskar::stand_in
