#pragma once

// Stand-in native controls: push, check-box and on/off buttons, text fields
// (editable or as labels), search fields, segmented controls and spinning
// progress indicators, with the platform's numeric constants; named system
// colours and accessibility roles as strings; cursors; target and action by
// name. Inject: a user's click. Observe: titles, values, states, segments.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/host/macos/stand_in/menu.hpp"
#include "teskar/host/macos/stand_in/window.hpp"

namespace teskar::stand_in {

// Button types and bezel styles.
inline constexpr int kButtonTypeMomentaryLight = 0;
inline constexpr int kButtonTypePushOnPushOff = 1;
inline constexpr int kButtonTypeSwitch = 3;
inline constexpr int kButtonTypeMomentaryPushIn = 7;
inline constexpr int kBezelStyleRounded = 1;
inline constexpr int kBezelStyleRegularSquare = 2;
inline constexpr int kBezelStyleTexturedRounded = 11;
inline constexpr int kTextAlignmentLeft = 0;
inline constexpr int kTextAlignmentNatural = 4;
inline constexpr int kImageOnly = 1;
inline constexpr int kNoImage = 0;
inline constexpr int kImageLeft = 2;

// Text fields.
inline constexpr int kTextFieldSquareBezel = 0;
inline constexpr int kTextFieldRoundedBezel = 1;
inline constexpr int kLineBreakByWordWrapping = 0;
inline constexpr int kLineBreakByTruncatingTail = 4;

// Segmented controls and progress indicators.
inline constexpr int kSegmentStyleRounded = 1;
inline constexpr int kSegmentStyleTexturedRounded = 2;
inline constexpr int kSegmentSwitchTrackingSelectOne = 0;
inline constexpr int kProgressIndicatorStyleBar = 0;
inline constexpr int kProgressIndicatorStyleSpinning = 1;

// Named system colours.
inline constexpr std::string_view kColorControlBackground = "controlBackgroundColor";
inline constexpr std::string_view kColorWindowBackground = "windowBackgroundColor";
inline constexpr std::string_view kColorClear = "clearColor";

// Accessibility roles.
inline constexpr std::string_view kRoleToolbar = "AXToolbar";
inline constexpr std::string_view kRoleGroup = "AXGroup";
inline constexpr std::string_view kRoleSplitter = "AXSplitter";
inline constexpr std::string_view kRoleButton = "AXButton";
inline constexpr std::string_view kRoleTextField = "AXTextField";
inline constexpr std::string_view kRoleStaticText = "AXStaticText";
inline constexpr std::string_view kRoleCheckBox = "AXCheckBox";
inline constexpr std::string_view kRoleProgressIndicator = "AXProgressIndicator";
inline constexpr std::string_view kRoleRadioGroup = "AXRadioGroup";

// Cursors.
inline constexpr std::string_view kCursorArrow = "arrow";
inline constexpr std::string_view kCursorPointingHand = "pointingHand";
inline constexpr std::string_view kCursorIBeam = "IBeam";
inline constexpr std::string_view kCursorResizeLeftRight = "resizeLeftRight";

class Control;

// The receiver of a control's action: the action is a selector name.
class ControlTarget {
 public:
  virtual ~ControlTarget() = default;
  virtual void performAction(std::string_view action, Control& sender) = 0;
};

// A view that responds to enabled and sends an action to a target.
class Control : public View {
 public:
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool on) { enabled_ = on; }
  void setTarget(std::weak_ptr<ControlTarget> target) { target_ = std::move(target); }
  bool hasTarget() const { return !target_.expired(); }
  const std::string& action() const { return action_; }
  void setAction(std::string action) { action_ = std::move(action); }
  // Sends the action to the target when both are set; answers whether it went.
  bool sendAction();

  // Inject face: a user's click. Hidden or disabled controls ignore it;
  // otherwise the control changes state as its kind does and sends its action.
  bool userClicks();

  // The title or string value the control shows (observe).
  virtual std::string shownText() const { return {}; }

 protected:
  virtual void clicked() {}

 private:
  bool enabled_ = true;
  std::weak_ptr<ControlTarget> target_;
  std::string action_;
};

class Button : public Control {
 public:
  Button() { setAcceptsFirstResponder(true); }
  const char* kindName() const override { return "button"; }
  std::string shownText() const override { return title_; }

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  int buttonType() const { return button_type_; }
  void setButtonType(int type) { button_type_ = type; }
  int bezelStyle() const { return bezel_style_; }
  void setBezelStyle(int style) { bezel_style_ = style; }
  bool isBordered() const { return bordered_; }
  void setBordered(bool on) { bordered_ = on; }
  int alignment() const { return alignment_; }
  void setAlignment(int alignment) { alignment_ = alignment; }
  int imagePosition() const { return image_position_; }
  void setImagePosition(int position) { image_position_ = position; }
  int state() const { return state_; }
  void setState(int state) { state_ = state; }

