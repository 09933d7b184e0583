/*
 * Covers the calls that deal with the desktop shell and its files: opening documents, saving links
 * and shortcuts, editing ini files, broadcasts, file identity and folder dialogs. The fixture
 * makes a temporary folder the drive root, so c:\menu is the folder c/menu inside it. Hooks seed
 * the registry or queue an answer before a call and return what was recorded after it. Saved files
 * are compared byte for byte, because an edit must leave other lines as they were.
 */
#include <windows.h>

#include "testing/tempfolder.h"
#include "winhooks.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The unnamed stream is closed at the end of the statement, so the bytes are in the file before
// the next call reads it.
void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class Shell : public ::testing::Test {
 protected:
  TempFolder folder{"shell"};
  ScopedDriveRoot root{folder.path()};
};

TEST_F(Shell, OpeningFindsTheCommandOfTheClassAndRunsNothing) {
  // A document is resolved in two steps: the extension names a class, and the class holds the
  // command under shell\open\command. A web address skips the first step and uses the key named
  // after its scheme.
  kwin32::hooks::setRegistryValue(HKEY_CLASSES_ROOT, ".txt", "", "txtfile");
  kwin32::hooks::setRegistryValue(HKEY_CLASSES_ROOT, "txtfile\\shell\\open\\command", "", "notepad.exe %1");
  kwin32::hooks::setRegistryValue(HKEY_CLASSES_ROOT, "http\\shell\\open\\command", "", "\"browser.exe\" \"%1\"");
  // Record-only mode is off here, so an empty process list shows that ShellExecuteA itself starts
  // nothing.
  kwin32::setProcessStartsRecordOnly(false);
  kwin32::hooks::clearProcesses();
  writeFile(folder / "read me.txt", "x");
  writeFile(folder / "data.bin", "x");
  const std::string document = folder / "read me.txt";

  // ShellExecuteA reports success by a value above 32 and failure by a smaller error code, so the
  // result is compared as a number.
  auto open = [](const std::string& file) {
    return reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  };
  EXPECT_GT(open(document), 32);
  EXPECT_GT(open("http://example.invalid/a b"), 32);
  // This file exists but its extension has no class. The next one has a class but no file, and the
  // errors must tell the two apart.
  EXPECT_EQ(open(folder / "data.bin"), SE_ERR_NOASSOC);
  EXPECT_EQ(open(folder / "gone.txt"), SE_ERR_FNF);
  EXPECT_EQ(open("ftp://example.invalid/"), SE_ERR_NOASSOC);

  auto opens = kwin32::hooks::shellOpens();
  // Failed opens are recorded as well as successful ones.
  ASSERT_EQ(opens.size(), 5u);
  // The path contains a blank and the command has a bare %1, so quotes are added around it. The
  // browser command already has quotes and gets no second pair.
  EXPECT_EQ(opens[0].command, "notepad.exe \"" + document + "\"");
  EXPECT_EQ(opens[1].command, "\"browser.exe\" \"http://example.invalid/a b\"");
  EXPECT_EQ(opens[2].command, "");
  EXPECT_TRUE(kwin32::hooks::processes().empty());
}

