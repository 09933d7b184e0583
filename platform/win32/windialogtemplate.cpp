/*
 * Decodes a dialog template by moving one bounds-checked cursor over its bytes from front to back.
 * parseDialogTemplate tells the two formats apart, reads the header, weighs the item count against
 * the size and then lets readItem fill each item from the same cursor. Each read answers whether
 * it succeeded, and the first failure ends the parse with false, so the result may then be partly
 * filled. Fields must be read in the order they are stored, since nothing but the cursor says
 * where the next one begins.
 */
#include "windialogtemplate.h"

#include "windialog.h"

namespace {

// Little-endian reads that refuse to pass the end.
class Reader {
 public:
  Reader(const void* data, size_t size) : data_(static_cast<const BYTE*>(data)), size_(size) {}

  // offset_ never passes size_, so the subtraction cannot wrap. A failed read leaves the cursor
  // and value as they were.
  bool word(WORD& value) {
    if (size_ - offset_ < 2) return false;
    value = static_cast<WORD>(data_[offset_] | (data_[offset_ + 1] << 8));
    offset_ += 2;
    return true;
  }
  // Low word first: the bytes 78 56 34 12 give 0x12345678.
  bool dword(DWORD& value) {
    WORD low, high;
    if (!word(low) || !word(high)) return false;
    value = low | (static_cast<DWORD>(high) << 16);
    return true;
  }
  bool shortValue(short& value) {
    WORD raw;
    if (!word(raw)) return false;
    value = static_cast<short>(raw);
    return true;
  }
  bool byte(BYTE& value) {
    if (offset_ >= size_) return false;
    value = data_[offset_++];
    return true;
  }
  bool skip(size_t count) {
    if (size_ - offset_ < count) return false;
    offset_ += count;
    return true;
  }
  // Padding counts from the start of the template, not from the memory address: with boundary 4,
  // offset 18 skips 2 bytes and offset 20 none.
  bool alignTo(size_t boundary) {
    size_t pad = (boundary - offset_ % boundary) % boundary;
    // The last item may end without its padding.
    if (offset_ == size_) return true;
    return skip(pad);
  }
  // A terminated UTF-16 string.
  bool text(std::string& value) {
    value.clear();
    for (;;) {
      WORD unit;
      if (!word(unit)) return false;
      if (unit == 0) return true;
      value.push_back(unit < 0x100 ? static_cast<char>(unit) : '?');
    }
  }
  // A string, nothing (0x0000) or an ordinal (0xFFFF, then the number).
  bool textOrOrdinal(std::string& value, WORD& ordinal) {
    value.clear();
    ordinal = 0;
    WORD first;
    if (!word(first)) return false;
    if (first == 0) return true;
    if (first == 0xFFFF) return word(ordinal);
    // The first unit belongs to an ordinary string, so it is given back for text() to read again.
    offset_ -= 2;
    return text(value);
  }
  bool atEnd() const { return offset_ == size_; }

 private:
  const BYTE* data_;
  size_t size_;
  size_t offset_ = 0;
};

const char* standardClass(WORD atom) {
  switch (atom) {
    case 0x0080: return "Button";
    case 0x0081: return "Edit";
    case 0x0082: return "Static";
    case 0x0083: return "ListBox";
    case 0x0084: return "ScrollBar";
    case 0x0085: return "ComboBox";
  }
  return nullptr;
}

// The extended format stores the help id and the extended style before the style and has a 32-bit
// id; the classic one starts with the style and has a 16-bit id.
bool readItem(Reader& in, bool extended, kwin32::DialogItem& item) {
  if (!in.alignTo(4)) return false;
  if (extended) {
    if (!in.dword(item.helpId) || !in.dword(item.exStyle) || !in.dword(item.style)) return false;
  } else if (!in.dword(item.style) || !in.dword(item.exStyle)) {
    return false;
  }
  if (!in.shortValue(item.x) || !in.shortValue(item.y) || !in.shortValue(item.cx) || !in.shortValue(item.cy))
    return false;
  if (extended) {
    if (!in.dword(item.id)) return false;
  } else {
    WORD id;
    if (!in.word(id)) return false;
    item.id = id;
  }
  if (!in.textOrOrdinal(item.className, item.classAtom)) return false;
  if (item.classAtom != 0) {
    const char* name = standardClass(item.classAtom);
    if (name == nullptr) return false;
    item.className = name;
  }
  if (!in.textOrOrdinal(item.text, item.textOrdinal)) return false;
  // Creation data is passed over, not kept. A size word of 6 skips 6 bytes in the extended format
  // but 4 in the classic one, where 0 and 1 skip nothing.
  WORD extra;
  if (!in.word(extra)) return false;
  // The classic format counts the size word itself in the creation data.
  size_t skip = extended ? extra : (extra >= 2 ? extra - 2u : 0u);
  return in.skip(skip);
}

}  // namespace

namespace kwin32 {

bool parseDialogTemplate(const void* data, size_t size, DialogTemplate& result) {
  result = DialogTemplate{};
  if (data == nullptr) return false;
  Reader in(data, size);
  WORD version, signature;
  if (!in.word(version) || !in.word(signature)) return false;
  // In the classic format these four bytes are the style itself, which is why that branch starts
  // again from offset 0.
  result.extended = version == 1 && signature == 0xFFFF;
  WORD count;
  if (result.extended) {
    if (!in.dword(result.helpId) || !in.dword(result.exStyle) || !in.dword(result.style)) return false;
  } else {
    Reader restart(data, size);
    in = restart;
    if (!in.dword(result.style) || !in.dword(result.exStyle)) return false;
  }
  if (!in.word(count) || !in.shortValue(result.x) || !in.shortValue(result.y) || !in.shortValue(result.cx) ||
      !in.shortValue(result.cy))
    return false;
  WORD menuOrdinal, classOrdinal;
  if (!in.textOrOrdinal(result.menu, menuOrdinal) || !in.textOrOrdinal(result.className, classOrdinal) ||
      !in.text(result.title))
    return false;
  // The font fields exist only with this bit; reading them without it would shift every item.
  // DS_SHELLFONT contains the bit too.
  if (result.style & DS_SETFONT) {
    if (!in.word(result.pointSize)) return false;
    if (result.extended && (!in.word(result.weight) || !in.byte(result.italic) || !in.byte(result.charSet)))
      return false;
    if (!in.text(result.face)) return false;
  }
  // Each item takes at least its fixed part, so a count beyond what the bytes can hold is refused
  // before anything is allocated for it.
  if (static_cast<size_t>(count) * (result.extended ? 24u : 18u) > size) return false;
  // A count of 100 classic items needs at least 1800 bytes, so a template of 1000 bytes does not
  // get here.
  result.items.resize(count);
  for (DialogItem& item : result.items)
    if (!readItem(in, result.extended, item)) return false;
  // Bytes left over after the last item are not an error.
  return true;
}

}  // namespace kwin32
