// The renderer's published interface "Kelo" as scripts call it: its descriptor, the dispatch of
// each function to the driver's GI commands (whose core light manager traces every call and
// answers noCacheHeld, 1, for every cache), the frame buffer window and the two Global switches;
// and the node properties dialog that scripts open for the selection.
#include "renderer/krenderscripting.h"

#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/customcontrols.h"
#include "host/genlight.h"
#include "host/mainwindow.h"
#include "host/paramblock.h"
#include "host/primitives.h"
#include "host/scene.h"
#include "renderer/krender.h"
#include "renderer/krendermodule.h"
#include "renderer/nodeproperties.h"
#include "renderer/nodepropertiesdialog.h"
#include "renderer/rendererrequirements.h"
#include "sobrane/defaultkelovfb.h"
#include "sobrane/globallightmanager.h"

#include <winhooks.h>
#include <winuseraction.h>

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace hooks = kwin32::hooks;

// Each test gets a fixture of its own, and with it a renderer made by the class descriptor. The
// host interface and the trace of driver calls are shared by all tests, so both are put back
// around each one.
class ScriptingTest : public ::testing::Test {
protected:
  // Runs after the member initialiser below has made the renderer, so calls traced during its
  // creation are dropped too and a test sees just what it causes itself.
  void SetUp() override { hooks::clearTracedCalls(); }
  void TearDown() override {
    // The host interface outlives the fixture; a time left at 560 or 4800 would change the frame
    // numbers the next test sees.
    GetCOREInterface()->SetTime(0);
    renderer->DeleteThis();
  }

  // Goes through GetInterface as a script would, not to a member directly. The result is
  // dereferenced unchecked, so every test using this relies on the renderer having the interface.
  KRenderScripting& scripting() {
    return *static_cast<KRenderScripting*>(renderer->GetInterface(keloInterfaceId));
  }
  // Calls function fid with a file name, or with no parameters when fileName is null.
  FPStatus call(FunctionID fid, FPValue& result, const char* fileName = nullptr) {
    FPParams params;
    // Built in both cases but appended only for a real name. Without one the dispatch gets an
    // empty parameter list, which is not the same as a null FPParams pointer.
    const FPValue name(TYPE_FILENAME, fileName);
    if (fileName) params.params.Append(1, &name);
    return scripting()._dispatch_fn(fid, 0, result, &params);
  }

  KRender* renderer = static_cast<KRender*>(GetKRenderDesc()->Create(FALSE));
};

TEST_F(ScriptingTest, DescriptorPublishesTheEightFunctionsOfTheRenderer) {
  FPInterfaceDesc* desc = scripting().GetDesc();
  ASSERT_EQ(desc, &keloInterfaceDesc());
  EXPECT_EQ(findPublishedInterface("Kelo"), desc);
  EXPECT_EQ(desc->GetID(), Interface_ID(0x08c17f84, 0x1747358c));
  EXPECT_EQ(scripting().GetID(), desc->GetID());
  EXPECT_EQ(desc->internalName, "Kelo");
  EXPECT_EQ(desc->description, 0);
  EXPECT_EQ(desc->cd, GetKRenderDesc());
  EXPECT_EQ(desc->flags, FP_MIXIN);

  const struct {
    const char* name;
    bool fileName;
  } expected[] = {{"saveCausticsPhotonMap", true}, {"saveGlobalPhotonMap", true},
                  {"loadIrradianceMap", true},     {"saveIrradianceMap", true},
                  {"clearIrradianceMap", false},   {"saveLightCache", true},
                  {"clearLightCache", false},      {"showLastVFB", false}};
  // Asserted, because the loop below indexes the descriptor's functions by the eight expected
  // rows.
  ASSERT_EQ(desc->functions.size(), 8u);
  for (int id = 0; id < 8; id++) {
    const FPFunctionDef& function = desc->functions[static_cast<size_t>(id)];
    // An id equals its position in the table. The dispatch tests below use these numbers as
    // literals, so moving a function changes what scripts and other callers reach.
    EXPECT_EQ(function.id, id);
    EXPECT_EQ(function.internalName, expected[id].name);
    EXPECT_EQ(function.resultType, TYPE_INT) << id;
    EXPECT_EQ(function.flags, 0) << id;
    if (!expected[id].fileName) {
      EXPECT_TRUE(function.params.empty()) << id;
      // A function without a file name has no params[0], so the remaining checks do not apply to
      // it.
      continue;
    }
    ASSERT_EQ(function.params.size(), 1u) << id;
    EXPECT_EQ(function.params[0].internalName, "fileName");
    EXPECT_EQ(function.params[0].type, TYPE_FILENAME);
    EXPECT_EQ(function.params[0].description, 0);
  }
}

