/*
 * Runs the container emitters on hand-built nodes and checks the commands they append, either as
 * the whole printed text or field by field. A node from surface goes to an emitter together with a
 * CommandTarget's builder, and the target then gives the result back as text or as commands.
 * Comparing the whole text also pins the order of the commands and rules out extra ones. The scrim
 * test is the one that writes state living outside its own targets, the scrim viewport, and it has
 * to leave that unset.
 */
#include "teskar/widgets/surface_chrome.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "teskar/widgets/emitter_fixture.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"
#include "teskar/widgets/model/widget_diff_ids.hpp"
#include "teskar/widgets/vector_icons.hpp"

namespace teskar {
namespace {

using enum WidgetKind;
using K = CanvasCommandKind;
using Emit = Status (*)(Builder&, const WidgetNode&, const WidgetRenderTheme&);

// The literal ids in the expected texts belong to widget 3, and positions such as 10 + 16 to the
// default frame, so changing either default means reworking those expectations.
WidgetNode surface(WidgetKind kind, Rect frame = {10, 20, 200, 100}) {
  WidgetNode node;
  node.kind = kind;
  node.widget_id = 3;
  node.frame = frame;
  return node;
}

// EXPECT_TRUE is used because gtest's ASSERT macros need a function returning void; after a failed
// emit the text gathered so far is still returned and compared.
std::string emitted(Emit emit, const WidgetNode& node, const WidgetRenderTheme& theme = defaultWidgetRenderTheme) {
  CommandTarget target;
  EXPECT_TRUE(emit(*target.builder, node, theme));
  return target.text();
}

TEST(SurfaceChrome, MenuDrawsShadowFillAndBorder) {
  CommandTarget target;
  ASSERT_TRUE(emitMenuSurfaceWidgetChrome(*target.builder, surface(menu), defaultWidgetRenderTheme));
  EXPECT_EQ(target.text(),
            "shadow id=49 rect=(10, 20, 200, 100) blur=24 color=(0, 0, 0, 26/255)\n"
            "fill_rounded_rect id=50 rect=(10, 20, 200, 100) radii=10 color=(1, 1, 1, 1)\n"
            "stroke_rect id=51 rect=(10, 20, 200, 100) radii=10 width=1 color=(229/255, 229/255, 229/255, 1)\n");
  // The printed form leaves out offset, spread and the shadow's radii, so they are read from the
  // command itself.
  const CanvasCommand& shadow = target.commands()[0];
  EXPECT_EQ(shadow.offset, (Point{0, 8}));
  EXPECT_EQ(shadow.spread, -12);
  EXPECT_EQ(shadow.radii.top_left, 10);
}

TEST(SurfaceChrome, RadiiAndShadowsByKindSizeAndFill) {
  struct Case {
    WidgetKind kind;
    WidgetSize size;
    bool translucent;
    float radius;
    bool shadow;
  };
  // The last two rows differ in kind: under a half-transparent fill a panel loses its shadow while
  // a popover keeps it.
  const Case cases[] = {
      {popover, WidgetSize::medium, false, 14, true},
      {popover, WidgetSize::small, false, 12, true},
      {panel, WidgetSize::large, false, 12, true},
      {panel, WidgetSize::medium, true, 10, false},
      {popover, WidgetSize::medium, true, 14, true},
  };
  for (const Case& c : cases) {
    WidgetNode node = surface(c.kind);
    node.size = c.size;
    if (c.translucent) node.fill_color = {{1, 1, 1, 0.5f}, true};
    CommandTarget target;
    ASSERT_TRUE((c.kind == panel ? emitPanelWidgetChrome : emitPopoverWidgetChrome)(*target.builder, node,
                                                                                    defaultWidgetRenderTheme));
    const auto cmds = target.commands();
    EXPECT_EQ(cmds[0].kind == K::shadow, c.shadow) << widgetKindName(c.kind);
    // With a shadow the fill is the second command, without one the first.
    const CanvasCommand& fill = cmds[c.shadow ? 1 : 0];
    EXPECT_EQ(fill.radii.top_left, c.radius);
  }
}

TEST(SurfaceChrome, ModalScrimOnlyForModalSurfacesOverTheViewport) {
  WidgetNode node = surface(dialog);
  scrimViewport() = Rect{0, 0, 800, 600};
  EXPECT_EQ(emitted(&emitModalSurfaceScrim, node), "");  // not modal
  node.modal = 1;
  EXPECT_EQ(emitted(&emitModalSurfaceScrim, node),
            "blur id=61 rect=(0, 0, 800, 600) radius=4\nfill_rect id=62 rect=(0, 0, 800, 600) color=(0, 0, 0, 26/255)\n");
  // A viewport that is set but empty is not the same as none: nothing is drawn, with no fallback
  // to the node's frame.
  scrimViewport() = Rect{0, 0, 0, 0};
  EXPECT_EQ(emitted(&emitModalSurfaceScrim, node), "");
  // Unsetting it brings back the node's own frame as the scrim, and also keeps this viewport from
  // reaching later tests on the thread.
  scrimViewport().reset();
  EXPECT_NE(emitted(&emitModalSurfaceScrim, node).find("rect=(10, 20, 200, 100)"), std::string::npos);
  // The modal flag is still 1 here, so the kind alone stops the scrim.
  node.kind = card;
  EXPECT_EQ(emitted(&emitModalSurfaceScrim, node), "");
}

TEST(SurfaceChrome, CardTitleAndAlertIcon) {
  WidgetNode card_node = surface(card);
  card_node.text = "Title";
  CommandTarget target;
  ASSERT_TRUE(emitCardWidgetChrome(*target.builder, card_node, defaultWidgetRenderTheme));
  const CanvasCommand& title = target.commands().back();
  EXPECT_EQ(title.diff_id, widgetDiffId(3, 3));
  EXPECT_EQ(title.text.size, 15);
  EXPECT_EQ(title.text.x, 10 + 16);
  // The text's y is its baseline: 51 less the size of 15 puts the title's top at 36, which is 16
  // below the frame's top, the same inset as on the left.
  EXPECT_EQ(title.text.y, 20 + 31);

  for (const std::uint8_t variant : {std::uint8_t{5}, std::uint8_t{0}}) {
    WidgetNode alert_node = surface(alert);
    alert_node.text = "Careful";
    alert_node.variant = variant;
    CommandTarget drawn;
    ASSERT_TRUE(emitAlertWidgetChrome(*drawn.builder, alert_node, defaultWidgetRenderTheme));
    // The expected icon is drawn into a target of its own and its text searched for in the
    // alert's, so the icon's commands must appear there unbroken, with the same ids, place and
    // colour.
    CommandTarget icon;
    const Color color = variant == 5 ? themeColor(defaultWidgetRenderTheme, ThemeColor::destructive)
                                     : themeColor(defaultWidgetRenderTheme, ThemeColor::text);
    // The 16 square is centred in a height of 17.5, so its top is 36 + 0.75 = 36.75.
    ASSERT_TRUE(emitVectorIcon(*icon.builder, 3, 3, {26, 36 + (17.5f - 16) / 2, 16, 16}, color,
                               *findVectorIcon(variant == 5 ? "alert" : "info")));
    EXPECT_NE(drawn.text().find(icon.text()), std::string::npos) << drawn.text();
    EXPECT_EQ(drawn.commands().back().diff_id, widgetDiffId(3, 10));
  }
}

TEST(SurfaceChrome, OpenAccordionTurnsItsChevron) {
  for (const bool open : {false, true}) {
    WidgetNode node = surface(accordion, {0, 0, 200, 40});
    node.selected = open;
    CommandTarget target;
    ASSERT_TRUE(emitAccordionWidgetChrome(*target.builder, node, defaultWidgetRenderTheme));
    const auto kinds = commandKinds(target.commands());
    // The icon brings its own transform pair; an open accordion adds two turns.
    const auto turns = std::count(kinds.begin(), kinds.end(), K::transform);
    EXPECT_EQ(turns, open ? 4 : 2);
    if (!open) continue;
    // Command 0 comes before the turn, so the first added transform is at index 1.
    const CanvasCommand& turn = target.commands()[1];
    const float n = 16;
    const float x = 200 - n;
    const float y = 0;  // the header is no taller than the chevron square
    ASSERT_EQ(turn.kind, K::transform);
    EXPECT_EQ(turn.transform[0], -1);
    EXPECT_EQ(turn.transform[3], -1);
    // A half turn about the chevron's centre maps x to 2 * 184 + 16 - x = 384 - x, so the edges
    // 184 and 200 change places and 192 stays put.
    EXPECT_EQ(turn.transform[4], 2 * x + n);
    (void)y;
  }
}

TEST(SurfaceChrome, BubbleVariantFourHasNoFillButKeepsItsReactions) {
  WidgetNode node = surface(message_bubble);
  node.variant = 4;
  node.text = "+1";
  EXPECT_EQ(emitted(&emitBubbleWidgetChrome, node), "");
  CommandTarget target;
  ASSERT_TRUE(emitBubbleWidgetReactions(*target.builder, node, defaultWidgetRenderTheme));
  EXPECT_EQ(commandKinds(target.commands()),
            (std::vector<K>{K::fill_rounded_rect, K::fill_rounded_rect, K::draw_text}));
  // The same node now takes a variant whose content colours differ from the theme's: text becomes
  // primary_text, and muted text has an alpha of 0.7.
  node.variant = 1;
  const WidgetRenderTheme content = bubbleContentTokens(node, defaultWidgetRenderTheme);
  EXPECT_EQ(themeColor(content, ThemeColor::text), themeColor(defaultWidgetRenderTheme, ThemeColor::primary_text));
  EXPECT_EQ(themeColor(content, ThemeColor::muted_text).a, 0.7f);
}

TEST(SurfaceChrome, UnderlinedTabsListDrawsOnlyItsBar) {
  WidgetRenderTheme theme;
  theme.tabs_list_underline = 1;
  // The bar is the frame's last row: 20 + 100 - 1 = 119.
  EXPECT_EQ(emitted(&emitTabsListWidgetChrome, surface(tabs_list), theme),
            "fill_rect id=50 rect=(10, 119, 200, 1) color=(229/255, 229/255, 229/255, 1)\n");
}

}  // namespace
}  // namespace teskar