TEST_F(Shell, ShellLinksAndInternetShortcutsAreSavedAndLoaded) {
  IShellLinkA* link = nullptr;
  // Objects can be created only after CoInitialize.
  EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, reinterpret_cast<void**>(&link)),
            CO_E_NOTINITIALIZED);
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  // A repeated CoInitialize returns S_FALSE but still counts, so it needs its own CoUninitialize.
  // The first one is balanced at the end of the test.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  CoUninitialize();
  ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, reinterpret_cast<void**>(&link)), S_OK);
  EXPECT_EQ(link->SetPath("c:\\kelo\\kelo.exe"), S_OK);
  EXPECT_EQ(link->SetArguments("-a \"b c\""), S_OK);
  EXPECT_EQ(link->SetWorkingDirectory("c:\\kelo"), S_OK);
  // The link is saved as one line of text for each field, and a line break inside a field would
  // split it.
  EXPECT_EQ(link->SetDescription("two\nlines"), E_INVALIDARG);
  EXPECT_EQ(link->SetDescription("Kelo"), S_OK);
  IPersistFile* file = nullptr;
  // The second interface belongs to the same object but holds its own reference, so both pointers
  // are released.
  ASSERT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
  WCHAR name[MAX_PATH];
  ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, "c:\\menu\\Kelo.lnk", -1, name, MAX_PATH), 0);
  EXPECT_EQ(file->Save(name, TRUE), STG_E_ACCESSDENIED);  // no folder yet
  // Save does not create folders, so they are made here before it is tried again.
  mkdir((folder.path() + "/c").c_str(), 0777);
  mkdir((folder.path() + "/c/menu").c_str(), 0777);
  EXPECT_EQ(file->Save(name, TRUE), S_OK);
  file->Release();
  link->Release();
  EXPECT_EQ(readFile(folder / "c/menu/Kelo.lnk"),
            "[KeloShellLink]\r\nPath=c:\\kelo\\kelo.exe\r\nArguments=-a \"b c\"\r\nWorkingDirectory=c:\\kelo\r\n"
            "Description=Kelo\r\n");

  // A new object is used, so the fields read below can only come from the file.
  ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
  EXPECT_EQ(file->Load(name, STGM_READ), S_OK);
  ASSERT_EQ(file->QueryInterface(IID_IShellLinkA, reinterpret_cast<void**>(&link)), S_OK);
  char text[64];
  EXPECT_EQ(link->GetArguments(text, sizeof text), S_OK);
  EXPECT_STREQ(text, "-a \"b c\"");
  // Room for 6 characters holds five and the terminator. The longer path is cut to fit and the
  // call still succeeds.
  EXPECT_EQ(link->GetPath(text, 6, nullptr, 0), S_OK);
  EXPECT_STREQ(text, "c:\\ke");
  link->Release();
  file->Release();

  IUniformResourceLocatorA* url = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_InternetShortcut, nullptr, CLSCTX_INPROC_SERVER, IID_IUniformResourceLocatorA,
                             reinterpret_cast<void**>(&url)), S_OK);
  ASSERT_EQ(url->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
  EXPECT_EQ(url->SetURL("www.example.invalid//x", IURL_SETURL_FL_GUESS_PROTOCOL), S_OK);
  ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, "c:\\menu\\Site.url", -1, name, MAX_PATH), 0);
  EXPECT_EQ(file->Save(name, TRUE), S_OK);
  EXPECT_EQ(readFile(folder / "c/menu/Site.url"), "[InternetShortcut]\r\nURL=http://www.example.invalid//x\r\n");
  ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, "c:\\menu\\Kelo.lnk", -1, name, MAX_PATH), 0);
  // The file exists but holds a shell link, which an internet shortcut refuses to load.
  EXPECT_EQ(file->Load(name, STGM_READ), E_FAIL);
  file->Release();
  url->Release();
  CoUninitialize();
}

