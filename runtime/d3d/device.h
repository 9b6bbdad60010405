// The Direct3D 8 device: presentation (back buffers, depth buffer, windowed
// and fullscreen, the lost state, Present), the device state as the API sees
// it, resource creation, and draw calls handed to the pipeline of the device
// type. Every call checks its arguments first and changes nothing when it
// fails.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <vector>

#include "framework/platform/d3d8.h"
#include "runtime/d3d/adapters.h"
#include "runtime/d3d/pipeline/pipeline.h"
#include "runtime/d3d/resources.h"
#include "runtime/d3d/states.h"

namespace pex::d3d {

// Implements the Direct3D 8 device interface by keeping the API's state in members and turning
// draws into pipeline::DrawCall values. A device comes from create, and Reset takes a fresh set of
// parameters on an existing one; resolve works those parameters out into a Presentation, which
// applyPresentation puts into effect. The setters and getters share the state members in the last
// block, and drawCall builds its description from that state plus a vertex stream. Draws pass
// through checkDraw, drawCall and runDraw, and the Cooperation value tracks whether the device can
// present, is lost or awaits Reset.
class Device final : public IDirect3DDevice8 {
 public:
  // Checks everything, then makes the device; params gets the sizes chosen.
  static HRESULT create(const Adapter& adapter, UINT ordinal, D3DDEVTYPE type, HWND focusWindow,
                        DWORD behaviorFlags, D3DPRESENT_PARAMETERS* params,
                        std::shared_ptr<IDirect3DDevice8>* device);

