// quilmar's entry as the host meets it: loaded from the plug-in folder with dlopen, entered
// through DllMain and read through its exports.
#include "host/classdesc.h"
#include "host/classdirectory.h"
#include "host/coreinterface.h"
#include "host/hostapp.h"
#include "host/hosthooks.h"
#include "host/notify.h"
#include "host/renderer.h"
#include "raycast/statictriangle.h"
#include "windialogtemplate.h"
#include "winhooks.h"
#include "winmodule.h"
#include "wintrace.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace KUtils {
// Left incomplete because the tests only pass pointers to it. Its name and namespace are part of
// the mangled export name looked up below, so renaming either breaks that lookup.
class SequenceData;
}

namespace {

const std::string quilmarPath = std::string(KELO_TEST_PLUGIN_DIR) + "/libquilmar.so";

// The row number is the index passed to LibClassDesc, so the order of the rows matters; a and b
// are the two parts of the Class_ID.
struct ExpectedClass {
  const char *name;
  SClass_ID superClassID;
  ULONG a, b;
};

// The table the host must see, index by index.
const ExpectedClass expectedClasses[] = {
    {"Kelo Oxa 1.5 RC5", 0xf00, 0x73bab286, 0x77f8fd0c},
    {"KeloMap", 0xc10, 0x3c8dd69c, 0x50b00b5},
    {"KeloShadow", 0x10d0, 0x1daee05f, 0x74b2d60f},
    {"KeloEdgesTex", 0xc10, 0x275b64b5, 0x10d60363},
    {"KeloMtlWrapper", 0xc00, 0x409517df, 0x3a5f44b6},
    {"KeloMtl", 0xc00, 0x37bf3f2f, 0x7034695c},
    {"KeloDisplacementMod", 0x810, 0x765f3fe6, 0x15716c20},
    {"KeloLight", 0x30, 0x3c5575a1, 0x5fd602df},
    {"KeloHDRI", 0xc10, 0x6769144b, 0x2c1017d},
    {"KeloProxy", 0x10, 0x6cf53873, 0x1ff85498},
    {"KeloLightMtl", 0xc00, 0x7ccf263e, 0x3f5b39b9},
    {"KeloBmpFilter", 0xc10, 0x37d77cee, 0x78261c3a},
    {"KeloLanczosFilter", 0x10a0, 0x71605479, 0x6adf0691},
    {"KeloSincFilter", 0x10a0, 0x78eb498e, 0x406e1fa0},
    {"KeloNormals", 0x1150, 0x3f1322d1, 0x212008f},
    {"KeloDiffuseFilter", 0x1150, 0x36315e91, 0x50e55dbd},
    {"KeloAlpha", 0x1150, 0x58a32517, 0x70d06c58},
    {"KeloLighting", 0x1150, 0x64c808e0, 0x605d7246},
    {"KeloAtmosphere", 0x1150, 0x11e87638, 0x29e3355},
    {"KeloBackground", 0x1150, 0x2d304e42, 0x19d838a4},
    {"KeloReflection", 0x1150, 0x55573ae5, 0x4b350b0a},
    {"KeloRefraction", 0x1150, 0x5a90571, 0x53c608af},
    {"KeloSelfIllumination", 0x1150, 0x17786a94, 0x21d87e76},
    {"KeloShadows", 0x1150, 0x7e697a63, 0x36e83aaf},
    {"KeloSpecular", 0x1150, 0x28820859, 0x490f6dad},
    {"KeloZDepth", 0x1150, 0x19641992, 0x3fe7073a},
    {"KeloRawLighting", 0x1150, 0x73a90d68, 0x62245636},
    {"KeloGlobalIllumination", 0x1150, 0x7497eec, 0x51ea5d6b},
    {"KeloRawGlobalIllumination", 0x1150, 0x483d1647, 0x18b2086},
    {"KeloUnclampedColor", 0x1150, 0x3d13611e, 0xcfa0263},
    {"KeloRawShadow", 0x1150, 0x2be23135, 0x790b1389},
    {"KeloCaustics", 0x1150, 0x3d462e09, 0x7f3e1bd1},
    {"KeloRenderID", 0x1150, 0x19f604e2, 0x95204f},
    {"KeloMtlID", 0x1150, 0x2fbc1433, 0x275c59e3},
    {"KeloVelocity", 0x1150, 0x7e99293c, 0xa9013c7},
    {"KeloObjectID", 0x1150, 0x24156286, 0x78f3335d},
    {"KeloReflectionFilter", 0x1150, 0x642a347b, 0x21ab1de6},
    {"KeloRawReflection", 0x1150, 0x285a3515, 0x297156a5},
    {"KeloRefractionFilter", 0x1150, 0x244426f5, 0x15b873db},
    {"KeloRawRefraction", 0x1150, 0x76fa13f0, 0x7b03a79},
    {"KeloDiffuseFilterMap", 0x1151, 0x49da4cb6, 0x6bc57b23},
    {"KeloLightingMap", 0x1151, 0xb7b5708, 0x5b874ac5},
    {"KeloRawLightingMap", 0x1151, 0x72235166, 0x2f165f0f},
    {"KeloShadowMap", 0x1151, 0x74364220, 0x41046ac},
    {"KeloRawShadowMap", 0x1151, 0x143a07dc, 0x6bf2246b},
    {"KeloGlobalIlluminationMap", 0x1151, 0x1b86b1d, 0x630670af},
    {"KeloRawGlobalIlluminationMap", 0x1151, 0x42104e06, 0x5fa31741},
    {"KeloCompleteMap", 0x1151, 0x239a353f, 0x34c32c92},
    {"KeloCausticsMap", 0x1151, 0x3873685, 0xace65d6},
    {"KeloWireColor", 0x1150, 0x175b6083, 0x54320c25},
    {"KeloMtlSelect", 0x1150, 0x2e056b03, 0x318604b3},
    {"KeloMatteShadow", 0x1150, 0x4a025922, 0x5ec7c41},
    {"KeloMatteShadowMap", 0x1151, 0x7d677923, 0x3a051b90},
    {"KeloTotalLighting", 0x1150, 0x3a84693e, 0x4d9266bf},
    {"KeloTotalLightingMap", 0x1151, 0x9522e3d, 0x50ec71fc},
    {"KeloRawTotalLighting", 0x1150, 0x59f801c6, 0x1f911d3d},
    {"KeloRawTotalLightingMap", 0x1151, 0x10054126, 0x71c716c7},
};

// dlsym returns an untyped address, so these signatures must match the exports by hand. The first
// two exports are looked up by plain names, the last two by mangled C++ names.
typedef ClassDesc2 *(*LibClassDescProc)(int);
typedef int (*LibNumberClassesProc)();
typedef int (*SetSequenceDataProc)(Renderer *, KUtils::SequenceData *);
typedef const char *(*GetResourceStringProc)(int);

// Interleaves debugger output with the traced calls, in call order: each traced line is
// preceded by whatever was written to the debugger since the previous one.
class CallRecorder {
public:
  // Both logs are emptied before the observer is installed, so that debugSeen_ starts at the true
  // end of the debugger output. Create the recorder before the load it is to watch, since the
  // module already writes during its static initialisation.
  CallRecorder() {
    kwin32::hooks::clearTracedCalls();
    kwin32::hooks::clearDebugOutput();
    kwin32::hooks::setTraceObserver([this](const std::string &line) {
      takeDebugOutput();
      calls.push_back(line);
    });
  }
  // The observer holds a pointer to this object and must be removed before the object goes away.
  ~CallRecorder() { kwin32::hooks::setTraceObserver(nullptr); }

