// tuffel as the host meets it: loaded from the plug-in folder with dlopen and entered through
// DllMain, and listed by the kelo program.
#include "host/classdesc.h"
#include "host/classdirectory.h"
#include "host/coreinterface.h"
#include "host/customcontrols.h"
#include "host/dlldir.h"
#include "host/paramblock.h"
#include "host/parammap2.h"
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

// These signatures must agree with the module's exports: dlsym returns a bare address, so the
// compiler cannot notice a difference.
typedef BOOL(WINAPI *DllMainProc)(HINSTANCE, DWORD, LPVOID);
typedef const char *(*LibDescriptionProc)();
typedef int (*LibNumberClassesProc)();
typedef ClassDesc2 *(*LibClassDescProc)(int);
typedef ULONG (*LibVersionProc)();

// Gives null for a name the module does not export; the caller has to check before calling.
template <class Proc> Proc entry(void *module, const char *name) { return reinterpret_cast<Proc>(dlsym(module, name)); }

TEST(TuffelModule, EntryPointsBeforeAndAfterTheAttach) {
  // RTLD_NOW resolves the module's functions at once, so a missing one fails here and not in the
  // middle of a later call. RTLD_LOCAL keeps its symbols from serving other modules.
  void *module = dlopen(tuffelPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto dllMain = entry<DllMainProc>(module, "DllMain");
  auto description = entry<LibDescriptionProc>(module, "LibDescription");
  auto numberClasses = entry<LibNumberClassesProc>(module, "LibNumberClasses");
  auto classDesc = entry<LibClassDescProc>(module, "LibClassDesc");
  auto version = entry<LibVersionProc>(module, "LibVersion");
  ASSERT_TRUE(dllMain && description && numberClasses && classDesc && version);

  // Loading alone does not run DllMain here. Until the attach there is no description, while the
  // class count, version and descriptor are already available.
  EXPECT_EQ(description(), nullptr);
  EXPECT_EQ(numberClasses(), 1);
  EXPECT_EQ(version(), 0x23281500u);
  ClassDesc2 *fur = classDesc(0);
  ASSERT_NE(fur, nullptr);
  EXPECT_STREQ(fur->ClassName(), "KeloFur");
  // Index 0 is the only valid one; the neighbours on both sides must give null.
  EXPECT_EQ(classDesc(1), nullptr);
  EXPECT_EQ(classDesc(-1), nullptr);

  kwin32::hooks::clearTracedCalls();
  std::vector<std::string> calls;
  // The observer writes into the local vector by reference, so it has to be taken off again before
  // calls goes out of scope.
  kwin32::hooks::setTraceObserver([&](const std::string &line) { calls.push_back(line); });
  const HINSTANCE instance = static_cast<HINSTANCE>(module);
  EXPECT_EQ(dllMain(instance, DLL_PROCESS_ATTACH, nullptr), TRUE);
  // Thread notices must succeed without setting up the controls again, which is why the counts
  // below are exactly 1 after three calls.
  EXPECT_EQ(dllMain(instance, DLL_THREAD_ATTACH, nullptr), TRUE);
  EXPECT_EQ(dllMain(instance, DLL_THREAD_DETACH, nullptr), TRUE);
  kwin32::hooks::setTraceObserver(nullptr);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "InitCustomControls"), 1);
  // Matched by its beginning, so whatever the trace line holds after the name does not matter.
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string &c) { return c.starts_with("InitCommonControlsEx"); }),
            1);

  EXPECT_STREQ(description(), "Fur plug-in for Kelo");
  EXPECT_EQ(fur->HInstance(), instance);
  // The display names come from the module's own string table.
  EXPECT_STREQ(fur->GetRsrcString(39), "iewport_maxHairs");
  EXPECT_STREQ(fur->GetRsrcString(6), "radius");
  // Must stay last: fur and the entry points refer to the module's own code and data.
  dlclose(module);
}

// Holds the blocks that the class descriptor makes as its references 0, 1 and 2, as a fur object
// does.
class BlockOwner : public ReferenceMaker {
public:
  RefTargetHandle refs[3] = {nullptr, nullptr, nullptr};
  int NumRefs() override { return 3; }
  RefTargetHandle GetReference(int i) override { return i >= 0 && i < 3 ? refs[i] : nullptr; }
  // Plain storage without any counting; an index outside 0 to 2 is ignored.
  void SetReference(int i, RefTargetHandle target) override {
    if (i >= 0 && i < 3) refs[i] = target;
  }
  // Searches by block ID and not by reference index. The cast relies on the three references
  // holding nothing but parameter blocks.
  IParamBlock2 *GetParamBlockByID(short id) override {
    for (RefTargetHandle ref : refs)
      if (auto *block = static_cast<IParamBlock2 *>(ref); block != nullptr && block->ID() == id) return block;
    return nullptr;
  }
};

