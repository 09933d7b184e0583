/*
 * Runs the environment, INI file and shortcut passes of the engine against a simulated registry
 * and a scratch drive, then plays the journal back to undo them. runPass starts a pass inside the
 * wizard's session, and the pass writes its records to the journal and its progress to the
 * wizard's list. undoAll feeds the same records in reverse to one undo method. The tests compare
 * the journal, the list and the changed values after both directions, so the record format has to
 * suit the pass and its undo alike.
 */
#include "installer/wininstallengine.h"

#include "enginerun.h"
#include "recordinglog.h"

#include <windows.h>

#include "winhooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The machine-wide environment variables live under this key of HKEY_LOCAL_MACHINE.
constexpr const char* environmentKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// A variable's type and text, "<none>" when it does not exist.
std::string variable(const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, environmentKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<none>";
  std::string text(4096, '\0');
  DWORD size = static_cast<DWORD>(text.size());
  DWORD type = 0;
  LSTATUS status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(text.data()), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return "<none>";
  // The reported size can include the terminator, so the text is cut at the first null. The prefix
  // lets the tests see whether a change kept the value's type.
  return (type == REG_EXPAND_SZ ? "expand:" : "sz:") + std::string(text.c_str());
}

void seed(const char* name, const std::string& value, DWORD type) {
  kwin32::hooks::setRegistryValue(HKEY_LOCAL_MACHINE, environmentKey, name, value, type);
}

// The payload of a journal line: its fields after the kind word.
JournalPayload payloadOf(const std::string& line) {
  // "ENV\tADD\tPATH\t;c:\kelo\bin" becomes ADD, PATH and ;c:\kelo\bin. The line must not be empty,
  // because the first field is erased without a check.
  JournalPayload fields;
  std::stringstream stream(line);
  for (std::string field; std::getline(stream, field, '\t');) fields.push_back(field);
  fields.erase(fields.begin());
  return fields;
}

class Actions : public ::testing::Test {
 protected:
  void SetUp() override {
    // The recorded broadcasts belong to the hooks and not to the fixture, so those of an earlier
    // test are dropped first.
    kwin32::hooks::clearBroadcasts();
    std::filesystem::create_directories(scratch.drivePath("c/tools"));
    // With c:\kelo already there, a shortcut folder below it journals just the folders that are
    // new.
    std::filesystem::create_directories(scratch.drivePath("c/kelo"));
  }
  // Runs one pass of a new engine over a description holding more.
  int runPass(const std::string& more, int (InstallEngine::*pass)(LogSink&, WizardUi*)) {
    // Remains when the session never calls the pass, so that case cannot look like a result of 0
    // or 1.
    int result = -100;
    EXPECT_EQ(runInstaller(engine, wizard, scratch, productDescription("Kelo", more),
                           [&] { result = (engine.*pass)(journal, &wizard); }),
              0);
    return result;
  }
  // Undoes the journal's records of kind, newest first, through undo.
  void undoAll(bool (WinInstallEngine::*undo)(const JournalPayload&, WizardUi*)) {
    // Leaves just the undo's own lines in the list for the comparison afterwards.
    wizard.listLines.clear();
    for (auto line = journal.lines.rbegin(); line != journal.lines.rend(); ++line) {
      // Folder records are passed over, so undoing the shortcuts removes the files and leaves
      // their folder behind, empty.
      if (line->rfind("DIR", 0) != 0) {
        EXPECT_TRUE((engine.*undo)(payloadOf(*line), &wizard)) << *line;
      }
    }
  }

  InstallerScratch scratch{"installer-actions"};
  WinInstallEngine engine;
  RecordingWizard wizard;
  RecordingLog journal;
};