// The mixin and the requirements are separate objects that answer for each other: asking either
// one for an id gives the same pointer as asking the renderer.
TEST_F(ScriptingTest, EveryPartOfTheRendererHandsOutTheInterface) {
  BaseInterface* mixin = renderer->GetInterface(keloInterfaceId);
  BaseInterface* requirements = renderer->GetInterface(rendererRequirementsId);
  ASSERT_NE(mixin, nullptr);
  ASSERT_NE(requirements, nullptr);
  EXPECT_NE(mixin, requirements);
  EXPECT_EQ(mixin->GetInterface(keloInterfaceId), mixin);
  EXPECT_EQ(requirements->GetInterface(keloInterfaceId), mixin);
  EXPECT_EQ(mixin->GetInterface(rendererRequirementsId), requirements);
  // An id that no part knows must end in null, not in a part passing the question round or
  // returning itself.
  EXPECT_EQ(mixin->GetInterface(Interface_ID(1, 2)), nullptr);
}

// The host's frame of 560 ticks (3.5 frames) is 3.
TEST_F(ScriptingTest, DispatchCallsTheDriversCommandsAndPassesTheCoresResultOn) {
  // Id 7 is left out, as it shows a window and has its own tests below. The frame, 3, appears only
  // in the two irradiance map calls that take a file name.
  const struct {
    FunctionID id;
    const char* fileName;
    const char* traced;
    int result;
  } cases[] = {
      {0, "c.klpmap", "saveCausticsPhotonMap c.klpmap", KUtils::noCacheHeld},
      {1, "g.klpmap", "saveGlobalPhotonMap g.klpmap", KUtils::noCacheHeld},
      {2, "c:\\maps\\in.klmap", "loadIrradianceMap 3 c:\\maps\\in.klmap null", KUtils::noCacheHeld},
      {3, "out.klmap", "saveIrradianceMap 3 out.klmap null", KUtils::noCacheHeld},
      {4, nullptr, "resetIrradianceMap", KUtils::noCacheHeld},
      {5, "l.kllmap", "saveLightCache l.kllmap", KUtils::noCacheHeld},
      // The core's answer is not passed on.
      {6, nullptr, "resetLightCache", 0},
  };
  GetCOREInterface()->SetTime(560);
  for (const auto& c : cases) {
    hooks::clearTracedCalls();
    // Both the value and the type start out wrong, so the checks below prove that the dispatch
    // sets the two of them.
    FPValue result(-99);
    result.type = TYPE_FILENAME;
    EXPECT_EQ(call(c.id, result, c.fileName), FPS_OK) << c.id;
    EXPECT_EQ(result.type, TYPE_INT) << c.id;
    EXPECT_EQ(result.i, c.result) << c.id;
    // Comparing the whole list also proves that the function made exactly one driver call; this is
    // why the trace is cleared in each round.
    EXPECT_EQ(hooks::tracedCalls(), std::vector<std::string>{c.traced}) << c.id;
  }
}

TEST_F(ScriptingTest, AFrameBeforeTimeZeroIsFrameZero) {
  // Tick -1 divided by 160 and rounded down would be frame -1; the command must get 0 instead.
  GetCOREInterface()->SetTime(-1);
  EXPECT_EQ(scripting().saveIrradianceMap("a.klmap"), KUtils::noCacheHeld);
  EXPECT_EQ(hooks::tracedCalls(), std::vector<std::string>{"saveIrradianceMap 0 a.klmap null"});
}

