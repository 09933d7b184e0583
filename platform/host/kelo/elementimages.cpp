/*
 * Pairs each enabled render element with a bitmap to draw into and an output file derived from the
 * main image's, then writes those bitmaps frame by frame. The constructor must run before the
 * render. The write step asks each element for its bitmap again instead of keeping a pointer, so
 * it writes whatever bitmap the element holds at that time.
 */
#include "host/kelo/elementimages.h"

#include "host/bitmap.h"
#include "host/kelo/imageoutput.h"
#include "host/kelo/loadedscene.h"
#include "host/pbbitmap.h"
#include "host/renderelement.h"

std::string elementFileTag(IRenderElement &element) {
  const char *name = element.ElementName();
  std::string tag;
  if (name == nullptr || *name == '\0') {
    element.GetClassName(tag);
    return tag;
  }
  for (const char *c = name; *c != '\0'; ++c) {
    // Tested byte by byte: "Z Depth/1" becomes "Z_Depth_1", and a two-byte UTF-8 letter becomes
    // two underscores.
    const bool kept = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '-' ||
                      *c == '_';
    tag += kept ? *c : '_';
  }
  return tag;
}

ElementImages::ElementImages(LoadedScene &scene, const ImageOutput &output) {
  for (IRenderElement *element : scene.renderElements) {
    if (!element->IsEnabled())
      continue;
    images_.push_back({element, output.beside(elementFileTag(*element))});
    images_.back().output->refuseInputs(scene.inputFiles);
    BitmapInfo info;
    info.SetWidth(scene.width);
    info.SetHeight(scene.height);
    info.SetType(output.bitmapType());
    info.SetFlags(MAP_HAS_ALPHA);
    PBBitmap *value = new PBBitmap(info);
    value->bm = TheManager->Create(&info);
    element->SetPBBitmap(value);
  }
}

ElementImages::~ElementImages() = default;

std::vector<std::string> ElementImages::write(int frame) {
  std::vector<std::string> written;
  for (Image &image : images_) {
    PBBitmap *value = nullptr;
    image.element->GetPBBitmap(value);
    // An element without a bitmap is skipped, and its file is missing from the answer too.
    if (value == nullptr || value->bm == nullptr)
      continue;
    image.output->write(*value->bm, frame);
    written.push_back(image.output->fileName(frame));
  }
  return written;
}
