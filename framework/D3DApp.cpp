#include "framework/D3DApp.h"

#include <cstdio>

D3DError::D3DError(HRESULT result, const std::string& what) : std::runtime_error(what), result_(result) {}

void D3DCheck(HRESULT result, const char* what) {
  if (SUCCEEDED(result)) return;
  char text[160];
  std::snprintf(text, sizeof text, "%s failed (0x%08X)", what, static_cast<unsigned>(result));
  throw D3DError(result, text);
}