  // Adds the debugger text written since the last call as one entry: if the output grows from 40
  // to 55 characters, the last 15 are added. The log must not be cleared while a recorder is in
  // use, because text shorter than the old mark would be skipped. Text written after the last
  // traced call stays out of the list until this runs again.
  void takeDebugOutput() {
    std::string output = kwin32::hooks::debugOutput();
    if (output.size() > debugSeen_)
      calls.push_back("debug: " + output.substr(debugSeen_));
    debugSeen_ = output.size();
  }

  std::vector<std::string> calls;

private:
  size_t debugSeen_ = 0;
};

// Declared first so that it runs before any test has attached the module in this process.
TEST(QuilmarModule, ResourceStringsNeedTheInstance) {
  // Mapped but never attached: the module does not know its instance handle.
  void *module = dlopen(quilmarPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr);
  auto getResourceString =
      reinterpret_cast<GetResourceStringProc>(dlsym(module, "_Z17getResourceStringi"));
  ASSERT_NE(getResourceString, nullptr);
  // Id 67 is a string the module does have, as ResourceStringsShareOneBuffer shows, so the null
  // comes from the missing instance handle and not from an unknown id.
  EXPECT_EQ(getResourceString(67), nullptr);
  dlclose(module);
}

// Loads the module through the host's own DLL directory, which is shared by the whole process.
// Tests call load() themselves, or let startHost do the loading, and TearDown empties the
// directory so that the next test begins with a fresh attach.
class QuilmarEntry : public ::testing::Test {
protected:
  DllDir &dlls() { return GetCOREInterface()->GetDllDir(); }

