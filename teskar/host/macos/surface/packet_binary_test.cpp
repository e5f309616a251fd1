/*
 * Checks the binary packet decoder by building packets field by field, decoding them and comparing
 * the result with the decoded JSON form of the same packet. Both sides go through canonicalOf,
 * which turns a model into text and a refusal into "refused", so models are compared as strings.
 * The refusal cases start from one fixture that decodes, copy its bytes and change one place per
 * case, which ties a refusal to that change. The command cases wrap a single command in the same
 * minimal packet. The cursor cases call the read functions directly to check the state a failed
 * read leaves behind.
 */
#include "teskar/host/macos/surface/packet_binary.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "teskar/host/macos/surface/packet_json.hpp"
#include "teskar/host/macos/surface/packet_test_encoder.hpp"

namespace teskar {
namespace {

using packet_test::canonicalOf;
using packet_test::Encoder;

// The order of members does not affect a comparison: the canonical text lists them alphabetically,
// while the JSON inputs begin with loadAction.
std::string decodeBinary(const Encoder& encoder) { return canonicalOf(decodeBinaryPacket(encoder.span())); }
std::string decodeJson(std::string_view text) { return canonicalOf(decodeJsonPacket(text)); }

// Pairs of digits are taken at fixed steps, so the text must have no separators; an odd digit at
// the end is dropped.
std::vector<std::uint8_t> fromHex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  // Comparing i + 1 with the size keeps the pair inside the text and avoids the unsigned wrap that
  // size() - 1 would give for an empty one.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

TEST(BinaryPacket, TheSmallestPacketIsAnEmptyClear) {
  // Magic, version 4, load action 2, two zero bytes and an 8-byte generation fill the 16-byte
  // header. Three u32 counts of zero follow, for images, image actions and commands: 16 + 3 * 4 =
  // 28 bytes.
  const auto bytes = fromHex("544b4750040200000000000000000000000000000000000000000000");
  ASSERT_EQ(bytes.size(), 28u);
  EXPECT_EQ(canonicalOf(decodeBinaryPacket(bytes)),
            R"({"commandKeys":[],"commands":[],"generation":0,"imageActions":[],"images":[],"loadAction":"clear"})");
}

TEST(BinaryPacket, OneSolidRectangleMatchesItsJsonForm) {
  Encoder e;
  // No images, no image actions, then one command with key 42. In the bytes a key stands directly
  // before its command; the model keeps the keys apart, in commandKeys.
  e.header(2, 0, 1).u32(0).u32(0).u32(1).u64(42);
  // 0x18 is 0x08 (shape) plus 0x10 (paint), and the sections follow in that order. Kind 1 means a
  // rectangle in the shape and a solid colour in the paint.
  e.commandBase(0, 0x18, {0, 0, 100, 50}).u8(1).f32s({0, 0, 100, 50}).u8(1).f32s({1, 0, 0, 1});
  // Header 16, three counts 12, key 8, command base 27 (opcode 1, flags 1, bounds 16, opacity 4,
  // stroke width 4, cap 1), shape 17 and paint 17 add up to 97.
  EXPECT_EQ(e.bytes.size(), 97u);
  EXPECT_EQ(decodeBinary(e),
            decodeJson(R"({"loadAction": "clear", "generation": 1, "images": [], "imageActions": [],
                "commands": [{"kind": "fill_rect_solid", "bounds": [0, 0, 100, 50], "opacity": 1,
                "strokeWidth": 0, "cap": "butt", "shape": {"kind": "rect", "rect": [0, 0, 100, 50]},
                "paint": {"kind": "color", "color": [1, 0, 0, 1]}}], "commandKeys": [42]})"));
}

// A "clear" packet that uses every field the refusal cases below change.
Encoder refusalFixture() {
  Encoder e;
  // A mark names the offset of the byte written next, so an edit still finds its byte when fields
  // before it change size. Flags 0x03 announce the scissor rectangle (0x01) and the dirty
  // rectangles (0x02).
  e.header(2, 0x03, 9).f32s({0, 0, 64, 64}).mark("dirty_count").u32(1).f32s({0, 0, 8, 8});
  e.u32(1).u64(5).u64(77).u32(2).u32(2);
  e.u32(1).mark("action_kind").u8(0).u64(5).u64(77).u32(0);
  e.u32(4);
  // Spelled out instead of using commandBase, because the opcode and the cap need marks between
  // the fields.
  e.u64(1).mark("opcode").u8(9).u8(0x18).f32s({0, 0, 10, 10}).f32(1).f32(2).mark("cap").u8(1);
  e.mark("shape_kind").u8(5).u32(2).mark("verb").u8(0).f32s({1, 2}).u8(4);
  e.mark("paint_kind").u8(2).f32s({0, 0, 10, 0}).u32(1).f32(0.5f).f32s({1, 1, 1, 1});
  e.u64(2).commandBase(11, 0x40).u64(1).f32(12).f32s({0, 12}).f32s({0, 0, 0, 1});
  // The mark stands on the u32 length, so the first byte of the text itself is at offset 4 from
  // it.
  e.mark("text").string("h\xc3\xa9llo").u8(1).f32(100).f32(14).u8(1).u8(0).u8(1);
  e.mark("line_count").u32(1).f32(0).f32(12).string("a");
  e.u64(3).commandBase(12, 0x80).mark("effect_kind").u8(1).f32s({0, 0, 4, 4}).f32s({1, 1, 1, 1});
  e.f32s({2, 2}).f32(3).f32(0).f32s({0, 0, 0, 0.5f});
  e.u64(4).commandBase(10, 0x20).u64(5).u8(0).f32s({0, 0, 2, 2}).f32(1).u8(1).u8(1).f32s({0, 0, 0, 0});
  return e;
}

// Only `set` uses the mark, offset and value of an Edit; the other changes work on the end of the
// packet and ignore them.
enum class Change { set, append, remove_last, cut_to_15 };

struct Edit {
  const char* what;
  Change change;
  const char* mark;  // nullptr: `offset` is from the start
  std::size_t offset;
  std::uint8_t value;
};

// Works on a copy, so edits do not add up from case to case. An offset outside the packet throws
// from bytes.at instead of writing past the end.
std::vector<std::uint8_t> applyEdit(const Encoder& fixture, const Edit& edit) {
  auto bytes = fixture.bytes;
  switch (edit.change) {
    case Change::set:
      bytes.at((edit.mark != nullptr ? fixture.marks.at(edit.mark) : 0) + edit.offset) = edit.value;
      break;
    case Change::append: bytes.push_back(0); break;
    case Change::remove_last: bytes.pop_back(); break;
    // One byte less than kBinaryPacketHeaderBytes, the longest input that cannot hold a header.
    case Change::cut_to_15: bytes.resize(15); break;
  }
  return bytes;
}

// Most values lie just outside an accepted range: load actions are 1 to 3, opcodes end at 13,
// verbs at 4, shape kinds at 5, and the dirty count runs from 1 to kMaxPacketDirtyRects.
TEST(BinaryPacket, OneDefectRefusesThePacket) {
  const Encoder fixture = refusalFixture();
  // If the fixture itself were refused, the cases below would pass without testing their own
  // defect.
  ASSERT_NE(decodeBinary(fixture), "refused");
  // The text edit skips the 4-byte length, 'h' and 0xC3, and replaces 0xA9, leaving a lead byte
  // without its continuation. The line count edit sets the highest byte of a little-endian 1,
  // giving 0x01000001, or 16777217 lines, far more than the bytes left could hold.
  const Edit edits[] = {
      {"shorter than 16 bytes", Change::cut_to_15, nullptr, 0, 0},
      {"wrong magic", Change::set, nullptr, 0, 'X'},
      {"version 3", Change::set, "version", 0, 3},
      {"version 5", Change::set, "version", 0, 5},
      {"load action 0", Change::set, "load_action", 0, 0},
      {"load action 4", Change::set, "load_action", 0, 4},
      {"dirty rectangles without a scissor", Change::set, "flags", 0, 0x02},
      {"dirty count 0", Change::set, "dirty_count", 0, 0},
      {"dirty count 9", Change::set, "dirty_count", 0, 9},
      {"opcode 14", Change::set, "opcode", 0, 14},
      {"cap 2", Change::set, "cap", 0, 2},
      {"verb 5", Change::set, "verb", 0, 5},
      {"shape kind 6", Change::set, "shape_kind", 0, 6},
      {"paint kind 3", Change::set, "paint_kind", 0, 3},
      {"effect kind 3", Change::set, "effect_kind", 0, 3},
      {"image action kind 3", Change::set, "action_kind", 0, 3},
      {"invalid UTF-8 in a text", Change::set, "text", 4 + 2, 'x'},
      {"a count larger than the bytes left", Change::set, "line_count", 3, 1},
      {"one byte appended", Change::append, nullptr, 0, 0},
      {"one byte removed", Change::remove_last, nullptr, 0, 0},
  };
  for (const auto& edit : edits) {
    EXPECT_FALSE(decodeBinaryPacket(applyEdit(fixture, edit)).has_value()) << edit.what;
  }
}

TEST(BinaryPacket, ReservedByteAndHighFlagBitsAreIgnored) {
  const Encoder fixture = refusalFixture();
  const std::string expected = decodeBinary(fixture);
  // Setting flags to 0xFF adds only unassigned bits here, because the fixture already has 0x01 and
  // 0x02 set. In a packet without them the same edit would also announce rectangles that are not
  // there.
  const Edit edits[] = {
      {"reserved 0xFF", Change::set, "reserved", 0, 0xFF},
      {"flags 0xFF", Change::set, "flags", 0, 0xFF},
  };
  for (const auto& edit : edits) {
    EXPECT_EQ(canonicalOf(decodeBinaryPacket(applyEdit(fixture, edit))), expected) << edit.what;
  }
}

// One command written in both forms. `write` must append exactly one command record, since the
// caller has already written the header, counts and key, and a leftover byte refuses the packet.
// The section flags are 0x01 id, 0x02 clip, 0x04 transform, 0x08 shape, 0x10 paint, 0x20 image,
// 0x40 text and 0x80 effect.
struct CommandCase {
  const char* what;
  std::function<void(Encoder&)> write;
  const char* json;
};

// Every section and every shape, paint and effect kind: the binary command
// decodes to the same model as its JSON form.
const CommandCase kCommands[] = {
    {"id", [](Encoder& e) { e.commandBase(0, 0x01, {1, 2, 3, 4}, 0.5f).u64(99); },
     R"({"kind":"fill_rect_solid","bounds":[1,2,3,4],"opacity":0.5,"strokeWidth":0,"cap":"butt","id":99})"},
    {"clip", [](Encoder& e) { e.commandBase(0, 0x02).f32s({0, 0, 5, 5}); },
     R"({"kind":"fill_rect_solid","bounds":[0,0,10,10],"opacity":1,"strokeWidth":0,"cap":"butt","clip":[0,0,5,5]})"},
    {"transform", [](Encoder& e) { e.commandBase(0, 0x04).f32s({1, 0, 0, 1, 10, -20}); },
     R"({"kind":"fill_rect_solid","bounds":[0,0,10,10],"opacity":1,"strokeWidth":0,"cap":"butt",
         "transform":[1,0,0,1,10,-20]})"},
    {"rect and solid paint", [](Encoder& e) { e.commandBase(0, 0x18).u8(1).f32s({1, 1, 8, 8}).u8(1).f32s({1, 0, 0.25f, 1}); },
     R"({"kind":"fill_rect_solid","bounds":[0,0,10,10],"opacity":1,"strokeWidth":0,"cap":"butt",
         "shape":{"kind":"rect","rect":[1,1,8,8]},"paint":{"kind":"color","color":[1,0,0.25,1]}})"},
    {"rounded rectangle", [](Encoder& e) { e.commandBase(2, 0x08).u8(2).f32s({0, 0, 8, 8}).f32s({1, 2, 3, 4}); },
     R"({"kind":"fill_rounded_rect_solid","bounds":[0,0,10,10],"opacity":1,"strokeWidth":0,"cap":"butt",
         "shape":{"kind":"rounded_rect","rect":[0,0,8,8],"radius":[1,2,3,4]}})"},
    {"stroke rectangle",
     [](Encoder& e) { e.commandBase(4, 0x08, {0, 0, 10, 10}, 1, 2).u8(3).f32s({0, 0, 8, 8}).f32s({0, 0, 0, 0}).f32(1.5f); },
     R"({"kind":"stroke_rect_solid","bounds":[0,0,10,10],"opacity":1,"strokeWidth":2,"cap":"butt",
         "shape":{"kind":"stroke_rect","rect":[0,0,8,8],"radius":[0,0,0,0],"width":1.5}})"},
    {"line", [](Encoder& e) { e.commandBase(6, 0x08).u8(4).f32s({0, 1}).f32s({9, 8}).f32(3); },
     R"({"kind":"draw_line_solid","bounds":[0,0,10,10],"opacity":1,"strokeWidth":0,"cap":"butt",
         "shape":{"kind":"line","from":[0,1],"to":[9,8],"width":3}})"},
    {"path with every verb",
     [](Encoder& e) {
       e.commandBase(9, 0x08, {0, 0, 10, 10}, 1, 1, 1).u8(5).u32(5);
       // No point count is stored; the verb alone decides how many points follow: one for move and
       // line, two for quad, three for cubic, none for close. A wrong verb would therefore shift
       // everything read after it.
       e.u8(0).f32s({0, 0}).u8(1).f32s({1, 1}).u8(2).f32s({2, 2, 3, 3}).u8(3).f32s({4, 4, 5, 5, 6, 6}).u8(4);
     },
     R"({"kind":"stroke_path","bounds":[0,0,10,10],"opacity":1,"strokeWidth":1,"cap":"round",
         "shape":{"kind":"path","path":[{"verb":"move_to","points":[[0,0]]},{"verb":"line_to","points":[[1,1]]},
         {"verb":"quad_to","points":[[2,2],[3,3]]},{"verb":"cubic_to","points":[[4,4],[5,5],[6,6]]},
         {"verb":"close","points":[]}]}})"},
    {"empty path", [](Encoder& e) { e.commandBase(8, 0x08).u8(5).u32(0); },
     R"({"kind":"fill_path","bounds":[0,0,10,10],"opacity":1,"strokeWidth":0,"cap":"butt",
         "shape":{"kind":"path","path":[]}})"},
    {"linear gradient",
     [](Encoder& e) {
       e.commandBase(1, 0x10).u8(2).f32s({0, 0}).f32s({10, 0}).u32(2);
       // A stop is an offset and four colour components, 20 bytes in all.
       e.f32(0).f32s({1, 0, 0, 1}).f32(1).f32s({0, 0, 1, 1});
     },
     R"({"kind":"fill_rect_gradient","bounds":[0,0,10,10],"opacity":1,"strokeWidth":0,"cap":"butt",
         "paint":{"kind":"linear_gradient","start":[0,0],"end":[10,0],
         "stops":[{"offset":0,"color":[1,0,0,1]},{"offset":1,"color":[0,0,1,1]}]}})"},
    {"gradient without stops", [](Encoder& e) { e.commandBase(3, 0x10).u8(2).f32s({0, 0}).f32s({0, 10}).u32(0); },
     R"({"kind":"fill_rounded_rect_gradient","bounds":[0,0,10,10],"opacity":1,"strokeWidth":0,"cap":"butt",
         "paint":{"kind":"linear_gradient","start":[0,0],"end":[0,10],"stops":[]}})"},
    {"image without source",
     [](Encoder& e) { e.commandBase(10, 0x20).u64(5).u8(0).f32s({0, 0, 4, 4}).f32(0.75f).u8(1).u8(0).f32s({1, 1, 1, 1}); },
     R"({"kind":"draw_image","bounds":[0,0,10,10],"opacity":1,"strokeWidth":0,"cap":"butt",
         "image":{"image":5,"dst":[0,0,4,4],"opacity":0.75,"fit":"contain","sampling":"nearest","radius":[1,1,1,1]}})"},
    {"image with source",
     [](Encoder& e) {
       // The byte after the image id is 1 when a source rectangle comes before the destination.
       // Fit 2 is cover and sampling 7 reads as linear: unlike the kind bytes, these two tolerate
       // unlisted values, as fit 9 reading as stretch shows below.
       e.commandBase(10, 0x20).u64(6).u8(1).f32s({0, 0, 2, 2}).f32s({0, 0, 4, 4}).f32(1).u8(2).u8(7).f32s({0, 0, 0, 0});
     },
     R"({"kind":"draw_image","bounds":[0,0,10,10],"opacity":1,"strokeWidth":0,"cap":"butt",
         "image":{"image":6,"src":[0,0,2,2],"dst":[0,0,4,4],"opacity":1,"fit":"cover","sampling":"linear",
         "radius":[0,0,0,0]}})"},
    {"image that stretches", [](Encoder& e) { e.commandBase(10, 0x20).u64(6).u8(0).f32s({0, 0, 4, 4}).f32(1).u8(9).u8(1).f32s({0, 0, 0, 0}); },
     R"({"kind":"draw_image","bounds":[0,0,10,10],"opacity":1,"strokeWidth":0,"cap":"butt",
         "image":{"image":6,"dst":[0,0,4,4],"opacity":1,"fit":"stretch","sampling":"linear","radius":[0,0,0,0]}})"},
    {"text with layout and lines",
     [](Encoder& e) {
       // The string length counts bytes, not characters: this text has five characters but a
       // length of 6.
       e.commandBase(11, 0x40).u64(3).f32(12).f32s({1, 2}).f32s({0, 0, 0, 1}).string("h\xc3\xa9llo");
       // Layout present, width 100, line height 14, wrap 2 (character), align 1 (center), then a
       // byte of 1 saying that a line list follows. Each line is x, baseline and its own string.
       e.u8(1).f32(100).f32(14).u8(2).u8(1).u8(1).u32(2).f32(0).f32(10).string("h\xc3\xa9").f32(0).f32(24).string("llo");
     },
     R"({"kind":"draw_text","bounds":[0,0,10,10],"opacity":1,"strokeWidth":0,"cap":"butt",
         "text":{"font":3,"size":12,"origin":[1,2],"color":[0,0,0,1],"text":"h\u00e9llo",
         "layout":{"maxWidth":100,"lineHeight":14,"wrap":"character","align":"center"},
         "lines":[{"x":0,"baseline":10,"text":"hé"},{"x":0,"baseline":24,"text":"llo"}]}})"},
    {"text with layout, no lines",
     [](Encoder& e) {
       e.commandBase(11, 0x40).u64(3).f32(12).f32s({1, 2}).f32s({0, 0, 0, 1}).string("");
       // The last byte is 0, so no line count follows and the model has no "lines" member at all.
       e.u8(1).f32(0).f32(0).u8(0).u8(2).u8(0);
     },
     R"({"kind":"draw_text","bounds":[0,0,10,10],"opacity":1,"strokeWidth":0,"cap":"butt",
         "text":{"font":3,"size":12,"origin":[1,2],"color":[0,0,0,1],"text":"",
         "layout":{"maxWidth":0,"lineHeight":0,"wrap":"none","align":"end"}}})"},
    {"text with an empty line list",
     [](Encoder& e) {
       e.commandBase(11, 0x40).u64(3).f32(12).f32s({1, 2}).f32s({0, 0, 0, 1}).string("x");
       // Here the line list is announced with a count of 0, which gives an empty "lines" array.
       // The model keeps this distinct from an absent list.
       e.u8(1).f32(50).f32(10).u8(1).u8(0).u8(1).u32(0);
     },
     R"({"kind":"draw_text","bounds":[0,0,10,10],"opacity":1,"strokeWidth":0,"cap":"butt",
         "text":{"font":3,"size":12,"origin":[1,2],"color":[0,0,0,1],"text":"x",
         "layout":{"maxWidth":50,"lineHeight":10,"wrap":"word","align":"start"},"lines":[]}})"},
    {"shadow",
     [](Encoder& e) {
       // A shadow has four corner radii and a blur effect a single one, so the bytes after the
       // rectangle depend on the effect kind. Spread is signed; -1 is kept as it is.
       e.commandBase(12, 0x80).u8(1).f32s({0, 0, 4, 4}).f32s({1, 1, 1, 1}).f32s({2, 3}).f32(6).f32(-1).f32s({0, 0, 0, 0.5f});
     },
     R"({"kind":"shadow","bounds":[0,0,10,10],"opacity":1,"strokeWidth":0,"cap":"butt",
         "effect":{"kind":"shadow","rect":[0,0,4,4],"radius":[1,1,1,1],"offset":[2,3],"blur":6,"spread":-1,
         "color":[0,0,0,0.5]}})"},
    {"blur", [](Encoder& e) { e.commandBase(13, 0x80).u8(2).f32s({0, 0, 4, 4}).f32(8); },
     R"({"kind":"blur","bounds":[0,0,10,10],"opacity":1,"strokeWidth":0,"cap":"butt",
         "effect":{"kind":"blur","rect":[0,0,4,4],"radius":8}})"},
};

