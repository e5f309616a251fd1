#pragma once

// Platform events read from JSON lines: {"kind": "<platform event kind>",
// payload members in lowerCamel}. Table-driven: each kind lists its members
// with their types and places in the payload.
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/platform/platform_event.hpp"

namespace teskar::probe {

// Owns the decoded texts and lists an event points into.
struct EventArena {
  std::deque<std::string> texts;
  std::deque<std::vector<std::string_view>> lists;
};

// Fills `event` from one line; on failure says why in `problem`.
bool readPlatformEvent(std::string_view line, EventArena& arena, PlatformEvent& event, std::string& problem);

// {"error":"<problem>"}
std::string errorLine(std::string_view problem);

// `text` as a JSON string literal ("" when it is not UTF-8).
std::string jsonQuoted(std::string_view text);

// Prints one answer line.
void emitLine(const std::string& line);

// Calls `visit` with the raw text of each element of a JSON array; false
// when `raw` is not an array or `visit` answers false.
bool forEachJsonElement(std::string_view raw, const std::function<bool(std::string_view)>& visit);

// Decodes a JSON string literal (escapes included); false when `raw` is not
// one.
bool decodeJsonString(std::string_view raw, std::string& out);

// The strings of a JSON array of strings (`raw`, the array's text), at most
// `limit` of them; strings that do not decode are left out.
std::vector<std::string> decodeJsonStringList(std::string_view raw, std::size_t limit);

}  // namespace teskar::probe
