/*
 * Turns the DefValues of a description into wizard variables and reads them back while the
 * wizard's session is up. valueAfter wraps the given elements in a small description and hands it
 * to runInstaller. The run's result is kept beside the text, so a missing variable can be told
 * from a failed run. The later tests add registry values, a configuration file that overrides the
 * description, a description without defaults and an uninstall opened from its journal.
 */
#include "installer/wininstallengine.h"

#include "enginerun.h"

#include <windows.h>

#include "winhooks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The scratch folder, the recorded wizard calls and the last result last for one test, but
// valueAfter builds a new engine each time, so variables of one case do not reach the next.
class DefaultValues : public ::testing::Test {
 protected:
  // Runs a new engine over a description whose DefValues element holds values; the variable's
  // text while the wizard runs, or "<unset>".
  std::string valueAfter(const std::string& values, const char* name, WinInstallEngine::Settings settings = {}) {
    WinInstallEngine engine(settings);
    // Stays in place when the session does not run or getVariable returns a negative number, so an
    // empty value and a missing variable read differently.
    std::string seen = "<unset>";
    const std::string description = "<TanzoGroupInstallation><Desc><ProductDesc></ProductDesc></Desc>"
                                    "<Dialogs><Welcome></Welcome></Dialogs><DefValues>" + values +
                                    "</DefValues></TanzoGroupInstallation>";
    result = runInstaller(engine, wizard, scratch, description, [&] {
      char value[256];
      if (engine.getVariable(name, value, sizeof value) >= 0) seen = value;
    });
    return seen;
  }

  InstallerScratch scratch{"installer-defaults"};
  RecordingWizard wizard;
  int result = 0;
};

struct ValueCase {
  const char* values;
  const char* expected;
};

TEST_F(DefaultValues, ValuesAndReferences) {
  // A backslash or a dot ends a referenced name, so $a\bin and $a.txt both read a. An unknown name
  // drops the whole value, and v keeps old. A dollar sign before a blank refers to the variable
  // with the empty name, which gives "E blank" once that one is defined. Element names, attribute
  // names and the data type match in either case.
  const ValueCase cases[] = {
      {"<Group><Inner><Value Name=\"v\" DataType=\"value\">deep</Value></Inner></Group>", "deep"},
      {"<value name=\"v\" datatype=\"VALUE\">plain</value>", "plain"},
      {"<Value Name=\"a\" DataType=\"value\">c:\\kelo</Value><Value Name=\"v\" DataType=\"value\">$a\\bin</Value>",
       "c:\\kelo\\bin"},
      {"<Value Name=\"a\" DataType=\"value\">x</Value><Value Name=\"v\" DataType=\"value\">$a.txt</Value>", "x.txt"},
      {"<Value Name=\"v\" DataType=\"value\">old</Value><Value Name=\"v\" DataType=\"value\">$gone!</Value>", "old"},
      {"<Value Name=\"v\" DataType=\"value\">$ blank</Value>", "<unset>"},
      {"<Value Name=\"\" DataType=\"value\">E</Value><Value Name=\"v\" DataType=\"value\">$ blank</Value>", "E blank"},
      {"<Value Name=\"v\" DataType=\"value\"></Value>", ""},
      {"<Value Name=\"v\" DataType=\"other\">x</Value>", "<unset>"},
      {"<Value Name=\"v\">x</Value>", "<unset>"},
  };
  for (const ValueCase& c : cases) {
    EXPECT_EQ(valueAfter(c.values, "v"), c.expected) << c.values;
    EXPECT_EQ(result, 0);
  }
}

