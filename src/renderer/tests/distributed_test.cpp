// The renderer's side of distributed rendering: server and client start-up, the scene files, the
// operations the core's transport calls, and the client scene that Open saves and Close deletes.
#include "renderer/maxdistrend.h"

#include "foundation/klmaxrendprog.h"
#include "foundation/stream.h"
#include "host/coreinterface.h"
#include "host/mainwindow.h"
#include "host/notify.h"
#include "host/paramblock.h"
#include "host/scene.h"
#include "renderer/drinitializer.h"
#include "renderer/framerendparamsdata.h"
#include "renderer/framerequest.h"
#include "renderer/krender.h"
#include "renderer/krendermodule.h"
#include "renderer/serverwindow.h"
#include "rendertestsupport.h"
#include "sobrane/kelodistributedrenderer.h"
#include "testing/scopedvariable.h"
#include "testing/tempfolder.h"
#include "winhooks.h"
#include "winpath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

// The match is on the whole recorded string, not on a part of it. A call traced with an argument,
// such as postClientString, is found only when the argument's text is given too.
bool traced(const std::string& call) {
  const std::vector<std::string> calls = kwin32::hooks::tracedCalls();
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// The lines appear in output in this order.
void expectInOrder(const std::string& output, std::initializer_list<const char*> lines) {
  // The search position stays at the start of the line just found, so the same line listed twice
  // would be satisfied by one occurrence. After a line that is not found the position is npos, and
  // the lines behind it fail as well; the first failure is the one to look at.
  size_t at = 0;
  for (const char* line : lines) {
    at = output.find(line, at);
    EXPECT_NE(at, std::string::npos) << line << " in\n" << output;
  }
}

// A file that cannot be opened reads as an empty string, the same as an empty file, so the tests
// compare against text that is not empty.
std::string contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Each of the first two settings sits in its own block, so that its scope has ended before the
// next one is made. An empty value counts the same as no variable.
TEST(RenderServerMode, OnlyWhenTheVariableHoldsText) {
  {
    ScopedVariable unset("VIZIDEDIDOD", nullptr);
    EXPECT_FALSE(isRenderServer());
  }
  {
    ScopedVariable empty("VIZIDEDIDOD", "");
    EXPECT_FALSE(isRenderServer());
  }
  ScopedVariable set("VIZIDEDIDOD", "1");
  EXPECT_TRUE(isRenderServer());
}

TEST(RenderServerMode, StartUpHooksTheMainWindowOnceAndStartsTheServerWithoutConsole) {
  ScopedVariable server("VIZIDEDIDOD", "1");
  // The port asked for is 0, yet the one reported after start-up must be above 0; 0 is what the
  // server reports again once it has shut down.
  ScopedVariable port("KELO_DR_PORT", "0");
  HWND mainWindow = createHostMainWindow();
  // Taken before start-up replaces the procedure; the last check compares with it to see that
  // shutdown put the host's own back.
  const LONG_PTR hostProc = GetWindowLongPtrA(mainWindow, GWLP_WNDPROC);
  kwin32::hooks::clearDebugOutput();
  kwin32::hooks::clearTracedCalls();

  BroadcastNotification(NOTIFY_SYSTEM_STARTUP);
  EXPECT_TRUE(drInitializer().isInitialized());
  expectInOrder(kwin32::hooks::debugOutput(),
                {"[DRInitializer] NOTIFY_SYSTEM_STARTUP received\n", "[DRInitializer] Initializing for slave mode\n",
                 "[DRInitializer] Initializing the console\n", "[DRInitializer] Console initialized.\n"});
  EXPECT_TRUE(traced("initServer"));
  EXPECT_FALSE(traced("initClient"));
  EXPECT_GT(KUtils::getServerPort(), 0);
  EXPECT_EQ(rendererLog().console().window(), nullptr);
  EXPECT_EQ(GetWindowLongPtrA(mainWindow, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(serverWindowProc));
  // A second install keeps the host's procedure as the one to restore.
  installMainWindowHook();

  // Only the debug output is emptied here. The traced calls still hold those of start-up, which
  // does not matter for doneServer, as shutdown is what makes that call.
  kwin32::hooks::clearDebugOutput();
  BroadcastNotification(NOTIFY_SYSTEM_SHUTDOWN);
  EXPECT_FALSE(drInitializer().isInitialized());
  expectInOrder(kwin32::hooks::debugOutput(),
                {"[DRInitializer] NOTIFY_SYSTEM_SHUTDOWN received\n", "[DRInitializer] Cleaning up for slave mode\n",
                 "[DRInitializer] Cleaning up the console\n"});
  EXPECT_TRUE(traced("doneServer"));
  EXPECT_EQ(KUtils::getServerPort(), 0);
  EXPECT_EQ(GetWindowLongPtrA(mainWindow, GWLP_WNDPROC), hostProc);
  destroyHostMainWindow();
}

class DistributedFiles : public ::testing::Test {
protected:
  // Directory 29 is where the scene files are looked for and written, so pointing it at a new
  // temporary folder keeps one test's scenes out of the next.
  void SetUp() override { host->setDir(29, folder.path().c_str()); }
  void TearDown() override {
    host->setDir(29, nullptr);
    // The distributed renderer is shared by the tests, and one of them sets a client scene path of
    // its own. Without this reset that path would still be in use in the tests that follow.
    maxDistRend().useGeneratedClientSceneFile();
  }
  Interface* host = GetCOREInterface();
  TempFolder folder{"kelo-dr-files"};
};

// The folder starts empty, which gives the default names. Then one numbered file of each kind is
// added and takes the place of the default; with a single match per kind, the order among several
// matches is not tested.
TEST_F(DistributedFiles, SceneFilesAreTheDefaultsOrTheFirstMatchOfThePattern) {
  MaxDistRend& distributed = maxDistRend();
  kwin32::hooks::clearDebugOutput();
  const std::string server = folder.path() + "\\kelo_server_scene.max";
  const std::string client = folder.path() + "\\kelo_client_scene.max";
  EXPECT_EQ(MaxDistRend::getSceneServerFile(), server);
  EXPECT_EQ(distributed.getSceneClientFile(), client);
  expectInOrder(kwin32::hooks::debugOutput(),
                {("[getSceneServerFile] Using file " + server + "\n").c_str(),
                 ("[getSceneClientFile] Using file " + client + "\n").c_str()});

  std::ofstream(folder / "kelo_server_scene7.max") << "x";
  std::ofstream(folder / "kelo_client_scene2.max") << "x";
  EXPECT_EQ(MaxDistRend::getSceneServerFile(), folder.path() + "\\kelo_server_scene7.max");
  EXPECT_EQ(std::string(distributed.getSceneClientFile()), folder.path() + "\\kelo_client_scene2.max");

  // A path set by hand goes before the pattern: kelo_client_scene2.max is still in the folder, but
  // the given path comes back unchanged, and the file no longer counts as generated.
  distributed.setClientSceneFile("c:\\scenes\\shot.max");
  EXPECT_EQ(distributed.isClientSceneFileGenerated(), 0);
  EXPECT_STREQ(distributed.getSceneClientFile(), "c:\\scenes\\shot.max");
  distributed.useGeneratedClientSceneFile();
  EXPECT_EQ(distributed.isClientSceneFileGenerated(), 1);
}

TEST_F(DistributedFiles, SceneStreamsReadTheClientSceneAndWriteTheServerSceneAnew) {
  MaxDistRend& distributed = maxDistRend();
  std::ofstream(folder / "kelo_client_scene.max") << "client";
  // The old content has 14 characters and the new one 3. If the stream opened the file without
  // emptying it, the rest of the old text would follow "new" and the last comparison would fail.
  std::ofstream(folder / "kelo_server_scene.max") << "an older scene";
  Stream* read = distributed.getSceneStream(1);
  char text[16] = {};
  int done = 0;
  // Reading 6 bytes into a buffer of 16 is a success with result 0; the count in done tells how
  // much of the buffer is valid, so the string is built from it.
  EXPECT_EQ(read->read(text, sizeof text, &done), 0);
  EXPECT_EQ(std::string(text, done), "client");
  distributed.releaseSceneStream(read);

  Stream* write = distributed.getSceneStream(0);
  EXPECT_EQ(write->write("new", 3, &done), 0);
  distributed.releaseSceneStream(write);
  // Releasing null must be accepted and do nothing.
  distributed.releaseSceneStream(nullptr);
  EXPECT_EQ(contents(folder / "kelo_server_scene.max"), "new");
  EXPECT_EQ(contents(folder / "kelo_client_scene.max"), "client");
}

// Counts the entries of the process's descriptor folder on Linux. The listing itself holds one
// descriptor open during the count, so the number is useful only for comparing two calls, where
// that one cancels out.
int openDescriptors() {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                        std::filesystem::directory_iterator()));
}

