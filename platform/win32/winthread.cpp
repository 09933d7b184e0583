#include "winthread.h"

#include "winerror.h"
#include "winobject.h"

#include <future>
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

namespace {

class Thread : public kwin32::Waitable {
 public:
  bool isSignalled() const override { return ended_; }
  void markEnded() {
    ended_ = true;
    notifyWaiters();
  }

 private:
  bool ended_ = false;
};

// A thread of _beginthread runs start, one of CreateThread routine; only the first closes its
// handle at its end.
struct StartRecord {
  void (*start)(void*);
  LPTHREAD_START_ROUTINE routine;
  void* argument;
  std::shared_ptr<Thread> thread;
  HANDLE handle;
  std::promise<DWORD> id;
};

// Signals the thread object and closes its handle however the thread ends: a return from its
// function or _endthread's unwind.
struct EndGuard {
  StartRecord* record;
  ~EndGuard() {
    {
      std::lock_guard<std::mutex> lock(kwin32::waitMutex());
      record->thread->markEnded();
    }
    if (record->start) kwin32::removeHandle(record->handle, record->thread.get());
    delete record;
  }
};

void* threadMain(void* parameter) {
  auto* record = static_cast<StartRecord*>(parameter);
  EndGuard guard{record};
  record->id.set_value(GetCurrentThreadId());
  if (record->start)
    record->start(record->argument);
  else
    record->routine(record->argument);
  return nullptr;
}

size_t stackSizeFor(unsigned requested) {
  long page = sysconf(_SC_PAGESIZE);
  size_t minimum = PTHREAD_STACK_MIN;
  size_t size = requested < minimum ? minimum : requested;
  return (size + page - 1) / page * page;
}

// Starts the record's thread; the handle, or null on failure.
HANDLE startThread(StartRecord* record, size_t stackSize, DWORD* threadId) {
  auto thread = std::make_shared<Thread>();
  HANDLE handle = kwin32::insertHandle(thread);
  record->thread = thread;
  record->handle = handle;
  // Only a caller that asks for the id waits for the thread to run: on busy processors that wait
  // is a scheduling round for each thread started.
  std::future<DWORD> startedId;
  if (threadId) startedId = record->id.get_future();
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (stackSize != 0) pthread_attr_setstacksize(&attributes, stackSizeFor(static_cast<unsigned>(stackSize)));
  pthread_t id;
  int error = pthread_create(&id, &attributes, threadMain, record);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    kwin32::removeHandle(handle);
    delete record;
    kwin32::setLastErrorFromErrno(error);
    return nullptr;
  }
  if (threadId) *threadId = startedId.get();
  return handle;
}

}  // namespace

uintptr_t _beginthread(void (*start)(void*), unsigned stackSize, void* argument) {
  if (start == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<uintptr_t>(-1);
  }
  HANDLE handle = startThread(new StartRecord{start, nullptr, argument, nullptr, nullptr, {}}, stackSize, nullptr);
  return handle ? reinterpret_cast<uintptr_t>(handle) : static_cast<uintptr_t>(-1);
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE routine, LPVOID argument,
                    DWORD, LPDWORD threadId) {
  if (routine == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return startThread(new StartRecord{nullptr, routine, argument, nullptr, nullptr, {}}, stackSize, threadId);
}

void _endthread() { pthread_exit(nullptr); }

DWORD GetCurrentThreadId() {
  static thread_local DWORD id = static_cast<DWORD>(gettid());
  return id;
}

DWORD TlsAlloc() {
  pthread_key_t key;
  int error = pthread_key_create(&key, nullptr);
  if (error != 0) {
    kwin32::setLastErrorFromErrno(error);
    return TLS_OUT_OF_INDEXES;
  }
  return static_cast<DWORD>(key);
}

LPVOID TlsGetValue(DWORD index) {
  SetLastError(ERROR_SUCCESS);
  return pthread_getspecific(static_cast<pthread_key_t>(index));
}

BOOL TlsSetValue(DWORD index, LPVOID value) {
  if (pthread_setspecific(static_cast<pthread_key_t>(index), value) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

BOOL TlsFree(DWORD index) {
  if (pthread_key_delete(static_cast<pthread_key_t>(index)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