bool enabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; }
bool checked(HWND page, int id) { return SendDlgItemMessageA(page, id, BM_GETCHECK, 0, 0) == BST_CHECKED; }
// Answers -1 where there is no spinner, a value that none of the tests expects. The interface is
// released before the number is returned.
int spinnerValue(HWND page, int id) {
  ISpinnerControl *spinner = GetISpinner(GetDlgItem(page, id));
  const int value = spinner != nullptr ? spinner->GetIVal() : -1;
  ReleaseISpinner(spinner);
  return value;
}

// The host builds the three rollouts from the module's templates and binds the blocks' controls.
TEST(TuffelModule, TheHostOpensTheThreeRolloutsOfANewObject) {
  DllDir &dlls = GetCOREInterface()->GetDllDir();
  ASSERT_TRUE(dlls.LoadDll(tuffelPath.c_str()));
  ClassDesc2 *desc = dlls.ClassDir().FindClass(GEOMOBJECT_CLASS_ID, Class_ID(0x527763c6, 0x26b35193));
  ASSERT_NE(desc, nullptr);
  BlockOwner owner;
  // The blocks have to exist before editing begins, because the rollouts show the values stored in
  // them.
  desc->MakeAutoParamBlocks(&owner);
  desc->BeginEditParams(GetCOREInterface(), &owner, 1, nullptr);
  HWND pages[3] = {};
  // Parameter maps are looked up while editing is in progress; a page's window is then the parent
  // for finding its controls by number.
  for (int b = 0; b < 3; ++b) {
    IParamMap2 *map = desc->GetParamMap(desc->GetParamBlockDesc(b));
    ASSERT_NE(map, nullptr) << b;
    pages[b] = map->GetHWnd();
  }
  // Params: the sides start disabled; per-area distribution, flat normals on.
  EXPECT_FALSE(enabled(pages[0], 1008));
  EXPECT_FALSE(enabled(pages[0], 1009));
  EXPECT_TRUE(enabled(pages[0], 1011));
  EXPECT_EQ(spinnerValue(pages[0], 1011), 8);
  EXPECT_FALSE(checked(pages[0], 1012));
  EXPECT_TRUE(checked(pages[0], 1013));
  EXPECT_TRUE(checked(pages[0], 1025));
  EXPECT_TRUE(checked(pages[0], 1037));
  // Only the presence of this control is checked, not its state.
  EXPECT_NE(GetDlgItem(pages[0], 1018), nullptr);
  // Maps: switches on, base channel 1.
  for (int id : {1038, 1040, 1042, 1044, 1048, 1050, 1052}) EXPECT_TRUE(checked(pages[1], id)) << id;
  EXPECT_EQ(spinnerValue(pages[1], 1047), 1);
  // Display: the preview on with at most 1000 strands, automatic update on.
  EXPECT_TRUE(checked(pages[2], 1048));
  EXPECT_EQ(spinnerValue(pages[2], 1051), 1000);
  EXPECT_TRUE(checked(pages[2], 1049));
  EXPECT_NE(GetDlgItem(pages[2], 1052), nullptr);
  // The order matters: the rollouts close while their blocks still exist, then the owner lets go
  // of the blocks, and the module goes last because the descriptor belongs to it.
  desc->EndEditParams(GetCOREInterface(), &owner, 1, nullptr);
  owner.DeleteAllRefs();
  dlls.UnloadAllDlls();
}

TEST(TuffelProgram, KeloListsTheFurClass) {
  TempFolder folder{"tuffel"};
  const kelotest::ProgramRun classes = kelotest::runProgram({"classes", "--plugins", pluginFolder}, folder);
  EXPECT_EQ(classes.status, 0) << classes.err;
  // The two literals form one string, so the class must come on the line right after its module's
  // description. Other output may stand before or after it.
  EXPECT_NE(classes.out.find("tuffel.so: Fur plug-in for Kelo\n"
                             "  object          KeloFur"),
            std::string::npos)
      << classes.out;
}

}  // namespace
