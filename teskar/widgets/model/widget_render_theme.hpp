/*
 * Gathers the drawing parameters in one flat, trivially copyable value and supplies the lookups
 * that turn an enum into a colour, a token block or a scale factor. Enumerator numbers are array
 * indices here, so an enum, its array size and the initialisers have to change together. Some
 * arrays carry no meaning in their names: the accessors at the end and scrollPhysicsTokens assign
 * it by position. Copies of a theme share the text measurer, which is held by pointer.
 */
#pragma once

// The render theme of canvas widgets: sizes, colours, opacities, radii,
// motion values and per-family token blocks. Its default member values are
// the built-in theme, which every canvas view copies at creation.
#include <cstdint>
#include <type_traits>

#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

// A forward declaration is enough because the theme stores only a pointer to the provider.
struct TextMeasureProvider;

// 0 compact (x 0.875), 1 regular (x 1.0), 2 comfortable (x 1.125).
enum class WidgetDensity : std::uint8_t { compact = 0, regular = 1, comfortable = 2 };

// One widget family's restyling block; every value unset by default.
struct ControlVisualTokens {
  OptionalValue<Color> fill;
  OptionalValue<Color> hover_fill;
  OptionalValue<Color> active_fill;
  OptionalValue<Color> pressed_fill;
  OptionalValue<Color> disabled_fill;
  OptionalValue<Color> disabled_text;
  OptionalValue<Color> text;
  OptionalValue<Color> active_group_text;
  OptionalValue<Color> border;
  OptionalValue<float> radius;
  OptionalValue<float> stroke;

  bool operator==(const ControlVisualTokens&) const = default;
};

// Equals the number of ThemeColor enumerators, 0 to 20; themeColor also wraps by it, so a colour
// added without raising it would read as another one.
inline constexpr std::size_t kThemePaletteSize = 21;
// One more than the highest ControlTokenBlock value, separator at 42.
inline constexpr std::size_t kControlTokenBlockCount = 43;

// Palette indices.
enum class ThemeColor : std::uint8_t {
  // The order is that of the palette initialiser in WidgetRenderTheme: destructive is index 9, and
  // the tenth entry there is rgb(231, 0, 11). Inserting a colour in the middle shifts every later
  // one.
  background = 0, surface, muted_background, pressed_background, text, muted_text, border, primary,
  primary_text, destructive, destructive_text, green, green_text, amber, amber_text, violet, violet_text,
  focus_ring, shadow, scrim, disabled_field_background,
};

namespace theme_detail {
// Maps a channel from 0 to 255 onto 0 to 1, opaque: grey(250) is about 0.98 in all three channels.
// Nothing clamps a larger input.
constexpr Color grey(float v) { return {v / 255.0f, v / 255.0f, v / 255.0f, 1}; }
constexpr Color rgb(float r, float g, float b) { return {r / 255.0f, g / 255.0f, b / 255.0f, 1}; }
constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kNearWhite = grey(250);
// Black at about 10% opacity, the default of both shadow and scrim.
constexpr Color kShade{0, 0, 0, 26.0f / 255.0f};
}  // namespace theme_detail

struct ShadowShape {
  float offset_y = 0;
  float blur = 0;
  float spread = 0;

  bool operator==(const ShadowShape&) const = default;
};

struct ToggleMotion {
  float values[3] = {1, 220, 28};
  std::uint32_t curve = 1;

  bool operator==(const ToggleMotion&) const = default;
};

