/*
 * Converts widget nodes, themes, control token blocks, colours and kinds between JSON text and
 * records. Visitor templates list the members of a record once, and Reader and Writer offer them
 * the same method names, so one list serves both parsing and printing. Reading lays the JSON over
 * the record it is given: absent members keep their values, and problems gather in the Reader
 * until the calling function passes them on as a string. Writing prints the listed members in
 * visiting order to a JsonLine that nested writers share. Nested objects get a Reader of their own
 * over the same WidgetsInput, which supplies the text storage and the measuring provider.
 */
#include "tools/probe/probe_widgets_json.hpp"

#include <string>

#include "teskar/widgets/model/widget_kinds.hpp"

namespace teskar::probe {
namespace {

// Reads an array of exactly two unsigned integers. For [3,7] the callback runs twice and leaves a
// at 3, b at 7 and n at 2. Elements after the second are counted but not stored, so a longer array
// fails at the end. On failure a and b may already have been changed.
bool readU64Pair(std::string_view raw, std::deque<std::string>& texts, std::uint64_t& a, std::uint64_t& b) {
  std::size_t n = 0;
  bool ok = true;
  const bool shaped = forEachElement(raw, [&](std::string_view element) {
    // Members parses objects, so a bare element is wrapped in one to reuse its integer checks. The
    // string is a named local so that it outlives m, which is built from it.
    const std::string wrapped = "{\"v\":" + std::string(element) + "}";
    Members m(wrapped, texts);
    const std::uint64_t v = m.u64("v");
    // Once false, ok stays false, so a good second element cannot hide a bad first one.
    ok = ok && m.problem().empty();
    if (n == 0) a = v;
    if (n == 1) b = v;
    ++n;
  });
  return shaped && ok && n == 2;
}

void writeFloatArray(JsonLine& j, const float* values, std::size_t count) {
  j.raw("[");
  for (std::size_t i = 0; i < count; ++i) {
    if (i) j.raw(",");
    j.f32(values[i]);
  }
  j.raw("]");
}

// Reads members into a record; every field absent from the object keeps its
// value.
class Reader {
 public:
  Reader(std::string_view object, WidgetsInput& input) : m_(object, input.texts), input_(input) {}