TEST(BinaryPacket, EveryCommandSectionDecodesAsItsJsonForm) {
  for (const auto& command : kCommands) {
    Encoder e;
    e.header(2, 0, 0).u32(0).u32(0).u32(1).u64(7);
    command.write(e);
    const std::string json = std::string(R"({"loadAction":"clear","generation":0,"images":[],"imageActions":[],)") +
                             R"("commandKeys":[7],"commands":[)" + command.json + "]}";
    const std::string binary = decodeBinary(e);
    // Needed besides the comparison: if both decoders refused, both texts would be "refused" and
    // would compare equal.
    EXPECT_NE(binary, "refused") << command.what;
    EXPECT_EQ(binary, decodeJson(json)) << command.what;
  }
}

TEST(BinaryPacket, PatchWithScissorImagesAndActionsMatchesItsJsonForm) {
  Encoder e;
  e.header(3, 0x03, 5).f32s({0, 0, 64, 32}).u32(2).f32s({0, 0, 8, 8}).f32s({8, 8, 8, 8});
  // The largest u64 checks that ids stay integers on both paths; a double is exact only up to 2^53
  // and would round it.
  e.u32(1).u64(0xFFFFFFFFFFFFFFFF).u64(3).u32(16).u32(8);
  // The evict action (kind 2) still carries the four index bytes, though its model has no
  // imageIndex; skipping them would misplace the next field.
  e.u32(2).u8(0).u64(11).u64(3).u32(0).u8(2).u64(12).u64(4).u32(0xFFFFFFFF);
  // With load action 3 the command list gives way to three counted lists: keys to evict, keys with
  // their commands to upsert, and the key order.
  e.u32(2).u64(1).u64(2);
  e.u32(1).u64(3).commandBase(13, 0x80).u8(2).f32s({0, 0, 4, 4}).f32(8);
  e.u32(2).u64(3).u64(1);
  EXPECT_EQ(decodeBinary(e), decodeJson(R"({"loadAction":"patch","generation":5,"scissorBounds":[0,0,64,32],
      "dirtyRects":[[0,0,8,8],[8,8,8,8]],
      "images":[{"imageId":18446744073709551615,"fingerprint":3,"width":16,"height":8}],
      "imageActions":[{"kind":"upload","key":{"imageId":11,"fingerprint":3},"imageIndex":0},
                      {"kind":"evict","key":{"imageId":12,"fingerprint":4}}],
      "patchEvicts":[1,2],
      "patchUpserts":[{"key":3,"command":{"kind":"blur","bounds":[0,0,10,10],"opacity":1,"strokeWidth":0,
          "cap":"butt","effect":{"kind":"blur","rect":[0,0,4,4],"radius":8}}}],
      "patchOrder":[3,1]})"));
}

