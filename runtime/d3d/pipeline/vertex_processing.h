// Vertex processing: reads vertices out of a vertex stream by a decoded layout,
// transforms untransformed positions to clip space and computes the vertex
// colours. Pre-transformed vertices pass through in pixel coordinates.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/d3d/pipeline/types.h"

namespace pex::d3d::pipeline {

// Byte offsets inside one vertex; -1 for an element the vertex lacks.
struct VertexLayout {
  bool pretransformed = false;  // x, y, z, rhw in pixels
  int blendWeights = 0;
  int normalOffset = -1;
  int pointSizeOffset = -1;
  int diffuseOffset = -1;
  int specularOffset = -1;
  int texCoordOffset = -1;
  int texCoordSets = 0;
  int size = 0;
};

struct VertexStream {
  std::span<const std::uint8_t> bytes;  // starts at vertex 0 of the stream
  std::uint32_t stride = 0;
  VertexLayout layout;
};

struct Material {
  float diffuse[4] = {0, 0, 0, 0};  // r, g, b, a
  float ambient[4] = {0, 0, 0, 0};
  float specular[4] = {0, 0, 0, 0};
  float emissive[4] = {0, 0, 0, 0};
};

enum class ColorSource : std::uint8_t { Material, Diffuse, Specular };

// Lighting as far as it is settled without lights: the ambient and emissive
// terms and where the material colours come from.
struct LightingState {
  bool enabled = false;
  std::uint32_t ambient = 0;  // scene ambient light, A8R8G8B8
  Material material;
  bool colorVertex = true;
  ColorSource diffuseSource = ColorSource::Diffuse;
  ColorSource ambientSource = ColorSource::Material;
  ColorSource emissiveSource = ColorSource::Material;
  ColorSource specularSource = ColorSource::Specular;
};

struct VertexState {
  Matrix worldViewProjection;
  LightingState lighting;
};

// Untransformed vertex `index` of the stream into clip space.
ClipVertex processVertex(const VertexStream& stream, std::uint32_t index, const VertexState& state);

// Pre-transformed vertex `index` of the stream, as given.
ScreenVertex fetchPretransformed(const VertexStream& stream, std::uint32_t index);

}  // namespace pex::d3d::pipeline
