// Copies into and out of vertex and index buffers, with the range checked
// before anything is touched; and vertex sizes of the fixed-function formats.
#include <gtest/gtest.h>

#include <vector>

#include "framework/platform/d3dx8.h"
#include "runtime/d3d/direct3d.h"

namespace {

std::shared_ptr<IDirect3DDevice8> offscreenDevice() {
  auto d3d = pex::d3d::createDirect3D();
  D3DPRESENT_PARAMETERS p{};
  p.BackBufferWidth = 8;
  p.BackBufferHeight = 8;
  p.BackBufferFormat = D3DFMT_X8R8G8B8;
  p.SwapEffect = D3DSWAPEFFECT_DISCARD;
  p.Windowed = TRUE;
  std::shared_ptr<IDirect3DDevice8> device;
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, 0, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device),
            D3D_OK);
  return device;
}

TEST(BufferCopy, WritesAndReadsByteRanges) {
  auto device = offscreenDevice();
  std::shared_ptr<IDirect3DVertexBuffer8> vb;
  ASSERT_EQ(device->CreateVertexBuffer(52080, D3DUSAGE_WRITEONLY, 0x44, D3DPOOL_MANAGED, &vb), D3D_OK);
  std::vector<std::uint8_t> data(52080);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 7);
  ASSERT_EQ(D3DVertexBuffer8SetData(vb.get(), 0, UINT(data.size()), 0, data.data()), D3D_OK);
  const std::uint8_t patch[3] = {1, 2, 3};
  ASSERT_EQ(D3DVertexBuffer8SetData(vb.get(), 52077, 3, 0, patch), D3D_OK);
  std::vector<std::uint8_t> back(20);
  ASSERT_EQ(D3DVertexBuffer8GetData(vb.get(), 52060, 20, 0, back.data()), D3D_OK);
  for (int i = 0; i < 17; ++i) EXPECT_EQ(back[i], std::uint8_t((52060 + i) * 7));
  EXPECT_EQ(back[17], 1);
  EXPECT_EQ(back[19], 3);
  EXPECT_EQ(D3DVertexBuffer8GetData(vb.get(), 100, 0, 0, back.data()), D3D_OK) << "nothing to copy";

  std::shared_ptr<IDirect3DIndexBuffer8> ib;
  ASSERT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib), D3D_OK);
  const std::uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  std::uint16_t read[6] = {};
  ASSERT_EQ(D3DIndexBuffer8SetData(ib.get(), 0, 12, 0, indices), D3D_OK);
  ASSERT_EQ(D3DIndexBuffer8GetData(ib.get(), 0, 12, 0, read), D3D_OK);
  EXPECT_EQ(read[5], 3);
}

TEST(BufferCopy, RangeOutsideTheBufferCopiesNothing) {
  auto device = offscreenDevice();
  std::shared_ptr<IDirect3DVertexBuffer8> vb;
  ASSERT_EQ(device->CreateVertexBuffer(16, 0, 0, D3DPOOL_MANAGED, &vb), D3D_OK);
  const std::vector<std::uint8_t> ones(32, 1);
  std::vector<std::uint8_t> out(32, 9);
  struct Case {
    UINT offset, count;
  };
  for (const Case& c :
       {Case{0, 17}, Case{16, 1}, Case{17, 0}, Case{8, 0xFFFFFFFFu}, Case{0xFFFFFFF0u, 0x20}}) {
    EXPECT_EQ(D3DVertexBuffer8SetData(vb.get(), c.offset, c.count, 0, ones.data()), D3DERR_INVALIDCALL)
        << c.offset << "+" << c.count;
    EXPECT_EQ(D3DVertexBuffer8GetData(vb.get(), c.offset, c.count, 0, out.data()), D3DERR_INVALIDCALL);
  }
  EXPECT_EQ(D3DVertexBuffer8SetData(nullptr, 0, 1, 0, ones.data()), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DVertexBuffer8SetData(vb.get(), 0, 1, 0, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DVertexBuffer8SetData(vb.get(), 0, 1, 0x1, ones.data()), D3DERR_INVALIDCALL)
      << "unknown lock flag";
  ASSERT_EQ(D3DVertexBuffer8GetData(vb.get(), 0, 16, 0, out.data()), D3D_OK);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], 0) << "untouched by the failed copies";
  BYTE* p = nullptr;
  EXPECT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK) << "no lock left behind";
  EXPECT_EQ(vb->Unlock(), D3D_OK);
  EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
}

TEST(VertexSize, OfEveryPartOfAFormat) {
  struct Case {
    DWORD fvf;
    UINT size;
  };
  const Case cases[] = {
      {D3DFVF_XYZRHW | D3DFVF_DIFFUSE, 20},
      {D3DFVF_XYZ | D3DFVF_DIFFUSE, 16},
      {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 32},
      {D3DFVF_XYZB3 | D3DFVF_NORMAL, 36},
      {D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1, 48},
      {D3DFVF_XYZ | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_SPECULAR, 24},
      {D3DFVF_XYZ | D3DFVF_TEX2 | (1u << 16) | (3u << 18), 12 + 12 + 4},  // a 3D set and a 1D set
      {D3DFVF_XYZ | D3DFVF_TEX8, 12 + 64},
      {D3DFVF_DIFFUSE, 0},                       // no position
      {D3DFVF_XYZRHW | D3DFVF_NORMAL, 0},        // normals need untransformed vertices
      {D3DFVF_XYZ | 0xF00, 0},                   // fifteen texture sets
      {D3DFVF_XYZ | 0x1, 0},                     // reserved bit
      {D3DFVF_XYZ | D3DFVF_LASTBETA_UBYTE4, 0},  // indices without weights
  };
  for (const Case& c : cases) EXPECT_EQ(D3DXGetFVFVertexSize(c.fvf), c.size) << std::hex << c.fvf;
}

}  // namespace