// The streams the transport did not give back are closed with the object, each once; one given
// back (even twice) is not closed again.
TEST_F(DistributedFiles, StreamsNotReleasedAreReleasedWithTheObject) {
  // The file has to exist before the streams are made, because a stream that reads can open only
  // what is there.
  std::ofstream(folder / "kelo_client_scene.max") << "client";
  const int before = openDescriptors();
  // An object of the test's own, not the shared one, so that it can be destroyed in the middle of
  // the test.
  auto distributed = std::make_unique<MaxDistRend>();
  Stream* first = distributed->getSceneStream(1);
  Stream* second = distributed->getSceneStream(1);
  Stream* written = distributed->getSceneStream(0);
  ASSERT_TRUE(first->isOpen() && second->isOpen() && written->isOpen());
  // Two readers of the same file are two separate streams: with the writer that makes three
  // descriptors and three owned objects.
  EXPECT_EQ(openDescriptors(), before + 3);
  EXPECT_EQ(distributed->ownedObjectCount(), 3);

  distributed->releaseSceneStream(second);
  // The second release of the same pointer must find it gone from the owned ones. Both counts fall
  // from 3 to 2 once and stay there.
  distributed->releaseSceneStream(second);
  EXPECT_EQ(openDescriptors(), before + 2);
  EXPECT_EQ(distributed->ownedObjectCount(), 2);

  int done = 0;
  EXPECT_EQ(written->write("job", 3, &done), 0);
  // Destroying the object closes the remaining reader and the writer. The job text is read back
  // after that, so closing this way must not lose what was written.
  distributed.reset();
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_EQ(contents(folder / "kelo_server_scene.max"), "job");
}

