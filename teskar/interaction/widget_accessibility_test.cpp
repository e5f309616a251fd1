/*
 * Drives the publication of canvas accessibility elements against a recording platform and checks
 * what reaches it. The fixture writes semantics records straight into the view's canvas state; the
 * cases then build elements from them, hash them or publish them, and read back the recorded calls
 * and the view's published and deferred flags. Those flags, the runtime's deferral count and its
 * dispatch error log are the state the steps of a case share, so a later step relies on what the
 * earlier ones left. The hash is checked twice: by changing one field at a time, and against a
 * plain serialization fed to wyhash.
 */
#include "teskar/interaction/widget_accessibility.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "teskar/base/hash.hpp"
#include "teskar/interaction/canvas_view_fixture.hpp"
#include "teskar/interaction/widget_display.hpp"

namespace teskar {
namespace {

// Starts each case with publication undeferred, accepted by the platform and with an empty call
// record, so that the counts in the cases are absolute numbers.
class AccessibilityTest : public CanvasViewTest {
 protected:
  // The base set-up comes first because the lines after it change the runtime and platform it
  // prepares. The calls are cleared last, so none made during set-up is counted.
  void SetUp() override {
    CanvasViewTest::SetUp();
    runtime().accessibility_deferral_count = 0;
    harness().platform().behavior(PlatformSlot::updateWidgetAccessibility).error.reset();
    harness().platform().clearCalls();
  }