 protected:
  void clicked() override;

 private:
  std::string title_;
  int button_type_ = kButtonTypeMomentaryPushIn;
  int bezel_style_ = kBezelStyleRounded;
  bool bordered_ = true;
  int alignment_ = kTextAlignmentNatural;
  int image_position_ = kNoImage;
  int state_ = kControlStateOff;
};

class TextField : public Control {
 public:
  const char* kindName() const override { return "text_field"; }
  std::string shownText() const override { return string_value_; }

  const std::string& stringValue() const { return string_value_; }
  void setStringValue(std::string value) { string_value_ = std::move(value); }
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string text) { placeholder_ = std::move(text); }
  bool isEditable() const { return editable_; }
  void setEditable(bool on) {
    editable_ = on;
    setAcceptsFirstResponder(editable_ || selectable_);
  }
  bool isSelectable() const { return selectable_; }
  void setSelectable(bool on) {
    selectable_ = on;
    setAcceptsFirstResponder(editable_ || selectable_);
  }
  bool isBezeled() const { return bezeled_; }
  void setBezeled(bool on) { bezeled_ = on; }
  int bezelStyle() const { return bezel_style_; }
  void setBezelStyle(int style) { bezel_style_ = style; }
  bool drawsBackground() const { return draws_background_; }
  void setDrawsBackground(bool on) { draws_background_ = on; }
  int lineBreakMode() const { return line_break_mode_; }
  void setLineBreakMode(int mode) { line_break_mode_ = mode; }

  // A static label showing `text`: not editable, not selectable, no bezel
  // and no background.
  static std::shared_ptr<TextField> labelWithString(std::string text);

 private:
  std::string string_value_;
  std::string placeholder_;
  bool editable_ = false;
  bool selectable_ = false;
  bool bezeled_ = false;
  int bezel_style_ = kTextFieldSquareBezel;
  bool draws_background_ = false;
  int line_break_mode_ = kLineBreakByWordWrapping;
};

// An editable field for search text.
class SearchField : public TextField {
 public:
  SearchField() {
    setEditable(true);
    setSelectable(true);
    setBezeled(true);
  }
  const char* kindName() const override { return "search_field"; }
};

class SegmentedControl : public Control {
 public:
  SegmentedControl() { setAcceptsFirstResponder(true); }
  const char* kindName() const override { return "segmented_control"; }
  std::string shownText() const override;

  std::size_t segmentCount() const { return labels_.size(); }
  // Grows with empty labels or drops trailing segments (and a selection
  // among them).
  void setSegmentCount(std::size_t count);
  const std::string& labelForSegment(std::size_t index) const { return labels_.at(index); }
  void setLabel(std::string label, std::size_t index);
  const std::vector<std::string>& labels() const { return labels_; }
  // The selected segment, -1 when none.
  int selectedSegment() const { return selected_; }
  void setSelectedSegment(int index);
  int segmentStyle() const { return segment_style_; }
  void setSegmentStyle(int style) { segment_style_ = style; }
  int trackingMode() const { return tracking_mode_; }
  void setTrackingMode(int mode) { tracking_mode_ = mode; }

  // Inject face: a click on one segment selects it and sends the action.
  bool userClicksSegment(int index);

 private:
  std::vector<std::string> labels_;
  int selected_ = -1;
  int segment_style_ = kSegmentStyleRounded;
  int tracking_mode_ = kSegmentSwitchTrackingSelectOne;
};

// Not a control: it has no enabled state and sends no action.
class ProgressIndicator : public View {
 public:
  const char* kindName() const override { return "progress_indicator"; }
  int style() const { return style_; }
  void setStyle(int style) { style_ = style; }
  bool isIndeterminate() const { return indeterminate_; }
  void setIndeterminate(bool on) { indeterminate_ = on; }
  bool isAnimating() const { return animating_; }
  void startAnimation() { animating_ = true; }
  void stopAnimation() { animating_ = false; }

 private:
  int style_ = kProgressIndicatorStyleBar;
  bool indeterminate_ = true;
  bool animating_ = false;
};

// Inject face: an external view (one a producer outside the host made),
// named `name`, with one subview per name laid side by side, each 100 × 100
// points at x = 100 × its index; every one of them takes first responder.
std::shared_ptr<View> makeExternalView(std::string name, const std::vector<std::string>& subview_names);

// One view of a window's tree as the observe face reports it: depth 0 is
// the content view.
struct ViewTreeEntry {
  int depth = 0;
  const View* view = nullptr;
};

// The window's content view and every view below it, parents before their
// subviews, back to front.
std::vector<ViewTreeEntry> viewTree(const Window& window);

}  // namespace teskar::stand_in