  HRESULT TestCooperativeLevel() override;
  HRESULT GetDeviceCaps(D3DCAPS8* caps) override;
  HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override;
  HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
  HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                  const void* dirtyRegion) override;
  HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type,
                        std::shared_ptr<IDirect3DSurface8>* surface) override;
  HRESULT GetDepthStencilSurface(std::shared_ptr<IDirect3DSurface8>* surface) override;

  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        std::shared_ptr<IDirect3DTexture8>* texture) override;
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                             std::shared_ptr<IDirect3DVertexBuffer8>* buffer) override;
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            std::shared_ptr<IDirect3DIndexBuffer8>* buffer) override;

  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                DWORD stencil) override;

  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
  HRESULT SetViewport(const D3DVIEWPORT8* viewport) override;
  HRESULT GetViewport(D3DVIEWPORT8* viewport) override;
  HRESULT SetMaterial(const D3DMATERIAL8* material) override;
  HRESULT GetMaterial(D3DMATERIAL8* material) override;
  HRESULT SetLight(DWORD index, const D3DLIGHT8* light) override;
  HRESULT GetLight(DWORD index, D3DLIGHT8* light) override;
  HRESULT LightEnable(DWORD index, BOOL enable) override;
  HRESULT GetLightEnable(DWORD index, BOOL* enable) override;

  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT SetTexture(DWORD stage, std::shared_ptr<IDirect3DBaseTexture8> texture) override;
  HRESULT GetTexture(DWORD stage, std::shared_ptr<IDirect3DBaseTexture8>* texture) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;

  HRESULT SetVertexShader(DWORD fvf) override;
  HRESULT GetVertexShader(DWORD* fvf) override;
  HRESULT SetStreamSource(UINT stream, std::shared_ptr<IDirect3DVertexBuffer8> buffer, UINT stride) override;
  HRESULT GetStreamSource(UINT stream, std::shared_ptr<IDirect3DVertexBuffer8>* buffer,
                          UINT* stride) override;
  HRESULT SetIndices(std::shared_ptr<IDirect3DIndexBuffer8> buffer, UINT baseVertexIndex) override;
  HRESULT GetIndices(std::shared_ptr<IDirect3DIndexBuffer8>* buffer, UINT* baseVertexIndex) override;

  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
  // In Direct3D 8 minIndex and numVertices bound the vertices used, counted from the base given to
  // SetIndices. With a base of 100, minIndex 10 and numVertices 20, the call may touch vertices
  // 110 to 129.
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT startIndex,
                               UINT primitiveCount) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                          UINT stride) override;

  // The presentation the parameters resolve to: sizes filled in, window named.
  struct Presentation {
    D3DPRESENT_PARAMETERS params{};
    HWND window = 0;  // where frames go and whose state decides the lost state
  };

  // Takes no presentation parameters and cannot return an HRESULT, so an object straight from here
  // has a null presentation window and no back buffers until a Presentation is applied.
  Device(const Adapter& adapter, UINT ordinal, D3DDEVTYPE type, HWND focusWindow);

 private:
  // Direct3D 8 has two failing states: while Lost the device cannot be reset yet, and in
  // NeedsReset it stays unusable until Reset succeeds.
  enum class Cooperation { Operational, Lost, NeedsReset };

  struct Light {
    D3DLIGHT8 light{};
    bool enabled = false;
  };

  // Const and writing only to out, so parameters can be refused while the current presentation is
  // still intact.
  HRESULT resolve(const D3DPRESENT_PARAMETERS& in, Presentation* out) const;
  // Returns nothing, so whatever can be refused has to be refused by resolve beforehand.
  void applyPresentation(const Presentation& p);
  void resetState();
  void updateCooperation();

  // Hands back the pipeline's primitive and the vertex count the draw consumes. By Direct3D's
  // rules 4 triangles take 12 vertices as a list but 6 as a strip or fan.
  HRESULT checkDraw(D3DPRIMITIVETYPE type, UINT primitiveCount, pipeline::Primitive* primitive,
                    UINT* vertexCount) const;
  // The stream is an argument, so the bound buffer and the caller's memory in DrawPrimitiveUP can
  // share one path.
  pipeline::DrawCall drawCall(pipeline::Primitive primitive, const pipeline::VertexStream& stream) const;
  void runDraw(const pipeline::DrawCall& call);
  pipeline::Targets targets();
  pipeline::PixelRect viewportRect() const;

  Adapter adapter_;
  HWND focusWindow_;
  D3DCAPS8 caps_;
  // Owned by the device alone. Members die in reverse order of declaration, so the surfaces and
  // bound resources below are let go before the pipeline; keep that in mind when moving it.
  std::unique_ptr<pipeline::Pipeline> pipeline_;

  Presentation presentation_;
  // Ownership is shared, so a surface still held by the application outlives its removal from this
  // list.
  std::vector<std::shared_ptr<Surface>> backBuffers_;
  std::shared_ptr<Surface> depthBuffer_;
  std::vector<std::uint32_t> presentScratch_;
  Cooperation cooperation_ = Cooperation::Operational;
  bool seenActive_ = false;
  // A flag and not a counter, so it cannot represent nested scenes.
  bool inScene_ = false;

  RenderStates renderStates_{false};
  TextureStageStates stageStates_;
  // Indexed by transform state. World matrices start at 256 in Direct3D 8, so world matrix 255
  // lands in slot 511, the last one. The braces give zero matrices, not identity.
  std::array<D3DMATRIX, 512> transforms_{};
  D3DVIEWPORT8 viewport_{};
  D3DMATERIAL8 material_{};
  // A map because light indices are arbitrary DWORDs: using light 5000 costs one entry, not 5001.
  // Indexing with [] would add a disabled light, so lookups that must not change state need find.
  std::map<DWORD, Light> lights_;
  // Each slot holds a reference, so a bound texture stays alive after the application releases its
  // own.
  std::array<std::shared_ptr<IDirect3DBaseTexture8>, kTextureStages> textures_;
  DWORD fvf_ = 0;
  std::shared_ptr<IDirect3DVertexBuffer8> stream0_;
  // Bytes from one vertex to the next: with a stride of 32, vertex 3 starts at byte 96.
  UINT stride0_ = 0;
  std::shared_ptr<IDirect3DIndexBuffer8> indices_;
  // Added to each index before the vertex is fetched, so index 5 with a base of 100 reads vertex
  // 105.
  UINT baseVertexIndex_ = 0;
};

}  // namespace pex::d3d
