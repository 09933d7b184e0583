/*
 * Stores viewport texture stages with bounds checks and keeps headless textures in memory.
 * CreateHandle copies a bitmap's pixels into live_ under a new number, and the returned Handle
 * removes that entry when given back.
 */
#include "host/gfx.h"

#include "host/mtl.h"

void HardwareMaterial::SetTextureStage(int stage, const TextureInfo &info) {
  if (stage >= 0 && stage < GetNumTexStages())
    stages_[static_cast<size_t>(stage)] = info;
}

const TextureInfo *HardwareMaterial::GetTextureStage(int stage) const {
  return stage >= 0 && stage < GetNumTexStages() ? &stages_[static_cast<size_t>(stage)] : nullptr;
}

class HeadlessTextures::Handle : public TexHandle {
public:
  Handle(HeadlessTextures &display, DWORD_PTR handle) : display_(display), handle_(handle) {}
  DWORD_PTR GetHandle() override { return handle_; }
  void DeleteThis() override {
    // The entry goes first, as handle_ and display_ die with this object. The display must outlive
    // its handles.
    display_.live_.erase(handle_);
    delete this;
  }

private:
  HeadlessTextures &display_;
  DWORD_PTR handle_;
};

TexHandle *HeadlessTextures::CreateHandle(Bitmap *image) {
  if (image == nullptr)
    return nullptr;
  Texture texture;
  texture.width = image->Width();
  texture.height = image->Height();
  texture.pixels.resize(static_cast<size_t>(texture.width) * static_cast<size_t>(texture.height));
  for (int y = 0; y < texture.height; ++y)
    image->GetPixels(0, y, texture.width, &texture.pixels[static_cast<size_t>(y) * static_cast<size_t>(texture.width)]);
  // Numbers start at 1 and count up, so a returned texture's number is not reused at once.
  const DWORD_PTR handle = next_++;
  live_[handle] = std::move(texture);
  ++made_;
  return new Handle(*this, handle);
}

void HeadlessTextures::GetGfxTexInfoFromTexmap(TimeValue, TextureInfo &info, Texmap *map) {
  if (map == nullptr)
    return;
  info.uvwSource = map->GetUVWSource();
  info.mapChannel = map->GetMapChannel();
  // Resets any earlier transform before the map supplies its own.
  info.textTM = Matrix3(TRUE);
  map->GetUVTransform(info.textTM);
  info.tiling = map->GetTextureTiling();
}
