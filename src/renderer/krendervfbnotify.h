// What the renderer's two frame buffer windows ask of it: saving the image to a file the user
// picks, copying it into a frame buffer window of the host, the parent window, the render stamp's
// settings and keywords, the optional features and the history settings. The history lives in
// "kelovfb.ini" of the host's plug-in configuration folder and is kept only while the
// environment variable KELO_VFB_HISTORY is exactly "1".
#pragma once

#include "sobrane/kelovfb.h"

class Bitmap;
class BitmapInfo;
class KRender;

class KRenderVFBNotify : public KUtils::KeloVFBNotifyCallback {
public:
  // parent is the host's main window as the renderer found it.
  KRenderVFBNotify(KRender& renderer, HWND parent) : renderer(renderer), parent(parent) {}

  void reserved() override;
  // Lets the user pick a file (the scene's name without its extension proposed) and writes the
  // window's image to it as 32-bit float (16-bit before host release 8000) with alpha. Nothing for
  // a null window or one without image; each failure is told in a message box, except on a
  // network render server.
  void save(KUtils::KeloVFB* window) override;
  // The window's image in a new bitmap shown in a host frame buffer window, which owns it.
  void copyToHostFrameBuffer(KUtils::KeloVFB* window) override;
  HWND getParentWindow() override { return parent; }
  // on, text and justify of the System block's stamp settings, reserved 0; nothing without the
  // block.
  void getStamp(KUtils::KeloVFBStampInfo* info) override;
  // Stores on and justify, and the text when it is not null.
  void setStamp(const KUtils::KeloVFBStampInfo* info) override;
  int getStampKeywordCount() override;
  void getStampKeyword(int index, char* buffer) override;
  void expandStamp(int index, char* buffer) override;
  // Bits 0 to 2, and bit 3 while the history is kept; the upper four bits of flags kept.
  unsigned char getFeatures(unsigned char flags) override;
  // 0, settings untouched, while no history is kept; else the file's values (missing ones at
  // their defaults: 0, empty, 100, 50) and 1.
  int readHistory(KUtils::KeloVFBHistorySettings* settings) override;
  // 0 while no history is kept; else writes the four values and answers nonzero only when every
  // write succeeded.
  int writeHistory(const KUtils::KeloVFBHistorySettings* settings) override;

  // Whether KELO_VFB_HISTORY asks for the history.
  static bool historyEnabled();

private:
  // The operations behind the window's requests, which report what they throw to the log.
  void saveImage(KUtils::KeloVFB* window);
  void copyToHost(KUtils::KeloVFB* window);
  int loadHistory(KUtils::KeloVFBHistorySettings* settings);
  int storeHistory(const KUtils::KeloVFBHistorySettings* settings);
  // The window's image bitmap described by info: typed, sized, created and filled; null after a
  // failure, which has been told.
  Bitmap* copyImage(KUtils::KeloVFB* window, BitmapInfo& info);
  // An error box over the host's main window, unless the host is a network render server.
  void showError(const char* text, const char* caption);

  KRender& renderer;
  HWND parent;
};
