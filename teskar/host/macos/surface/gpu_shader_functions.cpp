#include "teskar/host/macos/surface/gpu_shader_functions.hpp"

#include <algorithm>
#include <cstring>

namespace teskar {
namespace {

struct CanvasCorner {
  float x;
  float y;
  float u;
  float v;
};

// Corner order of the strip and texture coordinates: row 0 of the texture
// lands at the top of the target.
constexpr CanvasCorner kCanvasCorners[4] = {
    {-1, -1, 0, 1},
    {1, -1, 1, 1},
    {-1, 1, 0, 0},
    {1, 1, 1, 0},
};

TeskarCompositeUniforms uniformsOf(const std::array<std::uint8_t, 64>& bytes) {
  // Copying avoids reading the record through a misaligned or wrongly typed pointer; both sides
  // are 64 bytes.
  TeskarCompositeUniforms u;
  std::memcpy(&u, bytes.data(), sizeof u);
  return u;
}

// Truncation toward zero of a float, as a shader's int conversion.
std::int64_t truncated(float value) { return static_cast<std::int64_t>(value); }

}  // namespace

stand_in::VertexOut teskarCanvasVertex(std::uint32_t vertex_id, const stand_in::ShaderBindings&) {
  const CanvasCorner& c = kCanvasCorners[vertex_id & 3];
  return {{c.x, c.y, 0, 1}, {c.u, c.v}};
}

stand_in::Float4 teskarCanvasFragment(const stand_in::FragmentIn& in, const stand_in::ShaderBindings& bindings) {
  if (!bindings.fragment_texture || !bindings.fragment_sampler) return {0, 0, 0, 0};
  return bindings.fragment_sampler->sample(*bindings.fragment_texture, in.uv[0], in.uv[1]);
}

stand_in::VertexOut teskarCompositeVertex(std::uint32_t vertex_id, const stand_in::ShaderBindings& bindings) {
  const TeskarCompositeUniforms u = uniformsOf(bindings.vertex_bytes);
  // Bit 0 selects the right side and the next bit the bottom, so ids 0 to 3 give the strip's
  // corners.
  const float corner_x = static_cast<float>(vertex_id & 1u);
  const float corner_y = static_cast<float>(vertex_id >> 1);
  const float px = u.rect_origin[0] + corner_x * u.rect_size[0];
  const float py = u.rect_origin[1] + corner_y * u.rect_size[1];
  // Clip space has y up: at viewport width 100, px 25 becomes -0.5, and py 0 becomes 1, the top
  // edge.
  return {{px / u.viewport[0] * 2.0f - 1.0f, 1.0f - py / u.viewport[1] * 2.0f, 0, 1}, {0, 0}};
}

stand_in::Float4 teskarCompositeFragment(const stand_in::FragmentIn& in, const stand_in::ShaderBindings& bindings) {
  const TeskarCompositeUniforms u = uniformsOf(bindings.fragment_bytes);
  if (u.textured == 0) return {u.color[0], u.color[1], u.color[2], u.color[3]};
  const stand_in::Texture* texture = bindings.fragment_texture;
  // An empty texture would put the upper clamp limit at -1, below the lower one, which std::clamp
  // does not allow.
  if (!texture || texture->width() == 0 || texture->height() == 0) return {0, 0, 0, 0};
  // With rect_origin 5 and tex_origin 0, a centre at 10.5 gives texel 5; a texture 4 wide clamps
  // that to 3.
  const std::int64_t tx = truncated(in.x) - truncated(u.rect_origin[0]) + truncated(u.tex_origin[0]);
  const std::int64_t ty = truncated(in.y) - truncated(u.rect_origin[1]) + truncated(u.tex_origin[1]);
  const auto last_x = static_cast<std::int64_t>(texture->width()) - 1;
  const auto last_y = static_cast<std::int64_t>(texture->height()) - 1;
  return texture->readTexel(static_cast<std::uint64_t>(std::clamp<std::int64_t>(tx, 0, last_x)),
                            static_cast<std::uint64_t>(std::clamp<std::int64_t>(ty, 0, last_y)));
}

void registerSurfaceShaderFunctions(stand_in::Gpu& gpu) {
  gpu.registerVertexFunction(kCanvasVertexFunction, teskarCanvasVertex);
  gpu.registerFragmentFunction(kCanvasFragmentFunction, teskarCanvasFragment);
  gpu.registerVertexFunction(kCompositeVertexFunction, teskarCompositeVertex);
  gpu.registerFragmentFunction(kCompositeFragmentFunction, teskarCompositeFragment);
}

}  // namespace teskar
