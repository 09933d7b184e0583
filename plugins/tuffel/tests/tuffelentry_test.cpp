// tuffel as the host meets it: loaded from the plug-in folder with dlopen and entered through
// DllMain, and listed by the kelo program.
#include "host/classdesc.h"
#include "kelotestsupport.h"
#include "testing/tempfolder.h"
#include "winhooks.h"
#include "wintrace.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::string pluginFolder = KELO_TEST_PLUGIN_FOLDER;
const std::string tuffelPath = pluginFolder + "/tuffel.so";

typedef BOOL(WINAPI *DllMainProc)(HINSTANCE, DWORD, LPVOID);
typedef const char *(*LibDescriptionProc)();
typedef int (*LibNumberClassesProc)();
typedef ClassDesc2 *(*LibClassDescProc)(int);
typedef ULONG (*LibVersionProc)();

template <class Proc> Proc entry(void *module, const char *name) { return reinterpret_cast<Proc>(dlsym(module, name)); }

TEST(TuffelModule, EntryPointsBeforeAndAfterTheAttach) {
  void *module = dlopen(tuffelPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto dllMain = entry<DllMainProc>(module, "DllMain");
  auto description = entry<LibDescriptionProc>(module, "LibDescription");
  auto numberClasses = entry<LibNumberClassesProc>(module, "LibNumberClasses");
  auto classDesc = entry<LibClassDescProc>(module, "LibClassDesc");
  auto version = entry<LibVersionProc>(module, "LibVersion");
  ASSERT_TRUE(dllMain && description && numberClasses && classDesc && version);

  EXPECT_EQ(description(), nullptr);
  EXPECT_EQ(numberClasses(), 1);
  EXPECT_EQ(version(), 0x23281500u);
  ClassDesc2 *fur = classDesc(0);
  ASSERT_NE(fur, nullptr);
  EXPECT_STREQ(fur->ClassName(), "KeloFur");
  EXPECT_EQ(classDesc(1), nullptr);
  EXPECT_EQ(classDesc(-1), nullptr);

  kwin32::hooks::clearTracedCalls();
  std::vector<std::string> calls;
  kwin32::hooks::setTraceObserver([&](const std::string &line) { calls.push_back(line); });
  const HINSTANCE instance = static_cast<HINSTANCE>(module);
  EXPECT_EQ(dllMain(instance, DLL_PROCESS_ATTACH, nullptr), TRUE);
  EXPECT_EQ(dllMain(instance, DLL_THREAD_ATTACH, nullptr), TRUE);
  EXPECT_EQ(dllMain(instance, DLL_THREAD_DETACH, nullptr), TRUE);
  kwin32::hooks::setTraceObserver(nullptr);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "InitCustomControls"), 1);
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string &c) { return c.starts_with("InitCommonControlsEx"); }),
            1);

  EXPECT_STREQ(description(), "Fur plug-in for Kelo");
  EXPECT_EQ(fur->HInstance(), instance);
  // The display names come from the module's own string table.
  EXPECT_STREQ(fur->GetRsrcString(39), "iewport_maxHairs");
  EXPECT_STREQ(fur->GetRsrcString(6), "radius");
  dlclose(module);
}

TEST(TuffelProgram, KeloListsTheFurClass) {
  TempFolder folder{"tuffel"};
  const kelotest::ProgramRun classes = kelotest::runProgram({"classes", "--plugins", pluginFolder}, folder);
  EXPECT_EQ(classes.status, 0) << classes.err;
  EXPECT_NE(classes.out.find("tuffel.so: Fur plug-in for Kelo\n"
                             "  object          KeloFur"),
            std::string::npos)
      << classes.out;
}

}  // namespace
