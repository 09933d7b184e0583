// Description of a host bitmap: its file name, size, storage type, pixel aspect and gamma,
// shared by the code that creates, writes and loads bitmaps.
#pragma once

#include <windows.h>

#include <string>

// Storage types. The type decides what a channel keeps (integer types clamp to [0, 1] and
// quantise, half keeps what a half float can hold) and, when written, the depth of the file:
// 8-bit PNG for BMM_TRUE_32 and 16-bit PNG for the others; half EXR, or float EXR for
// BMM_FLOAT_RGBA_32.
constexpr int BMM_NO_TYPE = 0;
constexpr int BMM_TRUE_32 = 6;
constexpr int BMM_TRUE_64 = 7;
constexpr int BMM_FLOAT_RGBA_32 = 17;
constexpr int BMM_FLOAT_RGBA_16 = 18;

// Flag bits.
constexpr DWORD MAP_HAS_ALPHA = 2;

// The frame number that writes a bitmap as one image rather than a frame of a sequence.
constexpr int BMM_SINGLEFRAME = -2000000;

// Results of bitmap creation, loading and writing: 0 is success, anything else an error.
typedef WORD BMMRES;
constexpr BMMRES BMMRES_SUCCESS = 0;
constexpr BMMRES BMMRES_FILENOTFOUND = 1;
constexpr BMMRES BMMRES_IOERROR = 2;
constexpr BMMRES BMMRES_INVALIDFORMAT = 3;
constexpr BMMRES BMMRES_CORRUPTFILE = 4;
constexpr BMMRES BMMRES_NODRIVER = 5;
constexpr BMMRES BMMRES_BADARGUMENT = 6;
constexpr BMMRES BMMRES_MEMORYERROR = 7;
constexpr BMMRES BMMRES_INTERNALERROR = 12;
constexpr BMMRES BMMRES_BADFILEHEADER = 13;

class BitmapInfo {
public:
  BitmapInfo() = default;
  // A description of the file name, every other field at its default.
  explicit BitmapInfo(const char *name) { SetName(name); }

  const char *Name() const { return name_.c_str(); }
  // A null name clears it.
  void SetName(const char *name) { name_ = name ? name : ""; }
  int Width() const { return width_; }
  void SetWidth(int w) { width_ = w; }
  int Height() const { return height_; }
  void SetHeight(int h) { height_ = h; }
  int Type() const { return type_; }
  void SetType(int type) { type_ = type; }
  float Aspect() const { return aspect_; }
  void SetAspect(float aspect) { aspect_ = aspect; }
  // The gamma the pixel values are encoded with; pixels are stored and written as they are.
  float Gamma() const { return gamma_; }
  void SetGamma(float gamma) { gamma_ = gamma; }
  DWORD Flags() const { return flags_; }
  // Adds the given bits to the flags; ResetFlags removes them.
  void SetFlags(DWORD flags) { flags_ |= flags; }
  void ResetFlags(DWORD flags) { flags_ &= ~flags; }
  bool TestFlags(DWORD flags) const { return (flags_ & flags) != 0; }
  // The frame of a sequence that Load and GoTo read; 0 by default.
  int CurrentFrame() const { return currentFrame_; }
  void SetCurrentFrame(int frame) { currentFrame_ = frame; }
  // The first and last frame of the file's sequence; 0 for a single image.
  int FirstFrame() const { return firstFrame_; }
  void SetFirstFrame(int frame) { firstFrame_ = frame; }
  int LastFrame() const { return lastFrame_; }
  void SetLastFrame(int frame) { lastFrame_ = frame; }
  // Takes the image's description from other: size, type, aspect, gamma, flags and frames; the
  // name stays.
  void CopyImageInfo(const BitmapInfo *other) {
    const std::string name = name_;
    *this = *other;
    name_ = name;
  }

private:
  std::string name_;
  int width_ = 0;
  int height_ = 0;
  int type_ = BMM_TRUE_64;
  float aspect_ = 1.0f;
  float gamma_ = 1.0f;
  DWORD flags_ = 0;
  int currentFrame_ = 0;
  int firstFrame_ = 0;
  int lastFrame_ = 0;
};
