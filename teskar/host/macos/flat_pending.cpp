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

bool teskar_appkit_create_view(H, U64, Str, U64, I32, Str, U64, I32, double, double, double, double, I32, I32, Str, U64, Str, U64, Str, U64, Str, U64) { return false; }
bool teskar_appkit_update_view(H, U64, Str, U64, I32, double, double, double, double, I32, I32, I32, I32, I32, I32, I32, Str, U64, I32, Str, U64, I32, Str, U64, I32, Str, U64) { return false; }
bool teskar_appkit_set_view_frame(H, U64, Str, U64, double, double, double, double) { return false; }
bool teskar_appkit_set_view_visible(H, U64, Str, U64, I32) { return false; }
bool teskar_appkit_set_view_cursor(H, U64, Str, U64, I32) { return false; }
bool teskar_appkit_focus_view(H, U64, Str, U64) { return false; }
bool teskar_appkit_close_view(H, U64, Str, U64) { return false; }
bool teskar_appkit_adopt_view_surface(H, U64, Str, U64, void*) { return false; }
bool teskar_appkit_release_view_surface(H, U64, Str, U64) { return false; }
bool teskar_appkit_present_gpu_surface_pixels(H, U64, Str, U64, U64, U64, double, I32, double, double, double, double, const std::uint8_t*, U64) { return false; }
std::int64_t teskar_appkit_present_gpu_surface_packet(H, U64, Str, U64, double, double, double, U32, U32, U32, U32, I32, U64, U64, I32, const std::uint8_t*, U64) { return -1; }
std::int64_t teskar_appkit_present_gpu_surface_packet_binary(H, U64, Str, U64, double, double, double, U32, U32, U32, U32, I32, U64, U64, I32, const std::uint8_t*, U64) { return -1; }
bool teskar_appkit_request_gpu_surface_frame(H, U64, Str, U64) { return false; }
bool teskar_appkit_note_gpu_surface_input(H, U64, Str, U64) { return false; }
bool teskar_appkit_set_gpu_surface_scroll_drivers(H, U64, Str, U64, const TeskarScrollDriverRecord*, U64) { return false; }
bool teskar_appkit_update_widget_accessibility(H, U64, Str, U64, const WidgetAccessibilityNode*, U64) { return false; }
bool teskar_appkit_upload_gpu_surface_image(H, U64, U64, U64, const std::uint8_t*, U64) { return false; }
bool teskar_appkit_remove_gpu_surface_image(H, U64) { return false; }
I32 teskar_appkit_register_font(U64, const std::uint8_t*, U64) { return 0; }
double teskar_appkit_measure_text(U64, Str, U64, double) { return -1; }
I32 teskar_appkit_measure_text_advances(U64, Str, U64, float*, double) { return 0; }
I32 teskar_appkit_decode_image(const std::uint8_t*, U64, std::uint8_t*, U64, U64*, U64*) { return 0; }

}  // extern "C"
