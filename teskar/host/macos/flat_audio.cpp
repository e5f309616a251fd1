// The flat audio functions: string arguments checked, then one host method.
#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/flat_interface.hpp"

using namespace teskar;

namespace {
using H = TeskarAppKitHandle;
using Str = const char*;
using U64 = std::uint64_t;
using I32 = std::int32_t;

// Also the answer when the handle is null or holds no host, so a caller can't tell that case from
// a path that is not UTF-8.
constexpr I32 kAudioNotFound = 1;
constexpr I32 kAudioInvalidUrl = 2;

// Bytes that are present but not UTF-8.
bool invalidText(Str bytes, U64 length) { return bytes && !flatStringArgument(bytes, length); }
}  // namespace

extern "C" {

// A null path is not counted as invalid text: it passes the check and reaches the host as an empty
// path, so the answer is then the host's.
I32 teskar_appkit_audio_load(H handle, Str path, U64 path_len) {
  TeskarAppKitHost* h = hostFromHandle(handle);
  if (!h || invalidText(path, path_len)) return kAudioNotFound;
  return h->audioLoadPath(textArgument(path, path_len));
}

I32 teskar_appkit_audio_load_url(H handle, Str url, U64 url_len, Str cache_path, U64 cache_path_len,
                                 U64 expected_bytes) {
  TeskarAppKitHost* h = hostFromHandle(handle);
  if (!h || invalidText(url, url_len)) return kAudioInvalidUrl;
  // The length is tested first, so a cache path of length 0 is accepted whatever its pointer is.
  // With a nonzero length, bytes that are not UTF-8 refuse the whole load instead of quietly
  // dropping the cache.
  if (cache_path_len != 0 && invalidText(cache_path, cache_path_len)) return kAudioInvalidUrl;
  // Length 0 gives the host an empty view without reading the pointer.
  const std::string_view cache = cache_path_len == 0 ? std::string_view() : textArgument(cache_path, cache_path_len);
  return h->audioLoadURL(textArgument(url, url_len), cache, expected_bytes);
}

bool teskar_appkit_audio_play(H handle) {
  TeskarAppKitHost* h = hostFromHandle(handle);
  return h && h->audioPlay();
}

bool teskar_appkit_audio_pause(H handle) {
  TeskarAppKitHost* h = hostFromHandle(handle);
  return h && h->audioPause();
}

bool teskar_appkit_audio_stop(H handle) {
  TeskarAppKitHost* h = hostFromHandle(handle);
  return h && h->audioStop();
}

bool teskar_appkit_audio_seek(H handle, U64 position_ms) {
  TeskarAppKitHost* h = hostFromHandle(handle);
  return h && h->audioSeekToMs(position_ms);
}

bool teskar_appkit_audio_set_volume(H handle, double volume) {
  TeskarAppKitHost* h = hostFromHandle(handle);
  return h && h->audioSetVolume(volume);
}

}  // extern "C"
