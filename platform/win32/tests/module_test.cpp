/*
 * Checks module look-ups against a test library that the tests load themselves with dlopen. The
 * expected module handle is the dlopen pointer itself, so both calls must agree on one value. The
 * first two tests pair their dlopen with one dlclose, because the first test expects the library
 * to be unloaded when it starts. The last test needs no library and asks for the path of the
 * running program.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

const std::string modulePath = KELO_TEST_MODULE;

// TestExport(int) under the decorated name this platform's compiler gives it.
constexpr const char* decoratedExport = "_Z10TestExporti";

TEST(GetModuleHandleA, FindsOnlyModulesLoadedAlreadyWithoutLoadingOrHoldingThem) {
  // Clearing the error first proves that the code read below was set by the failed look-up.
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleA("TestModule.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  // The failed look-up loaded nothing.
  EXPECT_EQ(dlopen(modulePath.c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr);

  void* loaded = dlopen(modulePath.c_str(), RTLD_LAZY);
  ASSERT_NE(loaded, nullptr);
  // Case is ignored, and the ending may be .dll, .so or left out.
  for (const char* name : {"TestModule.dll", "testmodule.DLL", "TestModule", "TestModule.so"})
    EXPECT_EQ(GetModuleHandleA(name), static_cast<HMODULE>(loaded)) << name;
  // Another ending, a mere prefix, an empty name and a doubled ending must all miss.
  for (const char* name : {"TestModule.exe", "Test", "", "TestModule.dll.so"})
    EXPECT_EQ(GetModuleHandleA(name), nullptr) << name;
  EXPECT_EQ(GetModuleHandleA(nullptr), nullptr);

  // The look-ups took no load count: one close unloads the module.
  dlclose(loaded);
  EXPECT_EQ(GetModuleHandleA("TestModule.dll"), nullptr);
}

TEST(GetProcAddress, FindsExportsByTheirDecoratedNames) {
  void* loaded = dlopen(modulePath.c_str(), RTLD_LAZY);
  ASSERT_NE(loaded, nullptr);
  HMODULE module = GetModuleHandleA("TestModule.dll");
  FARPROC found = GetProcAddress(module, decoratedExport);
  ASSERT_NE(found, nullptr);
  // Through the generic function type, as callers of the platform cast it.
  EXPECT_EQ(reinterpret_cast<int (*)(int)>(reinterpret_cast<void (*)()>(found))(41), 42);
  SetLastError(0);
  // The undecorated name is not found, although the function itself is exported.
  EXPECT_EQ(GetProcAddress(module, "TestExport"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(GetProcAddress(module, nullptr), nullptr);
  dlclose(loaded);
}

}  // namespace

TEST(Module, FileNameOfTheMainProgramIsCutNeverOverrun) {
  char full[4096] = {};
  const DWORD length = GetModuleFileNameA(nullptr, full, sizeof(full));
  ASSERT_GT(length, 0u);
  EXPECT_EQ(std::filesystem::canonical("/proc/self/exe").string(), full);
  char small[8];
  std::memset(small, 'x', sizeof(small));
  // A size of 5 leaves room for four characters and the terminator. A cut name returns the size
  // given, 5, rather than the 4 characters stored.
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, 5), 5u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::string(small, 4), std::string(full, 4));
  EXPECT_EQ(small[4], '\0');
  // The fill byte just past the stated size must survive.
  EXPECT_EQ(small[5], 'x');
  EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(1), full, sizeof(full)), 0u);
}
