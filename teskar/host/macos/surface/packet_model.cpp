/*
 * Builds the values of a packet tree and reads, compares and writes them. Null, booleans and
 * numbers sit inside the value itself, while strings, arrays and records sit in a shared constant
 * node allocated from the same memory resource as their content. Records are sorted by key and rid
 * of duplicates before their node is made, and the rest leans on that: find searches by halves,
 * equality pairs members by index, and canonical text comes out in key order. Equality and the
 * writer walk the tree with explicit stacks instead of recursion.
 */
#include "teskar/host/macos/surface/packet_model.hpp"

#include <algorithm>
#include <numeric>
#include <variant>

#include "teskar/base/json_string.hpp"
#include "teskar/base/number_text.hpp"

namespace teskar {

// The alternative held must match the kind of the value that owns the node: the accessors check
// the kind and then call std::get, which throws on a mismatch.
struct PacketValue::Node {
  std::variant<std::pmr::string, std::pmr::vector<PacketValue>, std::pmr::vector<PacketMember>> content;
};

// Arrays and records hold their values inline, so growth here is paid once per element.
static_assert(sizeof(PacketValue) <= 32);

PacketValue PacketValue::boolean(bool value) {
  PacketValue out;
  out.kind_ = value ? PacketKind::true_value : PacketKind::false_value;
  return out;
}

PacketValue PacketValue::exact(std::uint64_t value) {
  PacketValue out;
  out.kind_ = PacketKind::number;
  out.exact_ = true;
  out.u64_ = value;
  return out;
}

PacketValue PacketValue::number(double value) {
  PacketValue out;
  out.kind_ = PacketKind::number;
  out.f64_ = value;
  return out;
}

namespace {

// Members of a record this long or shorter are sorted in place, by insertion.
constexpr std::size_t kInsertionSortMembers = 32;

// Longer lists: their places are sorted by key and then by place, in the
// record's own memory, and the members moved into that order.
void sortLongMembers(std::pmr::vector<PacketMember>& members) {
  std::pmr::vector<std::size_t> order(members.size(), members.get_allocator().resource());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&members](std::size_t a, std::size_t b) {
    // std::sort does not keep equal elements in order, so the place breaks ties; the first given
    // of equal keys must come first for the later removal to keep it.
    const int by_key = members[a].key.compare(members[b].key);
    return by_key != 0 ? by_key < 0 : a < b;
  });
  // Using the members' own allocator lets the assignment below take over the buffer instead of
  // moving the members one by one.
  std::pmr::vector<PacketMember> sorted(members.get_allocator());
  sorted.reserve(members.size());
  for (const std::size_t i : order) sorted.push_back(std::move(members[i]));
  members = std::move(sorted);
}

// Sorts members by key, of equal keys the first given first, and keeps
// only that one. Already sorted members (the common case) cost one pass;
// short lists are sorted without any allocation.
void sortMembers(std::pmr::vector<PacketMember>& members) {
  const auto byKey = [](const PacketMember& a, const PacketMember& b) { return a.key < b.key; };
  const auto sameKey = [](const PacketMember& a, const PacketMember& b) { return a.key == b.key; };
  if (!std::is_sorted(members.begin(), members.end(), byKey)) {
    if (members.size() <= kInsertionSortMembers) {
      for (std::size_t i = 1; i < members.size(); ++i) {
        // The comparison is strict, so equal keys are not swapped past each other. For b=1, a=3,
        // b=2 the result is a=3, b=1, b=2, and the erase below then drops b=2.
        for (std::size_t j = i; j > 0 && byKey(members[j], members[j - 1]); --j) std::swap(members[j], members[j - 1]);
      }
    } else {
      sortLongMembers(members);
    }
  }
  // std::unique compares neighbours, so this needs the sorted order. It also runs for lists that
  // came in sorted, since is_sorted lets equal neighbours pass.
  members.erase(std::unique(members.begin(), members.end(), sameKey), members.end());
}

template <class Content>
std::pmr::memory_resource* resourceOf(const Content& content) {
  return content.get_allocator().resource();
}

}  // namespace

// The text is copied into the default memory resource; storedString keeps the resource its
// argument came with.
PacketValue PacketValue::string(std::string text) { return storedString(std::pmr::string(text)); }

PacketValue PacketValue::array(std::vector<PacketValue> items) {
  return storedArray(std::pmr::vector<PacketValue>(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end())));
}

PacketValue PacketValue::record(std::vector<PacketMember> members) {
  return storedRecord(
      std::pmr::vector<PacketMember>(std::make_move_iterator(members.begin()), std::make_move_iterator(members.end())));
}

