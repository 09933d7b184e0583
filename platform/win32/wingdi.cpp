/*
 * Keeps contexts and GDI objects in two handle tables and draws into 32-bit pixel arrays in
 * memory. A drawing call looks up its context and adds a DrawRecord; pixels change only when the
 * context has no window and a bitmap is selected in it. The tables and the record list are shared
 * behind one mutex that is not recursive: entry points lock it, the helpers at the top expect it
 * held, and code holding it must not call an entry point that locks. Text has no glyph shapes: its
 * size follows from the font height, and characters other than spaces are painted as blocks.
 */
#include "wingdi.h"

#include "winerror.h"
#include "wingdidata.h"
#include "winhooks.h"
#include "winmodule.h"
#include "winsysmetrics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <variant>

namespace {

// Rows have no padding, so pixels holds exactly width * height entries. The vector is not resized
// once the bitmap is in the object table, which keeps pointers handed out to its data valid until
// the bitmap is deleted.
struct Bitmap {
  LONG width = 0;
  LONG height = 0;
  // Tells whether stored row 0 is the top or the bottom of the picture. Code that addresses pixels
  // by y must convert first: in a bottom-up bitmap, y becomes height - 1 - y.
  bool topDown = true;
  std::vector<DWORD> pixels;  // rows of 0x00RRGGBB (bytes blue, green, red, 0), stored as addressed
  // Set for bitmaps from CreateDIBSection; GetObjectA reveals the pixel address for these alone.
  bool section = false;
};

struct Brush {
  COLORREF color;
};

// The alternative held by the variant is the object's kind: it decides which context slot
// SelectObject fills and which structure GetObjectA writes.
struct Object {
  std::variant<Brush, LOGFONTA, Bitmap> value;
  // A stock object survives DeleteObject, since its handle is shared by everyone who asks for it.
  bool stock = false;
};

// Selections are kept as handles and looked up at each use. Deleting an object that is still
// selected therefore leads to a failed lookup, not to a dangling pointer.
struct DeviceContext {
  HWND window = nullptr;  // null for a memory context
  HGDIOBJ bitmap = nullptr;
  // Null until a font is selected; fontOf then supplies the default font.
  HGDIOBJ font = nullptr;
  HGDIOBJ brush = nullptr;
  COLORREF textColor = 0;
  COLORREF backColor = RGB(255, 255, 255);
  int backMode = OPAQUE;
  // The 1x1 bitmap made with a memory context. It is remembered apart from the selected one so
  // that DeleteDC can free it whatever is selected by then.
  HGDIOBJ ownBitmap = nullptr;
};

// Allocated once and never destroyed, so it stays usable while other static objects are torn down
// at exit. Locking it twice on one thread is undefined, as std::mutex is not recursive.
std::mutex& gdiMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

// A std::map leaves its nodes in place on insertion, so a pointer into one object stays valid
// while others are added; erasing that object ends it.
std::map<HGDIOBJ, Object>& objects() {
  static auto* table = new std::map<HGDIOBJ, Object>;
  return *table;
}

std::map<HDC, DeviceContext>& contexts() {
  static auto* table = new std::map<HDC, DeviceContext>;
  return *table;
}

// Keeps the newest operations only: a window drawn for as long as a program runs (the log's
// console scrolls at every line) must not grow the record without bound.
constexpr size_t recordLimit = 65536;

std::deque<kwin32::hooks::DrawRecord>& records() {
  static auto* list = new std::deque<kwin32::hooks::DrawRecord>;
  return *list;
}

// Needs gdiMutex() held. At the limit the oldest entry goes first, so the list never exceeds
// recordLimit and stays in drawing order.
void addRecord(kwin32::hooks::DrawRecord entry) {
  if (records().size() == recordLimit) records().pop_front();
  records().push_back(std::move(entry));
}

// Needs gdiMutex() held, because the counter has no protection of its own. Contexts and objects
// draw from the same counter, so an HDC never equals an object handle.
ULONG_PTR nextHandle() {
  // GDI handles lie above the window handles and are never reused.
  static ULONG_PTR next = 0x60000000;
  // The step comes before the answer: the first handle is 0x60000004, the second 0x60000008.
  return next += 4;
}

// Called with gdiMutex() held.
HGDIOBJ addObject(Object object) {
  auto handle = reinterpret_cast<HGDIOBJ>(nextHandle());
  objects()[handle] = std::move(object);
  return handle;
}

// With a height of -11, fontMetrics makes this font 11 pixels high and 6 wide per character.
LOGFONTA defaultFont() {
  LOGFONTA font{};
  font.lfHeight = -11;
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  std::strcpy(font.lfFaceName, "MS Shell Dlg");
  return font;
}

// Answers null both for an unknown handle and for an object of another kind, so callers need no
// separate type check. The pointer leads into the table: use it only while the lock is held.
template <class T>
T* objectAs(HGDIOBJ handle) {
  auto it = objects().find(handle);
  return it == objects().end() ? nullptr : std::get_if<T>(&it->second.value);
}

// Needs gdiMutex() held for as long as the answer is used; the pointer ends when the context is
// released or deleted.
DeviceContext* contextOf(HDC dc) {
  auto it = contexts().find(dc);
  return it == contexts().end() ? nullptr : &it->second;
}

// Null means there are no pixels to change: the context belongs to a window, or its bitmap handle
// is unset or already deleted. Callers still record the operation.
Bitmap* bitmapOf(const DeviceContext& context) {
  return context.window ? nullptr : objectAs<Bitmap>(context.bitmap);
}

// Answers a copy, and falls back to the default when no font is selected or the selected one has
// been deleted.
LOGFONTA fontOf(const DeviceContext& context) {
  const LOGFONTA* font = objectAs<LOGFONTA>(context.font);
  return font ? *font : defaultFont();
}

// COLORREF has red in its low byte while pixels have blue there, so the outer two swap: RGB(255,
// 0, 0) is 0x000000FF and becomes 0x00FF0000.
DWORD toPixel(COLORREF color) { return (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color); }

// Right and bottom are exclusive. The area is clipped to the bitmap first, as the fill below
// writes without further checks.
void fillPixels(Bitmap& bitmap, RECT area, COLORREF color) {
  area.left = std::max<LONG>(area.left, 0);
  area.top = std::max<LONG>(area.top, 0);
  area.right = std::min(area.right, bitmap.width);
  area.bottom = std::min(area.bottom, bitmap.height);
  DWORD pixel = toPixel(color);
  for (LONG y = area.top; y < area.bottom; ++y) {
    // The area counts from the top; in a bottom-up bitmap of height 10, y = 0 is stored row 9.
    LONG row = bitmap.topDown ? y : bitmap.height - 1 - y;
    std::fill_n(bitmap.pixels.begin() + row * bitmap.width + area.left, std::max<LONG>(area.right - area.left, 0),
                pixel);
  }
}

// Overwrites the entry's window and bitmap from the context, which is why callers pass null for
// both. At most one of them is set: the window if there is one, else the selected bitmap.
void record(const DeviceContext& context, kwin32::hooks::DrawRecord entry) {
  entry.window = context.window;
  entry.bitmap = context.window ? nullptr : context.bitmap;
  addRecord(std::move(entry));
}

// Accepts a real brush handle or a system colour index plus one cast to a brush: the value 6 means
// GetSysColor(5). Real handles start far above 31, so the two cannot be confused. CLR_INVALID
// stands for no such brush.
COLORREF brushColor(HBRUSH brush) {
  auto index = reinterpret_cast<ULONG_PTR>(brush);
  if (index >= 1 && index <= 31) return GetSysColor(static_cast<int>(index - 1));
  const Brush* solid = objectAs<Brush>(brush);
  return solid ? solid->color : CLR_INVALID;
}

// Called with gdiMutex() held.
void drawText(DeviceContext& context, int x, int y, const std::string& text) {
  // The width is the character count times one fixed width. In the default font "Hi" at (10, 20)
  // covers 10 to 22 across and 20 to 31 down.
  TEXTMETRICA metrics = kwin32::fontMetrics(fontOf(context));
  RECT extent{x, y, x + static_cast<LONG>(text.size()) * metrics.tmAveCharWidth, y + metrics.tmHeight};
  record(context, {kwin32::hooks::DrawRecord::textKind, nullptr, nullptr, extent, context.textColor, context.backColor,
                   context.backMode, text, 0, 0});
  // The record is already made at this point, so text on a window is noted even though nothing is
  // painted.
  Bitmap* bitmap = bitmapOf(context);
  if (bitmap == nullptr) return;
  if (context.backMode == OPAQUE) fillPixels(*bitmap, extent, context.backColor);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ') continue;
    LONG left = extent.left + static_cast<LONG>(i) * metrics.tmAveCharWidth;
    // Each block is one pixel narrower than its cell, which leaves a gap between neighbours: 5
    // painted columns of 6 in the default font.
    fillPixels(*bitmap, RECT{left, extent.top, left + metrics.tmAveCharWidth - 1, extent.bottom}, context.textColor);
  }
}

