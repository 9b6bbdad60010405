#include <gtest/gtest.h>

#include <string>

#include "framework/D3DUtil.h"

namespace {

// A texture that only has to exist and be told apart from others.
class FakeTexture : public IDirect3DTexture8 {
 public:
  DWORD GetLevelCount() override { return 1; }
  HRESULT GetLevelDesc(UINT, D3DSURFACE_DESC*) override { return D3DERR_INVALIDCALL; }
  HRESULT GetSurfaceLevel(UINT, std::shared_ptr<IDirect3DSurface8>*) override { return D3DERR_INVALIDCALL; }
  HRESULT LockRect(UINT, D3DLOCKED_RECT*, const RECT*, DWORD) override { return D3DERR_INVALIDCALL; }
  HRESULT UnlockRect(UINT) override { return D3DERR_INVALIDCALL; }
};

class TextureCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { D3DUtil_ResetTextureCache(); }
  void TearDown() override { D3DUtil_ResetTextureCache(); }
};

TEST_F(TextureCacheTest, EmptyCacheFindsNothing) {
  EXPECT_EQ(D3DUtil_FindCachedTexture("wood.bmp"), nullptr);
  EXPECT_EQ(g_textureCacheCount, 0);
  EXPECT_EQ(g_textureCacheCapacity, 0);
}

TEST_F(TextureCacheTest, GrowsInStepsOfTenKeepingEveryEntry) {
  std::vector<std::shared_ptr<IDirect3DTexture8>> textures;
  const std::pair<int, int> countToCapacity[] = {{1, 10}, {10, 10}, {11, 20}, {20, 20}, {21, 30}};
  for (auto [count, capacity] : countToCapacity) {
    while (g_textureCacheCount < count) {
      textures.push_back(std::make_shared<FakeTexture>());
      D3DUtil_AddCachedTexture(textures.back(), "t" + std::to_string(textures.size()));
    }
    EXPECT_EQ(g_textureCacheCapacity, capacity) << "after " << count << " entries";
    EXPECT_EQ(g_textureCache.size(), static_cast<std::size_t>(capacity + 1));
  }
  for (std::size_t i = 0; i < textures.size(); ++i)
    EXPECT_EQ(D3DUtil_FindCachedTexture("t" + std::to_string(i + 1)), textures[i]);
}

TEST_F(TextureCacheTest, NamesAreCaseSensitive) {
  auto upper = std::make_shared<FakeTexture>();
  auto lower = std::make_shared<FakeTexture>();
  D3DUtil_AddCachedTexture(upper, "Wood.bmp");
  D3DUtil_AddCachedTexture(lower, "wood.bmp");
  EXPECT_EQ(g_textureCacheCount, 2);
  EXPECT_EQ(D3DUtil_FindCachedTexture("Wood.bmp"), upper);
  EXPECT_EQ(D3DUtil_FindCachedTexture("wood.bmp"), lower);
  EXPECT_EQ(D3DUtil_FindCachedTexture("WOOD.BMP"), nullptr);
}

TEST_F(TextureCacheTest, ResetReleasesTheCacheReferenceOnly) {
  auto texture = std::make_shared<FakeTexture>();
  std::weak_ptr<IDirect3DTexture8> watch = texture;
  D3DUtil_AddCachedTexture(texture, "leaf_t.bmp");
  auto heldByMesh = texture;  // a mesh still refers to it
  texture.reset();

  D3DUtil_ResetTextureCache();
  EXPECT_EQ(D3DUtil_FindCachedTexture("leaf_t.bmp"), nullptr);
  EXPECT_EQ(g_textureCacheCount, 0);
  EXPECT_EQ(g_textureCacheCapacity, 0);
  EXPECT_FALSE(watch.expired());
  heldByMesh.reset();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
