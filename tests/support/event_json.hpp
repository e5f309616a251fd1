#pragma once

// Runtime events as JSON text, {"event":"<kind>", payload members in
// lowerCamel}: how tests and teskar-probe show what the application saw.
#include <string>

#include "teskar/runtime/event.hpp"

namespace teskar::testing {

std::string eventToJson(const Event& event);

}  // namespace teskar::testing
