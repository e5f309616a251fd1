/*
 * Runs a line-driven session: each non-blank line of standard input is a JSON request, and each
 * gets one answer on standard output. runSurface owns one Session for the whole run, and runLine
 * parses a line, picks the operation by its op string and hands it the part of the session it
 * works on. Effects carry over from line to line, so a target must come before draw, and a view
 * before present and cache. The image and store_image requests may come earlier, since their
 * tables outlive any one target or view. A request that cannot be used gets an error answer and
 * the session goes on.
 */
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/host/macos/surface/packet_application.hpp"
#include "teskar/base/number_text.hpp"
#include "teskar/host/macos/flat_interface.hpp"
#include "teskar/host/macos/stand_in/file_bytes.hpp"
#include "teskar/host/macos/stand_in/fonts.hpp"
#include "teskar/host/macos/surface/packet_binary.hpp"
#include "teskar/host/macos/surface/packet_content.hpp"
#include "teskar/host/macos/surface/packet_json.hpp"
#include "teskar/host/macos/surface/packet_painter.hpp"
#include "teskar/host/macos/surface/rgba8_image.hpp"
#include "tools/probe/probe.hpp"
#include "tools/probe/probe_json.hpp"

// teskar-probe surface: decodes GPU-surface packets given as hex bytes or as
// JSON text and prints the decoded model as canonical JSON; draws command
// records on a drawing target and reads its pixels back; presents whole
// packets to a GPU surface and reads its retained pixels and raster cache.
namespace teskar::probe {
namespace {

// 64 MiB, that is 67108864 bytes; a line of exactly this length still passes. Hex spends two
// characters on a byte, so one request carries less than 32 MiB of hex payload.
inline constexpr std::size_t kMaxLineBytes = 64 * 1048576;

// Gives 0 to 15 for a digit of either case, as 'b' - 'a' + 10 = 11, and -1 for any other
// character.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes bare digit pairs, high digit first: "2a" gives 2 * 16 + 10 = 42. An empty string is an
// empty vector and not a failure, so callers go on with zero bytes.
std::optional<std::vector<std::uint8_t>> bytesFromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hexValue(hex[i]);
    const int low = hexValue(hex[i + 1]);
    // This has to come before the digits are combined: with -1 for a bad digit, "z0" would give
    // -16 and be stored as the byte 240.
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return out;
}

// A packet the decoder turns down is a normal result here, told apart from the error lines that
// report an unusable request.
std::string modelLine(const std::optional<PacketValue>& packet) {
  if (!packet) return "{\"refused\":true}";
  std::string out = "{\"model\":";
  appendCanonicalPacket(*packet, out);
  out.push_back('}');
  return out;
}

// {"op":"decode","hex":"<bytes>"} or {"op":"decode","json":"<text>"}.
std::string decodeOperation(const PacketValue& request) {
  const PacketValue* hex = request.find("hex");
  const PacketValue* json = request.find("json");
  // The two null tests are equal when both fields are missing and when both are given. Past this
  // line exactly one pointer is set, which the code below relies on when it tests only one of
  // them.
  if ((hex == nullptr) == (json == nullptr)) return errorLine("decode needs one of hex and json");
  const PacketValue* given = hex != nullptr ? hex : json;
  if (!given->isString()) return errorLine(hex != nullptr ? "hex is not a string" : "json is not a string");
  // The packet is JSON text inside a JSON string, so it goes through the same decoder that has
  // already parsed the request line around it.
  if (json != nullptr) return modelLine(decodeJsonPacket(json->text()));
  const auto bytes = bytesFromHex(hex->text());
  if (!bytes) return errorLine("hex is not an even number of hex digits");
  return modelLine(decodeBinaryPacket(*bytes));
}

// The largest side of a drawing target, in pixels.
inline constexpr double kMaxTargetSide = 8192;

// The drawing target of the draw and pixel operations.
struct Target {
  // Four bytes per pixel, rows from top to bottom of the index without padding. The context is
  // built on a pointer to this storage, so the vector must not be resized while a context exists.
  std::vector<std::uint8_t> pixels;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  double scale = 1;
  // Null until a target has been made, and null again if making one fails; draw and pixel take
  // that as "no target". Declared after pixels, so it is destroyed before the storage it was
  // given.
  std::unique_ptr<stand_in::BitmapContext> context;
  PacketImageTable images;  // kept when a new target replaces the old one
};

// The GPU surface of the view, present and store_image operations.
struct Surface {
  // Null until the first view request, and from then on never null, because each later view puts a
  // new state in its place.
  std::unique_ptr<SurfaceCanvasState> state;
  // Kept outside the state, which holds only a pointer to it, so the images stay when a view
  // replaces the state.
  PacketImageTable host_store;
  // The size and scale are copied into the frame of every present; the view request sets them once
  // for all the presents that follow.
  double width = 0;
  double height = 0;
  double scale = 1;
};

// What the probe holds; `pixel` reads whichever of target and surface was
// made last.
struct Session {
  Target target;
  Surface surface;
  // Set by view and present, and only when a surface state exists, so pixel may use the state
  // without a null check. A target request clears it.
  bool surface_last = false;
};

// A whole number in [low, high], or none.
std::optional<double> wholeIn(const PacketValue* value, double low, double high) {
  if (value == nullptr || !value->isNumber()) return std::nullopt;
  const double v = value->asDouble();
  // The range test must come first, because converting a double outside the range of uint64_t is
  // undefined; callers therefore pass a low bound of at least 0. Written in the negated form it
  // also turns away NaN. The cast drops a fraction, so 3.5 becomes 3, differs from the value and
  // is refused.
  if (!(v >= low && v <= high) || v != static_cast<double>(static_cast<std::uint64_t>(v))) return std::nullopt;
  return v;
}

// {"op":"target","width":W,"height":H,"scale":s,"clear":[r,g,b,a]}: the
// clear bytes are stored in every pixel as they are.
std::string targetOperation(const PacketValue& request, Target& target) {
  const auto width = wholeIn(request.find("width"), 1, kMaxTargetSide);
  const auto height = wholeIn(request.find("height"), 1, kMaxTargetSide);
  if (!width || !height) return errorLine("width and height are whole numbers from 1 to 8192");
  const PacketValue* scale = request.find("scale");
  // The fallback of 0 lies outside the accepted range, so when packetNumberOr falls back the
  // request is refused below and not drawn at some default. Only a missing scale means 1.
  const double s = scale != nullptr ? packetNumberOr(scale, 0) : 1;
  if (!(s > 0) || !(s <= 64)) return errorLine("scale is a number above 0, at most 64");
  std::uint8_t clear[4] = {0, 0, 0, 0};
  if (const PacketValue* bytes = request.find("clear")) {
    if (!bytes->isArray() || bytes->items().size() != 4) return errorLine("clear is four bytes");
    for (std::size_t i = 0; i < 4; ++i) {
      const auto byte = wholeIn(&bytes->items()[i], 0, 255);
      if (!byte) return errorLine("clear is four bytes");
      clear[i] = static_cast<std::uint8_t>(*byte);
    }
  }
  // All checks are done by now, so a refused request leaves the former target usable. The old
  // context must go before the resize, which may move the storage it points to.
  target.context.reset();
  target.width = static_cast<std::uint64_t>(*width);
  target.height = static_cast<std::uint64_t>(*height);
  target.scale = s;
  target.pixels.resize(target.width * target.height * 4);
  // The resize keeps bytes of an earlier target, so every byte is written again. The index modulo
  // 4 picks the channel: byte 6 is the third byte of the second pixel and takes clear[2].
  for (std::size_t i = 0; i < target.pixels.size(); ++i) target.pixels[i] = clear[i % 4];
  target.context = makePacketBitmapContext(target.pixels.data(), target.width, target.height, s);
  // The new size and pixels are already in place, but with a null context nothing reads them: draw
  // and pixel answer "no target" until another target succeeds.
  if (!target.context) return errorLine("the target cannot be made");
  return "{\"ok\":true}";
}

// {"op":"draw","command":{...},"clip":[x,y,w,h]}; the clip is the caller's
// scissor.
std::string drawOperation(const PacketValue& request, Target& target) {
  if (!target.context) return errorLine("no target");
  const PacketValue* command = request.find("command");
  if (command == nullptr) return errorLine("missing command");
  const PacketValue* clip = request.find("clip");
  if (clip != nullptr && (!clip->isArray() || clip->items().size() != 4)) return errorLine("clip is [x, y, w, h]");
  // Wraps the lasting bitmap context anew for each command, so what one draw leaves in the pixels
  // is there for the next.
  const auto graphics = stand_in::GraphicsContext::withBitmapContext(*target.context, true);
  // The rectangle argument is worked out even without a clip, so the separate flag is what tells
  // the command whether there is a scissor.
  const bool drawn =
      TeskarPacketDrawCommand(command, graphics, clip != nullptr, &target.images, target.scale, TeskarPacketRect(clip));
  return drawn ? "{\"drawn\":true}" : "{\"drawn\":false}";
}

std::string rgbaLine(std::uint32_t rgba) {
  // Eight digits and the ending zero. The zero padding keeps each channel at its place: 0x0000ffff
  // prints as 0000ffff.
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", rgba);
  return std::string("{\"rgba\":\"") + hex + "\"}";
}

// {"op":"pixel","x":..,"y":..}: the stored premultiplied bytes of the target
// or of the surface's retained pixels.
std::string pixelOperation(const PacketValue& request, const Session& session) {
  // surface_last is set only where a state exists, which makes this dereference valid.
  if (session.surface_last) {
    const SurfaceCanvasState& state = *session.surface.state;
    if (state.packet_pixels == nullptr) return errorLine("the surface has no pixels yet");
    // The limits are the size of the retained pixels and not the view's width and height, so x and
    // y count pixels and not points.
    const auto x = wholeIn(request.find("x"), 0, static_cast<double>(state.packet_pixel_width) - 1);
    const auto y = wholeIn(request.find("y"), 0, static_cast<double>(state.packet_pixel_height) - 1);
    if (!x || !y) return errorLine("x and y name a pixel of the surface");
    // Rows follow each other without padding. With a width of 8, pixel (3, 2) starts at byte (2 *
    // 8 + 3) * 4 = 76.
    const std::uint8_t* p =
        state.packet_pixels.get() + (static_cast<std::uint64_t>(*y) * state.packet_pixel_width + static_cast<std::uint64_t>(*x)) * 4;
    // The first byte lands in the top eight bits, so the printed digits follow the order in
    // memory. Each shifted byte is widened first, since a plain byte would become a signed int and
    // 255 << 24 does not fit in one.
    return rgbaLine((std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3]);
  }
  const Target& target = session.target;
  if (!target.context) return errorLine("no target");
  // A target 10 pixels wide accepts x from 0 to 9.
  const auto x = wholeIn(request.find("x"), 0, static_cast<double>(target.width) - 1);
  const auto y = wholeIn(request.find("y"), 0, static_cast<double>(target.height) - 1);
  if (!x || !y) return errorLine("x and y name a pixel of the target");
  return rgbaLine(target.context->pixel(static_cast<std::uint64_t>(*x), static_cast<std::uint64_t>(*y)));
}

// {"op":"view","width":pts,"height":pts,"scale":s,"available":true}: a new
// GPU surface obeying the process environment's switches; the host image
// store is kept.
std::string viewOperation(const PacketValue& request, Session& session) {
  const PacketValue* width = request.find("width");
  const PacketValue* height = request.find("height");
  const PacketValue* scale = request.find("scale");
  const PacketValue* available = request.find("available");
  if (width == nullptr || !width->isNumber() || height == nullptr || !height->isNumber()) {
    return errorLine("width and height are numbers");
  }
  if (scale != nullptr && !scale->isNumber()) return errorLine("scale is a number");
  // True and false are two separate kinds of value, so a boolean has to be checked against both.
  if (available != nullptr && available->kind() != PacketKind::true_value && available->kind() != PacketKind::false_value) {
    return errorLine("available is true or false");
  }
  Surface& surface = session.surface;
  // The raster cache, the retained pixels and the counters belong to the state, so replacing it
  // drops those of the former view. The checks above come first, so a refused request leaves that
  // view as it was.
  surface.state = std::make_unique<SurfaceCanvasState>(makeSurfaceCanvasState());
  surface.state->available = available == nullptr || available->kind() == PacketKind::true_value;
  // A new state has to be pointed at the session's store again; images stored before this view, or
  // before any view, are then within its reach.
  surface.state->host_image_store = &surface.host_store;
  surface.width = width->asDouble();
  surface.height = height->asDouble();
  surface.scale = scale != nullptr ? scale->asDouble() : 1;
  session.surface_last = true;
  return "{\"ok\":true}";
}

// The fallback stands in only for a missing field. Any value present other than true, a number or
// a string included, counts as false.
bool flagOr(const PacketValue* value, bool fallback) {
  if (value == nullptr) return fallback;
  return value->kind() == PacketKind::true_value;
}

// {"op":"present","json":{...}|"text","hex":"<bytes>","clear":[r,g,b,a],
// "requiresRender":true,"commandCount":0,"unsupported":0,"representable":true}.
std::string presentOperation(const PacketValue& request, Session& session) {
  Surface& surface = session.surface;
  if (!surface.state) return errorLine("no view");
  const PacketValue* hex = request.find("hex");
  const PacketValue* json = request.find("json");
  if ((hex == nullptr) == (json == nullptr)) return errorLine("present needs one of hex and json");
  std::vector<std::uint8_t> bytes;
  if (json != nullptr) {
    std::string text;
    // A string is passed on untouched, so malformed packet text can be presented too.
    if (json->isString()) {
      text = json->text();
    } else {
      // A packet written directly in the request has already been parsed, while the presenter
      // takes bytes, so it is turned back into text first.
      appendCanonicalPacket(*json, text);
    }
    bytes.assign(text.begin(), text.end());
  } else {
    // A hex field that is not a string takes the same path as bad digits and gets the same error
    // line.
    auto decoded = hex->isString() ? bytesFromHex(hex->text()) : std::nullopt;
    if (!decoded) return errorLine("hex is not an even number of hex digits");
    bytes = std::move(*decoded);
  }
  GpuPacketFrame frame;
  frame.surface_width = surface.width;
  frame.surface_height = surface.height;
  frame.scale = surface.scale;
  // Opaque black when no clear is given, unlike a target, whose default is transparent.
  std::uint8_t clear[4] = {0, 0, 0, 255};
  if (const PacketValue* given = request.find("clear")) {
    if (!given->isArray() || given->items().size() != 4) return errorLine("clear is four bytes");
    for (std::size_t i = 0; i < 4; ++i) {
      const auto byte = wholeIn(&given->items()[i], 0, 255);
      if (!byte) return errorLine("clear is four bytes");
      clear[i] = static_cast<std::uint8_t>(*byte);
    }
  }
  frame.clear_r = clear[0];
  frame.clear_g = clear[1];
  frame.clear_b = clear[2];
  frame.clear_a = clear[3];
  frame.requires_render = flagOr(request.find("requiresRender"), true);
  frame.representable = flagOr(request.find("representable"), true);
  // A count that is missing, or that packetKey gives no key for, is passed as 0.
  const auto count = [&](const char* name) { return packetKey(request.find(name)).value_or(0); };
  frame.command_count = count("commandCount");
  frame.unsupported_command_count = count("unsupported");
  // The frame only points at the bytes, so the vector must live until the present call below has
  // returned; it is a local of this function for that reason.
  frame.bytes = bytes.data();
  frame.byte_length = bytes.size();
  // The field that was given picks the decoder. Both calls work on the same state, so binary and
  // JSON packets can be mixed on one surface.
  const std::int64_t result = hex != nullptr ? presentGpuPacketBinary(*surface.state, frame)
                                             : presentGpuPacketJson(*surface.state, frame);
  // Set whatever the result was, so a pixel request after a refused present still reads the
  // surface. The error returns above leave the flag alone.
  session.surface_last = true;
  std::string out = "{\"result\":" + std::to_string(result);
  // A result of 0 can come without a reason; the field is added only when the state names one.
  if (result == 0 && surface.state->patch_refusal != nullptr) {
    out += ",\"reason\":" + jsonQuoted(surface.state->patch_refusal);
  }
  return out + "}";
}

// {"op":"store_image","id":..,"width":..,"height":..,"pixels":"<hex>"}: an
// image in the host's store, which uploads look up first.
std::string storeImageOperation(const PacketValue& request, Session& session) {
  const auto id = packetKey(request.find("id"));
  const auto width = packetKey(request.find("width"));
  const auto height = packetKey(request.find("height"));
  const PacketValue* pixels = request.find("pixels");
  // Here 0 is refused as an id, while the image operation accepts it for the target's own table.
  // No view is needed for storing.
  if (!id || *id == 0 || !width || !height) return errorLine("id (not 0), width and height are whole numbers");
  const auto bytes = pixels != nullptr && pixels->isString() ? bytesFromHex(pixels->text()) : std::nullopt;
  if (!bytes) return errorLine("pixels is an even number of hex digits");
  auto image = TeskarCreateRGBA8Image(*width, *height, bytes->data(), bytes->size());
  // Returning here keeps a null image out of the store.
  if (!image) return "{\"stored\":false}";
  session.surface.host_store.put(*id, std::move(image));
  return "{\"stored\":true}";
}

// {"op":"cache"}: the raster cache and the last render's counters.
std::string cacheOperation(const Session& session) {
  if (!session.surface.state) return errorLine("no view");
  const SurfaceCanvasState& s = *session.surface.state;
  const PacketRenderCounters& c = s.counters;
  std::string out = "{\"entries\":" + std::to_string(s.raster_cache.size()) +
                    ",\"bytes\":" + std::to_string(s.raster_cache_bytes) + ",\"tick\":" + std::to_string(s.raster_cache_tick) +
                    ",\"drawn\":" + std::to_string(c.drawn) + ",\"hit\":" + std::to_string(c.hits) +
                    ",\"fill\":" + std::to_string(c.fills) + ",\"direct\":" + std::to_string(c.direct) +
                    ",\"hitNs\":" + std::to_string(c.hit_ns) + ",\"fillNs\":" + std::to_string(c.fill_ns) +
                    ",\"directNs\":" + std::to_string(c.direct_ns) + ",\"keys\":[";
  bool first = true;
  // The keys are listed in the cache's own order of iteration; nothing sorts them here.
  for (const auto& [key, entry] : s.raster_cache) {
    if (!first) out.push_back(',');
    first = false;
    out += std::to_string(key);
  }
  out += "]}";
  return out;
}

// --- Images, fonts and measuring -------------------------------------------------------

// The largest decoding buffer the probe hands out: an image of 8192 × 8192.
inline constexpr double kMaxDecodeCapacity = 8192.0 * 8192.0 * 4;

// The high half of a byte comes first, the order bytesFromHex reads: 42 is 2 * 16 + 10 and prints
// as "2a".
std::string hexOf(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::string numberText(double value) {
  char text[kNumberTextCapacity];
  // The characters are copied into the string before the local buffer goes out of scope.
  return std::string(formatF64(value, text));
}

std::string wholeText(std::uint64_t value) {
  char text[kNumberTextCapacity];
  return std::string(formatU64(value, text));
}

// {"op":"image","id":..,"width":..,"height":..,"pixels":"<hex>"}: an entry
// of the target's image table, made as the host makes canvas images.
std::string imageOperation(const PacketValue& request, Target& target) {
  const std::optional<std::uint64_t> id = packetKey(request.find("id"));
  // The bounds let 0 and 8193 through, one step outside the sides of a target, so
  // TeskarCreateRGBA8Image decides on them and a refusal shows as a "failed" answer instead of an
  // error line.
  const auto width = wholeIn(request.find("width"), 0, kMaxTargetSide + 1);
  const auto height = wholeIn(request.find("height"), 0, kMaxTargetSide + 1);
  const PacketValue* pixels = request.find("pixels");
  if (!id || !width || !height || pixels == nullptr || !pixels->isString()) {
    return errorLine("image needs id, width, height and pixels");
  }
  const auto bytes = bytesFromHex(pixels->text());
  if (!bytes) return errorLine("pixels is not an even number of hex digits");
  auto image = TeskarCreateRGBA8Image(static_cast<std::uint64_t>(*width), static_cast<std::uint64_t>(*height),
                                      bytes->data(), bytes->size());
  if (!image) return "{\"failed\":\"InvalidGpuSurfaceImage\"}";
  target.images.put(*id, std::move(image));
  return "{\"ok\":true}";
}

// {"op":"register_font","id":..,"file":"<path>"}
std::string registerFontOperation(const PacketValue& request) {
  const PacketValue* file = request.find("file");
  const PacketValue* id = request.find("id");
  if (file == nullptr || !file->isString() || id == nullptr || !id->isNumber()) {
    return errorLine("register_font needs id and file");
  }
  const auto bytes = stand_in::readFileBytes(std::string(file->text()), stand_in::kMaxFontFileBytes);
  if (!bytes) return errorLine("the file cannot be read");
  // The id is only known to be a number. When packetKey gives no key for it, 0 is passed and the
  // registration's own result becomes the answer.
  const std::int32_t result = teskar_appkit_register_font(packetKey(id).value_or(0), bytes->data.get(), bytes->size);
  return "{\"result\":" + std::to_string(result) + "}";
}

// The text of a measure or advances request: "text", or "hex" for bytes
// that need not be UTF-8.
std::optional<std::string> requestText(const PacketValue& request) {
  const PacketValue* text = request.find("text");
  const PacketValue* hex = request.find("hex");
  // The result is empty for every unusable form: both fields, neither, a value that is not a
  // string, or bad hex. Empty text is a usable request and comes back as an empty string.
  if ((text == nullptr) == (hex == nullptr)) return std::nullopt;
  if (text != nullptr) return text->isString() ? std::optional<std::string>(std::string(text->text())) : std::nullopt;
  if (!hex->isString()) return std::nullopt;
  const auto bytes = bytesFromHex(hex->text());
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// {"op":"measure"|"advances","font":..,"size":..,"text":"..."|"hex":"..."}
std::string measureOperation(const PacketValue& request, bool advances) {
  const auto text = requestText(request);
  if (!text) return errorLine("measuring needs one of text and hex (whole bytes)");
  // Font 1 and size 12 stand in when the request leaves these out.
  const std::uint64_t font = packetKey(request.find("font")).value_or(1);
  const double size = packetNumberOr(request.find("size"), 12);
  if (!advances) {
    return "{\"result\":" + numberText(teskar_appkit_measure_text(font, text->data(), text->size(), size)) + "}";
  }
  // One slot for each byte of the text, not for each character, so a two-byte UTF-8 letter has two
  // entries in the answer. Slots the call does not write print as 0, and empty text gives an empty
  // list.
  std::vector<float> values(text->size(), 0.0f);
  const std::int32_t result =
      teskar_appkit_measure_text_advances(font, text->data(), text->size(), values.data(), size);
  std::string out = "{\"result\":" + std::to_string(result) + ",\"advances\":[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += numberText(values[i]);
  }
  return out + "]}";
}

// {"op":"decode_image","file":"<path>","capacity":N}
std::string decodeImageOperation(const PacketValue& request) {
  const PacketValue* file = request.find("file");
  // There is no default capacity. 0 is accepted, so a request can offer the decoder no room at
  // all.
  const auto capacity = wholeIn(request.find("capacity"), 0, kMaxDecodeCapacity);
  if (file == nullptr || !file->isString() || !capacity) {
    return errorLine("decode_image needs file and a capacity of at most 268435456");
  }
  const auto bytes = stand_in::readFileBytes(std::string(file->text()), stand_in::kMaxResourceFileBytes);
  if (!bytes) return errorLine("the file cannot be read");
  // Made exactly as large as the request says, so the decoder's handling of a buffer that is too
  // small can be observed.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(*capacity));
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  const std::int32_t result = teskar_appkit_decode_image(bytes->data.get(), bytes->size, buffer.data(),
                                                         buffer.size(), &width, &height);
  std::string out = "{\"result\":" + std::to_string(result) + ",\"width\":" + wholeText(width) +
                    ",\"height\":" + wholeText(height);
  // The pixels are printed only for a result of 1. first() requires the count to lie within the
  // buffer, so this relies on 1 meaning that width * height * 4 bytes fitted; a 2 × 3 image gives
  // 24 bytes and 48 digits.
  if (result == 1) out += ",\"pixels\":\"" + hexOf(std::span(buffer).first(width * height * 4)) + "\"";
  return out + "}";
}

// Each call handles one request from start to end. The operations use pointers into the parsed
// request, which lives until this function returns.
std::string runLine(std::string_view line, Session& session) {
  Target& target = session.target;
  if (line.size() > kMaxLineBytes) return errorLine("line is too long");
  // Requests pass through the packet decoder, so they are held to the same strict JSON as packets.
  const auto request = decodeJsonPacket(line);
  if (!request) return errorLine("line is not a JSON object");
  const PacketValue* op = request->find("op");
  if (op == nullptr || !op->isString()) return errorLine("missing op");
  if (op->text() == "decode") return decodeOperation(*request);
  if (op->text() == "target") {
    // Cleared before the request is checked, so even a refused target request turns pixel back to
    // the target.
    session.surface_last = false;
    return targetOperation(*request, target);
  }
  if (op->text() == "draw") return drawOperation(*request, target);
  if (op->text() == "pixel") return pixelOperation(*request, session);
  if (op->text() == "view") return viewOperation(*request, session);
  if (op->text() == "present") return presentOperation(*request, session);
  if (op->text() == "store_image") return storeImageOperation(*request, session);
  if (op->text() == "cache") return cacheOperation(session);
  if (op->text() == "image") return imageOperation(*request, target);
  if (op->text() == "register_font") return registerFontOperation(*request);
  if (op->text() == "measure") return measureOperation(*request, false);
  if (op->text() == "advances") return measureOperation(*request, true);
  if (op->text() == "decode_image") return decodeImageOperation(*request);
  return errorLine("unknown op");
}

// Returns 0 even when requests failed, since failures are reported in the answers. Callers have to
// read the lines and not the exit status.
int runSurface(int, char**) {
  Session session;
  for (std::string line; std::getline(std::cin, line);) {
    // Blank lines get no answer, so answers match the non-blank lines in order. The carriage
    // return is in the set because getline leaves it on lines that end in CR LF.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const std::string out = runLine(line, session);
    // Written by length, so the text is not cut at a zero byte.
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fputc('\n', stdout);
  }
  // The only explicit flush comes at the end of input, so a caller should close its side before
  // counting on having all the answers.
  std::fflush(stdout);
  return 0;
}

// A namespace-scope object, built during static initialization. It is the only use of runSurface
// in these sources and ties it to the mode name "surface".
const ProbeMode kSurfaceMode("surface", &runSurface);

}  // namespace
}  // namespace teskar::probe
