#include "runtime/d3d/pipeline/vertex_processing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pex::d3d::pipeline {

Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
      r.m[i][j] = sum;
    }
  return r;
}

Vec4 transformPoint(float x, float y, float z, const Matrix& m) {
  return {x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0],
          x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1],
          x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2],
          x * m.m[0][3] + y * m.m[1][3] + z * m.m[2][3] + m.m[3][3]};
}

namespace {

const std::uint8_t* vertexAt(const VertexStream& stream, std::uint32_t index) {
  return stream.bytes.data() + std::size_t(index) * stream.stride;
}

float readFloat(const std::uint8_t* p) {
  float v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint32_t readColor(const std::uint8_t* vertex, int offset, std::uint32_t fallback) {
  if (offset < 0) return fallback;
  std::uint32_t v;
  std::memcpy(&v, vertex + offset, sizeof v);
  return v;
}

void unpack(std::uint32_t c, float out[4]) {
  out[0] = float((c >> 16) & 0xFF) / 255.0f;
  out[1] = float((c >> 8) & 0xFF) / 255.0f;
  out[2] = float(c & 0xFF) / 255.0f;
  out[3] = float(c >> 24) / 255.0f;
}

std::uint32_t pack(const float c[4]) {
  auto channel = [](float v) { return std::uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return (channel(c[3]) << 24) | (channel(c[0]) << 16) | (channel(c[1]) << 8) | channel(c[2]);
}

// The material colour a vertex uses: the material's own, or one of the vertex
// colours when colour-vertex is on and the vertex has it.
void materialColor(const LightingState& l, ColorSource source, const float own[4], std::uint32_t diffuse,
                   bool hasDiffuse, std::uint32_t specular, bool hasSpecular, float out[4]) {
  if (l.colorVertex && source == ColorSource::Diffuse && hasDiffuse) return unpack(diffuse, out);
  if (l.colorVertex && source == ColorSource::Specular && hasSpecular) return unpack(specular, out);
  std::copy(own, own + 4, out);
}

std::uint32_t litDiffuse(const LightingState& l, std::uint32_t diffuse, bool hasDiffuse,
                         std::uint32_t specular, bool hasSpecular) {
  float ambientMat[4], emissiveMat[4], diffuseMat[4], sceneAmbient[4];
  materialColor(l, l.ambientSource, l.material.ambient, diffuse, hasDiffuse, specular, hasSpecular,
                ambientMat);
  materialColor(l, l.emissiveSource, l.material.emissive, diffuse, hasDiffuse, specular, hasSpecular,
                emissiveMat);
  materialColor(l, l.diffuseSource, l.material.diffuse, diffuse, hasDiffuse, specular, hasSpecular,
                diffuseMat);
  unpack(l.ambient, sceneAmbient);
  float out[4];
  for (int i = 0; i < 3; ++i) out[i] = emissiveMat[i] + ambientMat[i] * sceneAmbient[i];
  out[3] = diffuseMat[3];  // the diffuse material's alpha is the vertex alpha
  return pack(out);
}

}  // namespace

ClipVertex processVertex(const VertexStream& stream, std::uint32_t index, const VertexState& state) {
  const std::uint8_t* v = vertexAt(stream, index);
  ClipVertex out;
  out.position = transformPoint(readFloat(v), readFloat(v + 4), readFloat(v + 8), state.worldViewProjection);
  const VertexLayout& layout = stream.layout;
  const std::uint32_t diffuse = readColor(v, layout.diffuseOffset, 0xFFFFFFFF);
  const std::uint32_t specular = readColor(v, layout.specularOffset, 0);
  if (state.lighting.enabled) {
    out.diffuse =
        litDiffuse(state.lighting, diffuse, layout.diffuseOffset >= 0, specular, layout.specularOffset >= 0);
    out.specular = 0;
  } else {
    out.diffuse = diffuse;
    out.specular = specular;
  }
  return out;
}

ScreenVertex fetchPretransformed(const VertexStream& stream, std::uint32_t index) {
  const std::uint8_t* v = vertexAt(stream, index);
  ScreenVertex out;
  out.x = readFloat(v);
  out.y = readFloat(v + 4);
  out.z = readFloat(v + 8);
  out.rhw = readFloat(v + 12);
  out.diffuse = readColor(v, stream.layout.diffuseOffset, 0xFFFFFFFF);
  out.specular = readColor(v, stream.layout.specularOffset, 0);
  return out;
}

}  // namespace pex::d3d::pipeline
