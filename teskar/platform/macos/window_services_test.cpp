// Platform operations for clipboard, web content, windows, views, web views,
// dialogs, system services and tray, over a recording host.
#include <gtest/gtest.h>

// Options records are written with designated initializers naming only the
// members a case sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "teskar/platform/macos/mac_platform_fixture.hpp"

namespace teskar {
namespace {

using testing::HostRecorder;
using I = TeskarAppKitInterface;
using Strings = std::vector<std::string>;

// GoogleTest builds a new fixture object for each test, so canned answers, hooks and recorded
// calls on `host` do not carry over. Within one test they do add up, which is why the loops below
// clear `host.calls` themselves.
struct WindowServices : ::testing::Test, testing::MacPlatformFixture {
  void* ctx() { return services.context; }

  // Makes the host's clipboard, credential or dialog answer `text`, copied
  // only when it fits, like the real host.
  static std::uint64_t copyIfFits(std::string_view text, char* buffer, std::uint64_t capacity) {
    // An oversized text copies nothing, yet its full size is still returned, so the service can
    // tell that the buffer was too small: "hello!" against 5 bytes returns 6. An empty text skips
    // the copy and returns 0.
    if (text.size() <= capacity && !text.empty()) std::memcpy(buffer, text.data(), text.size());
    return text.size();
  }
};

// ------------------------------------------------------------------ clipboard

TEST_F(WindowServices, ClipboardWriteTheHostRefusesIsAFailure) {
  // A host answer of 0 means refusal. The service has to turn it into an error, or a caller would
  // believe the text had reached the clipboard.
  host.answer("clipboardWrite", 0);
  Status refused = services.writeClipboard(ctx(), "copied");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Error::UnsupportedService);
  // The recorder writes the host handle as H and a pointer with its length as one quoted string,
  // so this line checks both the text and the length passed.
  EXPECT_EQ(host.last(), R"(clipboardWrite(H,"copied"))");

  host.answer("clipboardWrite", 1);
  EXPECT_TRUE(services.writeClipboard(ctx(), "copied"));