  void load() {
    ASSERT_TRUE(dlls().LoadDll(quilmarPath.c_str()));
    // The library just loaded is taken to be the last one in the directory.
    handle = dlls()[dlls().Count() - 1].handle();
  }

  // Needs load() first, as handle is null until then. The caller supplies the function type, and
  // nothing here can check it against the export.
  template <class Proc> Proc entry(const char *name) {
    return reinterpret_cast<Proc>(dlsym(handle, name));
  }

  // Also runs after tests that have already unloaded everything, so unloading an empty directory
  // has to be harmless.
  void TearDown() override { dlls().UnloadAllDlls(); }

  HMODULE handle = nullptr;
};

TEST_F(QuilmarEntry, ListsTheClassTable) {
  load();
  const DllDesc &dll = dlls()[dlls().Count() - 1];
  EXPECT_EQ(dll.Description(), "Kelo Renderer for 3dsmax by Tanzo Group");
  EXPECT_EQ(dll.Version(), 0x23281500u);
  ASSERT_EQ(dll.NumberOfClasses(), 57);
  // The count is read twice, once as the host recorded it and once straight from the export, so
  // that a disagreement between them shows up.
  ASSERT_EQ(entry<LibNumberClassesProc>("LibNumberClasses")(), 57);

  auto libClassDesc = entry<LibClassDescProc>("LibClassDesc");
  for (int i = 0; i < 57; ++i) {
    ClassDesc2 *cd = libClassDesc(i);
    ASSERT_NE(cd, nullptr) << i;
    // Compares pointers: the host must list the very descriptor that the module exports, not an
    // equal copy.
    EXPECT_EQ(cd, dll[i]) << i;
    EXPECT_STREQ(cd->ClassName(), expectedClasses[i].name) << i;
    EXPECT_EQ(cd->SuperClassID(), expectedClasses[i].superClassID) << i;
    EXPECT_EQ(cd->ClassID(), Class_ID(expectedClasses[i].a, expectedClasses[i].b)) << i;
    EXPECT_EQ(cd->IsPublic(), 1) << i;
    EXPECT_EQ(cd->HInstance(), handle) << i;
    // No class exists yet behind the descriptors but the renderer's (0), the shadow type's (2),
    // the reflect/refract, edges, HDRI and bitmap filter maps' and the light material's (1, 3, 8, 11
    // and 10), the wrapper's (4), the main material's (5), the displacement modifier's (6), the area
    // light's (7), the proxy object's (9), the filter kernels' (12 and 13) and the render and bake
    // elements', whose objects their own tests check.
    if (i == 1 || i == 3 || i == 4 || i == 8 || i == 9 || i == 10 || i == 11 ||
        cd->SuperClassID() == RENDER_ELEMENT_CLASS_ID || cd->SuperClassID() == BAKE_ELEMENT_CLASS_ID) {
      // The object must report the same class id as its descriptor. It is deleted here, while the
      // module that supplies its code is still loaded.
      auto *map = static_cast<ReferenceTarget *>(cd->Create(FALSE));
      ASSERT_NE(map, nullptr) << i;
      EXPECT_EQ(map->ClassID(), cd->ClassID()) << i;
      map->DeleteThis();
    } else if (i != 0 && i != 2 && i != 5 && i != 6 && i != 7 && i != 12 && i != 13) {
      EXPECT_EQ(cd->Create(FALSE), nullptr) << i;
    }
  }
  // The internal name is separate from the class name, which is "KeloEdgesTex" for this entry.
  EXPECT_STREQ(libClassDesc(3)->InternalName(), "EdgesTex");
  // Valid indices run from 0 to 56, so these two are the nearest misses on either side.
  EXPECT_EQ(libClassDesc(57), nullptr);
  EXPECT_EQ(libClassDesc(-1), nullptr);

  SubClassList *kernels = dlls().ClassDir().GetClassList(0x10a0);
  ASSERT_NE(kernels, nullptr);
  ASSERT_EQ(kernels->Count(ACC_PUBLIC), 2);
  EXPECT_STREQ((*kernels)[0].CD()->ClassName(), "KeloLanczosFilter");
  // The table has 14 rows ahead of the elements, then 31 of kind 0x1150 and 12 of kind 0x1151,
  // which together make the 57 classes. Adding an element means changing its count here as well as
  // the table and the totals above.
  EXPECT_EQ(dlls().ClassDir().GetClassList(0x1150)->Count(ACC_ALL), 31);
  EXPECT_EQ(dlls().ClassDir().GetClassList(0x1151)->Count(ACC_ALL), 12);
}

TEST_F(QuilmarEntry, AttachAndDetachMakeTheirCallsInOrder) {
  CallRecorder recorder;
  load();
  // The driver and log objects, built by the module's static initialisation, speak before the
  // entry.
  const std::vector<std::string> attach = {
      "debug: sizeof(StaticTriangle)=" + std::to_string(sizeof(StaticTriangle)) +
          "\nsizeof(StaticIndexedTriangle)=4\n[WinConsole] Constructor.\nKRenderDLL: attaching to process\n",
      "InitCustomControls",
      "InitCommonControlsEx size=8 mask=0xFFFFFFFF",
      "LoadCursorA 187",
      "RegisterClassExA TanzoWebStatic",
      "DisableThreadLibraryCalls",
      "keloInit 0",
  };
  // The constructors' text and the attach message form a single entry, because no traced call
  // comes between them to split the debugger output.
  EXPECT_EQ(recorder.calls, attach);
  WNDCLASSEXA webStatic{};
  // GetClassInfoExA needs the structure size filled in before the call.
  webStatic.cbSize = sizeof webStatic;
  ASSERT_TRUE(GetClassInfoExA(handle, "TanzoWebStatic", &webStatic));
  EXPECT_NE(webStatic.lpfnWndProc, nullptr);
  EXPECT_EQ(webStatic.style, 0u);
  // The window class carries no cursor, although the attach loads cursor 187; the module keeps
  // that one apart and destroys it itself on detach.
  EXPECT_EQ(webStatic.hCursor, nullptr);

  // Only the list is emptied. The recorder keeps its mark in the debugger output, so the attach
  // messages do not turn up again among the detach calls.
  recorder.calls.clear();
  dlls().UnloadAllDlls();
  const std::vector<std::string> detach = {
      "debug: KRenderDLL: detaching from process\n",
      "DestroyCursor 187",
      "UnregisterClassA TanzoWebStatic",
      "keloDone",
  };
  // Detaching is not the exact reverse of attaching: keloDone comes last, just as keloInit did.
  EXPECT_EQ(recorder.calls, detach);
  // The fixture still has the old handle value, so the lookup that succeeded while the module was
  // loaded must now fail.
  EXPECT_FALSE(GetClassInfoExA(handle, "TanzoWebStatic", &webStatic));
}

TEST_F(QuilmarEntry, ReloadRegistersAgain) {
  load();
  dlls().UnloadAllDlls();
  // Created after the first load and unload, so a registration found in its list can only come
  // from the second load.
  CallRecorder recorder;
  load();
  EXPECT_NE(
      std::find(recorder.calls.begin(), recorder.calls.end(), "RegisterClassExA TanzoWebStatic"),
      recorder.calls.end());
  WNDCLASSEXA webStatic{};
  webStatic.cbSize = sizeof webStatic;
  EXPECT_TRUE(GetClassInfoExA(handle, "TanzoWebStatic", &webStatic));
}

// Turns a host notification into a traced line, which places it in the same ordered list as the
// module's own calls.
void traceNotification(void *, NotifyInfo *info) {
  kwin32::traceCall("notification " + std::to_string(info->intcode));
}

TEST_F(QuilmarEntry, HostStartsAfterLoadingAndShutsDownBeforeUnloading) {
  // Both callbacks are registered before startHost, since the startup notification is sent while
  // it runs. This test does not call load(), because the host finds the module in the plug-in
  // folder by itself.
  RegisterNotification(traceNotification, nullptr, NOTIFY_SYSTEM_STARTUP);
  RegisterNotification(traceNotification, nullptr, NOTIFY_SYSTEM_SHUTDOWN);
  CallRecorder recorder;
  EXPECT_GE(startHost(KELO_TEST_PLUGIN_DIR), 1);
  EXPECT_NE(dlls().ClassDir().FindClass(0xf00, Class_ID(0x73bab286, 0x77f8fd0c)), nullptr);
  shutDownHost();
  UnRegisterNotification(traceNotification, nullptr);

  // The recorder also holds debugger text and window class calls, so only the lines whose relative
  // order matters are kept.
  std::vector<std::string> milestones;
  for (const std::string &call : recorder.calls)
    if (call == "keloInit 0" || call == "keloDone" || call.starts_with("notification"))
      milestones.push_back(call);
  // Code 80 is the startup notification and 73 the shutdown one. The module must be initialised
  // before the first and still be loaded when the second is sent.
  const std::vector<std::string> expected = {"keloInit 0", "notification 80", "notification 73",
                                             "keloDone"};
  EXPECT_EQ(milestones, expected);
  EXPECT_EQ(dlls().Count(), 0);
}

// A renderer whose class id matches no row of the table, used to show that the export turns down a
// renderer that is not the module's own.
class OtherRenderer : public Renderer {
public:
  Class_ID ClassID() override { return Class_ID(0x1234, 0x5678); }
};

TEST_F(QuilmarEntry, SetSequenceDataRefusesOtherRenderers) {
  load();
  // The export keeps its C++ parameter types in its name.
  auto setSequenceData =
      entry<SetSequenceDataProc>("_Z15SetSequenceDataP8RendererPN6KUtils12SequenceDataE");
  ASSERT_NE(setSequenceData, nullptr);
  unsigned char record[64];
  // The record is a block of bytes and no real SequenceData. The pattern makes any write that
  // changes a byte visible, and the loop at the end confirms that the refused calls left it alone.
  std::memset(record, 0xA5, sizeof record);
  auto *data = reinterpret_cast<KUtils::SequenceData *>(record);
  OtherRenderer renderer;

  EXPECT_EQ(setSequenceData(nullptr, data), 0);
  EXPECT_EQ(setSequenceData(&renderer, nullptr), 0);
  EXPECT_EQ(setSequenceData(&renderer, data), 0);
  for (unsigned char byte : record)
    EXPECT_EQ(byte, 0xA5);
}

TEST_F(QuilmarEntry, ResourceStringsShareOneBuffer) {
  load();
  auto getResourceString = entry<GetResourceStringProc>("_Z17getResourceStringi");
  ASSERT_NE(getResourceString, nullptr);

  const char *first = getResourceString(67);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first, "Parameters");
  const char *second = getResourceString(73);
  // Both calls return the same address, so the second overwrites the text of the first: the
  // pointer that read "Parameters" now reads "notUsed". A caller that needs a string for longer
  // must copy it before asking for another.
  EXPECT_EQ(second, first);
  EXPECT_STREQ(first, "notUsed");

