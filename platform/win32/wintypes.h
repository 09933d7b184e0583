// Basic Win32 scalar, handle and geometry types, shaped after the names the system's code uses.
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef CALLBACK
#define CALLBACK
#endif
#ifndef WINAPI
#define WINAPI
#endif
#ifndef APIENTRY
#define APIENTRY
#endif
#ifndef CONST
#define CONST const
#endif
#ifndef VOID
#define VOID void
#endif

typedef int BOOL;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef unsigned char BYTE;
typedef unsigned short WORD;
// Fixed at 32 bits; unsigned long would be 64 bits wide on 64-bit Linux and change record layouts
// and wraparound. ULONG and LONG are fixed for the same reason.
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t DWORD64;
typedef int INT;
typedef short SHORT;
typedef unsigned short USHORT;
typedef char CHAR;
typedef unsigned char UCHAR;
// On Linux wchar_t takes 4 bytes, so byte sizes must use sizeof(WCHAR) and not assume 2.
typedef wchar_t WCHAR;
typedef float FLOAT;

// The _PTR types are as wide as a pointer, so a pointer survives a round trip through them or
// through WPARAM and LPARAM. DWORD and LONG would cut it off.
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef DWORD_PTR* PDWORD_PTR;
typedef uintptr_t SIZE_T;
typedef intptr_t SSIZE_T;

typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;

typedef void* LPVOID;
typedef const void* LPCVOID;
typedef void* PVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef char* PSTR;
typedef const char* PCSTR;
typedef wchar_t* LPWSTR;
typedef const wchar_t* LPCWSTR;
typedef BYTE* LPBYTE;
typedef BYTE* PBYTE;
typedef DWORD* LPDWORD;
typedef DWORD* PDWORD;
typedef LONG* PLONG;
typedef LONG* LPLONG;
typedef BOOL* LPBOOL;
typedef int* LPINT;
typedef WORD* LPWORD;

typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef HANDLE* LPHANDLE;

// Each handle becomes a pointer to its own struct type, so passing an HWND where an HDC is
// expected doesn't compile. All of them still convert implicitly to void* types such as HANDLE and
// HGDIOBJ.
#define KELO_DECLARE_HANDLE(name) \
  struct name##__ {               \
    int unused;                   \
  };                              \
  typedef struct name##__* name
KELO_DECLARE_HANDLE(HINSTANCE);
KELO_DECLARE_HANDLE(HWND);
KELO_DECLARE_HANDLE(HDC);
KELO_DECLARE_HANDLE(HICON);
KELO_DECLARE_HANDLE(HFONT);
KELO_DECLARE_HANDLE(HBRUSH);
KELO_DECLARE_HANDLE(HMENU);
KELO_DECLARE_HANDLE(HPEN);
KELO_DECLARE_HANDLE(HBITMAP);
KELO_DECLARE_HANDLE(HRGN);
KELO_DECLARE_HANDLE(HPALETTE);
KELO_DECLARE_HANDLE(HKEY);
KELO_DECLARE_HANDLE(HGLRC);
KELO_DECLARE_HANDLE(HIMAGELIST);
KELO_DECLARE_HANDLE(HACCEL);
#undef KELO_DECLARE_HANDLE
typedef HINSTANCE HMODULE;
typedef HICON HCURSOR;
typedef void* HGDIOBJ;
typedef void* HGLOBAL;
typedef void* HLOCAL;
typedef DWORD COLORREF;
typedef WORD ATOM;

// All bits set, and therefore not null: a null test does not catch it.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

#ifndef MAX_PATH
#define MAX_PATH 260
#endif

// By Win32 convention right and bottom lie just outside the area, so the width is right - left:
// {0, 0, 1920, 1040} is 1920 wide.
typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT, *PRECT, *LPRECT;
typedef const RECT* LPCRECT;

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT, *PPOINT, *LPPOINT;

typedef struct tagSIZE {
  LONG cx;
  LONG cy;
} SIZE, *PSIZE, *LPSIZE;

// The halves overlay QuadPart in little-endian order: 0x100000002 has LowPart 2 and HighPart 1.
// Only the high half is signed, as it carries the sign of the whole.
typedef union _LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  };
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef union _ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  };
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

// Two 32-bit halves need only 4-byte alignment, so join them through ULARGE_INTEGER instead of
// casting the pointer to a 64-bit type.
typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;

#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
// Takes bits 16 to 31, even of a 64-bit value. The result is unsigned: a packed -5 reads as 65531
// until cast to short.
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))
// The first argument is the low half: MAKELONG(2, 1) is 0x00010002, or 65538.
#define MAKELONG(a, b) ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))
#define MAKEWORD(a, b) ((WORD)(((BYTE)(((DWORD_PTR)(a)) & 0xff)) | ((WORD)((BYTE)(((DWORD_PTR)(b)) & 0xff))) << 8))
// Red sits in the lowest byte and blue in the third: RGB(0, 120, 215) is 0x00D77800. Each part is
// cut to 8 bits, so 256 becomes 0.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
#define GetGValue(rgb) (LOBYTE(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))
