/*
 * Checks the user-interface calls: strings, cursors, dialogs and bitmaps loaded from resources,
 * window class registration, and the trace of calls. The test program exports a resource table of
 * its own, and programInstance() supplies the handle through which the loaders find it. The table
 * holds good entries beside shortened ones, so both success and refusal can be tested by id.
 * Dialogs run without a user: a script hooked to a resource id does the clicking, and the dialog
 * procedure turns the final state into a result that the test can compare.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "templatewriter.h"
#include "winhooks.h"
#include "winuseraction.h"

namespace {

const char kGreeting[] = "Hello, resources";
const char kEmpty[] = "";
const BYTE kCursorGroup[] = {0, 0, 2, 0, 1, 0};

// A dialog with a sorted list, a check box and the two buttons, and the same cut short.
const std::vector<BYTE> kDialog = kwin32::testing::writeTemplate(
    false, "Missing files",
    {{WS_VISIBLE | BS_DEFPUSHBUTTON, 194, 165, 55, 14, IDOK, 0x0080, "", "Continue"},
     {WS_VISIBLE, 260, 165, 55, 14, IDCANCEL, 0x0080, "", "Cancel render"},
     {WS_VISIBLE | LBS_SORT | LBS_USETABSTOPS, 3, 12, 529, 147, 1064, 0x0083, "", ""},
     {WS_VISIBLE | BS_AUTOCHECKBOX, 3, 168, 152, 9, 1066, 0x0080, "", "Check for missing files in the future"}});
// Loses its last three bytes, so the last item ends too early and the template must be refused as
// a whole.
const std::vector<BYTE> kCutDialog(kDialog.begin(), kDialog.end() - 3);

// A 2 x 2 bottom-up 24-bit bitmap: rows of 8 bytes (6 of pixels, 2 of padding).
const BYTE kBitmap[] = {40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0,
                        0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4,  5, 6, 0, 0,
                        7,  8, 9, 10, 11, 12, 0, 0};
// Each row gives type, id, data and size. The table must come after kDialog and kCutDialog, which
// are built at start-up, because it takes their data pointers and sizes. The exported table below
// states the number of rows separately, so adding a row means changing that 7 as well. Id 173 is
// the bitmap of 172 declared one byte short.
const kwin32::ModuleResource kResources[] = {
    {kwin32::resourceTypeString, 7, kGreeting, sizeof kGreeting - 1},
    {kwin32::resourceTypeString, 8, kEmpty, 0},
    {kwin32::resourceTypeGroupCursor, 187, kCursorGroup, sizeof kCursorGroup},
    {kwin32::resourceTypeDialog, 1023, kDialog.data(), static_cast<DWORD>(kDialog.size())},
    {kwin32::resourceTypeDialog, 1024, kCutDialog.data(), static_cast<DWORD>(kCutDialog.size())},
    {kwin32::resourceTypeBitmap, 172, kBitmap, sizeof kBitmap},
    {kwin32::resourceTypeBitmap, 173, kBitmap, sizeof kBitmap - 1},
};

}  // namespace

// The program's own resources, found through its dlopen handle like a plug-in's.
extern "C" __attribute__((visibility("default")))
const kwin32::ModuleResourceTable kwin32ModuleResources = {7, kResources};

namespace {

// A null name gives the handle of the main program. Repeated calls return the same handle, so a
// class registered with one result is found with the next.
HINSTANCE programInstance() { return static_cast<HINSTANCE>(dlopen(nullptr, RTLD_LAZY)); }

LRESULT CALLBACK testProc(HWND, UINT, WPARAM, LPARAM) { return 42; }

// Returns a record that is complete enough to register; the rejection test starts from it and
// spoils one field at a time. The name is kept as a pointer, so it must outlive the record.
WNDCLASSEXA classRecord(HINSTANCE instance, const char* name) {
  WNDCLASSEXA record{};
  record.cbSize = sizeof record;
  record.lpfnWndProc = testProc;
  record.hInstance = instance;
  record.lpszClassName = name;
  return record;
}

// bufferMax includes the terminating null and expectedCount does not: the 16 characters of the
// greeting need 17, and with 16 just 15 are copied.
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
    // Filled beforehand, so an empty result shows that the call wrote the terminator even when it
    // found no string.
    char buffer[64] = "garbage";
    EXPECT_EQ(LoadStringA(instance, c.id, buffer, c.bufferMax), c.expectedCount) << c.id;
    EXPECT_STREQ(buffer, c.expectedText) << c.id << " max " << c.bufferMax;
  }
}

TEST(LoadStringA, RejectsMissingBuffer) {
  char buffer[4] = "abc";
  EXPECT_EQ(LoadStringA(programInstance(), 7, nullptr, 64), 0);
  // With no room even for a terminator the call must leave the buffer alone, unlike a missing
  // string, which empties it.
  EXPECT_EQ(LoadStringA(programInstance(), 7, buffer, 0), 0);
  EXPECT_STREQ(buffer, "abc");
}

TEST(WindowClass, RegistersOncePerInstanceAndName) {
  HINSTANCE instance = programInstance();
  WNDCLASSEXA record = classRecord(instance, "KeloTestClass");
  ATOM atom = RegisterClassExA(&record);
  EXPECT_NE(atom, 0);

  // Differs from the first name in case alone, which makes it the same class.
  WNDCLASSEXA again = classRecord(instance, "kelotestclass");
  EXPECT_EQ(RegisterClassExA(&again), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

  // The same name under another instance, here null, is a separate class and registers without a
  // clash.
  WNDCLASSEXA other = classRecord(nullptr, "KeloTestClass");
  EXPECT_NE(RegisterClassExA(&other), 0);
  // Removing the null instance's class must leave the program's own, which the look-up below still
  // finds.
  EXPECT_TRUE(UnregisterClassA("KeloTestClass", nullptr));

  WNDCLASSEXA info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetClassInfoExA(instance, "KELOTESTCLASS", &info));
  EXPECT_EQ(info.lpfnWndProc, testProc);
  // The look-up ignores case but gives the name back as it was registered.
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
  // Standard cursors are shared by the system, so destroying one is refused; the module's cursor
  // below can be destroyed, but just once.
  EXPECT_FALSE(DestroyCursor(arrow));

  HCURSOR link = LoadCursor(programInstance(), MAKEINTRESOURCE(187));
  ASSERT_NE(link, nullptr);
  EXPECT_NE(link, arrow);
  EXPECT_TRUE(DestroyCursor(link));
  EXPECT_FALSE(DestroyCursor(link));

  EXPECT_EQ(LoadCursor(programInstance(), MAKEINTRESOURCE(188)), nullptr);
  // Id 187 belongs to the program's table, and a null instance searches the standard cursors
  // instead.
  EXPECT_EQ(LoadCursor(nullptr, MAKEINTRESOURCE(187)), nullptr);
}

TEST(Trace, RecordsCallsInOrderAndShowsThemToTheObserver) {
  // Earlier calls may have left entries in the trace, and the comparison below needs the exact
  // list.
  kwin32::hooks::clearTracedCalls();
  std::vector<std::string> observed;
  kwin32::hooks::setTraceObserver([&](const std::string& line) { observed.push_back(line); });

  INITCOMMONCONTROLSEX init{sizeof init, 0xFFFFFFFF};
  EXPECT_TRUE(InitCommonControlsEx(&init));
  // A size of 4 is wrong for this structure. The call fails but is still traced, with the values
  // it was given.
  INITCOMMONCONTROLSEX wrong{4, ICC_WIN95_CLASSES};
  EXPECT_FALSE(InitCommonControlsEx(&wrong));
  HCURSOR link = LoadCursor(programInstance(), MAKEINTRESOURCE(187));
  EXPECT_TRUE(DisableThreadLibraryCalls(programInstance()));
  EXPECT_TRUE(DestroyCursor(link));
  // The observer refers to the local vector, so it must be removed before the test ends.
  kwin32::hooks::setTraceObserver(nullptr);

  const std::vector<std::string> expected = {
      "InitCommonControlsEx size=8 mask=0xFFFFFFFF", "InitCommonControlsEx size=4 mask=0x000000FF",
      "LoadCursorA 187", "DisableThreadLibraryCalls", "DestroyCursor 187"};
  EXPECT_EQ(kwin32::hooks::tracedCalls(), expected);
  EXPECT_EQ(observed, expected);
}

}  // namespace

namespace {

// The starting state of the check box comes in through lParam. The result tells both the button
// and the box: its id alone when the box is clear, or the id plus 10 when it is checked, so IDOK
// gives 1 or 11.
INT_PTR CALLBACK missingFilesProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    CheckDlgButton(dialog, 1066, static_cast<UINT>(lParam));
    SendDlgItemMessageA(dialog, 1064, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Box01\tc:\\maps\\brick.png"));
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dialog, IsDlgButtonChecked(dialog, 1066) ? LOWORD(wParam) + 10 : LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

TEST(ModuleDialogs, ResourceDialogRunsItsScriptAndTruncatedOnesAreRefused) {
  kwin32::hooks::clearDialogs();
  // The box starts checked because 1 is passed in. The script's first click clears it, so OK ends
  // the dialog with plain IDOK; a click without effect would give IDOK + 10.
  kwin32::hooks::setDialogScript(1023, [](HWND dialog) {
    kwin32::user::click(GetDlgItem(dialog, 1066));
    kwin32::user::click(GetDlgItem(dialog, IDOK));
  });
  HINSTANCE program = programInstance();
  EXPECT_EQ(DialogBoxParamA(program, MAKEINTRESOURCEA(1023), nullptr, missingFilesProcedure, 1), IDOK);
  // The cut template and the id that does not exist both give -1, and neither leaves a record,
  // which is why two are counted below.
  EXPECT_EQ(DialogBoxParamA(program, MAKEINTRESOURCEA(1024), nullptr, missingFilesProcedure, 1), -1);
  EXPECT_EQ(DialogBoxParamA(program, MAKEINTRESOURCEA(1025), nullptr, missingFilesProcedure, 1), -1);
  kwin32::hooks::clearDialogScripts();
  // With no script left the dialog ends as cancelled. The box starts clear this time, so nothing
  // is added to IDCANCEL.
  EXPECT_EQ(DialogBoxParamA(program, MAKEINTRESOURCEA(1023), nullptr, missingFilesProcedure, 0), IDCANCEL);
  auto records = kwin32::hooks::dialogs();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].resourceId, 1023);
  EXPECT_EQ(records[0].caption, "Missing files");
  EXPECT_FALSE(records[1].scripted);
}

TEST(ModuleBitmaps, LoadedBitmapsDescribeThemselvesAndShortOnesAreRefused) {
  HINSTANCE program = programInstance();
  HBITMAP bitmap = LoadBitmapA(program, MAKEINTRESOURCEA(172));
  ASSERT_NE(bitmap, nullptr);
  BITMAP description;
  ASSERT_EQ(GetObjectA(bitmap, sizeof description, &description), static_cast<int>(sizeof description));
  EXPECT_EQ(description.bmWidth, 2);
  EXPECT_EQ(description.bmHeight, 2);
  // Bottom-up rows: the resource's first row is the image's bottom row.
  HDC source = CreateCompatibleDC(nullptr);
  SelectObject(source, bitmap);
  BITMAPINFO info{};
  // The negative height makes the copy top-down, and 32 bits a pixel makes its rows 8 bytes long,
  // so the bottom row starts at byte 8.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, -2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP copy = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC target = CreateCompatibleDC(nullptr);
  SelectObject(target, copy);
  ASSERT_TRUE(BitBlt(target, 0, 0, 2, 2, source, 0, 0, SRCCOPY));
  const auto* pixels = static_cast<const BYTE*>(bits);
  // The second row in the resource, which starts with 7, is the top one. The bottom row starts
  // with 1, 2, 3 as blue, green and red, so its red is 3.
  EXPECT_EQ(pixels[0], 7);      // top-left blue
  EXPECT_EQ(pixels[8 + 2], 3);  // bottom-left red
  // The contexts go first, because a bitmap should not be deleted while it is selected into one.
  // The pixels belong to the copy and must be read before it is deleted.
  DeleteDC(source);
  DeleteDC(target);
  DeleteObject(bitmap);
  DeleteObject(copy);
  EXPECT_EQ(LoadBitmapA(program, MAKEINTRESOURCEA(173)), nullptr);
}

}  // namespace