// Stores value in a context's setting and answers the previous one; failure for an unknown context.
template <class T>
T exchangeSetting(HDC dc, T DeviceContext::*setting, T value, T failure) {
  std::lock_guard<std::mutex> lock(gdiMutex());
  DeviceContext* context = contextOf(dc);
  if (context == nullptr) return failure;
  // After the swap value holds the former setting, which is what gets returned.
  std::swap(context->*setting, value);
  return value;
}

// Called with gdiMutex() held.
HGDIOBJ stockObject(int index) {
  // Holds templates, not live objects. A template enters the object table when its index is first
  // asked for.
  static const std::map<int, Object> stock = {
      {WHITE_BRUSH, Object{Brush{RGB(255, 255, 255)}, true}},
      {BLACK_BRUSH, Object{Brush{RGB(0, 0, 0)}, true}},
      {ANSI_VAR_FONT, Object{defaultFont(), true}},
      {SYSTEM_FONT, Object{defaultFont(), true}},
      {DEFAULT_GUI_FONT, Object{defaultFont(), true}},
  };
  static auto* handles = new std::map<int, HGDIOBJ>;
  auto entry = stock.find(index);
  if (entry == stock.end()) return nullptr;
  // A new index inserts a null handle, filled in just below; later calls find it set and answer
  // the same handle.
  HGDIOBJ& handle = (*handles)[index];
  if (handle == nullptr) handle = addObject(entry->second);
  return handle;
}

}  // namespace

