/*
 * Names the file of each frame and fills it through a temporary file that is renamed over the
 * target. The constructor settles format and frames, reserve creates the temporary file, write
 * fills and renames it, and release removes it after a failure, on a change of frame or at
 * destruction. An object has at most one temporary file, and temporary_ is non-empty just while
 * that file is still to be renamed or removed.
 */
#include "host/kelo/imageoutput.h"

#include "host/bitmap.h"
#include "host/filereplacement.h"
#include "host/kelo/cancelsignals.h"
#include "host/kelo/programerror.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string lowerCase(std::string s) {
  // Taken as unsigned char because std::tolower is undefined for negative values other than EOF.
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
    : path_(std::move(path)), bits_(bits), bitsWhere_(bitsWhere), firstFrame_(firstFrame), lastFrame_(lastFrame) {
  const fs::path file(path_);
  extension_ = file.extension().string();
  // Only the last extension is cut and the folder stays: "out/shot.v2.png" gives "out/shot.v2" and
  // ".png". The tag "Z" then makes "out/shot.v2.Z.png", whose frame 7 in a sequence is
  // "out/shot.v2.Z0007.png".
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
  // A bare name such as "a.png" has an empty parent path, which would not pass as a directory.
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  if (!fs::is_directory(folder, error))
    throw InputError(path_ + ": the folder " + folder.string() + " does not exist");
}

ImageOutput::~ImageOutput() { release(); }

std::unique_ptr<ImageOutput> ImageOutput::beside(const std::string &tag) const {
  return std::make_unique<ImageOutput>(stem_ + "." + tag + extension_, bits_, bitsWhere_, firstFrame_, lastFrame_);
}

std::string ImageOutput::fileName(int frame) const {
  if (firstFrame_ == lastFrame_)
    return path_;
  char number[16];
  // Four digits are a minimum: frame 12345 keeps all five.
  std::snprintf(number, sizeof number, "%04d", frame);
  return stem_ + number + extension_;
}

void ImageOutput::refuseInputs(const std::vector<std::string> &inputs, const std::string &remedy) const {
  std::vector<std::pair<struct stat, const std::string *>> read;
  for (const std::string &input : inputs) {
    struct stat st;
    // An input that cannot be found has no identity to compare and is left out.
    if (stat(input.c_str(), &st) == 0)
      read.emplace_back(st, &input);
  }
  for (int frame = firstFrame_; frame <= lastFrame_; ++frame) {
    struct stat st;
    const std::string file = fileName(frame);
    if (stat(file.c_str(), &st) != 0)
      continue;
    // Inode numbers are unique only within one device, so both must match.
    for (const auto &[input, name] : read)
      if (input.st_dev == st.st_dev && input.st_ino == st.st_ino)
        throw InputError(file + ": the output would overwrite " + *name +
                         ", which the description reads; " + remedy);
  }
}

void ImageOutput::reserve(int frame) {
  // The name must be tested as well as the number: reservedFrame_ starts at 0, so frame 0 would
  // otherwise seem reserved from the start.
  if (!temporary_.empty() && reservedFrame_ == frame)
    return;
  release();
  const fs::path target(fileName(frame));
  std::error_code error;
  // Found here, before the frame is rendered, rather than by the rename afterwards.
  if (fs::is_directory(target, error))
    throw ProgramError(exitFailure, target.string() + ": cannot write the image: the name is a folder");
  // Beside the target, so that the rename stays on one file system; ending in the target's
  // extension, which chooses the format.
  std::string temporary;
  const int fd = createTemporaryBeside(target.string(), extension_, temporary);
  if (fd < 0)
    throw ProgramError(exitFailure, target.string() + ": cannot write the image: " + std::strerror(errno));
  // Only the name is needed from here on, as write hands it to the bitmap's writer.
  close(fd);
  temporary_ = temporary;
  reservedFrame_ = frame;
  // Points into the member, not the local string, which ends with this call.
  CancelSignals::setTemporaryFile(temporary_.c_str());
}

void ImageOutput::release() {
  if (temporary_.empty())
    return;
  CancelSignals::setTemporaryFile(nullptr);
  // Removal errors are dropped because the destructor comes through here too and must not throw.
  std::error_code ignored;
  fs::remove(temporary_, ignored);
  temporary_.clear();
}

void ImageOutput::write(Bitmap &bitmap, int frame) {
  reserve(frame);
  const fs::path target(fileName(frame));
  BitmapInfo info(temporary_.c_str());
  info.SetType(bitmapType_);
  // The writers leave the system's reason for a failed write in errno.
  errno = 0;
  BMMRES result = bitmap.OpenOutput(&info);
  if (result == BMMRES_SUCCESS)
    result = bitmap.Write(&info);
  // Saved before Close and release, either of which may change errno.
  const int reason = errno;
  bitmap.Close(&info);
  if (result != BMMRES_SUCCESS) {
    release();
    throw ProgramError(exitFailure, target.string() + ": " +
                                        (result == BMMRES_IOERROR && reason != 0
                                             ? std::string("cannot write the image: ") + std::strerror(reason)
                                             : resultText(result)));
  }
  std::error_code error;
  // Replaces an existing target in one step, so a failure leaves the old file in place.
  fs::rename(temporary_, target, error);
  if (error) {
    release();
    throw ProgramError(exitFailure, target.string() + ": cannot write the image: " + error.message());
  }
  // After the rename the temporary name is gone, so it is forgotten without release, which would
  // try to remove it.
  CancelSignals::setTemporaryFile(nullptr);
  temporary_.clear();
}
