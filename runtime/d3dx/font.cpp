#include "font.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "font_blend.h"
#include "font_face.h"
#include "font_layout.h"

namespace pex::d3dx {

namespace {

LONG saturate(std::int64_t value) {
  return static_cast<LONG>(
      std::clamp<std::int64_t>(value, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

class TextFont final : public ID3DXFont {
 public:
  TextFont(std::shared_ptr<IDirect3DDevice8> device, std::unique_ptr<FontFace> face)
      : device_(std::move(device)), face_(std::move(face)) {}

  // A batch holds on to the back buffer so that the draws inside it need not ask for it again.
  HRESULT Begin() override {
    if (inBatch_) return D3DERR_INVALIDCALL;
    const HRESULT hr = device_->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &batchSurface_);
    if (FAILED(hr)) return hr;
    inBatch_ = true;
    return D3D_OK;
  }

  HRESULT End() override {
    if (!inBatch_) return D3DERR_INVALIDCALL;
    batchSurface_.reset();
    inBatch_ = false;
    return D3D_OK;
  }

  INT DrawTextA(const char* text, INT count, RECT* rect, DWORD format, D3DCOLOR color) override {
    if (text == nullptr || rect == nullptr) return 0;
    const std::string_view content = count < 0 ? std::string_view(text) : std::string_view(text, count);
    rules_ = layoutRules(*rect, format);
    layoutLines(*face_, content, rules_, lines_);
    const std::int64_t height = static_cast<std::int64_t>(lines_.size()) * face_->lineHeight();

    if (format & DT_CALCRECT) {
      int width = 0;
      for (const TextLine& line : lines_) width = std::max(width, line.width);
      rect->right = saturate(std::int64_t{rect->left} + width);
      rect->bottom = saturate(std::int64_t{rect->top} + height);
      return saturate(height);
    }
    if (lines_.empty()) return 0;
    if ((color >> 24) != 0 && !draw(*rect, format, color, height)) return 0;
    return saturate(height);
  }

 private:
  LayoutRules layoutRules(const RECT& rect, DWORD format) const {
    LayoutRules rules;
    rules.singleLine = (format & DT_SINGLELINE) != 0;
    if (format & DT_WORDBREAK)
      rules.wrapWidth = std::max<LONG>(saturate(std::int64_t{rect.right} - rect.left), 1);
    // Tab stops every eight average characters, as window-system text drawing places them.
    if (format & DT_EXPANDTABS) rules.tabStop = 8 * face_->averageWidth();
    return rules;
  }

  bool draw(const RECT& rect, DWORD format, D3DCOLOR color, std::int64_t blockHeight) {
    std::shared_ptr<IDirect3DSurface8> surface = batchSurface_;
    if (!inBatch_ && FAILED(device_->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &surface))) return false;
    D3DSURFACE_DESC desc{};
    if (!surface || FAILED(surface->GetDesc(&desc)) || !canBlendInto(desc.Format)) return false;
    D3DLOCKED_RECT locked{};
    if (FAILED(surface->LockRect(&locked, nullptr, 0)) || locked.pBits == nullptr) return false;

    const PixelTarget target{static_cast<std::byte*>(locked.pBits), locked.Pitch,
                             static_cast<int>(desc.Width), static_cast<int>(desc.Height), desc.Format};
    PixelBox clip{0, 0, target.width, target.height};
    if (!(format & DT_NOCLIP)) clip = intersect(clip, {rect.left, rect.top, rect.right, rect.bottom});
    if (!clip.empty()) drawLines(target, clip, rect, format, color, blockHeight);
    surface->UnlockRect();
    return true;
  }

  void drawLines(const PixelTarget& target, const PixelBox& clip, const RECT& rect, DWORD format,
                 D3DCOLOR color, std::int64_t blockHeight) {
    std::int64_t top = rect.top;
    if (format & DT_BOTTOM)
      top = std::int64_t{rect.bottom} - blockHeight;
    else if (format & DT_VCENTER)
      top = rect.top + (std::int64_t{rect.bottom} - rect.top - blockHeight) / 2;

    for (const TextLine& line : lines_) {
      const std::int64_t lineTop = top;
      top += face_->lineHeight();
      if (lineTop >= clip.bottom || lineTop + face_->lineHeight() <= clip.top) continue;
      std::int64_t left = rect.left;
      if (format & DT_RIGHT)
        left = std::int64_t{rect.right} - line.width;
      else if (format & DT_CENTER)
        left = rect.left + (std::int64_t{rect.right} - rect.left - line.width) / 2;
      const std::int64_t baseline = lineTop + face_->ascent();
      forEachGlyph(*face_, line.text, rules_, [&](const Glyph& glyph, int pen) {
        const std::int64_t x = left + pen + glyph.left;
        const std::int64_t y = baseline - glyph.top;
        if (glyph.width == 0 || x >= clip.right || x + glyph.width <= clip.left || y >= clip.bottom ||
            y + glyph.height <= clip.top)
          return;
        blendCoverage(target, clip,
                      {glyph.coverage, glyph.width, glyph.height, static_cast<int>(x), static_cast<int>(y)},
                      color);
      });
    }
  }

  std::shared_ptr<IDirect3DDevice8> device_;
  std::unique_ptr<FontFace> face_;
  bool inBatch_ = false;
  std::shared_ptr<IDirect3DSurface8> batchSurface_;
  LayoutRules rules_;            // of the text being drawn
  std::vector<TextLine> lines_;  // kept between calls so that a frame's text allocates nothing
};

}  // namespace

int pointsToPixels(float points) {
  if (!std::isfinite(points) || points <= 0) return 0;
  const double pixels = std::max(1.0, std::round(double{points} * kFontDotsPerInch / 72.0));
  return pixels > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                  : static_cast<int>(pixels);
}

HRESULT createTextFont(std::shared_ptr<IDirect3DDevice8> device, const HFONT& font,
                       std::shared_ptr<ID3DXFont>* result) {
  if (!device || result == nullptr) return D3DERR_INVALIDCALL;
  const int pixelSize = pointsToPixels(font.PointSize);
  if (pixelSize <= 0) return D3DERR_INVALIDCALL;
  std::unique_ptr<FontFace> face;
  const HRESULT hr = FontFace::open({font.FaceName, pixelSize, font.Bold, font.Italic}, &face);
  if (FAILED(hr)) return hr;
  *result = std::make_shared<TextFont>(std::move(device), std::move(face));
  return D3D_OK;
}

}  // namespace pex::d3dx
