#pragma once

// The reference surface of `teskar-probe raster`: one surface, optionally
// with a render memo, the images it may draw, canvas commands drawn into it
// and its pixels read back.
#include <string>
#include <string_view>

namespace teskar::probe {

// Runs `op` when it is one of the surface operations (surface, clear, image,
// draw, pixel, count, memo, and png without a width): prints its answer
// and answers true. An unreadable line leaves its reason in `problem`.
bool runReferenceSurfaceOperation(std::string_view op, std::string_view line, std::string& problem);

}  // namespace teskar::probe
