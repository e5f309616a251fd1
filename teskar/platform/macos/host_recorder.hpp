#pragma once

// For tests of the platform layer: a flat host interface table whose every
// function records its call as text and answers what the test set. Strings
// (pointer plus length) are copied at call time; a test can install a hook
// for any function to inspect arrays or records and to choose the answer.
//
// Plain function pointers carry no context, so one recorder is current at a
// time (the last one constructed).
#include <any>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "teskar/host/macos/appkit_interface.hpp"

// Every member of the table, in order.
#define TESKAR_RECORDED_HOST_FUNCTIONS(X)                                                                   \
  X(create) X(destroy) X(setDockIconRgba) X(run) X(stop) X(requestFrame) X(wake) X(startTimer)             \
  X(cancelTimer) X(setBridgeCallback) X(setTrayCallback) X(createWindow) X(setWindowContentMinSize)        \
  X(focusWindow) X(closeWindow) X(minimizeWindow) X(startWindowDrag) X(windowChromeInsets)                 \
  X(loadWindowWebview) X(createWebview) X(setWebviewFrame) X(navigateWebview) X(setWebviewZoom)            \
  X(setWebviewLayer) X(closeWebview) X(bridgeRespond) X(bridgeRespondWindow) X(bridgeRespondWebview)       \
  X(emitWindowEvent) X(setSecurityPolicy) X(createView) X(updateView) X(setViewFrame) X(setViewVisible)    \
  X(setViewCursor) X(focusView) X(closeView) X(adoptViewSurface) X(releaseViewSurface)                     \
  X(presentGpuSurfacePixels) X(presentGpuSurfacePacket) X(presentGpuSurfacePacketBinary)                   \
  X(requestGpuSurfaceFrame) X(noteGpuSurfaceInput) X(setGpuSurfaceScrollDrivers)                           \
  X(updateWidgetAccessibility) X(showContextMenu) X(uploadGpuSurfaceImage) X(removeGpuSurfaceImage)        \
  X(setMenus) X(setShortcuts) X(createTray) X(updateTrayMenu) X(updateTrayTitle) X(removeTray)             \
  X(clipboardRead) X(clipboardReadData) X(clipboardWrite) X(clipboardWriteData) X(showNotification)        \
  X(openExternalUrl) X(revealPath) X(addRecentDocument) X(clearRecentDocuments) X(setCredential)           \
  X(getCredential) X(deleteCredential) X(showOpenDialog) X(showSaveDialog) X(showMessageDialog)            \
  X(audioLoad) X(audioLoadUrl) X(audioPlay) X(audioPause) X(audioStop) X(audioSeek) X(audioSetVolume)      \
  X(registerFont) X(measureText) X(measureTextAdvances) X(decodeImage)

namespace teskar::testing {

struct HostCall {
  std::string name;
  std::vector<std::string> args;

  // name(arg,arg,...): numbers as written, strings quoted, the handle "H",
  // other pointers "ptr" or "null".
  std::string text() const {
    std::string out = name + "(";
    for (std::size_t i = 0; i < args.size(); ++i) out += (i ? "," : "") + args[i];
    return out + ")";
  }
};

class HostRecorder {
 public:
  static inline HostRecorder* current = nullptr;

  // The handle the recorder's host answers to.
  static inline int handle_cell = 0;
  static TeskarAppKitHandle handle() { return &handle_cell; }

  HostRecorder() {
    current = this;
    bindAll();
  }
  ~HostRecorder() {
    if (current == this) current = nullptr;
  }
  HostRecorder(const HostRecorder&) = delete;
  HostRecorder& operator=(const HostRecorder&) = delete;

  TeskarAppKitInterface table{};
  std::vector<HostCall> calls;

  // The numeric answer of a function without a hook (default: 1 for
  // booleans, 0 otherwise).
  void answer(std::string_view name, double value) { answers_[std::string(name)] = value; }

  // Runs `hook` in place of the default answer of the table member
  // `Member`; its result is the answer.
  template <auto Member, class Fn>
  void on(Fn hook) {
    using Ptr = std::remove_cvref_t<decltype(std::declval<TeskarAppKitInterface&>().*Member)>;
    hooks_[std::string(nameOf<Member>())] = functionFor(static_cast<Ptr>(nullptr), std::move(hook));
  }

