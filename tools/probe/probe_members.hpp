#pragma once

// Reading the members of one JSON input object and writing one JSON answer
// line: shared by the probe modes whose lines are direct operations.
#include <charconv>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "teskar/base/byte_writer.hpp"
#include "teskar/base/number_text.hpp"
#include "teskar/runtime/json.hpp"
#include "tools/probe/probe_json.hpp"

namespace teskar::probe {

// ---------------------------------------------------------------- reading

// One JSON object of the input; decoded texts live in `texts`.
class Members {
 public:
  Members(std::string_view object, std::deque<std::string>& texts) : object_(object), texts_(texts) {}

  bool has(std::string_view key) const { return fieldValue(object_, key).has_value(); }

  // Each reader answers the fallback when the member is absent and records
  // a problem when it is present but of the wrong type.
  std::string_view text(std::string_view key, std::string_view fallback = {}) {
    const auto raw = fieldValue(object_, key);
    if (!raw) return fallback;
    std::string decoded;
    if (!decodeJsonString(*raw, decoded)) return wrong(key), fallback;
    return texts_.emplace_back(std::move(decoded));
  }
  std::optional<std::string_view> optionalText(std::string_view key) {
    if (!has(key)) return std::nullopt;
    return text(key);
  }
  double number(std::string_view key, double fallback = 0) {
    const auto raw = fieldValue(object_, key);
    if (!raw) return fallback;
    double value = 0;
    const auto [end, ec] = std::from_chars(raw->data(), raw->data() + raw->size(), value);
    if (!isJsonNumber(*raw) || ec != std::errc() || end != raw->data() + raw->size()) return wrong(key), fallback;
    return value;
  }
  std::optional<float> optionalFloat(std::string_view key) {
    if (!has(key)) return std::nullopt;
    return static_cast<float>(number(key));
  }
  std::uint64_t u64(std::string_view key, std::uint64_t fallback = 0) {
    const auto raw = fieldValue(object_, key);
    if (!raw) return fallback;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(raw->data(), raw->data() + raw->size(), value);
    if (ec != std::errc() || end != raw->data() + raw->size()) return wrong(key), fallback;
    return value;
  }
  std::optional<std::uint64_t> optionalU64(std::string_view key) {
    if (!has(key)) return std::nullopt;
    return u64(key);
  }
  bool boolean(std::string_view key, bool fallback = false) {
    const auto raw = fieldValue(object_, key);
    if (!raw) return fallback;
    if (*raw == "true") return true;
    if (*raw == "false") return false;
    return wrong(key), fallback;
  }
  std::optional<bool> optionalBool(std::string_view key) {
    if (!has(key)) return std::nullopt;
    return boolean(key);
  }
  std::optional<std::string_view> raw(std::string_view key) const { return fieldValue(object_, key); }

  void problem(std::string text) {
    if (problem_.empty()) problem_ = std::move(text);
  }
  const std::string& problem() const { return problem_; }

 private:
  void wrong(std::string_view key) { problem("member " + std::string(key) + " has the wrong type"); }

  std::string_view object_;
  std::deque<std::string>& texts_;
  std::string problem_;
};

// Calls `visit` with the raw text of each element of a JSON array.
template <class Visit>
bool forEachElement(std::string_view raw, Visit visit) {
  if (raw.size() < 2 || raw.front() != '[' || raw.back() != ']') return false;
  std::size_t at = 1;
  const auto skipSpace = [&] {
    while (at < raw.size() - 1 && (raw[at] == ' ' || raw[at] == '\t' || raw[at] == '\n' || raw[at] == '\r')) ++at;
  };
  skipSpace();
  while (at < raw.size() - 1) {
    const std::size_t start = at;
    if (!skipValueSpan(raw, at)) return false;
    visit(raw.substr(start, at - start));
    skipSpace();
    if (at < raw.size() - 1) {
      if (raw[at] != ',') return false;
      ++at;
      skipSpace();
    }
  }
  return true;
}

// ---------------------------------------------------------------- writing

class JsonLine {
 public:
  JsonLine& raw(std::string_view text) {
    out_.append(text);
    return *this;
  }
  JsonLine& key(std::string_view name) {
    if (!out_.empty() && out_.back() != '{' && out_.back() != '[') out_.push_back(',');
    return str(name).raw(":");
  }
  // The whole text, however long: each byte escapes to at most six
  // characters, so the room reserved always holds it.
  JsonLine& str(std::string_view text) {
    const std::size_t start = out_.size();
    out_.resize(start + 2 + 6 * text.size());
    ByteWriter writer(out_.data() + start, out_.size() - start);
    const bool written = static_cast<bool>(writeString(writer, text));
    out_.resize(start + (written ? writer.view().size() : 0));
    return written ? *this : raw("\"\"");
  }
  JsonLine& u64(std::uint64_t value) {
    char buffer[kNumberTextCapacity];
    return raw(formatU64(value, buffer));
  }
  JsonLine& i64(std::int64_t value) {
    char buffer[kNumberTextCapacity];
    return raw(formatI64(value, buffer));
  }
  JsonLine& f32(float value) {
    char buffer[kNumberTextCapacity];
    return raw(formatF32(value, buffer));
  }
  JsonLine& boolean(bool value) { return raw(value ? "true" : "false"); }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

}  // namespace teskar::probe
