/*
 * Checks the engine's dealings with the system: uninstall entries in the registry, starting,
 * finding and waiting for programs, temporary files and folder comparison. Tests that need a
 * product's data go through the fixture's run, which builds an engine from the current settings
 * and does the work inside its wizard. The others mostly call the fixture's own engine, built with
 * default settings. Where waiting matters, elapsed time is measured with a steady clock.
 */
#include "installer/wininstallengine.h"

#include "enginerun.h"

#include <windows.h>

#include "testing/childprogram.h"
#include "winhooks.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr const char* uninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

std::string registryText(HKEY hive, const std::string& key, const char* name) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(hive, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return "<no key>";
  char text[1024];
  DWORD size = sizeof text;
  LSTATUS status = RegQueryValueExA(opened, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &size);
  RegCloseKey(opened);
  return status == ERROR_SUCCESS ? std::string(text) : "<none>";
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class Platform : public ::testing::Test {
 protected:
  // Program starts have to be real here, because the tests wait for child processes and read the
  // files they write.
  void SetUp() override { kwin32::setProcessStartsRecordOnly(false); }
  // Runs a new engine on a description of product and does work with it inside its wizard.
  void run(const std::string& product, const std::function<void(WinInstallEngine&)>& work) {
    // The engine is built from the settings as they are now, so a test must change them before it
    // calls run.
    WinInstallEngine running(settings);
    ASSERT_EQ(runInstaller(running, wizard, scratch, productDescription(product, ""), [&] { work(running); }), 0);
  }
  void storeUninstallString(const std::string& product, const std::string& command) {
    kwin32::hooks::setRegistryValue(HKEY_LOCAL_MACHINE, std::string(uninstallKey) + "\\" + product, "UninstallString", command);
  }

  // Members are initialised in the order they are declared, so settings has to stay ahead of the
  // engine built from it.
  InstallerScratch scratch{"installer-platform"};
  WinInstallEngine::Settings settings;
  WinInstallEngine engine{settings};
  RecordingWizard wizard;
};

TEST_F(Platform, TheUninstallEntryIsReadBackByAnotherProcess) {
  run("Kelo \"3\"", [&](WinInstallEngine& engine) {
    EXPECT_FALSE(engine.isPreviousVersionInstalled());
    std::string program, arguments;
    ASSERT_TRUE(engine.buildUninstallCommand(&program, &arguments));
    EXPECT_EQ(program, "\"c:\\kelo\\uninstall.exe\"");
    // Quotation marks inside the product name would end the quoted argument early, so the command
    // carries the character \xAC in their place. The registry key and DisplayName keep the real
    // quotation marks.
    EXPECT_EQ(arguments, "-uninstall=\"c:\\kelo\\install.log\" -uninstallApp=\"Kelo \xAC\"3\xAC\"\"");
    ASSERT_TRUE(engine.writeUninstallEntry());
    EXPECT_TRUE(engine.isPreviousVersionInstalled());
  });
  const std::string key = std::string(uninstallKey) + "\\Kelo \"3\"";
  // A forked child reads the entry, which shows that it reached storage other processes can see. A
  // failed expectation in the child would not count in the parent, so the outcome travels as the
  // exit status.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool same = registryText(HKEY_LOCAL_MACHINE, key, "DisplayName") == "Kelo \"3\"" &&
                registryText(HKEY_LOCAL_MACHINE, key, "DisplayVersion") == "3.1.4" &&
                registryText(HKEY_LOCAL_MACHINE, key, "HelpLink") == "https://kelo.invalid/" &&
                registryText(HKEY_LOCAL_MACHINE, key, "Publisher") == "Tanzo Group Ltd" &&
                registryText(HKEY_LOCAL_MACHINE, key, "UninstallString") ==
                    "\"c:\\kelo\\uninstall.exe\" -uninstall=\"c:\\kelo\\install.log\" -uninstallApp=\"Kelo \xAC\"3\xAC\"\"";
    // Leaves at once, so the child neither goes on with the remaining tests nor runs the parent's
    // exit handlers.
    _exit(same ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Platform, NamesThatNameAnotherKeyAndCommandsTooLongAreRefused) {
  // An empty name would stand for the Uninstall key itself, and a backslash would lead to a key
  // below another product's.
  for (const std::string product : {"", "Kelo\\Other"}) {
    run(product, [&](WinInstallEngine& engine) {
      EXPECT_FALSE(engine.writeUninstallEntry());
      EXPECT_FALSE(engine.isPreviousVersionInstalled());
    });
  }
  // Starts the length check from an empty registry, so the "<no key>" at the end proves that the
  // refused entry left nothing behind.
  kwin32::hooks::deleteRegistryKey(HKEY_LOCAL_MACHINE, "Software");
  run("Kelo", [&](WinInstallEngine& engine) {
    // The folder has 233 characters and appears twice, in the program's path and in the journal's.
    // Program and arguments together would come to 529 characters with the space between them.
    engine.setVariable("dir", ("c:\\" + std::string(230, 'd')).c_str());
    std::string program, arguments;
    EXPECT_FALSE(engine.buildUninstallCommand(&program, &arguments));
    EXPECT_FALSE(engine.writeUninstallEntry());
  });
  EXPECT_EQ(registryText(HKEY_LOCAL_MACHINE, std::string(uninstallKey) + "\\Kelo", "DisplayName"), "<no key>");
}

TEST_F(Platform, APreviousUninstallerThatCannotStartAnswersAtOnce) {
  run("Kelo", [&](WinInstallEngine& engine) {
    // There is no entry yet, so there is nothing to start. The second call finds an entry whose
    // program is missing, and must fail without using up the two seconds allowed for a start
    // signal.
    EXPECT_FALSE(engine.runPreviousUninstaller());
    storeUninstallString("Kelo", "\"c:\\no\\uninstall.exe\" -uninstall=x");
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(engine.runPreviousUninstaller());
    EXPECT_LT(secondsSince(start), 1.0);
  });
}

TEST_F(Platform, APreviousUninstallerIsGivenTwoSecondsToStartThenWaitedForUntilItEnds) {
  const std::string silentLine = scratch.path("silent.txt");
  const std::string signalLine = scratch.path("signal.txt");
  settings.gui = false;
  run("Kelo", [&](WinInstallEngine& console) {
    // This child gets no event names and so signals nothing. The engine waits out the two seconds
    // and still reports success; the bound of 1.9 leaves a little room for timer error.
    storeUninstallString("Kelo", "\"" + std::string(KELO_TEST_CHILD) + "\" signal 0 " + silentLine);
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(console.runPreviousUninstaller());
    EXPECT_GE(secondsSince(start), 1.9);
    // The stored command reaches the child unchanged, with " -gui=0" added because the settings
    // turn the window off.
    EXPECT_EQ(InstallerScratch::readFile(silentLine),
              "\"" + std::string(KELO_TEST_CHILD) + "\" signal 0 " + silentLine + " -gui=0");

    // Start after 1.2 s, within the two seconds; the end 1.2 s later is waited for.
    storeUninstallString("Kelo", "\"" + std::string(KELO_TEST_CHILD) + "\" signal 1200 " + signalLine +
                                     " KeloUninstallerStart KeloUninstallerEnd");
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(console.runPreviousUninstaller());
    // The start comes at 1.2 s and the end at 2.4 s. Returning when the two seconds are over, or
    // at the start signal, would fall short of 2.3.
    EXPECT_GE(secondsSince(start), 2.3);

    // No room left for " -gui=0".
    storeUninstallString("Kelo", "\"" + std::string(KELO_TEST_CHILD) + "\" " + std::string(505 - std::strlen(KELO_TEST_CHILD), 'x'));
    // The stored command is 508 characters long whatever the child's path, and the seven of "
    // -gui=0" would make it 515. It is refused before anything is waited for.
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(console.runPreviousUninstaller());
    EXPECT_LT(secondsSince(start), 1.0);
  });
}

TEST_F(Platform, ARunningProgramIsFoundByItsNameInAnyLetterCase) {
  const UniqueChildProgram program(KELO_TEST_CHILD);
  std::string name = program.name();
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The child sleeps for 700 ms, long enough to be found while it runs. Waiting on its handle
  // before the last check makes sure that it has ended.
  const char* argv[] = {"child", "sleep", "700", nullptr};
  HANDLE child = reinterpret_cast<HANDLE>(_spawnv(_P_NOWAIT, program.path().c_str(), argv));
  ASSERT_NE(child, reinterpret_cast<HANDLE>(-1));
  EXPECT_TRUE(engine.isProcessRunning(name.c_str()));
  EXPECT_FALSE(engine.isProcessRunning("no-such-program"));
  ASSERT_EQ(WaitForSingleObject(child, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(child);
  EXPECT_FALSE(engine.isProcessRunning(name.c_str()));
}

TEST_F(Platform, ProgramsStartWithTheirArgumentsAsWordsAndDocumentsOpenThroughTheShell) {
  const std::string out = scratch.path("line.txt");
  EXPECT_EQ(engine.runOrOpen(KELO_TEST_CHILD, 0, {"line", out, "a \"b\" c"}), 1);
  // The call returns without waiting for the child, so its file is polled for up to five seconds,
  // 500 times 10 ms.
  for (int i = 0; i < 500 && InstallerScratch::readFile(out).empty(); ++i) Sleep(10);
  // The third argument holds spaces and quotation marks. It is quoted as a whole and its inner
  // marks are escaped, so the child sees it as one word.
  EXPECT_EQ(InstallerScratch::readFile(out), std::string(KELO_TEST_CHILD) + " line " + out + " \"a \\\"b\\\" c\"");
  EXPECT_EQ(engine.runOrOpen("c:\\no\\program.exe", 0, {}), 0);

  // A handler is registered for https but none for text files, so the address opens and the
  // document gives 0. Both attempts are recorded, hence the two shell opens.
  kwin32::hooks::setRegistryValue(HKEY_CLASSES_ROOT, "https\\shell\\open\\command", "", "browser.exe \"%1\"");
  kwin32::hooks::clearProcesses();
  EXPECT_EQ(engine.runOrOpen("https://kelo.invalid/", 1, {}), 1);
  EXPECT_EQ(engine.runOrOpen("c:\\kelo\\readme.txt", 1, {}), 0);
  ASSERT_EQ(kwin32::hooks::shellOpens().size(), 2u);
  EXPECT_EQ(kwin32::hooks::shellOpens()[0].command, "browser.exe \"https://kelo.invalid/\"");
}

TEST_F(Platform, ConfigurationPathAndTemporaryFiles) {
  char path[512];
  EXPECT_EQ(engine.getConfigPath(path, sizeof path), 0);
  EXPECT_STREQ(path, "");
  settings.configFile = "c:\\kelo\\config.xml";
  WinInstallEngine configured(settings);
  // Eight bytes hold the seven characters of "c:\kelo" and the terminator. The result 1 reports
  // the cut, where 0 means that the path fitted.
  EXPECT_EQ(configured.getConfigPath(path, 8), 1);
  EXPECT_STREQ(path, "c:\\kelo");

  char first[512], second[512];
  ASSERT_EQ(engine.makeTempFileName(first, sizeof first), 0);
  ASSERT_EQ(engine.makeTempFileName(second, sizeof second), 0);
  const std::string firstName = std::filesystem::path(first).filename();
  // Searching backwards from position 0 can match at the beginning alone, so this is a test for
  // the prefix.
  EXPECT_EQ(firstName.rfind("klinstall", 0), 0u);
  EXPECT_STRNE(first, second);
  // The files exist once their names are returned, which keeps the second call from choosing the
  // first name again. The test has to remove them itself.
  EXPECT_TRUE(std::filesystem::is_regular_file(first));
  EXPECT_TRUE(std::filesystem::is_regular_file(second));
  std::filesystem::remove(first);
  std::filesystem::remove(second);
  EXPECT_EQ(engine.makeTempFileName(first, 8), -1);
}

TEST_F(Platform, FoldersCompareByIdentityAndNothingIsCreated) {
  std::filesystem::create_directories(scratch.drivePath("c/kelo/bin"));
  std::filesystem::create_symlink(scratch.drivePath("c/kelo"), scratch.drivePath("c/link"));
  // The folder is made read-only, so a comparison that had to create a file in it would fail for
  // an ordinary user.
  chmod(scratch.drivePath("c/kelo").c_str(), 0555);
  EXPECT_TRUE(WinInstallEngine::isSameDirectory("c:\\kelo", "C:/kelo/"));
  EXPECT_TRUE(WinInstallEngine::isSameDirectory("c:\\link", "c:\\kelo"));
  EXPECT_FALSE(WinInstallEngine::isSameDirectory("c:\\kelo", "c:\\kelo\\bin"));
  EXPECT_FALSE(WinInstallEngine::isSameDirectory("c:\\kelo", "c:\\gone"));
  // List entries are parted by semicolons, may be quoted and may be empty. The match here comes
  // from the last one, which reaches c:\kelo through the link.
  EXPECT_TRUE(WinInstallEngine::isDirectoryInList("\"c:\\kelo\"", "c:\\windows;;\"C:/link\""));
  EXPECT_TRUE(WinInstallEngine::isDirectoryInList("c:\\kelo\\bin", "\"c:\\kelo\\bin\""));
  // A folder below the one sought is no match, although its path begins with the same text.
  EXPECT_FALSE(WinInstallEngine::isDirectoryInList("c:\\kelo", "c:\\kelo\\bin;c:\\windows"));
  // Gives back write permission so the scratch folder can be cleared, then counts the entries: bin
  // is still the only one.
  chmod(scratch.drivePath("c/kelo").c_str(), 0755);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.drivePath("c/kelo")), {}), 1);
}

}  // namespace
