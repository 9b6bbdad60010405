// Colour packing: alpha in bits 24-31, red 16-23, green 8-15, blue 0-7, each
// component taken modulo 256.
#include "framework/platform/d3dx8.h"

namespace {
DWORD byte(INT v) { return DWORD(v) & 0xFFu; }
}  // namespace

D3DCOLOR D3DColorARGB(INT alpha, INT red, INT green, INT blue) {
  return (byte(alpha) << 24) | (byte(red) << 16) | (byte(green) << 8) | byte(blue);
}

D3DCOLOR D3DColorRGBA(INT red, INT green, INT blue, INT alpha) {
  return D3DColorARGB(alpha, red, green, blue);
}

D3DCOLOR D3DColorXRGB(INT red, INT green, INT blue) { return D3DColorARGB(255, red, green, blue); }