TEST(BinaryPacket, TextWithoutLayoutEndsAfterItsLayoutByte) {
  Encoder e;
  e.header(1, 0, 0).u32(0).u32(0).u32(2);
  // The final 0 means no layout, and then no line-list byte follows either. A decoder that
  // expected one would take the first byte of the next command's key for it.
  e.u64(1).commandBase(11, 0x40).u64(1).f32(10).f32s({0, 0}).f32s({0, 0, 0, 1}).string("a").u8(0);
  // With no section flags the record ends after its cap. The kind comes from the opcode alone, so
  // a blur without an effect section still decodes.
  e.u64(2).commandBase(13, 0x00);
  const auto packet = decodeBinaryPacket(e.span());
  ASSERT_TRUE(packet.has_value());
  const auto commands = packet->find("commands")->items();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].find("text")->find("layout"), nullptr);
  EXPECT_EQ(commands[1].find("kind")->text(), "blur");
}

TEST(BinaryCursor, ReadsFailForGoodOnceBytesRunOut) {
  const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
  // The storage member is left out and keeps its default, the new/delete resource.
  BinaryCursor cursor{bytes, sizeof bytes, 0, false};
  EXPECT_EQ(TeskarBinaryReadU32(cursor), 0x04030201u);
  // Two bytes are left and four are needed. The read fails as a whole: it returns 0 rather than a
  // partial value and leaves the position at 4.
  EXPECT_EQ(TeskarBinaryReadU32(cursor), 0u);
  EXPECT_TRUE(cursor.failed);
  EXPECT_EQ(TeskarBinaryReadU8(cursor), 0u);  // the two bytes left are not read any more
  EXPECT_EQ(cursor.position, 4u);
  EXPECT_FALSE(TeskarBinaryReadF32Array(cursor, 2).has_value());

  // The first four bytes are now read as a string length, 0x04030201, or 67305985, with only two
  // bytes left.
  BinaryCursor short_string{bytes, sizeof bytes, 0, false};
  EXPECT_FALSE(TeskarBinaryReadString(short_string).has_value());
  EXPECT_TRUE(short_string.failed);
}

TEST(BinaryCursor, StringsMustBeValidUtf8) {
  Encoder good;
  good.string("\xf0\x9f\x99\x82");
  BinaryCursor cursor{good.bytes.data(), good.bytes.size(), 0, false};
  EXPECT_EQ(TeskarBinaryReadString(cursor)->text(), "\xf0\x9f\x99\x82");

  Encoder overlong;
  // C0 AF spells '/' (0x2F) in two bytes where one is enough. UTF-8 forbids such overlong forms,
  // so checking only the lead and continuation bit patterns would not catch it.
  overlong.string("\xc0\xaf");
  BinaryCursor bad{overlong.bytes.data(), overlong.bytes.size(), 0, false};
  EXPECT_FALSE(TeskarBinaryReadString(bad).has_value());
  // Invalid text fails the cursor just as missing bytes do, although the length and both bytes
  // were there to read.
  EXPECT_TRUE(bad.failed);
}

}  // namespace
}  // namespace teskar