  // The typed write goes through its own host function, so its refusal is set and checked
  // separately from the plain text one.
  host.answer("clipboardWriteData", 0);
  const std::uint8_t bytes[] = {1, 2, 3};
  EXPECT_EQ(services.writeClipboardData(ctx(), ClipboardData{"image/png", bytes}).error(), Error::UnsupportedService);
}

TEST_F(WindowServices, ClipboardReadsFitOrFailWithNoSpaceLeft) {
  // Both hooks capture `board` by reference, so assigning to it later changes what the host
  // answers without installing them again.
  std::string board = "hello";
  host.on<&I::clipboardRead>(
      [&](TeskarAppKitHandle, char* buffer, std::uint64_t capacity) { return copyIfFits(board, buffer, capacity); });
  host.on<&I::clipboardReadData>([&](TeskarAppKitHandle, const char*, std::uint64_t, char* buffer,
                                     std::uint64_t capacity) { return copyIfFits(board, buffer, capacity); });
  // Exactly as long as "hello", so the first reads check that a full buffer counts as a fit and
  // that no byte is kept back for a terminator.
  char buffer[5];
  auto read = services.readClipboard(ctx(), std::span(std::span(buffer)));
  ASSERT_TRUE(read);
  EXPECT_EQ(std::string_view(buffer, *read), "hello");
  auto data = services.readClipboardData(ctx(), "text/html", std::span(std::span(buffer)));
  ASSERT_TRUE(data);
  // The result is the number of bytes written, which callers need because the buffer is not
  // terminated.
  EXPECT_EQ(*data, 5u);
  // The output buffer is logged as ptr followed by its capacity, so the 5 shows that the span's
  // real size reaches the host.
  EXPECT_EQ(host.last(), R"(clipboardReadData(H,"text/html",ptr,5))");

  // Six bytes against a capacity of five: the host reports 6, and a reported size above the
  // capacity has to become NoSpaceLeft instead of a length that runs past the buffer.
  board = "hello!";
  EXPECT_EQ(services.readClipboard(ctx(), std::span(buffer)).error(), Error::NoSpaceLeft);
  EXPECT_EQ(services.readClipboardData(ctx(), "text/plain", std::span(buffer)).error(), Error::NoSpaceLeft);
  // An empty clipboard is a successful read of length 0. Credentials treat the same host answer
  // differently: there, 0 means not found.
  board = "";
  EXPECT_EQ(services.readClipboard(ctx(), std::span(buffer)).value(), 0u);
}

// ------------------------------------------------------------------ web content

TEST_F(WindowServices, WebContentAndBridgeCompletionPassThrough) {
  // With `has_assets` set, the root, entry, origin and fallback flag follow the text and the kind,
  // which the host receives as 2 for assets, 1 for url and 0 for html.
  WindowSource assets{.kind = WindowSourceKind::assets,
                      .text = "quor://app",
                      .has_assets = true,
                      .assets = {.asset_root = "/res/dist", .entry = "index.html", .origin = "quor://app",
                                 .single_page_fallback = true}};
  WindowSource url{.kind = WindowSourceKind::url, .text = "http://127.0.0.1:5173"};
  WindowSource html{.kind = WindowSourceKind::html, .text = "<p>hi</p>",
                    .assets = {.asset_root = "ignored"}};  // no has_assets: nothing of it is passed
  ASSERT_TRUE(services.loadWindowWebView(ctx(), 3, assets));
  // This call takes no window id and is recorded as `loadWindowWebview` for window 1, so the form
  // without an id is a shorthand for that window.
  ASSERT_TRUE(services.loadWebView(ctx(), url));
  ASSERT_TRUE(services.loadWindowWebView(ctx(), 2, html));
  ASSERT_TRUE(services.completeBridge(ctx(), R"({"ok":true})"));
  ASSERT_TRUE(services.completeWindowBridge(ctx(), 2, "{}"));
  ASSERT_TRUE(services.completeWebViewBridge(ctx(), 2, "side", "[]"));
  // Asset strings that do not apply arrive as null, not as empty strings, and the fallback flag as
  // 0. Comparing the whole list also fixes the order and shows that each operation makes a single
  // host call.
  EXPECT_EQ(host.texts(), (Strings{
                              R"(loadWindowWebview(H,3,"quor://app",2,"/res/dist","index.html","quor://app",1))",
                              R"(loadWindowWebview(H,1,"http://127.0.0.1:5173",1,null,null,null,0))",
                              R"(loadWindowWebview(H,2,"<p>hi</p>",0,null,null,null,0))",
                              R"(bridgeRespond(H,"{"ok":true}"))",
                              R"(bridgeRespondWindow(H,2,"{}"))",
                              R"(bridgeRespondWebview(H,2,"side","[]"))",
                          }));
}

// ------------------------------------------------------------------ windows

TEST_F(WindowServices, CreateWindowResolvesTheTitleAndReturnsTheOpenRecord) {
  // The empty title is deliberate: the service replaces it with the application's name, both in
  // the host call and in the returned record.
  PlatformWindowOptions options{.id = 7, .label = "tools", .title = "", .x = 10, .y = 20, .width = 640,
                                .height = 480, .resizable = true, .restore_frame = false, .title_bar_style = 2,
                                .show_policy = 1};
  auto created = services.createWindow(ctx(), options);
  ASSERT_TRUE(created);
  // The host takes the title before the label, the reverse of the options. After the frame, the 0
  // is `restore_frame` and the 2 is `title_bar_style`, so values in the wrong place would show up
  // here.
  EXPECT_EQ(host.texts(),
            (Strings{R"(createWindow(H,7,"Orvalis Duvuduz","tools",10,20,640,480,0,1,2,1))"}));
  EXPECT_EQ(created->id, 7u);
  EXPECT_EQ(created->label, "tools");
  EXPECT_EQ(created->title, "Orvalis Duvuduz");
  EXPECT_EQ(created->width, 640.f);
  // The options give no scale or focus, so a new record starts at scale 1 and unfocused.
  EXPECT_EQ(created->scale, 1.f);
  EXPECT_TRUE(created->open);
  EXPECT_FALSE(created->focused);

  // Drops the successful creation from the log, so that the check of names below sees only the
  // refused attempt.
  host.calls.clear();
  host.answer("createWindow", 0);
  // A positive minimum width would cause a second host call after a successful creation, which
  // makes the absence of that call after a failure meaningful.
  options.min_content_width = 100;
  EXPECT_EQ(services.createWindow(ctx(), options).error(), Error::CreateFailed);
  EXPECT_EQ(host.names(), Strings{"createWindow"});  // no minimum size for a window that is not there
}

// A minimum component counts only when it is finite and above zero; otherwise it is passed as 0.
// If neither counts, the host is not called at all: -5 x 300 becomes 0 x 300, while NaN x infinity
// makes no call.
TEST_F(WindowServices, CreateWindowSetsOnlyUsableMinimumComponents) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float width, height;
    std::string min_call;  // "" = not called
  };
  // The cases cover one usable component, two and none, with zero, negative, infinite and NaN
  // values standing for the unusable ones. NaN needs its own case because comparisons with it are
  // false.
  const Case cases[] = {
      {0, 480, "setWindowContentMinSize(H,1,0,480)"},
      {720, 480, "setWindowContentMinSize(H,1,720,480)"},
      {-5, 300, "setWindowContentMinSize(H,1,0,300)"},
      {inf, 200, "setWindowContentMinSize(H,1,0,200)"},
      {0, 0, ""},
      {nan, inf, ""},
      {-1, -1, ""},
  };
  for (const Case& c : cases) {
    // Without this, calls from earlier sizes would stay in the log and the exact comparison below
    // would fail.
    host.calls.clear();
    PlatformWindowOptions options{.id = 1, .label = "main", .title = "T", .min_content_width = c.width,
                                  .min_content_height = c.height};
    ASSERT_TRUE(services.createWindow(ctx(), options));
    // The window comes first and its minimum second, since the minimum is addressed to a window id
    // that the host must already know.
    Strings expected = {R"(createWindow(H,1,"T","main",0,0,0,0,0,0,0,0))"};
    if (!c.min_call.empty()) expected.push_back(c.min_call);
    EXPECT_EQ(host.texts(), expected) << c.width << " x " << c.height;
  }
}

