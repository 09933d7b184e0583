// A render sequence as the host runs it: start-up, Open, Close and ResetParams, seen through the
// log file, the host's state, the driver and the module's sequence record.
#include "renderer/krender.h"

#include "driver/kelo.h"
#include "foundation/klmaxrendprog.h"
#include "host/coreinterface.h"
#include "host/inode.h"
#include "host/notify.h"
#include "host/paramblock.h"
#include "renderer/drinitializer.h"
#include "renderer/krendermodule.h"
#include "renderer/maxdistrend.h"
#include "rendertestsupport.h"
#include "winhooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using rendertest::logLines;

KRender* newRenderer(BOOL loading = FALSE) {
  return static_cast<KRender*>(GetKRenderDesc()->Create(loading));
}

// Gives a reference to the module's one record, so it shows the values of the latest Open, and
// they can still be read after Close.
KUtils::SequenceData& sequenceRecord() { return maxDistRend().jobSequenceData; }

// The index of the first line equal to text at or after from; lines.size() when there is none.
size_t find(const std::vector<std::string>& lines, const std::string& text, size_t from = 0) {
  // The start must not lie beyond the end of lines; callers that pass a found position first
  // assert that it is a real one.
  return static_cast<size_t>(std::find(lines.begin() + static_cast<long>(from), lines.end(), text) -
                             lines.begin());
}

bool contains(const std::vector<std::string>& lines, const std::string& text) {
  return find(lines, text) < lines.size();
}

// Starts each test with a fresh renderer and known host settings. Start-up is broadcast before the
// renderer is created, and mark comes last so that the trace of the constructor does not count as
// new lines. TearDown undoes this in reverse and also clears the scripted tick count and the scene
// path, which outlive the fixture.
class RenderSequence : public ::testing::Test {
protected:
  void SetUp() override {
    kwin32::hooks::setTickCount(10000);
    host->setCurFilePath("c:\\scenes\\box.max");
    // Auto-backup is switched on so that the tests can see Open turn it off and Close bring it
    // back.
    host->EnableAutoBackup(TRUE);
    host->SetRendSaveFile(FALSE);
    BroadcastNotification(NOTIFY_SYSTEM_STARTUP);
    renderer = newRenderer();
    mark();
  }
  void TearDown() override {
    renderer->DeleteThis();
    BroadcastNotification(NOTIFY_SYSTEM_SHUTDOWN);
    kwin32::hooks::setTickCount(std::nullopt);
    host->setCurFilePath("");
  }

  int open() { return renderer->Open(nullptr, nullptr, &view, params, nullptr); }
  void close() { renderer->Close(nullptr); }
  // Later lines of the log start after this.
  void mark() { marked = logLines().size(); }
  std::vector<std::string> newLines() const {
    std::vector<std::string> lines = logLines();
    // Should the log hold fewer lines than when it was marked, the start is held at the end of the
    // list and the result is empty.
    return std::vector<std::string>(
        lines.begin() + static_cast<long>(std::min(marked, lines.size())), lines.end());
  }
  IParamBlock2* block(BlockID id) const { return renderer->getBlock(id); }

  Interface* host = GetCOREInterface();
  KRender* renderer = nullptr;
  RendParams params;
  ViewParams view;
  size_t marked = 0;
};

