/*
 * Forwards each lock operation to one platform critical section; the spinning enter polls in two
 * phases before it falls back to blocking.
 */
#include "foundation/criticalsection.h"

namespace {
constexpr int plainAttempts = 1500;
constexpr int yieldingAttempts = 1500;
constexpr DWORD spinLockCount = 2000;
}  // namespace

CriticalSection::CriticalSection() { InitializeCriticalSection(&section_); }

CriticalSection::CriticalSection(DWORD spinCount) { InitializeCriticalSectionAndSpinCount(&section_, spinCount); }

CriticalSection::~CriticalSection() { DeleteCriticalSection(&section_); }

void CriticalSection::enter() { EnterCriticalSection(&section_); }

void CriticalSection::spinEnter() {
  for (int i = 0; i < plainAttempts; ++i)
    if (TryEnterCriticalSection(&section_)) return;
  for (int i = 0; i < yieldingAttempts; ++i) {
    if (TryEnterCriticalSection(&section_)) return;
    // Offers the rest of the time slice to other ready threads, so a holder waiting for a
    // processor can run and leave.
    Sleep(0);
  }
  EnterCriticalSection(&section_);
}

void CriticalSection::leave() { LeaveCriticalSection(&section_); }

SpinCriticalSection::SpinCriticalSection() : CriticalSection(spinLockCount) {}
