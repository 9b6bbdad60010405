// The render states and texture stage states as the API sees them: which
// exist, which values each accepts, and Direct3D 8's defaults.
#pragma once

#include <array>
#include <cstdint>

#include "framework/platform/d3d8.h"

namespace pex::d3d {

inline constexpr int kTextureStages = 8;

class RenderStates {
 public:
  // The defaults; D3DRS_ZENABLE is on when the device has a depth buffer.
  explicit RenderStates(bool hasDepthBuffer);

  static bool exists(D3DRENDERSTATETYPE state);
  static bool accepts(D3DRENDERSTATETYPE state, DWORD value);

  DWORD get(D3DRENDERSTATETYPE state) const { return values_[std::size_t(state)]; }
  void set(D3DRENDERSTATETYPE state, DWORD value) { values_[std::size_t(state)] = value; }
  float getFloat(D3DRENDERSTATETYPE state) const;

 private:
  std::array<DWORD, 256> values_{};
};

class TextureStageStates {
 public:
  TextureStageStates();

  static bool exists(D3DTEXTURESTAGESTATETYPE type);
  static bool accepts(D3DTEXTURESTAGESTATETYPE type, DWORD value);

  DWORD get(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const { return values_[stage][std::size_t(type)]; }
  void set(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    values_[stage][std::size_t(type)] = value;
  }

 private:
  std::array<std::array<DWORD, 32>, kTextureStages> values_{};
};

DWORD floatBits(float f);

}  // namespace pex::d3d
