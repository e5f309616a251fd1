#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/host/macos/surface/packet_binary.hpp"
#include "teskar/host/macos/surface/packet_json.hpp"
#include "tools/probe/probe.hpp"
#include "tools/probe/probe_json.hpp"

// teskar-probe surface: decodes GPU-surface packets given as hex bytes or as
// JSON text and prints the decoded model as canonical JSON.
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

std::string runLine(std::string_view line) {
  if (line.size() > kMaxLineBytes) return errorLine("line is too long");
  const auto request = decodeJsonPacket(line);
  if (!request) return errorLine("line is not a JSON object");
  const PacketValue* op = request->find("op");
  if (op == nullptr || !op->isString()) return errorLine("missing op");
  if (op->text() == "decode") return decodeOperation(*request);
  return errorLine("unknown op");
}

int runSurface(int, char**) {
  for (std::string line; std::getline(std::cin, line);) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const std::string out = runLine(line);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
  return 0;
}

const ProbeMode kSurfaceMode("surface", &runSurface);

}  // namespace
}  // namespace teskar::probe