namespace kwin32 {

// Depends on the font alone and takes no lock, so it can be called with the mutex held. The sign
// of lfHeight is ignored and 0 counts as 16. A height of -11 gives ascent 9, descent 2 and average
// width 6; ascent and descent always add up to the height.
TEXTMETRICA fontMetrics(const LOGFONTA& font) {
  LONG p = font.lfHeight != 0 ? std::abs(font.lfHeight) : 16;
  TEXTMETRICA metrics{};
  metrics.tmHeight = p;
  metrics.tmAscent = p - p / 5;
  metrics.tmDescent = p / 5;
  metrics.tmAveCharWidth = (p + 1) / 2;
  metrics.tmMaxCharWidth = p;
  metrics.tmWeight = font.lfWeight ? font.lfWeight : FW_NORMAL;
  metrics.tmDigitizedAspectX = metrics.tmDigitizedAspectY = 96;
  metrics.tmFirstChar = 0x20;
  metrics.tmLastChar = 0xFF;
  metrics.tmDefaultChar = '?';
  metrics.tmBreakChar = ' ';
  metrics.tmItalic = font.lfItalic;
  metrics.tmCharSet = font.lfCharSet;
  return metrics;
}

// Locks by itself and answers a copy, so the result outlives a later deletion of the font. A
// handle that is not a font gives the default font.
LOGFONTA logicalFont(HFONT font) {
  std::lock_guard<std::mutex> lock(gdiMutex());
  const LOGFONTA* logical = objectAs<LOGFONTA>(font);
  return logical ? *logical : defaultFont();
}

// Copies the picture out with the top row first, however the bitmap stores it. For a handle that
// is not a bitmap the outputs stay untouched.
bool bitmapPixels(HGDIOBJ object, LONG* width, LONG* height, std::vector<DWORD>* pixels) {
  std::lock_guard<std::mutex> lock(gdiMutex());
  const Bitmap* bitmap = objectAs<Bitmap>(object);
  if (bitmap == nullptr) return false;
  *width = bitmap->width;
  *height = bitmap->height;
  pixels->resize(bitmap->pixels.size());
  for (LONG row = 0; row < bitmap->height; ++row) {
    // For a bottom-up bitmap of height 3, output rows 0, 1, 2 come from stored rows 2, 1, 0.
    LONG stored = bitmap->topDown ? row : bitmap->height - 1 - row;
    std::copy_n(bitmap->pixels.begin() + stored * bitmap->width, bitmap->width, pixels->begin() + row * bitmap->width);
  }
  return true;
}

// Takes a window, not a context, so it adds to the list directly. The last two fields carry the
// scroll distance here; BitBlt puts its source position in the same place.
void recordScroll(HWND window, const RECT& area, int dx, int dy) {
  std::lock_guard<std::mutex> lock(gdiMutex());
  addRecord({hooks::DrawRecord::scrollKind, window, nullptr, area, 0, 0, 0, "", dx, dy});
}

}  // namespace kwin32

