#pragma once

// The GPU surface's shader programs as source text, compiled into the
// program from the .metal files of this folder; the device compiles them
// when first needed.
#include <string_view>

namespace teskar {

// The presenter: "teskar_canvas_vertex" and "teskar_canvas_fragment".
std::string_view canvasShaderSource();

// The compositor: "teskar_composite_vertex" and "teskar_composite_fragment".
std::string_view compositeShaderSource();

}  // namespace teskar
