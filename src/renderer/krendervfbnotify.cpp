/*
 * Carries out what a frame buffer window asks of the renderer. Saving, copying and the history
 * calls each run a private worker inside runGuarded, so an exception in the worker is reported
 * instead of reaching the window. Both image workers check the window with imageOf and then let
 * copyImage build a filled host bitmap, which from then on is theirs to dispose of. The stamp
 * calls go straight to the System block at the host's current time, and the history calls work on
 * an ini file, with an environment variable deciding whether they do anything.
 */
#include "renderer/krendervfbnotify.h"

#include "driver/guardedstage.h"
#include "foundation/klmaxrendprog.h"
#include "host/bitmap.h"
#include "host/coreinterface.h"
#include "host/paramblock.h"
#include "renderer/bitmapoutput.h"
#include "renderer/gbufferchannel.h"
#include "renderer/krender.h"
#include "renderer/krendermodule.h"
#include "renderer/renderstamp.h"
#include "renderer/settingsschema.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const historySection = "History";
const char* const historyVariable = "KELO_VFB_HISTORY";
// The file name of the scene is taken up to the host's path limit before its extension goes.
constexpr size_t sceneNameLimit = MAX_PATH - 1;
constexpr size_t extensionLength = 4;
const char* const bitmapDescription = "Kelo output";
const char* const copyTitle = "Kelo frame buffer copy";
// The host's window placement code for the copy.
constexpr int copyWindowPosition = 5;

// The folder is asked for without a trailing backslash in mind, so the name is joined with one.
std::string historyFile() {
  return std::string(GetCOREInterface()->GetDir(APP_PLUGCFG_DIR)) + "\\kelovfb.ini";
}

// A negative image index means the window shows no image. The workers test this result before they
// call copyImage, which uses the image unchecked.
KUtils::KeloVFBImage* imageOf(KUtils::KeloVFB* window) {
  if (!window || window->getCurrentImage() < 0) return nullptr;
  return static_cast<KUtils::KeloVFBImage*>(window->findInterface(KUtils::KeloVFBImage::imageInterfaceId));
}

}  // namespace

// Read anew on each call, and compared as text: "1" turns the history on, while "01" or "true"
// does not.
bool KRenderVFBNotify::historyEnabled() {
  const char* value = std::getenv(historyVariable);
  return value && std::strcmp(value, "1") == 0;
}

void KRenderVFBNotify::reserved() {}

// A message box blocks until someone answers it, and on a network render server nobody may be
// there to do so.
void KRenderVFBNotify::showError(const char* text, const char* caption) {
  if (GetCOREInterface()->IsNetServer()) return;
  MessageBoxA(GetCOREInterface()->GetMainHWnd(), text, caption, MB_OK | MB_ICONERROR);
}

// The window must have an image, which the callers have checked. The bitmap belongs to the caller;
// on failure the user has been told and null comes back.
Bitmap* KRenderVFBNotify::copyImage(KUtils::KeloVFB* window, BitmapInfo& info) {
  KUtils::KeloVFBImage* image = imageOf(window);
  // Type, flags and size must be set before Create, which builds the bitmap from info.
  info.SetType(outputBitmapType());
  info.SetFlags(MAP_HAS_ALPHA);
  info.SetWidth(image->getWidth());
  info.SetHeight(image->getHeight());
  Bitmap* bitmap = TheManager->Create(&info);
  if (!bitmap) {
    showError("Cannot create bitmap.", "Kelo error");
    return nullptr;
  }
  if (copyVFBChannel(image->findChannel(rgbColorChannelId), image, bitmap) != channelCopied) {
    showError("Cannot write to bitmap.", "Kelo error");
    // The caller gets only null, so the bitmap has to be freed here.
    bitmap->DeleteThis();
    return nullptr;
  }
  return bitmap;
}

void KRenderVFBNotify::save(KUtils::KeloVFB* window) {
  runGuarded(&rendererLog(), 0, "Frame buffer save", StageFailure::goOn, [&] { saveImage(window); });
}

void KRenderVFBNotify::copyToHostFrameBuffer(KUtils::KeloVFB* window) {
  runGuarded(&rendererLog(), 0, "Frame buffer copy", StageFailure::goOn, [&] { copyToHost(window); });
}

// The result starts at 0, so an exception in the worker gives the same answer as a history that is
// switched off.
int KRenderVFBNotify::readHistory(KUtils::KeloVFBHistorySettings* settings) {
  int result = 0;
  runGuarded(&rendererLog(), 0, "Frame buffer history", StageFailure::goOn, [&] { result = loadHistory(settings); });
  return result;
}

int KRenderVFBNotify::writeHistory(const KUtils::KeloVFBHistorySettings* settings) {
  int result = 0;
  runGuarded(&rendererLog(), 0, "Frame buffer history", StageFailure::goOn, [&] { result = storeHistory(settings); });
  return result;
}