PacketValue PacketValue::storedString(std::pmr::string text) {
  PacketValue out;
  out.kind_ = PacketKind::string;
  // The node is allocated where the text already lives, so that resource must outlive every value
  // sharing the node.
  std::pmr::polymorphic_allocator<Node> allocator(resourceOf(text));
  out.node_ = std::allocate_shared<const Node>(allocator, Node{std::move(text)});
  return out;
}

PacketValue PacketValue::storedArray(std::pmr::vector<PacketValue> items) {
  PacketValue out;
  out.kind_ = PacketKind::array;
  std::pmr::polymorphic_allocator<Node> allocator(resourceOf(items));
  out.node_ = std::allocate_shared<const Node>(allocator, Node{std::move(items)});
  return out;
}

PacketValue PacketValue::storedRecord(std::pmr::vector<PacketMember> members) {
  // This must happen before the members go into the node, which is constant from then on.
  sortMembers(members);
  PacketValue out;
  out.kind_ = PacketKind::record;
  std::pmr::polymorphic_allocator<Node> allocator(resourceOf(members));
  out.node_ = std::allocate_shared<const Node>(allocator, Node{std::move(members)});
  return out;
}

double PacketValue::asDouble() const {
  if (kind_ != PacketKind::number) return 0;
  // Exact integers above 2^53 may round here: 18446744073709551615 becomes 2^64. Code that needs
  // all digits reads exactValue instead.
  return exact_ ? static_cast<double>(u64_) : f64_;
}

std::string_view PacketValue::text() const {
  // Another kind gives an empty view rather than an error. A view of real text points into the
  // node and is good only while some value still holds that node.
  if (kind_ != PacketKind::string) return {};
  return std::get<std::pmr::string>(node_->content);
}

std::span<const PacketValue> PacketValue::items() const {
  if (kind_ != PacketKind::array) return {};
  return std::get<std::pmr::vector<PacketValue>>(node_->content);
}

std::span<const PacketMember> PacketValue::members() const {
  if (kind_ != PacketKind::record) return {};
  return std::get<std::pmr::vector<PacketMember>>(node_->content);
}

const PacketValue* PacketValue::find(std::string_view key) const {
  const auto all = members();
  const auto at = std::lower_bound(all.begin(), all.end(), key,
                                   [](const PacketMember& member, std::string_view k) { return member.key < k; });
  // lower_bound stops at the first key not less than the one sought, which may be a larger key or
  // the end. A value that is not a record has no members and so ends here too.
  if (at == all.end() || at->key != key) return nullptr;
  return &at->value;
}

// Null for values without a node, such as numbers, so equal identities mean shared content only
// when both values are strings, arrays or records.
const void* PacketValue::identity() const { return node_.get(); }

const PacketValue* TeskarPacketArray(const PacketValue* value, std::size_t n) {
  // A longer array passes, so callers may index items 0 to n-1 after a non-null result but must
  // not take n as the size.
  if (value == nullptr || !value->isArray() || value->items().size() < n) return nullptr;
  return value;
}

std::optional<std::uint64_t> packetKey(const PacketValue* value) {
  if (value == nullptr || !value->isNumber()) return std::nullopt;
  if (value->isExact()) return value->exactValue();
  // Doubles with a whole value give the same key as the exact integer: 5.0 yields 5, and -0.0
  // yields 0.
  const double number = value->asDouble();
  // 2^64 is exact as a double; NaN fails every comparison.
  if (!(number >= 0 && number < 18446744073709551616.0)) return std::nullopt;
  // The range check has to come first, because converting a double outside the target's range is
  // undefined. The conversion drops any fraction, which the comparison back exposes: 0.5 becomes 0
  // and is refused.
  const auto whole = static_cast<std::uint64_t>(number);
  if (static_cast<double>(whole) != number) return std::nullopt;
  return whole;
}

namespace {

bool scalarsEqual(const PacketValue& a, const PacketValue& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case PacketKind::number:
      // An exact 5 and a double 5.0 are unequal here although packetKey maps both to 5. Comparing
      // the integers as well tells apart neighbours such as 2^53 and 2^53+1, which round to one
      // double.
      return a.isExact() == b.isExact() && a.exactValue() == b.exactValue() && a.asDouble() == b.asDouble();
    case PacketKind::string:
      return a.text() == b.text();
    case PacketKind::array:
      // Only the counts are compared for arrays and records; packetValuesEqual goes through the
      // elements.
      return a.items().size() == b.items().size();
    case PacketKind::record:
      return a.members().size() == b.members().size();
    default:
      return true;
  }
}

// One pair of open arrays or records being compared, and the index of their
// next elements.
struct OpenPair {
  const PacketValue* a;
  const PacketValue* b;
  std::size_t next;
};

}  // namespace

