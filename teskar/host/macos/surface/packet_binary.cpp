/*
 * Turns the little-endian binary form of a packet into a tree of PacketValue records.
 * decodeBinaryPacket checks the header and then runs the section readers in wire order over one
 * shared BinaryCursor, each reader taking its bytes and moving the position on. Failure is sticky:
 * once the cursor has failed, later reads yield nothing and `finish` returns no record, so readers
 * need not test after each field. A packet is accepted only if the last read ends exactly at the
 * last byte. Lists, records and decoded text are built in the cursor's storage, while fixed names
 * come from a shared table.
 */
#include "teskar/host/macos/surface/packet_binary.hpp"

#include <array>
#include <bit>
#include <string_view>

#include "teskar/base/utf8.hpp"

namespace teskar {
namespace {

using Members = std::pmr::vector<PacketMember>;

constexpr std::uint32_t kMagic = 0x50474B54;  // "TKGP" read as a little-endian u32

// Smallest encoded size of the elements behind each count, so that a count
// no packet of this length could hold fails before anything is reserved.
constexpr std::size_t kImageEntryBytes = 24;
// One kind byte, two u64 key parts and a u32 index: 1 + 16 + 4 = 21. These sizes must follow the
// readers; one that is too large would refuse valid packets.
constexpr std::size_t kImageActionEntryBytes = 21;
constexpr std::size_t kKeyBytes = 8;
// The 27 bytes are the fixed part of a command without sections: kind 1, section flags 1, bounds
// 16, opacity 4, stroke width 4, cap 1. With the key that makes 35.
constexpr std::size_t kKeyedCommandMinBytes = kKeyBytes + 27;
constexpr std::size_t kRectBytes = 16;
// A "close" element is the verb byte alone.
constexpr std::size_t kPathElementMinBytes = 1;
// An offset of 4 bytes and a colour of 16.
constexpr std::size_t kStopBytes = 20;
// Two floats and the length of an empty text, 4 bytes each.
constexpr std::size_t kLineMinBytes = 12;

// The position in this table is the byte in the packet, so reordering or inserting a name changes
// the meaning of existing packets. The same holds for the caps, image actions and verbs below.
constexpr std::array<std::string_view, 14> kCommandKinds = {
    "fill_rect_solid",   "fill_rect_gradient", "fill_rounded_rect_solid", "fill_rounded_rect_gradient",
    "stroke_rect_solid", "stroke_rect_gradient", "draw_line_solid",       "draw_line_gradient",
    "fill_path",         "stroke_path",        "draw_image",              "draw_text",
    "shadow",            "blur"};
constexpr std::array<std::string_view, 2> kCaps = {"butt", "round"};
constexpr std::array<std::string_view, 3> kImageActionKinds = {"upload", "retain", "evict"};

// The verb fixes the number of points, so no count is stored with them: a "cubic_to" takes 1 + 3 ×
// 8 = 25 bytes.
struct Verb {
  std::string_view name;
  std::size_t points;
};
constexpr std::array<Verb, 5> kVerbs = {{{"move_to", 1}, {"line_to", 1}, {"quad_to", 2}, {"cubic_to", 3}, {"close", 0}}};

// Section flags of a command record, in reading order.
enum SectionBit : std::uint8_t {
  // The values are single bits of one byte, so a command can carry several sections; the eight of
  // them use up that byte.
  kSectionId = 0x01,
  kSectionClip = 0x02,
  kSectionTransform = 0x04,
  kSectionShape = 0x08,
  kSectionPaint = 0x10,
  kSectionImage = 0x20,
  kSectionText = 0x40,
  kSectionEffect = 0x80,
};

constexpr std::uint8_t kFlagScissor = 0x01;
constexpr std::uint8_t kFlagDirtyRects = 0x02;

// Tests that the bytes are there but does not move the position; the caller does that after
// reading. A cursor that has failed stays failed, even for a request of zero bytes.
bool reserve(BinaryCursor& cursor, std::size_t bytes) {
  if (cursor.failed || cursor.remaining() < bytes) cursor.failed = true;
  return !cursor.failed;
}

// Gives 0 on a failed cursor. Since 0 is also a valid value, callers look at `failed`, not at the
// result.
template <class T>
T readLittleEndian(BinaryCursor& cursor) {
  if (!reserve(cursor, sizeof(T))) return 0;
  T value = 0;
  // Built byte by byte, so neither the alignment of the data nor the host's byte order matters: 54
  // 4B 47 50 gives 0x50474B54. The cast comes before the shift because a byte promoted to int
  // could not be shifted by up to 56 bits.
  for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(cursor.data[cursor.position + i]) << (8 * i);
  cursor.position += sizeof(T);
  return value;
}

// Names that the readers below pass as literals. One missing here still decodes through the
// fallback in `name`, only without sharing. "shadow" and "blur" are also command kinds; both
// entries carry the same text, so it does not matter which is found.
constexpr std::string_view kOtherNames[] = {
    "rect", "rounded_rect", "stroke_rect", "line", "path", "color", "linear_gradient", "shadow", "blur",
    "contain", "cover", "stretch", "nearest", "linear", "none", "word", "character", "start", "center", "end",
    "load", "clear", "patch"};

// Every name the decoder writes, as a record from each name to its string
// value, built once: decoded names share these nodes instead of allocating.
PacketValue nameTable() {
  std::vector<PacketMember> names;
  const auto add = [&](std::string_view text) { names.push_back({std::pmr::string(text), PacketValue::string(std::string(text))}); };
  for (const auto text : kCommandKinds) add(text);
  for (const auto text : kCaps) add(text);
  for (const auto text : kImageActionKinds) add(text);
  for (const auto& verb : kVerbs) add(verb.name);
  for (const auto text : kOtherNames) add(text);
  return PacketValue::record(std::move(names));
}

PacketValue name(std::string_view text) {
  // Built on the first call and kept for the life of the program. It must not use a packet's
  // storage, because the names outlive each single packet.
  static const PacketValue kNames = nameTable();
  const PacketValue* shared = kNames.find(text);
  return shared != nullptr ? *shared : PacketValue::string(std::string(text));
}

// An enumerated byte: the name at its index, or a failed cursor.
template <std::size_t N>
std::optional<PacketValue> readEnum(BinaryCursor& cursor, const std::array<std::string_view, N>& names) {
  const std::uint8_t index = TeskarBinaryReadU8(cursor);
  // A failed read gives index 0, which is a valid name, so the cursor is tested as well as the
  // range.
  if (cursor.failed || index >= N) {
    cursor.failed = true;
    return std::nullopt;
  }
  return name(names[index]);
}

// The bits are taken as an IEEE float unchanged, so 0x3F800000 is 1.0; NaN and infinity are not
// filtered out here.
std::optional<PacketValue> readF32(BinaryCursor& cursor) {
  const std::uint32_t bits = TeskarBinaryReadU32(cursor);
  if (cursor.failed) return std::nullopt;
  return PacketValue::number(std::bit_cast<float>(bits));
}

// Keys and ids use the full 64 bits. A double cannot hold a value such as 2^53 + 1, so they are
// kept as exact integers instead of numbers.
std::optional<PacketValue> readExactU64(BinaryCursor& cursor) {
  const std::uint64_t value = TeskarBinaryReadU64(cursor);
  if (cursor.failed) return std::nullopt;
  return PacketValue::exact(value);
}

std::optional<PacketValue> readExactU32(BinaryCursor& cursor) {
  const std::uint32_t value = TeskarBinaryReadU32(cursor);
  if (cursor.failed) return std::nullopt;
  return PacketValue::exact(value);
}

// A u32 count of elements of at least `element_bytes` each. The count must
// not exceed the bytes left (nor could that many elements fit in them).
std::uint32_t readCount(BinaryCursor& cursor, std::size_t element_bytes) {
  const std::uint32_t count = TeskarBinaryReadU32(cursor);
  // With 40 bytes left and elements of 16, a count of 2 needs 32 and passes, while 3 needs 48 and
  // fails. Callers reserve memory for the count, so this bound has to come first. Returning 0 on
  // failure makes their loops and reservations empty.
  if (cursor.failed || count > cursor.remaining() || count * element_bytes > cursor.remaining()) {
    cursor.failed = true;
    return 0;
  }
  return count;
}

// Adds a member whose read succeeded; a failed read has failed the cursor,
// which `finish` reports for the whole record.
void put(Members& members, std::string_view key, std::optional<PacketValue> value) {
  // The key text takes the allocator of the list, which places it in the packet's storage with the
  // rest. The value is normally read while the arguments of this call are evaluated, so the order
  // of `put` calls in a reader is the order of fields in the packet.
  if (value) members.push_back({std::pmr::string(key, members.get_allocator()), std::move(*value)});
}

// Moves the members out, so the list must not be used after this call.
std::optional<PacketValue> finish(const BinaryCursor& cursor, Members& members) {
  if (cursor.failed) return std::nullopt;
  return PacketValue::storedRecord(std::move(members));
}

// `count` elements read by `readOne`; stops at the first failure.
template <class ReadOne>
std::optional<PacketValue> readList(BinaryCursor& cursor, std::uint32_t count, ReadOne readOne) {
  std::pmr::vector<PacketValue> items(cursor.storage);
  // The count was checked against the remaining bytes by the callers that read it from the packet,
  // or is a small fixed number; a damaged count cannot ask for a huge block.
  items.reserve(count);
  for (std::uint32_t i = 0; i < count && !cursor.failed; ++i) {
    auto item = readOne(cursor);
    if (!item) break;
    items.push_back(std::move(*item));
  }
  // A list cut short is dropped whole, never returned with fewer elements. A count of 0 is no
  // failure and gives an empty array.
  if (cursor.failed) return std::nullopt;
  return PacketValue::storedArray(std::move(items));
}

std::optional<PacketValue> readCountedList(BinaryCursor& cursor, std::size_t element_bytes,
                                           std::optional<PacketValue> (*readOne)(BinaryCursor&)) {
  const std::uint32_t count = readCount(cursor, element_bytes);
  if (cursor.failed) return std::nullopt;
  return readList(cursor, count, readOne);
}

// Four floats in a row; the readers below also use this for colours, clips and radii with four
// values.
std::optional<PacketValue> readRect(BinaryCursor& cursor) { return TeskarBinaryReadF32Array(cursor, 4); }
std::optional<PacketValue> readPoint(BinaryCursor& cursor) { return TeskarBinaryReadF32Array(cursor, 2); }

std::optional<PacketValue> readPathElement(BinaryCursor& cursor) {
  const std::uint8_t verb = TeskarBinaryReadU8(cursor);
  if (cursor.failed || verb >= kVerbs.size()) {
    cursor.failed = true;
    return std::nullopt;
  }
  Members members(cursor.storage);
  // The name is added before the points are read, but the verb was already tested, so the index is
  // within the table. For "close" the points become an empty array instead of a missing member.
  put(members, "verb", name(kVerbs[verb].name));
  put(members, "points", readList(cursor, kVerbs[verb].points, readPoint));
  return finish(cursor, members);
}

// Kinds start at 1. Byte 0 and a failed read, which also gives 0, both end in the default branch
// and fail the cursor.
std::optional<PacketValue> readShape(BinaryCursor& cursor) {
  const std::uint8_t kind = TeskarBinaryReadU8(cursor);
  Members members(cursor.storage);
  switch (kind) {
    case 1:
      put(members, "kind", name("rect"));
      put(members, "rect", readRect(cursor));
      break;
    case 2:
      put(members, "kind", name("rounded_rect"));
      put(members, "rect", readRect(cursor));
      put(members, "radius", readRect(cursor));
      break;
    case 3:
      put(members, "kind", name("stroke_rect"));
      put(members, "rect", readRect(cursor));
      put(members, "radius", readRect(cursor));
      put(members, "width", readF32(cursor));
      break;
    case 4:
      put(members, "kind", name("line"));
      put(members, "from", readPoint(cursor));
      put(members, "to", readPoint(cursor));
      put(members, "width", readF32(cursor));
      break;
    case 5:
      put(members, "kind", name("path"));
      put(members, "path", readCountedList(cursor, kPathElementMinBytes, readPathElement));
      break;
    default: cursor.failed = true;
  }
  return finish(cursor, members);
}

// Must take exactly the 20 bytes of kStopBytes, by which readPaint checks the count of stops.
std::optional<PacketValue> readStop(BinaryCursor& cursor) {
  Members members(cursor.storage);
  put(members, "offset", readF32(cursor));
  put(members, "color", readRect(cursor));
  return finish(cursor, members);
}

std::optional<PacketValue> readPaint(BinaryCursor& cursor) {
  const std::uint8_t kind = TeskarBinaryReadU8(cursor);
  Members members(cursor.storage);
  switch (kind) {
    case 1:
      put(members, "kind", name("color"));
      put(members, "color", readRect(cursor));
      break;
    case 2:
      put(members, "kind", name("linear_gradient"));
      put(members, "start", readPoint(cursor));
      put(members, "end", readPoint(cursor));
      put(members, "stops", readCountedList(cursor, kStopBytes, readStop));
      break;
    default: cursor.failed = true;
  }
  return finish(cursor, members);
}

// Unlike the names read by readEnum, an unknown byte here does not fail the packet but falls back:
// fit 7 becomes "stretch", sampling 7 "linear", wrap 7 "word" and align 7 "start".
std::string_view fitName(std::uint8_t fit) { return fit == 1 ? "contain" : fit == 2 ? "cover" : "stretch"; }
std::string_view samplingName(std::uint8_t sampling) { return sampling == 0 ? "nearest" : "linear"; }
std::string_view wrapName(std::uint8_t wrap) { return wrap == 0 ? "none" : wrap == 2 ? "character" : "word"; }
std::string_view alignName(std::uint8_t align) { return align == 1 ? "center" : align == 2 ? "end" : "start"; }

std::optional<PacketValue> readImage(BinaryCursor& cursor) {
  Members members(cursor.storage);
  put(members, "image", readExactU64(cursor));
  // A presence byte: zero means that no rectangle follows and the record has no "src" member,
  // which differs from a rectangle of zeros.
  if (TeskarBinaryReadU8(cursor) != 0) put(members, "src", readRect(cursor));
  put(members, "dst", readRect(cursor));
  put(members, "opacity", readF32(cursor));
  const std::uint8_t fit = TeskarBinaryReadU8(cursor);
  const std::uint8_t sampling = TeskarBinaryReadU8(cursor);
  put(members, "fit", name(fitName(fit)));
  put(members, "sampling", name(samplingName(sampling)));
  put(members, "radius", readRect(cursor));
  return finish(cursor, members);
}

std::optional<PacketValue> readLine(BinaryCursor& cursor) {
  Members members(cursor.storage);
  put(members, "x", readF32(cursor));
  put(members, "baseline", readF32(cursor));
  put(members, "text", TeskarBinaryReadString(cursor));
  return finish(cursor, members);
}

std::optional<PacketValue> readLayout(BinaryCursor& cursor) {
  Members members(cursor.storage);
  put(members, "maxWidth", readF32(cursor));
  put(members, "lineHeight", readF32(cursor));
  const std::uint8_t wrap = TeskarBinaryReadU8(cursor);
  const std::uint8_t align = TeskarBinaryReadU8(cursor);
  put(members, "wrap", name(wrapName(wrap)));
  put(members, "align", name(alignName(align)));
  return finish(cursor, members);
}

std::optional<PacketValue> readText(BinaryCursor& cursor) {
  Members members(cursor.storage);
  put(members, "font", readExactU64(cursor));
  put(members, "size", readF32(cursor));
  put(members, "origin", readPoint(cursor));
  put(members, "color", readRect(cursor));
  put(members, "text", TeskarBinaryReadString(cursor));
  // The flag for lines exists only behind a layout. Text without a layout ends with one zero byte;
  // text with a layout but no lines has a 1, the layout and then a 0. Reading the second flag
  // regardless would shift what follows by one byte.
  if (TeskarBinaryReadU8(cursor) != 0) {
    put(members, "layout", readLayout(cursor));
    if (TeskarBinaryReadU8(cursor) != 0) put(members, "lines", readCountedList(cursor, kLineMinBytes, readLine));
  }
  return finish(cursor, members);
}

// "radius" has a different shape in each kind: four floats for a shadow, a single one for a blur.
std::optional<PacketValue> readEffect(BinaryCursor& cursor) {
  const std::uint8_t kind = TeskarBinaryReadU8(cursor);
  Members members(cursor.storage);
  switch (kind) {
    case 1:
      put(members, "kind", name("shadow"));
      put(members, "rect", readRect(cursor));
      put(members, "radius", readRect(cursor));
      put(members, "offset", readPoint(cursor));
      put(members, "blur", readF32(cursor));
      put(members, "spread", readF32(cursor));
      put(members, "color", readRect(cursor));
      break;
    case 2:
      put(members, "kind", name("blur"));
      put(members, "rect", readRect(cursor));
      put(members, "radius", readF32(cursor));
      break;
    default: cursor.failed = true;
  }
  return finish(cursor, members);
}

// Ties a flag bit to the member it adds and the function that reads it, so a section is described
// in one place.
struct Section {
  std::uint8_t bit;
  std::string_view key;
  std::optional<PacketValue> (*read)(BinaryCursor&);
};

std::optional<PacketValue> readTransform(BinaryCursor& cursor) { return TeskarBinaryReadF32Array(cursor, 6); }

// The order of the entries is the order of the sections in the packet, lowest bit first. Flags
// 0x18 mean a shape followed by a paint.
constexpr std::array<Section, 8> kSections = {{
    {kSectionId, "id", readExactU64},
    {kSectionClip, "clip", readRect},
    {kSectionTransform, "transform", readTransform},
    {kSectionShape, "shape", readShape},
    {kSectionPaint, "paint", readPaint},
    {kSectionImage, "image", readImage},
    {kSectionText, "text", readText},
    {kSectionEffect, "effect", readEffect},
}};

// Carries the identity and size of an image but no pixels, so an upload that names this record
// depends on the image being in the host store.
std::optional<PacketValue> readImageRecord(BinaryCursor& cursor) {
  Members members(cursor.storage);
  put(members, "imageId", readExactU64(cursor));
  put(members, "fingerprint", readExactU64(cursor));
  put(members, "width", readExactU32(cursor));
  put(members, "height", readExactU32(cursor));
  return finish(cursor, members);
}

// Index 0 is the first image, so absence needs a value of its own; with it the member is left out.
constexpr std::uint32_t kNoImageIndex = 0xFFFFFFFF;

std::optional<PacketValue> readImageAction(BinaryCursor& cursor) {
  Members members(cursor.storage);
  put(members, "kind", readEnum(cursor, kImageActionKinds));
  Members key(cursor.storage);
  put(key, "imageId", readExactU64(cursor));
  put(key, "fingerprint", readExactU64(cursor));
  // The key is a record inside the action. If reading it fails, the cursor has failed too, and the
  // `finish` at the end drops the whole action.
  put(members, "key", finish(cursor, key));
  const std::uint32_t index = TeskarBinaryReadU32(cursor);
  if (index != kNoImageIndex) put(members, "imageIndex", PacketValue::exact(index));
  return finish(cursor, members);
}

// At least 35 bytes: the key and the fixed part of a command, as counted by kKeyedCommandMinBytes.
std::optional<PacketValue> readUpsert(BinaryCursor& cursor) {
  Members members(cursor.storage);
  put(members, "key", readExactU64(cursor));
  put(members, "command", TeskarBinaryReadCommand(cursor));
  return finish(cursor, members);
}

// The three lists are written even when empty, since a patch lacking one of its arrays is refused
// when applied. They have to be read in this order, as nothing in the packet labels them.
void readPatch(BinaryCursor& cursor, Members& packet) {
  put(packet, "patchEvicts", readCountedList(cursor, kKeyBytes, readExactU64));
  put(packet, "patchUpserts", readCountedList(cursor, kKeyedCommandMinBytes, readUpsert));
  put(packet, "patchOrder", readCountedList(cursor, kKeyBytes, readExactU64));
}

// The packet stores key and command in pairs; the record holds them as two parallel arrays in
// which equal positions belong together.
void readCommands(BinaryCursor& cursor, Members& packet) {
  const std::uint32_t count = readCount(cursor, kKeyedCommandMinBytes);
  std::pmr::vector<PacketValue> keys(cursor.storage);
  std::pmr::vector<PacketValue> commands(cursor.storage);
  keys.reserve(count);
  commands.reserve(count);
  for (std::uint32_t i = 0; i < count && !cursor.failed; ++i) {
    auto key = readExactU64(cursor);
    auto command = TeskarBinaryReadCommand(cursor);
    // Leaves before either array grows, so the two never differ in length.
    if (!key || !command) break;
    keys.push_back(std::move(*key));
    commands.push_back(std::move(*command));
  }
  // On failure neither array is added; the caller sees the failed cursor and gives up the packet.
  if (cursor.failed) return;
  put(packet, "commandKeys", PacketValue::storedArray(std::move(keys)));
  put(packet, "commands", PacketValue::storedArray(std::move(commands)));
}

void readDirtyRects(BinaryCursor& cursor, Members& packet) {
  const std::uint32_t count = readCount(cursor, kRectBytes);
  // No rectangles at all is expressed by a cleared flag, so a count of 0 here is an error, as is
  // one above the limit.
  if (count < 1 || count > kMaxPacketDirtyRects) cursor.failed = true;
  if (cursor.failed) return;
  put(packet, "dirtyRects", readList(cursor, count, readRect));
}

// The index is the load action byte: 1 "load", 2 "clear", 3 "patch". Position 0 is a filler, and
// decodeBinaryPacket refuses that byte. kLoadActionPatch has to match the position of "patch".
constexpr std::array<std::string_view, 4> kLoadActions = {"", "load", "clear", "patch"};
constexpr std::uint8_t kLoadActionPatch = 3;

}  // namespace

std::uint8_t TeskarBinaryReadU8(BinaryCursor& cursor) { return readLittleEndian<std::uint8_t>(cursor); }
std::uint32_t TeskarBinaryReadU32(BinaryCursor& cursor) { return readLittleEndian<std::uint32_t>(cursor); }
std::uint64_t TeskarBinaryReadU64(BinaryCursor& cursor) { return readLittleEndian<std::uint64_t>(cursor); }

std::optional<PacketValue> TeskarBinaryReadF32Array(BinaryCursor& cursor, std::size_t n) {
  // Dividing the remaining bytes avoids the overflow that n × 4 could have. With 15 bytes left, 15
  // / 4 = 3, so four floats are refused before the first is read.
  if (n > cursor.remaining() / 4) cursor.failed = true;
  return readList(cursor, static_cast<std::uint32_t>(cursor.failed ? 0 : n), readF32);
}

std::optional<PacketValue> TeskarBinaryReadString(BinaryCursor& cursor) {
  const std::uint32_t length = TeskarBinaryReadU32(cursor);
  // The length is untrusted until this test; only then may a view of that many bytes be formed.
  if (!reserve(cursor, length)) return std::nullopt;
  const std::string_view bytes(reinterpret_cast<const char*>(cursor.data + cursor.position), length);
  // Text that is not valid UTF-8 refuses the whole packet, so code that uses the decoded strings
  // can rely on the encoding.
  if (!utf8Validate(bytes)) {
    cursor.failed = true;
    return std::nullopt;
  }
  cursor.position += length;
  // Copies the bytes, so the string does not depend on the input buffer after decoding.
  return PacketValue::storedString(std::pmr::string(bytes, cursor.storage));
}

std::optional<PacketValue> TeskarBinaryReadCommand(BinaryCursor& cursor) {
  Members members(cursor.storage);
  put(members, "kind", readEnum(cursor, kCommandKinds));
  // The flags come early but the sections themselves only after the cap byte, so the flags are
  // held until then.
  const std::uint8_t sections = TeskarBinaryReadU8(cursor);
  put(members, "bounds", readRect(cursor));
  put(members, "opacity", readF32(cursor));
  put(members, "strokeWidth", readF32(cursor));
  put(members, "cap", readEnum(cursor, kCaps));
  for (const auto& section : kSections) {
    // Sections are not compared with the kind: a "draw_text" command without a text section still
    // decodes, only without that member. An unset bit takes no bytes.
    if ((sections & section.bit) != 0 && !cursor.failed) put(members, section.key, section.read(cursor));
  }
  return finish(cursor, members);
}

std::optional<PacketValue> decodeBinaryPacket(std::span<const std::uint8_t> bytes) {
  // For callers without storage of their own: the nodes come from the ordinary heap.
  return decodeBinaryPacket(bytes, *std::pmr::new_delete_resource());
}

// The tree is built in memory from `storage`, which therefore has to stay alive as long as the
// returned packet is used.
std::optional<PacketValue> decodeBinaryPacket(std::span<const std::uint8_t> bytes, std::pmr::memory_resource& storage) {
  BinaryCursor cursor{bytes.data(), bytes.size(), 0, false, &storage};
  // The fixed fields read next take 4 + 1 + 1 + 1 + 1 + 8 = 16 bytes.
  if (bytes.size() < kBinaryPacketHeaderBytes) return std::nullopt;
  const std::uint32_t magic = TeskarBinaryReadU32(cursor);
  const std::uint8_t version = TeskarBinaryReadU8(cursor);
  const std::uint8_t load_action = TeskarBinaryReadU8(cursor);
  const std::uint8_t flags = TeskarBinaryReadU8(cursor);
  // The byte is skipped without a test, but it must be read so that the generation starts at the
  // right place.
  TeskarBinaryReadU8(cursor);  // reserved
  const std::uint64_t generation = TeskarBinaryReadU64(cursor);
  // The action byte is used as an index into kLoadActions below, so its range has to be settled
  // here.
  if (magic != kMagic || version != kBinaryPacketVersion || load_action < 1 || load_action >= kLoadActions.size()) {
    return std::nullopt;
  }
  // Dirty rectangles are given only together with a scissor: flags 2 alone are refused, flags 3
  // are accepted.
  if ((flags & kFlagDirtyRects) != 0 && (flags & kFlagScissor) == 0) return std::nullopt;

  Members packet(cursor.storage);
  put(packet, "loadAction", name(kLoadActions[load_action]));
  put(packet, "generation", PacketValue::exact(generation));
  if ((flags & kFlagScissor) != 0) put(packet, "scissorBounds", readRect(cursor));
  if ((flags & kFlagDirtyRects) != 0) readDirtyRects(cursor, packet);
  put(packet, "images", readCountedList(cursor, kImageEntryBytes, readImageRecord));
  put(packet, "imageActions", readCountedList(cursor, kImageActionEntryBytes, readImageAction));
  // A patch holds changes to the retained set instead of a full command list, so a packet has
  // either the three patch arrays or the keys and commands, not both.
  if (load_action == kLoadActionPatch) {
    readPatch(cursor, packet);
  } else {
    readCommands(cursor, packet);
  }
  // Bytes left over count as an error too, because they mean that a count or flag did not match
  // the data. This one test also catches failures in the readers above, whose results were not
  // looked at one by one.
  if (cursor.failed || cursor.position != cursor.length) return std::nullopt;
  return PacketValue::storedRecord(std::move(packet));
}

}  // namespace teskar
