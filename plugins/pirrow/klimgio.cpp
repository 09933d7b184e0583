/*
 * Loads raw image files into the host's 64-bit bitmap storage. The descriptor at the top lets the
 * host create the reader, which then answers two kinds of request. GetImageInfo opens the file
 * through file_ and looks up the size tag in its index, while loadFile walks the tags itself on a
 * stream of its own: a size tag must allocate the storage before pixel tags can be merged into it
 * by putRegion. Failures go back to the host through ProcessImageIOError.
 */
#include "klimgio.h"

#include "host/classdesc.h"
#include "foundation/win32filestream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

class KLImgIOClassDesc : public ClassDesc2 {
public:
  int IsPublic() override { return 1; }
  void *Create(BOOL) override { return new KLImgIO; }
  const char *ClassName() override { return "KLImgIO"; }
  SClass_ID SuperClassID() override { return BMM_IO_CLASS_ID; }
  Class_ID ClassID() override { return Class_ID(0xB, 0x1); }
  const char *Category() override { return "Bitmap I/O"; }
};

KLImgIOClassDesc classDesc;

constexpr int aboutDialog = 101;
constexpr int controlDialog = 102;

// Ends the dialog with IDOK for OK and 0 for Cancel.
bool endOnButton(HWND dialog, UINT message, WPARAM wParam) {
  if (message != WM_COMMAND) return false;
  if (LOWORD(wParam) == IDOK) return EndDialog(dialog, IDOK);
  if (LOWORD(wParam) == IDCANCEL) return EndDialog(dialog, 0);
  return false;
}

INT_PTR CALLBACK aboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    RECT parent, own;
    // Half the sum of the parent's edges is its middle. A parent from 100 to 900 and a dialog 300
    // wide give (1000 - 300) / 2 = 350, which leaves 250 on each side.
    if (GetWindowRect(GetParent(dialog), &parent) && GetWindowRect(dialog, &own))
      SetWindowPos(dialog, nullptr, (parent.left + parent.right - (own.right - own.left)) / 2,
                   (parent.top + parent.bottom - (own.bottom - own.top)) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    return TRUE;
  }
  return endOnButton(dialog, message, wParam);
}

INT_PTR CALLBACK controlProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(dialog, GWLP_USERDATA, lParam);
    return TRUE;
  }
  return endOnButton(dialog, message, wParam);
}

// A channel value clamped to [0, 1], not-a-number as 0.
float unitValue(float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; }

// A channel value as a 16-bit word.
WORD word(float v) { return static_cast<WORD>(std::floor(unitValue(v) * 65535.0f)); }

bool isColour(uint32_t id) { return id == RI_CHANNEL_RGB || id == 1; }
bool isAlpha(uint32_t id) { return id == RI_CHANNEL_ALPHA || id == 2; }

// Puts a three-float tag's elements into the rows and columns of storage that its region covers.
void putRegion(BitmapStorage &storage, const RITagHeader &tag, const std::vector<float> &values) {
  // Widened to 64 bits for the arithmetic below. The fields are unsigned, so a left of -1 arrives
  // as 4294967295, is caught by the next test and drops the whole region.
  const uint64_t left = tag.p[1], top = tag.p[2], width = tag.p[3], height = tag.p[4];
  const auto imageWidth = static_cast<uint64_t>(storage.Width()), imageHeight = static_cast<uint64_t>(storage.Height());
  if (left >= imageWidth || top >= imageHeight || width == 0 || height == 0) return;
  // At left 600 in an image 640 wide, a region 100 wide keeps min(100, 40) = 40 columns.
  const int columns = static_cast<int>(std::min(width, imageWidth - left));
  const uint64_t rows = std::min(height, imageHeight - top);
  std::vector<BMM_Color_64> row(static_cast<size_t>(columns));
  const bool colour = isColour(tag.p[0]);
  for (uint64_t r = 0; r < rows; ++r) {
    const int y = static_cast<int>(top + r);
    // The row is read back first because colour and alpha come in separate tags: each sets its own
    // components and must leave the other's as they are.
    storage.GetPixels(static_cast<int>(left), y, columns, row.data());
    // The step is the tag's full width, not the clipped column count, since the cut-off elements
    // are still in the data: with width 100, row 2 starts at float 600.
    const float *element = values.data() + r * width * 3;
    for (int i = 0; i < columns; ++i, element += 3) {
      if (colour) {
        row[static_cast<size_t>(i)].r = word(element[0]);
        row[static_cast<size_t>(i)].g = word(element[1]);
        row[static_cast<size_t>(i)].b = word(element[2]);
      } else {
        // Each value is clamped before the mean is taken, so 2, 0.5 and 0 give 1.5 / 3 = 0.5 and
        // the word 32767.
        row[static_cast<size_t>(i)].a = word((unitValue(element[0]) + unitValue(element[1]) + unitValue(element[2])) / 3.0f);
      }
    }
    storage.PutPixels(static_cast<int>(left), y, columns, row.data());
  }
}