TEST_F(WindowServices, WindowChromeOfAnUnknownWindowIsAllZero) {
  // The hook fills eight separate output values, four insets and then the button rectangle. Each
  // has a different number except where noted by position, so a swapped output would be noticed.
  host.on<&I::windowChromeInsets>([](TeskarAppKitHandle, std::uint64_t id, double* top, double* left,
                                     double* bottom, double* right, double* bx, double* by, double* bw,
                                     double* bh) {
    // Returns before writing any output, so the zeros expected for window 9 have to come from the
    // service's own initial values.
    if (id != 1) return false;
    *top = 28;
    *left = 1;
    *bottom = 2;
    *right = 3;
    *bx = 7;
    *by = 6;
    *bw = 52;
    *bh = 14;
    return true;
  });
  auto known = services.windowChrome(ctx(), 1);
  ASSERT_TRUE(known);
  EXPECT_EQ(known->top, 28.f);
  EXPECT_EQ(known->left, 1.f);
  EXPECT_EQ(known->bottom, 2.f);
  EXPECT_EQ(known->right, 3.f);
  // The four button outputs are gathered into one Rect in the order x, y, width, height, and
  // narrowed from the host's doubles.
  EXPECT_EQ(known->buttons, (Rect{7, 6, 52, 14}));

  auto unknown = services.windowChrome(ctx(), 9);
  // An unknown window is not an error here: the call succeeds with zero insets, so a caller cannot
  // use it to find out whether a window exists.
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->top, 0.f);
  EXPECT_EQ(unknown->right, 0.f);
  EXPECT_EQ(unknown->buttons, Rect{});
}

// ------------------------------------------------------------------ refusals

// Every operation whose host function answers false: the named error, and
// success when the host agrees.
TEST_F(WindowServices, HostRefusalsBecomeTheirNamedErrors) {
  // `host_fn` is the key for setting the answer, for counting calls and for labelling failures, so
  // it must match the host function's name exactly and not the service method's.
  struct Case {
    const char* host_fn;
    std::function<Status(PlatformServices&, void*)> call;
    Error error;
  };
  // The lambdas that need image or font data capture this array by reference, so it has to outlive
  // the loop that runs them.
  const std::uint8_t bytes[] = {0};
  // The same host answer of 0 gets a different error depending on the operation. `focusView` gives
  // UnsupportedViewFocus where its neighbours give ViewNotFound. `createWebview` appears twice
  // because two service methods end in it: `createView` with the webview kind, and
  // `createWebView`. A new operation that the host can refuse needs a row here.
  const Case cases[] = {
      {"focusWindow", [](auto& s, void* c) { return s.focusWindow(c, 2); }, Error::FocusFailed},
      {"closeWindow", [](auto& s, void* c) { return s.closeWindow(c, 2); }, Error::CloseFailed},
      {"minimizeWindow", [](auto& s, void* c) { return s.minimizeWindow(c, 2); }, Error::WindowNotFound},
      {"startWindowDrag", [](auto& s, void* c) { return s.startWindowDrag(c, 2); }, Error::WindowNotFound},
      {"createView",
       [](auto& s, void* c) { return s.createView(c, ViewOptions{.label = "b", .kind = ViewKind::button}); },
       Error::CreateFailed},
      {"createWebview",
       [](auto& s, void* c) { return s.createView(c, ViewOptions{.label = "w", .kind = ViewKind::webview}); },
       Error::CreateFailed},
      {"updateView", [](auto& s, void* c) { return s.updateView(c, 1, "b", ViewUpdate{}); }, Error::ViewNotFound},
      {"setViewFrame", [](auto& s, void* c) { return s.setViewFrame(c, 1, "b", Rect{}); }, Error::ViewNotFound},
      {"setViewVisible", [](auto& s, void* c) { return s.setViewVisible(c, 1, "b", true); }, Error::ViewNotFound},
      {"setViewCursor", [](auto& s, void* c) { return s.setViewCursor(c, 1, "b", ViewCursor::text); },
       Error::ViewNotFound},
      {"focusView", [](auto& s, void* c) { return s.focusView(c, 1, "b"); }, Error::UnsupportedViewFocus},
      {"closeView", [](auto& s, void* c) { return s.closeView(c, 1, "b"); }, Error::ViewNotFound},
      {"adoptViewSurface", [](auto& s, void* c) { return s.adoptViewSurface(c, 1, "b", c); }, Error::ViewNotFound},
      {"releaseViewSurface", [](auto& s, void* c) { return s.releaseViewSurface(c, 1, "b"); }, Error::ViewNotFound},
      {"createWebview", [](auto& s, void* c) { return s.createWebView(c, WebViewOptions{.label = "w"}); },
       Error::CreateFailed},
      {"setWebviewFrame", [](auto& s, void* c) { return s.setWebViewFrame(c, 1, "w", Rect{}); },
       Error::WebViewNotFound},
      {"navigateWebview", [](auto& s, void* c) { return s.navigateWebView(c, 1, "w", "quor://app/x"); },
       Error::WebViewNotFound},
      {"setWebviewZoom", [](auto& s, void* c) { return s.setWebViewZoom(c, 1, "w", 1.25); },
       Error::WebViewNotFound},
      {"setWebviewLayer", [](auto& s, void* c) { return s.setWebViewLayer(c, 1, "w", 3); }, Error::WebViewNotFound},
      {"closeWebview", [](auto& s, void* c) { return s.closeWebView(c, 1, "w"); }, Error::WebViewNotFound},
      {"showNotification", [](auto& s, void* c) { return s.showNotification(c, NotificationOptions{.title = "t"}); },
       Error::UnsupportedService},
      {"setCredential", [](auto& s, void* c) { return s.setCredential(c, Credential{"svc", "acct", "pw"}); },
       Error::UnsupportedService},
      {"deleteCredential", [](auto& s, void* c) { return s.deleteCredential(c, CredentialKey{"svc", "acct"}); },
       Error::CredentialNotFound},
      {"openExternalUrl", [](auto& s, void* c) { return s.openExternalUrl(c, "https://example.org"); },
       Error::UnsupportedService},
      {"revealPath", [](auto& s, void* c) { return s.revealPath(c, "/Users/a/doc.orvf"); },
       Error::UnsupportedService},
      {"addRecentDocument", [](auto& s, void* c) { return s.addRecentDocument(c, "/Users/a/doc.orvf"); },
       Error::UnsupportedService},
      {"clearRecentDocuments", [](auto& s, void* c) { return s.clearRecentDocuments(c); },
       Error::UnsupportedService},
      {"requestGpuSurfaceFrame", [](auto& s, void* c) { return s.requestGpuSurfaceFrame(c, 1, "canvas"); },
       Error::ViewNotFound},
      {"audioPlay", [](auto& s, void* c) { return s.audioPlay(c); }, Error::InvalidAudioOptions},
      {"audioSeek", [](auto& s, void* c) { return s.audioSeek(c, 5000); }, Error::InvalidAudioOptions},
      {"uploadGpuSurfaceImage",
       [&](auto& s, void* c) { return s.uploadGpuSurfaceImage(c, 1, "canvas", GpuSurfaceImage{.id = 3, .rgba = bytes}); },
       Error::InvalidGpuSurfaceImage},
      {"removeGpuSurfaceImage", [](auto& s, void* c) { return s.removeGpuSurfaceImage(c, 1, "canvas", 3); },
       Error::InvalidGpuSurfaceImage},
      {"registerFont", [&](auto& s, void* c) { return s.registerGpuSurfaceFont(c, GpuSurfaceFont{7, bytes}); },
       Error::InvalidGpuSurfaceFont},
      {"presentGpuSurfacePixels",
       [](auto& s, void* c) { return s.presentGpuSurfacePixels(c, GpuSurfacePixelFrame{.label = "canvas"}); },
       Error::ViewNotFound},
      {"updateWidgetAccessibility", [](auto& s, void* c) { return s.updateWidgetAccessibility(c, 1, "canvas", {}); },
       Error::ViewNotFound},
      {"setGpuSurfaceScrollDrivers",
       [](auto& s, void* c) { return s.setGpuSurfaceScrollDrivers(c, 1, "canvas", {}); }, Error::ViewNotFound},
      {"showContextMenu", [](auto& s, void* c) { return s.showContextMenu(c, ContextMenuRequest{.label = "canvas"}); },
       Error::WindowNotFound},
  };
  for (const Case& c : cases) {
    host.calls.clear();
    // The answer is set by name and stays in force until it is replaced, which happens further
    // down in the same pass.
    host.answer(c.host_fn, 0);
    Status refused = c.call(services, ctx());
    ASSERT_FALSE(refused) << c.host_fn;
    EXPECT_EQ(refused.error(), c.error) << c.host_fn;
    // Exactly one call shows that the service really asked the host and did not try again after
    // the refusal.
    EXPECT_EQ(host.count(c.host_fn), 1u) << c.host_fn;
    // Repeats the same call with the host agreeing. This rules out an operation that fails for a
    // reason of its own, such as rejecting these arguments.
    host.answer(c.host_fn, 1);
    EXPECT_TRUE(c.call(services, ctx())) << c.host_fn;
  }
}

