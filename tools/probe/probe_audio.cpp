#include "tools/probe/probe_audio.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "teskar/base/byte_writer.hpp"
#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/audio_host.hpp"
#include "teskar/host/macos/stand_in/media.hpp"
#include "teskar/host/macos/stand_in/url_session.hpp"
#include "teskar/runtime/json.hpp"
#include "tools/probe/probe_json.hpp"

namespace teskar::probe {
namespace {

std::optional<std::string> text(std::string_view line, std::string_view key) {
  auto raw = fieldValue(line, key);
  std::string out;
  if (!raw || !decodeJsonString(*raw, out)) return std::nullopt;
  return out;
}

// from_chars leaves `value` alone when it fails, so a number out of range gives the fallback, just
// like a missing or non-numeric one.
double number(std::string_view line, std::string_view key, double fallback) {
  auto raw = fieldValue(line, key);
  double value = fallback;
  if (raw && isJsonNumber(*raw)) std::from_chars(raw->data(), raw->data() + raw->size(), value);
  return value;
}

// The fallback is for a missing key only. A value that is present but neither true nor 1 gives
// false, even when the fallback is true.
bool flag(std::string_view line, std::string_view key, bool fallback) {
  auto raw = fieldValue(line, key);
  return raw ? *raw == "true" || *raw == "1" : fallback;
}

// Parsed as an integer and not through a double, which would lose exactness above 2^53. Only
// leading digits are read, so 12.5 gives 12, while -1 does not parse and gives the fallback.
std::uint64_t u64(std::string_view line, std::string_view key, std::uint64_t fallback) {
  auto raw = fieldValue(line, key);
  std::uint64_t value = fallback;
  if (raw) std::from_chars(raw->data(), raw->data() + raw->size(), value);
  return value;
}


void printAnswer(stand_in::World& world, std::string_view function, long long answer) {
  std::printf("{\"at_ms\":%llu,\"call\":%s,\"answer\":%lld}\n",
              static_cast<unsigned long long>(world.nowNs() / 1'000'000), jsonQuoted(function).c_str(), answer);
}

// A `call` row of an audio function; false for another function.
bool call(stand_in::World& world, const TeskarAppKitInterface& fn, TeskarAppKitHandle handle, std::string_view line) {
  const std::string function = text(line, "function").value_or("");
  long long answer = 0;
  if (function == "audio_load") {
    const std::string path = text(line, "path").value_or("");
    answer = fn.audioLoad(handle, path.data(), path.size());
  } else if (function == "audio_load_url") {
    const std::string url = text(line, "url").value_or("");
    const std::string cache = text(line, "cache_path").value_or("");
    answer = fn.audioLoadUrl(handle, url.data(), url.size(), cache.data(), cache.size(),
                             u64(line, "expected_bytes", 0));
  } else if (function == "audio_play") {
    answer = fn.audioPlay(handle);
  } else if (function == "audio_pause") {
    answer = fn.audioPause(handle);
  } else if (function == "audio_stop") {
    answer = fn.audioStop(handle);
  } else if (function == "audio_seek") {
    answer = fn.audioSeek(handle, u64(line, "position_ms", 0));
  } else if (function == "audio_set_volume") {
    answer = fn.audioSetVolume(handle, number(line, "volume", 1));
  } else {
    return false;
  }
  // Reached only for a function named above; an unknown one has already returned false without
  // printing a row.
  printAnswer(world, function, answer);
  return true;
}

// The most channels a probe tone has; the stand-in feeds the tap a buffer
// of frames × channels samples every 10 ms.
constexpr double kMostToneChannels = 64;

// The tone of a `tap_feed` row; InvalidAudioOptions when "channels" is not a
// whole number from 1 to 64.
Result<stand_in::ToneFeed> toneFeed(std::string_view line) {
  const double channels = number(line, "channels", 2);
  // Both tests come before the cast below, so it only sees whole numbers from 1 to 64: 0, 65 and
  // 2.5 are all refused.
  if (!(channels >= 1 && channels <= kMostToneChannels) || channels != std::floor(channels)) {
    return fail(Error::InvalidAudioOptions);
  }
  stand_in::ToneFeed feed;
  feed.sample_rate = number(line, "rate", 48'000);
  feed.channels = static_cast<std::uint32_t>(channels);
  feed.planar = text(line, "layout").value_or("interleaved") == "planar";
  feed.frequency_hz = number(line, "frequency", 1000);
  // "silence" wins over "amplitude", so a line with both feeds zeros.
  feed.amplitude = flag(line, "silence", false) ? 0.0f : static_cast<float>(number(line, "amplitude", 1));
  // Milliseconds to nanoseconds: the default of 1000 becomes 1,000,000,000.
  feed.duration_ns = static_cast<std::uint64_t>(number(line, "duration_ms", 1000) * 1e6);
  return feed;
}

// The switch has no default, so a compiler can warn when a state is added; the last return covers
// values outside the enumeration.
const char* stateName(stand_in::DownloadTask::State state) {
  using S = stand_in::DownloadTask::State;
  switch (state) {
    case S::suspended: return "suspended";
    case S::running: return "running";
    case S::canceling: return "canceling";
    case S::completed: return "completed";
  }
  return "unknown";
}

}  // namespace

bool audioProbeLine(stand_in::World& world, const TeskarAppKitInterface& fn, TeskarAppKitHandle handle,
                    std::string_view what, std::string_view line) {
  if (what == "call") return call(world, fn, handle, line);
  if (what == "download_answer") {
    // Without "text" the body is made up to the wanted length: "size" 5 gives "aaaaa", and neither
    // key gives an empty body.
    const std::string body = text(line, "text").value_or(std::string(u64(line, "size", 0), 'a'));
    world.urlSession().answerNext(static_cast<int>(number(line, "status", 200)), body,
                                  static_cast<int>(number(line, "error", 0)));
    return true;
  }
  const std::shared_ptr<stand_in::Player> player =
      hostFromHandle(handle)->audioState() ? hostFromHandle(handle)->audioState()->player() : nullptr;
  // The name is checked before the player, so an unrelated line returns false even when nothing is
  // loaded and the caller can still tell that it was not handled.
  const bool known = what == "media_ready" || what == "media_fail" || what == "media_end" ||
                     what == "media_waiting" || what == "tap_feed";
  if (!known) return false;
  // The tone is checked ahead of the player too, so a wrong channel count is reported whether or
  // not anything is loaded.
  Result<stand_in::ToneFeed> feed = stand_in::ToneFeed{};
  if (what == "tap_feed") {
    feed = toneFeed(line);
    if (!feed) {
      emitLine("{\"failed\":" + jsonQuoted(errorName(feed.error())) + "}");
      return true;
    }
  }
  if (!player || !player->currentItem()) return true;  // nothing loaded: nothing happens
  stand_in::PlayerItem& item = *player->currentItem();
  if (what == "media_ready") {
    stand_in::MediaTime duration;
    // The length is value divided by timescale, in seconds. With the default timescale the value
    // is in milliseconds: 2500 means 2.5 s.
    duration.value = static_cast<std::int64_t>(number(line, "value", 0));
    duration.timescale = static_cast<std::int32_t>(number(line, "timescale", 1000));
    duration.flags = static_cast<std::uint32_t>(number(line, "flags", stand_in::kMediaTimeFlagValid));
    item.becomeReady(duration);
  } else if (what == "media_fail") {
    item.fail();
  } else if (what == "media_end") {
    player->playToEnd();
  } else if (what == "media_waiting") {
    player->setWaitingForData(flag(line, "on", true));
  } else {
    // Only "tap_feed" is left of the known names, and a failed `feed` has already returned, so it
    // holds a tone here.
    stand_in::scheduleToneFeed(world, player->currentItem(), *feed);
  }
  return true;
}

// State and cancellation are printed separately, so a reader need not infer one from the other.
void observeAudio(stand_in::World& world) {
  for (const auto& task : world.urlSession().tasks()) {
    std::printf("{\"observe\":\"download\",\"url\":%s,\"state\":\"%s\",\"cancelled\":%s}\n",
                jsonQuoted(task->url()).c_str(), stateName(task->state()), task->wasCancelled() ? "true" : "false");
  }
}

}  // namespace teskar::probe