TEST(MaxDistRend, FrameRequestIsItsSizeOrItsWords) {
  MaxDistRend& distributed = maxDistRend();
  // Asked with null, the function returns the size of a request in bytes: 25 words of 4 bytes are
  // 100. With a buffer it copies the words and returns 1.
  EXPECT_EQ(distributed.getFrameRequest(nullptr), 100);
  int words[25], out[25] = {};
  // The values 1000 to 1024 all differ, so a word copied to the wrong place shows up.
  for (int i = 0; i < 25; i++) words[i] = 1000 + i;
  distributed.setFrameRequest(words);
  EXPECT_EQ(distributed.getFrameRequest(out), 1);
  EXPECT_TRUE(std::equal(words, words + 25, out));
}

TEST(FrameRequest, CarriesTheFrameAndWritesTheUnreadWordAsZero) {
  FrameRendParamsData frame;
  frame.ambient[1] = 0.25f;
  frame.blowupFactor[1] = 2.5f;
  frame.regxmin = 3;
  frame.regymax = 47;
  int32_t request[25];
  // Filling with -7 exposes words that the function leaves unwritten: they would still be -7 where
  // the checks below want 0.
  std::fill(request, request + 25, -7);
  // The time is 485 ticks. At 160 ticks a frame, word 0 becomes frame 3 with the remainder of 5
  // dropped, while word 20 keeps the full 485.
  makeFrameRequest(request, 3 * 160 + 5, frame, nullptr);
  EXPECT_EQ(request[0], 3);
  EXPECT_EQ(request[20], 485);
  EXPECT_EQ(request[21], 0);
  EXPECT_EQ(request[22], 0);
  EXPECT_EQ(request[23], 0);
  EXPECT_EQ(request[24], 0);
  // The way back must find the region and the floating-point values where the way there put them,
  // so both functions have to agree on the layout of the words.
  const FrameRendParamsData back = frameParamsOfRequest(request);
  EXPECT_EQ(back.ambient[1], 0.25f);
  EXPECT_EQ(back.blowupFactor[1], 2.5f);
  EXPECT_EQ(back.regxmin, 3);
  EXPECT_EQ(back.regymax, 47);
}

