#include "runtime/d3d/states.h"

#include <cstring>

namespace pex::d3d {

DWORD floatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, sizeof d);
  return d;
}

namespace {

// What a state's value may be.
enum class Values : std::uint8_t {
  Any,  // booleans (any non-zero is true), colours, floats, masks
  ZBuffer,
  Fill,
  Shade,
  Blend,
  Cull,
  Compare,
  Fog,
  StencilOp,
  ColorSource,
  VertexBlend,
  BlendOp,
  PatchEdge,
  ColorWrite,
  ZBias,
  DebugToken,
};

struct StateInfo {
  D3DRENDERSTATETYPE state;
  DWORD initial;
  Values values;
};

const StateInfo kRenderStates[] = {
    {D3DRS_ZENABLE, D3DZB_FALSE, Values::ZBuffer},
    {D3DRS_FILLMODE, D3DFILL_SOLID, Values::Fill},
    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD, Values::Shade},
    {D3DRS_LINEPATTERN, 0, Values::Any},
    {D3DRS_ZWRITEENABLE, TRUE, Values::Any},
    {D3DRS_ALPHATESTENABLE, FALSE, Values::Any},
    {D3DRS_LASTPIXEL, TRUE, Values::Any},
    {D3DRS_SRCBLEND, D3DBLEND_ONE, Values::Blend},
    {D3DRS_DESTBLEND, D3DBLEND_ZERO, Values::Blend},
    {D3DRS_CULLMODE, D3DCULL_CCW, Values::Cull},
    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL, Values::Compare},
    {D3DRS_ALPHAREF, 0, Values::Any},
    {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS, Values::Compare},
    {D3DRS_DITHERENABLE, FALSE, Values::Any},
    {D3DRS_ALPHABLENDENABLE, FALSE, Values::Any},
    {D3DRS_FOGENABLE, FALSE, Values::Any},
    {D3DRS_SPECULARENABLE, FALSE, Values::Any},
    {D3DRS_ZVISIBLE, 0, Values::Any},
    {D3DRS_FOGCOLOR, 0, Values::Any},
    {D3DRS_FOGTABLEMODE, D3DFOG_NONE, Values::Fog},
    {D3DRS_FOGSTART, 0x00000000u, Values::Any},  // 0.0f
    {D3DRS_FOGEND, 0x3F800000u, Values::Any},    // 1.0f
    {D3DRS_FOGDENSITY, 0x3F800000u, Values::Any},
    {D3DRS_EDGEANTIALIAS, FALSE, Values::Any},
    {D3DRS_ZBIAS, 0, Values::ZBias},
    {D3DRS_RANGEFOGENABLE, FALSE, Values::Any},
    {D3DRS_STENCILENABLE, FALSE, Values::Any},
    {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP, Values::StencilOp},
    {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP, Values::StencilOp},
    {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP, Values::StencilOp},
    {D3DRS_STENCILFUNC, D3DCMP_ALWAYS, Values::Compare},
    {D3DRS_STENCILREF, 0, Values::Any},
    {D3DRS_STENCILMASK, 0xFFFFFFFFu, Values::Any},
    {D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu, Values::Any},
    {D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu, Values::Any},
    {D3DRS_WRAP0, 0, Values::Any},
    {D3DRS_WRAP1, 0, Values::Any},
    {D3DRS_WRAP2, 0, Values::Any},
    {D3DRS_WRAP3, 0, Values::Any},
    {D3DRS_WRAP4, 0, Values::Any},
    {D3DRS_WRAP5, 0, Values::Any},
    {D3DRS_WRAP6, 0, Values::Any},
    {D3DRS_WRAP7, 0, Values::Any},
    {D3DRS_CLIPPING, TRUE, Values::Any},
    {D3DRS_LIGHTING, TRUE, Values::Any},
    {D3DRS_AMBIENT, 0, Values::Any},
    {D3DRS_FOGVERTEXMODE, D3DFOG_NONE, Values::Fog},
    {D3DRS_COLORVERTEX, TRUE, Values::Any},
    {D3DRS_LOCALVIEWER, TRUE, Values::Any},
    {D3DRS_NORMALIZENORMALS, FALSE, Values::Any},
    {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1, Values::ColorSource},
    {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2, Values::ColorSource},
    {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL, Values::ColorSource},
    {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL, Values::ColorSource},
    {D3DRS_VERTEXBLEND, D3DVBF_DISABLE, Values::VertexBlend},
    {D3DRS_CLIPPLANEENABLE, 0, Values::Any},
    {D3DRS_SOFTWAREVERTEXPROCESSING, FALSE, Values::Any},
    {D3DRS_POINTSIZE, 0x3F800000u, Values::Any},      // 1.0f
    {D3DRS_POINTSIZE_MIN, 0x00000000u, Values::Any},  // 0.0f
    {D3DRS_POINTSPRITEENABLE, FALSE, Values::Any},
    {D3DRS_POINTSCALEENABLE, FALSE, Values::Any},
    {D3DRS_POINTSCALE_A, 0x3F800000u, Values::Any},  // 1.0f
    {D3DRS_POINTSCALE_B, 0x00000000u, Values::Any},
    {D3DRS_POINTSCALE_C, 0x00000000u, Values::Any},
    {D3DRS_MULTISAMPLEANTIALIAS, TRUE, Values::Any},
    {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFFu, Values::Any},
    {D3DRS_PATCHEDGESTYLE, 0, Values::PatchEdge},
    {D3DRS_PATCHSEGMENTS, 0x3F800000u, Values::Any},  // 1.0f
    {D3DRS_DEBUGMONITORTOKEN, 0, Values::DebugToken},
    {D3DRS_POINTSIZE_MAX, 0x42800000u, Values::Any},  // 64.0f
    {D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE, Values::Any},
    {D3DRS_COLORWRITEENABLE, 0xF, Values::ColorWrite},
    {D3DRS_TWEENFACTOR, 0x00000000u, Values::Any},
    {D3DRS_BLENDOP, D3DBLENDOP_ADD, Values::BlendOp},
};

