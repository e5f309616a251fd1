/*
 * Tests view creation through the registry fixture: which options are refused and with which
 * error, what the records and the platform calls hold after success, and where the limits lie.
 * Most tests run a table of cases, each with a name or address that is printed when it fails. Two
 * windows and one allowed origin are set up for each test, and tests that need other origins or
 * platform functions change them midway, so the order of their steps matters.
 */
#include <limits>

#include "teskar/runtime/registry_test_fixture.hpp"

namespace teskar::testing {
namespace {

// The text is static, so the returned view stays valid after the call. Lengths over 4096 are cut
// to 4096.
std::string_view longText(std::size_t length) {
  static const std::string text(4096, 'x');
  return std::string_view(text).substr(0, length);
}

// Window 2 lets the tests show that labels and parents are looked up per window.
class ViewCreation : public RegistryTest {
 protected:
  ViewCreation() {
    addWindow(1, "main");
    addWindow(2, "second");
    // Web view addresses are checked against the allowed origins; the list must hold this one
    // before the tests create their web views.
    allowOrigin("https://example.com");
  }
};

TEST_F(ViewCreation, RefusalsLeaveTablesPlatformAndCountersAlone) {
  // NaN already fails the comparison with 0, but infinity passes it and is caught by the finite
  // check alone.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // This view is what the "duplicate label" and "parent in another window" cases refer to.
  make(view(1, "save"));
  // Cleared after the setup, so that an empty call list at the end shows that no refused case
  // reached the platform.
  platform().clearCalls();
  const std::uint64_t next_id = rt().next_object_id;

  // Takes the options by value and returns the changed copy, so a row can spoil one field of
  // otherwise valid options.
  auto with = [](ViewOptions options, auto change) {
    change(options);
    return options;
  };
  struct Case {
    const char* name;
    ViewOptions options;
    Error expected;
  };
  // The length cases are one byte over their limits: 65 for labels and roles, 257 for
  // accessibility labels, 1025 for texts and 129 for commands.
  const Case cases[] = {
      {"closed or missing window", view(9, "a"), Error::WindowNotFound},
      {"empty label", view(1, ""), Error::InvalidViewOptions},
      {"65-byte label", view(1, longText(65)),
       Error::ViewLabelTooLarge},
      {"negative x", view(1, "a", ViewKind::button, {-1, 0, 1, 1}), Error::InvalidViewOptions},
      {"nan width", view(1, "a", ViewKind::button, {0, 0, nan, 1}), Error::InvalidViewOptions},
      {"infinite y", view(1, "a", ViewKind::button, {0, inf, 1, 1}), Error::InvalidViewOptions},
      {"257-byte accessibility label",
       with(view(1, "a"), [](ViewOptions& o) { o.accessibility_label = longText(257); }),
       Error::ViewAccessibilityLabelTooLarge},
      {"65-byte role", with(view(1, "a"), [](ViewOptions& o) { o.role = longText(65); }),
       Error::ViewRoleTooLarge},
      {"1025-byte text", with(view(1, "a"), [](ViewOptions& o) { o.text = longText(1025); }),
       Error::ViewTextTooLarge},
      {"command with slash", with(view(1, "a"), [](ViewOptions& o) { o.command = "a/b"; }), Error::InvalidCommand},
      {"command dot", with(view(1, "a"), [](ViewOptions& o) { o.command = "."; }), Error::InvalidCommand},
      {"129-byte command", with(view(1, "a"), [](ViewOptions& o) { o.command = longText(129); }),
       Error::InvalidCommand},
      {"url on a button", with(view(1, "a"), [](ViewOptions& o) { o.url = "https://example.com"; }),
       Error::InvalidViewOptions},
      {"duplicate label", view(1, "save"), Error::DuplicateViewLabel},
      {"main", view(1, "main"), Error::DuplicateViewLabel},
      {"own parent", view(1, "a", ViewKind::button, {0, 0, 1, 1}, "a"), Error::InvalidViewOptions},
      {"missing parent", view(1, "a", ViewKind::button, {0, 0, 1, 1}, "nope"), Error::ViewNotFound},
      {"parent in another window", view(2, "a", ViewKind::button, {0, 0, 1, 1}, "save"), Error::ViewNotFound},
  };
  for (const Case& c : cases) {
    auto result = createView(rt(), c.options);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.expected) << c.name;
  }
  // The one record left is "save" from the setup.
  EXPECT_EQ(rt().view_count, 1u);
  EXPECT_EQ(rt().next_object_id, next_id);
  EXPECT_TRUE(platform().calls().empty());

