// Bitmap I/O plug-ins: classes of superclass BMM_IO_CLASS_ID through which the host's bitmap
// manager reads image files of the extensions that they claim.
#pragma once

#include "host/bitmap.h"
#include "host/bitmapinfo.h"

#include <windows.h>

// Capability flags.
constexpr DWORD BMMIO_READER = 1;
// The file is recognised by its extension.
constexpr DWORD BMMIO_EXTENSION = 4;

// Open modes of a bitmap I/O object and of BitmapStorage::Allocate.
constexpr int BMM_NOT_OPEN = 0;
constexpr int BMM_OPEN_W = 2;
constexpr int BMM_OPEN_R = 3;

class BitmapIO {
public:
  virtual ~BitmapIO() = default;

  // Extensions claimed, without their dot.
  virtual int ExtCount() = 0;
  virtual const char *Ext(int n) = 0;
  virtual const char *LongDesc() = 0;
  virtual const char *ShortDesc() = 0;
  virtual const char *AuthorName() = 0;
  virtual const char *CopyrightMessage() = 0;
  virtual unsigned int Version() = 0;
  // BMMIO_ flags.
  virtual int Capability() = 0;
  virtual void ShowAbout(HWND parent) = 0;
  // The options dialog; FALSE when the class has none.
  virtual BOOL ShowControl(HWND, DWORD) { return FALSE; }
  // Fills bi's size, type, aspect, gamma, flags and frames from the file bi names.
  virtual BMMRES GetImageInfo(BitmapInfo *bi) = 0;
  // Reads the file bi names into a storage made for map's manager; null with *status set on
  // failure. bi's size and type are filled as for GetImageInfo.
  virtual BitmapStorage *Load(BitmapInfo *bi, Bitmap *map, BMMRES *status) = 0;
  // Prepares writing map to the file bi names.
  virtual BMMRES OpenOutput(BitmapInfo *bi, Bitmap *map) = 0;
  // Objects are made by their class descriptor and freed by the module that defines them.
  virtual void DeleteThis() = 0;

protected:
  // Reports a failed read or write of bi's file in the host's system log and answers code;
  // without a code the failure is the generic BMMRES_IOERROR.
  BMMRES ProcessImageIOError(BitmapInfo *bi, BMMRES code = BMMRES_IOERROR);

  BitmapInfo bi;
  Bitmap *map = nullptr;
  int openMode = BMM_NOT_OPEN;
};
