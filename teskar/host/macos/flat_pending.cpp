// Flat functions whose host services are not built yet: each refuses (false,
// 0, or "unavailable") and changes nothing.
#include "teskar/host/macos/flat_interface.hpp"

using namespace teskar;

namespace {
using H = TeskarAppKitHandle;
using Str = const char*;
using U64 = std::uint64_t;
using I32 = std::int32_t;
using U32 = std::uint32_t;
}  // namespace

extern "C" {

I32 teskar_appkit_register_font(U64, const std::uint8_t*, U64) { return 0; }
double teskar_appkit_measure_text(U64, Str, U64, double) { return -1; }
I32 teskar_appkit_measure_text_advances(U64, Str, U64, float*, double) { return 0; }
I32 teskar_appkit_decode_image(const std::uint8_t*, U64, std::uint8_t*, U64, U64*, U64*) { return 0; }

}  // extern "C"
