/*
 * Keeps one byte string per type and counts changes, where clearing and preloading advance the
 * count but the setters do not.
 */
#include "teskar/host/macos/stand_in/pasteboard.hpp"

#include "teskar/base/utf8.hpp"

namespace teskar::stand_in {

std::int64_t Pasteboard::clearContents() {
  contents_.clear();
  return ++change_count_;
}

bool Pasteboard::store(std::string_view bytes, std::string_view type) {
  // A refused write leaves the old value in place.
  if (refuses_writes_ || type.empty() || bytes.size() > kMaxBytesPerType) return false;
  contents_.insert_or_assign(std::string(type), std::string(bytes));
  return true;
}

bool Pasteboard::setString(std::string_view text, std::string_view type) { return store(text, type); }

bool Pasteboard::setData(std::string_view bytes, std::string_view type) { return store(bytes, type); }

std::optional<std::string> Pasteboard::stringForType(std::string_view type) const {
  auto found = contents_.find(type);
  // Bytes are stored unchecked, so the UTF-8 test happens on reading; dataForType still returns
  // bytes that fail it.
  if (found == contents_.end() || !utf8Validate(found->second)) return std::nullopt;
  return found->second;
}

std::optional<std::string> Pasteboard::dataForType(std::string_view type) const {
  auto found = contents_.find(type);
  if (found == contents_.end()) return std::nullopt;
  return found->second;
}

void Pasteboard::preload(std::string_view type, std::string_view bytes) {
  // Written directly rather than through store, so it also works while writes are refused.
  contents_.insert_or_assign(std::string(type), std::string(bytes));
  ++change_count_;
}

}  // namespace teskar::stand_in
