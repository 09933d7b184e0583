// Shared by the driver and page tests: a package of a description and files installed into a
// scratch drive root, temporary files in the scratch folder, and the journal read back.
#pragma once

#include "installer/wininstallengine.h"

#include "installertestsupport.h"
#include "packagewriter.h"
#include "recordingwizard.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Points the temporary folder into the scratch folder for the test's life.
class ScopedTempFolder {
 public:
  explicit ScopedTempFolder(const std::string& folder) {
    if (const char* old = std::getenv("TMPDIR")) previous = old;
    std::filesystem::create_directories(folder);
    setenv("TMPDIR", (folder + "/").c_str(), 1);
  }
  ~ScopedTempFolder() {
    if (previous)
      setenv("TMPDIR", previous->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

 private:
  std::optional<std::string> previous;
};

// A description of product "Kelo" installing into [dir] (c:\kelo), its journal, backup and
// uninstall description there, with these dialogs, more elements, more default values and the
// uninstall's dialogs.
inline std::string driverDescription(const std::string& dialogs, const std::string& more,
                                     const std::string& values = "",
                                     const std::string& uninstallDialogs = "<CopyProgress></CopyProgress><Finish></Finish>") {
  return "<TanzoGroupInstallation><Desc><ProductDesc><Fullname>Kelo</Fullname><MajorVersion>3</MajorVersion>"
         "<MinorVersion>1</MinorVersion><MinestVersion>4</MinestVersion>"
         "<Website>https://kelo.invalid/</Website></ProductDesc></Desc>"
         "<Installation><Uninstall><InstallLogFile>[dir]\\install.log</InstallLogFile>"
         "<InstallBackupFile>[dir]\\install.bak</InstallBackupFile>"
         "<UninstallXmlFile>[dir]\\uninstall.xml</UninstallXmlFile>"
         "<UninstallCmd>[dir]\\uninstall.exe</UninstallCmd></Uninstall></Installation>"
         "<Dialogs>" +
         dialogs +
         "</Dialogs><UninstallDialogs>" +
         uninstallDialogs +
         "</UninstallDialogs>"
         "<DefValues><Value Name=\"dir\" DataType=\"value\">c:\\kelo</Value>" +
         values + "</DefValues>" + more + "</TanzoGroupInstallation>";
}

class DriverScratch : public InstallerScratch {
 public:
  explicit DriverScratch(const std::string& prefix) : InstallerScratch(prefix), temp(path("tmp")) {}

  // Opens the package of the description and the entries and runs the wizard with work as the
  // user's session: run's result.
  int run(WinInstallEngine& engine, RecordingWizard& wizard, const std::string& description,
          const std::vector<std::pair<std::string, std::string>>& entries, const std::function<void()>& work) {
    PackageWriter writer;
    writer.add("install.xml", description);
    for (const auto& [name, content] : entries) writer.add(name, content);
    writer.end().writeTo(path("kelo.pkg"));
    if (engine.open(path("kelo.pkg").c_str(), 0, 0) != 0) return -100;
    wizard.session = [&] {
      work();
      return 0;
    };
    return engine.run(&wizard, nullptr);
  }

  // Runs the uninstall from the kept journal the way an uninstall run does: the journal opened,
  // the uninstall description loaded from its first line and its first page, "CopyProgress".
  int uninstallFromJournal(WinInstallEngine& engine, RecordingWizard& wizard, const std::string& journal) {
    if (engine.open(journal.c_str(), 0, 1) != 0) return -100;
    wizard.session = [&] {
      engine.showPage(0, &wizard);
      return 0;
    };
    return engine.run(&wizard, nullptr);
  }

  // The lines of a CR LF text file.
  std::vector<std::string> lines(const std::string& file) const {
    std::vector<std::string> result;
    std::stringstream stream(readFile(file));
    for (std::string line; std::getline(stream, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      result.push_back(line);
    }
    return result;
  }

  // Every file and folder under the drive root but the registry, with its contents.
  std::map<std::string, std::string> tree() const {
    std::map<std::string, std::string> result;
    for (const auto& item : std::filesystem::recursive_directory_iterator(drivePath(""))) {
      const std::string name = item.path().string().substr(drivePath("").size());
      if (name == "registry" || name.rfind("registry", 0) == 0) continue;
      result[name] = item.is_directory() ? "<dir>" : readFile(item.path().string());
    }
    return result;
  }

  std::vector<std::string> tempFiles() const {
    std::vector<std::string> result;
    for (const auto& item : std::filesystem::directory_iterator(path("tmp"))) result.push_back(item.path().string());
    return result;
  }

 private:
  ScopedTempFolder temp;
};

inline bool contains(const std::vector<std::string>& list, const std::string& item) {
  for (const std::string& line : list)
    if (line == item) return true;
  return false;
}

// The index of item in list, or -1.
inline int indexOf(const std::vector<std::string>& list, const std::string& item) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == item) return static_cast<int>(i);
  return -1;
}
