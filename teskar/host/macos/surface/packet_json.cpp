#include "teskar/host/macos/surface/packet_json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory_resource>
#include <string>

#include "teskar/base/utf8.hpp"

namespace teskar {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Integer part, fraction and exponent of a number token already checked
// against the JSON grammar.
struct NumberParts {
  std::string_view integer;   // digits, without the sign
  std::string_view fraction;  // digits after '.', may be empty
  long exponent = 0;          // clamped to +-1,000,000
};

// For a token too large or too small for a double: whether its magnitude is
// at least 1 (so it overflows rather than underflows).
bool magnitudeAtLeastOne(const NumberParts& parts) {
  const auto first = parts.integer.find_first_not_of('0');
  if (first != std::string_view::npos) return static_cast<long>(parts.integer.size() - first) - 1 + parts.exponent >= 0;
  const auto leading = parts.fraction.find_first_not_of('0');
  if (leading == std::string_view::npos) return false;
  return -static_cast<long>(leading) - 1 + parts.exponent >= 0;
}

// One open array or object: its elements so far and, for an object, the key
// of the member whose value comes next. Everything lives in the packet's
// storage.
struct OpenContainer {
  explicit OpenContainer(std::pmr::memory_resource* storage, bool is_object)
      : object(is_object), items(storage), members(storage), key(storage) {}

  bool object = false;
  std::pmr::vector<PacketValue> items;
  std::pmr::vector<PacketMember> members;
  std::pmr::string key;
};

class Parser {
 public:
  Parser(std::string_view text, std::pmr::memory_resource* storage)
      : text_(text), storage_(storage), open_(storage) {}

  std::optional<PacketValue> run() {
    skipWhitespace();
    if (!at('{')) return std::nullopt;
    for (;;) {
      auto value = openOrScalar();
      if (failed_) return std::nullopt;
      if (!value) continue;  // a container opened: its first element comes next
      if (!complete(std::move(*value))) return std::nullopt;
      if (result_) break;
    }
    skipWhitespace();
    if (position_ != text_.size()) return std::nullopt;
    return std::move(result_);
  }

 private:
  bool at(char c) const { return position_ < text_.size() && text_[position_] == c; }

  void skipWhitespace() {
    while (position_ < text_.size()) {
      const char c = text_[position_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++position_;
    }
  }

  std::nullopt_t fail() {
    failed_ = true;
    return std::nullopt;
  }

  // Starts the next value. A scalar is returned whole; an empty container is
  // returned closed; a non-empty one is left open and nothing is returned.
  std::optional<PacketValue> openOrScalar() {
    skipWhitespace();
    if (position_ >= text_.size()) return fail();
    const char c = text_[position_];
    if (c != '{' && c != '[') return scalar();
    if (open_.size() >= kPacketJsonMaxDepth) return fail();
    ++position_;
    open_.emplace_back(storage_, c == '{');
    skipWhitespace();
    if (at(c == '{' ? '}' : ']')) {
      ++position_;
      return close();
    }
    if (c == '{' && !readKey()) return fail();
    return std::nullopt;
  }

  PacketValue close() {
    OpenContainer top = std::move(open_.back());
    open_.pop_back();
    return top.object ? PacketValue::storedRecord(std::move(top.members)) : PacketValue::storedArray(std::move(top.items));
  }

  // Hands a finished value to the container that holds it and closes every
  // container that ends after it. False on a syntax error.
  bool complete(PacketValue value) {
    for (;;) {
      if (open_.empty()) {
        result_ = std::move(value);
        return true;
      }
      auto& top = open_.back();
      if (top.object) {
        top.members.push_back({std::move(top.key), std::move(value)});
      } else {
        top.items.push_back(std::move(value));
      }
      skipWhitespace();
      if (at(',')) {
        ++position_;
        return !top.object || readKey();
      }
      if (!at(top.object ? '}' : ']')) return false;
      ++position_;
      value = close();
    }
  }

  // `"key" :` of the next member of the open object.
  bool readKey() {
    skipWhitespace();
    auto key = string();
    if (!key) return false;
    skipWhitespace();
    if (!at(':')) return false;
    ++position_;
    open_.back().key = std::move(*key);
    return true;
  }

  std::optional<PacketValue> scalar() {
    const char c = text_[position_];
    if (c == '"') {
      auto text = string();
      if (!text) return fail();
      return PacketValue::storedString(std::move(*text));
    }
    if (c == '-' || isDigit(c)) return number();
    if (word("true")) return PacketValue::boolean(true);
    if (word("false")) return PacketValue::boolean(false);
    if (word("null")) return PacketValue();
    return fail();
  }

  bool word(std::string_view literal) {
    if (text_.substr(position_, literal.size()) != literal) return false;
    position_ += literal.size();
    return true;
  }

  std::string_view digits() {
    const std::size_t start = position_;
    while (position_ < text_.size() && isDigit(text_[position_])) ++position_;
    return text_.substr(start, position_ - start);
  }

  std::optional<PacketValue> number() {
    const std::size_t start = position_;
    const bool negative = at('-');
    if (negative) ++position_;
    NumberParts parts;
    parts.integer = digits();
    if (parts.integer.empty() || (parts.integer.size() > 1 && parts.integer[0] == '0')) return fail();
    const bool has_fraction = at('.');
    if (has_fraction) {
      ++position_;
      parts.fraction = digits();
      if (parts.fraction.empty()) return fail();
    }
    const bool has_exponent = at('e') || at('E');
    if (has_exponent && !exponent(parts)) return fail();
    const std::string_view token = text_.substr(start, position_ - start);
    if (!negative && !has_fraction && !has_exponent) {
      std::uint64_t whole = 0;
      const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), whole);
      if (error == std::errc() && end == token.data() + token.size()) return PacketValue::exact(whole);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (end != token.data() + token.size()) return fail();
    if (error == std::errc::result_out_of_range) {
      value = magnitudeAtLeastOne(parts) ? HUGE_VAL : 0.0;
      if (negative) value = -value;
    } else if (error != std::errc()) {
      return fail();
    }
    return PacketValue::number(value);
  }

