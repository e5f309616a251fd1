/*
 * Turns a screenshot's label into a file name, packs its journal record into bytes, and writes or
 * removes the PNG under that name. Writing and removing both get the name from screenshotFileName,
 * so the same label leads both to the same file. The file work itself is handed to
 * replaceAutomationFile and removeAutomationFile.
 */
#include "teskar/automation/screenshot_files.hpp"

#include <bit>
#include <cstring>

#include "teskar/runtime/file_system.hpp"

namespace teskar {

namespace {

// Judges one byte at a time, so a two-byte UTF-8 character in a label becomes two '-'.
bool keptInName(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

// Does not check the length of `out`, which the caller must size. Answers the offset just past the
// value, so calls can be chained.
template <class T>
std::size_t putLittleEndian(std::span<std::uint8_t> out, std::size_t at, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    out[at + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
  }
  return at + sizeof(T);
}

}  // namespace

Result<std::string_view> screenshotFileName(std::string_view label, FixedString<kScreenshotNameBytes>& name) {
  char buffer[kScreenshotNameBytes];
  constexpr std::string_view kPrefix = "screenshot-";
  constexpr std::string_view kSuffix = ".png";
  // The fixed parts take 11 + 4 bytes, so a label of 113 bytes still fits and one of 114 is
  // refused before the buffer is written.
  if (kPrefix.size() + label.size() + kSuffix.size() > sizeof buffer) return fail(Error::CommandTooLarge);
  std::size_t n = 0;
  for (const char c : kPrefix) buffer[n++] = c;
  for (const char c : label) buffer[n++] = keptInName(c) ? c : '-';
  for (const char c : kSuffix) buffer[n++] = c;
  TRY(name.assign(std::string_view(buffer, n), Error::CommandTooLarge));
  return name.view();
}

std::size_t screenshotJournalPayload(std::uint64_t event_count, std::string_view label, float scale,
                                     std::uint64_t image_hash, std::uint64_t image_size, std::span<std::uint8_t> out) {
  std::size_t at = putLittleEndian(out, 0, event_count);
  at = putLittleEndian(out, at, static_cast<std::uint32_t>(label.size()));
  std::memcpy(out.data() + at, label.data(), label.size());
  at += label.size();
  // Stores the float's bit pattern rather than a converted number: 1.0 becomes the bytes 00 00 80
  // 3f.
  at = putLittleEndian(out, at, std::bit_cast<std::uint32_t>(scale));
  at = putLittleEndian(out, at, image_hash);
  return putLittleEndian(out, at, image_size);
}

Status writeAutomationScreenshotFile(const Server& server, std::string_view label, std::string_view png) {
  if (server.file_system == nullptr) return fail(Error::UnsupportedService);
  FixedString<kScreenshotNameBytes> name;
  TRY(screenshotFileName(label, name));
  return replaceAutomationFile(server, name.view(), png);
}

Status removeAutomationScreenshotFile(const Server& server, std::string_view label) {
  FixedString<kScreenshotNameBytes> name;
  if (!screenshotFileName(label, name)) return {};
  return removeAutomationFile(server, name.view());
}

}  // namespace teskar