  EXPECT_EQ(getResourceString(3), nullptr);
  EXPECT_EQ(getResourceString(-1), nullptr);
  // 0x10000 + 67 has 67 in its low 16 bits, so an id cut down to 16 bits would wrongly find
  // "Parameters".
  EXPECT_EQ(getResourceString(0x10000 + 67), nullptr);
}

// The "Missing files" dialog as the module holds it, control by control.
TEST_F(QuilmarEntry, HoldsTheMissingFilesDialog) {
  load();
  const kwin32::ModuleResource *resource = kwin32::findModuleResource(handle, kwin32::resourceTypeDialog, 1023);
  ASSERT_NE(resource, nullptr);
  kwin32::DialogTemplate dialog;
  ASSERT_TRUE(kwin32::parseDialogTemplate(resource->data, resource->size, dialog));
  EXPECT_EQ(dialog.title, "Missing files");
  EXPECT_EQ(dialog.cx, 537);
  EXPECT_EQ(dialog.cy, 183);
  EXPECT_EQ(dialog.face, "MS Sans Serif");
  EXPECT_EQ(dialog.pointSize, 8);
  // Only these three flags are required; other style bits may be set without failing the test.
  EXPECT_EQ(dialog.style & (DS_MODALFRAME | WS_CAPTION | DS_SETFONT), DS_MODALFRAME | WS_CAPTION | DS_SETFONT);
  // The rows follow the order of the items in the template and are matched by position. Ids would
  // not do, as both Static labels share 0xFFFF.
  const struct {
    DWORD id;
    const char *className;
    DWORD kind;
    const char *text;
    short x, y, cx, cy;
  } controls[] = {
      {1, "Button", BS_DEFPUSHBUTTON, "Continue", 194, 165, 55, 14},
      {2, "Button", BS_PUSHBUTTON, "Cancel render", 260, 165, 55, 14},
      {1064, "ListBox",
       LBS_SORT | LBS_USETABSTOPS | WS_VSCROLL | WS_HSCROLL | WS_BORDER | LBS_NOINTEGRALHEIGHT, "", 3, 12, 529, 147},
      {0xFFFF, "Static", SS_LEFT, "Referrer", 1, 1, 75, 8},
      {0xFFFF, "Static", SS_LEFT, "File name", 149, 1, 75, 8},
      {1066, "Button", BS_AUTOCHECKBOX, "Check for missing files in the future", 3, 168, 152, 9},
      {7, "Button", BS_PUSHBUTTON, "Copy list to clipboard", 448, 165, 82, 14},
  };
  // Stops the test on a mismatch, because the loop uses the item index to read the array of
  // expected controls.
  ASSERT_EQ(dialog.items.size(), std::size(controls));
  for (size_t i = 0; i < dialog.items.size(); ++i) {
    const kwin32::DialogItem &item = dialog.items[i];
    const auto &want = controls[i];
    EXPECT_EQ(item.id, want.id) << i;
    EXPECT_EQ(item.className, want.className) << i;
    EXPECT_EQ(item.text, want.text) << i;
    // The low 16 bits hold the styles specific to the control type and must match exactly.
    // BS_PUSHBUTTON is 0, so the mask test on the next line would accept any button in its place.
    EXPECT_EQ(item.style & 0xFFFF, want.kind & 0xFFFF) << want.text;
    // For the high half, which holds the general window styles, the listed flags must be present
    // but others are allowed. The list box, for example, must have its scroll bars and border.
    EXPECT_EQ(item.style & want.kind, want.kind) << want.text;
    EXPECT_EQ(item.x, want.x) << want.text;
    EXPECT_EQ(item.y, want.y) << want.text;
    EXPECT_EQ(item.cx, want.cx) << want.text;
    EXPECT_EQ(item.cy, want.cy) << want.text;
  }
}

// The presets dialogs are the module's too.
TEST_F(QuilmarEntry, HoldsThePresetsDialogs) {
  load();
  // For these two dialogs the test checks that the resource exists, that it parses and that its
  // title matches; their controls are not compared.
  const std::pair<WORD, const char *> dialogs[] = {{1050, "Kelo presets"}, {1051, "Choose a Kelo presets file"}};
  for (const auto &[id, title] : dialogs) {
    const kwin32::ModuleResource *resource = kwin32::findModuleResource(handle, kwin32::resourceTypeDialog, id);
    ASSERT_NE(resource, nullptr) << id;
    kwin32::DialogTemplate dialog;
    ASSERT_TRUE(kwin32::parseDialogTemplate(resource->data, resource->size, dialog)) << id;
    EXPECT_EQ(dialog.title, title);
  }
}

} // namespace
