/*
 * Holds a bitmap's pixels as four floats whatever its storage type, fitting each value to that
 * type as it is put in. BitmapManager creates or loads the storage and wraps it in a Bitmap, which
 * passes pixel calls on to it. Writing takes OpenOutput first, then Write, then Close. The open
 * windows, the file dialog's answer and its log are shared state behind windowsMutex, while the
 * failure switches are atomics; the hosthooks functions set and read both.
 */
#include "host/bitmap.h"

#include "host/bitmapio.h"
#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/dlldir.h"
#include "host/exrfile.h"
#include "host/hosthooks.h"
#include "host/pngfile.h"
#include "winpath.h"

#include <Imath/half.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>

namespace {

BitmapManager theManager;

// Indexed by the BitmapCall value; a set entry makes that call report failure before it does its
// work, or after it in Close.
std::atomic<bool> callFails[4];

bool fails(hosthooks::BitmapCall call) { return callFails[static_cast<int>(call)].load(); }

// The host's dialogs and windows run on its main thread; the lock keeps tests on other threads
// safe all the same.
std::mutex windowsMutex;
std::vector<hosthooks::FrameBufferWindow> openWindows;
std::function<std::optional<std::string>(const std::string &)> fileOutputAnswer;
std::vector<hosthooks::FileOutputRequest> fileOutputLog;

// True when name ends in ext, ignoring case.
bool hasExtension(const char *name, const char *ext) {
  size_t n = std::strlen(name), e = std::strlen(ext);
  return n >= e && strcasecmp(name + n - e, ext) == 0;
}

// A null out skips the part, and a part longer than MAX_PATH - 1 characters is cut to leave room
// for the terminator.
void copyPart(char *out, const char *begin, const char *end) {
  if (out == nullptr) return;
  size_t n = std::min<size_t>(static_cast<size_t>(end - begin), MAX_PATH - 1);
  std::memcpy(out, begin, n);
  out[n] = '\0';
}

// A new object of the first bitmap I/O class that reads files of name's extension; null when
// no loaded class does.
BitmapIO *readerFor(const char *name) {
  char ext[MAX_PATH];
  BMMSplitFilename(name, nullptr, nullptr, ext);
  // The extension comes with its dot, which the comparison below skips with ext + 1; a name
  // without one has no reader.
  if (ext[0] != '.') return nullptr;
  SubClassList *list = GetCOREInterface()->GetDllDir().ClassDir().GetClassList(BMM_IO_CLASS_ID);
  for (int i = 0; list != nullptr && i < list->Count(ACC_ALL); ++i) {
    auto *io = static_cast<BitmapIO *>((*list)[i].CD()->Create());
    if (io == nullptr) continue;
    if (io->Capability() & BMMIO_READER)
      for (int n = 0; n < io->ExtCount(); ++n)
        if (const char *claimed = io->Ext(n); claimed != nullptr && strcasecmp(claimed, ext + 1) == 0) return io;
    // Objects that do not match are deleted here; the one that matches goes to the caller, who
    // must delete it.
    io->DeleteThis();
  }
  return nullptr;
}

} // namespace

BitmapManager *TheManager = &theManager;

BitmapStorage::BitmapStorage(int width, int height, int type, float aspect)
    : width_(width), height_(height), type_(type), aspect_(aspect),
      pixels_(static_cast<size_t>(width) * height), gbuffer_(std::make_unique<GBuffer>(width, height)) {}

void BitmapStorage::DeleteThis() { delete this; }

int BitmapStorage::Allocate(BitmapInfo *info, BitmapManager *, int) {
  // All checks come before the first member changes, so a refusal leaves the storage intact. The
  // product is taken in long long because two large int sizes could overflow: 8192 x 8192 is
  // exactly MaxPixels and passes.
  if (info == nullptr || info->Width() <= 0 || info->Height() <= 0 ||
      static_cast<long long>(info->Width()) * info->Height() > BitmapManager::MaxPixels)
    return 0;
  width_ = info->Width();
  height_ = info->Height();
  aspect_ = info->Aspect();
  pixels_ = ZeroedLargeArray<BMM_Color_fl>(static_cast<size_t>(width_) * height_);
  gbuffer_ = std::make_unique<GBuffer>(width_, height_);
  return 1;
}

BitmapStorage *BMMCreateStorage(BitmapManager *, int type) { return new BitmapStorage(0, 0, type, 1.0f); }

bool BitmapStorage::inside(int x, int y, int n) const {
  // Compares x with width_ - n instead of adding x + n, which could overflow. With a width of 10
  // and n of 4, x may be 0 to 6.
  return x >= 0 && y >= 0 && n >= 0 && y < height_ && x <= width_ - n;
}

