#pragma once

// The shading language as C++, so that the stand-in device runs the shader
// files themselves: the files are compiled as C++ inside a namespace (see
// shader_programs.cpp), with this header standing behind their
// `#include <metal_stdlib>` and `using namespace metal;`.
//
// Only what the program's shaders use is here, and it is stricter than the
// language where C++ allows more: vector conversions are explicit, a vector
// and a scalar of another type do not mix, and float arithmetic promoted to
// double is refused where the files are compiled. So what builds here means
// the same on the device; what the language allows and this header lacks
// fails the build until it is added.
//
// Binding: attributes are the device's business and C++ ignores them, so a
// function's parameters are bound by their form. A vertex function takes
// `uint` (the vertex id) and a `constant T&` (the bytes set at buffer 0). A
// fragment function takes its stage-in record by value (its `position` the
// fragment's window position, its `uv`, when it has one, the interpolated
// pair), a `constant T&` (fragment buffer 0), `texture2d<...>` (fragment
// texture 0) and `sampler` (fragment sampler 0). A vertex function's record
// hands back `position` and, when it has one, `uv`. The device holds each
// file's attributes to these bindings when it compiles the file
// (shader_bindings.hpp), so a file bound otherwise is refused.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>

#include "teskar/host/macos/stand_in/gpu.hpp"

namespace teskar::stand_in::metal {

using uint = std::uint32_t;

template <typename T, int N>
struct vec;

template <typename T>
struct vec<T, 2> {
  T x{};
  T y{};

  constexpr vec() = default;
  constexpr vec(T a, T b) : x(a), y(b) {}
  template <typename U>
  constexpr explicit vec(const vec<U, 2>& v) : x(static_cast<T>(v.x)), y(static_cast<T>(v.y)) {}

  constexpr T& operator[](int i) { return i == 0 ? x : y; }
  constexpr const T& operator[](int i) const { return i == 0 ? x : y; }
};

template <typename T>
struct vec<T, 4> {
  T x{};
  T y{};
  T z{};
  T w{};

  constexpr vec() = default;
  constexpr vec(T a, T b, T c, T d) : x(a), y(b), z(c), w(d) {}
  constexpr vec(const vec<T, 2>& xy, T c, T d) : x(xy.x), y(xy.y), z(c), w(d) {}
  constexpr vec(const vec<T, 2>& xy, const vec<T, 2>& zw) : x(xy.x), y(xy.y), z(zw.x), w(zw.y) {}
  template <typename U>
  constexpr explicit vec(const vec<U, 4>& v)
      : x(static_cast<T>(v.x)), y(static_cast<T>(v.y)), z(static_cast<T>(v.z)), w(static_cast<T>(v.w)) {}