namespace kwin32::hooks {

// A copy, oldest first, which later drawing does not alter.
std::vector<DrawRecord> drawRecords() {
  std::lock_guard<std::mutex> lock(gdiMutex());
  return {records().begin(), records().end()};
}

void clearDrawRecords() {
  std::lock_guard<std::mutex> lock(gdiMutex());
  records().clear();
}

}  // namespace kwin32::hooks

// Succeeds for a window context too, but then with null pixels and zero size. The pixel pointer is
// used after the lock is released, so it is good only while the bitmap exists.
bool kwin32::drawingSurface(HDC dc, DrawingSurface* surface) {
  std::lock_guard<std::mutex> lock(gdiMutex());
  DeviceContext* context = contextOf(dc);
  if (context == nullptr) return false;
  *surface = DrawingSurface{context->window, nullptr, 0, 0, true};
  if (Bitmap* bitmap = bitmapOf(*context)) {
    surface->pixels = bitmap->pixels.data();
    surface->width = bitmap->width;
    surface->height = bitmap->height;
    surface->topDown = bitmap->topDown;
  }
  return true;
}

// Every call makes a new context with default settings, to be given back through ReleaseDC. With a
// null window there is neither window nor bitmap, so drawing is recorded without changing pixels.
HDC GetDC(HWND window) {
  std::lock_guard<std::mutex> lock(gdiMutex());
  auto dc = reinterpret_cast<HDC>(nextHandle());
  contexts()[dc].window = window;
  return dc;
}

int ReleaseDC(HWND, HDC dc) {
  std::lock_guard<std::mutex> lock(gdiMutex());
  return contexts().erase(dc) ? 1 : 0;
}

// The context starts with a bitmap of one black pixel, so the first SelectObject of a bitmap has a
// previous handle to answer. The reference context is ignored.
HDC CreateCompatibleDC(HDC) {
  std::lock_guard<std::mutex> lock(gdiMutex());
  auto dc = reinterpret_cast<HDC>(nextHandle());
  Bitmap own;
  own.width = own.height = 1;
  own.pixels.assign(1, 0);
  HGDIOBJ bitmap = addObject(Object{own, false});
  DeviceContext& context = contexts()[dc];
  context.bitmap = context.ownBitmap = bitmap;
  return dc;
}

BOOL DeleteDC(HDC dc) {
  std::lock_guard<std::mutex> lock(gdiMutex());
  DeviceContext* context = contextOf(dc);
  if (context == nullptr) return FALSE;
  // Only the context's own bitmap is freed; one selected by the caller remains the caller's to
  // delete. This must precede the erase below, which ends the life of context.
  if (context->ownBitmap) objects().erase(context->ownBitmap);
  contexts().erase(dc);
  return TRUE;
}

// The object's kind picks the slot, and the handle that was there is returned so that the caller
// can put it back. An unknown context or object gives null and changes nothing.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  std::lock_guard<std::mutex> lock(gdiMutex());
  DeviceContext* context = contextOf(dc);
  auto it = objects().find(object);
  if (context == nullptr || it == objects().end()) return nullptr;
  HGDIOBJ* slot = std::visit(
      [&](auto& value) -> HGDIOBJ* {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, Brush>) return &context->brush;
        else if constexpr (std::is_same_v<T, LOGFONTA>) return &context->font;
        else return &context->bitmap;
      },
      it->second.value);
  HGDIOBJ previous = *slot;
  *slot = object;
  // An untouched font slot is null although text uses the default font. Answering the stock font
  // gives the caller a real handle to restore.
  if (previous == nullptr && slot == &context->font) previous = stockObject(DEFAULT_GUI_FONT);
  return previous;
}

// Deleting a stock object reports success but keeps it. Since handles are not reused, a stale
// handle cannot come to name a newer object.
BOOL DeleteObject(HGDIOBJ object) {
  std::lock_guard<std::mutex> lock(gdiMutex());
  auto it = objects().find(object);
  if (it == objects().end()) return FALSE;
  if (!it->second.stock) objects().erase(it);
  return TRUE;
}