// Only ever sets clamped and never clears it, so one flag can be passed through all four channels
// of a pixel.
float BitmapStorage::quantise(float v, bool &clamped) const {
  if (std::isnan(v)) {
    clamped = true;
    return 0.0f;
  }
  // 0 levels stands for the types that are not stored in integer steps, which fall through to the
  // range check below.
  float levels = type_ == BMM_TRUE_32 ? 255.0f : type_ == BMM_TRUE_64 ? 65535.0f : 0.0f;
  if (levels != 0.0f) {
    // A finite value outside [0, 1] is clamped without being counted; for the integer types only
    // infinity sets the flag.
    clamped = clamped || std::isinf(v);
    float u = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    // Rounds to the nearest step: 0.5 in BMM_TRUE_32 gives 127.5, rounded to 128, and reads back
    // as 128 / 255, about 0.502.
    return std::round(u * levels) / levels;
  }
  const float largest = type_ == BMM_FLOAT_RGBA_16 ? static_cast<float>(std::numeric_limits<Imath::half>::max())
                                                   : std::numeric_limits<float>::max();
  // Infinity passes this test too and becomes the largest finite value of its sign; 70000 in half
  // storage becomes 65504.
  if (std::fabs(v) > largest) {
    clamped = true;
    v = std::copysign(largest, v);
  }
  return type_ == BMM_FLOAT_RGBA_16 ? static_cast<float>(Imath::half(v)) : v;
}

RenderInfo *BitmapStorage::AllocRenderInfo() {
  if (!renderInfo_) renderInfo_ = std::make_unique<RenderInfo>();
  return renderInfo_.get();
}

int BitmapStorage::GetPixels(int x, int y, int n, BMM_Color_fl *pixels) const {
  if (!inside(x, y, n)) return 0;
  std::memcpy(pixels, &pixels_[static_cast<size_t>(y) * width_ + x], sizeof(BMM_Color_fl) * n);
  return 1;
}

int BitmapStorage::GetPixels(int x, int y, int n, BMM_Color_64 *pixels) const {
  if (!inside(x, y, n)) return 0;
  const BMM_Color_fl *in = &pixels_[static_cast<size_t>(y) * width_ + x];
  // Clamps before scaling, since float storage may hold values beyond 1 that would not fit a WORD.
  // 0.5 becomes 32768.
  auto word = [](float v) { return static_cast<WORD>(std::lround((v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f) * 65535.0f)); };
  for (int i = 0; i < n; ++i) pixels[i] = {word(in[i].r), word(in[i].g), word(in[i].b), word(in[i].a)};
  return 1;
}

int BitmapStorage::PutPixels(int x, int y, int n, const BMM_Color_fl *pixels) {
  if (!inside(x, y, n)) return 0;
  BMM_Color_fl *out = &pixels_[static_cast<size_t>(y) * width_ + x];
  long long clamped = 0;
  for (int i = 0; i < n; ++i) {
    // One flag for the whole pixel, so a pixel with several bad channels counts once.
    bool beyond = false;
    out[i] = {quantise(pixels[i].r, beyond), quantise(pixels[i].g, beyond), quantise(pixels[i].b, beyond),
              quantise(pixels[i].a, beyond)};
    clamped += beyond ? 1 : 0;
  }
  // Adds the span's total in one step, and touches the shared counter only when there is something
  // to add. Relaxed order is enough because the count guards no other data.
  if (clamped != 0) clampedPixels_.fetch_add(clamped, std::memory_order_relaxed);
  return 1;
}

int BitmapStorage::PutPixels(int x, int y, int n, const BMM_Color_64 *pixels) {
  if (!inside(x, y, n)) return 0;
  BMM_Color_fl *out = &pixels_[static_cast<size_t>(y) * width_ + x];
  // Only fills quantise's parameter: a WORD over 65535 lies within 0 to 1, so it is never set and
  // nothing is counted.
  bool never = false;
  auto unit = [&](WORD w) { return quantise(w / 65535.0f, never); };
  for (int i = 0; i < n; ++i) out[i] = {unit(pixels[i].r), unit(pixels[i].g), unit(pixels[i].b), unit(pixels[i].a)};
  return 1;
}

void *BitmapStorage::GetChannel(ULONG id, ULONG &type) {
  // The type is worked out from the id alone, so it is filled in even when the channel is absent
  // and null is returned.
  type = GBuffer::ChannelType(static_cast<int>(id));
  return gbuffer_->GetChannel(static_cast<int>(id));
}

BitmapManager *Bitmap::Manager() const { return TheManager; }

