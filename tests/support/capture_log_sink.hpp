#pragma once

// A trace sink that keeps a copy of every record it is given, strings
// included, so tests can inspect what the runtime logged.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/runtime/trace.hpp"

namespace teskar::testing {

struct CapturedField {
  std::string key;
  TraceField::Type type = TraceField::Type::text;
  std::string text;
  bool boolean = false;
  std::int64_t i64 = 0;
  std::uint64_t u64 = 0;
  double f64 = 0;
};

struct CapturedRecord {
  __int128 timestamp_ns = 0;
  TraceLevel level = TraceLevel::info;
  TraceKind kind = TraceKind::event;
  std::string name;
  std::optional<std::string> message;
  std::vector<CapturedField> fields;

  const CapturedField* field(std::string_view key) const;
  // The text of a text field, or empty.
  std::string text(std::string_view key) const;
};

class CaptureLogSink {
 public:
  TraceSink sink() { return {this, &CaptureLogSink::write}; }

  // Makes every following write fail (the record is still kept).
  void refuse(bool on) { refuse_ = on; }

  const std::vector<CapturedRecord>& records() const { return records_; }
  std::vector<const CapturedRecord*> named(std::string_view name) const;
  std::size_t count(std::string_view name) const { return named(name).size(); }
  void clear() { records_.clear(); }

 private:
  static Status write(void* context, const TraceRecord& record);

  std::vector<CapturedRecord> records_;
  bool refuse_ = false;
};

}  // namespace teskar::testing