  // `count` records with ids 1.., every one a button under the first.
  static void setSemantics(std::size_t count) {
    // Writes the records directly, with no widget tree behind them. The count is not checked here
    // and must fit the view's semantics array.
    ViewCanvasState& canvas = view().canvas;
    canvas.semantics_count = static_cast<std::uint32_t>(count);
    for (std::size_t i = 0; i < count; ++i) {
      WidgetSemantics& s = canvas.semantics[i];
      // Resetting the whole record drops states, values and roles left by an earlier call before
      // the few fields needed here are set.
      s = WidgetSemantics{};
      s.widget_id = i + 1;
      s.role = SemanticRole::button;
      s.label = "Button";
      s.frame = Rect{float(i), 0, 10, 10};
      // The parent is given as a record index, not as a widget id: index 0 is the record with id
      // 1, so the built element of record 1 has parent_id 1.
      if (i > 0) s.parent = {0, true};
    }
  }
  // Counts from the last clearCalls, so a case compares against totals and not against the step
  // before.
  static std::size_t publications() {
    return harness().platform().callsOf(PlatformSlot::updateWidgetAccessibility).size();
  }
  // Builds the whole set again on each call, so a change made to the view or its records just
  // before shows in the answer. The index must be below the number of elements built.
  static CanvasAccessibilityElement element(std::size_t index) {
    CanvasAccessibilityElement elements[kAccessibilityElementCapacity];
    const std::size_t count = buildCanvasAccessibilityElements(view(), elements);
    EXPECT_LT(index, count);
    return elements[index];
  }
};

// Publishes 100 records and expects ids 1 to 64 to arrive, then checks which label changes lead to
// another call.
TEST_F(AccessibilityTest, PublishesAtMostSixtyFourAndOnlyWhatChanged) {
  setSemantics(100);
  ASSERT_TRUE(publishCanvasWidgetAccessibilityMaybeDeferred(runtime(), 0, false));
  ASSERT_EQ(publications(), 1u);
  const testing::RecordedCall call = harness().platform().callsOf(PlatformSlot::updateWidgetAccessibility)[0];
  EXPECT_EQ(call.args[0], "1");
  EXPECT_EQ(call.args[1], "\"canvas\"");
  // The comma after the number makes the search match a whole id: 65 is the first one past the
  // limit, and 64 the last one within it.
  EXPECT_EQ(call.args[2].find("\"widget_id\":65,"), std::string::npos);
  EXPECT_NE(call.args[2].find("\"widget_id\":64,"), std::string::npos);
  EXPECT_TRUE(view().canvas.accessibility_published);

  ASSERT_TRUE(publishCanvasWidgetAccessibilityMaybeDeferred(runtime(), 0, false));
  view().canvas.semantics[79].label = "Changed";  // beyond the 64th
  ASSERT_TRUE(publishCanvasWidgetAccessibilityMaybeDeferred(runtime(), 0, false));
  // Two more publications were asked for, one with nothing changed and one with a change at index
  // 79. Both build the same 64 elements, hash alike and are skipped.
  EXPECT_EQ(publications(), 1u);
  // Index 3 lies within the first 64, so this label reaches the hash and the set is sent again.
  view().canvas.semantics[3].label = "Changed";
  ASSERT_TRUE(publishCanvasWidgetAccessibilityMaybeDeferred(runtime(), 0, false));
  EXPECT_EQ(publications(), 2u);
}

// Each field of an element takes part in the hash.
TEST_F(AccessibilityTest, EveryFieldChangesTheHash) {
  setSemantics(2);
  // Record 1 has a parent while record 0 has none, which is why the changes below are made to the
  // second element: taking its parent away is a real change.
  CanvasAccessibilityElement base[2] = {element(0), element(1)};
  const std::uint64_t hash = canvasAccessibilityHash(base);
  // Each case alters a copy of the second element. Moving the label to the text keeps the same
  // bytes in another field, so just the lengths in front of the texts tell the two apart. A row
  // index of 0 or a selection from 0 to 0 differs from an absent one by its present flag alone.
  const struct {
    const char* what;
    void (*change)(CanvasAccessibilityElement&);
  } cases[] = {
      {"label", [](auto& e) { e.label = "Buttons"; }},
      {"text moved from label", [](auto& e) { e.text = e.label; e.label = {}; }},
      {"placeholder", [](auto& e) { e.placeholder = "x"; }},
      {"frame", [](auto& e) { e.frame.height = 11; }},
      {"parent absent", [](auto& e) { e.parent_id.present = false; }},
      {"row index", [](auto& e) { e.row_index = {0, true}; }},
      {"selection", [](auto& e) { e.selection = {0, 0, true}; }},
      {"value", [](auto& e) { e.has_value = true; }},
      {"position in set", [](auto& e) { e.has_position_in_set = true; }},
      {"scroll", [](auto& e) { e.has_scroll = true; }},
      {"expanded", [](auto& e) { e.has_expanded = true; }},
      {"pressed", [](auto& e) { e.pressed = true; }},
      {"focusable", [](auto& e) { e.focusable = true; }},
      {"dismiss action", [](auto& e) { e.actions.dismiss = true; }},
      {"code", [](auto& e) { e.code = 5; }},
  };
  // Starts from the unchanged pair each time, so a failure names the one field that the hash
  // missed.
  for (const auto& c : cases) {
    CanvasAccessibilityElement changed[2] = {base[0], base[1]};
    c.change(changed[1]);
    EXPECT_NE(canvasAccessibilityHash(changed), hash) << c.what;
  }
  // The count is part of the hash, so a shorter set must differ from a longer one that begins with
  // the same element.
  EXPECT_NE(canvasAccessibilityHash(std::span(base, 1)), hash);
  // Hashing the untouched pair again must give the first value, or unchanged sets would be
  // published over and over.
  EXPECT_EQ(canvasAccessibilityHash(base), hash);
}

// The canonical bytes of an element set, appended one value at a time: the
// count, then per element its fields in order, integers and floats
// little-endian, flags as one byte, each text after its u64 length, optional
// values after their present flag.
std::string canonicalBytes(std::span<const CanvasAccessibilityElement> elements) {
  // Serves as a slow but plain reference for the hash. The order of the appends below is the
  // format itself: swapping two of them changes the hash of a set even when its fields are equal.
  std::string out;
  // Copies the value's bytes as they lie in memory, so the result is little-endian on a
  // little-endian machine. The width comes from the argument's type, which is why counts and the
  // code are converted explicitly.
  const auto put = [&out](auto v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); };
  const auto flag = [&out](bool v) { out.push_back(v ? 1 : 0); };
  // The length in front keeps neighbouring texts apart: "ab" then "c" and "a" then "bc" would
  // otherwise give the same bytes.
  const auto text = [&](std::string_view v) {
    put(std::uint64_t{v.size()});
    out.append(v);
  };
  put(std::uint64_t{elements.size()});
  for (const CanvasAccessibilityElement& e : elements) {
    put(e.widget_id);
    flag(e.parent_id.present);
    // An absent parent adds its flag byte and nothing more, so whatever is left in its value
    // cannot influence the hash.
    if (e.parent_id.present) put(e.parent_id.value);
    put(std::uint32_t{e.code});
    text(e.label);
    text(e.text);
    text(e.placeholder);
    for (float v : {e.frame.x, e.frame.y, e.frame.width, e.frame.height}) put(v);
    for (const OptionalU64* v : {&e.row_index, &e.column_index, &e.row_count, &e.column_count}) {
      flag(v->present);
      if (v->present) put(v->value);
    }
    for (const OptionalRange* v : {&e.selection, &e.composition}) {
      flag(v->present);
      if (v->present) {
        put(v->start);
        put(v->end);
      }
    }
    flag(e.has_value);
    if (e.has_value) put(e.value);
    flag(e.has_position_in_set);
    // One flag stands for both the position and the set size. They are written together or not at
    // all.
    if (e.has_position_in_set) {
      put(e.position_in_set);
      put(e.set_size);
    }
    flag(e.has_scroll);
    if (e.has_scroll) {
      for (float v : {e.scroll_offset, e.scroll_viewport, e.scroll_content}) put(v);
    }
    // has_expanded has to be the last of this group, because the expanded value follows its flag
    // directly and the remaining states come after it.
    for (bool v : {e.enabled, e.focused, e.hovered, e.pressed, e.selected, e.has_expanded}) flag(v);
    if (e.has_expanded) flag(e.expanded);
    for (bool v : {e.required, e.read_only, e.invalid, e.focusable}) flag(v);
    const WidgetSemanticActions& a = e.actions;
    for (bool v : {a.focus, a.press, a.toggle, a.increment, a.decrement, a.set_text, a.set_selection, a.select,
                   a.drag, a.drop_files, a.dismiss}) {
      flag(v);
    }
  }
  return out;
}

// The hash takes the canonical bytes however long the texts are: short ones
// gather with the fields around them, long ones go on their own.
TEST_F(AccessibilityTest, TheHashIsTheHashOfTheCanonicalBytes) {
  // Must equal the seed used by canvasAccessibilityHash, or none of the comparisons below could
  // hold.
  constexpr std::uint64_t kSeed = 0x6131317969746173ull;
  const std::size_t lengths[] = {0, 1, 7, 100, 250, 331, 332, 333, 400, 1000, 5000};
  std::vector<std::string> texts;
  // The letter depends on the length, so texts of different lengths also differ in content: length
  // 7 is made of "h" and length 100 of "w".
  for (std::size_t n : lengths) texts.push_back(std::string(n, static_cast<char>('a' + n % 26)));
  // Sized once and never grown, and the texts are complete before this point. The elements refer
  // to strings in that vector, which must stay in place until the last hash is taken.
  std::vector<CanvasAccessibilityElement> elements(kAccessibilityElementCapacity);
  for (std::size_t i = 0; i < elements.size(); ++i) {
    CanvasAccessibilityElement& e = elements[i];
    e.widget_id = 1000 + i;
    e.parent_id = {i / 2, i % 3 != 0};
    e.code = static_cast<AccessibilityElementCode>(i % 21);
    // With 11 texts, the steps 1, 7 and 5 each run through all lengths, so long and short texts
    // meet in changing combinations. Element 0 gets lengths 0, 100 and 1; element 1 gets 1, 5000
    // and 332.
    e.label = texts[i % texts.size()];
    e.text = texts[(i * 7 + 3) % texts.size()];
    e.placeholder = texts[(i * 5 + 1) % texts.size()];
    e.frame = Rect{float(i) * 1.5f, -2.25f, 40, 18};
    e.row_index = {i, i % 2 == 0};
    e.column_count = {3, i % 4 == 1};
    e.selection = {1, i, i % 5 == 0};
    e.composition = {2, 3, i % 7 == 0};
    e.has_value = i % 3 == 1;
    // The value is set even where has_value is off, as in element 2 with value 1.0. The canonical
    // bytes leave it out there, so a hash that took it in would differ.
    e.value = 0.5f * float(i);
    e.has_position_in_set = i % 4 == 2;
    e.position_in_set = static_cast<std::uint32_t>(i);
    e.set_size = 64;
    e.has_scroll = i % 6 == 3;
    e.scroll_offset = 12;
    e.enabled = i % 2 == 1;
    e.has_expanded = i % 3 == 2;
    e.expanded = i % 9 == 2;
    e.focusable = i % 2 == 0;
    e.actions.press = i % 3 == 0;
    e.actions.dismiss = i % 8 == 0;
  }
  // Zero elements leave just the count to hash, and the largest set fills the capacity.
  for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{17}, elements.size()}) {
    const std::span<const CanvasAccessibilityElement> set(elements.data(), count);
    EXPECT_EQ(canvasAccessibilityHash(set), wyhash(canonicalBytes(set), kSeed)) << count << " elements";
  }
}