TEST_F(RenderSequence, OpenAndCloseRunTheDriversSequenceWithTheirTrace) {
  ASSERT_EQ(open(), 1);
  EXPECT_EQ(getRenderDriver()->getSequence(), &sequenceRecord());
  EXPECT_EQ(sequenceRecord().renderer, renderer);
  EXPECT_EQ(sequenceRecord().progress, &rendererLog());
  EXPECT_EQ(sequenceRecord().threadManager, renderer->getThreadManager());
  EXPECT_TRUE(host->IsSceneRedrawDisabled());
  EXPECT_FALSE(host->AutoBackupEnabled());

  // The clock stood at 10000 during Open, so the sequence lasts 2500 ms and the log must say 2.5
  // s.
  kwin32::hooks::setTickCount(12500);
  close();
  EXPECT_EQ(getRenderDriver()->getSequence(), nullptr);
  EXPECT_FALSE(host->IsSceneRedrawDisabled());
  EXPECT_TRUE(host->AutoBackupEnabled());

  const std::vector<std::string> lines = newLines();
  // The leading blanks are part of the check, because the log indents a line by the depth of the
  // step it belongs to. This prefix must match line by line; what the driver logs after it is
  // checked for order alone.
  const std::vector<std::string> openStart = {
      "Entering Open()",
      "  Scene name is \"c:\\scenes\\box.max\"",
      "  Performing sanity check on parameters.",
      "  Kelo settings:",
      "  Starting sequence timer.",
      "  Disabling scene redraw and autobackup (autobackup was 1).",
      "  Preparing sequence data.",
      "    Extracting sequence data from Open() parameters",
      "    Extracting sequence data from RendParams.",
      "    Setting up Kelo parameters for frame rendering.",
      "    Extracting sequence data from KRender.",
      "    Multithreaded: 1",
      "  Calling beginSequence().",
  };
  ASSERT_GE(lines.size(), openStart.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(openStart.size())),
            openStart);
  const size_t openDone = find(lines, "Open() done.");
  ASSERT_LT(openDone, lines.size());
  // Find returns the size of the list for a missing line, and openDone is known to be smaller than
  // that, so this one comparison checks both that the line exists and that it comes first.
  EXPECT_LT(find(lines, "    Entering beginSequence()."), openDone);

  ASSERT_GT(lines.size(), openDone + 2);
  EXPECT_EQ(lines[openDone + 1], "Entering Close()");
  EXPECT_EQ(lines[openDone + 2], "Calling endSequence().");
  const size_t stopped = find(lines, "Sequence timer stopped.", openDone);
  EXPECT_LT(find(lines, "endSequence() finished.", openDone), stopped);
  const std::vector<std::string> closeEnd = {
      "Sequence timer stopped.",
      "Total sequence time: 2.5 s",
      "Enabling scene redraw and autobackup.",
      "Close() done.",
      "0 error(s), 0 warning(s)",
      "================================",
  };
  // Asserted before the slice is taken, as a missing line would otherwise give an empty list and
  // hide the reason for the failure.
  ASSERT_LT(stopped, lines.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(stopped), lines.end()),
            closeEnd);
}

TEST_F(RenderSequence, ANestedOpenLogsAnErrorAndGoesOn) {
  ASSERT_EQ(open(), 1);
  mark();
  ASSERT_EQ(open(), 1);
  // The second Open reports the error and still returns 1, so the host must balance it with a
  // Close of its own.
  EXPECT_TRUE(contains(newLines(), "  error: Reentrant call, possible exceptions."));
  EXPECT_EQ(getRenderDriver()->getSequence(), &sequenceRecord());

  mark();
  close();
  // The first Close already ends the driver's sequence, though two Opens were made. The second
  // Close still logs, as it belongs to the other Open, and the third finds nothing open and stays
  // silent.
  EXPECT_EQ(getRenderDriver()->getSequence(), nullptr);
  EXPECT_TRUE(contains(newLines(), "error: 1 error(s), 0 warning(s)"));
  mark();
  close();
  EXPECT_TRUE(contains(newLines(), "Entering Close()"));
  mark();
  close();
  EXPECT_TRUE(newLines().empty());
}

TEST_F(RenderSequence, NothingRendersBeforeStartUpOrAfterShutDown) {
  // TearDown broadcasts the shut-down once more, so the module receives it twice in this test.
  BroadcastNotification(NOTIFY_SYSTEM_SHUTDOWN);
  mark();
  EXPECT_EQ(open(), 0);
  EXPECT_EQ(getRenderDriver()->getSequence(), nullptr);
  EXPECT_TRUE(newLines().empty());
  EXPECT_FALSE(host->IsSceneRedrawDisabled());
}

TEST_F(RenderSequence, CloseWithoutOpenDoesNothing) {
  close();
  EXPECT_TRUE(newLines().empty());
}

