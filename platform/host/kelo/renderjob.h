// The render of a loaded scene as the host's render dialog runs it: the renderer's Open, then
// Render for every frame into a host bitmap that is written as the frame's image, then Close.
#pragma once

#include <iosfwd>
#include <memory>

class ElementImages;
class ImageOutput;
class LoadedScene;
class TerminalProgress;

class RenderJob {
public:
  // Frames of scene, written through output; progress shows on the terminal, "wrote <file>"
  // goes to out for every image, and what the host would show the user in its dialogs to err.
  RenderJob(LoadedScene &scene, ImageOutput &output, TerminalProgress &progress, std::ostream &out,
            std::ostream &err);
  ~RenderJob();

  // Renders the frames, each render element's image beside the frame's. Throws ProgramError (exit
  // status 1) when the first image cannot be written (before the renderer opens), the renderer
  // does not open the render, a frame fails,
  // passes on an exception or is cancelled, or an image cannot be written; Close has then still
  // been called, and the images of the frames before stay. Throws it too, after Close, when the
  // renderer showed an error box (outputs it could not write, an exception it rendered on after).
  void run(int firstFrame, int lastFrame);

private:
  void renderFrame(int frame);
  // Ends the progress line and shows what the host would have shown in dialogs meanwhile.
  void settle();
  void showMessages();

  LoadedScene &scene_;
  ImageOutput &output_;
  TerminalProgress &progress_;
  std::ostream &out_;
  std::ostream &err_;
  std::unique_ptr<ElementImages> elementImages_;
  bool errorShown_ = false;
};
