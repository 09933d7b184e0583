// What the renderer's two frame buffer windows ask of it. A window learns its parent window;
// saving and copying the image, the stamp and the history are not offered, and those requests
// are answered with nothing.
#pragma once

#include "sobrane/kelovfb.h"

class KRenderVFBNotify : public KUtils::KeloVFBNotifyCallback {
public:
  // parent is the host's main window as the renderer found it.
  explicit KRenderVFBNotify(HWND parent) : parent(parent) {}

  void reserved() override;
  // Saves nothing.
  void save(KUtils::KeloVFB* window) override;
  // Copies nothing.
  void copyToHostFrameBuffer(KUtils::KeloVFB* window) override;
  HWND getParentWindow() override { return parent; }
  // Leaves info as it is.
  void getStamp(KUtils::KeloVFBStampInfo* info) override;
  void setStamp(const KUtils::KeloVFBStampInfo* info) override;
  // 0: no keywords.
  int getStampKeywordCount() override;
  void getStampKeyword(int index, char* buffer) override;
  // Leaves out as it is.
  void expandStamp(const char* text, char* out, int length) override;
  // 0: no history.
  int readHistory(KUtils::KeloVFBHistorySettings* settings) override;
  // 0: no history.
  int writeHistory(const KUtils::KeloVFBHistorySettings* settings) override;

private:
  HWND parent;
};
