/*
 * Checks the snapshot printers by comparing their output with expected text, mostly from one
 * hand-filled model that has the optional parts switched on. The complete output is compared with
 * golden files; other tests switch parts off, or build a smaller model, and look for single lines.
 * The same text is then sent through a fixed buffer, to see the first error come back, and through
 * a hashing writer, to see that it hashes like the whole string. The expected strings and golden
 * files spell out the exact format, so a change in what a printer writes has to be matched there.
 */
#include "teskar/automation/snapshot_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace teskar {
namespace {

// EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
// returns a value; after a failed print the test is marked failed and the partial text is still
// returned. The copy into a string is needed because the writer dies at the return.
std::string printed(Status (*print)(const AutomationSnapshot&, TextWriter&), const AutomationSnapshot& model) {
  GrowableTextWriter text(16);
  EXPECT_TRUE(print(model, text));
  return std::string(text.view());
}

// A file that cannot be opened gives an empty string, not an error, so the caller has to test for
// empty. Without TESKAR_SOURCE_DIR the path is relative to the current directory. Binary mode
// keeps line ends as stored, which the exact comparison depends on.
std::string goldenFile(std::string_view name) {
  const char* root = std::getenv("TESKAR_SOURCE_DIR");
  std::ifstream in(std::string(root != nullptr ? root : ".") + "/teskar/automation/testdata/" + std::string(name),
                   std::ios::binary);
  std::stringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

// One model with every optional part, built by hand.
struct FullModel {
  // These arrays are the storage that `model` refers to, so an edit to an element after
  // construction shows up in the printed text. A copied FullModel would still refer to the arrays
  // of the original; build one in place in each test.
  SnapshotWindow windows[2];
  ViewInfo views[3];
  SnapshotWidget widgets[3];
  ContextMenuItem menu[3];
  AutomationFrameProfileEntry profile[kFrameProfilePhaseCount];
  SnapshotTrayItem tray[2];
  std::uint8_t bands[kAudioBandCount];
  DispatchErrorRecord errors[2];
  AutomationSnapshot model;

  FullModel() {
    // The quote and the line feed in the title put characters that need care inside a quoted field
    // into the golden text.
    windows[0] = {1, "Quote \" and\nfeed", 10, 20, 1360, 860.5f, true};
    windows[1] = {4, "Second", -5, 0, 300, 200, false};

    ViewInfo& web = views[0];
    web.window_id = 1;
    web.label = "main";
    web.kind = ViewKind::webview;
    web.role = "WebView";
    web.url = "https://example.com/app";
    web.frame = {0, 0, 1360, 860};
    ViewInfo& gpu = views[1];
    gpu.window_id = 1;
    gpu.label = "canvas";
    gpu.kind = ViewKind::gpu_surface;
    gpu.frame = {0, 40, 720, 480};
    gpu.layer = -2;
    gpu.focused = true;
    gpu.gpu = {1, 1, 1, 2, 2, true};
    gpu.gpu_width = 720;
    gpu.gpu_height = 480;
    gpu.gpu_scale = 2;
    gpu.gpu_status = GpuSurfaceStatus::ready;
    gpu.gpu_frame.frame_index = 3;
    gpu.gpu_frame.sample_color = 0xff00a0u;
    gpu.canvas_frame.widget_node_count = 12;
    gpu.canvas_frame.semantics_count = 3;
    gpu.canvas_frame.display_list_command_count = 7;
    gpu.canvas_frame.counts.text_layout_count = 2;
    gpu.canvas_frame.counts.text_layout_line_count = 5;
    gpu.canvas_frame.status.has_dirty_bounds = 1;
    gpu.canvas_frame.dirty_bounds = {0, 0.5f, 100, 1e-7f};
    gpu.canvas_frame.profile_risk = CanvasFrameRisk::high;
    gpu.canvas_frame.profile_dirty_ratio = 0.25f;
    gpu.present.path = 1;
    gpu.present.fallback_reason = 6;  // no word
    (void)gpu.present.fallback_command.assign("fill_path", Error::NoSpaceLeft);
    gpu.context_menu_item_count = 3;
    gpu.widget_revision = 9;
    gpu.cursor = ViewCursor::text;
    ViewInfo& bar = views[2];
    bar.window_id = 4;
    bar.label = "bar";
    bar.kind = ViewKind::toolbar;
    bar.accessibility_label = "Tools";
    bar.frame = {0, 0, 300, 30};

    menu[0] = {"Copy", 1, 1, 0};
    menu[1] = {"", 0, 1, 1};
    menu[2] = {"Paste", 3, 0, 0};
    SnapshotWidget& full = widgets[0];
    full.window_id = 1;
    full.view_label = "canvas";
    full.widget_id = 7;
    full.role_name = "textbox";
    full.name = "Name";
    full.parent = {3, true};
    full.context_menu = menu;
    full.text = "hello";
    full.placeholder = "Type";
    full.row_index = {3, true};
    full.column_count = {2, true};
    full.selection = {{1, 4}, true};
    full.composition = {{2, 3}, true};
    full.value = {0.25f, true};
    full.list_position = {{1, 5}, true};
    // Negative zero and 3e9 are float edge cases: they print as "-0" and "3000000000", without an
    // exponent.
    full.scroll = {-0.0f, 100, 3e9f, 1};
    full.bounds = {10, 60, 200, 24};
    full.virtual_range = {{0, 10, 2, 7, 10}, true};
    full.focused = true;
    full.hovered = true;
    full.pressed = true;
    full.selected = true;
    full.has_expanded_state = true;
    full.required = true;
    full.read_only = true;
    full.invalid = true;
    // Each of the eleven values listed is on, so that its word can appear in the golden text. A
    // flag added to the struct later keeps its default until it is set here too.
    full.actions = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    SnapshotWidget& grid = widgets[1];
    grid.window_id = 1;
    grid.view_label = "canvas";
    grid.widget_id = 8;
    grid.role_name = "gridcell";
    // A row index alone, where the first widget has a row index and a column count, so the grid
    // part is printed with one value as well as with two.
    grid.row_index = {3, true};
    grid.enabled = false;
    grid.bounds = {0, 0, 1, 1};
    SnapshotWidget& focused = widgets[2];
    focused.window_id = 1;
    focused.view_label = "canvas";
    focused.widget_id = 9;
    focused.role_name = "button";
    focused.name = "OK";
    focused.focused = true;
    focused.enabled = false;
    focused.value = {std::numeric_limits<float>::quiet_NaN(), true};
    focused.bounds = {0, 0, 1, 1};

    // Indexed by the loop below up to kFrameProfilePhaseCount, so it must hold at least that many
    // names, in the order the entries should have.
    constexpr std::string_view kPhases[] = {"rebuild", "layout", "reconcile", "emit",    "a11y",        "plan",
                                            "patch",   "encode", "present",   "host_decode", "host_draw", "interval"};
    // The numbers differ within an entry so that swapped columns show: "reconcile", at index 2,
    // gets 2, 4, 6 and 202. Only index 0 has equal values, its first three being 0.
    for (std::size_t i = 0; i < kFrameProfilePhaseCount; ++i) profile[i] = {kPhases[i], i, 2 * i, 3 * i, 200 + i};

    tray[0] = {5, "Open", "app.open", false, true};
    tray[1] = {0, "", "", true, true};
    // Gives 1, 9, 17 and so on. The values fit a byte and stay distinct for up to 32 bands (31 * 8
    // + 1 = 249); beyond that the cast wraps.
    for (std::size_t i = 0; i < kAudioBandCount; ++i) bands[i] = static_cast<std::uint8_t>(i * 8 + 1);
    (void)errors[0].event_name.assign("bridge_message", Error::NoSpaceLeft);
    (void)errors[0].error_name.assign("InvalidCommand", Error::NoSpaceLeft);
    errors[0].timestamp_ns = 17;
    (void)errors[1].event_name.assign("automation.command", Error::NoSpaceLeft);
    (void)errors[1].error_name.assign("ViewNotFound", Error::NoSpaceLeft);
    // The length is kept apart from the bytes and must match the memcpy, which copies the five
    // characters without a terminating zero.
    errors[1].detail_length = 5;
    std::memcpy(errors[1].detail, "x \"y\"", 5);
    errors[1].timestamp_ns = 18;

    model.windows = windows;
    model.views = views;
    model.widgets = widgets;
    model.diagnostics = {41, 2, 123456789, 3, 1, 4242, true};
    model.frame_profile = profile;
    model.frame_profile_present = true;
    model.tray_title = "Tray";
    model.tray_items = tray;
    model.tray_present = true;
    model.audio_key = 99;
    model.audio_source = "stream";
    model.audio_position_ms = 1500;
    model.audio_duration_ms = 60000;
    model.spectrum_events = 4;
    model.spectrum_bands = bands;
    model.audio_playing = true;
    model.audio_present = true;
    model.dispatch_errors = errors;
    model.content_source = {1, 23, true};
  }
};

TEST(SnapshotText, GoldenTexts) {
  const FullModel full;
  const struct {
    std::string_view file;
    Status (*print)(const AutomationSnapshot&, TextWriter&);
  } texts[] = {{"snapshot.txt", &writeText}, {"accessibility.txt", &writeA11yText}, {"windows.txt", &writeWindowsText}};
  for (const auto& text : texts) {
    const std::string golden = goldenFile(text.file);
    // Tells a missing or misplaced golden file apart from a real difference in the text, and ends
    // the test there.
    ASSERT_FALSE(golden.empty()) << text.file;
    EXPECT_EQ(printed(text.print, full.model), golden) << text.file;
  }
}

// The tray items, the bands and the profile entries stay attached while their flag or event count
// is cleared, so the test shows that these decide what is printed, not the presence of data. The
// dispatch errors have no such flag here and are emptied instead.
TEST(SnapshotText, PartsAppearOnlyWithTheirContent) {
  FullModel full;
  full.model.frame_profile_present = false;
  full.model.spectrum_events = 0;
  full.model.audio_playing = false;
  full.model.tray_present = false;
  full.model.content_source.present = false;
  full.model.dispatch_errors = {};
  full.windows[0].title = "One";
  // The reset leaves both ids at 0, hence "@w0/canvas#0" below, although no window in the model
  // has id 0.
  full.widgets[0] = SnapshotWidget{};
  full.widgets[0].view_label = "canvas";
  full.widgets[0].role_name = "none";
  const std::string text = printed(&writeText, full.model);
  // Matching across the line break shows that nothing is printed between the header line and the
  // first window.
  EXPECT_NE(text.find(" markup_watch=armed\nwindow @w1 \"One\""), std::string::npos);
  EXPECT_NE(text.find("audio key=99 state=paused source=stream position_ms=1500 duration_ms=60000 spectrum_events=0\n"),
            std::string::npos);
  EXPECT_EQ(text.find("spectrum_bands"), std::string::npos);
  EXPECT_EQ(text.find("tray"), std::string::npos);
  // Searches for "source kind" because "source" alone would also match "source=stream" in the
  // audio line.
  EXPECT_EQ(text.find("source kind"), std::string::npos);
  // A toolbar view ends after open=; a bare widget after enabled=.
  EXPECT_NE(text.find("layer=0 visible=true enabled=true focused=false open=true\n"), std::string::npos);
  EXPECT_NE(text.find("    widget @w0/canvas#0 role=none name=\"\" bounds=(0,0 0x0) focused=false enabled=true\n"),
            std::string::npos);
}

// The sign is dropped for NaN but kept for infinity and zero. As -0.0f compares equal to 0.0f, a
// "less than zero" test would not find that sign.
TEST(SnapshotText, Floats) {
  const struct {
    float value;
    std::string_view text;
  } cases[] = {
      {1.0f, "1"},
      {0.25f, "0.25"},
      {1e-7f, "0.0000001"},
      {3e9f, "3000000000"},
      {std::numeric_limits<float>::quiet_NaN(), "nan"},
      {-std::numeric_limits<float>::quiet_NaN(), "nan"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-0.0f, "-0"},
      {-2.5f, "-2.5"},
  };
  for (const auto& c : cases) {
    GrowableTextWriter text(4);
    ASSERT_TRUE(writeSnapshotFloat(text, c.value));
    EXPECT_EQ(text.view(), c.text) << c.text;
  }
}

// The count is 2 windows + 3 views + 4 widgets = 9, without the root, which reads @w1 although the
// windows are 5 and 6. A view's name is its accessibility label, then its text, then its label:
// "Status" wins over "Ready", and "canvas" has only the label. An empty role falls back to the
// word for the kind.
TEST(SnapshotText, AccessibilityNodesAndViewNames) {
  SnapshotWindow windows[2] = {{5, "A", 0, 0, 10, 10, true}, {6, "B", 0, 0, 10, 10, false}};
  ViewInfo views[3];
  views[0].window_id = 5;
  views[0].label = "canvas";
  views[0].kind = ViewKind::gpu_surface;
  views[1].window_id = 5;
  views[1].label = "side";
  views[1].kind = ViewKind::sidebar;
  views[1].role = "Navigation";
  views[1].text = "Sidebar text";
  views[2].window_id = 6;
  views[2].label = "status";
  views[2].kind = ViewKind::statusbar;
  views[2].text = "Ready";
  views[2].accessibility_label = "Status";
  SnapshotWidget widgets[4];
  for (std::uint64_t i = 0; i < 4; ++i) {
    widgets[i].window_id = 5;
    widgets[i].view_label = "canvas";
    widgets[i].widget_id = i + 1;
    widgets[i].role_name = "button";
  }
  AutomationSnapshot model;
  model.windows = windows;
  model.views = views;
  model.widgets = widgets;
  const std::string text = printed(&writeA11yText, model);
  EXPECT_TRUE(text.starts_with("a11y root=@w1 nodes=9\n@w5 role=window name=\"A\" bounds=(0,0 10x10)\n")) << text;
  EXPECT_NE(text.find("\n@w5/canvas role=gpu_surface name=\"canvas\" bounds=(0,0 0x0)\n"), std::string::npos);
  EXPECT_NE(text.find("\n@w5/side role=Navigation name=\"Sidebar text\""), std::string::npos);
  EXPECT_NE(text.find("\n@w6/status role=statusbar name=\"Status\""), std::string::npos);
  EXPECT_NE(text.find("\n@w5/canvas#4 role=button name=\"\" bounds=(0,0 0x0)\n"), std::string::npos);
}

TEST(SnapshotText, WritersStopAtTheFirstFailure) {
  const FullModel full;
  // Far smaller than the full text, so the print must fail partway. The array is not initialised,
  // so only the first `bytes.length()` characters may be read afterwards.
  char buffer[100];
  ByteWriter bytes(buffer, sizeof buffer);
  FixedTextWriter fixed(bytes);
  const Status status = writeText(full.model, fixed);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), Error::NoSpaceLeft);
  EXPECT_TRUE(std::string_view(buffer, bytes.length()).starts_with("ready=true protocol=6 frame=41"));
}

TEST(SnapshotText, HashingWriterMatchesTheHashOfTheWholeText) {
  const FullModel full;
  const std::string text = printed(&writeText, full.model);
  ASSERT_GT(text.size(), 1024u);  // crosses the hashing buffer several times
  // The seed must be the same as the one given to wyhash below, or the two results cannot be
  // compared.
  HashingTextWriter hashing(0);
  ASSERT_TRUE(writeText(full.model, hashing));
  EXPECT_EQ(hashing.hash(), wyhash(text, 0));
}

}  // namespace
}  // namespace teskar