TEST_F(RenderSequence, MaterialEditorSequencesLogNothingAndLeaveTheHostAlone) {
  params.inMtlEdit = TRUE;
  ASSERT_EQ(open(), 1);
  EXPECT_EQ(sequenceRecord().mtlEditRender, 1);
  EXPECT_EQ(sequenceRecord().timeEnd, 1.0);
  EXPECT_FALSE(host->IsSceneRedrawDisabled());
  EXPECT_TRUE(host->AutoBackupEnabled());
  close();
  EXPECT_TRUE(newLines().empty());
  // Logging is switched off for the length of a material editor sequence. It must be back to 0
  // after Close, or the ordinary render that follows would leave no trace.
  EXPECT_EQ(rendererLog().logDisabled, 0);
  params.inMtlEdit = FALSE;
  ASSERT_EQ(open(), 1);
  close();
  EXPECT_TRUE(contains(newLines(), "Entering Open()"));
}

TEST_F(RenderSequence, TheFrameBufferCanOverrideTheRenderType) {
  struct Case {
    int renderType;
    int outputOn;
    BOOL mtlEdit;
    RendType asked;
    RendType rendered;
  };
  // The override applies when the frame buffer output is on and the render is not for the material
  // editor. Type 0 keeps what the host asked for; 1 to 4 stand for normal, region, region crop and
  // blow-up. So type 1 turns an asked region into a normal render, while type 3 with the output
  // off changes nothing.
  const Case cases[] = {
      {3, 1, FALSE, RENDTYPE_NORMAL, RENDTYPE_REGIONCROP},
      {3, 0, FALSE, RENDTYPE_NORMAL, RENDTYPE_NORMAL},
      {3, 1, TRUE, RENDTYPE_NORMAL, RENDTYPE_NORMAL},
      {1, 1, FALSE, RENDTYPE_REGION, RENDTYPE_NORMAL},
      {2, 1, FALSE, RENDTYPE_NORMAL, RENDTYPE_REGION},
      {4, 1, FALSE, RENDTYPE_NORMAL, RENDTYPE_BLOWUP},
      {0, 1, FALSE, RENDTYPE_BLOWUP, RENDTYPE_BLOWUP},
  };
  for (const Case& c : cases) {
    block(frameBufferBlockId)->SetValue(settings::output_renderType, 0, c.renderType);
    block(frameBufferBlockId)->SetValue(settings::output_on, 0, c.outputOn);
    params.inMtlEdit = c.mtlEdit;
    params.rendType = c.asked;
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(sequenceRecord().rendParams.rendType, c.rendered)
        << c.renderType << " " << c.outputOn;
    // The override goes into the record's copy of the parameters; the ones that belong to the host
    // must stay as they were.
    EXPECT_EQ(params.rendType, c.asked);
    close();
  }
}