// Checks the role codes, then the states an element derives from its record and from the view.
TEST_F(AccessibilityTest, CodesAndDerivedStates) {
  EXPECT_EQ(accessibilityElementCode(SemanticRole::link), 4u);
  EXPECT_EQ(accessibilityElementCode(SemanticRole::chart), 3u);
  EXPECT_EQ(accessibilityElementCode(SemanticRole::radio), 20u);
  EXPECT_EQ(accessibilityElementCode(SemanticRole::switch_), 17u);
  EXPECT_EQ(accessibilityElementCode(SemanticRole::treeitem), 11u);
  EXPECT_EQ(accessibilityElementCode(SemanticRole::separator), 1u);

  setSemantics(3);
  WidgetSemantics* s = view().canvas.semantics;
  s[1].role = SemanticRole::switch_;
  s[1].numeric_value = {0.7f, true};
  s[2].role = SemanticRole::slider;
  s[2].numeric_value = {0.7f, true};
  // The same 0.7 marks a switch as selected but not a slider: the role decides whether a number is
  // read as an on state.
  EXPECT_TRUE(element(1).selected);
  EXPECT_FALSE(element(2).selected);
  EXPECT_EQ(element(1).parent_id.value, 1u);
  EXPECT_FALSE(element(0).parent_id.present);

  // Focus only while the view holds it; hover and press by the view's ids.
  view().canvas.focused_widget_id = 2;
  view().canvas.hovered_widget_id = 2;
  view().canvas.pressed_widget_id = 3;
  // Widget 2 already is the focused id, but the view itself does not hold focus yet.
  EXPECT_FALSE(element(1).focused);
  view().focused = true;
  EXPECT_TRUE(element(1).focused);
  EXPECT_TRUE(element(1).hovered);
  EXPECT_TRUE(element(2).pressed);

  // An anonymous record matches no id, not even the view's "none".
  s[0].widget_id = 0;
  view().canvas.focused_widget_id = 0;
  view().canvas.hovered_widget_id = 0;
  view().canvas.pressed_widget_id = 0;
  const CanvasAccessibilityElement anonymous = element(0);
  EXPECT_FALSE(anonymous.focused || anonymous.hovered || anonymous.pressed);
  // A state set in the record itself counts without an id match, so even a record with id 0 can be
  // hovered.
  s[0].states.hovered = 1;
  EXPECT_TRUE(element(0).hovered);
}