// Builds the bits from the low byte up, so the result depends neither on the machine's byte order
// nor on the alignment of bytes.
float floatAt(const unsigned char *bytes) {
  const uint32_t bits = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

} // namespace

ClassDesc2 *klimgIODesc() { return &classDesc; }

const char *KLImgIO::Ext(int n) { return n == 0 ? "klimg" : nullptr; }

void KLImgIO::ShowAbout(HWND parent) {
  DialogBoxParam(pirrowInstance(), MAKEINTRESOURCE(aboutDialog), parent, aboutProc, 0);
}

BOOL KLImgIO::ShowControl(HWND parent, DWORD) {
  // DialogBoxParam gives -1 when the dialog cannot be created, which counts as Cancel here.
  return DialogBoxParam(pirrowInstance(), MAKEINTRESOURCE(controlDialog), parent, controlProc,
                        reinterpret_cast<LPARAM>(this)) == IDOK;
}

BMMRES KLImgIO::GetImageInfo(BitmapInfo *info) {
  if (!file_.Open(info->Name(), nullptr).isEmpty()) return ProcessImageIOError(info);
  if (file_.readInfo(nullptr) != 0) {
    // readInfo closes the stream itself on some failures and leaves it open on others, such as a
    // wrong tag at the index offset. Close fits both: with nothing open it only returns an error,
    // which is dropped.
    file_.Close();
    return ProcessImageIOError(info, BMMRES_BADFILEHEADER);
  }
  const int sizeTag = file_.findTag(RI_TAG_IMAGE_SIZE, 0);
  if (sizeTag < 0) {
    file_.Close();
    return ProcessImageIOError(info, BMMRES_BADFILEHEADER);
  }
  const RIIndexEntry *entry = file_.getTag(sizeTag);
  // Copied before Close, which clears the index that entry points into.
  const int width = static_cast<int>(entry->header.p[0]), height = static_cast<int>(entry->header.p[1]);
  file_.Close();
  info->SetWidth(width);
  info->SetHeight(height);
  info->SetAspect(1.0f);
  info->SetGamma(1.0f);
  info->SetFlags(MAP_HAS_ALPHA);
  info->SetType(BMM_TRUE_64);
  info->SetFirstFrame(0);
  info->SetLastFrame(0);
  return BMMRES_SUCCESS;
}

BitmapStorage *KLImgIO::Load(BitmapInfo *info, Bitmap *bitmap, BMMRES *status) {
  // No exception leaves a host call: the file's buffers and the storage are bounded by the file
  // and the host, yet either may not be had.
  try {
    // When bad_alloc reaches the handler, unwinding has already destroyed loadFile's stream and
    // storage.
    return loadFile(info, bitmap, status);
  } catch (const std::bad_alloc &) {
    *status = ProcessImageIOError(info, BMMRES_MEMORYERROR);
    return nullptr;
  }
}

