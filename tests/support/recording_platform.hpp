#pragma once

// A platform for tests: every operation slot can be present or absent, every
// call is recorded as data (slot name plus one JSON text per argument), and
// each slot can be told to fail with an error or to fill the caller's buffer.
// Generated from the one slot list, so names and order follow the table.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/platform/platform.hpp"

namespace teskar::testing {

struct RecordedCall {
  PlatformSlot slot{};
  std::string_view name;           // "createWindow"
  std::vector<std::string> args;   // one JSON value per argument after the context

  // {"slot":"createWindow","args":[...]}
  std::string json() const;
};

// What a slot answers. Defaults: success, nothing filled, numbers 0.
struct SlotBehavior {
  bool present = true;
  std::optional<Error> error;
  // Copied into the caller's buffer (text slots, dialog paths, credentials,
  // decoded pixels); longer than the buffer gives NoSpaceLeft (ImageTooLarge
  // for decodeImage).
  std::string fill;
  // measureText's width, each advance of measureTextAdvances, the button of
  // showMessageDialog.
  double number = 0;
  // audioLoadUrl's flag; measureTextAdvances answers false when clear.
  bool flag = true;
  DecodedImage image;
  WindowChrome chrome;
};

class RecordingPlatform {
 public:
  // All slots present, or all absent.
  explicit RecordingPlatform(bool all_present = true);

  // The table to hand to the code under test. Take it again after changing
  // slot presence.
  PlatformServices services();
  // A platform record named "recording" with this table and no feature hook.
  Platform platform();

  SlotBehavior& behavior(PlatformSlot slot) { return behaviors_[static_cast<std::size_t>(slot)]; }
  void setPresent(PlatformSlot slot, bool present) { behavior(slot).present = present; }
  void setAllPresent(bool present);
  void failWith(PlatformSlot slot, Error error) { behavior(slot).error = error; }
  void fillWith(PlatformSlot slot, std::string_view bytes) { behavior(slot).fill = std::string(bytes); }

  const std::vector<RecordedCall>& calls() const { return calls_; }
  std::vector<std::string_view> callNames() const;
  // Calls of one slot, in order.
  std::vector<RecordedCall> callsOf(PlatformSlot slot) const;
  // A JSON array of every call's json().
  std::string callsJson() const;
  void clearCalls() { calls_.clear(); }

  // Used by the generated slot functions.
  void record(RecordedCall call) { calls_.push_back(std::move(call)); }

 private:
  std::array<SlotBehavior, kPlatformSlotCount> behaviors_;
  std::vector<RecordedCall> calls_;
};

}  // namespace teskar::testing
