// The image files of a render: PNG (8 or 16 bits per channel) or EXR (half or full float) by the
// file name's extension, one file per frame, each written under a temporary name beside it and
// renamed when complete, so that no reader ever sees a half-written image.
#pragma once

#include <string>

class Bitmap;

class ImageOutput {
public:
  // The output at path for frames first to last (more than one frame: the frame number in four
  // digits goes before the extension). bits is 8 or 16 for PNG (8 when 0), 16 or 32 for EXR (16
  // when 0); bitsWhere names the bits in messages. Throws InputError for another extension,
  // bits the format lacks, or a folder that does not exist.
  ImageOutput(std::string path, int bits, const std::string &bitsWhere, int firstFrame, int lastFrame);

  // The bitmap storage type that keeps what the file will hold.
  int bitmapType() const { return bitmapType_; }
  // The file of a frame.
  std::string fileName(int frame) const;
  // Writes the bitmap as the frame's file, replacing any file of that name only when the new
  // one is complete. Throws ProgramError (exit status 1) when it cannot be written; the
  // temporary file is then removed and an old file of that name is left as it was.
  void write(Bitmap &bitmap, int frame) const;

private:
  std::string path_;
  std::string stem_;
  std::string extension_;
  int bitmapType_;
  bool sequence_;
};