TEST_F(ScriptingTest, UnknownIdsAndMissingFileNamesReachNothing) {
  // 8 is the first id past the table, and the negative ids show that a check of the upper bound
  // alone is not enough.
  for (FunctionID id : {8, 9, 100, SHRT_MAX, -1, -8, SHRT_MIN}) {
    FPValue result(-99);
    EXPECT_EQ(call(id, result), FPS_NO_SUCH_FUNCTION) << id;
    EXPECT_EQ(result.i, -99) << id;
  }
  FPParams intOnly;
  const FPValue number(5);
  // A parameter is there, but it is an integer where a file name is expected.
  intOnly.params.Append(1, &number);
  FPParams nullName;
  const FPValue missing(TYPE_FILENAME, nullptr);
  // Here the type is right and the string itself is null.
  nullName.params.Append(1, &missing);
  FPParams none;
  // The five functions that take a file name. The others work without parameters, so the same
  // calls would succeed for them.
  for (FunctionID id : {0, 1, 2, 3, 5}) {
    // The cast gives all four list elements one type, which the loop needs to deduce its list.
    // Five ids with four bad parameter sets make 20 refused calls.
    for (FPParams* params : {static_cast<FPParams*>(nullptr), &none, &intOnly, &nullName}) {
      FPValue result(-99);
      EXPECT_EQ(scripting()._dispatch_fn(id, 0, result, params), FPS_NO_SUCH_FUNCTION) << id;
      EXPECT_EQ(result.i, -99) << id;
    }
  }
  // One check at the end covers both loops, since nothing has cleared the trace since SetUp.
  EXPECT_TRUE(hooks::tracedCalls().empty());
}

TEST_F(ScriptingTest, ShowLastVFBShowsTheRenderersWindow) {
  auto* window = static_cast<KUtils::DefaultKeloVFB*>(renderer->getVFB());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(scripting().getVFB(), window);
  // Hidden beforehand, so the 1 found after the call can come only from the call.
  EXPECT_EQ(window->isShown(), 0);
  FPValue result(-99);
  EXPECT_EQ(call(KRenderScripting::showLastVFBFn, result), FPS_OK);
  EXPECT_EQ(result.i, 0);
  EXPECT_EQ(window->isShown(), 1);
  auto* editorWindow = static_cast<KUtils::DefaultKeloVFB*>(renderer->getMtlEditVFB());
  // The renderer has a second window for the material editor, which must not open along with the
  // first.
  EXPECT_EQ(editorWindow->isShown(), 0);
}

// The renderer's part as it is when the core made no window for it.
class WindowlessScripting : public KRenderScripting {
public:
  using KRenderScripting::KRenderScripting;
  // The function asks for its window through this virtual method, so overriding it is enough to
  // reach the case without a window while the renderer keeps its own.
  KUtils::KeloVFB* getVFB() override { return nullptr; }
};

TEST_F(ScriptingTest, ShowLastVFBWithoutAWindowDoesNothing) {
  WindowlessScripting windowless(*renderer);
  FPValue result(-99);
  EXPECT_EQ(windowless._dispatch_fn(KRenderScripting::showLastVFBFn, 0, result, nullptr), FPS_OK);
  // A missing window is an answer and not a failure: the status stays FPS_OK and the value is -1,
  // against 0 when a window was shown.
  EXPECT_EQ(result.i, -1);
  EXPECT_EQ(static_cast<KUtils::DefaultKeloVFB*>(renderer->getVFB())->isShown(), 0);
}

// The renderer's part as it is when asking for the window fails.
class FailingScripting : public KRenderScripting {
public:
  using KRenderScripting::KRenderScripting;
  // Thrown from inside the called function, so the test shows that the dispatch catches it and
  // turns it into a status.
  KUtils::KeloVFB* getVFB() override { throw std::runtime_error("window lost"); }
};

TEST_F(ScriptingTest, AnExceptionInAFunctionIsLoggedAndFails) {
  FailingScripting failing(*renderer);
  // Emptied first, as the log belongs to the shared host and the test counts its entries.
  GetCOREInterface()->Log()->clearEntries();
  FPValue result(-99);
  EXPECT_EQ(failing._dispatch_fn(KRenderScripting::showLastVFBFn, 0, result, nullptr), FPS_FAIL);
  // The result is written only when the function returns, so a failed call leaves the caller's
  // value alone.
  EXPECT_EQ(result.i, -99);
  const std::vector<LogSys::Entry> entries = GetCOREInterface()->Log()->entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, "[Kelo] Kelo.showLastVFB: window lost\n\n");
}