HGDIOBJ GetStockObject(int index) {
  std::lock_guard<std::mutex> lock(gdiMutex());
  return stockObject(index);
}

// A null buffer asks for the size needed; a buffer that is too small gets nothing and 0. Brushes
// and unknown handles also answer 0.
int GetObjectA(HGDIOBJ object, int size, LPVOID buffer) {
  std::lock_guard<std::mutex> lock(gdiMutex());
  if (const Bitmap* bitmap = objectAs<Bitmap>(object)) {
    if (buffer == nullptr) return sizeof(BITMAP);
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    // The row length is width * 4 without padding, so 10 pixels make 40 bytes.
    BITMAP description{0, bitmap->width, bitmap->height, bitmap->width * 4, 1, 32,
                       bitmap->section ? const_cast<DWORD*>(bitmap->pixels.data()) : nullptr};
    std::memcpy(buffer, &description, sizeof description);
    return sizeof(BITMAP);
  }
  if (const LOGFONTA* font = objectAs<LOGFONTA>(object)) {
    if (buffer == nullptr) return sizeof(LOGFONTA);
    if (size < static_cast<int>(sizeof(LOGFONTA))) return 0;
    std::memcpy(buffer, font, sizeof *font);
    return sizeof(LOGFONTA);
  }
  return 0;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  std::lock_guard<std::mutex> lock(gdiMutex());
  return static_cast<HBRUSH>(addObject(Object{Brush{color}, false}));
}

HFONT CreateFontIndirectA(const LOGFONTA* font) {
  if (font == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(gdiMutex());
  LOGFONTA copy = *font;
  // A caller's name may fill the whole array; the forced terminator keeps later string reads
  // inside it.
  copy.lfFaceName[LF_FACESIZE - 1] = '\0';
  return static_cast<HFONT>(addObject(Object{copy, false}));
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCSTR faceName) {
  // The values are positional and must follow the field order of LOGFONTA.
  LOGFONTA font{height,
                width,
                escapement,
                orientation,
                weight,
                static_cast<BYTE>(italic),
                static_cast<BYTE>(underline),
                static_cast<BYTE>(strikeOut),
                static_cast<BYTE>(charSet),
                static_cast<BYTE>(outPrecision),
                static_cast<BYTE>(clipPrecision),
                static_cast<BYTE>(quality),
                static_cast<BYTE>(pitchAndFamily),
                {}};
  // Copies at most 31 characters into a zeroed array, so the name stays terminated even when cut.
  if (faceName) std::strncpy(font.lfFaceName, faceName, LF_FACESIZE - 1);
  return CreateFontIndirectA(&font);
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  std::lock_guard<std::mutex> lock(gdiMutex());
  Bitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  // Widened before multiplying, so the product is not computed in int. The pixels start black.
  bitmap.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  return static_cast<HBITMAP>(addObject(Object{std::move(bitmap), false}));
}

// Makes a bitmap whose pixels the caller may write directly through bits. That memory belongs to
// the bitmap and goes away with DeleteObject.
HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD) {
  // Cleared first, so each failure below leaves the caller with null.
  if (bits) *bits = nullptr;
  if (info == nullptr) return nullptr;
  const BITMAPINFOHEADER& header = info->bmiHeader;
  // Only uncompressed 32-bit images of up to 2^28 pixels pass. The product is taken in 64 bits,
  // and the limit also rules out the most negative height, which std::abs below could not negate.
  if (header.biBitCount != 32 || header.biCompression != BI_RGB || header.biWidth <= 0 || header.biHeight == 0 ||
      std::abs(static_cast<long long>(header.biWidth) * header.biHeight) > (1LL << 28)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(gdiMutex());
  Bitmap bitmap;
  bitmap.width = header.biWidth;
  bitmap.height = std::abs(header.biHeight);
  // The sign of biHeight gives the row order: -20 means 20 rows with the top one first, 20 means
  // the bottom one first.
  bitmap.topDown = header.biHeight < 0;
  bitmap.section = true;
  bitmap.pixels.assign(static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height), 0);
  HGDIOBJ handle = addObject(Object{std::move(bitmap), false});
  // The address is taken from the object in the table, which is the one that lives on.
  if (bits) *bits = objectAs<Bitmap>(handle)->pixels.data();
  return static_cast<HBITMAP>(handle);
}