const StateInfo* findState(D3DRENDERSTATETYPE state) {
  for (const StateInfo& info : kRenderStates)
    if (info.state == state) return &info;
  return nullptr;
}

bool inRange(DWORD v, DWORD lo, DWORD hi) { return v >= lo && v <= hi; }

bool acceptsValue(Values kind, DWORD v) {
  switch (kind) {
    case Values::Any:
      return true;
    case Values::ZBuffer:
      return v <= D3DZB_USEW;
    case Values::Fill:
      return inRange(v, D3DFILL_POINT, D3DFILL_SOLID);
    case Values::Shade:
      return inRange(v, D3DSHADE_FLAT, D3DSHADE_PHONG);
    case Values::Blend:
      return inRange(v, D3DBLEND_ZERO, D3DBLEND_BOTHINVSRCALPHA);
    case Values::Cull:
      return inRange(v, D3DCULL_NONE, D3DCULL_CCW);
    case Values::Compare:
      return inRange(v, D3DCMP_NEVER, D3DCMP_ALWAYS);
    case Values::Fog:
      return v <= D3DFOG_LINEAR;
    case Values::StencilOp:
      return inRange(v, D3DSTENCILOP_KEEP, D3DSTENCILOP_DECR);
    case Values::ColorSource:
      return v <= D3DMCS_COLOR2;
    case Values::VertexBlend:
      return v <= D3DVBF_3WEIGHTS || v == D3DVBF_TWEENING || v == D3DVBF_0WEIGHTS;
    case Values::BlendOp:
      return inRange(v, D3DBLENDOP_ADD, D3DBLENDOP_MAX);
    case Values::PatchEdge:
      return v <= 1;
    case Values::ColorWrite:
      return v <= 0xF;
    case Values::ZBias:
      return v <= 16;
    case Values::DebugToken:
      return v <= 1;
  }
  return false;
}

enum class StageValues : std::uint8_t { Any, TextureOp, Argument, Address, Filter };

struct StageStateInfo {
  D3DTEXTURESTAGESTATETYPE type;
  StageValues values;
};