// The host's main window as a render server's: scene loads reach the handler.
class SceneLoad : public ::testing::Test {
protected:
  // The window exists before the start-up notification and goes after the shutdown one, so both
  // find it. The trace is emptied last, which leaves the tests with their own calls only.
  void SetUp() override {
    createHostMainWindow();
    BroadcastNotification(NOTIFY_SYSTEM_STARTUP);
    renderer = static_cast<KRender*>(GetKRenderDesc()->Create(FALSE));
    // Shortened from the 120000 that TearDown sets, so that the test of a load that does not
    // finish ends soon.
    maxDistRend().setSceneLoadTimeout(300);
    kwin32::hooks::clearTracedCalls();
  }
  void TearDown() override {
    setMainWindowHandler(nullptr);
    // The host lets go of the renderer before it is deleted; in the other order it would keep a
    // pointer to a destroyed object.
    host->AssignCurRenderer(nullptr);
    renderer->DeleteThis();
    maxDistRend().setSceneLoadTimeout(120000);
    BroadcastNotification(NOTIFY_SYSTEM_SHUTDOWN);
    destroyHostMainWindow();
  }
  // The load that the host runs for message 17699: answer, and the renderers it leaves loading.
  void loadAnswers(LRESULT result, int stillLoading) {
    // The values are captured by copy, because the handler runs after loadAnswers has returned.
    // Returning false leaves other messages to their usual handling.
    setMainWindowHandler([=](UINT message, WPARAM, LPARAM, LRESULT& answer) {
      if (message != serverLoadSceneMessage) return false;
      // Each begin without its matching end stands for a renderer still loading, and loadScene
      // then waits until its timeout runs out.
      for (int i = 0; i < stillLoading; i++) maxDistRend().beginSceneLoad();
      answer = result;
      return true;
    });
  }
  Interface* host = GetCOREInterface();
  KRender* renderer = nullptr;
};

TEST_F(SceneLoad, ALoadedSceneMakesItsRendererTheJobRenderer) {
  loadAnswers(TRUE, 0);
  // The handler only answers and loads nothing, so the renderer assigned here plays the part of
  // the one a received scene would bring.
  host->AssignCurRenderer(renderer);
  MaxDistRend& distributed = maxDistRend();
  EXPECT_EQ(distributed.loadScene(), 1);
  EXPECT_EQ(distributed.getJobRenderer(), renderer);
  // Switched off first, so that the change made by getSequenceData can be seen and unloadScene has
  // a known value to restore.
  host->SetQuietMode(FALSE);
  distributed.getSequenceData();
  EXPECT_TRUE(host->GetQuietMode());
  distributed.unloadScene();
  EXPECT_EQ(distributed.getJobRenderer(), nullptr);
  EXPECT_FALSE(host->GetQuietMode());
}

TEST_F(SceneLoad, AFailedOrUnfinishedLoadRefusesTheJobAndTellsTheClient) {
  host->AssignCurRenderer(renderer);
  loadAnswers(FALSE, 0);
  EXPECT_EQ(maxDistRend().loadScene(), 0);
  EXPECT_TRUE(traced("postClientString The received scene could not be loaded; the job is refused."));
  EXPECT_EQ(maxDistRend().getJobRenderer(), nullptr);

  // The host reports success, but one renderer is still loading when the timeout ends. That
  // refuses the job just as a failed load does, with a message of its own to the client.
  loadAnswers(TRUE, 1);
  EXPECT_EQ(maxDistRend().loadScene(), 0);
  EXPECT_TRUE(traced("postClientString The received scene did not finish loading in time; the job is refused."));
  // Balances the one begin made by the handler; otherwise the shared object would go into later
  // tests with a load pending.
  maxDistRend().endSceneLoad();
}

TEST_F(SceneLoad, JobSequenceDataRunsQuietAndSingleThreadedWithoutMultithreading) {
  host->AssignCurRenderer(renderer);
  host->SetQuietMode(FALSE);
  host->SetRendMultiThread(FALSE);
  MaxDistRend& distributed = maxDistRend();
  // No loadScene comes first here: getSequenceData itself takes the host's current renderer as the
  // job's.
  auto* data = static_cast<RendererSequenceData*>(distributed.getSequenceData());
  EXPECT_EQ(distributed.getJobRenderer(), renderer);
  EXPECT_TRUE(host->GetQuietMode());
  EXPECT_EQ(data->numThreads, 1);
  EXPECT_EQ(data->renderer, renderer);
  // INT_MIN says that no frame of this job has been rendered yet; getFrameData replaces it with
  // the time of the frame.
  EXPECT_EQ(data->lastFrameTime, INT_MIN);
  distributed.unloadScene();
  host->SetRendMultiThread(TRUE);
  EXPECT_FALSE(host->GetQuietMode());
}

