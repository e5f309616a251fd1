#pragma once

// The stand-in's general pasteboard: one item whose contents are kept by
// pasteboard type. A string set for a type reads back as its UTF-8 bytes and
// data set for a type reads back unchanged.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace teskar::stand_in {

// Pasteboard types the host uses.
inline constexpr std::string_view kPasteboardTypeString = "public.utf8-plain-text";
inline constexpr std::string_view kPasteboardTypeHTML = "public.html";
inline constexpr std::string_view kPasteboardTypeRTF = "public.rtf";

class Pasteboard {
 public:
  // Most bytes one type holds; a longer write is refused.
  static constexpr std::size_t kMaxBytesPerType = 64u << 20;

  // Host face. `clearContents` empties the pasteboard and answers the new
  // change count; the setters answer whether the pasteboard took the value.
  std::int64_t clearContents();
  bool setString(std::string_view text, std::string_view type);
  bool setData(std::string_view bytes, std::string_view type);
  // The string for a type: absent when the type holds nothing or its bytes
  // are not UTF-8.
  std::optional<std::string> stringForType(std::string_view type) const;
  std::optional<std::string> dataForType(std::string_view type) const;
  std::int64_t changeCount() const { return change_count_; }

  // Inject face: another application puts `bytes` under `type` (the other
  // types stay); refusing writes makes every setter answer no.
  void preload(std::string_view type, std::string_view bytes);
  void setRefusesWrites(bool refuses) { refuses_writes_ = refuses; }

  // Observe face: the contents by type.
  const std::map<std::string, std::string, std::less<>>& contents() const { return contents_; }

 private:
  bool store(std::string_view bytes, std::string_view type);

  std::map<std::string, std::string, std::less<>> contents_;
  std::int64_t change_count_ = 0;
  bool refuses_writes_ = false;
};

}  // namespace teskar::stand_in