const StageStateInfo kStageStates[] = {
    {D3DTSS_COLOROP, StageValues::TextureOp},         {D3DTSS_COLORARG1, StageValues::Argument},
    {D3DTSS_COLORARG2, StageValues::Argument},        {D3DTSS_ALPHAOP, StageValues::TextureOp},
    {D3DTSS_ALPHAARG1, StageValues::Argument},        {D3DTSS_ALPHAARG2, StageValues::Argument},
    {D3DTSS_BUMPENVMAT00, StageValues::Any},          {D3DTSS_BUMPENVMAT01, StageValues::Any},
    {D3DTSS_BUMPENVMAT10, StageValues::Any},          {D3DTSS_BUMPENVMAT11, StageValues::Any},
    {D3DTSS_TEXCOORDINDEX, StageValues::Any},         {D3DTSS_ADDRESSU, StageValues::Address},
    {D3DTSS_ADDRESSV, StageValues::Address},          {D3DTSS_BORDERCOLOR, StageValues::Any},
    {D3DTSS_MAGFILTER, StageValues::Filter},          {D3DTSS_MINFILTER, StageValues::Filter},
    {D3DTSS_MIPFILTER, StageValues::Filter},          {D3DTSS_MIPMAPLODBIAS, StageValues::Any},
    {D3DTSS_MAXMIPLEVEL, StageValues::Any},           {D3DTSS_MAXANISOTROPY, StageValues::Any},
    {D3DTSS_BUMPENVLSCALE, StageValues::Any},         {D3DTSS_BUMPENVLOFFSET, StageValues::Any},
    {D3DTSS_TEXTURETRANSFORMFLAGS, StageValues::Any}, {D3DTSS_ADDRESSW, StageValues::Address},
    {D3DTSS_COLORARG0, StageValues::Argument},        {D3DTSS_ALPHAARG0, StageValues::Argument},
    {D3DTSS_RESULTARG, StageValues::Argument},
};

const StageStateInfo* findStageState(D3DTEXTURESTAGESTATETYPE type) {
  for (const StageStateInfo& info : kStageStates)
    if (info.type == type) return &info;
  return nullptr;
}

// The operations D3D8 defines run from DISABLE (1) to DOTPRODUCT3 (24) and
// the three multiply-add and lerp ones after it (26).
constexpr DWORD kLastTextureOp = 26;

}  // namespace

RenderStates::RenderStates(bool hasDepthBuffer) {
  for (const StateInfo& info : kRenderStates) values_[std::size_t(info.state)] = info.initial;
  values_[D3DRS_ZENABLE] = hasDepthBuffer ? D3DZB_TRUE : D3DZB_FALSE;
}

bool RenderStates::exists(D3DRENDERSTATETYPE state) { return findState(state) != nullptr; }

bool RenderStates::accepts(D3DRENDERSTATETYPE state, DWORD value) {
  const StateInfo* info = findState(state);
  return info && acceptsValue(info->values, value);
}

float RenderStates::getFloat(D3DRENDERSTATETYPE state) const {
  float f;
  std::memcpy(&f, &values_[std::size_t(state)], sizeof f);
  return f;
}

TextureStageStates::TextureStageStates() {
  for (DWORD stage = 0; stage < kTextureStages; ++stage) {
    auto& s = values_[stage];
    s[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    s[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    s[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    s[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    s[D3DTSS_TEXCOORDINDEX] = stage;
    s[D3DTSS_ADDRESSU] = D3DTADDRESS_WRAP;
    s[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
    s[D3DTSS_ADDRESSW] = D3DTADDRESS_WRAP;
    s[D3DTSS_MAGFILTER] = D3DTEXF_POINT;
    s[D3DTSS_MINFILTER] = D3DTEXF_POINT;
    s[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
    s[D3DTSS_MAXANISOTROPY] = 1;
    s[D3DTSS_COLORARG0] = D3DTA_CURRENT;
    s[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
    s[D3DTSS_RESULTARG] = D3DTA_CURRENT;
  }
}

bool TextureStageStates::exists(D3DTEXTURESTAGESTATETYPE type) { return findStageState(type) != nullptr; }

bool TextureStageStates::accepts(D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  const StageStateInfo* info = findStageState(type);
  if (!info) return false;
  switch (info->values) {
    case StageValues::Any:
      return true;
    case StageValues::TextureOp:
      return inRange(value, D3DTOP_DISABLE, kLastTextureOp);
    case StageValues::Argument:
      return (value & D3DTA_SELECTMASK) <= D3DTA_TEMP &&
             (value & ~(D3DTA_SELECTMASK | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE)) == 0;
    case StageValues::Address:
      return inRange(value, D3DTADDRESS_WRAP, D3DTADDRESS_BORDER + 1);
    case StageValues::Filter:
      return value <= D3DTEXF_ANISOTROPIC + 2;
  }
  return false;
}

}  // namespace pex::d3d
