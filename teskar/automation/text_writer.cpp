/*
 * Collects text written in pieces, either in a heap buffer that doubles or in blocks passed on to
 * a running hash.
 */
#include "teskar/automation/text_writer.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace teskar {

GrowableTextWriter::~GrowableTextWriter() { std::free(data_); }

Status GrowableTextWriter::write(std::string_view bytes) {
  if (bytes.size() > capacity_ - length_) {
    // Keeps the needed size at or below SIZE_MAX / 2, so the doubling below cannot overflow.
    if (bytes.size() > SIZE_MAX / 2 - length_) return fail(Error::OutOfMemory);
    std::size_t capacity = capacity_ == 0 ? initial_bytes_ : capacity_;
    if (capacity == 0) capacity = 1;
    while (capacity - length_ < bytes.size()) capacity *= 2;
    // A failed realloc leaves the old block valid, so data_ still owns the text so far.
    void* grown = std::realloc(data_, capacity);
    if (grown == nullptr) return fail(Error::OutOfMemory);
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
  }
  if (!bytes.empty()) std::memcpy(data_ + length_, bytes.data(), bytes.size());
  length_ += bytes.size();
  return {};
}

Status HashingTextWriter::write(std::string_view bytes) {
  while (!bytes.empty()) {
    if (used_ == kBufferBytes) flush();
    const std::size_t take = std::min(bytes.size(), kBufferBytes - used_);
    std::memcpy(buffer_ + used_, bytes.data(), take);
    used_ += take;
    bytes.remove_prefix(take);
  }
  return {};
}

void HashingTextWriter::flush() {
  hash_.update({buffer_, used_});
  used_ = 0;
}

// Hands over the last block first, which may hold up to 512 bytes.
std::uint64_t HashingTextWriter::hash() {
  flush();
  return hash_.final();
}

}  // namespace teskar