  // The same label in another window, an empty command and a zero width are
  // fine for a native view.
  ViewInfo other = make(view(2, "save", ViewKind::button, {0, 0, 0, 10}));
  // The first success after the refusals gets the id noted before them, so they used none up.
  EXPECT_EQ(other.id, next_id);
  EXPECT_EQ(other.frame.width, 0.0f);
}

TEST_F(ViewCreation, GpuSurfaceAcceptsOnlyTheOneSettingCombination) {
  struct Case {
    const char* name;
    GpuSurfaceSettings gpu;
    bool accepted;
  };
  // The first two rows differ in the backend and both pass. Each later row changes one value of
  // the first row and is refused.
  const Case cases[] = {
      {"metal defaults", {1, 1, 1, 1, 1, true}, true},
      {"software backend", {2, 1, 1, 1, 1, true}, true},
      {"no backend", {0, 1, 1, 1, 1, true}, false},
      {"premultiplied", {1, 1, 1, 2, 1, true}, false},
      {"display p3", {1, 1, 1, 1, 2, true}, false},
      {"no present mode", {1, 1, 0, 1, 1, true}, false},
      {"vsync off", {1, 1, 1, 1, 1, false}, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Accepted surfaces stay in the table, so each row needs its own label; otherwise a later
    // accepted row would fail as a duplicate.
    const std::string label = "g" + std::to_string(n++);
    ViewOptions options = view(1, label, ViewKind::gpu_surface, {5, 5, 300, 200});
    options.gpu = c.gpu;
    auto result = createView(rt(), options);
    EXPECT_EQ(result.has_value(), c.accepted) << c.name;
    if (!c.accepted) {
      EXPECT_EQ(result.error(), Error::UnsupportedViewKind) << c.name;
      continue;
    }
    // The surface size is taken from the width and height of the frame; its origin of 5, 5 plays
    // no part.
    EXPECT_EQ(result->gpu_width, 300.0f);
    EXPECT_EQ(result->gpu_height, 200.0f);
    EXPECT_EQ(result->gpu_status, GpuSurfaceStatus::ready);
    EXPECT_NE(result->gpu_frame.first_frame_request_ns, 0u);
    // The newest record is the last one in the table, since creation appends.
    EXPECT_TRUE(rt().views[rt().view_count - 1].canvas.theme == defaultWidgetRenderTheme) << c.name;
  }
  // Other kinds carry no surface.
  ViewInfo button = make(view(1, "plain"));
  // The status and size keep the initial values of a new record, while the scale is set to 1 for
  // each kind.
  EXPECT_EQ(button.gpu_status, GpuSurfaceStatus::unavailable);
  EXPECT_EQ(button.gpu_width, 0.0f);
  EXPECT_EQ(button.gpu_scale, 1.0f);
}

TEST_F(ViewCreation, ViewAndWebViewLimits) {
  // Alternates between windows 1 and 2, which shows that the limit of 32 is shared by the windows
  // and not counted for each.
  for (int i = 0; i < 32; ++i) make(view(1 + i % 2, "v" + std::to_string(i)));
  auto view_refused = createView(rt(), view(1, "v32"));
  ASSERT_FALSE(view_refused);
  EXPECT_EQ(view_refused.error(), Error::ViewLimitReached);

  // The view table is full here, yet 16 web views still fit because they have their own table and
  // limit.
  for (int i = 0; i < 16; ++i) make(webView(1, "web" + std::to_string(i)));
  auto web_refused = createView(rt(), webView(1, "web16"));
  ASSERT_FALSE(web_refused);
  EXPECT_EQ(web_refused.error(), Error::WebViewLimitReached);
  // The refused view and web view have left both counts at their limits.
  EXPECT_EQ(rt().view_count, 32u);
  EXPECT_EQ(rt().web_view_count, 16u);
}

// A native view and a web view created in turn get neighbouring ids, as both kinds draw from
// next_object_id.
TEST_F(ViewCreation, IdsComeFromOneCounterAndAreNeverReused) {
  const std::uint64_t first = make(view(1, "a")).id;
  const std::uint64_t second = make(webView(1, "b")).id;
  ASSERT_TRUE(closeView(rt(), 1, "a"));
  // Reusing the label of a closed view is allowed, but the new view gets the next id: with a first
  // id of 10, the three are 10, 11 and 12.
  const std::uint64_t third = make(view(1, "a")).id;
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(third, first + 2);
}

TEST_F(ViewCreation, WebViewAddressesAreCheckedAgainstTheAllowedOrigins) {
  struct Case {
    std::string_view url;
    // None means that the address is accepted.
    std::optional<Error> expected;
  };
  const Case cases[] = {
      {"https://example.com/x?y", std::nullopt},
      {"https://example.com", std::nullopt},
      {"https://example.com#top", std::nullopt},
      {"https://evil.com/", Error::NavigationDenied},
      {"https://example.com.evil/", Error::NavigationDenied},
      {"http://example.com/", Error::NavigationDenied},
      {"about:blank", Error::NavigationDenied},
      {"example.com", Error::InvalidWebViewOptions},
      {"https://", Error::InvalidWebViewOptions},
      {"https:///path", Error::InvalidWebViewOptions},
      {"ab", Error::InvalidWebViewOptions},
      {"", Error::MissingWebViewUrl},
  };
  for (const Case& c : cases) {
    const Status status = validateWebViewUrl(rt(), c.url);
    if (!c.expected) {
      EXPECT_TRUE(status) << c.url;
    } else {
      ASSERT_FALSE(status) << c.url;
      EXPECT_EQ(status.error(), *c.expected) << c.url;
    }
  }
  // 20 bytes of scheme, host and slash plus 4096 make 4116, over the limit of 4096 for the whole
  // address.
  const std::string long_url = "https://example.com/" + std::string(4096, 'p');
  EXPECT_EQ(validateWebViewUrl(rt(), long_url).error(), Error::WebViewUrlTooLarge);
  // The address is short enough as a whole, but its origin is 8 + 510 = 518 bytes and the limit is
  // 512.
  const std::string long_origin = "https://" + std::string(510, 'h') + "/";
  EXPECT_EQ(validateWebViewUrl(rt(), long_origin).error(), Error::InvalidWebViewOptions);

  // "about:blank" was denied in the table above; it passes once the origin that stands for
  // "about:" addresses is listed.
  allowOrigin("about://local");
  EXPECT_TRUE(validateWebViewUrl(rt(), "about:blank"));
  // An empty list denies even the address that passed before, so it does not mean "no
  // restriction".
  rt().bridge_security.allowed_origins.clear();
  EXPECT_EQ(validateWebViewUrl(rt(), "https://example.com/").error(), Error::NavigationDenied);
  allowOrigin("*");
  EXPECT_TRUE(validateWebViewUrl(rt(), "https://anything.test/x"));
}

TEST_F(ViewCreation, WebViewInsideAViewIsPlacedInWindowCoordinates) {
  make(view(1, "side", ViewKind::sidebar, {100, 50, 300, 300}));
  // Drops the call that created the sidebar, so the one createView call counted below belongs to
  // the web view.
  platform().clearCalls();
  ViewInfo info = make(webView(1, "doc", {10, 10, 200, 100}, "side"));
  // The parent's origin is added and the size is kept: 100 + 10 = 110 and 50 + 10 = 60.
  EXPECT_EQ(info.frame, (Rect{110, 60, 200, 100}));
  EXPECT_EQ(info.role, "WebView");
  EXPECT_EQ(info.kind, ViewKind::webview);
  EXPECT_EQ(info.parent, "side");

  const auto calls = platform().callsOf(PlatformSlot::createView);
  ASSERT_EQ(calls.size(), 1u);
  // The platform gets the frame in window coordinates, not the one that was asked for.
  EXPECT_NE(calls[0].args[0].find("\"frame\":" + frameJson({110, 60, 200, 100})), std::string::npos)
      << calls[0].args[0];
  const RuntimeWebView& record = webViewRecord(1, "doc");
  // The record keeps the frame relative to the parent next to the applied one.
  EXPECT_EQ(record.requested_frame, (Rect{10, 10, 200, 100}));
  EXPECT_EQ(record.applied_frame, (Rect{110, 60, 200, 100}));
  EXPECT_EQ(record.zoom, 1.0);
  EXPECT_FALSE(record.focused);
}

// Takes the platform functions away one after the other: first the fallback is used, then nothing
// is left to call.
TEST_F(ViewCreation, WebViewWithoutCreateViewUsesCreateWebView) {
  platform().setPresent(PlatformSlot::createView, false);
  usePlatform();
  make(webView(1, "doc", {1, 2, 30, 40}));
  ASSERT_EQ(platform().callsOf(PlatformSlot::createWebView).size(), 1u);

  platform().setPresent(PlatformSlot::createWebView, false);
  usePlatform();
  // With both functions gone the two kinds report different errors, because a native view has no
  // fallback and is refused as an unsupported kind.
  EXPECT_EQ(createView(rt(), webView(1, "doc2")).error(), Error::UnsupportedService);
  EXPECT_EQ(createView(rt(), view(1, "btn")).error(), Error::UnsupportedViewKind);
}

TEST_F(ViewCreation, WebViewRefusals) {
  struct Case {
    const char* name;
    ViewOptions options;
    Error expected;
  };
  // This frame passes the check shared by both kinds and is refused by the stricter one for web
  // views.
  ViewOptions zero_width = webView(1, "w", {0, 0, 0, 10});
  ViewOptions no_url = webView(1, "w");
  no_url.url = {};
  const Case cases[] = {
      {"zero width", zero_width, Error::InvalidWebViewOptions},
      {"no url", no_url, Error::MissingWebViewUrl},
      {"closed parent", webView(1, "w", {0, 0, 5, 5}, "gone"), Error::ViewNotFound},
  };
  for (const Case& c : cases) {
    auto result = createView(rt(), c.options);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.expected) << c.name;
  }
  // Switched off after the cases above, since it is checked before the address and frame and would
  // hide their errors.
  rt().config.has_web_content = false;
  EXPECT_EQ(createView(rt(), webView(1, "w")).error(), Error::WebViewLayerNotBuilt);
  EXPECT_EQ(rt().web_view_count, 0u);
}

TEST_F(ViewCreation, DirtyRectanglesStopAtEight) {
  // The x of each frame equals its number, so a stored rectangle can be matched to the view that
  // added it.
  for (int i = 0; i < 9; ++i) make(view(1, "d" + std::to_string(i), ViewKind::button, {float(i), 0, 1, 1}));
  EXPECT_EQ(rt().dirty_count, 8u);
  // The eighth rectangle is still that of "d7"; the ninth view has not replaced it.
  EXPECT_EQ(rt().dirty_rects[7].x, 7.0f);
  EXPECT_TRUE(rt().frame_needed);
}

}  // namespace
}  // namespace teskar::testing