  void text(std::string_view key, std::string_view& field) {
    // The field is a view and owns no characters, so what it points to must live at least as long
    // as the record is used.
    if (m_.has(key)) field = m_.text(key);
  }
  void flag(std::string_view key, std::uint8_t& field) {
    if (m_.has(key)) field = m_.boolean(key) ? 1 : 0;
  }
  void u8(std::string_view key, std::uint8_t& field) {
    if (!m_.has(key)) return;
    const std::uint64_t v = m_.u64(key);
    // Checked before the cast, which would otherwise turn 256 into 0 without notice. The field
    // keeps its old value.
    if (v > 255) return m_.problem("member " + std::string(key) + " is out of range");
    field = static_cast<std::uint8_t>(v);
  }
  void u32(std::string_view key, std::uint32_t& field) {
    if (!m_.has(key)) return;
    const std::uint64_t v = m_.u64(key);
    // A value such as 4294967296 would become 0 in the cast, so it is reported here instead.
    if (v > 0xffffffffu) return m_.problem("member " + std::string(key) + " is out of range");
    field = static_cast<std::uint32_t>(v);
  }
  void u64(std::string_view key, std::uint64_t& field) {
    if (m_.has(key)) field = m_.u64(key);
  }
  void i32(std::string_view key, std::int32_t& field) {
    if (m_.has(key)) field = static_cast<std::int32_t>(m_.number(key));
  }
  void f32(std::string_view key, float& field) { floats(key, &field, 0); }
  // count 0: one number (strings "nan", "inf" and "-inf" included).
  void floats(std::string_view key, float* field, std::size_t count) {
    const auto raw = m_.raw(key);
    if (!raw) return;
    // For an array, field must point to at least count floats, since the length given here is the
    // only bound.
    const bool ok = count == 0 ? readF32(*raw, *field) : readFloats(*raw, field, count);
    if (!ok) wrong(key);
  }
  void rect(std::string_view key, Rect& field) {
    const auto raw = m_.raw(key);
    if (raw && !readRect(*raw, field)) wrong(key);
  }
  void color(std::string_view key, Color& field) {
    const auto raw = m_.raw(key);
    if (raw && !readColor(*raw, field)) wrong(key);
  }
  void kind(std::string_view key, WidgetKind& field) {
    const auto raw = m_.raw(key);
    // A kind has its own message because a value of the right JSON type can still be an unknown
    // name or a number out of range.
    if (raw && !readKind(*raw, field, input_.texts)) m_.problem("member " + std::string(key) + " names no kind");
  }
  void size(std::string_view key, WidgetSize& field) {
    // Starts from the current value, because u8 leaves v alone when the member is absent or out of
    // range and the write back then changes nothing. Any value from 0 to 255 is accepted, whether
    // or not the enum names it.
    std::uint8_t v = static_cast<std::uint8_t>(field);
    u8(key, v);
    field = static_cast<WidgetSize>(v);
  }
  void density(std::string_view key, WidgetDensity& field) {
    std::uint8_t v = static_cast<std::uint8_t>(field);
    u8(key, v);
    field = static_cast<WidgetDensity>(v);
  }
  void range(std::string_view key, OptionalValue<ByteRange>& field) {
    // Absence and null are dealt with in optional, so this callback only sees text that should be
    // a pair. A bad pair makes it return false, which reports a wrong type.
    optional(key, field, [&](std::string_view raw) {
      return readU64Pair(raw, input_.texts, field.value.start, field.value.end);
    });
  }
  void measurer(std::string_view key, const TextMeasureProvider*& field) {
    // JSON cannot carry a provider, so the member is a boolean: true installs the one from the
    // input, false clears the field and absence leaves it.
    if (m_.has(key)) field = m_.boolean(key) ? input_.provider : nullptr;
  }
  void tokens(std::string_view key, ControlVisualTokens& field) {
    const auto raw = m_.raw(key);
    if (!raw) return;
    std::string problem;
    if (!readTokens(*raw, input_, field, problem)) m_.problem(problem);
  }

  // Optional values: absent leaves the field, null unsets it, a value sets it.
  template <class T>
  void opt(std::string_view key, OptionalValue<T>& field) {
    // The type of the field selects the reading method at compile time. That method looks the key
    // up again by itself, so the raw text given to the callback is not needed.
    optional(key, field, [&](std::string_view) {
      if constexpr (std::is_same_v<T, float>) {
        f32(key, field.value);
      } else if constexpr (std::is_same_v<T, Color>) {
        color(key, field.value);
      } else if constexpr (std::is_same_v<T, Rect>) {
        rect(key, field.value);
      } else if constexpr (std::is_same_v<T, bool>) {
        field.value = m_.boolean(key);
      } else if constexpr (std::is_same_v<T, std::int32_t>) {
        i32(key, field.value);
      } else if constexpr (std::is_same_v<T, std::uint8_t>) {
        u8(key, field.value);
      } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        u32(key, field.value);
      } else {
        // Types not listed above end here. The call takes a std::uint64_t reference, so an
        // optional of another type fails to compile until it gets its own branch.
        u64(key, field.value);
      }
      // True even when the value was bad, because the method called above has already recorded the
      // problem. The optional is then marked as set, but the read as a whole still fails.
      return true;
    });
  }