TEST_F(Actions, EnvironmentActionsAndTheirUndoOverASeededRegistry) {
  seed("KELO_HOME", "c:\\old", REG_SZ);
  seed("PATH", "%SystemRoot%;\"c:\\tools\"", REG_EXPAND_SZ);
  // The second Replace has a doubled backslash that is stored as one. Appending c:\tools finds the
  // quoted entry already in PATH and journals NONE. Remove is no known action and leaves no
  // record. KELO_CUT stops at the unknown [nope], which leaves "c:\kelo;".
  EXPECT_EQ(runPass("<Environment>"
                    "<Replace VarName=\"KELO_HOME\">[dir]</Replace>"
                    "<Replace VarName=\"KELO_NEW\">[dir]\\\\bin</Replace>"
                    "<Append VarName=\"PATH\">[dir]\\bin</Append>"
                    "<insert VarName=\"PATH\">[dir]\\lib</insert>"
                    "<Append VarName=\"KELO_LIST\">[dir]</Append>"
                    "<Append VarName=\"PATH\" IsPath=\"0\">c:\\tools</Append>"
                    "<Remove VarName=\"KELO_HOME\">x</Remove>"
                    "<Replace VarName=\"KELO_CUT\">[dir];[nope];x</Replace>"
                    "</Environment>",
                    &InstallEngine::applyEnvironment),
            0);
  // An ADD record holds the added text with its separator, in front for Append and behind for
  // insert, so the undo can take out exactly that piece. A list that did not exist gets no
  // separator.
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"ENV\tREPLACE\tKELO_HOME\tc:\\old", "ENV\tCREATE\tKELO_NEW",
                                                     "ENV\tADD\tPATH\t;c:\\kelo\\bin", "ENV\tADD\tPATH\tc:\\kelo\\lib;",
                                                     "ENV\tADD\tKELO_LIST\tc:\\kelo", "ENV\tNONE", "ENV\tCREATE\tKELO_CUT"}));
  EXPECT_EQ(wizard.listLines, (std::vector<std::string>{"Replace KELO_HOME", "Create KELO_NEW", "Add to PATH", "Add to PATH",
                                                        "Create KELO_LIST", "Create KELO_CUT"}));
  EXPECT_EQ(variable("KELO_HOME"), "sz:c:\\kelo");
  EXPECT_EQ(variable("KELO_NEW"), "sz:c:\\kelo\\bin");
  EXPECT_EQ(variable("PATH"), "expand:c:\\kelo\\lib;%SystemRoot%;\"c:\\tools\";c:\\kelo\\bin");
  EXPECT_EQ(variable("KELO_LIST"), "sz:c:\\kelo");
  EXPECT_EQ(variable("KELO_CUT"), "sz:c:\\kelo;");
  // One broadcast covers the whole pass, however many variables it changed.
  ASSERT_EQ(kwin32::hooks::broadcasts().size(), 1u);
  EXPECT_EQ(kwin32::hooks::broadcasts()[0].text, "Environment");

  undoAll(&WinInstallEngine::undoEnvironmentRecord);
  EXPECT_EQ(wizard.listLines, (std::vector<std::string>{"Remove KELO_CUT", "Erase from KELO_LIST", "Erase from PATH",
                                                        "Erase from PATH", "Remove KELO_NEW", "Restore KELO_HOME"}));
  EXPECT_EQ(variable("KELO_HOME"), "sz:c:\\old");
  EXPECT_EQ(variable("KELO_NEW"), "<none>");
  EXPECT_EQ(variable("PATH"), "expand:%SystemRoot%;\"c:\\tools\"");
  // The pass created this list but journaled it as ADD, so the undo erases the text and the
  // variable stays, empty.
  EXPECT_EQ(variable("KELO_LIST"), "sz:");
  EXPECT_EQ(variable("KELO_CUT"), "<none>");
}

TEST_F(Actions, AFailedEnvironmentActionEndsItsElementAndNothingIsBroadcast) {
  // The unknown [nope] makes the Append fail, which skips the rest of its own element. The second
  // Environment element still runs, and the pass returns 1.
  EXPECT_EQ(runPass("<Environment><Append VarName=\"PATH\" IsPath=\"\">[nope]\\bin</Append>"
                    "<Replace VarName=\"SKIPPED\">x</Replace></Environment>"
                    "<Environment><Replace VarName=\"NEXT\">y</Replace></Environment>",
                    &InstallEngine::applyEnvironment),
            1);
  EXPECT_EQ(wizard.listLines, (std::vector<std::string>{"FAILED to add toPATH", "Create NEXT"}));
  EXPECT_EQ(variable("PATH"), "<none>");
  EXPECT_EQ(variable("SKIPPED"), "<none>");
  EXPECT_EQ(variable("NEXT"), "sz:y");
  // NEXT was written, yet a pass with a failure sends no broadcast.
  EXPECT_TRUE(kwin32::hooks::broadcasts().empty());
}