TEST_F(SceneLoad, FrameDataOfARequestClearsTheHostChannelsAndKeepsItsTime) {
  host->AssignCurRenderer(renderer);
  MaxDistRend& distributed = maxDistRend();
  distributed.getSequenceData();
  // Left-over values of an earlier frame. The channel mask has to come back as 0.
  distributed.jobFrameData.gbufferChannelMask = 0x20;
  distributed.jobFrameData.lastPass = 1;
  int request[25] = {};
  // Word 20 is the time in ticks and word 22 the bitmap's width, as the checks below read them.
  request[20] = 480;
  request[22] = 64;
  request[23] = 48;
  kwin32::hooks::clearDebugOutput();
  auto* frame = static_cast<KUtils::FrameData*>(distributed.getFrameData(request));
  EXPECT_NE(kwin32::hooks::debugOutput().find("[MaxDistRend::getFrameData] sdata.lastFrameTime=-2147483648\n"),
            std::string::npos);
  EXPECT_EQ(frame->gbufferChannelMask, 0);
  EXPECT_EQ(frame->frameBitmap, nullptr);
  EXPECT_EQ(frame->time, 480.0);
  // Both field bits set, 1 and 2, mean a whole frame.
  EXPECT_EQ(frame->fieldMask, 3);
  EXPECT_EQ(frame->bitmapWidth, 64);
  EXPECT_EQ(distributed.jobSequenceData.lastFrameTime, 480);
  distributed.unloadScene();
}

// A received scene names the log file; the server opens it anew, at the load and again at the
// job's Open, so a name outside the server's drives would lose what that file held.
TEST_F(SceneLoad, AReceivedSceneMovesTheServersLogOnlyWithinItsDrives) {
  // Set after the fixture's start-up, so the start-up itself is not affected, but the log changes
  // below are made as a render server.
  ScopedVariable server("VIZIDEDIDOD", "1");
  TempFolder folder("kelo-dr-log");
  const std::string outside = folder / "kept.txt";
  std::ofstream(outside) << "kept";
  IParamBlock2* system = renderer->getBlock(systemBlockId);
  system->SetValue(settings::system_keloLog_file, 0, outside.c_str());
  renderer->upgradeSettings();
  HostScene scene;
  host->AssignCurRenderer(renderer);
  RendParams params;
  ViewParams view;
  // The settings update above had the first chance to open the log under the outside name and Open
  // has the second. The file is compared after both, so either one emptying it would be noticed.
  ASSERT_EQ(renderer->Open(scene.GetRootNode(), nullptr, &view, params, nullptr), 1);
  renderer->Close(nullptr);
  EXPECT_EQ(contents(outside), "kept");

  system->SetValue(settings::system_keloLog_file, 0, "c:/serverjob.txt");
  renderer->upgradeSettings();
  rendererLog().logMessage(0, 20000, "a job's line\n");
  // The file is read while the log is still in use, so the line must have reached the disk by the
  // time logMessage returns.
  EXPECT_NE(contents(kwin32::mapPath("c:/serverjob.txt")).find("a job's line"), std::string::npos);
  // The log is shared, so later tests must not go on writing to the job's file.
  rendererLog().redirectLog("c:/kelolog.txt");
}

TEST_F(SceneLoad, OpenSavesTheClientSceneAndCloseDeletesIt) {
  TempFolder folder("kelo-dr-open");
  host->setDir(29, folder.path().c_str());
  HostScene scene;
  host->AssignCurRenderer(renderer);
  // An unnamed scene with unsaved changes is the delicate case. Saving the client scene must
  // neither give it a path nor clear the flag, or the host would take the user's changes as saved.
  host->setCurFilePath("");
  host->SetSaveRequiredFlag(TRUE);
  renderer->getBlock(systemBlockId)->SetValue(settings::system_distributedRender, 0, 1);
  RendParams params;
  ViewParams view;
  ASSERT_EQ(renderer->Open(scene.GetRootNode(), nullptr, &view, params, nullptr), 1);
  const std::string saved = folder / "kelo_client_scene.max";
  EXPECT_TRUE(std::filesystem::exists(saved));
  EXPECT_EQ(host->GetCurFilePath(), "");
  EXPECT_TRUE(host->IsSaveRequired());
  EXPECT_EQ(maxDistRend().jobSequenceData.distributedRenderer, &maxDistRend());
  // The file is gone after Close, so whatever needs the saved scene has to read it between Open
  // and Close.
  renderer->Close(nullptr);
  EXPECT_FALSE(std::filesystem::exists(saved));
  maxDistRend().unloadScene();
  host->setDir(29, nullptr);
}

}  // namespace