BitmapStorage *KLImgIO::loadFile(BitmapInfo *info, Bitmap *bitmap, BMMRES *status) {
  *status = BMMRES_SUCCESS;
  info->SetFlags(MAP_HAS_ALPHA);
  Win32FileStream file;
  if (file.openFile(info->Name(), GENERIC_READ, FILE_SHARE_READ, 0) != 0) {
    *status = ProcessImageIOError(info);
    return nullptr;
  }
  // The storage is given up with DeleteThis, not delete. Until release at the end, each early
  // return or exception disposes of it here.
  std::unique_ptr<BitmapStorage, void (*)(BitmapStorage *)> storage(nullptr, [](BitmapStorage *s) { s->DeleteThis(); });
  const auto failWith = [&](BMMRES code) -> BitmapStorage * {
    file.close();
    *status = ProcessImageIOError(info, code);
    return nullptr;
  };
  unsigned char header[RI_FILE_HEADER_SIZE];
  int done = 0;
  if (file.read(header, sizeof header, &done) != 0 || done != RI_FILE_HEADER_SIZE) return failWith(BMMRES_IOERROR);
  if (!riIsFileHeader(header)) return failWith(BMMRES_BADFILEHEADER);
  storage.reset(BMMCreateStorage(bitmap->Manager(), BMM_TRUE_64));
  if (!storage) return failWith(BMMRES_MEMORYERROR);
  const int64_t fileSize = file.getSize();
  bool sized = false;
  std::vector<unsigned char> data;
  std::vector<float> values;
  for (;;) {
    const int64_t start = file.tell();
    unsigned char bytes[RI_TAG_HEADER_SIZE];
    if (file.read(bytes, sizeof bytes, &done) != 0) return failWith(BMMRES_IOERROR);
    if (done == 0) break;
    // Bytes after the last tag that make no header.
    if (done != RI_TAG_HEADER_SIZE) return failWith(BMMRES_IOERROR);
    const RITagHeader tag = riTagHeader(bytes);
    // A tag must end after its header, or the next one would be read again and again.
    if (tag.size < RI_TAG_HEADER_SIZE) return failWith(BMMRES_IOERROR);
    const int64_t afterHeader = start + RI_TAG_HEADER_SIZE;
    if (tag.type == RI_TAG_3FLOAT && (isColour(tag.p[0]) || isAlpha(tag.p[0]))) {
      // The writer sizes the image first: without a size there is nowhere to put the pixels.
      if (!sized) return failWith(BMMRES_BADFILEHEADER);
      const uint64_t count = uint64_t(tag.p[3]) * tag.p[4] * 12;
      if (int64_t(count) > fileSize - afterHeader || count > uint64_t(INT32_MAX)) return failWith(BMMRES_IOERROR);
      data.resize(count);
      if (file.read(data.data(), static_cast<int>(count), &done) != 0 || uint64_t(done) != count)
        return failWith(BMMRES_IOERROR);
      values.resize(count / 4);
      for (size_t i = 0; i < values.size(); ++i) values[i] = floatAt(&data[i * 4]);
      putRegion(*storage, tag, values);
    } else if (tag.type == RI_TAG_IMAGE_SIZE && !sized) {
      info->SetWidth(static_cast<int>(tag.p[0]));
      info->SetHeight(static_cast<int>(tag.p[1]));
      info->SetType(BMM_TRUE_64);
      info->SetFirstFrame(0);
      info->SetLastFrame(0);
      if (!storage->Allocate(info, bitmap->Manager(), BMM_OPEN_R)) return failWith(BMMRES_MEMORYERROR);
      sized = true;
    }
    // Counted from the tag's start, whatever was read of it, so unknown tags, later size tags and
    // bytes behind the pixels are passed over. A tag at 100 with size 520 leads to 620.
    if (file.seek(start + tag.size) != 0) return failWith(BMMRES_IOERROR);
  }
  if (!file.isEnd()) return failWith(BMMRES_IOERROR);
  if (!sized) return failWith(BMMRES_BADFILEHEADER);
  storage->bi.CopyImageInfo(info);
  file.close();
  return storage.release();
}

BMMRES KLImgIO::OpenOutput(BitmapInfo *info, Bitmap *bitmap) {
  // openMode leaves BMM_NOT_OPEN below, so a second call is refused while the first output is
  // still open.
  if (openMode != BMM_NOT_OPEN || bitmap == nullptr) return BMMRES_INTERNALERROR;
  bi = *info;
  map = bitmap;
  openMode = BMM_OPEN_W;
  return BMMRES_SUCCESS;
}
