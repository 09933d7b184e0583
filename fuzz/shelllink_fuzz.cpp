// The shell link and Internet shortcut readers on arbitrary bytes in a scratch file: each input
// loads or is refused with E_FAIL, and what loaded reads back through the getters within their
// buffers; anything else is a finding.
#include "winshelllink.h"

#include "testing/fuzzinput.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string linkPath;
std::wstring wideLinkPath;

// Hands back two references to one new object: the interface asked for in own, and its
// IPersistFile as the result. The caller must release both.
IPersistFile *make(REFCLSID clsid, REFIID iid, void **own) {
  if (CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, own) != S_OK)
    std::abort();
  IPersistFile *persisted = nullptr;
  if (static_cast<IUnknown *>(*own)->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&persisted)) != S_OK)
    std::abort();
  return persisted;
}

// The getter is told of 16 bytes in a buffer of 17, so a changed '#' at index 16 shows a write
// past the limit. A length of at most 15 proves the terminator fell within the 16.
void checkText(HRESULT (IShellLinkA::*get)(LPSTR, int), IShellLinkA *link) {
  char buffer[17];
  std::memset(buffer, '#', sizeof buffer);
  if ((link->*get)(buffer, 16) != S_OK || buffer[16] != '#' || std::strlen(buffer) > 15)
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  CoInitialize(nullptr);
  linkPath = "/tmp/kelo-shelllink-fuzz-" + std::to_string(getpid()) + ".lnk";
  // Widening char by char is enough because the path is plain ASCII.
  wideLinkPath.assign(linkPath.begin(), linkPath.end());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!writeFuzzFile(linkPath, data, size))
    std::abort();
  const LPCOLESTR name = reinterpret_cast<LPCOLESTR>(wideLinkPath.c_str());
  // The cast above reads wchar_t text as OLECHAR, which holds only while both have the same size.
  static_assert(sizeof(OLECHAR) == sizeof(wchar_t));

  IShellLinkA *link = nullptr;
  IPersistFile *linkFile = make(CLSID_ShellLink, IID_IShellLinkA, reinterpret_cast<void **>(&link));
  const HRESULT loaded = linkFile->Load(name, STGM_READ);
  if (loaded != S_OK && loaded != E_FAIL)
    std::abort();
  if (loaded == S_OK) {
    char path[17];
    std::memset(path, '#', sizeof path);
    // GetPath takes two more arguments than checkText's getters, so its guard byte is tested here.
    if (link->GetPath(path, 16, nullptr, 0) != S_OK || path[16] != '#')
      std::abort();
    checkText(&IShellLinkA::GetArguments, link);
    checkText(&IShellLinkA::GetWorkingDirectory, link);
    checkText(&IShellLinkA::GetDescription, link);
  }
  linkFile->Release();
  link->Release();

  // The same bytes are now read as an Internet shortcut, whatever the first load answered.
  IUniformResourceLocatorA *url = nullptr;
  IPersistFile *urlFile = make(CLSID_InternetShortcut, IID_IUniformResourceLocatorA, reinterpret_cast<void **>(&url));
  const HRESULT urlLoaded = urlFile->Load(name, STGM_READ);
  if (urlLoaded != S_OK && urlLoaded != E_FAIL)
    std::abort();
  urlFile->Release();
  url->Release();
  std::remove(linkPath.c_str());
  return 0;
}
