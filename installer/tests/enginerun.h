// Runs a WinInstallEngine the way the program does (a package holding the description, the
// wizard started by run) and does the test's work while the wizard is up.
#pragma once

#include "installer/wininstallengine.h"

#include "installertestsupport.h"
#include "packagewriter.h"
#include "recordingwizard.h"

#include <functional>
#include <string>

// The run's result; work runs inside the wizard's session.
inline int runInstaller(WinInstallEngine& engine, RecordingWizard& wizard, const InstallerScratch& scratch,
                        const std::string& description, const std::function<void()>& work) {
  PackageWriter().add("install.xml", description).end().writeTo(scratch.path("kelo.pkg"));
  if (engine.open(scratch.path("kelo.pkg").c_str(), 0, 0) != 0) return -100;
  wizard.session = [&] {
    work();
    return 0;
  };
  return engine.run(&wizard, nullptr);
}

// A description with the product texts the platform operations read, and more elements.
inline std::string productDescription(const std::string& product, const std::string& more) {
  return "<TanzoGroupInstallation><Desc><ProductDesc><Fullname>" + product +
         "</Fullname><MajorVersion>3</MajorVersion><MinorVersion>1</MinorVersion><MinestVersion>4</MinestVersion>"
         "<Website>https://kelo.invalid/</Website></ProductDesc></Desc>"
         "<Installation><Uninstall><InstallLogFile>[dir]\\install.log</InstallLogFile>"
         "<UninstallCmd>[dir]\\uninstall.exe</UninstallCmd></Uninstall></Installation>"
         "<Dialogs><Welcome></Welcome></Dialogs><DefValues><Value Name=\"dir\" DataType=\"value\">c:\\kelo</Value>"
         "</DefValues>" +
         more + "</TanzoGroupInstallation>";
}