  template <auto Member>
  static std::string_view nameOf();

  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const HostCall& call : calls) out.push_back(call.text());
    return out;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const HostCall& call : calls) out.push_back(call.name);
    return out;
  }
  std::size_t count(std::string_view name) const {
    std::size_t n = 0;
    for (const HostCall& call : calls) n += call.name == name;
    return n;
  }
  // The text of the last call, or "" when there was none.
  std::string last() const { return calls.empty() ? std::string() : calls.back().text(); }

  // Recorded function for the table member `Name`.
  template <class R, class... A>
  R invoke(const char* name, A... args) {
    calls.push_back(HostCall{name, encode(std::tuple<A...>(args...))});
    auto hook = hooks_.find(name);
    if (hook != hooks_.end()) {
      return std::any_cast<std::function<R(A...)>>(hook->second)(args...);
    }
    return defaultAnswer<R>(name);
  }

 private:
  template <class R, class... A, class Fn>
  static std::function<R(A...)> functionFor(R (*)(A...), Fn hook) {
    return std::function<R(A...)>(std::move(hook));
  }

  template <class F>
  struct Bind;
  template <class R, class... A>
  struct Bind<R (*)(A...)> {
    template <const char* Name>
    static R call(A... args) {
      return HostRecorder::current->template invoke<R, A...>(Name, args...);
    }
  };

  void bindAll();

  template <class R>
  R defaultAnswer(const std::string& name) {
    if constexpr (std::is_void_v<R>) {
      return;
    } else if constexpr (std::is_same_v<R, TeskarAppKitHandle>) {
      return handle();
    } else if constexpr (std::is_arithmetic_v<R>) {
      auto found = answers_.find(name);
      if (found != answers_.end()) return static_cast<R>(found->second);
      return std::is_same_v<R, bool> ? R(1) : R(0);
    } else {
      return R{};
    }
  }

  static std::string number(double value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
  }

  template <class T>
  static std::string one(T value) {
    if constexpr (std::is_same_v<T, TeskarAppKitHandle>) {
      return value == handle() ? "H" : (value ? "ptr" : "null");
    } else if constexpr (std::is_pointer_v<T>) {
      return value ? "ptr" : "null";
    } else if constexpr (std::is_floating_point_v<T>) {
      return number(value);
    } else if constexpr (std::is_signed_v<T>) {
      return std::to_string(static_cast<long long>(value));
    } else {
      return std::to_string(static_cast<unsigned long long>(value));
    }
  }

  template <std::size_t I = 0, class Tuple>
  static void encodeFrom(const Tuple& t, std::vector<std::string>& out) {
    constexpr std::size_t n = std::tuple_size_v<Tuple>;
    if constexpr (I < n) {
      using E = std::tuple_element_t<I, Tuple>;
      if constexpr (std::is_same_v<E, const char*> && I + 1 < n) {
        if constexpr (std::is_same_v<std::tuple_element_t<I + 1, Tuple>, std::uint64_t>) {
          const char* bytes = std::get<I>(t);
          auto length = std::get<I + 1>(t);
          out.push_back(bytes ? "\"" + std::string(bytes, length) + "\"" : "null");
          encodeFrom<I + 2>(t, out);
          return;
        }
      }
      out.push_back(one(std::get<I>(t)));
      encodeFrom<I + 1>(t, out);
    }
  }

  template <class Tuple>
  static std::vector<std::string> encode(const Tuple& t) {
    std::vector<std::string> out;
    encodeFrom(t, out);
    return out;
  }

  std::map<std::string, double> answers_;
  std::map<std::string, std::any> hooks_;
};

namespace recorder_names {
#define TESKAR_RECORDER_NAME(member) inline constexpr char member[] = #member;
TESKAR_RECORDED_HOST_FUNCTIONS(TESKAR_RECORDER_NAME)
#undef TESKAR_RECORDER_NAME
}  // namespace recorder_names

namespace recorder_detail {
template <auto A, auto B>
constexpr bool sameMember() {
  if constexpr (std::is_same_v<decltype(A), decltype(B)>) {
    return A == B;
  } else {
    return false;
  }
}
}  // namespace recorder_detail

template <auto Member>
std::string_view HostRecorder::nameOf() {
#define TESKAR_RECORDER_NAME_OF(member) \
  if constexpr (recorder_detail::sameMember<Member, &TeskarAppKitInterface::member>()) return #member;
  TESKAR_RECORDED_HOST_FUNCTIONS(TESKAR_RECORDER_NAME_OF)
#undef TESKAR_RECORDER_NAME_OF
  return {};
}

inline void HostRecorder::bindAll() {
#define TESKAR_RECORDER_BIND_ONE(member) \
  table.member = &Bind<decltype(TeskarAppKitInterface::member)>::template call<recorder_names::member>;
  TESKAR_RECORDED_HOST_FUNCTIONS(TESKAR_RECORDER_BIND_ONE)
#undef TESKAR_RECORDER_BIND_ONE
}

}  // namespace teskar::testing