// Finds a bitmap by numeric id only and converts 24-bit or 32-bit rows to the internal pixel form.
// Unusable data gives null. The lock is taken only for the final insertion, as decoding works on a
// local bitmap.
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name) {
  if (!IS_INTRESOURCE(name)) return nullptr;
  const kwin32::ModuleResource* resource = kwin32::findModuleResource(
      instance, kwin32::resourceTypeBitmap, static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)));
  if (resource == nullptr || resource->size < sizeof(BITMAPINFOHEADER)) return nullptr;
  BITMAPINFOHEADER header;
  // Copied out, so the header can be read whatever the alignment of the resource data.
  std::memcpy(&header, resource->data, sizeof header);
  // biSize must not exceed the resource, or the subtraction in the length check below would wrap
  // around to a huge value.
  if (header.biSize < sizeof header || header.biSize > resource->size || header.biCompression != BI_RGB ||
      (header.biBitCount != 24 && header.biBitCount != 32) || header.biWidth <= 0 || header.biHeight == 0 ||
      header.biWidth > 0x8000 || std::abs(header.biHeight) > 0x8000)
    return nullptr;
  // Rows are padded to whole groups of 4 bytes: 3 pixels of 24 bits are 72 bits, so the stride is
  // 12 bytes, 9 of them used.
  size_t stride = (static_cast<size_t>(header.biWidth) * header.biBitCount + 31) / 32 * 4;
  size_t rows = static_cast<size_t>(std::abs(header.biHeight));
  if (stride * rows > resource->size - header.biSize) return nullptr;
  const auto* data = static_cast<const BYTE*>(resource->data) + header.biSize;
  Bitmap bitmap;
  bitmap.width = header.biWidth;
  bitmap.height = static_cast<LONG>(rows);
  bitmap.topDown = header.biHeight < 0;
  bitmap.pixels.resize(static_cast<size_t>(bitmap.width) * rows);
  size_t bytes = header.biBitCount / 8;
  for (size_t row = 0; row < rows; ++row)
    for (LONG x = 0; x < bitmap.width; ++x) {
      const BYTE* p = data + row * stride + static_cast<size_t>(x) * bytes;
      // Bytes come as blue, green, red; the fourth byte of a 32-bit pixel is dropped. Rows keep
      // their stored order, which topDown describes.
      bitmap.pixels[row * static_cast<size_t>(bitmap.width) + static_cast<size_t>(x)] = p[0] | (p[1] << 8) | (p[2] << 16);
    }
  std::lock_guard<std::mutex> lock(gdiMutex());
  return static_cast<HBITMAP>(addObject(Object{std::move(bitmap), false}));
}

COLORREF SetTextColor(HDC dc, COLORREF color) { return exchangeSetting(dc, &DeviceContext::textColor, color, CLR_INVALID); }

COLORREF SetBkColor(HDC dc, COLORREF color) { return exchangeSetting(dc, &DeviceContext::backColor, color, CLR_INVALID); }

int SetBkMode(HDC dc, int mode) { return exchangeSetting(dc, &DeviceContext::backMode, mode, 0); }

// The same for all contexts, so the handle is not examined. The 96 agrees with the digitized
// aspect in fontMetrics; an index not listed gives 0.
int GetDeviceCaps(HDC, int index) {
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case HORZRES: return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES: return GetSystemMetrics(SM_CYSCREEN);
    case BITSPIXEL: return 32;
    case PLANES: return 1;
  }
  return 0;
}

BOOL GetTextMetricsA(HDC dc, LPTEXTMETRICA metrics) {
  if (metrics == nullptr) return FALSE;
  std::lock_guard<std::mutex> lock(gdiMutex());
  DeviceContext* context = contextOf(dc);
  if (context == nullptr) return FALSE;
  *metrics = kwin32::fontMetrics(fontOf(*context));
  return TRUE;
}

// Only the count matters, not the characters: 5 characters in the default font measure 30 by 11. A
// null text is accepted with a count of 0.
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size) {
  if (size == nullptr || count < 0 || (text == nullptr && count > 0)) return FALSE;
  TEXTMETRICA metrics;
  // This call takes the lock, so it must not be held here.
  if (!GetTextMetricsA(dc, &metrics)) return FALSE;
  *size = SIZE{count * metrics.tmAveCharWidth, metrics.tmHeight};
  return TRUE;
}

