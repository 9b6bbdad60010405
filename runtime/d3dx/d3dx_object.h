// The D3DX utility object of the runtime (what the program holds as g_d3dxUtil):
// text fonts and vertex sizes now; meshes, skin meshes, buffer reading and
// textures answer D3DERR_NOTAVAILABLE until the mesh toolkit arrives.
#pragma once

#include <memory>

#include "framework/platform/d3dx8.h"

namespace pex::d3dx {

std::shared_ptr<D3DX8> createD3DX();

}  // namespace pex::d3dx
