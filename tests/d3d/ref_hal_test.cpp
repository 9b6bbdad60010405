// The hardware device type draws the same pixels as the reference one, bit
// for bit, on random scenes of every kind of primitive and state.
#include <random>

#include "framework/platform/d3dx8.h"
#include "offscreen_device.h"

namespace pex::d3d::testing {
namespace {

struct Scene {
  std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> states;
  std::vector<TLVertex> screenVertices;
  std::vector<XYZVertex> worldVertices;
  D3DPRIMITIVETYPE screenType;
  D3DPRIMITIVETYPE worldType;
};

UINT primitives(D3DPRIMITIVETYPE type, std::size_t vertices) {
  const UINT n = UINT(vertices);
  switch (type) {
    case D3DPT_LINELIST:
      return n / 2;
    case D3DPT_LINESTRIP:
      return n - 1;
    case D3DPT_TRIANGLELIST:
      return n / 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
      return n - 2;
    default:
      return n;
  }
}

Scene randomScene(std::mt19937& rng) {
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
  auto color = [&] { return D3DCOLOR(rng()); };
  Scene s;
  s.states = {
      {D3DRS_LASTPIXEL, DWORD(pick(2))},
      {D3DRS_EDGEANTIALIAS, DWORD(pick(2))},
      {D3DRS_LINEPATTERN, pick(2) ? 0u : (DWORD(rng() & 0xFFFF) << 16) | DWORD(pick(4))},
      {D3DRS_ALPHABLENDENABLE, DWORD(pick(2))},
      {D3DRS_SRCBLEND, DWORD(1 + pick(13))},
      {D3DRS_DESTBLEND, DWORD(1 + pick(10))},
      {D3DRS_BLENDOP, DWORD(1 + pick(5))},
      {D3DRS_SHADEMODE, DWORD(1 + pick(2))},
      {D3DRS_ZENABLE, DWORD(pick(2))},
      {D3DRS_ZFUNC, DWORD(1 + pick(8))},
      {D3DRS_CULLMODE, DWORD(1 + pick(3))},
      {D3DRS_FILLMODE, DWORD(1 + pick(3))},
  };
  const D3DPRIMITIVETYPE types[] = {D3DPT_POINTLIST,    D3DPT_LINELIST,      D3DPT_LINESTRIP,
                                    D3DPT_TRIANGLELIST, D3DPT_TRIANGLESTRIP, D3DPT_TRIANGLEFAN};
  s.screenType = types[pick(6)];
  s.worldType = types[pick(6)];
  for (int i = 0, n = 3 + pick(40); i < n; ++i)
    s.screenVertices.push_back({uniform(-20, 84), uniform(-20, 68), uniform(0, 1), 1, color()});
  for (int i = 0, n = 3 + pick(40); i < n; ++i)
    s.worldVertices.push_back({uniform(-4, 4), uniform(-4, 4), uniform(-6, 6), color()});
  return s;
}

void render(OffscreenDevice& d, const Scene& s) {
  ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0), D3D_OK);
  for (const auto& [state, value] : s.states) ASSERT_EQ(d->SetRenderState(state, value), D3D_OK);
  D3DXMATRIX world, view, projection;
  const D3DXVECTOR3 eye{0, 0, -5}, at{0, 0, 0}, up{0, 1, 0};
  D3DXMatrixIdentity(&world);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, 3.1415f / 4, 48.0f / 64.0f, 1, 100);
  d->SetTransform(D3DTS_WORLD, &world);
  d->SetTransform(D3DTS_VIEW, &view);
  d->SetTransform(D3DTS_PROJECTION, &projection);
  ASSERT_EQ(
      d.draw(s.screenType, s.screenVertices, primitives(s.screenType, s.screenVertices.size()), kTLFormat),
      D3D_OK);
  ASSERT_EQ(d.draw(s.worldType, s.worldVertices, primitives(s.worldType, s.worldVertices.size()), kXYZFormat),
            D3D_OK);
}

TEST(ReferenceAndHardware, DrawIdenticalPixelsOnRandomScenes) {
  std::mt19937 rng(20261222);
  for (int scene = 0; scene < 200; ++scene) {
    const Scene s = randomScene(rng);
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
      OffscreenDevice ref(64, 48, format, D3DDEVTYPE_REF, true);
      OffscreenDevice hal(64, 48, format, D3DDEVTYPE_HAL, true);
      render(ref, s);
      render(hal, s);
      int differing = 0;
      for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) differing += ref.pixel(x, y) != hal.pixel(x, y);
      ASSERT_EQ(differing, 0) << "scene " << scene << " format " << format;
    }
  }
}

}  // namespace
}  // namespace pex::d3d::testing
