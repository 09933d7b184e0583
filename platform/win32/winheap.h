// The C runtime's heap walk and heap check over a counting view of the process heap: the walk
// delivers a few entries whose sizes add up to the heap's used and free totals.
#pragma once

#include "wintypes.h"

#include <cstddef>

#define _HEAPEMPTY (-1)
#define _HEAPOK (-2)
#define _HEAPBADBEGIN (-3)
#define _HEAPBADNODE (-4)
#define _HEAPEND (-5)
#define _HEAPBADPTR (-6)

#define _FREEENTRY 0
#define _USEDENTRY 1

typedef struct _heapinfo {
  int* _pentry;
  size_t _size;
  int _useflag;
} _HEAPINFO;

// Start with _pentry null; each call delivers the next entry (_HEAPOK) until _HEAPEND.
// A _pentry that this walk did not hand out gives _HEAPBADPTR.
int _heapwalk(_HEAPINFO* entry);
// _HEAPOK unless a test scripted another answer.
int _heapchk();
