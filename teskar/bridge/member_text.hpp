#pragma once

// Text members of the window, view and web-view commands. A member that is
// present as a string but cannot be taken (its escaped text does not fit the
// command's decode buffer, or an escape cannot be decoded) is an error of the
// command, never a silently absent or defaulted member.
#include <optional>
#include <span>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/bridge/payload.hpp"

namespace teskar {

struct MemberTextErrors {
  Error too_large;  // the decoded text does not fit
  Error invalid;    // an escape that cannot be decoded
};

// A command's decode buffer of `bytes` at the start of the dispatch scratch;
// the rest of the scratch serves to tell an overflow from a bad escape.
struct MemberTextReader {
  std::string_view payload;
  DecodeBuffer buffer;
  std::span<char> spare;

  MemberTextReader(std::string_view payload_text, std::span<char> scratch, std::size_t bytes)
      : payload(payload_text),
        buffer(scratch.first(bytes < scratch.size() ? bytes : scratch.size())),
        spare(scratch.subspan(buffer.capacity)) {}

  // Nothing when the member is missing or is not a string (such a member
  // counts as absent).
  Result<std::optional<std::string_view>> read(std::string_view key, MemberTextErrors errors);

  // `key`, else `alternate` when `key` is missing or not a string.
  Result<std::optional<std::string_view>> readEither(std::string_view key, std::string_view alternate,
                                                     MemberTextErrors errors);
};

}  // namespace teskar