// Operations that always succeed whatever the host answers.
TEST_F(WindowServices, PassThroughOperationsIgnoreTheHostAnswer) {
  // Makes these four host functions answer 0, the value that counts as refusal in the table above,
  // so the successes expected below show that their answers are ignored.
  for (const char* fn : {"audioPause", "audioStop", "audioSetVolume", "noteGpuSurfaceInput"}) host.answer(fn, 0);
  EXPECT_TRUE(services.audioPause(ctx()));
  EXPECT_TRUE(services.audioStop(ctx()));
  EXPECT_TRUE(services.audioSetVolume(ctx(), 0.5f));
  EXPECT_TRUE(services.noteGpuSurfaceInput(ctx(), 2, "canvas"));
  // The interval must arrive unchanged, as 250000000, and the repeat flag as 1.
  EXPECT_TRUE(services.startTimer(ctx(), 4, 250'000'000, true));
  EXPECT_TRUE(services.cancelTimer(ctx(), 4));
  EXPECT_TRUE(services.wake(ctx()));
  EXPECT_TRUE(services.requestFrame(ctx()));
  // The payload is passed on as plain text, with its quotes neither escaped nor altered.
  EXPECT_TRUE(services.emitWindowEvent(ctx(), 2, "doc.saved", R"({"path":"a"})"));
  EXPECT_TRUE(services.updateTrayTitle(ctx(), "3 new"));
  EXPECT_TRUE(services.removeTray(ctx()));
  // Eleven operations and eleven entries in the same order: success alone would not show that the
  // host had been called.
  EXPECT_EQ(host.texts(), (Strings{
                              "audioPause(H)",
                              "audioStop(H)",
                              "audioSetVolume(H,0.5)",
                              R"(noteGpuSurfaceInput(H,2,"canvas"))",
                              "startTimer(H,4,250000000,1)",
                              "cancelTimer(H,4)",
                              "wake(H)",
                              "requestFrame(H)",
                              R"(emitWindowEvent(H,2,"doc.saved","{"path":"a"}"))",
                              R"(updateTrayTitle(H,"3 new"))",
                              "removeTray(H)",
                          }));
}

// ------------------------------------------------------------------ limited host

