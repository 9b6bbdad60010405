// The texture cache: a list grown in steps of ten, searched linearly by exact name.
#include <utility>

#include "framework/D3DUtil.h"

namespace {
constexpr std::int32_t kCacheGrowth = 10;
}

std::vector<TextureCacheEntry> g_textureCache(1);
std::int32_t g_textureCacheCount = 0;
std::int32_t g_textureCacheCapacity = 0;

std::shared_ptr<IDirect3DTexture8> D3DUtil_FindCachedTexture(const std::string& name) {
  for (std::int32_t i = 0; i < g_textureCacheCount; ++i)
    if (g_textureCache[i].TextureName == name) return g_textureCache[i].Texture;
  return nullptr;
}

void D3DUtil_AddCachedTexture(std::shared_ptr<IDirect3DTexture8> texture, const std::string& name) {
  if (g_textureCacheCapacity == 0) {
    g_textureCacheCapacity = kCacheGrowth;
    g_textureCache.assign(g_textureCacheCapacity + 1, TextureCacheEntry{});
    g_textureCacheCount = 0;
  } else if (g_textureCacheCount >= g_textureCacheCapacity) {
    g_textureCacheCapacity += kCacheGrowth;
    g_textureCache.resize(g_textureCacheCapacity + 1);
  }
  g_textureCache[g_textureCacheCount] = TextureCacheEntry{name, std::move(texture)};
  ++g_textureCacheCount;
}

void D3DUtil_ResetTextureCache() {
  g_textureCache.assign(1, TextureCacheEntry{});
  g_textureCacheCount = 0;
  g_textureCacheCapacity = 0;
}
