// The size of a texture map's image, asked through the map's GetInterface by parts of the
// renderer that sample the image itself (the area light's dome texture).
#pragma once

#include <windows.h>

class TexmapResolutionInterface {
public:
  static constexpr ULONG id = 0x28072005;
  // The image's width and height in texels; 0 and 0 while the map holds no image.
  virtual void getResolution(int &width, int &height) = 0;

protected:
  ~TexmapResolutionInterface() = default;
};
