/*
 * Carries out what a user's click does to a control and builds or lists view trees for inspection.
 * A click is first checked against visibility and the enabled state, then changes the control's
 * own state, and last sends the action by name to the target. The target is held weakly, so a
 * control never keeps it alive.
 */
#include "teskar/host/macos/stand_in/controls.hpp"

namespace teskar::stand_in {

bool Control::sendAction() {
  // Locking gives a strong reference for the length of the call, so the target cannot be destroyed
  // while it performs the action.
  std::shared_ptr<ControlTarget> target = target_.lock();
  if (!target || action_.empty()) return false;
  target->performAction(action_, *this);
  return true;
}

bool Control::userClicks() {
  if (isHiddenOrHasHiddenAncestor() || !enabled_) return false;
  // The action may close this control: keep it alive through the call.
  std::shared_ptr<View> keep = weak_from_this().lock();
  // The state changes before the action goes out, so a target that reads the sender sees the new
  // state.
  clicked();
  return sendAction();
}

void Button::clicked() {
  if (button_type_ == kButtonTypePushOnPushOff || button_type_ == kButtonTypeSwitch) {
    // Any state other than on turns on; a button of another type keeps its state through a click.
    state_ = state_ == kControlStateOn ? kControlStateOff : kControlStateOn;
  }
}

std::shared_ptr<TextField> TextField::labelWithString(std::string text) {
  auto label = std::make_shared<TextField>();
  label->setStringValue(std::move(text));
  // Turning off both editing and selection also stops the label from taking first responder.
  label->setEditable(false);
  label->setSelectable(false);
  label->setBezeled(false);
  label->setDrawsBackground(false);
  return label;
}

std::string SegmentedControl::shownText() const {
  std::string joined;
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    if (i > 0) joined += "|";
    joined += labels_[i];
  }
  return joined;
}

void SegmentedControl::setSegmentCount(std::size_t count) {
  labels_.resize(count);
  // A selection that is cut off is cleared, not moved: with segment 2 of three selected, shrinking
  // to two leaves -1.
  if (selected_ >= 0 && static_cast<std::size_t>(selected_) >= count) selected_ = -1;
}

void SegmentedControl::setLabel(std::string label, std::size_t index) {
  if (index < labels_.size()) labels_[index] = std::move(label);
}

void SegmentedControl::setSelectedSegment(int index) {
  selected_ = index >= 0 && static_cast<std::size_t>(index) < labels_.size() ? index : -1;
}

bool SegmentedControl::userClicksSegment(int index) {
  if (isHiddenOrHasHiddenAncestor() || !isEnabled()) return false;
  // A bad index leaves the selection alone and sends nothing, whereas setSelectedSegment would
  // clear the selection.
  if (index < 0 || static_cast<std::size_t>(index) >= labels_.size()) return false;
  std::shared_ptr<View> keep = weak_from_this().lock();
  selected_ = index;
  return sendAction();
}

std::shared_ptr<View> makeExternalView(std::string name, const std::vector<std::string>& subview_names) {
  constexpr double kSide = 100;
  auto outer = std::make_shared<View>();
  outer->setIdentifier(std::move(name));
  outer->setAcceptsFirstResponder(true);
  // Two names give an outer view 200 wide with the second subview at x = 100; no names give a
  // width of 0.
  outer->setFrame({0, 0, kSide * static_cast<double>(subview_names.size()), kSide});
  for (std::size_t i = 0; i < subview_names.size(); ++i) {
    auto sub = std::make_shared<View>();
    sub->setIdentifier(subview_names[i]);
    sub->setAcceptsFirstResponder(true);
    sub->setFrame({kSide * static_cast<double>(i), 0, kSide, kSide});
    outer->addSubviewAbove(sub);
  }
  return outer;
}

std::vector<ViewTreeEntry> viewTree(const Window& window) {
  std::vector<ViewTreeEntry> out;
  const View* content = window.contentView().get();
  if (!content) return out;
  // Depth-first without recursion: a stack of (view, depth), children pushed
  // in reverse so that they come out back to front.
  std::vector<ViewTreeEntry> stack{{0, content}};
  while (!stack.empty()) {
    ViewTreeEntry entry = stack.back();
    stack.pop_back();
    out.push_back(entry);
    const auto& subviews = entry.view->subviews();
    // If the content view holds A (with child A1) and B, B is pushed before A, so the result runs
    // content, A, A1, B.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) stack.push_back({entry.depth + 1, it->get()});
  }
  return out;
}

}  // namespace teskar::stand_in
