/*
 * Gives each test its own runtime block wired to test doubles, with helpers to fill its tables and
 * read them back. Tests add windows first, then describe views with view or webView and create
 * them with make. Results are checked either in the runtime's tables, through the label and record
 * helpers, or in the calls the recording platform kept. The block borrows its clock, trace sink
 * and platform from members of the fixture, so they have to outlive it.
 */
#pragma once

// A runtime block over the recording platform for window-table, view
// registry and shell tests: web layer built, a fixed clock, tracing into a
// capturing sink.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "teskar/runtime/window_table.hpp"
#include "tests/support/capture_log_sink.hpp"
#include "tests/support/fixed_clock.hpp"
#include "tests/support/recording_platform.hpp"

namespace teskar::testing {

class RegistryTest : public ::testing::Test {
 protected:
  RegistryTest() {
    auto created = createRuntime();
    // A constructor cannot use ASSERT macros, which return from the function, and every helper
    // dereferences runtime_, so going on without a block is not possible.
    if (!created) std::abort();
    runtime_ = *created;
    // Set after createRuntime, because initialisation installs the system clock and clears the
    // trace sink. start_time_ns was already read from the system clock by then and does not follow
    // the fixed one.
    rt().clock = clock_.clock();
    rt().trace_sink = log_.sink();
    rt().tracing_enabled = true;
    rt().config.has_web_content = true;
    usePlatform();
  }
  // The destructor body runs before the members are destroyed, so the block goes while the
  // platform, sink and clock it refers to still exist.
  ~RegistryTest() override { destroyRuntime(runtime_); }

  Runtime& rt() { return *runtime_; }
  RecordingPlatform& platform() { return platform_; }
  CaptureLogSink& log() { return log_; }
  // Takes the recording table again after slot presence changed.
  void usePlatform() { rt().platform = platform_.platform(); }

  // An open window record; with `content` it shows a URL in its main web
  // view.
  RuntimeWindow& addWindow(std::uint64_t id, std::string_view label = "w", bool content = true) {
    WindowSource source;
    source.kind = WindowSourceKind::url;
    source.text = "https://example.com/app";
    // A null source reserves a window without content. The reference returned below names a table
    // slot, so use it before the table changes and look the record up again afterwards.
    auto index = reserveWindow(rt(), id, label, "", content ? &source : nullptr, false);
    EXPECT_TRUE(index.has_value());
    return rt().windows[*index];
  }

  // ASSERT_TRUE returns from this helper only: after a failure the test body carries on without
  // the origin in the list.
  void allowOrigin(std::string_view origin) {
    BridgePolicyOrigin text;
    ASSERT_TRUE(text.assign(origin, Error::StringTooLong));
    ASSERT_TRUE(rt().bridge_security.allowed_origins.push(text, Error::StringTooLong));
  }

  static ViewOptions view(std::uint64_t window_id, std::string_view label, ViewKind kind = ViewKind::button,
                          Rect frame = {0, 0, 10, 10}, std::string_view parent = {}) {
    ViewOptions options;
    options.window_id = window_id;
    options.label = label;
    options.kind = kind;
    options.frame = frame;
    // Derived from the text, so an empty parent means a top-level view and the two fields cannot
    // disagree.
    options.has_parent = !parent.empty();
    options.parent = parent;
    // Other kinds keep the default gpu options.
    if (kind == ViewKind::gpu_surface) options.gpu = {1, 1, 1, 1, 1, true};
    return options;
  }

  static ViewOptions webView(std::uint64_t window_id, std::string_view label, Rect frame = {0, 0, 10, 10},
                             std::string_view parent = {}) {
    // Starts from view so that window, label, frame and parent follow the same rules, and adds the
    // URL.
    ViewOptions options = view(window_id, label, ViewKind::webview, frame, parent);
    options.url = "https://example.com/page";
    return options;
  }

  // Creates a view and fails the test when creation fails.
  ViewInfo make(const ViewOptions& options) {
    auto created = createView(rt(), options);
    EXPECT_TRUE(created.has_value()) << options.label << ": "
                                     << (created ? "" : std::string(errorName(created.error())));
    // EXPECT does not stop the test, so a failed creation yields an empty ViewInfo in place of a
    // read from an empty result.
    return created ? *created : ViewInfo{};
  }

  // "slot label" for every call of these slots, in order.
  std::vector<std::string> callsWithLabels(std::initializer_list<PlatformSlot> slots) const {
    std::vector<std::string> out;
    for (const RecordedCall& call : platform_.calls()) {
      // The outer loop follows the calls, so the output keeps call order whatever the order of the
      // slots. A slot listed twice would give its calls twice.
      for (PlatformSlot slot : slots) {
        if (call.slot != slot) continue;
        // The label is taken from the second argument; a call with fewer arguments gives its name
        // followed by a single space.
        std::string label = call.args.size() > 1 ? call.args[1] : std::string();
        // Strips the quotes of a recorded string: "main" with quotes has 6 characters, and
        // substr(1, 4) leaves main. The length test also keeps front() off an empty string.
        if (label.size() >= 2 && label.front() == '"') label = label.substr(1, label.size() - 2);
        out.push_back(std::string(call.name) + " " + label);
      }
    }
    return out;
  }

  // Copies the labels in slot order, so the list stays valid when the table changes later. Slots
  // at or past view_count hold no live record and are not read.
  std::vector<std::string> viewLabels() const {
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < runtime_->view_count; ++i) out.emplace_back(runtime_->views[i].label.view());
    return out;
  }

  std::vector<std::string> webViewLabels() const {
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < runtime_->web_view_count; ++i) {
      out.emplace_back(runtime_->web_views[i].label.view());
    }
    return out;
  }

  const RuntimeWebView& webViewRecord(std::uint64_t window_id, std::string_view label) {
    auto index = findWebViewIndex(rt(), window_id, label);
    EXPECT_TRUE(index.has_value()) << label;
    // When the lookup fails the test is already marked as failed, and slot 0 only gives the
    // reference something to name; its contents mean nothing then.
    return rt().web_views[index.value_or(0)];
  }

  const RuntimeView& viewRecord(std::uint64_t window_id, std::string_view label) {
    auto index = findViewIndex(rt(), window_id, label);
    EXPECT_TRUE(index.has_value()) << label;
    return rt().views[index.value_or(0)];
  }

  static std::string frameJson(Rect r) {
    auto number = [](float v) {
      std::string text = std::to_string(v);
      // to_string writes six decimals: 10 becomes 10.000000, then "10." here and 10 after the next
      // line, while 0.5 ends as 0.5. The search stops at the point, so the zeros of 100 survive.
      text.erase(text.find_last_not_of('0') + 1);
      if (text.back() == '.') text.pop_back();
      return text;
    };
    return "{\"x\":" + number(r.x) + ",\"y\":" + number(r.y) + ",\"width\":" + number(r.width) +
           ",\"height\":" + number(r.height) + "}";
  }

 private:
  // Owned by the fixture: set in the constructor and released in the destructor.
  Runtime* runtime_ = nullptr;
  RecordingPlatform platform_;
  CaptureLogSink log_;
  FixedClock clock_;
};

}  // namespace teskar::testing
