// Host bitmaps: pixel storage with G-buffer channels, written to and loaded from PNG and EXR
// files, and the bitmap manager that creates and loads them.
#pragma once

#include "host/bitmapinfo.h"
#include "host/gbuffer.h"
#include "host/largearray.h"
#include "host/renderinfo.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

// A pixel of float channels; 1.0 is full intensity, values beyond it are kept by float storage.
struct BMM_Color_fl {
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

// A pixel of 16-bit channels; 65535 is full intensity.
struct BMM_Color_64 {
  WORD r = 0, g = 0, b = 0, a = 0;
};

class BitmapIO;
class BitmapManager;

// The pixels and the G-buffer of a bitmap. A pixel put into storage reads back as its type
// keeps it (see the storage types of bitmapinfo.h), always finite: a value that is not a number
// becomes 0, one beyond the type's range its largest finite value of that sign (65504 for half
// floats, 1 for 8 and 16 bits).
class BitmapStorage {
public:
  BitmapStorage(int width, int height, int type, float aspect);
  // Storages made by BMMCreateStorage and never handed to a bitmap go with DeleteThis.
  void DeleteThis();

  // Gives an empty storage (see BMMCreateStorage) bi's width, height and aspect, black and
  // transparent; the type stays. 0, leaving the storage as it was, when the size is not positive
  // or larger than the host accepts (BitmapManager::MaxPixels); else 1.
  int Allocate(BitmapInfo *bi, BitmapManager *manager, int openMode);

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Type() const { return type_; }
  float Aspect() const { return aspect_; }
  // Copy n pixels of row y from column x; the span must lie inside the bitmap (else nothing
  // is copied and 0 is returned). 1 on success.
  int GetPixels(int x, int y, int n, BMM_Color_fl *pixels) const;
  int GetPixels(int x, int y, int n, BMM_Color_64 *pixels) const;
  int PutPixels(int x, int y, int n, const BMM_Color_fl *pixels);
  int PutPixels(int x, int y, int n, const BMM_Color_64 *pixels);
  // The pixels put with a channel that was not finite, or beyond a float type's range, since
  // the storage was made (a pixel put twice counts twice).
  long long ClampedPixels() const { return clampedPixels_.load(std::memory_order_relaxed); }
  // G-buffer channels (see GBuffer); CreateChannels returns the channels present afterwards.
  ULONG CreateChannels(ULONG mask) { return gbuffer_->CreateChannels(mask); }
  void DeleteChannels(ULONG mask) { gbuffer_->DeleteChannels(mask); }
  ULONG ChannelsPresent() const { return gbuffer_->ChannelsPresent(); }
  // The first-layer array of channel id with its element type, or null when it is absent.
  void *GetChannel(ULONG id, ULONG &type);
  GBuffer *GetGBuffer() { return gbuffer_.get(); }
  // The storage's render information, made empty on the first call and kept; GetRenderInfo
  // answers null until then.
  RenderInfo *AllocRenderInfo();
  RenderInfo *GetRenderInfo() { return renderInfo_.get(); }

  // The description of the image the storage holds, as its loader gave it.
  BitmapInfo bi;

private:
  bool inside(int x, int y, int n) const;
  // v as the type keeps it; sets clamped when v was not finite or beyond a float type's range.
  float quantise(float v, bool &clamped) const;

  int width_;
  int height_;
  int type_;
  float aspect_;
  ZeroedLargeArray<BMM_Color_fl> pixels_;
  std::unique_ptr<GBuffer> gbuffer_;
  std::unique_ptr<RenderInfo> renderInfo_;
  std::atomic<long long> clampedPixels_{0};
};

class CropCallback;

class Bitmap {
public:
  // Bitmaps come from BitmapManager::Create and Load and go with DeleteThis.
  void DeleteThis() { delete this; }

  BitmapStorage *Storage() { return storage_.get(); }
  int Width() const { return storage_->Width(); }
  int Height() const { return storage_->Height(); }
  float Aspect() const { return storage_->Aspect(); }
  int GetPixels(int x, int y, int n, BMM_Color_fl *p) const { return storage_->GetPixels(x, y, n, p); }
  int GetPixels(int x, int y, int n, BMM_Color_64 *p) const { return storage_->GetPixels(x, y, n, p); }
  int PutPixels(int x, int y, int n, const BMM_Color_fl *p) { return storage_->PutPixels(x, y, n, p); }
  int PutPixels(int x, int y, int n, const BMM_Color_64 *p) { return storage_->PutPixels(x, y, n, p); }
  ULONG CreateChannels(ULONG mask) { return storage_->CreateChannels(mask); }
  ULONG ChannelsPresent() const { return storage_->ChannelsPresent(); }
  void *GetChannel(ULONG id, ULONG &type) { return storage_->GetChannel(id, type); }
  // The manager that made the bitmap.
  BitmapManager *Manager() const;