  bool exponent(NumberParts& parts) {
    ++position_;
    const bool negative = at('-');
    if (at('+') || at('-')) ++position_;
    const std::string_view value = digits();
    if (value.empty()) return false;
    constexpr long kClamp = 1'000'000;
    long magnitude = 0;
    for (char c : value) magnitude = std::min(kClamp, magnitude * 10 + (c - '0'));
    parts.exponent = negative ? -magnitude : magnitude;
    return true;
  }

  // A string literal with its escapes decoded; the position stands on its
  // opening quote. The text is valid UTF-8 already; escapes must not leave
  // half of a surrogate pair.
  std::optional<std::pmr::string> string() {
    if (!at('"')) return std::nullopt;
    ++position_;
    std::pmr::string out(storage_);
    for (;;) {
      std::size_t run = position_;
      while (run < text_.size() && text_[run] != '"' && text_[run] != '\\' &&
             static_cast<unsigned char>(text_[run]) >= 0x20) {
        ++run;
      }
      out.append(text_.substr(position_, run - position_));
      position_ = run;
      if (position_ >= text_.size() || static_cast<unsigned char>(text_[position_]) < 0x20) return std::nullopt;
      if (text_[position_++] == '"') return out;
      if (!escape(out)) return std::nullopt;
    }
  }

  // The escape after a backslash.
  bool escape(std::pmr::string& out) {
    if (position_ >= text_.size()) return false;
    const char c = text_[position_++];
    switch (c) {
      case '"':
      case '\\':
      case '/': out.push_back(c); return true;
      case 'b': out.push_back('\b'); return true;
      case 'f': out.push_back('\f'); return true;
      case 'n': out.push_back('\n'); return true;
      case 'r': out.push_back('\r'); return true;
      case 't': out.push_back('\t'); return true;
      case 'u': return unicodeEscape(out);
      default: return false;
    }
  }

  // Four hex digits after "\u"; -1 when they are not there.
  long hex4() {
    if (text_.size() - position_ < 4) return -1;
    long value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hexDigit(text_[position_ + i]);
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    position_ += 4;
    return value;
  }

  bool unicodeEscape(std::pmr::string& out) {
    const long first = hex4();
    if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF)) return false;
    char bytes[4];
    if (first < 0xD800 || first > 0xDBFF) {
      out.append(bytes, utf8Encode(static_cast<char32_t>(first), bytes));
      return true;
    }
    if (!word("\\u")) return false;
    const long second = hex4();
    if (second < 0xDC00 || second > 0xDFFF) return false;
    out.append(bytes, utf8Encode(static_cast<char32_t>(0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00)), bytes));
    return true;
  }

  std::string_view text_;
  std::pmr::memory_resource* storage_;
  std::size_t position_ = 0;
  std::pmr::vector<OpenContainer> open_;
  std::optional<PacketValue> result_;
  bool failed_ = false;
};

}  // namespace

std::optional<PacketValue> decodeJsonPacket(std::string_view text, std::pmr::memory_resource& storage) {
  if (!utf8Validate(text)) return std::nullopt;
  return Parser(text, &storage).run();
}

std::optional<PacketValue> decodeJsonPacket(std::string_view text) {
  return decodeJsonPacket(text, *std::pmr::new_delete_resource());
}

}  // namespace teskar