TEST_F(ScriptingTest, GlobalSwitchesAreReadAtTimeZero) {
  EXPECT_EQ(scripting().getUseLegacyModels(), 0);
  EXPECT_EQ(scripting().getUse3dsMaxPhotometricUnits(), 1);

  IParamBlock2* switches = renderer->getBlock(globalSwitchesBlockId);
  // A stored 7 must be read back as 1: callers get a plain flag, not the number in the block.
  switches->SetValue(settings::options_useLegacyModels, 0, 7);
  switches->SetValue(settings::options_use3dsMaxPhotometricUnits, 0, 0);
  // Tick 4800 is frame 30. The answers must still be the values stored at time 0.
  GetCOREInterface()->SetTime(4800);
  EXPECT_EQ(scripting().getUseLegacyModels(), 1);
  EXPECT_EQ(scripting().getUse3dsMaxPhotometricUnits(), 0);
}

class NodePropertiesCommand : public ::testing::Test {
protected:
  void SetUp() override {
    InitCustomControls(nullptr);
    hooks::clearDialogScripts();
    hooks::clearDialogs();
    GetCOREInterface()->ClearNodeSelection();
    createHostMainWindow();
  }
  void TearDown() override {
    hooks::clearDialogScripts();
    // The selection is shared by the host and would otherwise still name the nodes when the scene
    // member is destroyed after TearDown.
    GetCOREInterface()->ClearNodeSelection();
    destroyHostMainWindow();
  }

  // Must stay above the two nodes, because members are initialised in order and both are created
  // in this scene.
  HostScene scene;
  INode* mesh = scene.CreateObjectNode(CreateSphereObject(1.0f, 8), "mesh");
  INode* lamp = scene.CreateObjectNode(new GenLight(OMNI_LGT), "lamp");
};

TEST_F(NodePropertiesCommand, NothingSelectedOpensNothing) {
  EXPECT_EQ(openNodePropertiesDialog(), -1);
  EXPECT_TRUE(hooks::dialogs().empty());
}

// Both nodes are selected in both cases and only the order differs, so the dialog can depend on
// nothing but the first: lamp first gives 151, mesh first 147.
TEST_F(NodePropertiesCommand, TheFirstSelectedNodeChoosesTheDialog) {
  const struct {
    INode* first;
    INode* second;
    int dialogId;
    const NodePropertyTable* table;
  } cases[] = {{lamp, mesh, 151, &lightPropertyTable()}, {mesh, lamp, 147, &objectPropertyTable()}};
  for (const auto& c : cases) {
    GetCOREInterface()->ClearNodeSelection();
    GetCOREInterface()->SelectNode(c.first, 0);
    GetCOREInterface()->SelectNode(c.second, 0);
    hooks::clearDialogs();
    const void* table = nullptr;
    // Set before the dialog opens, since the script acts as the user while
    // openNodePropertiesDialog is still running.
    hooks::setDialogScript(c.dialogId, [&](HWND dialog) {
      // The dialog keeps a pointer to its property table in its user data, so comparing addresses
      // tells which table it was opened with.
      table = reinterpret_cast<const void*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
      kwin32::user::click(GetDlgItem(dialog, NodePropertyTable::closeId));
    });
    EXPECT_EQ(openNodePropertiesDialog(), 0) << c.dialogId;
    EXPECT_EQ(table, c.table) << c.dialogId;
    const std::vector<hooks::DialogRecord> shown = hooks::dialogs();
    ASSERT_EQ(shown.size(), 1u) << c.dialogId;
    EXPECT_EQ(shown[0].resourceId, c.dialogId);
    EXPECT_EQ(shown[0].caption, c.table->title);
    EXPECT_EQ(shown[0].owner, GetCOREInterface()->GetMainHWnd());
    EXPECT_TRUE(shown[0].scripted);
  }
}

}  // namespace