  // Indexed entries: an array from index 0 or an object keyed by index.
  template <class Read>
  void indexed(std::string_view key, std::size_t count, Read read) {
    const auto raw = m_.raw(key);
    if (!raw) return;
    if (raw->starts_with('[')) {
      std::size_t i = 0;
      bool entries_ok = true;
      const bool shaped = forEachElement(*raw, [&](std::string_view element) {
        // The bound keeps read from being called with an index past the record's array. Extra
        // elements are still counted, and the check after the loop rejects them.
        if (i < count && !read(i, element)) entries_ok = false;
        ++i;
      });
      // A shorter array is accepted: with a count of 4 and two elements, entries 0 and 1 are read
      // and 2 and 3 keep their values.
      if (!shaped || !entries_ok || i > count) wrong(key);
      return;
    }
    // The object form changes single entries without listing those before them. With {"3":...}
    // only index 3 is passed to read. The loop asks for the decimal keys below count and does not
    // look for others.
    Members entries(*raw, input_.texts);
    for (std::size_t i = 0; i < count; ++i) {
      const auto element = entries.raw(std::to_string(i));
      if (element && !read(i, *element)) wrong(key);
    }
  }

  // Defined after visitActions, which it runs with a second Reader.
  void actions(std::string_view key, WidgetActionFlags& field);

  // An empty string means that no problem was recorded.
  const std::string& problem() const { return m_.problem(); }

 private:
  // The rules shared by the optional members. The callback runs only for a member that is present
  // and not null, and the set flag is raised only after it returns true.
  template <class T, class Read>
  void optional(std::string_view key, OptionalValue<T>& field, Read read) {
    const auto raw = m_.raw(key);
    if (!raw) return;
    if (*raw == "null") {
      // Clears the stored value as well as the set flag, so nothing of an earlier value stays
      // behind.
      field = {};
      return;
    }
    if (!read(*raw)) return wrong(key);
    field.set = true;
  }
  void wrong(std::string_view key) { m_.problem("member " + std::string(key) + " has the wrong type"); }

  Members m_;
  // Held by reference and shared with nested readers, so the input must outlive the Reader.
  WidgetsInput& input_;
};

// Writes every member; optional values unset are null.
class Writer {
 public:
  // Keeps a reference to the line, so several writers can append to the same one and the order of
  // calls is the order of the text.
  explicit Writer(JsonLine& j) : j_(j) {}

  // The fields are taken by const reference throughout this class, which lets the visitors run
  // over const records.
  void text(std::string_view key, const std::string_view& field) { j_.key(key).str(field); }
  // Any byte other than 0 prints as true, so a flag holding 2 reads back as 1.
  void flag(std::string_view key, const std::uint8_t& field) { j_.key(key).boolean(field != 0); }
  void u8(std::string_view key, const std::uint8_t& field) { j_.key(key).u64(field); }
  void u32(std::string_view key, const std::uint32_t& field) { j_.key(key).u64(field); }
  void u64(std::string_view key, const std::uint64_t& field) { j_.key(key).u64(field); }
  void i32(std::string_view key, const std::int32_t& field) { j_.key(key).i64(field); }
  void f32(std::string_view key, const float& field) { j_.key(key).f32(field); }
  void floats(std::string_view key, const float* field, std::size_t count) {
    j_.key(key);
    writeFloatArray(j_, field, count);
  }
  void rect(std::string_view key, const Rect& field) { j_.key(key), writeRect(j_, field); }
  void color(std::string_view key, const Color& field) { j_.key(key), writeColor(j_, field); }
  void kind(std::string_view key, const WidgetKind& field) {
    j_.key(key);
    // A value without a name is printed as its number, so an invalid kind still shows in the
    // output. readKind takes both forms.
    if (isValidWidgetKind(field)) {
      j_.str(widgetKindName(field));
    } else {
      j_.u64(static_cast<std::uint64_t>(field));
    }
  }
  void size(std::string_view key, const WidgetSize& field) { j_.key(key).u64(static_cast<std::uint64_t>(field)); }
  void density(std::string_view key, const WidgetDensity& field) {
    j_.key(key).u64(static_cast<std::uint64_t>(field));
  }
  void range(std::string_view key, const OptionalValue<ByteRange>& field) {
    j_.key(key);
    // The cast to void drops the JsonLine reference that raw returns, since this function returns
    // nothing.
    if (!field.set) return void(j_.raw("null"));
    j_.raw("[").u64(field.value.start).raw(",").u64(field.value.end).raw("]");
  }
  void measurer(std::string_view key, const TextMeasureProvider* const& field) {
    // Prints only whether a provider is set, the same boolean that Reader::measurer takes.
    j_.key(key).boolean(field != nullptr);
  }
  void tokens(std::string_view key, const ControlVisualTokens& field) { j_.key(key), writeTokens(j_, field); }
  template <class T>
  void opt(std::string_view key, const OptionalValue<T>& field) {
    if (!field.set) return void(j_.key(key).raw("null"));
    if constexpr (std::is_same_v<T, float>) {
      f32(key, field.value);
    } else if constexpr (std::is_same_v<T, Color>) {
      color(key, field.value);
    } else if constexpr (std::is_same_v<T, Rect>) {
      rect(key, field.value);
    } else if constexpr (std::is_same_v<T, bool>) {
      j_.key(key).boolean(field.value);
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
      i32(key, field.value);
    } else {
      // Serves the unsigned integers of each width, which widen to 64 bits without loss. The
      // reading side needs a branch per width because it has to check the range.
      j_.key(key).u64(field.value);
    }
  }
  template <class Write>
  void indexedOut(std::string_view key, std::size_t count, Write write) {
    // Prints all count entries from index 0, which is the array form that Reader::indexed accepts.
    // The callback must write exactly one value per call, as the commas are placed here.
    j_.key(key).raw("[");
    for (std::size_t i = 0; i < count; ++i) {
      if (i) j_.raw(",");
      write(i);
    }
    j_.raw("]");
  }
  void actions(std::string_view key, const WidgetActionFlags& field);