TEST_F(WindowServices, LimitedHostRefusesNativeViewsSurfacesMenusAndAudioLoadingWithoutCallingIt) {
  // Set before any service call. From here on the service has to decide by itself what to refuse,
  // without asking the host.
  mac.limitedHost = true;
  const std::uint8_t bytes[] = {0};
  const MenuItem items[] = {{.label = "Open", .command = "open"}};
  // Must not be empty: a menu list with content is refused on a limited host, while an empty one
  // is accepted further down.
  const Menu menus[] = {{.title = "File", .items = items}};
  struct Case {
    const char* name;
    std::function<Status(PlatformServices&, void*)> call;
    Error error;
  };
  // The error depends on the operation and can differ from the one given when the host itself
  // refuses. `updateView` gives UnsupportedViewKind here but ViewNotFound in the earlier table,
  // and `closeView` does the same.
  const Case cases[] = {
      {"createView button",
       [](auto& s, void* c) { return s.createView(c, ViewOptions{.label = "b", .kind = ViewKind::button}); },
       Error::UnsupportedViewKind},
      {"updateView", [](auto& s, void* c) { return s.updateView(c, 1, "b", ViewUpdate{}); },
       Error::UnsupportedViewKind},
      {"setViewFrame", [](auto& s, void* c) { return s.setViewFrame(c, 1, "b", Rect{}); },
       Error::UnsupportedViewKind},
      {"setViewVisible", [](auto& s, void* c) { return s.setViewVisible(c, 1, "b", false); },
       Error::UnsupportedViewKind},
      {"setViewCursor", [](auto& s, void* c) { return s.setViewCursor(c, 1, "b", ViewCursor::arrow); },
       Error::UnsupportedViewKind},
      {"closeView", [](auto& s, void* c) { return s.closeView(c, 1, "b"); }, Error::UnsupportedViewKind},
      {"focusView", [](auto& s, void* c) { return s.focusView(c, 1, "b"); }, Error::UnsupportedViewFocus},
      {"adoptViewSurface", [](auto& s, void* c) { return s.adoptViewSurface(c, 1, "b", c); },
       Error::UnsupportedService},
      {"releaseViewSurface", [](auto& s, void* c) { return s.releaseViewSurface(c, 1, "b"); },
       Error::UnsupportedService},
      {"requestGpuSurfaceFrame", [](auto& s, void* c) { return s.requestGpuSurfaceFrame(c, 1, "g"); },
       Error::UnsupportedService},
      {"audioLoad", [](auto& s, void* c) { return s.audioLoad(c, "/a.mp3"); }, Error::UnsupportedService},
      {"audioLoadUrl",
       [](auto& s, void* c) {
         // `audioLoadUrl` returns a result that carries a value, unlike its neighbours, so it is
         // reduced to a plain Status to fit the table, keeping the error.
         auto loaded = s.audioLoadUrl(c, AudioUrlSource{.url = "https://a/b.mp3"});
         return loaded ? Status{} : fail(loaded.error());
       },
       Error::UnsupportedService},
      {"presentGpuSurfacePixels", [](auto& s, void* c) { return s.presentGpuSurfacePixels(c, {}); },
       Error::UnsupportedViewKind},
      {"presentGpuSurfacePacket", [](auto& s, void* c) { return s.presentGpuSurfacePacket(c, {}); },
       Error::UnsupportedService},
      {"presentGpuSurfacePacketBinary", [](auto& s, void* c) { return s.presentGpuSurfacePacketBinary(c, {}); },
       Error::UnsupportedService},
      {"uploadGpuSurfaceImage",
       [&](auto& s, void* c) { return s.uploadGpuSurfaceImage(c, 1, "g", GpuSurfaceImage{.rgba = bytes}); },
       Error::UnsupportedService},
      {"removeGpuSurfaceImage", [](auto& s, void* c) { return s.removeGpuSurfaceImage(c, 1, "g", 1); },
       Error::UnsupportedService},
      {"updateWidgetAccessibility", [](auto& s, void* c) { return s.updateWidgetAccessibility(c, 1, "g", {}); },
       Error::UnsupportedViewKind},
      {"setGpuSurfaceScrollDrivers", [](auto& s, void* c) { return s.setGpuSurfaceScrollDrivers(c, 1, "g", {}); },
       Error::UnsupportedService},
      {"configureMenus", [&](auto& s, void* c) { return s.configureMenus(c, std::span(menus)); }, Error::UnsupportedService},
  };
  for (const Case& c : cases) {
    Status refused = c.call(services, ctx());
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error(), c.error) << c.name;
  }
  // The log is not cleared inside the loop, so one check at the end covers the whole table: a
  // single host call by any row would fail it.
  EXPECT_EQ(host.texts(), Strings{});

  // Still offered: web views, fonts, the default menu bar; input notes are skipped.
  host.answer("registerFont", 1);
  // The webview kind escapes the refusal that the button kind met above, because it is handed to
  // `createWebview` and not to `createView`.
  EXPECT_TRUE(services.createView(ctx(), ViewOptions{.window_id = 1, .label = "w", .kind = ViewKind::webview}));
  EXPECT_TRUE(services.createWebView(ctx(), WebViewOptions{.window_id = 1, .label = "x"}));
  EXPECT_TRUE(services.registerGpuSurfaceFont(ctx(), GpuSurfaceFont{7, bytes}));
  // An empty menu list still reaches the host as `setMenus`, so it is a real request and not a
  // skipped one.
  EXPECT_TRUE(services.configureMenus(ctx(), {}));
  EXPECT_TRUE(services.noteGpuSurfaceInput(ctx(), 1, "g"));
  // Five calls succeed but four are recorded: `noteGpuSurfaceInput` reports success without
  // reaching the host.
  EXPECT_EQ(host.names(), (Strings{"createWebview", "createWebview", "registerFont", "setMenus"}));
}

