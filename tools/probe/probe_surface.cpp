#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/host/macos/surface/packet_binary.hpp"
#include "teskar/host/macos/surface/packet_json.hpp"
#include "teskar/host/macos/surface/packet_painter.hpp"
#include "tools/probe/probe.hpp"
#include "tools/probe/probe_json.hpp"

// teskar-probe surface: decodes GPU-surface packets given as hex bytes or as
// JSON text and prints the decoded model as canonical JSON; draws command
// records on a drawing target and reads its pixels back.
namespace teskar::probe {
namespace {

inline constexpr std::size_t kMaxLineBytes = 64 * 1048576;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::vector<std::uint8_t>> bytesFromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hexValue(hex[i]);
    const int low = hexValue(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return out;
}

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
  if ((hex == nullptr) == (json == nullptr)) return errorLine("decode needs one of hex and json");
  const PacketValue* given = hex != nullptr ? hex : json;
  if (!given->isString()) return errorLine(hex != nullptr ? "hex is not a string" : "json is not a string");
  if (json != nullptr) return modelLine(decodeJsonPacket(json->text()));
  const auto bytes = bytesFromHex(hex->text());
  if (!bytes) return errorLine("hex is not an even number of hex digits");
  return modelLine(decodeBinaryPacket(*bytes));
}

// The largest side of a drawing target, in pixels.
inline constexpr double kMaxTargetSide = 8192;

// The drawing target of the draw and pixel operations.
struct Target {
  std::vector<std::uint8_t> pixels;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  double scale = 1;
  std::unique_ptr<stand_in::BitmapContext> context;
};

// A whole number in [low, high], or none.
std::optional<double> wholeIn(const PacketValue* value, double low, double high) {
  if (value == nullptr || !value->isNumber()) return std::nullopt;
  const double v = value->asDouble();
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
  target.context.reset();
  target.width = static_cast<std::uint64_t>(*width);
  target.height = static_cast<std::uint64_t>(*height);
  target.scale = s;
  target.pixels.resize(target.width * target.height * 4);
  for (std::size_t i = 0; i < target.pixels.size(); ++i) target.pixels[i] = clear[i % 4];
  target.context = makePacketBitmapContext(target.pixels.data(), target.width, target.height, s);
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
  const auto graphics = stand_in::GraphicsContext::withBitmapContext(*target.context, true);
  const bool drawn =
      TeskarPacketDrawCommand(command, graphics, clip != nullptr, nullptr, target.scale, TeskarPacketRect(clip));
  return drawn ? "{\"drawn\":true}" : "{\"drawn\":false}";
}

// {"op":"pixel","x":..,"y":..}: the stored premultiplied bytes.
std::string pixelOperation(const PacketValue& request, const Target& target) {
  if (!target.context) return errorLine("no target");
  const auto x = wholeIn(request.find("x"), 0, static_cast<double>(target.width) - 1);
  const auto y = wholeIn(request.find("y"), 0, static_cast<double>(target.height) - 1);
  if (!x || !y) return errorLine("x and y name a pixel of the target");
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x",
                target.context->pixel(static_cast<std::uint64_t>(*x), static_cast<std::uint64_t>(*y)));
  return std::string("{\"rgba\":\"") + hex + "\"}";
}

std::string runLine(std::string_view line, Target& target) {
  if (line.size() > kMaxLineBytes) return errorLine("line is too long");
  const auto request = decodeJsonPacket(line);
  if (!request) return errorLine("line is not a JSON object");
  const PacketValue* op = request->find("op");
  if (op == nullptr || !op->isString()) return errorLine("missing op");
  if (op->text() == "decode") return decodeOperation(*request);
  if (op->text() == "target") return targetOperation(*request, target);
  if (op->text() == "draw") return drawOperation(*request, target);
  if (op->text() == "pixel") return pixelOperation(*request, target);
  return errorLine("unknown op");
}

int runSurface(int, char**) {
  Target target;
  for (std::string line; std::getline(std::cin, line);) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const std::string out = runLine(line, target);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
  return 0;
}

const ProbeMode kSurfaceMode("surface", &runSurface);

}  // namespace
}  // namespace teskar::probe
