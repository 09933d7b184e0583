/*
 * Checks the host services that plug-ins call: broadcasts, the system log, application state,
 * folders, selection, effects and the main window. A broadcast runs the procedures registered for
 * its code, which here add lines to a shared list, and it is also kept in a record that the tests
 * read back. Much of the other state is reached through GetCOREInterface and outlives a single
 * test, so tests clear lists before comparing them and put back several values they change.
 */
#include "host/coreinterface.h"
#include "host/customcontrols.h"
#include "host/hosthooks.h"
#include "host/mainwindow.h"
#include "host/notify.h"
#include "testing/scopedvariable.h"
#include "winhooks.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> heard;

void listenA(void *param, NotifyInfo *info) {
  heard.push_back("A " + std::string(static_cast<const char *>(param)) + " " +
                  std::to_string(info->intcode) + " " + (info->callParam ? "info" : "none"));
}

// Is heard once only, as it takes itself off the list; the three arguments must match those of its
// registration.
void listenB(void *, NotifyInfo *info) {
  heard.push_back("B " + std::to_string(info->intcode));
  // Unregistering from inside a broadcast must not disturb it.
  UnRegisterNotification(listenB, nullptr, info->intcode);
}

TEST(Notifications, ReachRegisteredProceduresInOrderAndAreRecorded) {
  heard.clear();
  hosthooks::clearBroadcasts();
  char one[] = "one";
  EXPECT_EQ(RegisterNotification(listenA, one, NOTIFY_PRE_RENDER), 1);
  // A repeat reports success but adds nothing: the first broadcast yields one A line, and a single
  // removal below is enough for this code.
  EXPECT_EQ(RegisterNotification(listenA, one, NOTIFY_PRE_RENDER), 1);
  EXPECT_EQ(RegisterNotification(listenB, nullptr, NOTIFY_PRE_RENDER), 1);
  EXPECT_EQ(RegisterNotification(listenA, one, NOTIFY_POST_RENDER), 1);
  EXPECT_EQ(RegisterNotification(nullptr, one, NOTIFY_POST_RENDER), 0);

  int renderParams = 0;
  BroadcastNotification(NOTIFY_PRE_RENDER, &renderParams);
  BroadcastNotification(NOTIFY_PRE_RENDER);
  BroadcastNotification(NOTIFY_POST_RENDER);
  // The first broadcast reaches A, then B, which unregisters itself; the second finds only A and
  // has no parameter. Code 13 has A alone.
  EXPECT_EQ(heard,
            (std::vector<std::string>{"A one 12 info", "B 12", "A one 12 none", "A one 13 none"}));

  auto broadcasts = hosthooks::broadcasts();
  ASSERT_EQ(broadcasts.size(), 3u);
  EXPECT_EQ(broadcasts[0].code, NOTIFY_PRE_RENDER);
  EXPECT_EQ(broadcasts[0].callParam, &renderParams);
  EXPECT_EQ(broadcasts[2].code, NOTIFY_POST_RENDER);

  EXPECT_EQ(UnRegisterNotification(listenA, one, NOTIFY_PRE_RENDER), 1);
  EXPECT_EQ(UnRegisterNotification(listenA, one, NOTIFY_PRE_RENDER), 0);
  // With no code given, A's registration for the other code goes too, so the next broadcast is
  // heard by nobody.
  EXPECT_EQ(UnRegisterNotification(listenA, one), 1);
  heard.clear();
  BroadcastNotification(NOTIFY_POST_RENDER);
  EXPECT_TRUE(heard.empty());
}

TEST(Notifications, TheRecordKeepsOnlyTheNewest) {
  hosthooks::clearBroadcasts();
  int last = 0;
  for (int i = 0; i < 65536 + 10; ++i)
    BroadcastNotification(NOTIFY_PRE_RENDERFRAME);
  // This is broadcast 65547 since the clearing, so the 11 oldest are dropped and this one stands
  // last.
  BroadcastNotification(NOTIFY_POST_RENDERFRAME, &last);
  const auto broadcasts = hosthooks::broadcasts();
  ASSERT_EQ(broadcasts.size(), 65536u);
  EXPECT_EQ(broadcasts.back().code, NOTIFY_POST_RENDERFRAME);
  EXPECT_EQ(broadcasts.back().callParam, &last);
  hosthooks::clearBroadcasts();
}

TEST(CoreInterface, RecordsSystemLogEntries) {
  LogSys *log = GetCOREInterface()->Log();
  log->clearEntries();
  log->LogEntry(SYSLOG_ERROR | SYSLOG_BROADCAST, FALSE, nullptr, "[Kelo] %s\n", "Missing file");
  std::string longText(5000, 'x');
  // The text is cut to 4095 of its 5000 characters; the null title of the entry above is kept as
  // an empty string.
  log->LogEntry(SYSLOG_WARN, TRUE, "Title", "%s", longText.c_str());
  auto entries = log->entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].type, SYSLOG_ERROR | SYSLOG_BROADCAST);
  EXPECT_EQ(entries[0].title, "");
  EXPECT_EQ(entries[0].text, "[Kelo] Missing file\n");
  EXPECT_EQ(entries[1].title, "Title");
  EXPECT_EQ(entries[1].text.size(), 4095u);
}