// Walks one view through postponement, refusal, recovery, an unchanged set, a missing platform
// operation and views that are skipped. Each stage starts from the flags the one before it left.
TEST_F(AccessibilityTest, DefersWhileBatchedAndKeepsTheFlagOnErrors) {
  setSemantics(2);
  // A count above zero stands for an open batch. With deferral allowed, the call below marks the
  // view and sends nothing.
  runtime().accessibility_deferral_count = 1;
  ASSERT_TRUE(publishCanvasWidgetAccessibilityMaybeDeferred(runtime(), 0, true));
  EXPECT_EQ(publications(), 0u);
  EXPECT_TRUE(view().canvas.accessibility_deferred);
  runtime().accessibility_deferral_count = 0;

  // A refusal leaves the publication owed: the pass over owed views is not
  // failed by it, a single publication answers it, and refusals in a row
  // are recorded once.
  harness().platform().failWith(PlatformSlot::updateWidgetAccessibility, Error::UnsupportedService);
  // Empties the error log so that the totals below count just the refusals of this case.
  runtime().dispatch_errors = {};
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_TRUE(flushDeferredCanvasWidgetAccessibility(runtime()));
    EXPECT_FALSE(view().canvas.accessibility_published);
    EXPECT_TRUE(view().canvas.accessibility_deferred) << "a refused publication is still owed";
    EXPECT_EQ(publishCanvasWidgetAccessibilityMaybeDeferred(runtime(), 0, false).error(), Error::UnsupportedService);
    EXPECT_TRUE(view().canvas.accessibility_deferred);
  }
  // Each round tried a pass over owed views and a direct publication. Being refused in a row, they
  // leave a single record.
  ASSERT_EQ(runtime().dispatch_errors.total, 1u);
  EXPECT_EQ(runtime().dispatch_errors.records[0].event_name.view(), "widget_accessibility_update");
  EXPECT_EQ(runtime().dispatch_errors.records[0].detailText(), "canvas");
  harness().platform().behavior(PlatformSlot::updateWidgetAccessibility).error.reset();
  ASSERT_TRUE(flushDeferredCanvasWidgetAccessibility(runtime()));
  EXPECT_TRUE(view().canvas.accessibility_published);
  EXPECT_FALSE(view().canvas.accessibility_deferred);
  // Refused again after one went through: recorded again.
  harness().platform().failWith(PlatformSlot::updateWidgetAccessibility, Error::UnsupportedService);
  // The label must change here, since a set equal to the published one would be skipped and never
  // get as far as the refusal.
  view().canvas.semantics[0].label = "Refused";
  EXPECT_FALSE(publishCanvasWidgetAccessibilityMaybeDeferred(runtime(), 0, false));
  EXPECT_EQ(runtime().dispatch_errors.total, 2u);
  harness().platform().behavior(PlatformSlot::updateWidgetAccessibility).error.reset();
  ASSERT_TRUE(flushDeferredCanvasWidgetAccessibility(runtime()));

  // An unchanged set clears a mark without calling anything.
  const std::size_t calls = publications();
  // Deferral is on again, yet the set equals the published one: nothing is owed, so the mark goes
  // away instead of staying for a later pass.
  runtime().accessibility_deferral_count = 1;
  view().canvas.accessibility_deferred = true;
  ASSERT_TRUE(publishCanvasWidgetAccessibilityMaybeDeferred(runtime(), 0, true));
  EXPECT_FALSE(view().canvas.accessibility_deferred);
  EXPECT_EQ(publications(), calls);

  // Without the operation a publication still counts as done.
  runtime().accessibility_deferral_count = 0;
  harness().platform().setPresent(PlatformSlot::updateWidgetAccessibility, false);
  harness().refreshPlatform();
  // Makes the set differ from the published one, so the call passes the check for equal hashes and
  // reaches the absent operation.
  view().canvas.semantics[0].label = "Other";
  ASSERT_TRUE(publishCanvasWidgetAccessibilityMaybeDeferred(runtime(), 0, false));
  EXPECT_TRUE(view().canvas.accessibility_published);
  harness().platform().setPresent(PlatformSlot::updateWidgetAccessibility, true);
  harness().refreshPlatform();

  // Views that are not GPU surfaces, or not there, are left alone.
  harness().addView(1, "web", ViewKind::webview);
  // Index 1 is a web view and index 9 has no view behind it. Both are answered with success, not
  // with an error.
  EXPECT_TRUE(publishCanvasWidgetAccessibilityMaybeDeferred(runtime(), 1, false));
  EXPECT_TRUE(publishCanvasWidgetAccessibilityMaybeDeferred(runtime(), 9, false));
}

