// Native views: the controls of each host view kind, their table keyed by
// view key ("<window id>:<label>"), create, update, focus, cursor and close,
// and the native_command record a control's action becomes.
#include <charconv>
#include <string>

#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/stand_in/controls.hpp"
#include "teskar/host/macos/gpu_surface_view.hpp"
#include "teskar/host/macos/web_view_host.hpp"

namespace teskar {

// The action configureNativeView gives to controls and the one performAction accepts; the two have
// to match for a click to arrive.
inline constexpr std::string_view kNativeCommandAction = "emitNativeCommandForSender:";

// The host as the target of control actions (the host is held weakly).
class TeskarNativeCommandTarget : public stand_in::ControlTarget {
 public:
  // The host owns this target through native_command_target_, so a strong pointer back would keep
  // both alive for good.
  explicit TeskarNativeCommandTarget(std::weak_ptr<TeskarAppKitHost> host) : host_(std::move(host)) {}
  void performAction(std::string_view action, stand_in::Control& sender) override {
    // Other actions are ignored. A click that arrives after the host is gone fails to lock and
    // does nothing.
    if (action != kNativeCommandAction) return;
    if (auto host = host_.lock()) host->emitNativeCommandForSender(sender);
  }

 private:
  std::weak_ptr<TeskarAppKitHost> host_;
};

namespace {

using stand_in::Button;
using stand_in::Control;
using stand_in::SegmentedControl;
using stand_in::TextField;

// Zero passes, so a view without any size is accepted.
bool notNegative(double x, double y, double width, double height) {
  return x >= 0 && y >= 0 && width >= 0 && height >= 0;  // NaN fails too
}

// A top-left based rectangle in the container's coordinates.
stand_in::Rect viewFrameForContainer(const stand_in::View& container, double x, double y, double width,
                                     double height) {
  // A flipped container already counts from the top. Otherwise y is turned round: in a container
  // 300 high, y 10 and height 50 give 300 - 10 - 50 = 240 for the bottom edge.
  if (container.isFlipped()) return {x, y, width, height};
  return {x, container.bounds().height - y - height, width, height};
}

// Plain views: layer background and accessibility role of each kind.
struct PlainKind {
  int kind;
  std::string_view background;
  std::string_view role;
};

// makeNativeView looks up a row by its kind. Kinds must not be repeated in kButtonKinds or in the
// chain of ifs there, because a later match replaces the view built by an earlier one.
constexpr PlainKind kPlainKinds[] = {
    {1, stand_in::kColorControlBackground, stand_in::kRoleToolbar},
    {2, stand_in::kColorControlBackground, stand_in::kRoleToolbar},
    {3, stand_in::kColorWindowBackground, stand_in::kRoleGroup},
    {4, stand_in::kColorControlBackground, stand_in::kRoleGroup},
    {5, stand_in::kColorClear, stand_in::kRoleSplitter},
    {6, stand_in::kColorClear, stand_in::kRoleGroup},
    {11, stand_in::kColorClear, stand_in::kRoleGroup},
};

// Push buttons: button type, bezel style and whether they are plain list rows.
struct ButtonKind {
  int kind;
  int button_type;
  int bezel_style;
  bool list_row;
};

// Kind 14 stays pressed until the next click, while the others spring back. Kind 18 also loses its
// border and image and aligns its title left, so that it looks like a row.
constexpr ButtonKind kButtonKinds[] = {
    {7, stand_in::kButtonTypeMomentaryPushIn, stand_in::kBezelStyleRounded, false},
    {14, stand_in::kButtonTypePushOnPushOff, stand_in::kBezelStyleRounded, false},
    {17, stand_in::kButtonTypeMomentaryPushIn, stand_in::kBezelStyleTexturedRounded, false},
    {18, stand_in::kButtonTypeMomentaryPushIn, stand_in::kBezelStyleRegularSquare, true},
};

std::shared_ptr<stand_in::View> makePlainView(const PlainKind& plain) {
  auto view = std::make_shared<stand_in::View>();
  view->setWantsLayer(true);
  view->setLayerBackgroundColorName(std::string(plain.background));
  if (plain.background == stand_in::kColorClear) view->setClearLayerBackground(true);
  view->setAccessibilityRole(std::string(plain.role));
  return view;
}

std::shared_ptr<stand_in::View> makePushButton(const ButtonKind& kind, std::string_view title) {
  auto button = std::make_shared<Button>();
  button->setTitle(std::string(title));
  button->setButtonType(kind.button_type);
  button->setBezelStyle(kind.bezel_style);
  if (kind.list_row) {
    button->setBordered(false);
    button->setAlignment(stand_in::kTextAlignmentLeft);
    button->setImagePosition(stand_in::kNoImage);
  }
  button->setAccessibilityRole(std::string(stand_in::kRoleButton));
  return button;
}

// Written out for ASCII, so bytes of multi-byte UTF-8 characters are not taken for white space and
// the result does not depend on the locale.
bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The result points into the caller's bytes and is empty when the piece is all white space.
std::string_view trimmed(std::string_view piece) {
  while (!piece.empty() && isWhiteSpace(piece.front())) piece.remove_prefix(1);
  while (!piece.empty() && isWhiteSpace(piece.back())) piece.remove_suffix(1);
  return piece;
}

// Segments from "A|B|C" (or "One|Two" for empty text); pieces are trimmed,
// empty ones dropped, and "Segment" stands in when none is left.
void applySegmentedControl(SegmentedControl& control, std::string_view text) {
  std::string_view source = text.empty() ? std::string_view("One|Two") : text;
  std::vector<std::string> labels;
  // The loop also runs with `start` at the size, where substr still gives an empty piece. "A| B
  // ||" yields "A", "B" and two empty pieces, so two labels remain; `start` then passes the size
  // and the loop ends.
  for (std::size_t start = 0; start <= source.size();) {
    std::size_t bar = source.find('|', start);
    if (bar == std::string_view::npos) bar = source.size();
    std::string_view piece = trimmed(source.substr(start, bar - start));
    if (!piece.empty()) labels.emplace_back(piece);
    start = bar + 1;
  }
  if (labels.empty()) labels.emplace_back("Segment");
  // The count comes first, since labels are set by index and their segments have to exist.
  control.setSegmentCount(labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) control.setLabel(std::move(labels[i]), i);
  // Picks the first segment when none is selected. An existing selection is left alone here, so
  // new text does not reset the user's choice.
  if (control.selectedSegment() < 0) control.setSelectedSegment(0);
}

// The text a control takes: segments, placeholder, string value or title.
void applyNativeViewText(stand_in::View& view, std::string_view text) {
  // Views that are none of these types, such as plain containers and spinners, take no text and
  // stay as they are.
  if (auto* segmented = dynamic_cast<SegmentedControl*>(&view)) {
    applySegmentedControl(*segmented, text);
  } else if (auto* field = dynamic_cast<TextField*>(&view)) {
    // Text for an editable field goes to the placeholder, so an update does not overwrite what the
    // user has typed. A label shows it as its value.
    if (field->isEditable()) {
      field->setPlaceholder(std::string(text));
    } else {
      field->setStringValue(std::string(text));
    }
  } else if (auto* button = dynamic_cast<Button*>(&view)) {
    button->setTitle(std::string(text));
  }
}

// Non-empty text, else none.
std::optional<std::string_view> given(std::string_view text) {
  return text.empty() ? std::nullopt : std::optional<std::string_view>(text);
}

}  // namespace

// --- Building and configuring -------------------------------------------------------

std::shared_ptr<stand_in::View> TeskarAppKitHost::makeNativeView(int kind, std::string_view label,
                                                                 std::string_view role, std::string_view text) {
  // The first non-empty one of text, role and label: with no text, role "Save" and label "btn1",
  // the title is "Save".
  const std::string_view title = !text.empty() ? text : !role.empty() ? role : label;
  std::shared_ptr<stand_in::View> view;
  for (const PlainKind& plain : kPlainKinds) {
    if (plain.kind == kind) view = makePlainView(plain);
  }
  for (const ButtonKind& button : kButtonKinds) {
    if (button.kind == kind) view = makePushButton(button, title);
  }
  if (kind == 8) {
    auto field = std::make_shared<TextField>();
    field->setPlaceholder(std::string(title));
    field->setBezeled(true);
    field->setBezelStyle(stand_in::kTextFieldRoundedBezel);
    field->setDrawsBackground(true);
    field->setEditable(true);
    field->setSelectable(true);
    field->setAccessibilityRole(std::string(stand_in::kRoleTextField));
    view = field;
  } else if (kind == 9) {
    auto field = std::make_shared<stand_in::SearchField>();
    field->setPlaceholder(std::string(title));
    field->setAccessibilityRole(std::string(stand_in::kRoleTextField));
    view = field;
  } else if (kind == 10) {
    auto field = TextField::labelWithString(std::string(title));
    field->setLineBreakMode(stand_in::kLineBreakByTruncatingTail);
    field->setAccessibilityRole(std::string(stand_in::kRoleStaticText));
    view = field;
  } else if (kind == kHostViewKindGpuSurface) {
    auto surface = TeskarMetalSurfaceView::create(world_, {});
    // Without a usable surface the creation fails here, before the view has a parent or a place in
    // the tables.
    if (!surface->isAvailable()) return nullptr;
    view = surface;
  } else if (kind == 13) {
    auto box = std::make_shared<Button>();
    box->setTitle(std::string(title));
    box->setButtonType(stand_in::kButtonTypeSwitch);
    box->setAccessibilityRole(std::string(stand_in::kRoleCheckBox));
    view = box;
  } else if (kind == 15) {
    auto spinner = std::make_shared<stand_in::ProgressIndicator>();
    spinner->setStyle(stand_in::kProgressIndicatorStyleSpinning);
    spinner->setIndeterminate(true);
    // The animation starts with the view, whether or not it is visible yet.
    spinner->startAnimation();
    spinner->setAccessibilityRole(std::string(stand_in::kRoleProgressIndicator));
    view = spinner;
  } else if (kind == 16) {
    auto segmented = std::make_shared<SegmentedControl>();
    segmented->setSegmentStyle(stand_in::kSegmentStyleTexturedRounded);
    segmented->setTrackingMode(stand_in::kSegmentSwitchTrackingSelectOne);
    // Takes `text` and not `title`: with neither text nor role, the control shows One and Two
    // instead of its own label.
    applySegmentedControl(*segmented, text);
    segmented->setAccessibilityRole(std::string(stand_in::kRoleRadioGroup));
    view = segmented;
  }
  // An unknown kind has matched nothing above and ends here.
  if (!view) return nullptr;
  view->setIdentifier(std::string(label));
  view->setWantsLayer(true);
  // The real frame depends on the parent, which is not known here; createNativeView sets it.
  view->setFrame({0, 0, 0, 0});
  return view;
}

// An absent value leaves its property alone, while an empty one is applied. For the accessibility
// label, an explicit one wins, then the role, then the text.
void TeskarAppKitHost::applyNativeViewState(stand_in::View& view, bool enabled, std::optional<std::string_view> role,
                                            std::optional<std::string_view> accessibility_label,
                                            std::optional<std::string_view> text) {
  // Plain views are no controls, so the enabled flag has no effect on them.
  if (auto* control = dynamic_cast<Control*>(&view)) control->setEnabled(enabled);
  if (text) applyNativeViewText(view, *text);
  if (accessibility_label) {
    view.setAccessibilityLabel(std::string(*accessibility_label));
  } else if (role) {
    // An empty role falls back to the text: role "" with text "Save" gives "Save", and with no
    // text the accessibility label is cleared.
    std::string_view shown = !role->empty() ? *role : text && !text->empty() ? *text : std::string_view();
    view.setAccessibilityLabel(std::string(shown));
  } else if (text) {
    view.setAccessibilityLabel(std::string(*text));
  }
}

// Keeps the command table and the control's action in step. A view that is no control still gets
// its table entry, but no target that could fire it.
void TeskarAppKitHost::configureNativeView(stand_in::View& view, std::string_view command, const std::string& key) {
  if (command.empty()) {
    // Empty commands are erased rather than stored, so an entry in the table means there is
    // something to send.
    native_view_commands_.erase(key);
  } else {
    native_view_commands_[key] = std::string(command);
  }
  auto* control = dynamic_cast<Control*>(&view);
  if (!control) return;
  if (command.empty()) {
    control->setTarget({});
    control->setAction({});
    return;
  }
  // One target serves all controls and is made when the first command is set. The sender, not the
  // target, tells which view was used.
  if (!native_command_target_) native_command_target_ = std::make_shared<TeskarNativeCommandTarget>(weakSelf());
  control->setTarget(native_command_target_);
  control->setAction(std::string(kNativeCommandAction));
}

// No parent name means the window's content view. A name is looked up under the same window id, so
// a view cannot be nested in one of another window. Null when the window or the named view does
// not exist.
std::shared_ptr<stand_in::View> TeskarAppKitHost::nativeParentView(std::uint64_t id, std::string_view parent) const {
  if (parent.empty()) {
    auto window = windowForId(id);
    return window ? window->contentView() : nullptr;
  }
  return nativeView(id, parent);
}

std::shared_ptr<stand_in::View> TeskarAppKitHost::nativeView(std::uint64_t id, std::string_view label) const {
  auto it = native_views_.find(viewKey(id, label));
  return it == native_views_.end() ? nullptr : it->second;
}

// None both for an unknown view and for one without a command.
std::optional<std::string> TeskarAppKitHost::nativeViewCommand(std::uint64_t id, std::string_view label) const {
  auto it = native_view_commands_.find(viewKey(id, label));
  if (it == native_view_commands_.end()) return std::nullopt;
  return it->second;
}

// --- Create and update ----------------------------------------------------------------

bool TeskarAppKitHost::createNativeView(std::uint64_t id, std::string_view label, int kind, std::string_view parent,
                                        double x, double y, double width, double height, int layer, bool visible,
                                        bool enabled, std::string_view role, std::string_view accessibility_label,
                                        std::string_view text, std::string_view command) {
  // All reasons to refuse are checked before the view is attached or recorded, so a failed call
  // leaves the tables and the parent as they were.
  if (label.empty() || !notNegative(x, y, width, height)) return false;
  // The limit counts the views of all windows together.
  if (native_views_.size() >= kMaxNativeViews) return false;
  auto window = windowForId(id);
  if (!window || !window->contentView()) return false;
  const std::string key = viewKey(id, label);
  // A label can be used once per window. To change an existing view, call updateNativeView.
  if (native_views_.contains(key)) return false;
  // The parent has to exist already, so containers are created before their children.
  auto parent_view = nativeParentView(id, parent);
  if (!parent_view) return false;
  auto view = makeNativeView(kind, label, role, text);
  if (!view) return false;

  // The conversion uses the parent's height at this moment, so the parent needs its own frame
  // first.
  view->setFrame(viewFrameForContainer(*parent_view, x, y, width, height));
  if (!visible) view->setHidden(true);
  view->setZPosition(layer);
  // With no text the role serves as text. When both are empty no text is passed, and the title
  // makeNativeView chose from the label stays.
  applyNativeViewState(*view, enabled, role, given(accessibility_label), given(text) ? given(text) : given(role));
  configureNativeView(*view, command, key);
  parent_view->addSubviewAbove(view);
  if (auto surface = std::dynamic_pointer_cast<TeskarMetalSurfaceView>(view)) {
    surface->configureWithHost(weakSelf(), id, label);
  }
  // Until this line, lookups by the key do not find the view.
  native_views_[key] = view;
  // Remembers whether the caller supplied the text or it was borrowed from the role.
  // updateNativeView needs this to decide if a new role may replace it.
  if (text.empty()) {
    native_view_explicit_text_keys_.erase(key);
  } else {
    native_view_explicit_text_keys_.insert(key);
  }
  reorderWebViewsInWindow(id);
  scheduleFrame();
  return true;
}

// Changes just the fields that are set. The frame is checked first, so a bad one rejects the whole
// update before anything has changed.
bool TeskarAppKitHost::updateNativeView(std::uint64_t id, std::string_view label, const NativeViewUpdate& update) {
  const std::string key = viewKey(id, label);
  auto it = native_views_.find(key);
  if (it == native_views_.end()) return false;
  // A copy of the pointer keeps the view alive for the whole update.
  std::shared_ptr<stand_in::View> view = it->second;
  if (update.frame) {
    const stand_in::Rect& f = *update.frame;
    if (!notNegative(f.x, f.y, f.width, f.height)) return false;
    // The frame is relative to the superview, so a view without one cannot be placed and the
    // update is refused.
    const stand_in::View* superview = view->superview();
    if (!superview) return false;
    view->setFrame(viewFrameForContainer(*superview, f.x, f.y, f.width, f.height));
  }
  if (update.layer) {
    view->setWantsLayer(true);
    view->setZPosition(*update.layer);
  }
  if (update.visible) view->setHidden(!*update.visible);
  if (update.text) {
    // Clearing the text also gives up its precedence, so a later role change supplies the text
    // again.
    if (update.text->empty()) {
      native_view_explicit_text_keys_.erase(key);
    } else {
      native_view_explicit_text_keys_.insert(key);
    }
  }
  if (update.text || update.enabled || update.role || update.accessibility_label) {
    bool enabled = true;
    if (update.enabled) {
      enabled = *update.enabled;
    } else if (const auto* control = dynamic_cast<const Control*>(view.get())) {
      // applyNativeViewState sets the flag on controls in any case. Without reading the current
      // one, a mere change of text would enable a disabled control.
      enabled = control->isEnabled();
    }
    std::optional<std::string_view> text = update.text;
    // A view created with role "Save" and no text shows "Send" after its role changes to "Send".
    // One created with text "Go" keeps "Go", and the role reaches just its accessibility label.
    if (!text && update.role && !native_view_explicit_text_keys_.contains(key)) text = update.role;
    applyNativeViewState(*view, enabled, update.role, update.accessibility_label, text);
  }
  // An empty command removes the action, while an absent one keeps it.
  if (update.command) configureNativeView(*view, *update.command, key);
  reorderWebViewsInWindow(id);
  scheduleFrame();
  return true;
}

// Sets a single field and goes through updateNativeView, so the same checks apply and the rest of
// the view is kept.
bool TeskarAppKitHost::setNativeViewFrame(std::uint64_t id, std::string_view label, double x, double y, double width,
                                          double height) {
  NativeViewUpdate update;
  update.frame = stand_in::Rect{x, y, width, height};
  return updateNativeView(id, label, update);
}

bool TeskarAppKitHost::setNativeViewVisible(std::uint64_t id, std::string_view label, bool visible) {
  NativeViewUpdate update;
  update.visible = visible;
  return updateNativeView(id, label, update);
}

// --- Focus and cursor -------------------------------------------------------------------

bool TeskarAppKitHost::focusNativeView(std::uint64_t id, std::string_view label) {
  auto window = windowForId(id);
  if (!window) return false;
  std::shared_ptr<stand_in::View> web_view;
  if (label == "main") {
    auto it = web_views_.find(id);
    // Window 1 may have its web view in web_view_ instead of the table; for other windows a
    // missing entry means there is none.
    web_view = it != web_views_.end() ? it->second : id == 1 ? web_view_ : nullptr;
    // "main" is reserved for the main web view: when that is missing or hidden the call fails, and
    // no native view of this label is tried.
    if (!web_view || web_view->isHidden()) return false;
  } else {
    web_view = childWebView(id, label);
    if (web_view && web_view->isHidden()) web_view = nullptr;  // a native view of that label may take it
  }
  if (web_view) {
    // Focusing a web view also brings its window to the front. The native view path below changes
    // the first responder without doing so.
    window->makeKeyAndOrderFront();
    return window->makeFirstResponder(web_view.get());
  }
  auto view = nativeView(id, label);
  if (!view || view->isHidden()) return false;
  // Prefers the window the view is really in, and uses the one found by id when the view reports
  // none.
  stand_in::Window* own = view->window();
  return (own ? own : window.get())->makeFirstResponder(view.get());
}

bool TeskarAppKitHost::setNativeViewCursor(std::uint64_t id, std::string_view label, int cursor) {
  auto surface = gpuSurfaceView(id, label);
  if (!surface) return false;
  switch (cursor) {
    case 1: surface->setSurfaceCursor(stand_in::kCursorPointingHand); break;
    case 2: surface->setSurfaceCursor(stand_in::kCursorIBeam); break;
    case 3: surface->setSurfaceCursor(stand_in::kCursorResizeLeftRight); break;
    // Unknown numbers give the arrow and still count as success. The call fails just when the
    // label names no GPU surface.
    default: surface->setSurfaceCursor(stand_in::kCursorArrow); break;
  }
  return true;
}

// --- Command events ---------------------------------------------------------------------

void TeskarAppKitHost::emitNativeCommandForSender(const stand_in::View& sender) {
  // Finds the key by the identity of the view. Its identifier would not do, because it holds the
  // label alone and two windows may use the same one.
  std::string key;
  for (const auto& [candidate, view] : native_views_) {
    if (view.get() == &sender) key = candidate;
  }
  auto command = native_view_commands_.find(key);
  // An unknown sender leaves the key empty. That case and a view without a command end here with
  // no event.
  if (key.empty() || command == native_view_commands_.end() || command->second.empty()) return;
  // The first colon separates the parts, since an id has none but a label may: "2:nav:back" is
  // window 2 and label "nav:back".
  const std::size_t colon = key.find(':');
  if (colon == std::string::npos) return;
  std::uint64_t window_id = 0;
  auto [end, ec] = std::from_chars(key.data(), key.data() + colon, window_id);
  // All characters before the colon have to be part of the number. A partial or overflowing id
  // sends nothing.
  if (ec != std::errc() || end != key.data() + colon) return;
  // Copies: the callback may close the view and change the tables.
  const std::string command_text = command->second;
  const std::string view_label = key.substr(colon + 1);
  TeskarAppKitEvent event{};
  event.kind = static_cast<std::uint32_t>(TeskarAppKitEventKind::native_command);
  event.window_id = window_id;
  // The event borrows the two local strings, so its pointers are valid until this method returns.
  // A receiver that needs the text later has to copy it.
  event.command = command_text.data();
  event.command_len = command_text.size();
  event.view_label = view_label.data();
  event.view_label_len = view_label.size();
  emitEvent(event);
}

// --- Close ------------------------------------------------------------------------------

std::vector<std::string> TeskarAppKitHost::nativeViewKeysInSubtree(std::uint64_t id,
                                                                   const std::string& root_key) const {
  std::vector<std::string> keys;
  auto root = native_views_.find(root_key);
  if (root == native_views_.end()) return keys;
  // The root comes first. An empty list therefore means that the root is unknown, which
  // closeNativeView reports as failure.
  keys.push_back(root_key);
  // The colon belongs to the prefix, so that id 1 does not match the keys of window 12.
  const std::string prefix = std::to_string(id) + ":";
  for (const auto& [key, view] : native_views_) {
    if (key == root_key || !key.starts_with(prefix)) continue;
    // Climbs the superviews, so nested views are found at any depth, not just the direct children.
    for (const stand_in::View* v = view.get(); v; v = v->superview()) {
      if (v == root->second.get()) {
        keys.push_back(key);
        break;
      }
    }
  }
  return keys;
}

// A key that is already gone is ignored. `key` must not refer to the table's own string, because
// it is read again after the first erase; the callers here pass copies.
void TeskarAppKitHost::closeNativeViewKey(const std::string& key) {
  auto it = native_views_.find(key);
  if (it == native_views_.end()) return;
  std::shared_ptr<stand_in::View> view = it->second;  // alive until the tables are clean
  // Runs while the view is still in the table and under its parent, so the surface is let go
  // before the view is detached.
  dropAdoptedViewSurfaceForKey(key);
  view->removeFromSuperview();
  native_views_.erase(key);
  native_view_commands_.erase(key);
  native_view_explicit_text_keys_.erase(key);
}

bool TeskarAppKitHost::closeNativeView(std::uint64_t id, std::string_view label) {
  // The keys are gathered before anything closes, because closing takes views out of the chain of
  // superviews that the search follows.
  std::vector<std::string> keys = nativeViewKeysInSubtree(id, viewKey(id, label));
  if (keys.empty()) return false;
  for (const std::string& key : keys) closeNativeViewKey(key);
  reorderWebViewsInWindow(id);
  scheduleFrame();
  return true;
}

// Goes by the key prefix, so it catches each view of the window wherever it hangs. Unlike
// closeNativeView, it does not schedule a frame itself.
void TeskarAppKitHost::closeNativeViewsInWindow(std::uint64_t id) {
  const std::string prefix = std::to_string(id) + ":";
  // Copies the keys first, since erasing entries inside the loop over the table would invalidate
  // its iterator.
  std::vector<std::string> keys;
  for (const auto& [key, view] : native_views_) {
    if (key.starts_with(prefix)) keys.push_back(key);
  }
  for (const std::string& key : keys) closeNativeViewKey(key);
  reorderWebViewsInWindow(id);
}

}  // namespace teskar
