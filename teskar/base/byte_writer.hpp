#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "teskar/base/result.hpp"

namespace teskar {

// Writes into a caller's fixed buffer; a write that does not fit writes
// nothing and fails with NoSpaceLeft.
class ByteWriter {
 public:
  ByteWriter(char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}
  explicit ByteWriter(std::span<char> buffer) : ByteWriter(buffer.data(), buffer.size()) {}

  Status write(std::string_view text) {
    if (text.size() > capacity_ - length_) return fail(Error::NoSpaceLeft);
    if (!text.empty()) std::memcpy(buffer_ + length_, text.data(), text.size());
    length_ += text.size();
    return {};
  }
  Status writeByte(char byte) {
    if (length_ >= capacity_) return fail(Error::NoSpaceLeft);
    buffer_[length_++] = byte;
    return {};
  }

  std::string_view view() const { return {buffer_, length_}; }
  std::size_t length() const { return length_; }
  std::size_t capacity() const { return capacity_; }
  std::size_t remaining() const { return capacity_ - length_; }
  char* data() { return buffer_; }
  // Drops everything after `length` (used to undo a partial write).
  void truncate(std::size_t length) {
    if (length < length_) length_ = length;
  }
  void reset() { length_ = 0; }

 private:
  char* buffer_;
  std::size_t capacity_;
  std::size_t length_ = 0;
};

}  // namespace teskar