// Computes a * b / c in 64 bits, rounding halves away from zero: MulDiv(-7, 1, 2) takes (7 + 1) /
// 2 = 4 and answers -4. Division by zero and a magnitude above 0x7FFFFFFF both answer -1, which
// can also be a genuine result.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  long long product = static_cast<long long>(a) * b;
  long long half = std::llabs(c) / 2;
  bool negative = (product < 0) != (c < 0);
  long long result = (std::llabs(product) + half) / std::llabs(c);
  if (result > 0x7FFFFFFFLL) return -1;
  return static_cast<int>(negative ? -result : result);
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (rect == nullptr) return 0;
  std::lock_guard<std::mutex> lock(gdiMutex());
  DeviceContext* context = contextOf(dc);
  COLORREF color = brushColor(brush);
  if (context == nullptr || color == CLR_INVALID) return 0;
  // The record keeps the rectangle as given; only the pixel fill clips it.
  record(*context, {kwin32::hooks::DrawRecord::fillKind, nullptr, nullptr, *rect, color, 0, 0, "", 0, 0});
  if (Bitmap* bitmap = bitmapOf(*context)) fillPixels(*bitmap, *rect, color);
  return 1;
}

// Chooses a brush for the raster operation and leaves the fill and its record to FillRect. PATCOPY
// without a selected brush fails there, since a null brush has no colour.
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  HBRUSH brush;
  {
    std::lock_guard<std::mutex> lock(gdiMutex());
    DeviceContext* context = contextOf(dc);
    if (context == nullptr) return FALSE;
    if (rop == WHITENESS) brush = static_cast<HBRUSH>(stockObject(WHITE_BRUSH));
    else if (rop == BLACKNESS) brush = static_cast<HBRUSH>(stockObject(BLACK_BRUSH));
    else if (rop == PATCOPY) brush = static_cast<HBRUSH>(context->brush);
    else return FALSE;
  }
  RECT area{x, y, x + width, y + height};
  // The block above ends before this call because FillRect locks the same mutex.
  return FillRect(dc, &area, brush) ? TRUE : FALSE;
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
  if (text == nullptr || count < 0) return FALSE;
  std::lock_guard<std::mutex> lock(gdiMutex());
  DeviceContext* context = contextOf(dc);
  if (context == nullptr) return FALSE;
  drawText(*context, x, y, std::string(text, static_cast<size_t>(count)));
  return TRUE;
}

// Lays out the whole text as one line and answers its height. A negative count means the text is
// terminated by a null character.
int DrawTextA(HDC dc, LPCSTR text, int count, LPRECT rect, UINT format) {
  if (text == nullptr || rect == nullptr) return 0;
  std::string line(text, count < 0 ? std::strlen(text) : static_cast<size_t>(count));
  std::lock_guard<std::mutex> lock(gdiMutex());
  DeviceContext* context = contextOf(dc);
  if (context == nullptr) return 0;
  TEXTMETRICA metrics = kwin32::fontMetrics(fontOf(*context));
  LONG width = static_cast<LONG>(line.size()) * metrics.tmAveCharWidth;
  // Measuring only: right and bottom are set from the text size, left and top stay, and nothing is
  // drawn or recorded.
  if (format & DT_CALCRECT) {
    rect->right = rect->left + width;
    rect->bottom = rect->top + metrics.tmHeight;
    return metrics.tmHeight;
  }
  LONG x = rect->left;
  // Between 0 and 100, 5 characters of width 6 start at (100 - 30) / 2 = 35. Centring wins when
  // both flags are given.
  if (format & DT_CENTER) x = (rect->left + rect->right - width) / 2;
  else if (format & DT_RIGHT) x = rect->right - width;
  LONG y = rect->top;
  if ((format & DT_VCENTER) && (format & DT_SINGLELINE)) y = (rect->top + rect->bottom - metrics.tmHeight) / 2;
  drawText(*context, x, y, line);
  return metrics.tmHeight;
}