 private:
  // Not owned: the line must outlive the Writer.
  JsonLine& j_;
};

// V is a Reader or a Writer, and F is const when writing. A member added here is both read and
// printed, under one name.
template <class V, class F>
void visitActions(V& v, F& f) {
  v.flag("focus", f.focus);
  v.flag("press", f.press);
  v.flag("toggle", f.toggle);
  v.flag("increment", f.increment);
  v.flag("decrement", f.decrement);
  v.flag("setText", f.set_text);
  v.flag("setSelection", f.set_selection);
  v.flag("select", f.select);
  v.flag("drag", f.drag);
  v.flag("dropFiles", f.drop_files);
  v.flag("dismiss", f.dismiss);
}

// Parses the nested object with its own Reader, so flags missing from it keep their values just as
// a missing actionFlags member leaves them all.
void Reader::actions(std::string_view key, WidgetActionFlags& field) {
  const auto raw = m_.raw(key);
  if (!raw) return;
  Reader inner(*raw, input_);
  visitActions(inner, field);
  // The inner Reader collects problems in its own Members, so they have to be copied out or the
  // outer read would succeed.
  if (!inner.problem().empty()) m_.problem(inner.problem());
}

void Writer::actions(std::string_view key, const WidgetActionFlags& field) {
  j_.key(key).raw("{");
  // Writes into the same line, so the flags land between the braces put out here.
  Writer inner(j_);
  visitActions(inner, field);
  j_.raw("}");
}

// The node's members in record order. Children, chart series, chart
// category labels, spans and context menus are slices the probe does not
// read.
template <class V, class N>
void visitNode(V& v, N& n) {
  // auto& takes over the constness of n, so the same line works for reading into a node and for
  // printing a const one.
  auto& w = n.node;
  v.text("accessibilityLabel", w.accessibility_label);
  v.opt("numericValue", w.numeric_value);
  v.opt("index", w.index);
  v.opt("count", w.count);
  v.u8("roleOverride", w.role_override);
  v.actions("actionFlags", w.actions);
  v.flag("hidden", w.hidden);
  v.flag("focusable", w.focusable);
  v.range("compositionRange", w.composition_range);
  v.range("selectionRange", w.selection_range);
  v.u64("widgetId", w.widget_id);
  v.u64("columnCount", w.column_count);
  v.u64("virtualItemCount", w.virtual_item_count);
  v.u64("virtualFirstIndex", w.virtual_first_index);
  v.u64("overscanCount", w.overscan_count);
  // The count must equal the length of the array in the record, here and in the other floats
  // calls, because both directions trust it.
  v.floats("padding", w.padding, 4);
  v.f32("gap", w.gap);
  v.f32("virtualItemExtent", w.virtual_item_extent);
  v.f32("virtualContentExtent", w.virtual_content_extent);
  v.flag("floating", w.floating);
  v.floats("minSize", w.min_size, 2);
  v.floats("maxSize", w.max_size, 2);
  v.flag("clipsChildren", w.clips_children);
  v.flag("virtualised", w.virtualised);
  v.opt("chartDomainMinimum", w.chart_domain_min);
  v.opt("chartDomainMaximum", w.chart_domain_max);
  v.u8("chartTickCount", w.chart_tick_count);
  v.u8("chartBaseLine", w.chart_base_line);
  v.u8("chartValueAxis", w.chart_value_axis);
  v.u8("chartHoverDetail", w.chart_hover_detail);
  v.text("text", w.text);
  v.text("placeholder", w.placeholder);
  v.text("icon", w.icon);
  v.u64("imageId", w.image_id);
  v.text("command", w.command);
  v.opt("fillColor", w.fill_color);
  v.opt("textColor", w.text_color);
  v.opt("accentFillColor", w.accent_fill_color);
  v.opt("accentTextColor", w.accent_text_color);
  v.opt("borderColor", w.border_color);
  v.opt("focusRingColor", w.focus_ring_color);
  v.opt("cornerRadius", w.corner_radius);
  v.opt("strokeWidth", w.stroke_width);
  v.flag("hoverFillSuppressed", w.hover_fill_suppressed);
  v.opt("zIndex", w.z_index);
  v.opt("imageSourceRectangle", w.image_source);
  v.f32("backdropBlurRadius", w.backdrop_blur_radius);
  v.floats("transform", w.transform, 6);
  v.f32("imageOpacity", w.image_opacity);
  v.f32("opacity", w.opacity);
  // This is the frame of the inner widget node. The member named frame at the end of the list is
  // the layout node's own rectangle, and the two are read and printed independently.
  v.rect("declaredFrame", w.frame);
  v.f32("value", w.value);
  v.u8("imageSampling", w.image_sampling);
  v.flag("modal", w.modal);
  v.flag("hovered", w.hovered);
  v.flag("pressed", w.pressed);
  v.flag("focused", w.focused);
  v.flag("disabled", w.disabled);
  v.flag("selected", w.selected);
  v.opt("expanded", w.expanded);
  v.flag("required", w.required);
  v.flag("readOnly", w.read_only);
  v.flag("invalid", w.invalid);
  v.u8("imageFitMode", w.image_fit);
  v.u8("variant", w.variant);
  v.size("sizeClass", w.size);
  v.flag("textOverflow", w.text_overflow);
  v.flag("scrollBarHidden", w.scroll_bar_hidden);
  v.u8("textAlignment", w.text_alignment);
  v.flag("iconTrailing", w.icon_trailing);
  v.flag("pointerTarget", w.pointer_target);
  v.opt("backdropBlurPreset", w.backdrop_blur_preset);
  v.u8("groupPosition", w.group_position);
  v.kind("kind", w.kind);
  // From here on the members belong to the layout node n and not to the widget node inside it.
  v.u64("depth", n.depth);
  v.opt("parentIndex", n.parent_index);
  v.rect("frame", n.frame);
}

// Each token is optional, so a request can override one, unset one with null, or leave one as it
// was by omitting it.
template <class V, class T>
void visitTokens(V& v, T& t) {
  v.opt("fill", t.fill);
  v.opt("hoverFill", t.hover_fill);
  v.opt("activeFill", t.active_fill);
  v.opt("pressedFill", t.pressed_fill);
  v.opt("disabledFill", t.disabled_fill);
  v.opt("disabledText", t.disabled_text);
  v.opt("text", t.text);
  v.opt("activeGroupText", t.active_group_text);
  v.opt("border", t.border);
  v.opt("radius", t.radius);
  v.opt("stroke", t.stroke);
}

// Every theme field but the palette and the token blocks, in record order.
template <class V, class T>
void visitThemeHead(V& v, T& t) {
  v.u64("baseFontId", t.base_font_id);
  v.u64("monospaceFontId", t.monospace_font_id);
  v.opt("controlFontId", t.control_font_id);
  v.f32("bodyTextSize", t.body_text_size);
  v.f32("labelTextSize", t.label_text_size);
  v.f32("dialogTitleTextSize", t.dialog_title_text_size);
  v.f32("controlTextSize", t.control_text_size);
  v.f32("titleTextSize", t.title_text_size);
  v.f32("displayTextSize", t.display_text_size);
  // Read as a plain byte and not through flag, so values up to 255 survive a round trip.
  v.u8("textFlag0", t.text_flags[0]);
  v.u8("textFlag1", t.text_flags[1]);
  v.measurer("textMeasurer", t.text_measurer);
}

// The theme is visited in three pieces because the palette is printed between the head and this
// body, and the token blocks between the body and the tail. Both are indexed arrays, which Reader
// and Writer handle with different calls.
template <class V, class T>
void visitThemeBody(V& v, T& t) {
  v.f32("spacingExtraSmall", t.spacing_extra_small);
  v.f32("spacingSmall", t.spacing_small);
  v.f32("spacingMedium", t.spacing_medium);
  v.f32("spacingLarge", t.spacing_large);
  v.f32("spacingExtraLarge", t.spacing_extra_large);
  v.f32("menuCornerRadius", t.menu_corner_radius);
  v.f32("cornerRadiusSmall", t.corner_radius_small);
  v.f32("cornerRadius", t.corner_radius);
  v.f32("cornerRadiusLarge", t.corner_radius_large);
  v.f32("strokeThickness", t.stroke_thickness);
  v.f32("controlStrokeWidth", t.control_stroke_width);
  v.f32("focusRingWidth", t.focus_ring_width);
  v.f32("focusRingOffset", t.focus_ring_offset);
  v.f32("primaryHoverOpacity", t.primary_hover_opacity);
  v.f32("primaryPressedOpacity", t.primary_pressed_opacity);
  v.f32("disabledOpacity", t.disabled_opacity);
  v.f32("selectionOpacity", t.selection_opacity);
  v.f32("destructiveSoftOpacity", t.destructive_soft_opacity);
  v.f32("destructiveHoverOpacity", t.destructive_hover_opacity);
  v.f32("destructivePressedOpacity", t.destructive_pressed_opacity);
  v.f32("opacity012", t.opacity_0_12);
  v.f32("mutedHoverOpacity", t.muted_hover_opacity);
  v.f32("sliderTrackHeight", t.slider_track_height);
  v.f32("controlHeight", t.control_height);
  v.f32("controlHeightLarge", t.control_height_large);
  v.f32("controlPaddingSmall", t.control_padding_small);
  v.f32("controlPaddingMedium", t.control_padding_medium);
  v.f32("controlPaddingLarge", t.control_padding_large);
  v.f32("smallTextDecrease", t.small_text_decrease);
  v.f32("largeTextIncrease", t.large_text_increase);
  v.f32("iconLabelGap", t.icon_label_gap);
  v.f32("iconSizeOverText", t.icon_size_over_text);
  v.f32("rowHeight", t.row_height);
  v.f32("sizeStep", t.size_step);
  v.f32("controlHeightSmall", t.control_height_small);
  v.floats("sliderKnobSize", t.slider_knob_size, 2);
  v.f32("segmentIndicatorThickness", t.segment_indicator_thickness);
  v.f32("tabsGap", t.tabs_gap);
  v.f32("toolbarGap", t.toolbar_gap);
  v.u32("spokeCount", t.spoke_count);
  v.f32("spokeLengthFactor", t.spoke_length_factor);
  v.f32("spokeWidthFactor", t.spoke_width_factor);
  v.f32("spokeRadiusFactor", t.spoke_radius_factor);
  v.f32("spokeMinOpacity", t.spoke_min_opacity);
  v.u32("value1000", t.value_1000);
  v.u8("spokeMode", t.spoke_mode);
  v.floats("furtherValues", t.further_values, 3);
  // The shadow records are flattened into members with a common prefix, so they need no nested
  // reader.
  v.f32("panelShadowOffsetY", t.panel_shadow.offset_y);
  v.f32("panelShadowBlur", t.panel_shadow.blur);
  v.f32("panelShadowSpread", t.panel_shadow.spread);
  v.f32("surfaceShadowOffsetY", t.surface_shadow.offset_y);
  v.f32("surfaceShadowBlur", t.surface_shadow.blur);
  v.f32("surfaceShadowSpread", t.surface_shadow.spread);
  v.floats("backdropBlurPresets", t.backdrop_blur_presets, 3);
  v.f32("scrimBlur", t.scrim_blur);
  v.u32("timingValue0", t.timing_values[0]);
  v.u32("timingValue1", t.timing_values[1]);
  v.u32("timingValue2", t.timing_values[2]);
  v.floats("toggleMotion", t.toggle_motion.values, 3);
  v.u32("toggleMotionCurve", t.toggle_motion.curve);
  v.floats("scrollMotion", t.scroll_motion, 9);
  v.f32("frameMotion", t.frame_motion);
  v.u8("motionFlag0", t.motion_flags[0]);
  v.u8("motionFlag1", t.motion_flags[1]);
  // Signed, unlike the timing values above, so negative orders can be read and printed.
  v.i32("zOrder0", t.z_orders[0]);
  v.i32("zOrder1", t.z_orders[1]);
  v.i32("zOrder2", t.z_orders[2]);
  v.i32("zOrder3", t.z_orders[3]);
  v.f32("snapScale", t.snap_scale);
  v.flag("snapFrames", t.snap_frames);
  v.flag("snapText", t.snap_text);
}

// Visited after the token blocks, which places these members last in a printed theme.
template <class V, class T>
void visitThemeTail(V& v, T& t) {
  v.flag("keepGroupCorners", t.keep_group_corners);
  v.flag("tabsListUnderline", t.tabs_list_underline);
  v.density("density", t.density);
}

}  // namespace

