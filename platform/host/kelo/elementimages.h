// The images of a render's render elements, kept as the host's render dialog keeps them: every
// element that is enabled when the render starts gets a bitmap of the image's size, and after each
// frame its bitmap is written beside the frame's image, named after the image and the element:
// "<image without extension>.<element tag><extension>", the frame number following the tag when
// the render has several frames.
#pragma once

#include <memory>
#include <string>
#include <vector>

class ImageOutput;
class IRenderElement;
class LoadedScene;

// The element's name as its image's file name takes it: every character other than an ASCII
// letter, digit, '-' or '_' becomes '_', so that no name leads out of the image's folder; the class
// name for an element without a name.
std::string elementFileTag(IRenderElement &element);

class ElementImages {
public:
  // Gives the enabled elements of scene their bitmaps, of output's storage type. Throws InputError
  // when an element's file would overwrite a file that the description reads.
  ElementImages(LoadedScene &scene, const ImageOutput &output);
  ~ElementImages();

  // Writes every element bitmap as the frame's file and answers the files written. Throws
  // ProgramError as ImageOutput::write does.
  std::vector<std::string> write(int frame);

private:
  struct Image {
    IRenderElement *element;
    std::unique_ptr<ImageOutput> output;
  };
  std::vector<Image> images_;
};
