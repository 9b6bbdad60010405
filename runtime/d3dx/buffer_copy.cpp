// Copies between memory and vertex or index buffers, through the buffers' own
// Lock and Unlock; and the size of a vertex of a fixed-function format.
#include <cstring>

#include "framework/platform/d3dx8.h"

namespace {

template <class Buffer, class Desc>
HRESULT checkRange(Buffer* buffer, UINT offset, UINT count, const void* data) {
  if (!buffer || !data) return D3DERR_INVALIDCALL;
  Desc desc{};
  if (FAILED(buffer->GetDesc(&desc))) return D3DERR_INVALIDCALL;
  if (offset > desc.Size || count > desc.Size - offset) return D3DERR_INVALIDCALL;
  return D3D_OK;
}

// A count of 0 copies nothing; it is not passed on, since Lock reads a size
// of 0 as "to the end".
template <class Buffer, class Desc>
HRESULT copyIn(Buffer* buffer, UINT offset, UINT count, DWORD flags, const void* source) {
  if (const HRESULT hr = checkRange<Buffer, Desc>(buffer, offset, count, source); FAILED(hr)) return hr;
  if (count == 0) return D3D_OK;
  BYTE* p = nullptr;
  if (const HRESULT hr = buffer->Lock(offset, count, &p, flags); FAILED(hr)) return hr;
  std::memcpy(p, source, count);
  return buffer->Unlock();
}

template <class Buffer, class Desc>
HRESULT copyOut(Buffer* buffer, UINT offset, UINT count, DWORD flags, void* destination) {
  if (const HRESULT hr = checkRange<Buffer, Desc>(buffer, offset, count, destination); FAILED(hr)) return hr;
  if (count == 0) return D3D_OK;
  BYTE* p = nullptr;
  if (const HRESULT hr = buffer->Lock(offset, count, &p, flags); FAILED(hr)) return hr;
  std::memcpy(destination, p, count);
  return buffer->Unlock();
}

}  // namespace

HRESULT D3DVertexBuffer8SetData(IDirect3DVertexBuffer8* buffer, UINT offset, UINT count, DWORD flags,
                                const void* source) {
  return copyIn<IDirect3DVertexBuffer8, D3DVERTEXBUFFER_DESC>(buffer, offset, count, flags, source);
}

HRESULT D3DVertexBuffer8GetData(IDirect3DVertexBuffer8* buffer, UINT offset, UINT count, DWORD flags,
                                void* destination) {
  return copyOut<IDirect3DVertexBuffer8, D3DVERTEXBUFFER_DESC>(buffer, offset, count, flags, destination);
}

HRESULT D3DIndexBuffer8SetData(IDirect3DIndexBuffer8* buffer, UINT offset, UINT count, DWORD flags,
                               const void* source) {
  return copyIn<IDirect3DIndexBuffer8, D3DINDEXBUFFER_DESC>(buffer, offset, count, flags, source);
}

HRESULT D3DIndexBuffer8GetData(IDirect3DIndexBuffer8* buffer, UINT offset, UINT count, DWORD flags,
                               void* destination) {
  return copyOut<IDirect3DIndexBuffer8, D3DINDEXBUFFER_DESC>(buffer, offset, count, flags, destination);
}

UINT D3DXGetFVFVertexSize(DWORD fvf) {
  constexpr DWORD kReserved = 0x0001 | 0xE000;
  if (fvf & kReserved) return 0;
  UINT size = 0;
  const DWORD position = fvf & D3DFVF_POSITION_MASK;
  bool pretransformed = false;
  switch (position) {
    case D3DFVF_XYZ:
      size = 12;
      break;
    case D3DFVF_XYZRHW:
      size = 16;
      pretransformed = true;
      break;
    case D3DFVF_XYZB1:
    case D3DFVF_XYZB2:
    case D3DFVF_XYZB3:
    case D3DFVF_XYZB4:
    case D3DFVF_XYZB5:
      size = 12 + 4 * ((position - D3DFVF_XYZRHW) / 2);
      break;
    default:
      return 0;
  }
  if ((fvf & D3DFVF_LASTBETA_UBYTE4) && (position == D3DFVF_XYZ || pretransformed)) return 0;
  if (fvf & D3DFVF_NORMAL) {
    if (pretransformed) return 0;
    size += 12;
  }
  if (fvf & D3DFVF_PSIZE) size += 4;
  if (fvf & D3DFVF_DIFFUSE) size += 4;
  if (fvf & D3DFVF_SPECULAR) size += 4;
  const DWORD sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  if (sets > 8) return 0;
  for (DWORD i = 0; i < sets; ++i) {
    static constexpr UINT kFloats[4] = {2, 3, 4, 1};
    size += 4 * kFloats[(fvf >> (16 + 2 * i)) & 3];
  }
  return size;
}
