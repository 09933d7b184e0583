// COM as the shell's shortcuts need it: shell links and Internet shortcuts, each made with
// CoCreateInstance and saved or loaded through IPersistFile.
//
// A shell link file of this layer is text of CR LF lines: "[KeloShellLink]", then "Path=",
// "Arguments=", "WorkingDirectory=" and "Description=" each followed by its text (values hold no
// line breaks). An Internet shortcut is "[InternetShortcut]" and "URL=" with the address.
#pragma once

#include "wintypes.h"

typedef LONG HRESULT;
#define S_OK ((HRESULT)0L)
#define S_FALSE ((HRESULT)1L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0L)
#define STG_E_FILENOTFOUND ((HRESULT)0x80030002L)
#define STG_E_ACCESSDENIED ((HRESULT)0x80030005L)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

typedef struct _GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
} GUID, IID, CLSID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
inline bool operator==(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         __builtin_memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

typedef WCHAR OLECHAR;
typedef const OLECHAR* LPCOLESTR;

#define CLSCTX_INPROC_SERVER 0x1
#define STGM_READ 0x00000000L
#define IURL_SETURL_FL_GUESS_PROTOCOL 0x0001

extern const IID IID_IUnknown;
extern const IID IID_IPersistFile;
extern const IID IID_IShellLinkA;
extern const IID IID_IUniformResourceLocatorA;
extern const CLSID CLSID_ShellLink;
extern const CLSID CLSID_InternetShortcut;

class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};

class IPersistFile : public IUnknown {
 public:
  // Reads the object from the file: STG_E_FILENOTFOUND when missing, E_FAIL when it is not one
  // of the object's kind.
  virtual HRESULT Load(LPCOLESTR fileName, DWORD mode) = 0;
  // Writes the object to the file, replacing one of that name; STG_E_ACCESSDENIED on failure.
  virtual HRESULT Save(LPCOLESTR fileName, BOOL remember) = 0;
};

struct _WIN32_FIND_DATAA;

class IShellLinkA : public IUnknown {
 public:
  // Getters copy at most size - 1 characters; the find data is not filled.
  virtual HRESULT GetPath(LPSTR file, int size, _WIN32_FIND_DATAA* data, DWORD flags) = 0;
  virtual HRESULT GetDescription(LPSTR name, int size) = 0;
  virtual HRESULT GetWorkingDirectory(LPSTR folder, int size) = 0;
  virtual HRESULT GetArguments(LPSTR arguments, int size) = 0;
  // Setters refuse a text with a line break (E_INVALIDARG).
  virtual HRESULT SetDescription(LPCSTR name) = 0;
  virtual HRESULT SetWorkingDirectory(LPCSTR folder) = 0;
  virtual HRESULT SetArguments(LPCSTR arguments) = 0;
  virtual HRESULT SetPath(LPCSTR file) = 0;
};

class IUniformResourceLocatorA : public IUnknown {
 public:
  // With IURL_SETURL_FL_GUESS_PROTOCOL an address without a scheme gets one: "ftp://" for an
  // "ftp." host, else "http://".
  virtual HRESULT SetURL(LPCSTR url, DWORD flags) = 0;
};

// Per thread: S_OK for the first call, S_FALSE for each further one; each needs its
// CoUninitialize.
HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();
// CO_E_NOTINITIALIZED without CoInitialize on the thread, REGDB_E_CLASSNOTREG for another class.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
