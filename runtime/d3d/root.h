// The runtime's DirectX 8 root object and its installation as the platform:
// Direct3D comes from this runtime, the X-file reader from runtime/xfile, the
// D3DX utility object from runtime/d3dx.
#pragma once

#include <memory>

#include "framework/platform/dx8.h"

namespace pex::d3d {

std::shared_ptr<DirectX8> createRoot();

// Installs the runtime's root object and D3DX object as the program's platform.
void installRuntimePlatform();

}  // namespace pex::d3d
