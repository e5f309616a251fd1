#include <metal_stdlib>
using namespace metal;

// Draws the canvas texture over the whole drawable: one triangle strip of
// four vertices, positions and texture coordinates from the vertex index.
struct TeskarCanvasVertexOut {
  float4 position [[position]];
  float2 uv;
};

constant float2 teskar_canvas_positions[4] = {
  float2(-1.0, -1.0), float2(1.0, -1.0), float2(-1.0, 1.0), float2(1.0, 1.0)
};

constant float2 teskar_canvas_uvs[4] = {
  float2(0.0, 1.0), float2(1.0, 1.0), float2(0.0, 0.0), float2(1.0, 0.0)
};

vertex TeskarCanvasVertexOut teskar_canvas_vertex(uint vid [[vertex_id]]) {
  TeskarCanvasVertexOut out;
  out.position = float4(teskar_canvas_positions[vid], 0.0, 1.0);
  out.uv = teskar_canvas_uvs[vid];
  return out;
}

fragment float4 teskar_canvas_fragment(TeskarCanvasVertexOut in [[stage_in]],
                                       texture2d<float> canvas_texture [[texture(0)]],
                                       sampler texture_sampler [[sampler(0)]]) {
  return canvas_texture.sample(texture_sampler, in.uv);
}