TEST_F(DefaultValues, RegistryValuesOfEveryHive) {
  kwin32::hooks::setRegistryValue(HKEY_CURRENT_USER, "Software\\Other\\Paths", "Home", "c:\\other");
  // 8191 characters are still read and 8192 are not; the two values sit on either side of that
  // limit.
  kwin32::hooks::setRegistryValue(HKEY_LOCAL_MACHINE, "Software\\Other", "Big", std::string(8191, 'b'));
  kwin32::hooks::setRegistryValue(HKEY_LOCAL_MACHINE, "Software\\Other", "Bigger", std::string(8192, 'b'));
  kwin32::hooks::setRegistryValue(HKEY_USERS, "Default\\Other", "", "users", REG_EXPAND_SZ);
  // Slashes in RegKey work as backslashes, the value's name matches in either case, and an empty
  // text reads the key's default value.
  const ValueCase cases[] = {
      {"<Value Name=\"v\" DataType=\"registry\" RegPlace=\"hkey_current_user\" RegKey=\"Software/Other/Paths\">Home</Value>",
       "c:\\other"},
      {"<Value Name=\"v\" DataType=\"Registry\" RegPlace=\"HKEY_CURRENT_USER\" RegKey=\"Software\\Other\\Paths\">home</Value>",
       "c:\\other"},
      {"<Value Name=\"v\" DataType=\"registry\" RegPlace=\"HKEY_USERS\" RegKey=\"Default/Other\"></Value>", "users"},
      {"<Value Name=\"v\" DataType=\"registry\" RegPlace=\"HKEY_LOCAL_MACHINE\" RegKey=\"Software/Other\">Big</Value>",
       "<255 b>"},
      {"<Value Name=\"v\" DataType=\"registry\" RegPlace=\"HKEY_LOCAL_MACHINE\" RegKey=\"Software/Other\">Bigger</Value>",
       "<unset>"},
      {"<Value Name=\"v\" DataType=\"registry\" RegPlace=\"HKEY_LOCAL_MACHINE\" RegKey=\"Software/Gone\">Home</Value>",
       "<unset>"},
      {"<Value Name=\"v\" DataType=\"registry\" RegPlace=\"HKEY_OTHER\" RegKey=\"Software\">Home</Value>", "<unset>"},
  };
  for (const ValueCase& c : cases) {
    // The 8191 characters come back through valueAfter's 256-byte buffer, which leaves 255 and the
    // terminator.
    std::string expected = c.expected == std::string("<255 b>") ? std::string(255, 'b') : c.expected;
    EXPECT_EQ(valueAfter(c.values, "v"), expected) << c.values;
  }
}

TEST_F(DefaultValues, TheConfigurationFileOverridesTheDescription) {
  const std::string values = "<Value Name=\"dir\" DataType=\"value\">c:\\kelo</Value>";
  InstallerScratch::writeFile(scratch.path("config.xml"),
                              "<Config><DefValues><Value Name=\"dir\" DataType=\"value\">d:\\[$dir]</Value></DefValues></Config>");
  WinInstallEngine::Settings settings;
  settings.configFile = scratch.path("config.xml");
  // The description's value is applied first, so $dir in the configuration file still finds
  // c:\kelo.
  EXPECT_EQ(valueAfter(values, "dir", settings), "d:\\[c:\\kelo]");

  InstallerScratch::writeFile(scratch.path("config.xml"), "<Config></Config>");
  // A configuration file without DefValues fails the run, and the description's own value is not
  // seen either.
  EXPECT_EQ(valueAfter(values, "dir", settings), "<unset>");
  EXPECT_EQ(result, -1);

  settings.configFile = scratch.path("gone.xml");
  EXPECT_EQ(valueAfter(values, "dir", settings), "<unset>");
  EXPECT_EQ(result, -1);
  EXPECT_EQ(wizard.calls.back(), "messageBox 1 Configuration file not found. Installation cannot continue.");

  EXPECT_EQ(valueAfter(values, "dir"), "c:\\kelo");
  EXPECT_EQ(result, 0);
}

TEST_F(DefaultValues, WithoutDefValuesTheRunEnds) {
  WinInstallEngine engine;
  EXPECT_EQ(runInstaller(engine, wizard, scratch,
                         "<TanzoGroupInstallation><ProductDesc></ProductDesc><Dialogs><A></A></Dialogs>"
                         "</TanzoGroupInstallation>",
                         [] {}),
            -1);
  // The run ends before the wizard gets a single call.
  EXPECT_TRUE(wizard.calls.empty());
  XmlDocument document;
  document.parse("<Other></Other>");
  EXPECT_EQ(engine.applyDefValues(document), -1);
}

TEST_F(DefaultValues, AnUninstallAppliesOnlyTheDescriptionsDefaults) {
  InstallerScratch::writeFile(scratch.path("uninstall.xml"),
                              "<TanzoGroupInstallation><ProductDesc></ProductDesc><UninstallDialogs><A></A></UninstallDialogs>"
                              "<DefValues><Value Name=\"dir\" DataType=\"value\">c:\\kelo</Value></DefValues>"
                              "</TanzoGroupInstallation>");
  // The journal's first line is the path of the uninstall description, which the run loads from
  // there.
  InstallerScratch::writeFile(scratch.path("install.log"), scratch.path("uninstall.xml") + "\r\nNUMVARS\t0\r\n");
  WinInstallEngine::Settings settings;
  // A missing configuration file ends an install with -1, but the uninstall below still returns 0.
  settings.configFile = scratch.path("gone.xml");
  WinInstallEngine engine(settings);
  ASSERT_EQ(engine.open(scratch.path("install.log").c_str(), 0, 1), 0);
  std::string seen;
  wizard.session = [&] {
    char value[256] = "";
    engine.getVariable("dir", value, sizeof value);
    seen = value;
    return 0;
  };
  EXPECT_EQ(engine.run(&wizard, nullptr), 0);
  EXPECT_EQ(seen, "c:\\kelo");
}

}  // namespace