// ------------------------------------------------------------------ native views

TEST_F(WindowServices, ViewKindsMapToTheHostNumbering) {
  // The host's numbers do not follow any order in this list, for example button is 7 and
  // icon_button is 17, so each pair is spelled out. Changing a number means changing the host side
  // as well.
  const std::pair<ViewKind, int> table[] = {
      {ViewKind::toolbar, 1},         {ViewKind::titlebar_accessory, 2}, {ViewKind::sidebar, 3},
      {ViewKind::statusbar, 4},       {ViewKind::split, 5},              {ViewKind::stack, 6},
      {ViewKind::button, 7},          {ViewKind::icon_button, 17},       {ViewKind::list_item, 18},
      {ViewKind::checkbox, 13},       {ViewKind::toggle, 14},            {ViewKind::segmented_control, 16},
      {ViewKind::text_field, 8},      {ViewKind::search_field, 9},       {ViewKind::label, 10},
      {ViewKind::spacer, 11},         {ViewKind::gpu_surface, 12},       {ViewKind::progress_indicator, 15},
  };
  // One less than the number of kinds, because webview has no number here and goes to
  // `createWebview`. Adding a kind stops the build until this table has a row for it.
  static_assert(std::size(table) == kViewKindCount - 1);
  for (auto [kind, host_kind] : table) {
    host.calls.clear();
    ASSERT_TRUE(services.createView(ctx(), ViewOptions{.window_id = 2, .label = "v", .kind = kind}));
    // Stops the test before `calls[0]` is read if nothing was recorded, and also rules out a
    // second call.
    ASSERT_EQ(host.calls.size(), 1u);
    // Index 3 is the kind, after the handle, the window id and the label.
    EXPECT_EQ(host.calls[0].args[3], std::to_string(host_kind)) << viewKindName(kind);
  }
}

TEST_F(WindowServices, CreateViewPassesItsOptions) {
  ViewOptions button{.window_id = 2, .label = "save", .has_parent = true, .parent = "bar", .role = "button",
                     .accessibility_label = "Save document", .text = "Save", .command = "doc.save",
                     .frame = {1, 2, 80, 24}, .layer = 3, .kind = ViewKind::button, .visible = true,
                     .enabled = false};
  ASSERT_TRUE(services.createView(ctx(), button));
  // The parent text stays "bar" and only the flag changes. The host must then receive null, which
  // shows that the flag decides and not whether the text is empty.
  button.has_parent = false;
  ASSERT_TRUE(services.createView(ctx(), button));
  // Fields that matter only to web views, `url`, `transparent` and `bridge`, travel through
  // `createView` too, and end up in the arguments of `createWebview`.
  ViewOptions web{.window_id = 2, .label = "help", .url = "quor://app/help", .frame = {0, 0, 300, 200},
                  .layer = 1, .kind = ViewKind::webview, .transparent = true, .bridge = true};
  ASSERT_TRUE(services.createView(ctx(), web));
  EXPECT_EQ(host.texts(),
            (Strings{
                R"(createView(H,2,"save",7,"bar",3,1,2,80,24,1,0,"button","Save document","Save","doc.save"))",
                R"(createView(H,2,"save",7,null,3,1,2,80,24,1,0,"button","Save document","Save","doc.save"))",
                R"(createWebview(H,2,"help","quor://app/help",0,0,300,200,1,1,1))",
            }));
}

TEST_F(WindowServices, UpdateViewWithAUrlIsRefusedBeforeTheHost) {
  // A view update cannot change the address. The request is turned down as a whole, and the empty
  // log below shows that no part of it was applied.
  EXPECT_EQ(services.updateView(ctx(), 1, "b", ViewUpdate{.has_url = true, .url = "https://x"}).error(),
            Error::InvalidViewOptions);
  EXPECT_TRUE(host.calls.empty());

  // Only text, frame and visible get their flags. Role, layer and enabled are given values without
  // flags, to show that such values are dropped.
  ViewUpdate update;
  update.has_text = true;
  update.has_frame = true;
  update.has_visible = true;
  update.role = "ignored without its flag";
  update.text = "Saved";
  update.frame = {5, 6, 7, 8};
  update.layer = 9;
  update.visible = true;
  update.enabled = true;
  ASSERT_TRUE(services.updateView(ctx(), 1, "b", update));
  // Each optional field is sent as a flag followed by its value. Unflagged ones are blanked: layer
  // 9 arrives as 0,0, enabled as 0,0 and the role as 0,null, so stray values never reach the host.
  EXPECT_EQ(host.last(), R"(updateView(H,1,"b",1,5,6,7,8,0,0,1,1,0,0,0,null,0,null,1,"Saved",0,null))");
}

// ------------------------------------------------------------------ dialogs

