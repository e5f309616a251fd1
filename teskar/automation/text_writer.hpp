#pragma once

// Where the automation texts are printed: one interface, written piece by
// piece, with three ends: a caller's fixed buffer, a growable heap buffer and
// a running 64-bit hash that never holds the whole text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "teskar/base/byte_writer.hpp"
#include "teskar/base/hash.hpp"
#include "teskar/base/result.hpp"

namespace teskar {

class TextWriter {
 public:
  // Appends the bytes; the first failure is final for the text being printed.
  virtual Status write(std::string_view bytes) = 0;

 protected:
  ~TextWriter() = default;
};

// Into a fixed buffer: NoSpaceLeft when a piece does not fit.
class FixedTextWriter final : public TextWriter {
 public:
  explicit FixedTextWriter(ByteWriter& out) : out_(out) {}
  Status write(std::string_view bytes) override { return out_.write(bytes); }

 private:
  ByteWriter& out_;
};

// Into a heap buffer that doubles as it fills (the first allocation holds
// at least `initial_bytes`): OutOfMemory when it cannot grow. Released with
// the writer.
class GrowableTextWriter final : public TextWriter {
 public:
  explicit GrowableTextWriter(std::size_t initial_bytes) : initial_bytes_(initial_bytes) {}
  ~GrowableTextWriter();
  GrowableTextWriter(const GrowableTextWriter&) = delete;
  GrowableTextWriter& operator=(const GrowableTextWriter&) = delete;

  Status write(std::string_view bytes) override;
  std::string_view view() const { return {data_, length_}; }

 private:
  std::size_t initial_bytes_;
  char* data_ = nullptr;
  std::size_t length_ = 0;
  std::size_t capacity_ = 0;
};

// Feeds wyhash through a 512-byte buffer; the hash equals wyhash of the
// whole text with the same seed. Never fails.
class HashingTextWriter final : public TextWriter {
 public:
  explicit HashingTextWriter(std::uint64_t seed) : hash_(seed) {}
  Status write(std::string_view bytes) override;
  std::uint64_t hash();

 private:
  static constexpr std::size_t kBufferBytes = 512;

  void flush();

  Wyhash hash_;
  char buffer_[kBufferBytes];
  std::size_t used_ = 0;
};

}  // namespace teskar
