#pragma once

// The device's check of a shader file's binding attributes. The stand-in
// runs the shader files compiled as C++ (shading.hpp), where attributes mean
// nothing and a function's parameters are bound by their form; this check
// reads the attributes from the source text and holds them to the bindings
// the device makes, so that a file bound otherwise than the host binds its
// resources is refused instead of running as if it matched:
//
// - a vertex function: `uint` [[vertex_id]], `constant T&` [[buffer(0)]];
// - a fragment function: its stage-in record [[stage_in]], `constant T&`
//   [[buffer(0)]], `texture2d<...>` [[texture(0)]], `sampler` [[sampler(0)]];
// - the record a vertex function returns and the stage-in record of a
//   fragment function: a member `float4 position [[position]]`.
#include <span>
#include <string_view>

#include "teskar/host/macos/stand_in/gpu.hpp"

namespace teskar::stand_in {

// True when every function of `functions` is declared in `source` with the
// attributes above (a function with a vertex entry point as a vertex
// function, any other as a fragment function).
bool shaderBindingsMatch(std::string_view source, std::span<const ShaderFunction> functions);

}  // namespace teskar::stand_in
