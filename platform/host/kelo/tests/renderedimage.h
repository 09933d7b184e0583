// An image that a test render wrote, read back through the host's bitmap manager.
#pragma once

#include "host/bitmap.h"
#include "kelotestsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelotest {

struct RenderedImage {
  int width = 0, height = 0;
  std::vector<BMM_Color_fl> pixels;
  const BMM_Color_fl &at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

// Empty when the file cannot be read.
inline RenderedImage loadRenderedImage(const std::string &file) {
  RenderedImage image;
  BitmapInfo info(file.c_str());
  BMMRES status = BMMRES_SUCCESS;
  Bitmap *bitmap = TheManager->Load(&info, &status);
  if (bitmap == nullptr)
    return image;
  image.width = bitmap->Width();
  image.height = bitmap->Height();
  image.pixels.resize(static_cast<size_t>(image.width * image.height));
  for (int y = 0; y < image.height; y++)
    bitmap->GetPixels(0, y, image.width, &image.pixels[static_cast<size_t>(y * image.width)]);
  bitmap->DeleteThis();
  return image;
}

// The red channel of an image file, row 0 at the top; empty when unreadable.
struct RedChannel {
  int width = 0, height = 0;
  std::vector<float> red;
  float at(int x, int y) const { return red[static_cast<size_t>(y * width + x)]; }
};

inline RedChannel redChannel(const RenderedImage &rendered) {
  RedChannel image{rendered.width, rendered.height, {}};
  for (const BMM_Color_fl &p : rendered.pixels)
    image.red.push_back(p.r);
  return image;
}

inline RedChannel loadRedChannel(const std::string &file) { return redChannel(loadRenderedImage(file)); }

// Renders a scene description with the kelo program to a float image in folder and reads it back;
// extra arguments go after the output.
inline RenderedImage renderImage(const TempFolder &folder, const std::string &text,
                                 const std::vector<std::string> &extra = {}) {
  writeFile(folder / "scene.json", text);
  std::vector<std::string> args = {"render", "scene.json", "-o", "out.exr", "--plugins", testPluginFolder()};
  args.insert(args.end(), extra.begin(), extra.end());
  const ProgramRun run = runProgram(args, folder);
  EXPECT_EQ(run.status, 0) << run.err;
  return loadRenderedImage(folder / "out.exr");
}

inline RedChannel renderRedChannel(const TempFolder &folder, const std::string &text) {
  return redChannel(renderImage(folder, text));
}

}  // namespace kelotest