// The recording platform's publication, and in its place one that refuses
// the publications of the view "canvas" only.
decltype(PlatformServices::updateWidgetAccessibility) g_recorded_update = nullptr;

// Takes the place of the platform operation, so it must have the same signature. g_recorded_update
// has to be set first, because labels other than "canvas" are passed on through it.
Status refuseCanvas(void* context, std::uint64_t window_id, std::string_view label,
                    std::span<const CanvasAccessibilityElement> elements) {
  if (label == "canvas") return fail(Error::UnsupportedService);
  return g_recorded_update(context, window_id, label, elements);
}

// One view the platform keeps refusing holds up no other: each pass
// publishes the rest, and the refused one stays owed.
TEST_F(AccessibilityTest, ARefusedViewKeepsItsMarkAndTheOthersArePublished) {
  setSemantics(2);
  RuntimeView& other = harness().addView(1, "side", ViewKind::gpu_surface);
  other.canvas.semantics_count = 1;
  // Gives the second view a record of its own to publish, copied from the first view.
  other.canvas.semantics[0] = view().canvas.semantics[0];
  view().canvas.accessibility_deferred = true;
  other.canvas.accessibility_deferred = true;
  // The original pointer must be saved before it is replaced. Saved afterwards it would point to
  // refuseCanvas, which would then call itself for "side" without end.
  g_recorded_update = runtime().platform.services.updateWidgetAccessibility;
  runtime().platform.services.updateWidgetAccessibility = &refuseCanvas;
  // The view at index 0 is refused first, so the second one being published shows that the pass
  // goes on after a refusal.
  EXPECT_TRUE(flushDeferredCanvasWidgetAccessibility(runtime()));
  EXPECT_TRUE(view(0).canvas.accessibility_deferred);
  EXPECT_FALSE(view(1).canvas.accessibility_deferred);
  EXPECT_TRUE(view(1).canvas.accessibility_published);
  EXPECT_TRUE(publishDeferredCanvasWidgetAccessibilityWithoutPendingFrame(runtime()));
  EXPECT_TRUE(view(0).canvas.accessibility_deferred);
  // Puts the recording operation back in the runtime's services, so the next pass over the still
  // marked view can succeed.
  harness().refreshPlatform();
  ASSERT_TRUE(publishDeferredCanvasWidgetAccessibilityWithoutPendingFrame(runtime()));
  EXPECT_FALSE(view(0).canvas.accessibility_deferred);
  EXPECT_TRUE(view(0).canvas.accessibility_published);
}

}  // namespace
}  // namespace teskar
