#include "tools/probe/probe_dock_icon.hpp"

#include <cctype>
#include <charconv>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/dock_icon.hpp"
#include "teskar/host/macos/app_icon.hpp"
#include "teskar/host/macos/flat_interface.hpp"
#include "teskar/host/macos/stand_in/world.hpp"

namespace teskar::probe {
namespace {

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<std::uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Collects runs of digits and skips every other character, so the brackets need not balance: "[[3,
// 4], [5]]" gives the pair (3, 4) and drops the 5. Signs and points are skipped too, so "-1.5"
// reads as 1 and 5.
std::vector<std::pair<std::uint64_t, std::uint64_t>> numberPairs(std::string_view text) {
  std::vector<std::uint64_t> numbers;
  for (std::size_t i = 0; i < text.size() && numbers.size() < kMaxRequestedPixels * 2;) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    // A run too large for 64 bits ends the scan; the numbers before it are kept.
    if (error != std::errc()) break;
    numbers.push_back(value);
    i = static_cast<std::size_t>(end - text.data());
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
  for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) pairs.emplace_back(numbers[i], numbers[i + 1]);
  return pairs;
}

void runDockIconHappening(const TeskarAppKitInterface& fn, TeskarAppKitHandle host,
                          const std::optional<std::string>& path, std::string_view pixels, DockIconProbe& probe) {
  probe.pixels = numberPairs(pixels);
  const std::vector<std::uint8_t> file = path ? fileBytes(*path) : std::vector<std::uint8_t>();
  const std::span<const std::uint8_t> artwork = path ? std::span<const std::uint8_t>(file)
                                                     : orvalis::embeddedIconArtwork();
  TeskarAppKitHandle watching = watchingHandle(host);
  if (watching == nullptr) return;
  std::thread worker([&] { app_icon::buildDockIcon(fn, watching, artwork); });
  // The worker reads `artwork`, which may point into the local `file`, so it has to finish before
  // this function returns.
  worker.join();
  releaseWatchingHandle(watching);
}

std::optional<std::string> appIconObservation(stand_in::World& world, const DockIconProbe& probe) {
  const std::shared_ptr<const stand_in::Image>& icon = world.application().iconImage();
  if (!icon) return std::nullopt;
  std::string line = "{\"observe\":\"app_icon\",\"width\":" + std::to_string(icon->width) +
                     ",\"height\":" + std::to_string(icon->height) + ",\"pixels\":[";
  bool first = true;
  for (const auto& [x, y] : probe.pixels) {
    if (x >= icon->width || y >= icon->height || icon->rgba.size() < icon->width * icon->height * 4) continue;
    // Four bytes per pixel, row after row: in an image 16 wide, x = 2 and y = 1 start at byte (1 *
    // 16 + 2) * 4 = 72.
    const std::uint8_t* p = icon->rgba.data() + (y * icon->width + x) * 4;
    line += std::string(first ? "" : ",") + "{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) +
            ",\"rgba\":[" + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
            std::to_string(p[3]) + "]}";
    first = false;
  }
  return line + "]}";
}

}  // namespace teskar::probe
