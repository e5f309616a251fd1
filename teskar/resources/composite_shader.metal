#include <metal_stdlib>
using namespace metal;

// Draws one axis-aligned pixel rectangle, flat-coloured or copied texel for
// texel from a texture. The uniforms are 64 bytes.
struct TeskarCompositeUniforms {
  float2 viewport;
  float2 rect_origin;
  float2 rect_size;
  float2 tex_origin;
  float4 color;
  uint textured;
  uint pad0;
  uint pad1;
  uint pad2;
};

struct TeskarCompositeVertexOut {
  float4 position [[position]];
};

vertex TeskarCompositeVertexOut teskar_composite_vertex(uint vid [[vertex_id]],
                                                        constant TeskarCompositeUniforms& u [[buffer(0)]]) {
  float2 corner = float2(float(vid & 1u), float(vid >> 1));
  float2 px = u.rect_origin + corner * u.rect_size;
  TeskarCompositeVertexOut out;
  out.position = float4(px.x / u.viewport.x * 2.0f - 1.0f, 1.0f - px.y / u.viewport.y * 2.0f, 0.0f, 1.0f);
  return out;
}

fragment float4 teskar_composite_fragment(TeskarCompositeVertexOut in [[stage_in]],
                                          constant TeskarCompositeUniforms& u [[buffer(0)]],
                                          texture2d<float, access::read> quad_texture [[texture(0)]]) {
  if (u.textured == 0u) {
    return u.color;
  }
  int2 pixel = int2(float2(in.position.x, in.position.y));
  int2 texel = pixel - int2(u.rect_origin) + int2(u.tex_origin);
  int2 last = int2(int(quad_texture.get_width()) - 1, int(quad_texture.get_height()) - 1);
  texel = clamp(texel, int2(0, 0), last);
  return quad_texture.read(uint2(texel));
}
