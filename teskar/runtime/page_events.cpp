/*
 * Checks the detail first, then looks for the platform operation, then passes the event on, so a
 * bad detail is refused even where the operation is absent.
 */
#include "teskar/runtime/page_events.hpp"

#include "teskar/runtime/json.hpp"
#include "teskar/runtime/runtime.hpp"

namespace teskar {

Status emitPageEvent(Runtime& runtime, std::uint64_t window_id, std::string_view name, std::string_view detail) {
  if (!isSingleJsonValue(detail)) return fail(Error::InvalidJsonEventDetail);
  const PlatformServices& services = runtime.platform.services;
  if (services.emitWindowEvent == nullptr) return fail(Error::UnsupportedService);
  return services.emitWindowEvent(services.context, window_id, name, detail);
}

}  // namespace teskar