TEST_F(Actions, LongListsKeepTheirLengthAndTypeAndUndoRemovesWholeEntriesOnly) {
  std::string path;
  for (int i = 0; path.size() < 700; ++i) path += "c:\\tool" + std::to_string(i) + "\\bin;";
  // Starts with the text that gets appended but is another entry, so it must not count as c:\kelo
  // being present.
  path += "c:\\kelo2";
  seed("PATH", path, REG_EXPAND_SZ);
  EXPECT_EQ(runPass("<Environment><Append VarName=\"PATH\">c:\\kelo</Append></Environment>", &InstallEngine::applyEnvironment), 0);
  EXPECT_EQ(variable("PATH"), "expand:" + path + ";c:\\kelo");
  // A later change put the same text inside another entry first.
  seed("PATH", "c:\\kelo;c:\\kelo2;x;c:\\kelo;c:\\kelo.old", REG_EXPAND_SZ);
  undoAll(&WinInstallEngine::undoEnvironmentRecord);
  EXPECT_EQ(variable("PATH"), "expand:c:\\kelo;c:\\kelo2;x;c:\\kelo.old");
  // Undoing an addition to a variable that no longer exists fails and says so, while a NONE record
  // has nothing to undo and succeeds.
  EXPECT_TRUE(engine.undoEnvironmentRecord({"ADD", "GONE", "x"}, &wizard) == false);
  EXPECT_EQ(wizard.listLines.back(), "FAILED to erase from GONE");
  EXPECT_TRUE(engine.undoEnvironmentRecord({"NONE"}, &wizard));
}

TEST_F(Actions, IniValuesAreReplacedCreatedOrFoundAndUndone) {
  const std::string original = "[Paths]\r\nRoot=c:\\old\r\nEmpty=\r\n[Dirs]\r\nA=\"c:/tools\"\r\n";
  InstallerScratch::writeFile(scratch.drivePath("c/kelo/kelo.ini"), original);
  const std::string file = "FileName=\"[dir]\\\\kelo.ini\"";
  // Root has a value and is replaced; Empty has none and counts as created. c:\tools is found
  // under key A despite the quotes and the slash, so B is not written. The false condition skips
  // C, and Set is no known action. The unknown section then fails and ends the second element
  // before E.
  EXPECT_EQ(runPass("<IniFiles>"
                    "<Add " + file + " Section=\"Paths\" Key=\"Root\">[dir]</Add>"
                    "<Add " + file + " Section=\"Paths\" Key=\"Empty\">x</Add>"
                    "<Add " + file + " Section=\"Dirs\" Key=\"B\" IsPath=\"\">c:\\tools</Add>"
                    "<Add " + file + " Section=\"Dirs\" Key=\"C\" Condition=\"[nope]==1\">c:\\tools</Add>"
                    "<Set " + file + " Section=\"Dirs\" Key=\"D\">c:\\tools</Set>"
                    "</IniFiles><IniFiles>"
                    "<Add " + file + " Section=\"[nope]\" Key=\"K\">v</Add>"
                    "<Add " + file + " Section=\"Dirs\" Key=\"E\">v</Add>"
                    "</IniFiles>",
                    &InstallEngine::applyIniFiles),
            1);
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"INI\tREPLACE\tc:\\kelo\\kelo.ini\tPaths\tRoot\tc:\\old",
                                                     "INI\tCREATE\tc:\\kelo\\kelo.ini\tPaths\tEmpty\tx", "INI\tNONE"}));
  // The failure line shows the section and file name as written in the description, with [nope]
  // and [dir] unexpanded.
  EXPECT_EQ(wizard.listLines, (std::vector<std::string>{"Replace [Paths]/Root in c:\\kelo\\kelo.ini",
                                                        "Create [Paths]/Empty in c:\\kelo\\kelo.ini",
                                                        "FAILED to create [[nope]]/K in [dir]\\\\kelo.ini"}));
  EXPECT_EQ(InstallerScratch::readFile(scratch.drivePath("c/kelo/kelo.ini")),
            "[Paths]\r\nRoot=c:\\kelo\r\nEmpty=x\r\n[Dirs]\r\nA=\"c:/tools\"\r\n");
  undoAll(&WinInstallEngine::undoIniRecord);
  EXPECT_EQ(wizard.listLines, (std::vector<std::string>{"Remove [Paths]/Empty in c:\\kelo\\kelo.ini",
                                                        "Restore [Paths]/Root in c:\\kelo\\kelo.ini"}));
  // Empty was journaled as created, so the undo removes the key and its original "Empty=" line
  // does not return.
  EXPECT_EQ(InstallerScratch::readFile(scratch.drivePath("c/kelo/kelo.ini")),
            "[Paths]\r\nRoot=c:\\old\r\n[Dirs]\r\nA=\"c:/tools\"\r\n");
}

