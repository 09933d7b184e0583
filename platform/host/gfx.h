// The interactive viewport's graphics as materials meet it: textures that the display makes from
// pictures, and the viewport material that lights a surface with them. The headless display keeps
// every texture it makes (HeadlessTextures), so what a material shows can be read back.
#pragma once

#include "host/bitmap.h"
#include "host/interval.h"
#include "host/matrix3.h"

#include <windows.h>

#include <map>
#include <vector>

class Texmap;

// How a texture takes the colour beneath it: the lit colour times the texture, or the texture laid
// over the lit colour by its alpha.
constexpr int TEXOP_MODULATE = 1;
constexpr int TEXOP_ALPHA_BLEND = 2;

// Property id of the hardware material that the host attaches to a material whose viewport
// shades through programmable stages.
constexpr ULONG PROPID_HARDWARE_MATERIAL = 115;

// A texture the display holds.
class TexHandle {
public:
  virtual ~TexHandle() = default;
  virtual DWORD_PTR GetHandle() = 0;
  // Gives the texture back to the display.
  virtual void DeleteThis() = 0;
};

class TexHandleMaker {
public:
  virtual ~TexHandleMaker() = default;
  // A texture of image's pixels; the image stays the caller's.
  virtual TexHandle *CreateHandle(Bitmap *image) = 0;
};

// One texture of a viewport material: the texture, where its coordinates come from, and how it
// combines.
struct TextureInfo {
  DWORD_PTR textHandle = 0;
  int uvwSource = 0;
  int mapChannel = 1;
  Matrix3 textTM{TRUE};
  int tiling = 0;
  int colorOp = TEXOP_MODULATE;
};

// What the viewport lights a surface with: here, its textures.
class Material {
public:
  std::vector<TextureInfo> texture;
};

// The display's side of a material filling its viewport material.
class MtlMakerCallback : public TexHandleMaker {
public:
  // The coordinates of map's texture: source, channel, transform and tiling.
  virtual void GetGfxTexInfoFromTexmap(TimeValue t, TextureInfo &info, Texmap *map) = 0;
  // How many textures the display combines on one surface.
  virtual BOOL NumberTexturesSupported() = 0;
};

// The programmable stages a material sets when its viewport shades through them.
class HardwareMaterial {
public:
  void SetNumTexStages(int count) { stages_.resize(count > 0 ? static_cast<size_t>(count) : 0); }
  int GetNumTexStages() const { return static_cast<int>(stages_.size()); }
  // Outside 0..GetNumTexStages()-1 nothing is set.
  void SetTextureStage(int stage, const TextureInfo &info);
  const TextureInfo *GetTextureStage(int stage) const;

private:
  std::vector<TextureInfo> stages_;
};

// The headless display: it keeps each texture's pixels until the texture is given back.
class HeadlessTextures : public MtlMakerCallback {
public:
  struct Texture {
    int width = 0, height = 0;
    std::vector<BMM_Color_fl> pixels;
  };

  TexHandle *CreateHandle(Bitmap *image) override;
  void GetGfxTexInfoFromTexmap(TimeValue t, TextureInfo &info, Texmap *map) override;
  BOOL NumberTexturesSupported() override { return 1; }

  // The textures made and not given back, by handle.
  const std::map<DWORD_PTR, Texture> &live() const { return live_; }
  int made() const { return made_; }

private:
  class Handle;
  std::map<DWORD_PTR, Texture> live_;
  DWORD_PTR next_ = 1;
  int made_ = 0;
};
