/*
 * Checks calls whose effect is recorded for the tests instead of shown to a user: clipboard text,
 * program starts, shell opens and common dialogs. The records and queued answers live behind the
 * hooks and outlast a single call, so the process and dialog tests clear them first. Dialog
 * answers are queued before the calls and used up in order, and a dialog without an answer returns
 * FALSE.
 */
#include <windows.h>

#include "winhooks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A movable block has an address only while it is locked, so the copy sits between lock and
// unlock. The extra byte is the terminator. The caller receives the block and must hand it on or
// free it.
HGLOBAL movableText(const char* text) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, std::strlen(text) + 1);
  std::memcpy(GlobalLock(block), text, std::strlen(text) + 1);
  GlobalUnlock(block);
  return block;
}

TEST(Clipboard, TextFromAMovableBlockIsRecorded) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 4);
  EXPECT_EQ(SetClipboardData(CF_TEXT, fixed), nullptr);
  // The refused block still belongs to the test. The accepted one below is not freed, since the
  // clipboard owns it from then on.
  GlobalFree(fixed);
  HGLOBAL block = movableText("a\tb\r\n");
  EXPECT_EQ(SetClipboardData(CF_TEXT, block), block);
  // The clipboard is still open, so a second open must fail.
  EXPECT_FALSE(OpenClipboard(nullptr));
  ASSERT_TRUE(CloseClipboard());
  EXPECT_EQ(kwin32::hooks::clipboardText(), std::optional<std::string>("a\tb\r\n"));

  kwin32::hooks::setClipboardOpenFails(true);
  EXPECT_FALSE(OpenClipboard(nullptr));
  kwin32::hooks::setClipboardOpenFails(false);
  // The failed open left the clipboard closed, and emptying needs it open.
  EXPECT_FALSE(EmptyClipboard());
}

TEST(Processes, StartsAndOpensAreRecordedAndNothingRunsInRecordOnlyMode) {
  kwin32::hooks::clearProcesses();
  kwin32::setProcessStartsRecordOnly(true);
  char command[] = "viewer.exe http://example.invalid/";
  STARTUPINFOA startup{};
  PROCESS_INFORMATION information{};
  DWORD flags = CREATE_DEFAULT_ERROR_MODE | CREATE_NEW_PROCESS_GROUP | NORMAL_PRIORITY_CLASS | CREATE_NEW_CONSOLE;
  ASSERT_TRUE(CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup, &information));
  // Nothing was started, so the handle is signalled from the beginning and a wait of 0 succeeds.
  EXPECT_EQ(WaitForSingleObject(information.hProcess, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(CloseHandle(information.hProcess));
  EXPECT_TRUE(CloseHandle(information.hThread));
  ShellExecuteA(nullptr, "open", "notes.txt", nullptr, nullptr, SW_SHOWNORMAL);
  auto started = kwin32::hooks::processes();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].commandLine, command);
  EXPECT_EQ(started[0].creationFlags, flags);
  ASSERT_EQ(kwin32::hooks::shellOpens().size(), 1u);
  EXPECT_EQ(kwin32::hooks::shellOpens()[0].file, "notes.txt");
  kwin32::setProcessStartsRecordOnly(false);

  wchar_t wide[4];
  // A length of -1 includes the terminator: three characters and a null fill the four places
  // exactly. "long" needs five and gives 0.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, "\xe9t\xe9", -1, wide, 4), 4);
  EXPECT_EQ(wide[0], 0xE9);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, "long", -1, wide, 4), 0);
}

TEST(CommonDialogs, FileAndFontDialogsAreAnsweredByScriptAndRecorded) {
  kwin32::hooks::clearCommonDialogs();
  // Twelve bytes just hold the 11 characters of c:\gi.klmap and the terminator; the second queued
  // answer is longer and must fail.
  char name[12] = "start";
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.lpstrFilter = "Irradiance map (*.klmap)\0*.klmap\0All files(*.*)\0*.*\0";
  dialog.lpstrFile = name;
  dialog.nMaxFile = sizeof name;
  dialog.lpstrTitle = "Choose irradiance map file";
  dialog.lpstrDefExt = "klmap";
  dialog.Flags = OFN_FILEMUSTEXIST;
  kwin32::hooks::queueFileDialogAnswer(std::string("c:\\gi.klmap"));
  kwin32::hooks::queueFileDialogAnswer(std::string("c:\\far\\too\\long.klmap"));
  kwin32::hooks::queueFileDialogAnswer(std::nullopt);
  ASSERT_TRUE(GetOpenFileNameA(&dialog));
  EXPECT_STREQ(name, "c:\\gi.klmap");
  // The file name starts after the three characters of c:\.
  EXPECT_EQ(dialog.nFileOffset, 3);
  EXPECT_FALSE(GetSaveFileNameA(&dialog));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
  // The answer that did not fit was used up. This call takes the queued cancel, and the next one
  // finds the queue empty.
  EXPECT_FALSE(GetSaveFileNameA(&dialog));
  EXPECT_FALSE(GetOpenFileNameA(&dialog));
  auto records = kwin32::hooks::fileDialogs();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].title, "Choose irradiance map file");
  EXPECT_EQ(records[0].initialName, "start");
  EXPECT_EQ(records[0].defaultExtension, "klmap");
  EXPECT_EQ(records[0].flags, static_cast<DWORD>(OFN_FILEMUSTEXIST));
  // The filter text is a list of description and pattern pairs, each part ended by a null and the
  // list by one more. Its four parts make two pairs.
  ASSERT_EQ(records[0].filters.size(), 2u);
  EXPECT_EQ(records[0].filters[1], std::make_pair(std::string("All files(*.*)"), std::string("*.*")));
  EXPECT_TRUE(records[1].save);

  LOGFONTA font{};
  font.lfHeight = -11;
  LOGFONTA chosen{};
  chosen.lfHeight = -16;
  std::strcpy(chosen.lfFaceName, "Courier");
  kwin32::hooks::queueFontDialogAnswer(chosen);
  CHOOSEFONTA choose{};
  choose.lStructSize = sizeof choose;
  choose.lpLogFont = &font;
  choose.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT;
  ASSERT_TRUE(ChooseFontA(&choose));
  EXPECT_STREQ(font.lfFaceName, "Courier");
  // The size is in tenths of a point: a height of 16 pixels at 96 pixels per inch is 16 * 72 / 96
  // = 12 points, so 120.
  EXPECT_EQ(choose.iPointSize, 120);
  // The record keeps the font the dialog was opened with, although the caller's structure now
  // holds the answer.
  EXPECT_EQ(kwin32::hooks::fontDialogs().at(0).lfHeight, -11);
  EXPECT_FALSE(ChooseFontA(&choose));
}

}  // namespace