struct WidgetRenderTheme {
  std::uint64_t base_font_id = 1;
  std::uint64_t monospace_font_id = 2;
  OptionalValue<std::uint64_t> control_font_id;
  float body_text_size = 14;
  float label_text_size = 13;
  float dialog_title_text_size = 20;
  float control_text_size = 14;
  float title_text_size = 28;
  float display_text_size = 48;
  std::uint8_t text_flags[2] = {0, 1};
  // Borrowed, not owned: every copy of the theme points to the same provider, which must outlive
  // them all. MeasuredTheme forbids copying for this reason, as its theme points into the object
  // itself.
  const TextMeasureProvider* text_measurer = nullptr;  // none: built-in estimates
  // Positional, one entry per ThemeColor in enum order; a missing entry at the end would compile
  // and leave a default Color.
  Color palette[kThemePaletteSize] = {
      theme_detail::kWhite,             theme_detail::kWhite,           theme_detail::grey(245),
      theme_detail::grey(229),          theme_detail::grey(10),         theme_detail::grey(115),
      theme_detail::grey(229),          theme_detail::grey(23),         theme_detail::kNearWhite,
      theme_detail::rgb(231, 0, 11),    theme_detail::kNearWhite,       theme_detail::rgb(22, 163, 74),
      theme_detail::kNearWhite,         theme_detail::rgb(217, 119, 6), theme_detail::kNearWhite,
      theme_detail::rgb(124, 58, 237),  theme_detail::kNearWhite,       theme_detail::grey(161),
      theme_detail::kShade,             theme_detail::kShade,           theme_detail::grey(245),
  };
  float spacing_extra_small = 4;
  float spacing_small = 8;
  float spacing_medium = 12;
  float spacing_large = 16;
  float spacing_extra_large = 24;
  float menu_corner_radius = 6;
  float corner_radius_small = 8;
  float corner_radius = 10;
  float corner_radius_large = 14;
  float stroke_thickness = 1;
  float control_stroke_width = 1;
  float focus_ring_width = 2;
  float focus_ring_offset = 2;
  float primary_hover_opacity = 0.9f;
  float primary_pressed_opacity = 0.8f;
  float disabled_opacity = 0.5f;
  float selection_opacity = 0.3f;
  float destructive_soft_opacity = 0.1f;
  float destructive_hover_opacity = 0.15f;
  float destructive_pressed_opacity = 0.2f;
  float opacity_0_12 = 0.12f;
  float muted_hover_opacity = 0.8f;
  float slider_track_height = 4;
  float control_height = 32;
  float control_height_large = 36;
  float control_padding_small = 10;
  float control_padding_medium = 10;
  float control_padding_large = 10;
  float small_text_decrease = 1.2f;
  float large_text_increase = 0;
  float icon_label_gap = 6;
  float icon_size_over_text = 2;
  float row_height = 28;
  float size_step = 2;
  float control_height_small = 28;
  float slider_knob_size[2] = {12, 12};
  float segment_indicator_thickness = 2;
  float tabs_gap = 0;
  float toolbar_gap = 0;
  std::uint32_t spoke_count = 12;
  float spoke_length_factor = 0.25f;
  float spoke_width_factor = 0.1f;
  float spoke_radius_factor = 0.365f;
  float spoke_min_opacity = 0.15f;
  std::uint32_t value_1000 = 1000;  // spinnerPeriodMs
  std::uint8_t spoke_mode = 0;  // 0 arc spinner
  float further_values[3] = {1, 2, 0};
  ShadowShape panel_shadow = {2, 8, -4};
  ShadowShape surface_shadow = {8, 24, -12};
  float backdrop_blur_presets[3] = {0, 8, 16};
  float scrim_blur = 4;
  std::uint32_t timing_values[3] = {120, 180, 260};  // motion durations, read through the accessors below
  ToggleMotion toggle_motion;
  // Read by position in scrollPhysicsTokens: wheel scale, velocity scale, friction, minimum
  // velocity, overscroll fraction, overscroll limit, overscroll resistance, return rate, return
  // velocity retention. With these defaults a wheel delta of 10 moves 10 points and sets a
  // velocity of 10 × 60 = 600 points per second, unless an edge stops it.
  float scroll_motion[9] = {1, 60, 0.86f, 5, 0.35f, 0, 0.38f, 18, 0};
  // Becomes the rest distance of the scroll physics.
  float frame_motion = 0.5f;
  // The first flag turns on elastic overscroll; at 0 a wheel step stops at the content's edge.
  std::uint8_t motion_flags[2] = {0, 0};
  std::int32_t z_orders[4] = {0, 100, 200, 300};  // ordinary, tooltips, popovers, menus
  float snap_scale = 1;
  std::uint8_t snap_frames = 0;
  std::uint8_t snap_text = 0;
  // Indexed by ControlTokenBlock; use tokenBlock to read it.
  ControlVisualTokens tokens[kControlTokenBlockCount] = {};
  std::uint8_t keep_group_corners = 0;
  std::uint8_t tabs_list_underline = 0;
  WidgetDensity density = WidgetDensity::regular;