TEST_F(Shell, ProfileWritesChangeOnlyTheirLines) {
  const std::string ini = folder / "kelo.ini";
  // The text mixes a comment, blanks around the equals sign, an empty line, a bare line feed and a
  // last line without an end. Edits elsewhere must keep these details.
  const std::string original = "; settings\r\n[Paths]\r\nRoot = c:\\kelo \r\n\r\n[Other]\nA=1";
  writeFile(ini, original);
  char text[64];
  // The blank after the value is dropped, leaving the 7 characters of c:\kelo.
  EXPECT_EQ(GetPrivateProfileStringA("paths", "ROOT", "none", text, sizeof text, ini.c_str()), 7u);
  EXPECT_STREQ(text, "c:\\kelo");
  EXPECT_EQ(GetPrivateProfileStringA("Paths", "Gone", "none", text, sizeof text, ini.c_str()), 4u);
  // With room for 4 the value is cut to three characters and a terminator, and the result is 3.
  EXPECT_EQ(GetPrivateProfileStringA("Paths", "Root", nullptr, text, 4, ini.c_str()), 3u);
  EXPECT_STREQ(text, "c:\\");
  // A null section asks for the section names. Paths and Other with one null each make 6 + 6 = 12;
  // the further null that ends the list is not counted.
  EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, "", text, sizeof text, ini.c_str()), 12u);
  EXPECT_EQ(std::string(text, 13), std::string("Paths\0Other\0\0", 13));

  ASSERT_TRUE(WritePrivateProfileStringA("Paths", "Plugins", "c:\\kelo\\plugins", ini.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("Other", "A", "2", ini.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("New", "B", "3", ini.c_str()));
  // The new key goes after the last entry of its section, before the empty line. The replaced last
  // line gains a line end, which the new section needs in order to start on a line of its own.
  EXPECT_EQ(readFile(ini), "; settings\r\n[Paths]\r\nRoot = c:\\kelo \r\nPlugins=c:\\kelo\\plugins\r\n\r\n[Other]\nA=2\r\n"
                           "[New]\r\nB=3\r\n");
  // A null key lists the keys of the section: 5 bytes for Root and 8 for Plugins, nulls included,
  // make 13.
  EXPECT_EQ(GetPrivateProfileStringA("Paths", nullptr, "", text, sizeof text, ini.c_str()), 13u);
  EXPECT_EQ(std::string(text, 14), std::string("Root\0Plugins\0\0", 14));

  // A null value removes the key, and a null key removes the whole section with its heading.
  ASSERT_TRUE(WritePrivateProfileStringA("Paths", "Plugins", nullptr, ini.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("New", nullptr, nullptr, ini.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("Other", "A", "1", ini.c_str()));
  // The edits cancel out, except that the last line keeps the line end it gained.
  EXPECT_EQ(readFile(ini), "; settings\r\n[Paths]\r\nRoot = c:\\kelo \r\n\r\n[Other]\nA=1\r\n");
  EXPECT_FALSE(WritePrivateProfileStringA("S", "K", "V", (folder / "none/x.ini").c_str()));
}

// The writer completes such a line's end instead of gluing the added line onto it.
TEST_F(Shell, ProfileLineAddedAfterALastLineEndingInALoneCarriageReturnStaysItsOwn) {
  const std::string ini = folder / "kelo.ini";
  // The added text starts with a line feed, which joins the lone carriage return into a full line
  // end. The first original is built with its length of 13, because its embedded nulls would
  // otherwise cut it short.
  const struct {
    const char* name;
    std::string original;
    std::string added;
  } cases[] = {
      {"new section", std::string("[Ke*Kel\0\0002\0\0\r", 13), "\n[Kelo]\r\nPath=c:\\kelo\r\n"},
      {"new key", "[Kelo]\r\nA=1\r", "\nPath=c:\\kelo\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(ini, c.original);
    ASSERT_TRUE(WritePrivateProfileStringA("Kelo", "Path", "c:\\kelo", ini.c_str()));
    // The old bytes must remain as an unchanged beginning of the file.
    EXPECT_EQ(readFile(ini), c.original + c.added);
    char text[64];
    EXPECT_EQ(GetPrivateProfileStringA("Kelo", "Path", "none", text, sizeof text, ini.c_str()), 7u);
    EXPECT_STREQ(text, "c:\\kelo");
  }
}

TEST_F(Shell, AProfileThatIsAFolderReadsAsEmptyAndTakesNoWrite) {
  const std::string ini = folder / "kelo.ini";
  ASSERT_EQ(mkdir(ini.c_str(), 0755), 0);
  char text[64];
  EXPECT_EQ(GetPrivateProfileStringA("Kelo", "Path", "none", text, sizeof text, ini.c_str()), 4u);
  EXPECT_STREQ(text, "none");
  EXPECT_FALSE(WritePrivateProfileStringA("Kelo", "Path", "c:\\kelo", ini.c_str()));
  // Removing a key is refused as well, although a folder holds no key to remove.
  EXPECT_FALSE(WritePrivateProfileStringA("Kelo", "Path", nullptr, ini.c_str()));
}

TEST_F(Shell, BroadcastsAreRecorded) {
  kwin32::hooks::clearBroadcasts();
  DWORD_PTR result = 7;
  // A result other than 0 means that the broadcast was delivered.
  EXPECT_NE(SendMessageTimeoutA(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>("Environment"),
                                SMTO_ABORTIFHUNG, 1000, &result), 0);
  auto sent = kwin32::hooks::broadcasts();
  ASSERT_EQ(sent.size(), 1u);
  // WM_SETTINGCHANGE and WM_WININICHANGE are two names for one message number.
  EXPECT_EQ(sent[0].message, static_cast<UINT>(WM_WININICHANGE));
  EXPECT_EQ(sent[0].text, "Environment");
  EXPECT_EQ(sent[0].timeout, 1000u);
}

TEST_F(Shell, FileIdentityComesFromTheFileSystem) {
  mkdir((folder.path() + "/c").c_str(), 0777);
  mkdir((folder.path() + "/c/dir").c_str(), 0777);
  ASSERT_EQ(symlink((folder.path() + "/c/dir").c_str(), (folder.path() + "/c/link").c_str()), 0);
  // Joins volume, file index and directory flag into one string, so that two paths can be compared
  // in one step. Access 0 is enough to ask for this information.
  auto identity = [](const char* path, DWORD flags) {
    BY_HANDLE_FILE_INFORMATION information{};
    HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string("none");
    EXPECT_TRUE(GetFileInformationByHandle(file, &information));
    CloseHandle(file);
    return std::to_string(information.dwVolumeSerialNumber) + ":" + std::to_string(information.nFileIndexLow) + ":" +
           std::to_string(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  };
  // A folder opens only with FILE_FLAG_BACKUP_SEMANTICS; without it the call fails.
  EXPECT_EQ(identity("c:\\dir", 0), "none");
  const std::string dir = identity("c:\\dir", FILE_FLAG_BACKUP_SEMANTICS);
  EXPECT_NE(dir, "none");
  // Another case of the drive letter, forward slashes and a slash at the end still lead to the
  // same folder.
  EXPECT_EQ(identity("C:/dir/", FILE_FLAG_BACKUP_SEMANTICS), dir);
  // The symbolic link is followed, so it has the identity of its target.
  EXPECT_EQ(identity("c:\\link", FILE_FLAG_BACKUP_SEMANTICS), dir);
  EXPECT_NE(identity("c:\\", FILE_FLAG_BACKUP_SEMANTICS), dir);

  char path[MAX_PATH];
  DWORD length = GetTempPathA(sizeof path, path);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(path[length - 1], '/');
  // If the buffer is too small, the result is the size needed with the terminator, one more than
  // the length returned on success.
  EXPECT_EQ(GetTempPathA(1, path), length + 1);
}

TEST_F(Shell, FolderDialogsAreRecordedAndAnsweredByScript) {
  kwin32::hooks::clearFolderDialogs();
  kwin32::hooks::queueFolderDialogAnswer(std::string("d:\\work\\scenes"));
  char name[MAX_PATH] = {};
  BROWSEINFOA info{};
  info.hwndOwner = reinterpret_cast<HWND>(0x40);
  info.pszDisplayName = name;
  info.lpszTitle = "Pick a folder";
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  // The answer comes back in two forms: the display name holds only the last part, scenes, and the
  // returned list gives the full path through SHGetPathFromIDListA. The caller owns the list and
  // frees it with CoTaskMemFree.
  LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
  ASSERT_NE(chosen, nullptr);
  EXPECT_STREQ(name, "scenes");
  char path[MAX_PATH] = {};
  EXPECT_TRUE(SHGetPathFromIDListA(chosen, path));
  EXPECT_STREQ(path, "d:\\work\\scenes");
  CoTaskMemFree(chosen);
  // Without an answer the dialog is cancelled.
  EXPECT_EQ(SHBrowseForFolderA(&info), nullptr);
  const auto dialogs = kwin32::hooks::folderDialogs();
  // The cancelled dialog is recorded too, which makes two.
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0].owner, info.hwndOwner);
  EXPECT_EQ(dialogs[0].root, nullptr);
  EXPECT_EQ(dialogs[0].flags, static_cast<UINT>(BIF_RETURNONLYFSDIRS));
  EXPECT_EQ(dialogs[0].title, "Pick a folder");
  EXPECT_FALSE(SHGetPathFromIDListA(nullptr, path));
}

}  // namespace
