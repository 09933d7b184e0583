// The core's frame buffer window: it receives a render through a render callback, keeps the image
// and its channels, and asks the renderer, through its notify callback, to save or copy it and for
// its stamp and history settings.
#pragma once

#include <cstdint>

#include "foundation/interfaceholder.h"
#include "wintypes.h"

class Stream;

namespace KUtils {

class KeloVFB;
class RenderCallback;

// Stamp settings exchanged with the window.
class KeloVFBStampInfo {
public:
  int on = 0;
  const char* text = nullptr;
  int justify = 0;
  int reserved = 0;
};

// History settings exchanged with the window.
class KeloVFBHistorySettings {
public:
  int enabled = 0;
  char path[512] = {};
  unsigned maxDiskSize = 100;
  unsigned maxImages = 50;
};

// The window's image: width, height and rows of every channel. Answered for imageInterfaceId.
class KeloVFBImage : public OwnedInterface {
public:
  static constexpr uint64_t imageInterfaceId = 2005120901;

  virtual int getWidth() = 0;
  virtual int getHeight() = 0;
  // The index of the channel with that identifier, -1 when the image has none.
  virtual int findChannel(int channelId) = 0;
  // The value type of a channel (ChannelValueType), 0 outside the image's channels.
  virtual int getChannelType(int channelIndex) = 0;
  // Row formats of getRow: the channel's own values, or three floats per pixel.
  static constexpr int rowFormatNative = 0;
  static constexpr int rowFormatFloatRGB = 203;
  // Copies row y of a channel into out: width values of its type, or with rowFormatFloatRGB
  // width float triples (a float or id value fills all three, two floats the first two). 0 on
  // success, nonzero for a channel or row outside the image or another format.
  virtual int getRow(int channelIndex, int y, int format, void* out) = 0;
};

// What the window asks of the renderer. The slot order is binding: InterfaceHolder's, then these.
class KeloVFBNotifyCallback : public InterfaceHolder {
public:
  virtual void reserved() = 0;
  // The user asked to save the window's image.
  virtual void save(KeloVFB* window) = 0;
  // The user asked to copy the image into a frame buffer window of the host.
  virtual void copyToHostFrameBuffer(KeloVFB* window) = 0;
  virtual HWND getParentWindow() = 0;
  virtual void getStamp(KeloVFBStampInfo* info) = 0;
  virtual void setStamp(const KeloVFBStampInfo* info) = 0;
  virtual int getStampKeywordCount() = 0;
  // Keyword index at buffer[0] and its description at buffer[32] (160 characters in all).
  virtual void getStampKeyword(int index, char* buffer) = 0;
  // The value of keyword index for the last frame into buffer (128 characters).
  virtual void expandStamp(int index, char* buffer) = 0;
  // The optional features the window may offer, in the low four bits of flags (upper bits kept).
  // The interface's own answer: bits 1 and 2.
  virtual unsigned char getFeatures(unsigned char flags);
  // Fills settings and returns 1, or returns 0 when the renderer keeps no history.
  virtual int readHistory(KeloVFBHistorySettings* settings) = 0;
  // Returns nonzero when written, 0 when the renderer keeps no history.
  virtual int writeHistory(const KeloVFBHistorySettings* settings) = 0;
};

class KeloVFB : public InterfaceHolder {
public:
  // Drops the image; the current image becomes -1.
  virtual void clear() = 0;
  virtual void show(int on) = 0;
  // The window's state into and out of a stream; 0 on success, else the stream's error or -1 for
  // data that is not a window state.
  virtual int saveState(Stream* stream) = 0;
  virtual int loadState(Stream* stream) = 0;
  // The index of the current image, negative without one.
  virtual int getCurrentImage() = 0;
  // A render callback that renders into the window; visible asks to show the window meanwhile.
  virtual RenderCallback* createRenderCallback(int visible) = 0;
  virtual void releaseRenderCallback(RenderCallback* callback) = 0;
};

// A headless window reporting to notify; which is 0 for the main window, 1 for the second.
KeloVFB* newDefaultKeloVFB(KeloVFBNotifyCallback* notify, int which);
// Destroys a window of newDefaultKeloVFB; null is ignored.
void deleteDefaultKeloVFB(KeloVFB* window);

}  // namespace KUtils
