#pragma once

// The in-memory form of a GPU-surface command packet: a tree of immutable,
// shared nodes (records keyed by strings, arrays, numbers, strings, true,
// false, null). Both packet decoders produce it; packet application and the
// painters read it.
//
// A value is a small handle. Strings, arrays and records live in shared,
// reference-counted nodes: copying a handle shares the node, and two handles
// of one node have the same identity(), so a reader can tell "the very same
// record" from an equal one. Nodes never change after they are built.
//
// Nodes come from a memory resource: the program's heap for the plain
// makers, or a surface's own packet storage (a pool whose blocks a node
// gives back when its last handle goes), so that decoding packet after
// packet of a view reuses the same memory instead of the heap.
//
// A number is either an exact unsigned 64-bit integer (binary ids, keys,
// generations and sizes; JSON integer literals that fit) or a double (every
// other number).
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace teskar {

enum class PacketKind : std::uint8_t { null_value, false_value, true_value, number, string, array, record };

struct PacketMember;

class PacketValue {
 public:
  PacketValue() = default;  // null

  static PacketValue boolean(bool value);
  static PacketValue exact(std::uint64_t value);
  static PacketValue number(double value);
  static PacketValue string(std::string text);
  static PacketValue array(std::vector<PacketValue> items);
  // Members are kept sorted by key bytes; of members with equal keys the
  // first one given is kept.
  static PacketValue record(std::vector<PacketMember> members);
  // The same, with the node taken from the resource of the string or list
  // given (which holds the text, elements or members themselves).
  static PacketValue storedString(std::pmr::string text);
  static PacketValue storedArray(std::pmr::vector<PacketValue> items);
  static PacketValue storedRecord(std::pmr::vector<PacketMember> members);

  PacketKind kind() const { return kind_; }
  bool isNumber() const { return kind_ == PacketKind::number; }
  bool isString() const { return kind_ == PacketKind::string; }
  bool isArray() const { return kind_ == PacketKind::array; }
  bool isRecord() const { return kind_ == PacketKind::record; }

  // Numbers: whether the value is held as an exact u64, that value (0 when
  // not), and the value as a double (a u64 rounded to the nearest double;
  // 0 for anything but a number).
  bool isExact() const { return kind_ == PacketKind::number && exact_; }
  std::uint64_t exactValue() const { return isExact() ? u64_ : 0; }
  double asDouble() const;

  // The string's bytes; empty for anything but a string.
  std::string_view text() const;
  // The array's elements; empty for anything but an array.
  std::span<const PacketValue> items() const;
  // The record's members in key order; empty for anything but a record.
  std::span<const PacketMember> members() const;
  // The member value under `key`; nullptr when absent or not a record.
  const PacketValue* find(std::string_view key) const;

  // The shared node of a string, array or record (nullptr for the others):
  // equal for copies of one value, different for separately built values.
  const void* identity() const;

 private:
  struct Node;
  std::shared_ptr<const Node> node_;
  union {
    std::uint64_t u64_ = 0;
    double f64_;
  };
  PacketKind kind_ = PacketKind::null_value;
  bool exact_ = false;
};

struct PacketMember {
  std::pmr::string key;
  PacketValue value;
};

// `value` itself when it is an array of at least `n` elements, else nullptr.
const PacketValue* TeskarPacketArray(const PacketValue* value, std::size_t n);

// A number read as a key, id, generation or image id: an exact u64, or a
// double that is integral, not negative and below 2^64. Anything else
// (absent, not a number, fractional, negative, too large, NaN) is none.
// Equal numbers give equal keys, so 5 and 5.0 are one key.
std::optional<std::uint64_t> packetKey(const PacketValue* value);

// Whether two values hold the same content: the same kinds, numbers held
// alike (exact or not) with equal values, equal strings, arrays and records
// member by member. Values nested deeper than kPacketEqualityDepth compare
// as different (nothing is allocated to walk them).
inline constexpr std::size_t kPacketEqualityDepth = 32;
bool packetValuesEqual(const PacketValue& a, const PacketValue& b);

// Appends the canonical JSON text of `value`: object keys in byte order, no
// spaces, exact integers in decimal, other numbers in the shared number text
// (integral values without a fraction), strings through the JSON string
// writer.
void appendCanonicalPacket(const PacketValue& value, std::string& out);

}  // namespace teskar
