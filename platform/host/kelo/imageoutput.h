// The image files of a render: PNG (8 or 16 bits per channel) or EXR (half or full float) by the
// file name's extension, one file per frame, each written under a temporary name beside it and
// renamed when complete, so that no reader ever sees a half-written image.
#pragma once

#include <memory>
#include <string>
#include <vector>

class Bitmap;

class ImageOutput {
public:
  // The output at path for frames first to last (more than one frame: the frame number in four
  // digits goes before the extension). bits is 8 or 16 for PNG (8 when 0), 16 or 32 for EXR (16
  // when 0); bitsWhere names the bits in messages. Throws InputError for another extension,
  // bits the format lacks, or a folder that does not exist.
  ImageOutput(std::string path, int bits, const std::string &bitsWhere, int firstFrame, int lastFrame);
  // Removes the temporary file of a frame that was reserved and not written.
  ~ImageOutput();
  ImageOutput(const ImageOutput &) = delete;
  ImageOutput &operator=(const ImageOutput &) = delete;

  // The output of the same frames and format at "<path without extension>.<tag><extension>".
  std::unique_ptr<ImageOutput> beside(const std::string &tag) const;
  // The bitmap storage type that keeps what the file will hold.
  int bitmapType() const { return bitmapType_; }
  // The file of a frame.
  std::string fileName(int frame) const;
  // Throws InputError when the file of any frame is one of inputs (compared by file identity,
  // so that other names of the same file are found too); its message ends with remedy.
  void refuseInputs(const std::vector<std::string> &inputs,
                    const std::string &remedy = "choose another output with -o") const;
  // Makes the frame's temporary file in the target folder (once; another frame's goes), so that
  // a frame renders only when its image can be written; a second cancel signal removes it.
  // Throws ProgramError (exit status 1) naming the reason when the file cannot be made or the
  // target is a folder.
  void reserve(int frame);
  // Writes the bitmap as the frame's file (reserving it first when not reserved), replacing any
  // file of that name only when the new one is complete. Throws ProgramError (exit status 1)
  // naming the reason when it cannot be written; the temporary file is then removed and an old
  // file of that name is left as it was.
  void write(Bitmap &bitmap, int frame);

private:
  // Removes the reserved temporary file, if any.
  void release();

  std::string path_;
  int bits_;
  std::string bitsWhere_;
  std::string stem_;
  std::string extension_;
  int bitmapType_;
  int firstFrame_;
  int lastFrame_;
  std::string temporary_;
  int reservedFrame_ = 0;
};