  // Compares member by member, the measurer by address only, so two themes with equivalent but
  // separate providers differ. A NaN in a float field makes a theme unequal even to itself.
  bool operator==(const WidgetRenderTheme&) const = default;
};

static_assert(std::is_trivially_copyable_v<WidgetRenderTheme>);
static_assert(sizeof(ControlVisualTokens) == 196);
// Any change of layout fails here until the number is updated. The token blocks account for 43 ×
// 196 = 8428 of these bytes, so one more optional value per block costs 43 times its size in every
// copy.
static_assert(sizeof(WidgetRenderTheme) == 9176);

inline constexpr WidgetRenderTheme defaultWidgetRenderTheme{};

// The token blocks of the theme, by the family each restyles.
enum class ControlTokenBlock : std::uint8_t {
  // The button variants are not contiguous: 2 to 5 match their own numbers, but variant 1 is block
  // 22 and variant 0 is block 23, so a block cannot be computed by adding the variant to a base.
  data_cell = 0, text_field = 1, button_variant_2 = 2, button_variant_3 = 3, button_variant_4 = 4,
  button_variant_5 = 5, toggle_button_overlay = 6, accordion = 7, alert = 8, message_bubble = 9, card = 10,
  dialog = 11, drawer = 12, segmented_item = 13, select = 14, tabs_list = 15, input_field = 16,
  search_field = 17, search_input = 18, text_area = 19, list_item = 20, menu_item = 21, button_variant_1 = 22,
  button_variant_0 = 23, sheet = 24, spinner = 25, button_group = 26, skeleton = 27, checkbox = 28, radio = 29,
  toggle = 30, slider = 31, progress = 32, scroll_bar = 33, panel = 34, resizable_panel = 35, popover = 36,
  menu = 37, popup_menu = 38, tooltip = 39, avatar = 40, badge = 41, separator = 42,
};

// What the motion and spinner rules read from the theme's generic fields.
// The spinner's period in milliseconds ("value 1000").
constexpr std::uint32_t spinnerPeriodMs(const WidgetRenderTheme& theme) { return theme.value_1000; }
// The first motion duration: a toggle's knob travel; 0 animates none.
constexpr std::uint32_t toggleMotionDurationMs(const WidgetRenderTheme& theme) { return theme.timing_values[0]; }
// The third motion duration: skeletons and spinners animate only while it
// is not 0.
constexpr bool widgetAnimationsOn(const WidgetRenderTheme& theme) { return theme.timing_values[2] != 0; }
// The spoke fade switch, the same third value: spokes are drawn fully
// opaque while it is not 0.
constexpr bool spinnerSpokesOpaque(const WidgetRenderTheme& theme) { return theme.timing_values[2] != 0; }

// Returns a reference into the theme, so it must not be kept beyond the theme's life or taken from
// a temporary. The modulo keeps a stray value in bounds: 43 reads block 0, data_cell.
constexpr const ControlVisualTokens& tokenBlock(const WidgetRenderTheme& theme, ControlTokenBlock block) {
  return theme.tokens[static_cast<std::size_t>(block) % kControlTokenBlockCount];
}

// Returns a copy, unlike tokenBlock, and wraps the same way: index 21 gives background.
constexpr Color themeColor(const WidgetRenderTheme& theme, ThemeColor color) {
  return theme.palette[static_cast<std::size_t>(color) % kThemePaletteSize];
}

// 0.875 compact, 1.0 regular, 1.125 comfortable; a spare value acts as
// regular.
constexpr float widgetDensityFactor(WidgetDensity density) {
  switch (density) {
    case WidgetDensity::compact: return 0.875f;
    case WidgetDensity::comfortable: return 1.125f;
    default: return 1.0f;
  }
}

constexpr float widgetDensityFactor(const WidgetRenderTheme& theme) { return widgetDensityFactor(theme.density); }

}  // namespace teskar
