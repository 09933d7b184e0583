// The system's one lock type: a thin wrapper over a platform critical section,
// re-entrant for the thread that holds it. Embedded by value; never copied or moved.
#pragma once

#include <windows.h>

class CriticalSection {
 public:
  // Initialises the platform critical section without a spin count.
  CriticalSection();
  // Deletes the platform critical section; it must not be held.
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  // Blocking enter.
  void enter();
  // Up to 1500 try-enters back to back, then up to 1500 more each followed by Sleep(0), then a
  // blocking enter; returns once the lock is held. A thread that holds the lock passes at once.
  void spinEnter();
  // One leave per enter or spinEnter, on the same thread.
  void leave();

 protected:
  explicit CriticalSection(DWORD spinCount);

 private:
  CRITICAL_SECTION section_;
};

// The same lock set up with a platform spin count of 2000, for locks taken very often and held
// very briefly. Adds no field.
class SpinCriticalSection : public CriticalSection {
 public:
  SpinCriticalSection();
};

// Holds a critical section's blocking enter for a scope and leaves it on any exit.
class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CriticalSection& section) : section_(section) { section_.enter(); }
  ~CriticalSectionLock() { section_.leave(); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CriticalSection& section_;
};

// Holds a critical section's spinning enter for a scope, for locks held very briefly by threads
// that would rather spin than sleep, and leaves it on any exit.
class CriticalSectionSpinLock {
 public:
  explicit CriticalSectionSpinLock(CriticalSection& section) : section_(section) { section_.spinEnter(); }
  ~CriticalSectionSpinLock() { section_.leave(); }
  CriticalSectionSpinLock(const CriticalSectionSpinLock&) = delete;
  CriticalSectionSpinLock& operator=(const CriticalSectionSpinLock&) = delete;

 private:
  CriticalSection& section_;
};
