/*
 * Copies each trace record it is given into storage of its own and lets tests look records up by
 * name and fields by key. Both lookups hand out pointers into that storage, not copies.
 */
#include "tests/support/capture_log_sink.hpp"

namespace teskar::testing {
namespace {

CapturedField copyField(const TraceField& field) {
  CapturedField copy;
  copy.key = std::string(field.key);
  copy.type = field.type;
  copy.text = std::string(field.text);
  copy.boolean = field.boolean;
  copy.i64 = field.i64;
  copy.u64 = field.u64;
  copy.f64 = field.f64;
  return copy;
}

}  // namespace

// With duplicate keys the first field wins.
const CapturedField* CapturedRecord::field(std::string_view key) const {
  for (const CapturedField& f : fields) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

std::string CapturedRecord::text(std::string_view key) const {
  const CapturedField* f = field(key);
  // A field of another type gives the empty string too, the same as a missing key.
  return f != nullptr && f->type == TraceField::Type::text ? f->text : std::string();
}

std::vector<const CapturedRecord*> CaptureLogSink::named(std::string_view name) const {
  std::vector<const CapturedRecord*> found;
  for (const CapturedRecord& record : records_) {
    // Points into records_, so a later write or clear() can make it invalid.
    if (record.name == name) found.push_back(&record);
  }
  return found;
}

Status CaptureLogSink::write(void* context, const TraceRecord& record) {
  auto* self = static_cast<CaptureLogSink*>(context);
  CapturedRecord copy;
  copy.timestamp_ns = record.timestamp_ns;
  copy.level = record.level;
  copy.kind = record.kind;
  copy.name = std::string(record.name);
  if (record.message) copy.message = std::string(*record.message);
  // The leading field goes first, ahead of the record's own list.
  if (record.leading) copy.fields.push_back(copyField(*record.leading));
  for (const TraceField& field : record.fields) copy.fields.push_back(copyField(field));
  self->records_.push_back(std::move(copy));
  if (self->refuse_) return fail(Error::NoSpaceLeft);
  return {};
}

}  // namespace teskar::testing