void KRenderVFBNotify::saveImage(KUtils::KeloVFB* window) {
  if (!imageOf(window)) return;
  std::string proposal = GetCOREInterface()->GetCurFileName().substr(0, sceneNameLimit);
  // Cuts four characters without looking at them: "room.max" becomes "room". A name of four
  // characters or fewer is kept whole, as is the empty name of an unsaved scene.
  if (proposal.size() > extensionLength) proposal.resize(proposal.size() - extensionLength);
  BitmapInfo info(proposal.c_str());
  // Cancelling the dialog ends the save before a bitmap is made. Otherwise info now names the
  // chosen file, and the same info goes on to copyImage, OpenOutput and Write.
  if (!TheManager->SelectFileOutput(&info, GetCOREInterface()->GetMainHWnd())) return;
  Bitmap* bitmap = copyImage(window, info);
  if (!bitmap) return;
  if (bitmap->OpenOutput(&info) != BMMRES_SUCCESS) {
    showError("Sorry, can't open output", "Kelo Error");
  } else {
    // A failed write still goes on to Close, since the output was opened; after a failed open
    // there is nothing to close.
    if (bitmap->Write(&info, BMM_SINGLEFRAME) != BMMRES_SUCCESS) showError("Sorry, can't write to output", "Kelo Error");
    bitmap->Close(&info);
  }
  bitmap->DeleteThis();
}

void KRenderVFBNotify::copyToHost(KUtils::KeloVFB* window) {
  if (!imageOf(window)) return;
  BitmapInfo info(bitmapDescription);
  Bitmap* bitmap = copyImage(window, info);
  // No DeleteThis here, unlike in saveImage: the bitmap now belongs to the window that displays
  // it.
  if (bitmap) bitmap->Display(copyTitle, copyWindowPosition, FALSE, TRUE, nullptr);
}

void KRenderVFBNotify::getStamp(KUtils::KeloVFBStampInfo* info) {
  IParamBlock2* system = renderer.getBlock(systemBlockId);
  if (!system || !info) return;
  const TimeValue t = GetCOREInterface()->GetTime();
  info->on = system->GetInt(settings::system_frameStamp_on, t);
  // This is the pointer the block hands out, not a copy, so the receiver should not keep it or
  // free it.
  info->text = system->GetStr(settings::system_frameStamp_string, t);
  info->justify = system->GetInt(settings::system_frameStamp_justify, t);
  info->reserved = 0;
}

void KRenderVFBNotify::setStamp(const KUtils::KeloVFBStampInfo* info) {
  IParamBlock2* system = renderer.getBlock(systemBlockId);
  if (!system || !info) return;
  const TimeValue t = GetCOREInterface()->GetTime();
  system->SetValue(settings::system_frameStamp_on, t, info->on);
  system->SetValue(settings::system_frameStamp_justify, t, info->justify);
  // A null text leaves the stored string alone, so a caller can change the switch and the
  // alignment without it.
  if (info->text) system->SetValue(settings::system_frameStamp_string, t, info->text);
}

int KRenderVFBNotify::getStampKeywordCount() { return stampKeywordCount; }

// The leading :: is needed: without it the method would call itself.
void KRenderVFBNotify::getStampKeyword(int index, char* buffer) { ::getStampKeyword(index, buffer); }

void KRenderVFBNotify::expandStamp(int index, char* buffer) { ::expandStamp(renderer, index, buffer); }

unsigned char KRenderVFBNotify::getFeatures(unsigned char flags) {
  // The low four bits are built anew and the high four kept: 0xa5 becomes 0xa7, or 0xaf when the
  // history is on.
  return static_cast<unsigned char>((flags & 0xf0) | 7 | (historyEnabled() ? 8 : 0));
}

int KRenderVFBNotify::loadHistory(KUtils::KeloVFBHistorySettings* settings) {
  if (!historyEnabled() || !settings) return 0;
  // The defaults go in first because each read below passes the field's present value as its
  // fallback. A file without MaxImages thus leaves 50.
  settings->maxDiskSize = 100;
  settings->enabled = 0;
  settings->path[0] = '\0';
  settings->maxImages = 50;
  const std::string file = historyFile();
  settings->enabled = static_cast<int>(GetPrivateProfileIntA(historySection, "Enabled", settings->enabled, file.c_str()));
  GetPrivateProfileStringA(historySection, "Path", settings->path, settings->path, sizeof settings->path, file.c_str());
  settings->maxDiskSize = GetPrivateProfileIntA(historySection, "MaxDiskSize", static_cast<INT>(settings->maxDiskSize), file.c_str());
  settings->maxImages = GetPrivateProfileIntA(historySection, "MaxImages", static_cast<INT>(settings->maxImages), file.c_str());
  return 1;
}

int KRenderVFBNotify::storeHistory(const KUtils::KeloVFBHistorySettings* settings) {
  if (!historyEnabled() || !settings) return 0;
  const std::string file = historyFile();
  int failed = 0;
  // Counts failures instead of stopping at the first, so the remaining keys are still written. One
  // failed write out of four makes the answer 0.
  auto put = [&](const char* key, const std::string& value) {
    if (!WritePrivateProfileStringA(historySection, key, value.c_str(), file.c_str())) failed++;
  };
  put("Enabled", std::to_string(settings->enabled));
  // strnlen stops at the end of the array, so a path that fills it without a terminator is not
  // read past its end.
  put("Path", std::string(settings->path, strnlen(settings->path, sizeof settings->path)));
  put("MaxDiskSize", std::to_string(settings->maxDiskSize));
  put("MaxImages", std::to_string(settings->maxImages));
  // Every key must be stored: a history half written is a failure, whichever write failed.
  return failed ? 0 : 1;
}
