// Platform operations for policy, menus, shortcuts, audio, presentation,
// accessibility, scroll drivers, context menus, text and images, over a
// recording host.
#include <gtest/gtest.h>

// Options records are written with designated initializers naming only the
// members a case sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <cstring>
#include <string>
#include <vector>

#include "teskar/platform/macos/mac_platform_fixture.hpp"

namespace teskar {
namespace {

using I = TeskarAppKitInterface;
using Strings = std::vector<std::string>;

// Combines the test framework's base with the platform fixture that supplies `services` and the
// recording `host`. The operations are called through the service table, since the functions
// behind it are private to their source file.
struct SurfaceServices : ::testing::Test, testing::MacPlatformFixture {
  void* ctx() { return services.context; }
};

// ------------------------------------------------------------------ security policy

TEST_F(SurfaceServices, PolicyListsAreJoinedWithLineFeedsUpToTheirArea) {
  // Given a value that must not show up in the recorded call, which proves that bridge origins are
  // not passed to the host.
  const std::string_view bridge[] = {"quor://bridge-only"};
  const std::string_view navigation[] = {"quor://app", "quor://inline", "http://127.0.0.1:5173"};
  const std::string_view external[] = {"https://*/*", "http://*/*"};
  ASSERT_TRUE(services.configureSecurityPolicy(
      ctx(), SecurityPolicy{.bridge_origins = bridge, .navigation_origins = navigation, .external_urls = external,
                                   .external_link_action = 1}));
  // The recorder writes a call as text, with H in the place of the host handle. The line feeds
  // stand between entries only, never after the last one.
  EXPECT_EQ(host.last(),
            "setSecurityPolicy(H,\"quor://app\nquor://inline\nhttp://127.0.0.1:5173\",\"https://*/*\nhttp://*/*\",1)");

  // Exactly 4,096 bytes once joined passes; one byte more fails and passes nothing.
  std::string first(2047, 'a'), second(2048, 'b');
  // The sizes add up as 2,047 + 1 for the line feed + 2,048 = 4,096.
  const std::string_view exact[] = {first, second};
  ASSERT_TRUE(services.configureSecurityPolicy(ctx(), SecurityPolicy{.navigation_origins = exact}));
  // Argument 0 is the handle, so argument 1 is the navigation list. The two extra characters are
  // the recorder's quotes.
  ASSERT_EQ(host.calls.back().args[1].size(), 4096u + 2);  // quoted
  host.calls.clear();
  // Growing the string may move its bytes and leave the views in `exact` pointing at the old
  // place. That is why `over` is built afresh afterwards.
  second += 'b';
  const std::string_view over[] = {first, second};
  EXPECT_EQ(services.configureSecurityPolicy(ctx(), SecurityPolicy{.navigation_origins = over}).error(),
            Error::NoSpaceLeft);
  // The external list is joined second, so this covers a failure after the navigation list has
  // already succeeded. The host must still see nothing.
  EXPECT_EQ(services.configureSecurityPolicy(ctx(), SecurityPolicy{.external_urls = over}).error(),
            Error::NoSpaceLeft);
  EXPECT_TRUE(host.calls.empty());

  // Empty lists are a valid policy and do reach the host, as two empty texts.
  ASSERT_TRUE(services.configureSecurityPolicy(ctx(), SecurityPolicy{}));
  EXPECT_EQ(host.last(), R"(setSecurityPolicy(H,"","",0))");
}

// ------------------------------------------------------------------ menus

// Menu arrays as the host received them.
struct HostMenuCall {
  // Holds copies rather than the host's pointers, because the arrays live on the stack of
  // configureMenus and are gone once it returns.
  Strings titles;
  std::vector<std::uint32_t> indices;
  Strings labels, commands, keys;
  std::vector<std::uint32_t> modifiers;
  std::vector<int> separators, enabled, checked;
};

struct SurfaceServicesMenus : SurfaceServices {
  SurfaceServicesMenus() {
    // Installs a handler that copies the arguments during the call. The recorder's text form alone
    // would not show what the arrays contain.
    host.on<&I::setMenus>([this](TeskarAppKitHandle, const char* const* titles, const std::uint64_t* title_lens,
                                 std::uint64_t menu_count, const std::uint32_t* indices, const char* const* labels,
                                 const std::uint64_t* label_lens, const char* const* commands,
                                 const std::uint64_t* command_lens, const char* const* keys,
                                 const std::uint64_t* key_lens, const std::uint32_t* modifiers,
                                 const std::int32_t* separators, const std::int32_t* enabled,
                                 const std::int32_t* checked, std::uint64_t item_count) {
      HostMenuCall call;
      // Titles are indexed by menu and read with their lengths; everything in the next loop is
      // indexed by item.
      for (std::uint64_t m = 0; m < menu_count; ++m) call.titles.emplace_back(titles[m], title_lens[m]);
      for (std::uint64_t i = 0; i < item_count; ++i) {
        call.indices.push_back(indices[i]);
        // A field that was never set arrives as a null pointer with length 0, so it is recorded as
        // an empty string without reading through the pointer.
        call.labels.emplace_back(labels[i] ? std::string(labels[i], label_lens[i]) : "");
        call.commands.emplace_back(commands[i] ? std::string(commands[i], command_lens[i]) : "");
        call.keys.emplace_back(keys[i] ? std::string(keys[i], key_lens[i]) : "");
        call.modifiers.push_back(modifiers[i]);
        call.separators.push_back(separators[i]);
        call.enabled.push_back(enabled[i]);
        call.checked.push_back(checked[i]);
      }
      // One entry for each host call, so tests can count the calls as well as read them.
      menu_calls.push_back(call);
    });
  }