TEST_F(RenderSequence, WarnsWhenTheOutputsLoseTheImage) {
  const std::vector<std::string> bakeWarnings = {
      "    warning: Kelo VFB is enabled but no save option is selected - baked textures will be "
      "lost.",
      "    warning: Please select a VFB output option or use the 3dsmax VFB."};
  const std::vector<std::string> hostFileWarnings = {
      "    warning: Kelo VFB is enabled; 3dsmax render output file will be ignored.",
      "    warning: To remove this warning, please disable either the 3dsmax save render output "
      "option "
      "or the Kelo VFB."};
  struct Case {
    RendType type;
    int outputOn, split, raw;
    BOOL hostSaves;
    const std::vector<std::string>* warnings;
  };
  // A bake warns when the frame buffer is on and neither the split nor the raw output saves it,
  // whatever the host's own save option says. A normal render warns when the frame buffer is on
  // and the host is also set to save a file. With the frame buffer off, neither warning appears.
  const Case cases[] = {
      {RENDTYPE_BAKE_SEL, 1, 0, 0, FALSE, &bakeWarnings},
      {RENDTYPE_BAKE_SEL_CROP, 1, 0, 0, TRUE, &bakeWarnings},
      {RENDTYPE_BAKE_SEL, 1, 1, 0, TRUE, nullptr},
      {RENDTYPE_BAKE_SEL, 1, 0, 1, FALSE, nullptr},
      {RENDTYPE_BAKE_SEL, 0, 0, 0, TRUE, nullptr},
      {RENDTYPE_NORMAL, 1, 0, 0, TRUE, &hostFileWarnings},
      {RENDTYPE_NORMAL, 1, 0, 0, FALSE, nullptr},
      {RENDTYPE_NORMAL, 0, 0, 0, TRUE, nullptr},
  };
  // Bakes with a bias of 0 get a warning of their own.
  block(globalSwitchesBlockId)->SetValue(settings::options_ray_bias, 0, 0.01f);
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + ", output " + std::to_string(c.outputOn));
    IParamBlock2* output = block(frameBufferBlockId);
    output->SetValue(settings::output_on, 0, c.outputOn);
    output->SetValue(settings::output_splitgbuffer, 0, c.split);
    output->SetValue(settings::output_saveRawFile, 0, c.raw);
    host->SetRendSaveFile(c.hostSaves);
    params.rendType = c.type;
    // The log keeps growing through the loop, so each case marks it anew and sees just its own
    // lines.
    mark();
    ASSERT_EQ(open(), 1);
    close();
    std::vector<std::string> lines = newLines();
    size_t sanity = find(lines, "  Performing sanity check on parameters.");
    ASSERT_LT(sanity + 1, lines.size());
    std::vector<std::string> warnings;
    // Collects the unbroken run of warnings directly below the sanity check line; the first line
    // of another kind ends it. Searching for a prefix with rfind from position 0 means "starts
    // with".
    for (size_t i = sanity + 1; i < lines.size() && lines[i].rfind("    warning: ", 0) == 0; i++)
      warnings.push_back(lines[i]);
    EXPECT_EQ(warnings, c.warnings ? *c.warnings : std::vector<std::string>());
    // Each set of warnings is two lines, and each line is counted, so the summary says 2. Its own
    // prefix follows the worst message of the sequence.
    EXPECT_TRUE(contains(
        lines, c.warnings ? "warning: 0 error(s), 2 warning(s)" : "0 error(s), 0 warning(s)"));
  }
}

// One GI cache with the parameters that Close reads and writes.
struct CacheCase {
  const char* name;
  BlockID block;
  ParamID mode;
  // The mode value with which this cache reads its map from a file: 2 for the irradiance map and
  // the light cache, 1 for caustics and the photon map.
  int fromFile;
  // The switch that enables a cache can sit in another block: three of the caches depend on gi_on,
  // while caustics have a switch of their own.
  BlockID onBlock;
  ParamID on;
  ParamID autoSave, switchToSaved, autoSaveFileName, loadFileName;
};

const CacheCase cacheCases[] = {
    {"irradiance map", irradianceMapBlockId, settings::adv_irradmap_mode, 2, giBlockId,
     settings::gi_on, settings::adv_irradmap_autoSave, settings::adv_irradmap_switchToSavedMap,
     settings::adv_irradmap_autoSaveFileName, settings::adv_irradmap_loadFileName},
    {"caustics", causticsBlockId, settings::caustics_mode, 1, causticsBlockId,
     settings::caustics_on, settings::casutics_autoSave, settings::caustics_switchToSavedMap,
     settings::caustics_autoSaveFileName, settings::caustics_loadFileName},
    {"global photon map", photonMapBlockId, settings::photonMap_mode, 1, giBlockId, settings::gi_on,
     settings::photonMap_autoSave, settings::photonMap_switchToSavedMap,
     settings::photonMap_autoSaveFileName, settings::photonMap_loadFileName},
    {"light cache", lightCacheBlockId, settings::lightcache_mode, 2, giBlockId, settings::gi_on,
     settings::lightcache_autoSave, settings::lightcache_switchToSavedMap,
     settings::lightcache_autoSaveFileName, settings::lightcache_loadFileName},
};