  // Names the file that Write goes to and its depth (bi's name and type are copied).
  // BMMRES_BADARGUMENT without a name.
  BMMRES OpenOutput(BitmapInfo *bi);
  // Writes the pixels to the file OpenOutput named, as PNG or EXR by its extension (any other
  // extension gives BMMRES_NODRIVER, no open output BMMRES_BADARGUMENT). Every write is a single
  // image whatever the frame; a file that could not be written is an error, never a success.
  BMMRES Write(BitmapInfo *bi, int frame = BMM_SINGLEFRAME);
  // Forgets the output that OpenOutput named.
  BMMRES Close(BitmapInfo *bi);
  // Shows the bitmap in a frame buffer window of the host, which then owns it: the window is
  // closed when the bitmap is deleted, and closing the window deletes the bitmap. position is the
  // window's placement code; crop asks for the cropping controls. TRUE.
  BOOL Display(const char *title, int position, BOOL autonomous, BOOL crop, CropCallback *cropCallback = nullptr);
  // Moves to bi's current frame. Every file the host reads holds one image, which every frame
  // shows: success.
  BMMRES GoTo(BitmapInfo *) { return BMMRES_SUCCESS; }
  // Headless host: there is no window to show the progress line or to repaint.
  void ShowProgressLine(int) {}
  void RefreshWindow(RECT * = nullptr) {}

private:
  friend class BitmapManager;
  explicit Bitmap(std::unique_ptr<BitmapStorage> storage) : storage_(std::move(storage)) {}
  ~Bitmap();

  std::unique_ptr<BitmapStorage> storage_;
  std::unique_ptr<BitmapInfo> output_;
};

class BitmapManager {
public:
  // A black, transparent bitmap of bi's width, height, type and aspect; null when the size is
  // not positive or larger than the host accepts (see MaxPixels).
  Bitmap *Create(BitmapInfo *bi);
  // Loads the PNG or EXR file named by bi and fills bi's width, height, type (BMM_TRUE_32 or
  // BMM_TRUE_64 for PNG by its depth, BMM_FLOAT_RGBA_32 for EXR), aspect and gamma. Files of
  // neither signature go to the first loaded bitmap I/O plug-in that reads the file's extension,
  // which fills bi as it documents. Returns null and sets status on any failure; malformed files
  // give an error, never a crash.
  Bitmap *Load(BitmapInfo *bi, BMMRES *status);
  // Lets the user choose an output file in a dialog owned by parent; bi's name is proposed and,
  // when the user picks a file, replaced by it. FALSE when the user cancels.
  BOOL SelectFileOutput(BitmapInfo *bi, HWND parent, const char *title = nullptr);
  // Adds a folder to the map paths that BMMGetFullFilename searches, after the others.
  void AddMapPath(const char *folder);
  const std::vector<std::string> &MapPaths() const { return mapPaths_; }
  // Silent mode keeps the manager from showing error dialogs; setting it answers the mode before.
  BOOL SetSilentMode(BOOL silent) {
    const BOOL previous = silent_;
    silent_ = silent;
    return previous;
  }
  BOOL SilentMode() const { return silent_; }
  // The largest pixel count a bitmap may have.
  static constexpr long long MaxPixels = 1ll << 26;

private:
  // Loads bi's file through io, which it then deletes; result receives the status.
  Bitmap *loadWith(BitmapIO *io, BitmapInfo *bi, BMMRES &result);

  std::vector<std::string> mapPaths_;
  BOOL silent_ = FALSE;
};

// The host's one bitmap manager.
extern BitmapManager *TheManager;

// An empty storage of type for bitmaps of manager; BitmapStorage::Allocate gives it its size.
BitmapStorage *BMMCreateStorage(BitmapManager *manager, int type);

// Finds bi's file: as it is named, else by its file name (folder dropped) in each map path in
// order. TRUE with bi renamed to the file found; FALSE, leaving bi alone, when none has it.
BOOL BMMGetFullFilename(BitmapInfo *bi);

// Splits a file name into folder (with its trailing separator), base name and extension (with
// its dot); each output may be null and receives at most MAX_PATH characters.
void BMMSplitFilename(const char *name, char *path, char *file, char *ext);
