/*
 * Makes shell links and Internet shortcuts as reference-counted COM objects and keeps them as
 * small text files. CoCreateInstance, open only to a thread that has called CoInitialize, builds
 * the object and hands out the interface asked for; the caller then sets fields, or moves to
 * IPersistFile through QueryInterface to save or load. Both kinds share the reference counting of
 * Persisted and the line format of writeLines, readLines and field. That format has no escapes, so
 * the setters must keep line breaks out of the values.
 */
#include "winshelllink.h"

#include "winfile.h"
#include "winpath.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IShellLinkA = {0x000214EE, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IUniformResourceLocatorA = {0xFBF23B80, 0xE3F0, 0x101B, {0x84, 0x88, 0x00, 0xAA, 0x00, 0x3E, 0x56, 0xF8}};
const CLSID CLSID_ShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const CLSID CLSID_InternetShortcut = {0xFBF23B40, 0xE3F0, 0x101B, {0x84, 0x88, 0x00, 0xAA, 0x00, 0x3E, 0x56, 0xF8}};

namespace {

// Nesting depth of CoInitialize on this thread; CoCreateInstance refuses to work while it is 0.
thread_local int initialised = 0;

// The system's ANSI code page is Latin-1: a character above 255 has no byte and becomes '?'.
std::string narrow(LPCOLESTR wide) {
  std::string text;
  // 0xE9 stays one byte, 0x20AC becomes '?'. A null pointer gives an empty string, which
  // writeLines refuses as a file name.
  for (; wide != nullptr && *wide != 0; ++wide) text += *wide <= 0xFF ? static_cast<char>(*wide) : '?';
  return text;
}

bool hasLineBreak(LPCSTR text) { return text != nullptr && std::strpbrk(text, "\r\n") != nullptr; }

HRESULT copyOut(const std::string& text, LPSTR out, int size) {
  if (out == nullptr || size <= 0) return E_INVALIDARG;
  // One byte is left for the terminator: with size 4, "Kelo" comes out as "Kel", still with S_OK.
  size_t length = std::min<size_t>(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
  return S_OK;
}

HRESULT writeLines(LPCOLESTR fileName, const std::string& contents) {
  std::string name = narrow(fileName);
  if (name.empty()) return E_INVALIDARG;
  std::ofstream out(kwin32::mapPathForUse(name.c_str()), std::ios::binary | std::ios::trunc);
  out << contents;
  // Pushes buffered bytes out before the stream is tested, so that a failed write is reported as
  // well as a failed open.
  out.flush();
  return out ? S_OK : STG_E_ACCESSDENIED;
}

// The "key=" lines of a file whose first line is header; false when it is not such a file.
bool readLines(LPCOLESTR fileName, const char* header, std::string* contents, HRESULT* result) {
  std::ifstream in(kwin32::mapPath(narrow(fileName).c_str()), std::ios::binary);
  if (!in) {
    *result = STG_E_FILENOTFOUND;
    return false;
  }
  // The test below uses rfind with position 0, which can match only at the very start: the header
  // must be the first line and end in CR LF.
  contents->assign(std::istreambuf_iterator<char>(in), {});
  *result = contents->rfind(std::string(header) + "\r\n", 0) == 0 ? S_OK : E_FAIL;
  return *result == S_OK;
}

std::string field(const std::string& contents, const std::string& key) {
  // The leading CR LF ties the key to the start of a line, so "Path=" inside another value is not
  // taken for the key. The first match wins, and a missing key reads like an empty value.
  size_t at = contents.find("\r\n" + key + "=");
  if (at == std::string::npos) return "";
  // Skips CR, LF, the key and '='. After "[InternetShortcut]" (18 characters) the match for "URL"
  // is at 18, so the value starts at 18 + 3 + 3 = 24.
  at += key.size() + 3;
  // On a last line without CR LF, find answers npos and the huge count makes substr run to the end
  // of the text.
  return contents.substr(at, contents.find("\r\n", at) - at);
}

// A reference-counted object with one interface of its own besides IPersistFile.
template <class Interface>
class Persisted : public Interface, public IPersistFile {
 public:
  explicit Persisted(const IID& own) : own(own) {}
  // Release deletes through this class, so the destructor has to be virtual for the derived
  // object's strings to be destroyed.
  virtual ~Persisted() = default;
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    // The object contains two IUnknown bases, one per interface. IUnknown is always answered
    // through Interface, so callers can compare those pointers to tell whether two interfaces
    // belong to one object.
    if (iid == IID_IUnknown || iid == own) *object = static_cast<Interface*>(this);
    else if (iid == IID_IPersistFile) *object = static_cast<IPersistFile*>(this);
    else return (*object = nullptr, E_NOINTERFACE);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references; }
  ULONG Release() override {
    // The count is kept in a local because the member is gone after the delete, and another thread
    // may release the object right after the decrement.
    ULONG left = --references;
    if (left == 0) delete this;
    return left;
  }

 private:
  // A reference, not a copy: it must name an IID that outlives the object, as the constants above
  // do.
  const IID& own;
  // Starts with the creator's own reference, which CoCreateInstance gives back once QueryInterface
  // has added the caller's.
  std::atomic<ULONG> references{1};
};

class ShellLink final : public Persisted<IShellLinkA> {
 public:
  ShellLink() : Persisted(IID_IShellLinkA) {}

