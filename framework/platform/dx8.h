// The DirectX 8 root object and the two factories the program starts from.
// The program installs the software runtime's factories at start-up; a test can
// install a scripted platform instead, so framework code runs against adapters,
// modes and failures that no real machine offers.
#pragma once

#include <functional>
#include <memory>

#include "d3d8.h"

class IDirectXFile;
class D3DX8;

// The root object: makes the Direct3D object and the X-file reader.
class DirectX8 {
 public:
  virtual ~DirectX8() = default;
  // None when Direct3D cannot be made.
  virtual std::shared_ptr<IDirect3D8> Direct3DCreate() = 0;
  virtual HRESULT DirectXFileCreate(std::shared_ptr<IDirectXFile>* reader) = 0;
};

using DirectX8Factory = std::function<std::shared_ptr<DirectX8>()>;
using D3DX8Factory = std::function<std::shared_ptr<D3DX8>()>;

// Installs the factories that CreateDirectX8 and CreateD3DX8 call.
void InstallPlatform(DirectX8Factory rootFactory, D3DX8Factory d3dxFactory);

// None when no platform is installed or the installed factory fails.
std::shared_ptr<DirectX8> CreateDirectX8();
std::shared_ptr<D3DX8> CreateD3DX8();
