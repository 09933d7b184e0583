#include <windows.h>

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

struct StartedThread {
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<size_t> stackSize{0};
  std::atomic<DWORD> threadId{0};
  std::atomic<bool> afterEnd{false};
  ~StartedThread() { CloseHandle(done); }
};

void measureStack(void* argument) {
  auto* started = static_cast<StartedThread*>(argument);
  pthread_attr_t attributes;
  pthread_getattr_np(pthread_self(), &attributes);
  size_t size = 0;
  pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  started->stackSize = size;
  started->threadId = GetCurrentThreadId();
  SetEvent(started->done);
}

// The C library may hand a thread a cached stack that is larger than asked; never a smaller one.
// 32 MB is above the system default, so that size shows the request is applied.
TEST(BeginThread, RunsOnARealThreadWithAtLeastTheStackSizeAsked) {
  for (unsigned size : {0x500000u, 0x2000000u}) {
    StartedThread started;
    uintptr_t handle = _beginthread(measureStack, size, &started);
    ASSERT_NE(handle, static_cast<uintptr_t>(-1));
    ASSERT_EQ(WaitForSingleObject(started.done, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_GE(started.stackSize.load(), size);
    EXPECT_NE(started.threadId.load(), GetCurrentThreadId());
  }
}

struct Unwound {
  StartedThread* started;
  ~Unwound() { SetEvent(started->done); }
};

void endEarly(void* argument) {
  auto* started = static_cast<StartedThread*>(argument);
  Unwound guard{started};
  _endthread();
  started->afterEnd = true;
}

TEST(BeginThread, EndThreadEndsTheThreadAndUnwindsItsStack) {
  StartedThread started;
  uintptr_t handle = _beginthread(endEarly, 0, &started);
  ASSERT_NE(handle, static_cast<uintptr_t>(-1));
  ASSERT_EQ(WaitForSingleObject(started.done, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_FALSE(started.afterEnd.load());
}

void waitForGo(void* argument) { WaitForSingleObject(static_cast<HANDLE>(argument), INFINITE); }

TEST(BeginThread, HandleIsSignalledWhenTheThreadEnds) {
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = reinterpret_cast<HANDLE>(_beginthread(waitForGo, 0, go));
  EXPECT_EQ(WaitForSingleObject(thread, 20), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(go);
  // The handle is closed by the thread's end, so a wait either sees it signalled or finds it gone.
  DWORD result = WaitForSingleObject(thread, 5000);
  EXPECT_TRUE(result == WAIT_OBJECT_0 || (result == WAIT_FAILED && GetLastError() == ERROR_INVALID_HANDLE));
  CloseHandle(go);
}

TEST(BeginThread, RejectsANullFunction) {
  EXPECT_EQ(_beginthread(nullptr, 0, nullptr), static_cast<uintptr_t>(-1));
}

TEST(Tls, EachThreadSeesItsOwnValue) {
  DWORD index = TlsAlloc();
  ASSERT_NE(index, TLS_OUT_OF_INDEXES);
  int mine = 1, theirs = 2;
  EXPECT_EQ(TlsGetValue(index), nullptr);
  EXPECT_TRUE(TlsSetValue(index, &mine));
  std::atomic<void*> seenBefore{&mine}, seenAfter{nullptr};
  std::thread other([&] {
    seenBefore = TlsGetValue(index);
    TlsSetValue(index, &theirs);
    seenAfter = TlsGetValue(index);
  });
  other.join();
  EXPECT_EQ(seenBefore.load(), nullptr);
  EXPECT_EQ(seenAfter.load(), &theirs);
  EXPECT_EQ(TlsGetValue(index), &mine);
  EXPECT_TRUE(TlsFree(index));
}

TEST(GetCurrentThreadId, DiffersBetweenThreadsAndIsStable) {
  DWORD id = GetCurrentThreadId();
  EXPECT_EQ(GetCurrentThreadId(), id);
  std::atomic<DWORD> other{0};
  std::thread([&] { other = GetCurrentThreadId(); }).join();
  EXPECT_NE(other.load(), id);
  EXPECT_NE(other.load(), 0u);
}

}  // namespace

namespace {

DWORD WINAPI waitForQuit(LPVOID argument) {
  *static_cast<DWORD*>(argument) = GetCurrentThreadId();
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0)) {
  }
  return 0;
}

}  // namespace

// CreateThread tells the new thread's id at once, so a quit message can be posted to it; its
// handle is signalled at the thread's end and stays valid until closed.
TEST(Thread, CreateThreadGivesIdAndAWaitableHandle) {
  DWORD seen = 0, id = 0;
  HANDLE thread = CreateThread(nullptr, 0, waitForQuit, &seen, 0, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_TRUE(PostThreadMessageA(id, WM_QUIT, 0, 0));
  EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(seen, id);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(thread));
}