  HRESULT GetPath(LPSTR file, int size, _WIN32_FIND_DATAA*, DWORD) override { return copyOut(path, file, size); }
  HRESULT GetDescription(LPSTR name, int size) override { return copyOut(description, name, size); }
  HRESULT GetWorkingDirectory(LPSTR folder, int size) override { return copyOut(workingDirectory, folder, size); }
  HRESULT GetArguments(LPSTR text, int size) override { return copyOut(arguments, text, size); }
  HRESULT SetDescription(LPCSTR name) override { return set(&description, name); }
  HRESULT SetWorkingDirectory(LPCSTR folder) override { return set(&workingDirectory, folder); }
  HRESULT SetArguments(LPCSTR text) override { return set(&arguments, text); }
  HRESULT SetPath(LPCSTR file) override { return set(&path, file); }

  HRESULT Load(LPCOLESTR fileName, DWORD) override {
    std::string contents;
    HRESULT result;
    // Fields are assigned only after the header is accepted, so a failed load leaves the object as
    // it was.
    if (!readLines(fileName, "[KeloShellLink]", &contents, &result)) return result;
    path = field(contents, "Path");
    arguments = field(contents, "Arguments");
    workingDirectory = field(contents, "WorkingDirectory");
    description = field(contents, "Description");
    return S_OK;
  }
  HRESULT Save(LPCOLESTR fileName, BOOL) override {
    return writeLines(fileName, "[KeloShellLink]\r\nPath=" + path + "\r\nArguments=" + arguments +
                                    "\r\nWorkingDirectory=" + workingDirectory + "\r\nDescription=" + description + "\r\n");
  }

 private:
  static HRESULT set(std::string* target, LPCSTR text) {
    // A line break would end the value in the saved file and let the rest of the text pass for
    // another key.
    if (text == nullptr || hasLineBreak(text)) return E_INVALIDARG;
    *target = text;
    return S_OK;
  }
  std::string path, arguments, workingDirectory, description;
};

class InternetShortcut final : public Persisted<IUniformResourceLocatorA> {
 public:
  InternetShortcut() : Persisted(IID_IUniformResourceLocatorA) {}

  HRESULT SetURL(LPCSTR text, DWORD flags) override {
    if (text == nullptr || hasLineBreak(text)) return E_INVALIDARG;
    url = text;
    size_t colon = url.find(':');
    bool hasScheme = colon != std::string::npos && colon > 1 && url.find_first_of("/\\.") > colon;
    if (!hasScheme && (flags & IURL_SETURL_FL_GUESS_PROTOCOL) != 0) url = (url.rfind("ftp.", 0) == 0 ? "ftp://" : "http://") + url;
    return S_OK;
  }
  HRESULT Load(LPCOLESTR fileName, DWORD) override {
    std::string contents;
    HRESULT result;
    if (!readLines(fileName, "[InternetShortcut]", &contents, &result)) return result;
    url = field(contents, "URL");
    return S_OK;
  }
  HRESULT Save(LPCOLESTR fileName, BOOL) override { return writeLines(fileName, "[InternetShortcut]\r\nURL=" + url + "\r\n"); }

 private:
  std::string url;
};

}  // namespace

HRESULT CoInitialize(LPVOID) { return initialised++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  // A surplus call stops at 0; a negative count would make the next CoInitialize answer S_FALSE
  // and leave creation refused.
  if (initialised > 0) --initialised;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (initialised == 0) return CO_E_NOTINITIALIZED;
  if (outer != nullptr) return E_INVALIDARG;
  IUnknown* made;
  // The cast names one interface because a direct conversion to IUnknown would be ambiguous
  // between the two bases.
  if (clsid == CLSID_ShellLink) made = static_cast<IShellLinkA*>(new ShellLink);
  else if (clsid == CLSID_InternetShortcut) made = static_cast<IUniformResourceLocatorA*>(new InternetShortcut);
  else return REGDB_E_CLASSNOTREG;
  HRESULT result = made->QueryInterface(iid, object);
  // On success the count goes 1, 2, 1 and the caller holds the only reference. For an unsupported
  // interface it goes 1, 0, which deletes the object, and *object stays null.
  made->Release();
  return result;
}