  constexpr T& operator[](int i) { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
  constexpr const T& operator[](int i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
};

using float2 = vec<float, 2>;
using float4 = vec<float, 4>;
using int2 = vec<int, 2>;
using int4 = vec<int, 4>;
using uint2 = vec<uint, 2>;
using uint4 = vec<uint, 4>;

// Component-wise arithmetic, of two vectors or of a vector and a scalar of
// its own type.
template <typename T, int N, typename Op>
constexpr vec<T, N> componentwise(const vec<T, N>& a, const vec<T, N>& b, Op op) {
  vec<T, N> out;
  for (int i = 0; i < N; ++i) out[i] = op(a[i], b[i]);
  return out;
}

template <typename T, int N>
constexpr vec<T, N> splat(T s) {
  vec<T, N> out;
  for (int i = 0; i < N; ++i) out[i] = s;
  return out;
}

#define TESKAR_SHADING_OPERATOR(op)                                                            \
  template <typename T, int N>                                                                 \
  constexpr vec<T, N> operator op(const vec<T, N>& a, const vec<T, N>& b) {                    \
    return componentwise(a, b, [](T p, T q) -> T { return p op q; });                          \
  }                                                                                            \
  template <typename T, int N>                                                                 \
  constexpr vec<T, N> operator op(const vec<T, N>& a, T s) {                                   \
    return a op splat<T, N>(s);                                                                \
  }                                                                                            \
  template <typename T, int N>                                                                 \
  constexpr vec<T, N> operator op(T s, const vec<T, N>& a) {                                   \
    return splat<T, N>(s) op a;                                                                \
  }
TESKAR_SHADING_OPERATOR(+)
TESKAR_SHADING_OPERATOR(-)
TESKAR_SHADING_OPERATOR(*)
TESKAR_SHADING_OPERATOR(/)
#undef TESKAR_SHADING_OPERATOR

template <typename T>
  requires std::is_arithmetic_v<T>
constexpr T clamp(T v, T low, T high) {
  return std::min(std::max(v, low), high);
}

template <typename T, int N>
constexpr vec<T, N> clamp(const vec<T, N>& v, const vec<T, N>& low, const vec<T, N>& high) {
  vec<T, N> out;
  for (int i = 0; i < N; ++i) out[i] = clamp(v[i], low[i], high[i]);
  return out;
}

enum class access { sample, read };

// A bound sampler state (fragment sampler 0).
class sampler {
 public:
  explicit sampler(const SamplerState* state) : state_(state) {}
  const SamplerState* state() const { return state_; }

 private:
  const SamplerState* state_;
};

// A bound texture (fragment texture 0) of 8-bit normalised channels, read
// as floats red first. A read outside it, or of no texture, gives 0.
template <typename T, access A = access::sample>
class texture2d {
  static_assert(std::is_same_v<T, float>, "the stand-in's textures hold normalised channels read as float");

 public:
  explicit texture2d(const Texture* texture) : texture_(texture) {}

  uint get_width() const { return texture_ ? static_cast<uint>(texture_->width()) : 0; }
  uint get_height() const { return texture_ ? static_cast<uint>(texture_->height()) : 0; }

  float4 read(uint2 coord) const {
    if (coord.x >= get_width() || coord.y >= get_height()) return {};
    return fromChannels(texture_->readTexel(coord.x, coord.y));
  }

  float4 sample(sampler s, float2 uv) const
    requires(A == access::sample)
  {
    if (!texture_ || !s.state()) return {};
    return fromChannels(s.state()->sample(*texture_, uv.x, uv.y));
  }

 private:
  static float4 fromChannels(const Float4& c) { return {c[0], c[1], c[2], c[3]}; }

  const Texture* texture_;
};

}  // namespace teskar::stand_in::metal

namespace teskar::stand_in::shading {

template <typename T>
struct IsTexture : std::false_type {};
template <typename T, metal::access A>
struct IsTexture<metal::texture2d<T, A>> : std::true_type {};

template <typename F>
struct Signature;
template <typename R, typename... A>
struct Signature<R (*)(A...)> {
  using Result = R;
  using Arguments = std::tuple<A...>;
};

// The bytes set at buffer 0, as the record a `constant T&` parameter reads.
template <typename T>
T bufferRecord(const std::array<std::uint8_t, 64>& bytes) {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 64, "buffer 0 holds at most 64 bytes");
  T record;
  std::memcpy(&record, bytes.data(), sizeof record);
  return record;
}

template <typename A>
std::remove_cvref_t<A> vertexArgument(std::uint32_t vertex_id, const ShaderBindings& bindings) {
  using T = std::remove_cvref_t<A>;
  if constexpr (std::is_same_v<A, metal::uint>) {
    return vertex_id;
  } else {
    static_assert(std::is_reference_v<A> && std::is_const_v<std::remove_reference_t<A>> && std::is_class_v<T>,
                  "a vertex function takes its vertex id (uint) and buffer 0 (constant T&)");
    return bufferRecord<T>(bindings.vertex_bytes);
  }
}

template <typename A>
std::remove_cvref_t<A> fragmentArgument(const FragmentIn& in, const ShaderBindings& bindings) {
  using T = std::remove_cvref_t<A>;
  if constexpr (IsTexture<T>::value) {
    return T(bindings.fragment_texture);
  } else if constexpr (std::is_same_v<T, metal::sampler>) {
    return T(bindings.fragment_sampler);
  } else if constexpr (!std::is_reference_v<A>) {
    T stage{};
    stage.position = metal::float4(in.x, in.y, 0.0f, 1.0f);
    if constexpr (requires { stage.uv; }) stage.uv = metal::float2(in.uv[0], in.uv[1]);
    return stage;
  } else {
    static_assert(std::is_const_v<std::remove_reference_t<A>> && std::is_class_v<T>,
                  "a fragment function takes its stage-in record, buffer 0, texture 0 and sampler 0");
    return bufferRecord<T>(bindings.fragment_bytes);
  }
}

template <auto Function, typename... A>
VertexOut callVertex(std::uint32_t vertex_id, const ShaderBindings& bindings, std::tuple<A...>*) {
  const auto out = Function(vertexArgument<A>(vertex_id, bindings)...);
  const metal::float4 p = out.position;
  VertexOut result{{p.x, p.y, p.z, p.w}, {0, 0}};
  if constexpr (requires { out.uv; }) result.uv = {out.uv.x, out.uv.y};
  return result;
}

template <auto Function, typename... A>
Float4 callFragment(const FragmentIn& in, const ShaderBindings& bindings, std::tuple<A...>*) {
  const metal::float4 c = Function(fragmentArgument<A>(in, bindings)...);
  return {c.x, c.y, c.z, c.w};
}

// The device's entry points of a shader function compiled as C++.
template <auto Function>
VertexOut runVertex(std::uint32_t vertex_id, const ShaderBindings& bindings) {
  using Arguments = typename Signature<decltype(Function)>::Arguments;
  return callVertex<Function>(vertex_id, bindings, static_cast<Arguments*>(nullptr));
}

template <auto Function>
Float4 runFragment(const FragmentIn& in, const ShaderBindings& bindings) {
  using Arguments = typename Signature<decltype(Function)>::Arguments;
  static_assert(std::is_same_v<typename Signature<decltype(Function)>::Result, metal::float4>,
                "a fragment function answers float4");
  return callFragment<Function>(in, bindings, static_cast<Arguments*>(nullptr));
}

}  // namespace teskar::stand_in::shading