// Joins the sequence fixture with a cache as parameter, so each test below runs once for each row
// of cacheCases.
class CacheSwitch : public RenderSequence, public ::testing::WithParamInterface<CacheCase> {
protected:
  // The cache saves itself to "c:\maps\saved" and asks to load it next time.
  void armCache() {
    const CacheCase& c = GetParam();
    // Sets every condition again, so that a loop can turn one off, render and arm the cache anew.
    // The mode is left alone, so a switch made by an earlier render would still show.
    block(c.onBlock)->SetValue(c.on, 0, 1);
    block(c.block)->SetValue(c.autoSave, 0, 1);
    block(c.block)->SetValue(c.switchToSaved, 0, 1);
    block(c.block)->SetValue(c.autoSaveFileName, 0, "c:\\maps\\saved");
    block(c.block)->SetValue(c.loadFileName, 0, "c:\\maps\\old");
  }
  void render(bool abort = false) {
    ASSERT_EQ(open(), 1);
    // The abort is raised between Open and Close, as if the user cancelled while frames were
    // rendering. It is cleared afterwards because the log object is shared and would carry it into
    // the next sequence.
    if (abort) rendererLog().setAbort(1);
    close();
    rendererLog().setAbort(0);
  }
  int mode() { return block(GetParam().block)->GetInt(GetParam().mode); }
  std::string loadFileName() { return block(GetParam().block)->GetStr(GetParam().loadFileName); }
};

TEST_P(CacheSwitch, CloseTurnsAnAutoSavedCacheIntoItsFile) {
  armCache();
  render();
  // The mode goes from 0 to the cache's file mode, and the name to load changes from "old" to the
  // one just saved, so the next render reuses this map.
  EXPECT_EQ(mode(), GetParam().fromFile);
  EXPECT_EQ(loadFileName(), "c:\\maps\\saved");
}

TEST_P(CacheSwitch, CloseLeavesTheCacheWhenAConditionFails) {
  const CacheCase& c = GetParam();
  const std::vector<std::pair<const char*, ParamID>> switches = {
      {"on", c.on}, {"auto-save", c.autoSave}, {"switch", c.switchToSaved}};
  // One condition is off in each round and the others are on, so a failure names the condition
  // that Close did not respect.
  for (const auto& [label, id] : switches) {
    armCache();
    block(id == c.on ? c.onBlock : c.block)->SetValue(id, 0, 0);
    render();
    EXPECT_EQ(mode(), 0) << label;
    EXPECT_EQ(loadFileName(), "c:\\maps\\old") << label;
  }
  armCache();
  // An empty file name means that nothing was saved, so switching to it would leave the next
  // render without a map.
  block(c.block)->SetValue(c.autoSaveFileName, 0, "");
  render();
  EXPECT_EQ(mode(), 0) << "no file";

  armCache();
  render(true);
  EXPECT_EQ(mode(), 0) << "aborted";
  EXPECT_EQ(loadFileName(), "c:\\maps\\old") << "aborted";
}

TEST_P(CacheSwitch, ACacheReadingFromAFileStaysAsItIs) {
  armCache();
  // The cache already reads a file, so Close must not replace the name the user chose with the
  // auto-save name, even with every other condition met.
  block(GetParam().block)->SetValue(GetParam().mode, 0, GetParam().fromFile);
  render();
  EXPECT_EQ(loadFileName(), "c:\\maps\\old");
  // The irradiance map has a further mode, 5, that Close must leave alone in the same way.
  if (GetParam().block == irradianceMapBlockId) {
    block(GetParam().block)->SetValue(GetParam().mode, 0, 5);
    render();
    EXPECT_EQ(mode(), 5) << "bucket mode";
    EXPECT_EQ(loadFileName(), "c:\\maps\\old");
  }
}

