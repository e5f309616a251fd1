/*
 * Writes a window record or a declared command as one JSON object, member by member in a fixed
 * order, into a writer the caller supplies. Texts go through writeString, which escapes them, so a
 * quote in a title cannot end the string early. The first failed write stops the function and is
 * returned.
 */
#include "teskar/bridge/window_json.hpp"

#include "teskar/base/number_text.hpp"
#include "teskar/runtime/json.hpp"

namespace teskar {
namespace {

Status writeBool(ByteWriter& writer, bool value) { return writer.write(value ? "true" : "false"); }

}  // namespace

// After a failure the writer holds a partial object, so the caller has to discard it, as
// listWindows does by writing an error over it.
Status writeWindowJsonToWriter(const WindowStateRecord& window, ByteWriter& writer) {
  TRY(writer.write("{\"id\":"));
  TRY(writeU64(writer, window.id));
  TRY(writer.write(",\"label\":"));
  TRY(writeString(writer, window.label));
  TRY(writer.write(",\"title\":"));
  TRY(writeString(writer, window.title));
  TRY(writer.write(",\"open\":"));
  TRY(writeBool(writer, window.open));
  TRY(writer.write(",\"focused\":"));
  TRY(writeBool(writer, window.focused));
  TRY(writer.write(",\"x\":"));
  TRY(writeF32(writer, window.x));
  TRY(writer.write(",\"y\":"));
  TRY(writeF32(writer, window.y));
  TRY(writer.write(",\"width\":"));
  TRY(writeF32(writer, window.width));
  TRY(writer.write(",\"height\":"));
  TRY(writeF32(writer, window.height));
  TRY(writer.write(",\"scale\":"));
  TRY(writeF32(writer, window.scale));
  return writer.writeByte('}');
}

Status writeCommandJsonToWriter(std::string_view id, std::string_view title, bool enabled, bool checked,
                                ByteWriter& writer) {
  TRY(writer.write("{\"id\":"));
  TRY(writeString(writer, id));
  TRY(writer.write(",\"title\":"));
  TRY(writeString(writer, title));
  TRY(writer.write(",\"enabled\":"));
  TRY(writeBool(writer, enabled));
  TRY(writer.write(",\"checked\":"));
  TRY(writeBool(writer, checked));
  return writer.writeByte('}');
}

}  // namespace teskar