TEST_F(Actions, ShortcutsOfTheThreeKindsAndAFailureEndingItsElement) {
  // Type is matched with its exact case, so "file" is skipped without a record. Kelo.lnk already
  // exists when the second element adds it again, which fails and keeps Never.lnk from being made.
  // The unknown folder fails in the third element, and the fourth still runs.
  EXPECT_EQ(runPass("<Shortcuts>"
                    "<Add Type=\"File\" Dest=\"[dir]\\menu\\sub\" Target=\"[dir]\\\\bin\\kelo.exe\" Arguments=\"-x\" "
                    "StartPath=\"[dir]\">Kelo.lnk</Add>"
                    "<Add Type=\"URL\" Dest=\"[dir]\\menu\\sub\\\" Target=\"kelo.invalid//docs\" Description=\"Docs\">"
                    "Docs.url</Add>"
                    "<Add Type=\"Uninstall\" Dest=\"[dir]\\menu\\sub\">Uninstall.lnk</Add>"
                    "<Add Type=\"file\" Dest=\"[dir]\" Target=\"x\">Skipped.lnk</Add>"
                    "</Shortcuts><Shortcuts>"
                    "<Add Type=\"File\" Dest=\"[dir]\\menu\\sub\" Target=\"x\">Kelo.lnk</Add>"
                    "<Add Type=\"File\" Dest=\"[dir]\" Target=\"x\">Never.lnk</Add>"
                    "</Shortcuts><Shortcuts>"
                    "<Add Type=\"File\" Dest=\"[nope]\" Target=\"x\">Unknown.lnk</Add>"
                    "</Shortcuts><Shortcuts>"
                    "<Add Type=\"File\" Dest=\"[dir]\" Target=\"y\">After.lnk</Add>"
                    "</Shortcuts>",
                    &InstallEngine::createShortcuts),
            1);
  const std::string menu = "c:\\kelo\\menu\\sub\\";
  // The 2 counts the new folders, menu and sub. Just the first shortcut needs them, and a Dest
  // with or without a closing backslash gives the same path.
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"DIR\t2\t" + menu, "SHORTCUT\tCREATE\t" + menu + "Kelo.lnk",
                                                     "SHORTCUT\tCREATE\t" + menu + "Docs.url",
                                                     "SHORTCUT\tCREATE\t" + menu + "Uninstall.lnk",
                                                     "SHORTCUT\tCREATE\tc:\\kelo\\After.lnk"}));
  EXPECT_EQ(wizard.listLines, (std::vector<std::string>{
                                  "Create  shortcut " + menu + "Kelo.lnk", "Create  shortcut " + menu + "Docs.url",
                                  "Create  shortcut " + menu + "Uninstall.lnk", "FAILED to create  shortcut " + menu + "Kelo.lnk",
                                  "FAILED to create  shortcut \\Unknown.lnk", "Create  shortcut c:\\kelo\\After.lnk"}));
  const std::string folder = scratch.drivePath("c/kelo/menu/sub/");
  // Still holds the first element's target and arguments, so the failed second Add did not
  // overwrite it. The doubled backslash of the target is stored as one.
  EXPECT_EQ(InstallerScratch::readFile(folder + "Kelo.lnk"),
            "[KeloShellLink]\r\nPath=c:\\kelo\\bin\\kelo.exe\r\nArguments=-x\r\nWorkingDirectory=c:\\kelo\r\n"
            "Description=Tanzo Group installer shortcut\r\n");
  EXPECT_EQ(InstallerScratch::readFile(folder + "Docs.url"), "[InternetShortcut]\r\nURL=http://kelo.invalid//docs\r\n");
  // This kind takes its command, journal path and product name from the description's Uninstall
  // and ProductDesc elements.
  EXPECT_EQ(InstallerScratch::readFile(folder + "Uninstall.lnk"),
            "[KeloShellLink]\r\nPath=\"c:\\kelo\\uninstall.exe\"\r\n"
            "Arguments=-uninstall=\"c:\\kelo\\install.log\" -uninstallApp=\"Kelo\"\r\nWorkingDirectory=\r\n"
            "Description=Tanzo Group installer shortcut\r\n");
  EXPECT_FALSE(std::filesystem::exists(scratch.drivePath("c/kelo/Never.lnk")));

  undoAll(&WinInstallEngine::undoShortcutRecord);
  EXPECT_EQ(wizard.listLines.front(), "Remove  shortcut c:\\kelo\\After.lnk");
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  // The file went with the first undo, so the same record fails when it is undone again.
  EXPECT_FALSE(engine.undoShortcutRecord({"CREATE", menu + "Kelo.lnk"}, &wizard));
  EXPECT_EQ(wizard.listLines.back(), "FAILED to remove  shortcut " + menu + "Kelo.lnk");
}

}  // namespace