// Walks both trees with a fixed stack of its own.
bool packetValuesEqual(const PacketValue& a, const PacketValue& b) {
  if (!scalarsEqual(a, b)) return false;
  if (!a.isArray() && !a.isRecord()) return true;
  // Both are containers here and so have nodes; a shared node means equal content without a walk.
  if (a.identity() == b.identity()) return true;
  OpenPair open[kPacketEqualityDepth];
  std::size_t depth = 0;
  open[depth++] = {&a, &b, 0};
  while (depth > 0) {
    OpenPair& top = open[depth - 1];
    const bool array = top.a->isArray();
    // Looking at one side is enough, since scalarsEqual found the counts equal before the pair was
    // opened.
    if (top.next == (array ? top.a->items().size() : top.a->members().size())) {
      --depth;
      continue;
    }
    // The index moves on before any child is opened, so the walk resumes at the next element once
    // that child is done.
    const std::size_t i = top.next++;
    const PacketValue* x = nullptr;
    const PacketValue* y = nullptr;
    if (array) {
      x = &top.a->items()[i];
      y = &top.b->items()[i];
    } else {
      const PacketMember& mx = top.a->members()[i];
      const PacketMember& my = top.b->members()[i];
      // Pairing by index works because both records are sorted and free of duplicate keys.
      if (mx.key != my.key) return false;
      x = &mx.value;
      y = &my.value;
    }
    if (!scalarsEqual(*x, *y)) return false;
    if ((!x->isArray() && !x->isRecord()) || x->identity() == y->identity()) continue;
    // Trees nested deeper than the stack holds count as different, even with the same content,
    // unless a shared node ends the descent earlier.
    if (depth == kPacketEqualityDepth) return false;
    open[depth++] = {x, y, 0};
  }
  return true;
}

namespace {

void appendString(std::string_view text, std::string& out) {
  char scratch[6];
  out.push_back('"');
  for (char c : text) {
    // The cast keeps bytes of 0x80 and above from turning negative where char is signed. An empty
    // result means the byte is copied as it is.
    const auto escape = jsonEscapeFor(static_cast<unsigned char>(c), scratch);
    if (escape.empty()) {
      out.push_back(c);
    } else {
      out.append(escape);
    }
  }
  out.push_back('"');
}

void appendScalar(const PacketValue& value, std::string& out) {
  char number[kNumberTextCapacity];
  switch (value.kind()) {
    case PacketKind::null_value: out.append("null"); break;
    case PacketKind::false_value: out.append("false"); break;
    case PacketKind::true_value: out.append("true"); break;
    case PacketKind::number:
      // Exact integers are written from their 64 bits, because a detour through double would lose
      // digits of large ones.
      out.append(value.isExact() ? formatU64(value.exactValue(), number) : formatF64(value.asDouble(), number));
      break;
    case PacketKind::string: appendString(value.text(), out); break;
    case PacketKind::array:
    case PacketKind::record: break;
  }
}

// One open array or record of the writer: the container and the index of
// its next element.
struct OpenContainer {
  const PacketValue* value;
  std::size_t next;
};

std::size_t childCount(const PacketValue& value) {
  return value.isArray() ? value.items().size() : value.members().size();
}

}  // namespace

// Walks the tree with its own stack, so the depth of the input costs no
// machine stack.
void appendCanonicalPacket(const PacketValue& root, std::string& out) {
  std::vector<OpenContainer> open;
  // The value to write next, or null when the innermost open container should go on. For
  // {"a":[1,2]} it is the record, the array, 1 and then 2, with null in between while brackets are
  // closed.
  const PacketValue* pending = &root;
  for (;;) {
    if (pending != nullptr) {
      if (pending->isArray() || pending->isRecord()) {
        out.push_back(pending->isArray() ? '[' : '{');
        open.push_back({pending, 0});
      } else {
        appendScalar(*pending, out);
      }
      pending = nullptr;
    }
    // Reached with nothing open after a scalar root or once the root container has been closed.
    if (open.empty()) return;
    auto& top = open.back();
    if (top.next == childCount(*top.value)) {
      out.push_back(top.value->isArray() ? ']' : '}');
      open.pop_back();
      continue;
    }
    if (top.next > 0) out.push_back(',');
    if (top.value->isArray()) {
      pending = &top.value->items()[top.next];
    } else {
      const auto& member = top.value->members()[top.next];
      appendString(member.key, out);
      out.push_back(':');
      pending = &member.value;
    }
    // This has to be done before the next round, where opening the pending child may grow the
    // vector and leave top dangling.
    ++top.next;
  }
}

}  // namespace teskar