TEST_F(WindowServices, DialogFiltersJoinEveryExtensionInOrder) {
  std::string extensions_seen;
  Strings request;
  host.on<&I::showOpenDialog>([&](TeskarAppKitHandle, const TeskarOpenDialogOptions* o, char*, std::uint64_t) {
    // Read by pointer and length, as the options carry an explicit length for each text, and
    // copied so that the checks can run after the call has returned.
    extensions_seen.assign(o->extensions, o->extensions_len);
    request = {std::string(o->title, o->title_len), std::string(o->default_path, o->default_path_len),
               std::to_string(o->allow_directories), std::to_string(o->allow_multiple)};
    // Nothing chosen and nothing written. The service still reports success, since dismissing a
    // dialog is not a failure.
    return TeskarOpenDialogResult{0, 0};
  });
  const std::string_view docs[] = {"orvf", "txt"};
  const std::string_view images[] = {"png"};
  // The filter without extensions sits in the middle on purpose: it must add no separator, giving
  // "orvf;txt;png" and not "orvf;txt;;png". Filter names are not part of the joined list.
  const DialogFilter filters[] = {{"Documents", docs}, {"Empty", {}}, {"Images", images}};
  char buffer[64];
  ASSERT_TRUE(services.showOpenDialog(
      ctx(), OpenDialogOptions{.title = "Open", .default_path = "/Users/a", .filters = filters, .allow_multiple = true},
      std::span(buffer)));
  EXPECT_EQ(extensions_seen, "orvf;txt;png");
  EXPECT_EQ(request, (Strings{"Open", "/Users/a", "0", "1"}));

  // Longer lists are cut at 1,024 bytes, never inside a character.
  std::vector<std::string> many(300, "ext");
  many[255] = "é";  // the first 255 take 1,019 bytes; ";é" ends at 1,022
  many[256] = "ü";  // ";" ends at 1,023 and "ü" does not fit: cut before it, and stop
  // The views point into the strings of `many`, so that vector must not change or go away before
  // the dialog call.
  std::vector<std::string_view> views(many.begin(), many.end());
  const DialogFilter long_filter[] = {{"All", views}};
  ASSERT_TRUE(services.showOpenDialog(ctx(), OpenDialogOptions{.filters = long_filter}, std::span(buffer)));
  EXPECT_LE(extensions_seen.size(), 1024u);
  // Position 1016 is where the 255th "ext" starts. Three bytes for it, one for ";", two for "é"
  // and one for ";" make 1,023 in total; adding the two bytes of "ü" would give 1,025. The
  // separator already written stays at the end.
  EXPECT_EQ(extensions_seen.substr(1016), "ext;é;");
}

TEST_F(WindowServices, DialogResultsAndTheirLimits) {
  // Several chosen paths come back as one text separated by newlines. This one is 23 bytes long,
  // so it fits the 32-byte buffer and not the 8-byte one.
  std::string paths = "/a/one.orvf\n/a/two.orvf";
  host.on<&I::showOpenDialog>(
      [&](TeskarAppKitHandle, const TeskarOpenDialogOptions*, char* buffer, std::uint64_t capacity) {
        // Too long is signalled by a byte count one above the capacity, here 9 for the 8-byte
        // buffer, not by the true length. The service must therefore compare with the capacity and
        // not trust the count as a length.
        if (paths.size() > capacity) return TeskarOpenDialogResult{2, capacity + 1};
        std::memcpy(buffer, paths.data(), paths.size());
        return TeskarOpenDialogResult{2, paths.size()};
      });
  // Captured by reference and empty at first, which makes the save dialog answer 0 until a path is
  // assigned.
  std::string saved;
  host.on<&I::showSaveDialog>([&](TeskarAppKitHandle, const TeskarSaveDialogOptions* o, char* buffer,
                                  std::uint64_t capacity) -> std::uint64_t {
    EXPECT_EQ(std::string_view(o->default_name, o->default_name_len), "Untitled.orvf");
    if (saved.size() > capacity) return capacity + 1;
    if (!saved.empty()) std::memcpy(buffer, saved.data(), saved.size());
    return saved.size();
  });

  char buffer[32];
  auto opened = services.showOpenDialog(ctx(), OpenDialogOptions{}, std::span(buffer));
  ASSERT_TRUE(opened);
  EXPECT_EQ(std::string_view(buffer, *opened), paths);
  char small[8];
  // The host reports two chosen paths here too, but the byte count alone decides: 9 is above 8, so
  // the call fails instead of returning part of the list.
  EXPECT_EQ(services.showOpenDialog(ctx(), OpenDialogOptions{}, std::span(small)).error(), Error::NoSpaceLeft);

  SaveDialogOptions save{.default_name = "Untitled.orvf"};
  EXPECT_EQ(services.showSaveDialog(ctx(), save, std::span(buffer)).value(), 0u);  // cancelled
  // Eleven bytes, which fit the large buffer but not the small one, so both outcomes can be
  // checked with the same path.
  saved = "/a/new.orvf";
  EXPECT_EQ(services.showSaveDialog(ctx(), save, std::span(buffer)).value(), saved.size());
  EXPECT_EQ(services.showSaveDialog(ctx(), save, std::span(small)).error(), Error::NoSpaceLeft);

  // The host's answer comes back unchanged as the dialog's result. Unlike most answers set in
  // these tests, it is a value and not a yes or no.
  host.answer("showMessageDialog", 2);
  MessageDialogOptions message{.style = 1, .title = "Quit?", .message = "m", .detail = "d",
                               .buttons = {"Save", "Discard", "Cancel"}};
  EXPECT_EQ(services.showMessageDialog(ctx(), message).value(), 2u);
}