// Window entries hold a plain pointer to the bitmap, so its entry must go before the memory does.
Bitmap::~Bitmap() {
  std::lock_guard<std::mutex> lock(windowsMutex);
  std::erase_if(openWindows, [this](const hosthooks::FrameBufferWindow &window) { return window.bitmap == this; });
}

BOOL Bitmap::Display(const char *title, int position, BOOL autonomous, BOOL crop, CropCallback *cropCallback) {
  std::lock_guard<std::mutex> lock(windowsMutex);
  // Keeps only whether a crop callback was given, not the callback itself.
  hosthooks::FrameBufferWindow shown{this, title ? title : "", position, autonomous, crop, cropCallback != nullptr};
  // A bitmap has one window: showing it again updates that window.
  for (hosthooks::FrameBufferWindow &window : openWindows)
    if (window.bitmap == this) {
      window = shown;
      return TRUE;
    }
  // One entry per bitmap also matters for ownership: closeFrameBufferWindows deletes the bitmap of
  // each entry, so a second entry would delete it twice.
  openWindows.push_back(shown);
  return TRUE;
}

BMMRES Bitmap::OpenOutput(BitmapInfo *bi) {
  if (fails(hosthooks::BitmapCall::openOutput)) return BMMRES_IOERROR;
  if (bi == nullptr || bi->Name()[0] == '\0') return BMMRES_BADARGUMENT;
  // Works on a copy, so later changes to bi do not reach Write; opening again replaces the earlier
  // output.
  output_ = std::make_unique<BitmapInfo>(*bi);
  return BMMRES_SUCCESS;
}

BMMRES Bitmap::Write(BitmapInfo *, int) {
  if (fails(hosthooks::BitmapCall::write)) return BMMRES_IOERROR;
  if (!output_) return BMMRES_BADARGUMENT;
  const char *name = output_->Name();
  // The depth follows the type given to OpenOutput, not the storage's, so float pixels can go to
  // an 8-bit file.
  if (hasExtension(name, ".png")) return writePngFile(name, *storage_, output_->Type() != BMM_TRUE_32);
  if (hasExtension(name, ".exr")) return writeExrFile(name, *storage_, output_->Type() == BMM_FLOAT_RGBA_32);
  return BMMRES_NODRIVER;
}

BMMRES Bitmap::Close(BitmapInfo *) {
  // Dropped before the failure switch is read: even a failed Close leaves no output, and a
  // following Write gives BMMRES_BADARGUMENT.
  output_.reset();
  return fails(hosthooks::BitmapCall::close) ? BMMRES_IOERROR : BMMRES_SUCCESS;
}

Bitmap *BitmapManager::Create(BitmapInfo *bi) {
  if (fails(hosthooks::BitmapCall::create) || bi == nullptr || bi->Width() <= 0 || bi->Height() <= 0 ||
      static_cast<long long>(bi->Width()) * bi->Height() > MaxPixels)
    return nullptr;
  return new Bitmap(std::make_unique<BitmapStorage>(bi->Width(), bi->Height(), bi->Type(), bi->Aspect()));
}

Bitmap *BitmapManager::Load(BitmapInfo *bi, BMMRES *status) {
  // Stays the answer when bi is null; otherwise one of the branches below replaces it.
  BMMRES result = BMMRES_BADARGUMENT;
  std::unique_ptr<BitmapStorage> storage;
  if (bi != nullptr) {
    // The file's own signature decides the format, whatever its extension says.
    unsigned char magic[8] = {};
    FILE *file = std::fopen(kwin32::mapPath(bi->Name()).c_str(), "rb");
    // The count read guards the comparisons: a PNG needs all 8 bytes and an EXR 4, so a shorter
    // file matches neither.
    size_t got = file != nullptr ? std::fread(magic, 1, sizeof magic, file) : 0;
    if (file != nullptr) std::fclose(file);
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static const unsigned char exr[4] = {0x76, 0x2F, 0x31, 0x01};
    if (file == nullptr) result = BMMRES_FILENOTFOUND;
    else if (got == 8 && std::memcmp(magic, png, 8) == 0) storage = readPngFile(bi->Name(), *bi, result);
    else if (got >= 4 && std::memcmp(magic, exr, 4) == 0) storage = readExrFile(bi->Name(), *bi, result);
    else if (BitmapIO *io = readerFor(bi->Name())) {
      Bitmap *bitmap = loadWith(io, bi, result);
      if (status != nullptr) *status = result;
      return bitmap;
    } else result = BMMRES_INVALIDFORMAT;
  }
  if (status != nullptr) *status = result;
  return storage ? new Bitmap(std::move(storage)) : nullptr;
}