TEST(CoreInterface, AnswersTheHostState) {
  Interface *core = GetCOREInterface();
  EXPECT_EQ(GetHostVersion() >> 16, 9000u);
  // The upper 16 bits carry the release: 0x2328 is 9000.
  EXPECT_EQ(GetHostVersion(), 0x23281500u);
  EXPECT_EQ(core->GetAppID(), kAPP_HOST);
  EXPECT_EQ(core->GetRootNode(), nullptr);
  EXPECT_EQ(core->GetAnimRange(), Interval(0, 16000));
  core->SetTime(320);
  EXPECT_EQ(core->GetTime() / GetTicksPerFrame(), 2);
  core->SetQuietMode(TRUE);
  EXPECT_TRUE(core->GetQuietMode());
  core->SetQuietMode(FALSE);
  core->SetXRefsEnabled(TRUE);
  EXPECT_TRUE(core->GetXRefsEnabled());
  core->SetXRefsEnabled(FALSE);
  core->setHostVersion(7000u << 16);
  EXPECT_EQ(GetHostVersion() >> 16, 7000u);
  // The version set through the core is what GetHostVersion returns everywhere in the process, so
  // it is put back for the tests that follow.
  core->setHostVersion(HOST_VERSION_WORD);

  core->setDir(APP_PLUGCFG_DIR, "/tmp/kelo-plugcfg");
  EXPECT_STREQ(core->GetDir(APP_PLUGCFG_DIR), "/tmp/kelo-plugcfg");
  EXPECT_NE(std::string(core->GetDir(APP_EXPORT_DIR)).find("export"), std::string::npos);
}

// Run without HOME (a service, a cron job) or with it empty, the host's folders stay the user's:
// never one that every user of the machine may write.
TEST(CoreInterface, FoldersWithoutAHomeVariableAreInTheUsersHomeFolder) {
  // The password database gives the expected folder, as HOME is missing or empty in both cases.
  const passwd *user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  ScopedVariable hostFolder("KELO_HOST_DIR", nullptr);
  // Folders of numbers nothing else asks for: each is made once, from the environment of then.
  const struct {
    const char *home;
    int folder;
  } cases[] = {{nullptr, 90}, {"", 91}};
  for (const auto &c : cases) {
    ScopedVariable home("HOME", c.home);
    EXPECT_EQ(std::string(GetCOREInterface()->GetDir(c.folder)),
              std::string(user->pw_dir) + "/.kelo/host/dir" + std::to_string(c.folder))
        << (c.home ? "empty HOME" : "no HOME");
  }
}

TEST(CoreInterface, KeepsSelectionAndEffectsByPointer) {
  Interface *core = GetCOREInterface();
  // Opaque stand-ins: the core only stores the pointers.
  int a = 0, b = 0;
  auto *first = reinterpret_cast<INode *>(&a);
  auto *second = reinterpret_cast<INode *>(&b);
  core->SelectNode(first);
  // The 0 adds to the selection instead of replacing it. The repeat and the null are ignored,
  // which leaves two nodes; the later call without the 0 replaces second by first.
  core->SelectNode(second, 0);
  core->SelectNode(second, 0);
  core->SelectNode(nullptr, 0);
  ASSERT_EQ(core->GetSelNodeCount(), 2);
  EXPECT_EQ(core->GetSelNode(1), second);
  EXPECT_EQ(core->GetSelNode(2), nullptr);
  core->DeSelectNode(first);
  EXPECT_EQ(core->GetSelNode(0), second);
  core->SelectNode(first);
  EXPECT_EQ(core->GetSelNodeCount(), 1);
  core->ClearNodeSelection();
  EXPECT_EQ(core->GetSelNodeCount(), 0);

  auto *effect = reinterpret_cast<Effect *>(&a);
  core->AddEffect(effect);
  EXPECT_EQ(core->NumEffects(), 1);
  EXPECT_EQ(core->GetEffect(0), effect);
  EXPECT_EQ(core->GetEffect(-1), nullptr);
  // An index past the end removes nothing; the next call takes out the single effect.
  core->DeleteEffect(5);
  core->DeleteEffect(0);
  EXPECT_EQ(core->NumEffects(), 0);
}

TEST(CoreInterface, CustomControlsAreTraced) {
  kwin32::hooks::clearTracedCalls();
  InitCustomControls(nullptr);
  EXPECT_EQ(kwin32::hooks::tracedCalls(), std::vector<std::string>{"InitCustomControls"});
}

// Holds the procedure that serverProcedure replaces and forwards to, so it must be set before the
// window gets another message.
WNDPROC hostMainProcedure = nullptr;
LRESULT CALLBACK serverProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == 0x4523)
    return 7;
  return CallWindowProcA(hostMainProcedure, window, message, wParam, lParam);
}

TEST(CoreInterface, TheMainWindowIsARealWindowThatPlugInsSubclass) {
  HWND main = createHostMainWindow();
  ASSERT_TRUE(IsWindow(main));
  EXPECT_EQ(GetCOREInterface()->GetMainHWnd(), main);
  EXPECT_EQ(createHostMainWindow(), main);
  hostMainProcedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(main, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(serverProcedure)));
  EXPECT_EQ(SendMessageA(main, 0x4523, 0, 0), 7);
  // This passes through serverProcedure to the host's procedure. The default handling of WM_CLOSE
  // would destroy the window, but here it stays until destroyHostMainWindow.
  SendMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(main));
  destroyHostMainWindow();
  EXPECT_FALSE(IsWindow(main));
  EXPECT_EQ(GetCOREInterface()->GetMainHWnd(), nullptr);
}

} // namespace
