/*
 * Keeps the registered procedures and a log of recent broadcasts behind one mutex. A broadcast
 * enters itself in the log and copies the matching registrations under the lock, then calls the
 * copies in order after releasing it.
 */
#include "host/notify.h"

#include "host/hosthooks.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace {

struct Registration {
  NOTIFYPROC proc;
  void *param;
  int code;
};

// The shared state sits in function-local statics, built on first use, so code that runs during
// static initialization can already register.
std::mutex &notifyMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<Registration> &registrations() {
  static std::vector<Registration> list;
  return list;
}

// Keeps the newest broadcasts only: every frame broadcasts, and a render server runs for as
// long as it is left running.
constexpr size_t broadcastLimit = 65536;

std::deque<hosthooks::Broadcast> &broadcastLog() {
  static std::deque<hosthooks::Broadcast> log;
  return log;
}

// With anyCode the code argument is ignored and the pair goes from every code it was registered
// for; the result is still 1, not the number removed.
int unregister(NOTIFYPROC proc, void *param, bool anyCode, int code) {
  std::lock_guard<std::mutex> lock(notifyMutex());
  size_t removed = std::erase_if(registrations(), [&](const Registration &r) {
    return r.proc == proc && r.param == param && (anyCode || r.code == code);
  });
  return removed > 0 ? 1 : 0;
}

} // namespace

int RegisterNotification(NOTIFYPROC proc, void *param, int code) {
  if (proc == nullptr)
    return 0;
  std::lock_guard<std::mutex> lock(notifyMutex());
  auto &list = registrations();
  bool known = std::any_of(list.begin(), list.end(), [&](const Registration &r) {
    return r.proc == proc && r.param == param && r.code == code;
  });
  if (!known)
    list.push_back({proc, param, code});
  return 1;
}

int UnRegisterNotification(NOTIFYPROC proc, void *param, int code) {
  return unregister(proc, param, false, code);
}

int UnRegisterNotification(NOTIFYPROC proc, void *param) {
  return unregister(proc, param, true, 0);
}

void BroadcastNotification(int code) { BroadcastNotification(code, nullptr); }

void BroadcastNotification(int code, void *callParam) {
  // Since a copy is walked, a procedure that an earlier one unregisters during the same broadcast
  // is still called, so its param must stay valid until the broadcast ends.
  std::vector<Registration> receivers;
  {
    std::lock_guard<std::mutex> lock(notifyMutex());
    if (broadcastLog().size() == broadcastLimit)
      broadcastLog().pop_front();
    broadcastLog().push_back({code, callParam});
    for (const Registration &r : registrations())
      if (r.code == code)
        receivers.push_back(r);
  }
  // Procedures run without the lock: they may register, unregister or broadcast themselves.
  for (const Registration &r : receivers) {
    // Built anew for each procedure, so a change one makes to the record does not reach the next.
    NotifyInfo info{code, callParam};
    r.proc(r.param, &info);
  }
}

namespace hosthooks {

std::vector<Broadcast> broadcasts() {
  std::lock_guard<std::mutex> lock(notifyMutex());
  return {broadcastLog().begin(), broadcastLog().end()};
}

// Empties the log only; registrations stay.
void clearBroadcasts() {
  std::lock_guard<std::mutex> lock(notifyMutex());
  broadcastLog().clear();
}

} // namespace hosthooks
