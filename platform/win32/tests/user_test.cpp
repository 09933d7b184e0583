#include <dlfcn.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "winhooks.h"

namespace {

const char kGreeting[] = "Hello, resources";
const char kEmpty[] = "";
const BYTE kCursorGroup[] = {0, 0, 2, 0, 1, 0};
const kwin32::ModuleResource kResources[] = {
    {kwin32::resourceTypeString, 7, kGreeting, sizeof kGreeting - 1},
    {kwin32::resourceTypeString, 8, kEmpty, 0},
    {kwin32::resourceTypeGroupCursor, 187, kCursorGroup, sizeof kCursorGroup},
};

}  // namespace

// The program's own resources, found through its dlopen handle like a plug-in's.
extern "C" __attribute__((visibility("default")))
const kwin32::ModuleResourceTable kwin32ModuleResources = {3, kResources};

namespace {

HINSTANCE programInstance() { return static_cast<HINSTANCE>(dlopen(nullptr, RTLD_LAZY)); }

LRESULT CALLBACK testProc(HWND, UINT, WPARAM, LPARAM) { return 42; }

WNDCLASSEXA classRecord(HINSTANCE instance, const char* name) {
  WNDCLASSEXA record{};
  record.cbSize = sizeof record;
  record.lpfnWndProc = testProc;
  record.hInstance = instance;
  record.lpszClassName = name;
  return record;
}

struct StringCase {
  UINT id;
  int bufferMax;
  int expectedCount;
  const char* expectedText;
};

TEST(LoadStringA, CopiesBoundedText) {
  const StringCase cases[] = {
      {7, 64, 16, "Hello, resources"},
      {7, 17, 16, "Hello, resources"},
      {7, 16, 15, "Hello, resource"},
      {7, 1, 0, ""},
      {8, 64, 0, ""},        // an empty string counts as missing
      {9, 64, 0, ""},        // no such string
      {0x10007, 64, 0, ""},  // ids are 16-bit
  };
  HINSTANCE instance = programInstance();
  for (const StringCase& c : cases) {
    char buffer[64] = "garbage";
    EXPECT_EQ(LoadStringA(instance, c.id, buffer, c.bufferMax), c.expectedCount) << c.id;
    EXPECT_STREQ(buffer, c.expectedText) << c.id << " max " << c.bufferMax;
  }
}

TEST(LoadStringA, RejectsMissingBuffer) {
  char buffer[4] = "abc";
  EXPECT_EQ(LoadStringA(programInstance(), 7, nullptr, 64), 0);
  EXPECT_EQ(LoadStringA(programInstance(), 7, buffer, 0), 0);
  EXPECT_STREQ(buffer, "abc");
}

TEST(WindowClass, RegistersOncePerInstanceAndName) {
  HINSTANCE instance = programInstance();
  WNDCLASSEXA record = classRecord(instance, "KeloTestClass");
  ATOM atom = RegisterClassExA(&record);
  EXPECT_NE(atom, 0);

  WNDCLASSEXA again = classRecord(instance, "kelotestclass");
  EXPECT_EQ(RegisterClassExA(&again), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

  WNDCLASSEXA other = classRecord(nullptr, "KeloTestClass");
  EXPECT_NE(RegisterClassExA(&other), 0);
  EXPECT_TRUE(UnregisterClassA("KeloTestClass", nullptr));

  WNDCLASSEXA info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetClassInfoExA(instance, "KELOTESTCLASS", &info));
  EXPECT_EQ(info.lpfnWndProc, testProc);
  EXPECT_STREQ(info.lpszClassName, "KeloTestClass");

  EXPECT_TRUE(UnregisterClassA("KeloTestClass", instance));
  EXPECT_FALSE(UnregisterClassA("KeloTestClass", instance));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
  EXPECT_FALSE(GetClassInfoExA(instance, "KeloTestClass", &info));
}

TEST(WindowClass, RejectsIncompleteRecords) {
  WNDCLASSEXA wrongSize = classRecord(nullptr, "KeloBadClass");
  wrongSize.cbSize = 8;
  WNDCLASSEXA noName = classRecord(nullptr, nullptr);
  WNDCLASSEXA noProc = classRecord(nullptr, "KeloBadClass");
  noProc.lpfnWndProc = nullptr;
  EXPECT_EQ(RegisterClassExA(nullptr), 0);
  EXPECT_EQ(RegisterClassExA(&wrongSize), 0);
  EXPECT_EQ(RegisterClassExA(&noName), 0);
  EXPECT_EQ(RegisterClassExA(&noProc), 0);
}

TEST(Cursor, LoadsModuleAndStandardCursors) {
  HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
  EXPECT_NE(arrow, nullptr);
  EXPECT_FALSE(DestroyCursor(arrow));

  HCURSOR link = LoadCursor(programInstance(), MAKEINTRESOURCE(187));
  ASSERT_NE(link, nullptr);
  EXPECT_NE(link, arrow);
  EXPECT_TRUE(DestroyCursor(link));
  EXPECT_FALSE(DestroyCursor(link));

  EXPECT_EQ(LoadCursor(programInstance(), MAKEINTRESOURCE(188)), nullptr);
  EXPECT_EQ(LoadCursor(nullptr, MAKEINTRESOURCE(187)), nullptr);
}

TEST(Trace, RecordsCallsInOrderAndShowsThemToTheObserver) {
  kwin32::hooks::clearTracedCalls();
  std::vector<std::string> observed;
  kwin32::hooks::setTraceObserver([&](const std::string& line) { observed.push_back(line); });

  INITCOMMONCONTROLSEX init{sizeof init, 0xFFFFFFFF};
  EXPECT_TRUE(InitCommonControlsEx(&init));
  INITCOMMONCONTROLSEX wrong{4, ICC_WIN95_CLASSES};
  EXPECT_FALSE(InitCommonControlsEx(&wrong));
  HCURSOR link = LoadCursor(programInstance(), MAKEINTRESOURCE(187));
  EXPECT_TRUE(DisableThreadLibraryCalls(programInstance()));
  EXPECT_TRUE(DestroyCursor(link));
  kwin32::hooks::setTraceObserver(nullptr);

  const std::vector<std::string> expected = {
      "InitCommonControlsEx size=8 mask=0xFFFFFFFF", "InitCommonControlsEx size=4 mask=0x000000FF",
      "LoadCursorA 187", "DisableThreadLibraryCalls", "DestroyCursor 187"};
  EXPECT_EQ(kwin32::hooks::tracedCalls(), expected);
  EXPECT_EQ(observed, expected);
}

}  // namespace
