#include "runtime/d3d/root.h"

#include "runtime/d3d/direct3d.h"
#include "runtime/d3dx/d3dx_object.h"
#include "runtime/xfile/xfile.h"

namespace pex::d3d {

namespace {

class Root final : public DirectX8 {
 public:
  std::shared_ptr<IDirect3D8> Direct3DCreate() override { return createDirect3D(); }

  HRESULT DirectXFileCreate(std::shared_ptr<IDirectXFile>* reader) override {
    if (!reader) return E_POINTER;
    *reader = xfile::createReader();
    return *reader ? S_OK : E_FAIL;
  }
};

}  // namespace

std::shared_ptr<DirectX8> createRoot() { return std::make_shared<Root>(); }

void installRuntimePlatform() {
  InstallPlatform([] { return createRoot(); }, [] { return d3dx::createD3DX(); });
}

}  // namespace pex::d3d