Bitmap *BitmapManager::loadWith(BitmapIO *io, BitmapInfo *bi, BMMRES &result) {
  // The plug-in makes the storage for the bitmap that will hold it.
  Bitmap *bitmap = new Bitmap(nullptr);
  // The bitmap has no storage yet and its size and pixel methods go straight to the storage, so
  // they must not be called on it during the load.
  BitmapStorage *loaded = io->Load(bi, bitmap, &result);
  io->DeleteThis();
  if (loaded != nullptr && loaded->Width() > 0 && loaded->Height() > 0) {
    // From here the bitmap owns the storage.
    bitmap->storage_.reset(loaded);
    result = BMMRES_SUCCESS;
    return bitmap;
  }
  // A storage without a size was never given to the bitmap, so deleting the bitmap would not free
  // it.
  if (loaded != nullptr) loaded->DeleteThis();
  // A reader that gives no image has failed, whatever status it left.
  if (result == BMMRES_SUCCESS) result = BMMRES_IOERROR;
  delete bitmap;
  return nullptr;
}

BOOL BitmapManager::SelectFileOutput(BitmapInfo *bi, HWND parent, const char *) {
  if (bi == nullptr) return FALSE;
  std::function<std::optional<std::string>(const std::string &)> answer;
  {
    std::lock_guard<std::mutex> lock(windowsMutex);
    fileOutputLog.push_back({parent, bi->Name()});
    // Copied so that it can be called after the lock is released; windowsMutex is not recursive,
    // and an answer that called fileOutputRequests under it would lock it twice.
    answer = fileOutputAnswer;
  }
  // With no answer set, the dialog counts as cancelled, though the request is still logged.
  std::optional<std::string> chosen = answer ? answer(bi->Name()) : std::nullopt;
  if (!chosen) return FALSE;
  bi->SetName(chosen->c_str());
  return TRUE;
}

void BitmapManager::AddMapPath(const char *folder) {
  if (folder != nullptr && folder[0] != '\0') mapPaths_.emplace_back(folder);
}

BOOL BMMGetFullFilename(BitmapInfo *bi) {
  if (bi == nullptr || bi->Name()[0] == '\0') return FALSE;
  auto exists = [](const std::string &name) {
    struct stat st;
    // Only a regular file counts; a folder of that name does not.
    return stat(kwin32::mapPath(name.c_str()).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  };
  if (exists(bi->Name())) return TRUE;
  char file[MAX_PATH], ext[MAX_PATH];
  BMMSplitFilename(bi->Name(), nullptr, file, ext);
  for (const std::string &folder : TheManager->MapPaths()) {
    std::string candidate = folder;
    // Reading the last character is valid because AddMapPath refuses empty folders.
    if (candidate.back() != '/' && candidate.back() != '\\') candidate += '/';
    candidate += std::string(file) + ext;
    if (exists(candidate)) {
      bi->SetName(candidate.c_str());
      return TRUE;
    }
  }
  return FALSE;
}

void BMMSplitFilename(const char *name, char *path, char *file, char *ext) {
  const char *end = name + std::strlen(name);
  const char *base = name;
  for (const char *p = name; p < end; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
  // Searches from the base name on, so a dot in a folder name is not taken for an extension.
  // Without a dot the extension is empty.
  const char *dot = std::strrchr(base, '.');
  if (dot == nullptr) dot = end;
  copyPart(path, name, base);
  copyPart(file, base, dot);
  copyPart(ext, dot, end);
}

namespace hosthooks {

void setFileOutputAnswer(std::function<std::optional<std::string>(const std::string &proposed)> answer) {
  std::lock_guard<std::mutex> lock(windowsMutex);
  fileOutputAnswer = std::move(answer);
}

std::vector<FileOutputRequest> fileOutputRequests() {
  std::lock_guard<std::mutex> lock(windowsMutex);
  return fileOutputLog;
}

void clearFileOutputRequests() {
  std::lock_guard<std::mutex> lock(windowsMutex);
  fileOutputLog.clear();
}

void setBitmapCallFails(BitmapCall call, bool fails) { callFails[static_cast<int>(call)].store(fails); }

std::vector<FrameBufferWindow> frameBufferWindows() {
  std::lock_guard<std::mutex> lock(windowsMutex);
  return openWindows;
}

void closeFrameBufferWindows() {
  std::vector<FrameBufferWindow> closing;
  {
    std::lock_guard<std::mutex> lock(windowsMutex);
    // Empties the list under the lock and deletes after it: the Bitmap destructor takes
    // windowsMutex itself and erases from openWindows, which would deadlock or upset the loop.
    closing.swap(openWindows);
  }
  for (FrameBufferWindow &window : closing) window.bitmap->DeleteThis();
}

} // namespace hosthooks
