#include "host/kelo/imageoutput.h"

#include "host/bitmap.h"
#include "host/kelo/programerror.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string lowerCase(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

const char *resultText(BMMRES result) {
  switch (result) {
  case BMMRES_IOERROR:
    return "the file could not be written";
  case BMMRES_NODRIVER:
    return "no writer for this kind of file";
  case BMMRES_MEMORYERROR:
    return "out of memory";
  default:
    return "the image could not be written";
  }
}

} // namespace

ImageOutput::ImageOutput(std::string path, int bits, const std::string &bitsWhere, int firstFrame, int lastFrame)
    : path_(std::move(path)), sequence_(firstFrame != lastFrame) {
  const fs::path file(path_);
  extension_ = file.extension().string();
  stem_ = (file.parent_path() / file.stem()).string();
  const std::string ext = lowerCase(extension_);
  const std::string where = bitsWhere.empty() ? "" : bitsWhere + ": ";
  if (ext == ".png") {
    if (bits != 0 && bits != 8 && bits != 16)
      throw InputError(where + "a PNG image has 8 or 16 bits per channel, not " + std::to_string(bits));
    bitmapType_ = bits == 16 ? BMM_TRUE_64 : BMM_TRUE_32;
  } else if (ext == ".exr") {
    if (bits != 0 && bits != 16 && bits != 32)
      throw InputError(where + "an EXR image has 16 or 32 bits per channel, not " + std::to_string(bits));
    bitmapType_ = bits == 32 ? BMM_FLOAT_RGBA_32 : BMM_FLOAT_RGBA_16;
  } else {
    throw InputError(path_ + ": expected an image name ending in .png or .exr");
  }
  std::error_code error;
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  if (!fs::is_directory(folder, error))
    throw InputError(path_ + ": the folder " + folder.string() + " does not exist");
}

std::string ImageOutput::fileName(int frame) const {
  if (!sequence_)
    return path_;
  char number[16];
  std::snprintf(number, sizeof number, "%04d", frame);
  return stem_ + number + extension_;
}

void ImageOutput::write(Bitmap &bitmap, int frame) const {
  const fs::path target(fileName(frame));
  // Beside the target, so that the rename stays on one file system; hidden, and ending in the
  // target's extension, which chooses the format.
  std::string hidden = ".";
  hidden += target.filename().string();
  hidden += ".kelo-" + std::to_string(getpid()) + extension_;
  const fs::path temporary = target.parent_path() / hidden;
  BitmapInfo info(temporary.c_str());
  info.SetType(bitmapType_);
  BMMRES result = bitmap.OpenOutput(&info);
  if (result == BMMRES_SUCCESS)
    result = bitmap.Write(&info);
  bitmap.Close(&info);
  std::error_code error;
  if (result != BMMRES_SUCCESS) {
    fs::remove(temporary, error);
    throw ProgramError(exitFailure, target.string() + ": " + resultText(result));
  }
  fs::rename(temporary, target, error);
  if (error) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw ProgramError(exitFailure, target.string() + ": " + error.message());
  }
}
