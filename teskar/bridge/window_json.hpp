#pragma once

// JSON objects of the window and web-view commands. Keys in a fixed order,
// no whitespace; numbers in the shared number format.
#include "teskar/base/byte_writer.hpp"
#include "teskar/base/result.hpp"
#include "teskar/platform/platform.hpp"

namespace teskar {

// {"id","label","title","open","focused","x","y","width","height","scale"}.
Status writeWindowJsonToWriter(const WindowStateRecord& window, ByteWriter& writer);

// {"id","title","enabled","checked"} of one declared command.
Status writeCommandJsonToWriter(std::string_view id, std::string_view title, bool enabled, bool checked,
                                ByteWriter& writer);

}  // namespace teskar
