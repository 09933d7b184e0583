/*
 * Builds events that processes share out of named POSIX semaphores. One semaphore holds the
 * signal, a second counts open handles, and a third marks manual reset merely by existing. For an
 * auto-reset event, isSignalled already takes the token and acquire then consumes it; a handle
 * destroyed in between gives it back.
 */
#include "winnamedevent.h"

#include "winerror.h"
#include "winpath.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace kwin32 {

namespace {

// System semaphore names are global: the user and the drive root keep machines apart, and the
// event's name is hashed so that any text (with '/' or of any length) makes a valid name.
std::string baseName(const std::string& name) {
  size_t machine = std::hash<std::string>{}(driveRoot());
  size_t event = std::hash<std::string>{}(name);
  return "/kelo." + std::to_string(getuid()) + "." + std::to_string(machine) + "." + std::to_string(event);
}

std::string stateName(const std::string& base) { return base; }
std::string handlesName(const std::string& base) { return base + ".h"; }
std::string manualName(const std::string& base) { return base + ".m"; }

}  // namespace

NamedEvent::NamedEvent(std::string base, sem_t* state, sem_t* handles, bool manualReset)
    : base_(std::move(base)), state_(state), handles_(handles), manualReset_(manualReset) {
  sem_post(handles_);
}

NamedEvent::~NamedEvent() {
  if (held_) sem_post(state_);
  int open = 0;
  // Takes back the count that the constructor added. With two handles open the first close leaves
  // 1 and the names stay; the second leaves 0 and removes them.
  if (sem_trywait(handles_) == 0 && sem_getvalue(handles_, &open) == 0 && open == 0) {
    sem_unlink(stateName(base_).c_str());
    sem_unlink(handlesName(base_).c_str());
    sem_unlink(manualName(base_).c_str());
  }
  sem_close(state_);
  sem_close(handles_);
}

std::shared_ptr<NamedEvent> NamedEvent::create(const std::string& name, bool manualReset, bool initialState, bool* created) {
  std::string base = baseName(name);
  *created = true;
  // O_EXCL lets just one caller create the state, so initialState applies to a new event only; an
  // existing one keeps its state and its own reset mode.
  sem_t* state = sem_open(stateName(base).c_str(), O_CREAT | O_EXCL, 0600, initialState ? 1u : 0u);
  if (state == SEM_FAILED && errno == EEXIST) return (*created = false, open(name));
  sem_t* handles = state == SEM_FAILED ? SEM_FAILED : sem_open(handlesName(base).c_str(), O_CREAT, 0600, 0u);
  if (handles == SEM_FAILED) {
    setLastErrorFromErrno(errno);
    if (state != SEM_FAILED) sem_close(state);
    return nullptr;
  }
  if (manualReset) {
    if (sem_t* manual = sem_open(manualName(base).c_str(), O_CREAT, 0600, 0u); manual != SEM_FAILED) sem_close(manual);
  }
  return std::shared_ptr<NamedEvent>(new NamedEvent(base, state, handles, manualReset));
}

std::shared_ptr<NamedEvent> NamedEvent::open(const std::string& name) {
  std::string base = baseName(name);
  sem_t* state = sem_open(stateName(base).c_str(), 0);
  sem_t* handles = state == SEM_FAILED ? SEM_FAILED : sem_open(handlesName(base).c_str(), 0);
  if (handles == SEM_FAILED) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    if (state != SEM_FAILED) sem_close(state);
    return nullptr;
  }
  sem_t* manual = sem_open(manualName(base).c_str(), 0);
  // Whether the marker could be opened is all that counts, so it is closed at once.
  if (manual != SEM_FAILED) sem_close(manual);
  return std::shared_ptr<NamedEvent>(new NamedEvent(base, state, handles, manual != SEM_FAILED));
}

bool NamedEvent::isSignalled() const {
  if (manualReset_) {
    int value = 0;
    return sem_getvalue(state_, &value) == 0 && value > 0;
  }
  // Once a token is held, further calls before acquire take no second one.
  if (!held_ && sem_trywait(state_) == 0) held_ = true;
  return held_;
}

void NamedEvent::acquire() {
  // A manual-reset event keeps its token; an auto-reset one keeps the token its wait took.
  held_ = false;
}

void NamedEvent::set() {
  int value = 0;
  // A held token or a count of 1 already means signalled, so setting the event twice in a row
  // leaves one token.
  if (!held_ && sem_getvalue(state_, &value) == 0 && value == 0) sem_post(state_);
}

void NamedEvent::reset() {
  // Dropping the held token also keeps the destructor from posting it back after the reset.
  held_ = false;
  while (sem_trywait(state_) == 0) {
  }
}

}  // namespace kwin32
