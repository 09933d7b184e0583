// The host's plug-in loading with small test modules (tests/testplugin.cpp) in their own folder.
#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/hostapp.h"
#include "host/hosthooks.h"
#include "host/notify.h"
#include "winhooks.h"
#include "wintrace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The build must define this macro as something a std::string can be made from, since nothing here
// supplies a fallback.
const std::string folder = KELO_TEST_PLUGIN_FOLDER;

// The call trace, the broadcasts, the log and the DllDir outlive a single test. Emptying the
// records before a test and unloading the modules after it keeps counts such as Count() == 1
// independent of the order in which tests run.
class PluginLoading : public ::testing::Test {
protected:
  void SetUp() override {
    kwin32::hooks::clearTracedCalls();
    hosthooks::clearBroadcasts();
    GetCOREInterface()->Log()->clearEntries();
  }
  // GoogleTest runs this even after a failed ASSERT, so modules do not stay loaded for the next
  // test.
  void TearDown() override { dlls().UnloadAllDlls(); }
  DllDir &dlls() { return GetCOREInterface()->GetDllDir(); }
};

TEST_F(PluginLoading, LoadsOnlyRealPluginsFromTheFolder) {
  // The result counts the modules that were kept, not the files tried: four are attached below and
  // one stays.
  EXPECT_EQ(dlls().LoadDllsFromDir(folder.c_str()), 1);
  ASSERT_EQ(dlls().Count(), 1);
  const DllDesc &dll = dlls()[0];
  EXPECT_EQ(dll.Description(), "Loader test plug-in");
  EXPECT_EQ(dll.Version(), 0x23281500u);
  EXPECT_EQ(dll.NumberOfClasses(), 2);

  // Every module was attached; the refused ones were detached again right away, in file order.
  const std::vector<std::string> expected = {
      "test plug-in 0 reason 1",                            //
      "test plug-in 1 reason 1", "test plug-in 1 reason 0", //
      "test plug-in 2 reason 1", "test plug-in 2 reason 0", //
      "test plug-in 3 reason 1", "test plug-in 3 reason 0",
  };
  EXPECT_EQ(kwin32::hooks::tracedCalls(), expected);
  auto entries = GetCOREInterface()->Log()->entries();
  ASSERT_EQ(entries.size(), 3u);
  for (const auto &entry : entries)
    EXPECT_EQ(entry.type, SYSLOG_ERROR);

  // Without this the four attach lines and three detach lines from loading would still precede the
  // single line expected next.
  kwin32::hooks::clearTracedCalls();
  dlls().UnloadAllDlls();
  EXPECT_EQ(kwin32::hooks::tracedCalls(), std::vector<std::string>{"test plug-in 0 reason 0"});
  // The list for 0x10a0 outlives its classes: it is still returned after unloading, only empty.
  EXPECT_EQ(dlls().ClassDir().GetClassList(0x10a0)->Count(ACC_ALL), 0);
}

TEST_F(PluginLoading, RegistersClassesBySuperclass) {
  ASSERT_TRUE(dlls().LoadDll((folder + "/plugin0.so").c_str()));
  ClassDirectory &classes = dlls().ClassDir();
  SubClassList *kernels = classes.GetClassList(0x10a0);
  ASSERT_NE(kernels, nullptr);
  ASSERT_EQ(kernels->Count(ACC_PUBLIC), 1);
  EXPECT_EQ(kernels->Count(ACC_PRIVATE), 0);
  EXPECT_STREQ((*kernels)[0].CD()->ClassName(), "TestKernel");
  EXPECT_EQ((*kernels)[0].Module(), dlls()[0].handle());
  EXPECT_NE(classes.FindClass(0xc00, Class_ID(2, 0x7e57)), nullptr);
  // A lookup needs the superclass as well as the class ID: the same Class_ID was just found under
  // 0xc00.
  EXPECT_EQ(classes.FindClass(0x10a0, Class_ID(2, 0x7e57)), nullptr);
  EXPECT_EQ(classes.GetClassList(0x30), nullptr);
  // A second registration of a known class is refused.
  EXPECT_FALSE(classes.AddClass((*kernels)[0].CD(), nullptr));
  EXPECT_EQ(kernels->Count(ACC_ALL), 1);
}

TEST_F(PluginLoading, RefusesAModuleLoadedTwiceAndMissingFiles) {
  ASSERT_TRUE(dlls().LoadDll((folder + "/plugin0.so").c_str()));
  EXPECT_FALSE(dlls().LoadDll((folder + "/plugin0.so").c_str()));
  EXPECT_FALSE(dlls().LoadDll((folder + "/missing.so").c_str()));
  EXPECT_EQ(dlls().Count(), 1);
  // A single attach line and no detach shows that the refused second load left the first one in
  // place.
  EXPECT_EQ(kwin32::hooks::tracedCalls(), std::vector<std::string>{"test plug-in 0 reason 1"});
  // One entry for each of the two failed loads; the missing folder is tried only afterwards.
  EXPECT_EQ(GetCOREInterface()->Log()->entries().size(), 2u);
  EXPECT_EQ(dlls().LoadDllsFromDir((folder + "/missing").c_str()), -1);
}

// Writes into the same trace as the modules' attach and detach calls, so one list shows their
// order relative to the notifications.
void traceNotification(void *, NotifyInfo *info) {
  kwin32::traceCall("notification " + std::to_string(info->intcode));
}

TEST_F(PluginLoading, StartUpFollowsLoadingAndShutDownPrecedesUnloading) {
  RegisterNotification(traceNotification, nullptr, NOTIFY_SYSTEM_STARTUP);
  RegisterNotification(traceNotification, nullptr, NOTIFY_SYSTEM_SHUTDOWN);
  EXPECT_EQ(startHost(folder.c_str()), 1);
  shutDownHost();
  UnRegisterNotification(traceNotification, nullptr);

  std::vector<std::string> calls = kwin32::hooks::tracedCalls();
  // Guards the unsigned subtractions below, which would wrap round on a shorter list.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[calls.size() - 3], "notification 80");
  EXPECT_EQ(calls[calls.size() - 2], "notification 73");
  EXPECT_EQ(calls.back(), "test plug-in 0 reason 0");
  EXPECT_EQ(dlls().Count(), 0);
}

TEST_F(PluginLoading, StartFailsWithoutAFolder) {
  EXPECT_EQ(startHost((folder + "/missing").c_str()), -1);
  EXPECT_TRUE(hosthooks::broadcasts().empty());
}

} // namespace