int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int sourceX, int sourceY, UINT startScan,
                      UINT lines, const VOID* bits, const BITMAPINFO* info, UINT) {
  if (bits == nullptr || info == nullptr) return 0;
  const BITMAPINFOHEADER& header = info->bmiHeader;
  // Widened before taking the absolute value, so the most negative height has a valid magnitude.
  const long long rows = std::llabs(static_cast<long long>(header.biHeight));
  // The whole image must come in one call: startScan is 0 and lines equals the row count.
  if (header.biBitCount != 32 || header.biCompression != BI_RGB || header.biWidth <= 0 || rows == 0 ||
      header.biWidth * rows > (1LL << 28) || startScan != 0 || lines != rows)
    return 0;
  // The source area, clipped to the bitmap.
  const long long left = std::max(0, sourceX), top = std::max(0, sourceY);
  // With sourceX = -2, width 10 and an image 5 wide, columns 0 to 5 remain, and the target area
  // runs from x + 2 to x + 7.
  const long long right = std::min<long long>(static_cast<long long>(sourceX) + width, header.biWidth);
  const long long bottom = std::min<long long>(static_cast<long long>(sourceY) + height, rows);
  kwin32::hooks::DrawRecord entry{kwin32::hooks::DrawRecord::dibKind, nullptr, nullptr, RECT{}, 0, 0, 0, "", 0, 0};
  if (right > left && bottom > top) {
    entry.rect = RECT{static_cast<LONG>(x + (left - sourceX)), static_cast<LONG>(y + (top - sourceY)),
                      static_cast<LONG>(x + (right - sourceX)), static_cast<LONG>(y + (bottom - sourceY))};
    const auto* source = static_cast<const BYTE*>(bits);
    for (long long row = top; row < bottom; ++row) {
      const long long stored = header.biHeight < 0 ? row : rows - 1 - row;
      for (long long column = left; column < right; ++column) {
        const BYTE* p = source + (stored * header.biWidth + column) * 4;
        // The record keeps the fourth byte, while the copy into a bitmap below masks it off. That
        // byte is cast before its shift because shifting it as an int could overflow.
        entry.pixels.push_back(static_cast<DWORD>(p[0] | (p[1] << 8) | (p[2] << 16)) | (static_cast<DWORD>(p[3]) << 24));
      }
    }
  }
  std::lock_guard<std::mutex> lock(gdiMutex());
  DeviceContext* context = contextOf(dc);
  if (context == nullptr) return 0;
  if (Bitmap* target = bitmapOf(*context)) {
    const LONG areaWidth = entry.rect.right - entry.rect.left;
    for (LONG dy = entry.rect.top; dy < entry.rect.bottom; ++dy)
      for (LONG dx = entry.rect.left; dx < entry.rect.right; ++dx) {
        // entry.pixels covers the full recorded area, so points outside the target are skipped one
        // by one to keep the index below in step.
        if (dx < 0 || dy < 0 || dx >= target->width || dy >= target->height) continue;
        const LONG targetRow = target->topDown ? dy : target->height - 1 - dy;
        target->pixels[static_cast<size_t>(targetRow * target->width + dx)] =
            entry.pixels[static_cast<size_t>((dy - entry.rect.top) * areaWidth + dx - entry.rect.left)] & 0xFFFFFF;
      }
  }
  // Comes last because the move empties entry.pixels, which the copy above reads. An area clipped
  // to nothing is still recorded, with an empty rectangle.
  record(*context, std::move(entry));
  return static_cast<int>(lines);
}

BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop) {
  std::lock_guard<std::mutex> lock(gdiMutex());
  DeviceContext* to = contextOf(destination);
  DeviceContext* from = contextOf(source);
  if (to == nullptr || from == nullptr) return FALSE;
  // Recorded under the destination before the checks below, with the source position in the last
  // two fields.
  record(*to, {kwin32::hooks::DrawRecord::blitKind, nullptr, nullptr, RECT{x, y, x + width, y + height}, 0, 0, 0, "",
               sourceX, sourceY});
  Bitmap* target = bitmapOf(*to);
  Bitmap* origin = bitmapOf(*from);
  // Without pixels on both sides, or with an operation other than SRCCOPY, the call still succeeds
  // but leaves only its record.
  if (target == nullptr || origin == nullptr || rop != SRCCOPY) return TRUE;
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) {
      int sx = sourceX + column, sy = sourceY + row, dx = x + column, dy = y + row;
      if (sx < 0 || sy < 0 || sx >= origin->width || sy >= origin->height) continue;
      if (dx < 0 || dy < 0 || dx >= target->width || dy >= target->height) continue;
      // Source and target may store rows in opposite orders, so each row is converted by its own
      // bitmap's flag.
      LONG sourceRow = origin->topDown ? sy : origin->height - 1 - sy;
      LONG targetRow = target->topDown ? dy : target->height - 1 - dy;
      target->pixels[static_cast<size_t>(targetRow * target->width + dx)] =
          origin->pixels[static_cast<size_t>(sourceRow * origin->width + sx)];
    }
  return TRUE;
}