  Status configure(std::span<const Menu> menus) { return services.configureMenus(ctx(), menus); }
  // Lets tests pass a plain array of menus of any length.
  template <std::size_t N>
  Status configure(const Menu (&menus)[N]) {
    // The explicit span selects the overload above. Passing the array itself would pick this
    // template again and recurse without end.
    return configure(std::span<const Menu>(menus));
  }

  std::vector<HostMenuCall> menu_calls;
};

TEST_F(SurfaceServicesMenus, MenusPassAsParallelArrays) {
  // Between them these items cover a key with modifiers, a separator with nothing else set, and a
  // disabled item that is checked.
  const MenuItem file_items[] = {
      {.label = "Open…", .command = "doc.open", .key = "o", .modifiers = {.primary = true, .command = true}},
      {.separator = true},
      {.label = "Autosave", .command = "doc.autosave", .enabled = false, .checked = true},
  };
  const MenuItem view_items[] = {
      {.label = "Next", .command = "view.next", .key = "ArrowRight", .modifiers = {.control = true, .shift = true}},
      {.label = "Close", .command = "view.close", .key = "escape"},
  };
  const Menu menus[] = {{"File", file_items}, {"View", view_items}};
  ASSERT_TRUE(configure(menus));
  ASSERT_EQ(menu_calls.size(), 1u);
  const HostMenuCall& call = menu_calls[0];
  EXPECT_EQ(call.titles, (Strings{"File", "View"}));
  // Three items belong to menu 0 and two to menu 1; the item arrays run on across the menu border.
  EXPECT_EQ(call.indices, (std::vector<std::uint32_t>{0, 0, 0, 1, 1}));
  EXPECT_EQ(call.labels, (Strings{"Open…", "", "Autosave", "Next", "Close"}));
  EXPECT_EQ(call.commands, (Strings{"doc.open", "", "doc.autosave", "view.next", "view.close"}));
  EXPECT_EQ(call.keys, (Strings{"o", "", "", "ArrowRight", "escape"}));
  // Primary with command gives 0x03, control with shift gives 0x14. Items without modifiers give
  // 0, the separator included.
  EXPECT_EQ(call.modifiers, (std::vector<std::uint32_t>{0x03, 0, 0, 0x14, 0}));
  EXPECT_EQ(call.separators, (std::vector<int>{0, 1, 0, 0, 0}));
  // The separator reads as enabled because it never sets that member, so the 1 is the default
  // value coming through.
  EXPECT_EQ(call.enabled, (std::vector<int>{1, 1, 0, 1, 1}));
  EXPECT_EQ(call.checked, (std::vector<int>{0, 0, 1, 0, 0}));

  // No menus: the host restores its default menu bar.
  ASSERT_TRUE(configure({}));
  // The last recorded call would still be the one with two titles if the empty list had not
  // reached the host, so this also proves that the call was made.
  EXPECT_TRUE(menu_calls.back().titles.empty());
}

TEST_F(SurfaceServicesMenus, InvalidMenusFailWithoutReachingTheHost) {
  // Used in the rows where the key itself is at fault, so that a missing modifier cannot be the
  // reason for the failure.
  const KeyModifiers command{.primary = true, .command = true};
  // Each row breaks one rule and is valid otherwise, so the expected error points to a single
  // check.
  struct Case {
    const char* name;
    MenuItem item;
    Error error;
  };
  // One byte more than the 128 allowed for item text.
  const std::string long_label(129, 'l');
  // The zero-byte row gives its length explicitly: 3 + 1 + 4 = 8. Built from the bare literal, the
  // view would stop at the zero and hold only "doc", a valid command.
  const Case cases[] = {
      {"empty label", {.label = "", .command = "a"}, Error::InvalidMenuOptions},
      {"long label", {.label = long_label, .command = "a"}, Error::InvalidMenuOptions},
      {"empty command", {.label = "A", .command = ""}, Error::InvalidCommand},
      {"dot command", {.label = "A", .command = "."}, Error::InvalidCommand},
      {"dot-dot command", {.label = "A", .command = ".."}, Error::InvalidCommand},
      {"slash", {.label = "A", .command = "doc/open"}, Error::InvalidCommand},
      {"backslash", {.label = "A", .command = "doc\\open"}, Error::InvalidCommand},
      {"tab", {.label = "A", .command = "doc\topen"}, Error::InvalidCommand},
      {"line feed", {.label = "A", .command = "doc\nopen"}, Error::InvalidCommand},
      {"zero byte", {.label = "A", .command = std::string_view("doc\0open", 8)}, Error::InvalidCommand},
      {"letter alone", {.label = "A", .command = "a", .key = "k"}, Error::InvalidShortcut},
      {"space alone", {.label = "A", .command = "a", .key = "space"}, Error::InvalidShortcut},
      {"function key", {.label = "A", .command = "a", .key = "f5", .modifiers = command}, Error::InvalidShortcut},
      {"long key", {.label = "A", .command = "a", .key = "arrowdownarrowdownarrowdownarrowd", .modifiers = command},
       Error::InvalidShortcut},
  };
  for (const Case& c : cases) {
    const MenuItem items[] = {c.item};
    const Menu menus[] = {{"File", items}};
    Status status = configure(menus);
    // Must stop the test here if the call succeeded, because there would be no error to read on
    // the next line.
    ASSERT_FALSE(status) << c.name;
    EXPECT_EQ(status.error(), c.error) << c.name;
  }
  // Checked once after all rows: not one of them may have made a host call.
  EXPECT_TRUE(host.calls.empty());

  // Separators skip the item rules; a key that may stand alone needs no modifier.
  const MenuItem fine[] = {{.separator = true}, {.label = "Esc", .command = "a", .key = "escape"}};
  const Menu fine_menus[] = {{"File", fine}};
  // Succeeds although the separator has neither label nor command, and although escape comes
  // without modifiers.
  EXPECT_TRUE(configure(fine_menus));
}

TEST_F(SurfaceServicesMenus, MenuCountAndTitleLimits) {
  const MenuItem one[] = {{.label = "A", .command = "a"}};
  // Sixteen menus sharing these eight items reach the limit of 128 exactly.
  std::vector<MenuItem> eight(8, MenuItem{.label = "A", .command = "a"});
  std::vector<MenuItem> nine(9, MenuItem{.label = "A", .command = "a"});

  // Seventeen menus of one item are far below the item limit, so only the number of menus can
  // cause this failure.
  std::vector<Menu> seventeen(17, Menu{"M", one});
  EXPECT_EQ(configure(seventeen).error(), Error::InvalidMenuOptions);

  std::vector<Menu> full(16, Menu{"M", eight});  // 128 items
  EXPECT_TRUE(configure(full));
  // Only the last menu changes: 15 × 8 + 9 = 129. The menu refers to the items of `nine` and does
  // not own them, so that vector has to outlive the call.
  full[15].items = nine;  // 129 items
  EXPECT_EQ(configure(full).error(), Error::InvalidMenuOptions);

  std::string long_title(65, 't');
  // Two separate menu bars of one menu each, one with an empty title and one with 65 bytes, so
  // that each title fails on its own.
  const Menu bad_titles[][1] = {{{"", one}}, {{long_title, one}}};
  for (const auto& menus : bad_titles) EXPECT_EQ(configure(menus).error(), Error::InvalidMenuOptions);
  std::string max_title(64, 't');
  const Menu good[] = {{max_title, one}};
  EXPECT_TRUE(configure(good));
  // Only the full menu bar and the 64-byte title got through; the four refused calls left no trace
  // at the host.
  EXPECT_EQ(menu_calls.size(), 2u);
}

// ------------------------------------------------------------------ shortcuts

TEST_F(SurfaceServices, ShortcutsAreValidatedThenPassed) {
  Strings ids, keys;
  std::vector<std::uint32_t> modifiers;
  // Captures the test's locals by reference, so the same handler serves all the calls below, and
  // each call replaces what the previous one stored.
  host.on<&I::setShortcuts>([&](TeskarAppKitHandle, const char* const* id_ptrs, const std::uint64_t* id_lens,
                                const char* const* key_ptrs, const std::uint64_t* key_lens,
                                const std::uint32_t* mods, std::uint64_t count) {
    ids.clear();
    keys.clear();
    for (std::uint64_t i = 0; i < count; ++i) {
      ids.emplace_back(id_ptrs[i], id_lens[i]);
      keys.emplace_back(key_ptrs[i], key_lens[i]);
    }
    modifiers.assign(mods, mods + count);
  });
  // The three entries cover several modifiers, none at all, and a single one. "Escape" is
  // capitalised to show that the spelling of a key reaches the host unchanged.
  const Shortcut good[] = {{"toggle-panel", "p", {.primary = true, .command = true, .shift = true}},
                           {"escape-all", "Escape", {}},
                           {"next", "arrowdown", {.option = true}}};
  ASSERT_TRUE(services.configureShortcuts(ctx(), std::span(good)));
  EXPECT_EQ(ids, (Strings{"toggle-panel", "escape-all", "next"}));
  EXPECT_EQ(keys, (Strings{"p", "Escape", "arrowdown"}));
  // Primary and command make 0x03 and shift adds 0x10, which gives 0x13. Option alone is 0x08.
  EXPECT_EQ(modifiers, (std::vector<std::uint32_t>{0x13, 0, 0x08}));

  // Command without primary is enough to count as a modifier, so rows using it do not fail for
  // lack of one.
  const KeyModifiers cmd{.command = true};
  std::string long_id(65, 'i');
  // The first seven rows have a bad id. The others have a usable id with a key that is refused
  // either in itself or because it comes without modifiers.
  const Shortcut bad[] = {
      {"a/b", "k", cmd},  {"", "k", cmd},       {".", "k", cmd},    {"..", "k", cmd},  {long_id, "k", cmd},
      {"a\\b", "k", cmd}, {"a\rb", "k", cmd},   {"ok", "f5", cmd},  {"ok", "", cmd},   {"ok", "k", {}},
      {"ok", "tab", {}},  {"ok", "Enter", {}},  {"ok", "+", cmd},
  };
  // Drops the successful call above, so the emptiness check further down speaks only for the
  // refused lists.
  host.calls.clear();
  for (const Shortcut& shortcut : bad) {
    // Each row goes in a list of its own; in a shared list the first bad entry would hide the
    // rest.
    const Shortcut one[] = {shortcut};
    EXPECT_EQ(services.configureShortcuts(ctx(), std::span(one)).error(), Error::InvalidShortcut) << shortcut.id << " " << shortcut.key;
  }
  // All 65 entries are the same valid shortcut. The list of 64 passes later with the same repeated
  // id, so it is the count that fails here and not the repetition.
  std::vector<Shortcut> too_many(65, Shortcut{"s", "k", cmd});
  EXPECT_EQ(services.configureShortcuts(ctx(), too_many).error(), Error::InvalidShortcut);
  EXPECT_TRUE(host.calls.empty());
  too_many.pop_back();
  EXPECT_TRUE(services.configureShortcuts(ctx(), too_many));
  EXPECT_EQ(ids.size(), 64u);
}

// ------------------------------------------------------------------ audio

TEST_F(SurfaceServices, AudioLoadAnswersBecomeResults) {
  // Pairs each host answer with the expected error, or none for success. The -4 shows that
  // negative answers fall into the same group as 2.
  const std::pair<int, std::optional<Error>> load[] = {
      {0, std::nullopt}, {1, Error::AudioSourceNotFound}, {2, Error::AudioDecodeFailed}, {-4, Error::AudioDecodeFailed}};
  for (auto [answer, error] : load) {
    host.answer("audioLoad", answer);
    Status status = services.audioLoad(ctx(), "/music/a.m4a");
    // Compares success with the absence of an expected error, so a row fails in both directions:
    // an unexpected error or a missing one.
    EXPECT_EQ(status.has_value(), !error) << answer;
    if (error) {
      EXPECT_EQ(status.error(), *error) << answer;
    }
  }
  EXPECT_EQ(host.last(), R"(audioLoad(H,"/music/a.m4a"))");

  AudioUrlSource source{.url = "https://a/b.mp3", .cache_path = "/cache/b.mp3", .expected_size = 4096};
  host.answer("audioLoadUrl", 0);
  // Answer 0 means playing from the network and gives true, the reverse of a plain conversion from
  // number to bool.
  EXPECT_EQ(services.audioLoadUrl(ctx(), source).value(), true);
  EXPECT_EQ(host.last(), R"(audioLoadUrl(H,"https://a/b.mp3","/cache/b.mp3",4096))");
  host.answer("audioLoadUrl", 1);
  EXPECT_EQ(services.audioLoadUrl(ctx(), source).value(), false);
  // Stands for every answer other than 0 and 1.
  host.answer("audioLoadUrl", 2);
  EXPECT_EQ(services.audioLoadUrl(ctx(), source).error(), Error::InvalidAudioOptions);
}

// ------------------------------------------------------------------ presentation

TEST_F(SurfaceServices, PixelPresentFlipsNegativeDirtyRectangles) {
  // Four bytes for each of 2 × 2 pixels: 16, the number that closes the recorded calls.
  std::vector<std::uint8_t> pixels(4 * 2 * 2);
  GpuSurfacePixelFrame frame{.window_id = 2, .label = "canvas", .pixel_width = 2, .pixel_height = 2,
                             .rgba = pixels, .scale = 2, .has_dirty = true, .dirty = {10, 10, -5, -5}};
  ASSERT_TRUE(services.presentGpuSurfacePixels(ctx(), frame));
  // The corner moves by the negative size, 10 - 5 = 5, and the size becomes 5 on both axes. The 1
  // before them is the dirty flag, and the pixel area is recorded as ptr.
  EXPECT_EQ(host.last(), R"(presentGpuSurfacePixels(H,2,"canvas",2,2,2,1,5,5,5,5,ptr,16))");
  frame.dirty = {1, 2, 3, -4};
  ASSERT_TRUE(services.presentGpuSurfacePixels(ctx(), frame));
  // Only the height is negative, so only y moves: 2 - 4 = -2. The negative origin is passed on and
  // not clamped to the surface.
  EXPECT_EQ(host.last(), R"(presentGpuSurfacePixels(H,2,"canvas",2,2,2,1,1,-2,3,4,ptr,16))");
  frame.has_dirty = false;
  ASSERT_TRUE(services.presentGpuSurfacePixels(ctx(), frame));
  // The frame still holds the rectangle from before, but with the flag off zeros are sent in its
  // place.
  EXPECT_EQ(host.last(), R"(presentGpuSurfacePixels(H,2,"canvas",2,2,2,0,0,0,0,0,ptr,16))");
}

TEST_F(SurfaceServices, PacketStatusesBecomeResults) {
  // Two bytes here and three in the binary form, so the recorded length tells which of them was
  // sent.
  const std::uint8_t json[] = {'{', '}'};
  const std::uint8_t binary[] = {1, 2, 3};
  GpuSurfacePacket packet{.window_id = 2, .label = "canvas", .command_count = 5, .unsupported_command_count = 1,
                          .json = json, .binary = binary, .surface_width = 300, .surface_height = 200,
                          .surface_scale = 2, .clear_r = 1, .clear_g = 2, .clear_b = 3, .clear_a = 255,
                          .requires_render = true, .representable = false};
  // Covers each named answer and one unknown number, which must be taken as an invalid packet.
  const std::pair<std::int64_t, std::optional<Error>> statuses[] = {
      {1, std::nullopt}, {0, Error::UnsupportedService}, {-1, Error::ViewNotFound}, {7, Error::InvalidGpuSurfacePacket}};
  for (auto [answer, error] : statuses) {
    host.answer("presentGpuSurfacePacket", static_cast<double>(answer));
    host.answer("presentGpuSurfacePacketBinary", static_cast<double>(answer));
    // The braced list is evaluated from left to right, so the JSON call is always recorded before
    // the binary one. The lookups after the loop depend on that order.
    for (Status status : {services.presentGpuSurfacePacket(ctx(), packet),
                          services.presentGpuSurfacePacketBinary(ctx(), packet)}) {
      EXPECT_EQ(status.has_value(), !error) << answer;
      if (error) {
        EXPECT_EQ(status.error(), *error) << answer;
      }
    }
  }
  // Each encoding passes its own bytes.
  EXPECT_EQ(host.calls[host.calls.size() - 2].text(),
            R"(presentGpuSurfacePacket(H,2,"canvas",300,200,2,1,2,3,255,1,5,1,0,ptr,2))");
  // Differs from the JSON call only in its name and the final length of 3.
  EXPECT_EQ(host.last(), R"(presentGpuSurfacePacketBinary(H,2,"canvas",300,200,2,1,2,3,255,1,5,1,0,ptr,3))");
}

TEST_F(SurfaceServices, ImagesIgnoreWindowAndLabel) {
  std::vector<std::uint8_t> pixels(16);
  ASSERT_TRUE(services.uploadGpuSurfaceImage(ctx(), 9, "elsewhere",
                                             GpuSurfaceImage{.id = 42, .width = 2, .height = 2, .rgba = pixels}));
  ASSERT_TRUE(services.removeGpuSurfaceImage(ctx(), 9, "elsewhere", 42));
  // Registration succeeds on a nonzero number, so the answer is set explicitly.
  host.answer("registerFont", 1);
  ASSERT_TRUE(services.registerGpuSurfaceFont(ctx(), GpuSurfaceFont{.font_id = 3, .bytes = pixels}));
  // Neither window 9 nor the label appears in the image calls. The font call also lacks the H, as
  // it takes no host handle.
  EXPECT_EQ(host.texts(), (Strings{"uploadGpuSurfaceImage(H,42,2,2,ptr,16)", "removeGpuSurfaceImage(H,42)",
                                   "registerFont(3,ptr,16)"}));
}

// ------------------------------------------------------------------ accessibility

TEST_F(SurfaceServices, AccessibilityElementsBecomeHostNodes) {
  std::vector<WidgetAccessibilityNode> nodes;
  std::vector<std::string> labels;
  host.on<&I::updateWidgetAccessibility>([&](TeskarAppKitHandle, std::uint64_t, const char*, std::uint64_t,
                                             const WidgetAccessibilityNode* n, std::uint64_t count) {
    // The nodes hold pointers to text, so the handler joins label, value and placeholder into
    // owned strings while the call is still running.
    nodes.assign(n, n + count);
    labels.clear();
    for (const auto& node : nodes) {
      labels.push_back(std::string(node.label, node.label_len) + "|" +
                       std::string(node.value_text, node.value_text_len) + "|" +
                       std::string(node.placeholder, node.placeholder_len));
    }
    return true;
  });

  CanvasAccessibilityElement slider;
  slider.widget_id = 11;
  slider.code = 9;
  slider.label = "Volume";
  slider.text = "50%";
  slider.placeholder = "none";
  slider.frame = {1, 2, 100, 20};
  slider.value = 0.5f;
  slider.has_value = true;
  // The members are start, end and a flag for being present. Selection and composition get
  // different numbers so that swapped ranges would show.
  slider.selection = {3, 5, true};
  slider.composition = {1, 2, true};
  // Sets the row index and the column count but not their counterparts, to show that the four grid
  // values are passed independently of each other.
  slider.row_index = {4, true};
  slider.column_count = {6, true};
  slider.has_position_in_set = true;
  slider.position_in_set = 2;
  slider.set_size = 7;
  slider.enabled = true;
  slider.focused = true;
  slider.hovered = true;  // not passed
  slider.has_expanded = true;
  // Together with has_expanded this means collapsed, which has a bit of its own.
  slider.expanded = false;
  slider.invalid = true;
  slider.actions.focus = true;
  slider.actions.increment = true;
  slider.actions.dismiss = true;

  // Leaves out the optional values to show that absent ones come through with their flags at 0.
  // Its state bits and actions are mostly those the slider leaves unset.
  CanvasAccessibilityElement plain;
  plain.widget_id = 12;
  plain.selected = true;
  plain.pressed = true;
  plain.expanded = true;  // not expandable: neither bit
  plain.required = true;
  plain.read_only = true;
  plain.actions.press = true;
  plain.actions.set_text = true;

  // Completes the three cases of expansion: the slider is collapsed, the plain element is not
  // expandable, and this one is open.
  CanvasAccessibilityElement open_group;
  open_group.widget_id = 13;
  open_group.has_expanded = true;
  open_group.expanded = true;

  const CanvasAccessibilityElement elements[] = {slider, plain, open_group};
  ASSERT_TRUE(services.updateWidgetAccessibility(ctx(), 2, "canvas", std::span(elements)));
  EXPECT_EQ(host.last(), R"(updateWidgetAccessibility(H,2,"canvas",ptr,3))");
  // Has to hold before the nodes are indexed below.
  ASSERT_EQ(nodes.size(), 3u);

  const WidgetAccessibilityNode& s = nodes[0];
  EXPECT_EQ(s.widget_id, 11u);
  EXPECT_EQ(s.element_code, 9);
  EXPECT_EQ(labels[0], "Volume|50%|none");
  EXPECT_EQ(s.has_selection, 1);
  EXPECT_EQ(s.selection_start, 3u);
  EXPECT_EQ(s.selection_end, 5u);
  EXPECT_EQ(s.has_second_range, 1);
  EXPECT_EQ(s.second_range_end, 2u);
  EXPECT_EQ(s.has_number, 1);
  EXPECT_EQ(s.number, 0.5);
  EXPECT_EQ(s.has_row_index, 1);
  EXPECT_EQ(s.row_index, 4u);
  // Stays 0 although the row index is present.
  EXPECT_EQ(s.has_column_index, 0);
  EXPECT_EQ(s.has_column_count, 1);
  EXPECT_EQ(s.column_count, 6u);
  EXPECT_EQ(s.has_index_in_set, 1);
  EXPECT_EQ(s.index_in_set, 2u);
  // The element has a single flag for its place in a set, and it switches on the position and the
  // set size together.
  EXPECT_EQ(s.has_set_size, 1);
  EXPECT_EQ(s.set_size, 7u);
  // Never set by the conversion, even for an element that has a value.
  EXPECT_EQ(s.has_range, 0);
  EXPECT_EQ(s.x, 1.0);
  EXPECT_EQ(s.width, 100.0);
  // Sums to 0x123. The hovered flag has no bit, so setting it changes nothing here.
  EXPECT_EQ(s.state_bits, 0x001u | 0x002u | 0x020u | 0x100u);
  // Focus, increment and dismiss are bits 0, 3 and 10; dismiss is the highest action in use.
  EXPECT_EQ(s.action_bits, 0x001u | 0x008u | 0x400u);

  const WidgetAccessibilityNode& p = nodes[1];
  // Sums to 0x0CC. The enabled bit is missing because the element never sets that member.
  EXPECT_EQ(p.state_bits, 0x004u | 0x008u | 0x040u | 0x080u);
  EXPECT_EQ(p.action_bits, 0x002u | 0x020u);
  EXPECT_EQ(p.has_selection, 0);
  EXPECT_EQ(p.has_number, 0);
  EXPECT_EQ(p.has_index_in_set, 0);
  // Unset texts arrive with length 0, so only the two joining bars remain.
  EXPECT_EQ(labels[1], "||");

  // Exactly the open bit, which also proves that the collapsed bit is not set along with it.
  EXPECT_EQ(nodes[2].state_bits, 0x010u);
}

TEST_F(SurfaceServices, TooManyAccessibilityElementsFailTheWholeCall) {
  // One more than the 64 nodes that the operation has room for.
  std::vector<CanvasAccessibilityElement> elements(65);
  EXPECT_EQ(services.updateWidgetAccessibility(ctx(), 1, "canvas", elements).error(), Error::InvalidViewOptions);
  EXPECT_TRUE(host.calls.empty());
  elements.pop_back();
  EXPECT_TRUE(services.updateWidgetAccessibility(ctx(), 1, "canvas", elements));
  // The count is the last argument of the host call, so all 64 elements were passed.
  EXPECT_EQ(host.calls.back().args.back(), "64");
}

// ------------------------------------------------------------------ scroll drivers and context menus

TEST_F(SurfaceServices, ScrollDriversPassAtMostSixteenWidened) {
  std::vector<TeskarScrollDriverRecord> records;
  host.on<&I::setGpuSurfaceScrollDrivers>([&](TeskarAppKitHandle, std::uint64_t, const char*, std::uint64_t,
                                              const TeskarScrollDriverRecord* r, std::uint64_t count) {
    records.assign(r, r + count);
    return true;
  });
  // Twenty drivers exceed the sixteen that are passed on, yet the call is expected to succeed.
  std::vector<GpuSurfaceScrollDriver> drivers(20);
  // Ids follow the index, so the ids received show which drivers were kept and in which order.
  for (std::size_t i = 0; i < drivers.size(); ++i) drivers[i].widget_id = 100 + i;
  // The fractions are exactly representable as float, so they can be compared for equality after
  // widening to double.
  drivers[0] = GpuSurfaceScrollDriver{.widget_id = 7, .x = 1.5f, .y = 2, .width = 300, .height = 200,
                                      .content_width = 300, .content_height = 900, .offset_y = 42.25f,
                                      .apply_offset = 1, .vertical_elastic = 0};
  // The opposite of driver 0, so a flag stuck at one value would be noticed.
  drivers[1].vertical_elastic = 1;
  ASSERT_TRUE(services.setGpuSurfaceScrollDrivers(ctx(), 2, "canvas", drivers));
  ASSERT_EQ(records.size(), 16u);
  const TeskarScrollDriverRecord& r = records[0];
  EXPECT_EQ(r.id, 7u);
  EXPECT_EQ(r.x, 1.5);
  EXPECT_EQ(r.content_height, 900.0);
  EXPECT_EQ(r.offset_y, 42.25);
  EXPECT_EQ(r.apply_offset, 1);
  EXPECT_EQ(r.vertical_elastic, 0);
  EXPECT_EQ(records[1].vertical_elastic, 1);
  // The last record is driver 15 with id 100 + 15. Drivers 16 to 19 were left out.
  EXPECT_EQ(records[15].id, 115u);
}

TEST_F(SurfaceServices, ContextMenusPassAtMostThirtyTwoItems) {
  std::vector<TeskarContextMenuItem> items;
  Strings labels;
  host.on<&I::showContextMenu>([&](TeskarAppKitHandle, std::uint64_t, const char*, std::uint64_t, double, double,
                                   std::uint64_t, const TeskarContextMenuItem* i, std::uint64_t count) {
    items.assign(i, i + count);
    labels.clear();
    // The labels are copied during the call, since the items carry only pointers and lengths.
    for (const auto& item : items) labels.emplace_back(item.label, item.label_len);
    return true;
  });
  std::vector<std::string> names;
  // All names are stored before the loop below takes views of them. Adding names later could move
  // the strings and leave the views dangling.
  for (int i = 0; i < 40; ++i) names.push_back("Item " + std::to_string(i));
  std::vector<ContextMenuItem> request_items;
  for (std::uint32_t i = 0; i < 40; ++i) {
    // Ids start at 1 and so differ from the index. Only item 0 is disabled and only item 2 is a
    // separator, which makes each flag traceable to one item.
    request_items.push_back({.label = names[i], .id = i + 1, .enabled = i != 0, .separator = i == 2});
  }
  ASSERT_TRUE(services.showContextMenu(
      ctx(), ContextMenuRequest{.window_id = 2, .label = "canvas", .token = 99, .items = request_items, .x = 10,
                                .y = 20.5f}));
  // The token 99 follows the position in the host call, and the count at the end is the shortened
  // one.
  EXPECT_EQ(host.last(), R"(showContextMenu(H,2,"canvas",10,20.5,99,ptr,32))");
  ASSERT_EQ(items.size(), 32u);
  EXPECT_EQ(items[0].id, 1u);
  EXPECT_EQ(items[0].enabled, 0);
  EXPECT_EQ(items[1].enabled, 1);
  EXPECT_EQ(items[2].separator, 1);
  // The last label kept; items 32 to 39 are dropped from the end.
  EXPECT_EQ(labels[31], "Item 31");
}

// ------------------------------------------------------------------ text and images

TEST_F(SurfaceServices, TextMeasurementGuardsTheAdvancesArea) {
  // 12.75 is exact in float, so narrowing the host's number loses nothing and equality holds.
  host.answer("measureText", 12.75);
  EXPECT_EQ(services.measureText(ctx(), 2, "Hello", 14), 12.75f);
  EXPECT_EQ(host.last(), R"(measureText(2,"Hello",14))");

  host.calls.clear();
  // One float short for ten bytes of text. The call must fail before the host could write a tenth
  // advance.
  float nine[9];
  EXPECT_FALSE(services.measureTextAdvances(ctx(), 2, "0123456789", std::span(nine), 14));
  // Empty text succeeds, and like the call before it never reaches the host.
  EXPECT_TRUE(services.measureTextAdvances(ctx(), 2, "", std::span(nine), 14));
  EXPECT_TRUE(host.calls.empty());

  // Exactly one float for each byte, the smallest area that is accepted.
  float ten[10];
  host.answer("measureTextAdvances", 1);
  EXPECT_TRUE(services.measureTextAdvances(ctx(), 2, "0123456789", std::span(ten), 14));
  host.answer("measureTextAdvances", 0);
  EXPECT_FALSE(services.measureTextAdvances(ctx(), 2, "0123456789", std::span(ten), 14));
  // Nonzero but not 1, so it must fail too; a plain test for nonzero would let it pass.
  host.answer("measureTextAdvances", 2);
  EXPECT_FALSE(services.measureTextAdvances(ctx(), 2, "0123456789", std::span(ten), 14));
}

TEST_F(SurfaceServices, DecodedImagesFitTheirArea) {
  // The handler reads these by reference, so each case below only changes a variable and calls
  // again.
  std::uint64_t width = 2, height = 3;
  int answer = 1;
  host.on<&I::decodeImage>([&](const std::uint8_t*, std::uint64_t, std::uint8_t*, std::uint64_t,
                               std::uint64_t* out_width, std::uint64_t* out_height) {
    *out_width = width;
    *out_height = height;
    return answer;
  });
  // Four bytes are enough because the handler never looks at its input.
  const std::uint8_t png[] = {0x89, 'P', 'N', 'G'};
  // Room for exactly 2 × 3 pixels of four bytes, so the first case fits with nothing to spare.
  std::vector<std::uint8_t> area(24);
  auto decoded = services.decodeImage(ctx(), std::span(png), std::span(area));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 2u);
  EXPECT_EQ(decoded->height, 3u);

  answer = -1;
  EXPECT_EQ(services.decodeImage(ctx(), std::span(png), std::span(area)).error(), Error::ImageTooLarge);
  answer = 0;
  EXPECT_EQ(services.decodeImage(ctx(), std::span(png), std::span(area)).error(), Error::ImageDecodeFailed);
  // A size the area cannot hold is never reported as decoded.
  answer = 1;
  // 2 × 4 × 4 = 32 bytes no longer fit into 24, although the host reports success.
  height = 4;
  EXPECT_EQ(services.decodeImage(ctx(), std::span(png), std::span(area)).error(), Error::ImageDecodeFailed);
  // Four times 2^62 is 2^64, which wraps to 0 in 64 bits. Without the overflow test the size would
  // come out as 0 bytes and be accepted.
  width = std::uint64_t{1} << 62;
  EXPECT_EQ(services.decodeImage(ctx(), std::span(png), std::span(area)).error(), Error::ImageDecodeFailed);
}

}  // namespace
}  // namespace teskar
