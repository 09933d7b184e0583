// Named events shared between processes, behind CreateEventA and OpenEventA (winsync.h). Not
// part of <windows.h>: the extension interface for winsync.cpp.
#pragma once

#include "winobject.h"

#include <semaphore.h>

#include <memory>
#include <string>

namespace kwin32 {

// One handle's view of a named event. Its state is a system semaphore holding 0 or 1 tokens; a
// second semaphore counts the open handles of all processes, and the last close removes both.
class NamedEvent : public Waitable {
 public:
  // Creates the event, or opens it when it exists (created tells which); null with the last
  // error set on failure.
  static std::shared_ptr<NamedEvent> create(const std::string& name, bool manualReset, bool initialState, bool* created);
  // Null with ERROR_FILE_NOT_FOUND when no process holds an event of that name.
  static std::shared_ptr<NamedEvent> open(const std::string& name);
  ~NamedEvent() override;

  bool isSignalled() const override;
  void acquire() override;
  bool isShared() const override { return true; }
  void set();
  void reset();

 private:
  NamedEvent(std::string base, sem_t* state, sem_t* handles, bool manualReset);
  const std::string base_;
  sem_t* const state_;
  sem_t* const handles_;
  const bool manualReset_;
  // An auto-reset event's token, taken from the semaphore by a wait that has not yet ended.
  mutable bool held_ = false;
};

}  // namespace kwin32