INSTANTIATE_TEST_SUITE_P(Caches, CacheSwitch, ::testing::ValuesIn(cacheCases),
                         [](const ::testing::TestParamInfo<CacheCase>& info) {
                           std::string name = info.param.name;
                           // Names of parameterized tests may not contain blanks, so "light cache"
                           // becomes "light_cache".
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

// Aborts the render from inside the driver's sequence start, as a user's cancel would.
void abortRender(void*, NotifyInfo*) { rendererLog().setAbort(1); }

TEST_F(RenderSequence, AnAbortDuringOpenClosesTheSequence) {
  // The callback runs while the driver begins the sequence, so Open itself is the one to notice
  // the abort.
  RegisterNotification(abortRender, nullptr, NOTIFY_PRE_RENDER);
  EXPECT_EQ(open(), 0);
  // Removed right after the call, before any assertion can leave the test and let the callback
  // abort later sequences.
  UnRegisterNotification(abortRender, nullptr, NOTIFY_PRE_RENDER);
  EXPECT_EQ(getRenderDriver()->getSequence(), nullptr);
  EXPECT_FALSE(host->IsSceneRedrawDisabled());
  const std::vector<std::string> lines = newLines();
  // Open returned 0, so the host will not call Close; Open has to do it and give the scene redraw
  // back. The second comparison rules out a missing Close line, which would otherwise pass the
  // first as the size of the list.
  EXPECT_LT(find(lines, "Open() done."), find(lines, "Close() done."));
  EXPECT_LT(find(lines, "Close() done."), lines.size());
  mark();
  // The sequence is already closed, so a host that calls Close after the failed Open changes
  // nothing.
  close();
  EXPECT_TRUE(newLines().empty());
  rendererLog().setAbort(0);
}

TEST_F(RenderSequence, ResetParamsReturnsToTheDefaultsAndEmptiesTheCaches) {
  // The values set here differ from the defaults expected below, so a parameter that the reset
  // skips cannot pass by chance.
  block(giBlockId)->SetValue(settings::gi_on, 0, 1);
  block(systemBlockId)->SetValue(settings::system_region_x, 0, 32);
  block(irradianceMapBlockId)->SetValue(settings::gi_irradmap_colorThreshold, 0, 0.9f);
  block(irradianceMapBlockId)->SetValue(settings::gi_irradmap_preset, 0, 2);
  block(environmentBlockId)->SetValue(settings::environment_gi_color, 0, Point3(1.0f, 0.0f, 0.0f));
  INode excluded("excluded");
  renderer->getOverrideExcludes().AddNode(&excluded);
  renderer->getOverrideExcludes().SetFlag(NT_INCLUDE);
  // Drops the calls traced during set-up, so that the lists below hold what ResetParams itself
  // caused.
  kwin32::hooks::clearTracedCalls();

  renderer->ResetParams();
  EXPECT_EQ(block(giBlockId)->GetInt(settings::gi_on), 0);
  EXPECT_EQ(block(systemBlockId)->GetInt(settings::system_region_x), 64);
  EXPECT_FLOAT_EQ(block(irradianceMapBlockId)->GetFloat(settings::gi_irradmap_colorThreshold),
                  0.3f);
  EXPECT_FLOAT_EQ(block(irradianceMapBlockId)->GetFloat(settings::gi_irradmap_normalThreshold),
                  0.1f);
  // The preset set to 2 returns to 5, and the thresholds must hold 0.3 and 0.1 along with it, not
  // the 0.9 set by hand.
  EXPECT_EQ(block(irradianceMapBlockId)->GetInt(settings::gi_irradmap_preset), 5);
  EXPECT_EQ(block(environmentBlockId)->GetColor(settings::environment_gi_color),
            Color(0.8f, 0.9f, 1.0f));
  EXPECT_EQ(renderer->getOverrideExcludes().Count(), 0);
  EXPECT_FALSE(renderer->getOverrideExcludes().TestFlag(NT_INCLUDE));

  std::vector<std::string> resets;
  for (const std::string& call : kwin32::hooks::tracedCalls())
    if (call.rfind("reset", 0) == 0) resets.push_back(call);
  // Filtering by the "reset" prefix and comparing the whole list checks the order and that each
  // cache is emptied once.
  EXPECT_EQ(resets,
            (std::vector<std::string>{"resetIrradianceMap", "resetPhotonMaps", "resetLightCache"}));
  const std::vector<std::string>& traced = kwin32::hooks::tracedCalls();
  EXPECT_EQ(std::count(traced.begin(), traced.end(), "KeloVFB clear"), 2);
  const std::vector<std::string> lines = newLines();
  EXPECT_LT(find(lines, "Resetting KRender."), find(lines, "Setting default filter kernel."));
}

TEST_F(RenderSequence, ResetParamsGivesTheRendererAFreshKernel) {
  rendertest::TestKernelDesc kernelDesc(true, false);
  rendertest::RegisteredKernels kernels({&kernelDesc});
  renderer->ResetParams();
  ASSERT_NE(renderer->getFilterKernel(), nullptr);
  block(imageSamplerBlockId)->SetValue(settings::filter_size, 0, 4.0f);
  // Shows first that the size has really changed to 4. The 1.5 after the next reset then comes
  // from a new kernel and not from a value that never moved.
  EXPECT_EQ(block(imageSamplerBlockId)->GetFloat(settings::filter_size), 4.0f);
  renderer->ResetParams();
  EXPECT_EQ(block(imageSamplerBlockId)->GetFloat(settings::filter_size), 1.5f);
  // The descriptor and its registration are locals of this test, while the renderer lives until
  // TearDown. Dropping the reference here keeps the renderer from holding a kernel whose
  // descriptor is gone.
  renderer->ReplaceReference(KRender::filterKernelRef, nullptr);
}

TEST_F(RenderSequence, TheRendererTracesItsLife) {
  // Created as if loaded from a scene file, which the constructor's first line states. The lines
  // are compared as a whole, so any additional trace would fail the test.
  KRender* loaded = newRenderer(TRUE);
  loaded->DeleteThis();
  const std::vector<std::string> lines = newLines();
  const std::vector<std::string> expected = {
      "[KRender] Constructor entered (loading from file).", "Setting default filter kernel.",
      "[KRender] Constructor done.", "KRenderer destructor entered.", "KRenderer destructor done."};
  EXPECT_EQ(lines, expected);
}

TEST(DRInitializer, StartsTheClientAndTheLogAtStartUpAndStopsThemAtShutDown) {
  // Uses no fixture, so it depends on earlier tests having broadcast their shut-down; a start-up
  // left open would be caught here.
  ASSERT_FALSE(drInitializer().isInitialized());
  kwin32::hooks::clearDebugOutput();
  kwin32::hooks::clearTracedCalls();
  BroadcastNotification(NOTIFY_SYSTEM_STARTUP);
  EXPECT_TRUE(drInitializer().isInitialized());
  std::string output = kwin32::hooks::debugOutput();
  size_t at = 0;
  for (const char* line :
       {"[DRInitializer] NOTIFY_SYSTEM_STARTUP received\n",
        "[DRInitializer] Initializing for client mode\n",
        "[DRInitializer] Initializing the console\n", "[DRInitializer] Console initialized.\n"}) {
    // Each search begins where the previous line was found, so the lines must come in this order,
    // though others may stand between them. After a miss the position is npos, and the remaining
    // searches fail too.
    at = output.find(line, at);
    EXPECT_NE(at, std::string::npos) << line;
  }
  std::vector<std::string> calls = kwin32::hooks::tracedCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "initClient"), calls.end());
  EXPECT_TRUE(contains(logLines(), "Kelo DLL version is 1.49.85"));

  // Cleared so that the output examined next comes from the shut-down alone. The traced calls are
  // kept, which does no harm as doneClient differs from initClient.
  kwin32::hooks::clearDebugOutput();
  BroadcastNotification(NOTIFY_SYSTEM_SHUTDOWN);
  EXPECT_FALSE(drInitializer().isInitialized());
  output = kwin32::hooks::debugOutput();
  at = 0;
  for (const char* line : {"[DRInitializer] NOTIFY_SYSTEM_SHUTDOWN received\n",
                           "[DRInitializer] Cleaning up for client mode\n",
                           "[DRInitializer] Cleaning up the console\n"}) {
    at = output.find(line, at);
    EXPECT_NE(at, std::string::npos) << line;
  }
  calls = kwin32::hooks::tracedCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "doneClient"), calls.end());
  EXPECT_TRUE(contains(logLines(), "Console closed normally"));
}

}  // namespace