TEST_F(WindowServices, MessageDialogRequestCarriesEveryText) {
  TeskarMessageDialogOptions seen_request{};
  std::vector<std::string> texts;
  host.on<&I::showMessageDialog>([&](TeskarAppKitHandle, const TeskarMessageDialogOptions* o) {
    // This copies the struct's pointers but not the characters behind them, so only `style` is
    // read from it after the call. The texts are copied separately while the host function is
    // still running.
    seen_request = *o;
    texts = {std::string(o->title, o->title_len),
             std::string(o->message, o->message_len),
             std::string(o->informative_text, o->informative_text_len),
             std::string(o->primary_button, o->primary_button_len),
             std::string(o->secondary_button, o->secondary_button_len),
             std::string(o->tertiary_button, o->tertiary_button_len)};
    return 0;
  });
  MessageDialogOptions message{.style = 2, .title = "T", .message = "M", .detail = "D", .buttons = {"A", "B", "C"}};
  // The host answers 0 here, and that still counts as success: for this dialog 0 is an ordinary
  // result and not a refusal.
  ASSERT_TRUE(services.showMessageDialog(ctx(), message));
  EXPECT_EQ(seen_request.style, 2);
  // The three entries of `buttons` become the primary, secondary and tertiary button in that
  // order, and `detail` becomes the informative text.
  EXPECT_EQ(texts, (Strings{"T", "M", "D", "A", "B", "C"}));
}

// ------------------------------------------------------------------ credentials

TEST_F(WindowServices, GetCredentialMissingTooLongOrFound) {
  // Starts empty, so the host reports length 0, which the service takes as a missing credential.
  std::string secret;
  host.on<&I::getCredential>([&](TeskarAppKitHandle, const char*, std::uint64_t, const char*, std::uint64_t,
                                 char* buffer, std::uint64_t capacity) { return copyIfFits(secret, buffer, capacity); });
  char buffer[8];
  EXPECT_EQ(services.getCredential(ctx(), CredentialKey{"svc", "me"}, std::span(buffer)).error(), Error::CredentialNotFound);
  // Nine bytes for a buffer of eight: the entry exists, so the error must be NoSpaceLeft and not
  // CredentialNotFound.
  secret = "123456789";
  EXPECT_EQ(services.getCredential(ctx(), CredentialKey{"svc", "me"}, std::span(buffer)).error(), Error::NoSpaceLeft);
  secret = "hunter2";
  auto found = services.getCredential(ctx(), CredentialKey{"svc", "me"}, std::span(buffer));
  ASSERT_TRUE(found);
  EXPECT_EQ(std::string_view(buffer, *found), "hunter2");
  // The service comes before the account, and the final 8 is the buffer's capacity.
  EXPECT_EQ(host.last(), R"(getCredential(H,"svc","me",ptr,8))");
}

// ------------------------------------------------------------------ tray

TEST_F(WindowServices, TrayMenusPassAtMostThirtyTwoItems) {
  std::vector<std::uint32_t> ids;
  std::vector<std::string> labels;
  std::vector<int> separators, enabled;
  // The menu arrives as parallel arrays that share one index and one count. They are copied here
  // so that the checks do not depend on how long the service keeps them.
  host.on<&I::updateTrayMenu>([&](TeskarAppKitHandle, const std::uint32_t* item_ids, const char* const* item_labels,
                                  const std::uint64_t* lens, const std::int32_t* seps, const std::int32_t* ens,
                                  std::uint64_t count) {
    ids.assign(item_ids, item_ids + count);
    // Needed because labels are appended one by one; the `assign` calls replace the old contents
    // themselves.
    labels.clear();
    for (std::uint64_t i = 0; i < count; ++i) labels.emplace_back(item_labels[i], lens[i]);
    separators.assign(seps, seps + count);
    enabled.assign(ens, ens + count);
  });
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("Item " + std::to_string(i));
  std::vector<TrayMenuItem> items;
  for (std::uint32_t i = 0; i < 40; ++i) {
    // Only item 1 is a separator and only item 2 is disabled, so a flag that is shifted by one
    // place or put in the wrong array is caught.
    items.push_back({.id = 100 + i, .label = names[i], .separator = i == 1, .enabled = i != 2});
  }
  // With items, creating a tray takes two steps: `createTray` is recorded first, and the menu
  // follows through `updateTrayMenu`.
  ASSERT_TRUE(services.createTray(ctx(), TrayOptions{.icon_path = "tray.png", .title = "Ov", .tooltip = "tip",
                                                      .items = items}));
  EXPECT_EQ(host.calls[0].text(), R"(createTray(H,"tray.png","Ov","tip"))");
  // Forty items were given and 32 arrive, with ids 100 to 131. The last eight are dropped without
  // an error, so callers are not told that their menu was shortened.
  ASSERT_EQ(ids.size(), 32u);
  EXPECT_EQ(ids.front(), 100u);
  EXPECT_EQ(ids.back(), 131u);
  EXPECT_EQ(labels[31], "Item 31");
  EXPECT_EQ(separators[1], 1);
  EXPECT_EQ(separators[0], 0);
  EXPECT_EQ(enabled[2], 0);
  EXPECT_EQ(enabled[3], 1);

  // A tray without items gets no menu; an update passes its items.
  host.calls.clear();
  ASSERT_TRUE(services.createTray(ctx(), TrayOptions{.title = "Ov"}));
  EXPECT_EQ(host.names(), Strings{"createTray"});
  // The hook replaces its copies on each call, so three ids afterwards show that the update
  // delivered its own items and did not add to the earlier 32.
  ASSERT_TRUE(services.updateTrayMenu(ctx(), std::span(items).first(3)));
  EXPECT_EQ(ids.size(), 3u);
}

}  // namespace
}  // namespace teskar
