#include "dx8.h"

#include <utility>

namespace {
DirectX8Factory& rootFactory() {
  static DirectX8Factory factory;
  return factory;
}
D3DX8Factory& d3dxFactory() {
  static D3DX8Factory factory;
  return factory;
}
}  // namespace

void InstallPlatform(DirectX8Factory root, D3DX8Factory d3dx) {
  rootFactory() = std::move(root);
  d3dxFactory() = std::move(d3dx);
}

std::shared_ptr<DirectX8> CreateDirectX8() { return rootFactory() ? rootFactory()() : nullptr; }

std::shared_ptr<D3DX8> CreateD3DX8() { return d3dxFactory() ? d3dxFactory()() : nullptr; }