// Needs all four components in the order red, green, blue, alpha, as in [0,0,0,1]. The local array
// keeps color unchanged when the read fails.
bool readColor(std::string_view raw, Color& color) {
  float v[4];
  if (!readFloats(raw, v, 4)) return false;
  color = {v[0], v[1], v[2], v[3]};
  return true;
}

void writeColor(JsonLine& line, Color color) {
  const float v[] = {color.r, color.g, color.b, color.a};
  writeFloatArray(line, v, 4);
}

// Accepts a kind by name or by number, told apart by the opening quote. Either way kind is
// assigned only after the value has been checked.
bool readKind(std::string_view raw, WidgetKind& kind, std::deque<std::string>& texts) {
  const std::string wrapped = "{\"k\":" + std::string(raw) + "}";
  Members m(wrapped, texts);
  if (raw.starts_with('"')) {
    const auto found = widgetKindFromName(m.text("k"));
    if (!found) return false;
    kind = *found;
    return true;
  }
  const std::uint64_t value = m.u64("k");
  // The largest number accepted is 63, so 64 fails. A number within the range need not have a
  // name, and Writer::kind prints such a value as a number again.
  if (!m.problem().empty() || value > 63) return false;
  kind = static_cast<WidgetKind>(value);
  return true;
}

bool readLayoutNode(std::string_view object, WidgetsInput& input, WidgetLayoutNode& node, std::string& problem) {
  // Checked before a Reader is built, so an array or a bare value gets this message and leaves the
  // node untouched.
  if (!object.starts_with('{')) return problem = "a node is not an object", false;
  Reader reader(object, input);
  // Does not stop at the first bad member, so after a failure the node may hold a mixture of old
  // and new values.
  visitNode(reader, node);
  // Overwrites whatever the caller had in problem, and leaves it empty on success.
  problem = reader.problem();
  return problem.empty();
}

