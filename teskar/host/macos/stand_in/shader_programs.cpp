// The GPU surface's shader files compiled as C++ (shading.hpp): each file
// goes into a namespace of its own, and its functions become the device's
// entry points, paired with the same file's text as the host embeds it.
#include "teskar/host/macos/stand_in/shader_programs.hpp"

#include <cstddef>

#include "teskar/host/macos/stand_in/shading.hpp"
#include "teskar/resources/gpu_shaders.hpp"

// Stage and binding attributes are for the device; C++ ignores them. Float
// arithmetic done in double would round otherwise than on the device.
#pragma GCC diagnostic push
#if defined(__clang__)
#pragma GCC diagnostic ignored "-Wunknown-attributes"
#else
#pragma GCC diagnostic ignored "-Wattributes"
#endif
#pragma GCC diagnostic error "-Wdouble-promotion"
#pragma GCC diagnostic error "-Wfloat-conversion"
#pragma GCC diagnostic error "-Wconversion"
#pragma GCC diagnostic error "-Wsign-conversion"

// The language's function qualifiers and its constant address space.
#define vertex
#define fragment
#define constant const

namespace teskar::stand_in::shader_programs::canvas {
#include "teskar/resources/canvas_shader.metal"
}  // namespace teskar::stand_in::shader_programs::canvas

namespace teskar::stand_in::shader_programs::composite {
#include "teskar/resources/composite_shader.metal"
}  // namespace teskar::stand_in::shader_programs::composite

#undef vertex
#undef fragment
#undef constant
#pragma GCC diagnostic pop

namespace teskar::stand_in {
namespace {

namespace canvas = shader_programs::canvas;
namespace composite = shader_programs::composite;

// The compositor's uniforms are the 64-byte record the host passes.
static_assert(sizeof(composite::TeskarCompositeUniforms) == 64);
static_assert(offsetof(composite::TeskarCompositeUniforms, viewport) == 0);
static_assert(offsetof(composite::TeskarCompositeUniforms, rect_origin) == 8);
static_assert(offsetof(composite::TeskarCompositeUniforms, rect_size) == 16);
static_assert(offsetof(composite::TeskarCompositeUniforms, tex_origin) == 24);
static_assert(offsetof(composite::TeskarCompositeUniforms, color) == 32);
static_assert(offsetof(composite::TeskarCompositeUniforms, textured) == 48);

constexpr ShaderFunction kCanvasFunctions[] = {
    {"teskar_canvas_vertex", shading::runVertex<canvas::teskar_canvas_vertex>, nullptr},
    {"teskar_canvas_fragment", nullptr, shading::runFragment<canvas::teskar_canvas_fragment>},
};

constexpr ShaderFunction kCompositeFunctions[] = {
    {"teskar_composite_vertex", shading::runVertex<composite::teskar_composite_vertex>, nullptr},
    {"teskar_composite_fragment", nullptr, shading::runFragment<composite::teskar_composite_fragment>},
};

}  // namespace

std::span<const ShaderProgram> builtInShaderPrograms() {
  static const ShaderProgram programs[] = {
      {canvasShaderSource(), kCanvasFunctions},
      {compositeShaderSource(), kCompositeFunctions},
  };
  return programs;
}

}  // namespace teskar::stand_in
