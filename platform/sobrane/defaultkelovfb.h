// The core's headless frame buffer window: it keeps the last image as float RGBA and one buffer
// per render channel, and stands in for the window's buttons with calls that tests script.
#pragma once

#include <mutex>
#include <vector>

#include "foundation/zeroedarray.h"
#include "sobrane/color.h"
#include "sobrane/kelovfb.h"

namespace KUtils {

class DefaultKeloVFB : public KeloVFB {
public:
  // Asks notify for its features and its history settings.
  DefaultKeloVFB(KeloVFBNotifyCallback* notify, int which);
  ~DefaultKeloVFB() override;

  // Answers the image interface once the window holds an image, else the holder's list.
  OwnedInterface* findInterface(uint64_t id) override;
  void clear() override;
  void show(int on) override;
  int saveState(Stream* stream) override;
  int loadState(Stream* stream) override;
  int getCurrentImage() override;
  RenderCallback* createRenderCallback(int visible) override;
  void releaseRenderCallback(RenderCallback* callback) override;

  // The window's buttons: save the image and copy it to the host, both through the notify callback.
  void pressSave();
  void pressCopyToHost();
  // The user's history settings: kept, and handed to notify to store. notify's answer, 0
  // without notify.
  int changeHistory(const KeloVFBHistorySettings& settings);

  int isShown() const { return shown; }
  int getWhich() const { return which; }
  unsigned char getFeatures() const { return features; }
  const KeloVFBHistorySettings& getHistory() const { return history; }
  // The image's colour and alpha at a pixel; the image must exist.
  const AColor& getPixel(int x, int y) const { return rgba[static_cast<size_t>(y) * width + x]; }

private:
  class Image;
  class Callback;
  friend class Callback;

  struct ChannelImage {
    int channelId;
    int type;
    int elementSize;
    ZeroedArray<unsigned char> pixels;
  };

  KeloVFBNotifyCallback* notify;
  int which;
  int shown = 0;
  unsigned char features = 0;
  KeloVFBHistorySettings history;
  int width = 0, height = 0;
  int currentImage = -1;
  // Zero until the render threads copy their regions in.
  ZeroedArray<AColor> rgba;
  std::vector<ChannelImage> channels;
  Image* image;
};

}  // namespace KUtils