bool readTokens(std::string_view object, WidgetsInput& input, ControlVisualTokens& tokens, std::string& problem) {
  if (!object.starts_with('{')) return problem = "a token block is not an object", false;
  Reader reader(object, input);
  visitTokens(reader, tokens);
  problem = reader.problem();
  return problem.empty();
}

bool readTheme(std::string_view object, WidgetsInput& input, WidgetRenderTheme& theme, std::string& problem) {
  if (!object.starts_with('{')) return problem = "a theme is not an object", false;
  Reader reader(object, input);
  visitThemeHead(reader, theme);
  // Entries are read straight into the palette, so colours that the request does not list keep the
  // values already in the theme.
  reader.indexed("palette", kThemePaletteSize,
                 [&](std::size_t i, std::string_view raw) { return readColor(raw, theme.palette[i]); });
  visitThemeBody(reader, theme);
  reader.indexed("tokens", kControlTokenBlockCount, [&](std::size_t i, std::string_view raw) {
    std::string block_problem;
    // The detailed message stays in block_problem and is dropped. A bad block is reported by
    // indexed as a wrong type of the tokens member.
    return readTokens(raw, input, theme.tokens[i], block_problem);
  });
  visitThemeTail(reader, theme);
  problem = reader.problem();
  return problem.empty();
}

// An absent member counts as success and leaves node as the caller prepared it. There is no reset
// to defaults here, unlike in themeMember.
bool nodeMember(Members& members, std::string_view key, WidgetsInput& input, WidgetLayoutNode& node) {
  const auto raw = members.raw(key);
  if (!raw) return true;
  std::string problem;
  if (readLayoutNode(*raw, input, node, problem)) return true;
  // Moves the problem from the local string to the request's members, where the operations look
  // for it.
  members.problem(problem);
  return false;
}

bool themeMember(Members& members, std::string_view key, WidgetsInput& input, WidgetRenderTheme& theme) {
  // Comes before the lookup, so the result is the default theme with the request's members laid
  // over it, whatever theme held before. A request that sets only textMeasurer therefore changes
  // that one field of the default.
  theme = defaultWidgetRenderTheme;
  const auto raw = members.raw(key);
  if (!raw) return true;
  std::string problem;
  if (readTheme(*raw, input, theme, problem)) return true;
  members.problem(problem);
  return false;
}

// Uses the member list that readLayoutNode uses, so each printed name is one that can be read
// back.
void writeLayoutNode(JsonLine& line, const WidgetLayoutNode& node) {
  line.raw("{");
  Writer writer(line);
  visitNode(writer, node);
  line.raw("}");
}

void writeTokens(JsonLine& line, const ControlVisualTokens& tokens) {
  line.raw("{");
  Writer writer(line);
  visitTokens(writer, tokens);
  line.raw("}");
}

void writeTheme(JsonLine& line, const WidgetRenderTheme& theme) {
  line.raw("{");
  Writer writer(line);
  visitThemeHead(writer, theme);
  // The callback writes to line directly. It is the same object that writer refers to, so each
  // colour lands inside the array that indexedOut has opened.
  writer.indexedOut("palette", kThemePaletteSize, [&](std::size_t i) { writeColor(line, theme.palette[i]); });
  visitThemeBody(writer, theme);
  // Each block becomes a complete object with its unset tokens printed as null, so reading it back
  // unsets them too.
  writer.indexedOut("tokens", kControlTokenBlockCount, [&](std::size_t i) { writeTokens(line, theme.tokens[i]); });
  visitThemeTail(writer, theme);
  line.raw("}");
}

}  // namespace teskar::probe
