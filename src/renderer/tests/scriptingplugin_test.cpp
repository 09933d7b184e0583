// The published interface "Kelo" as other plug-ins meet it: quilmar loaded by the host from the
// plug-in folder, the descriptor found by its name, and the current renderer asked for the
// interface, whose Global switches a plug-in reads by their places in the virtual table.
#include "host/classdesc.h"
#include "host/classdirectory.h"
#include "host/coreinterface.h"
#include "host/functionpublishing.h"
#include "host/hostapp.h"
#include "host/paramblock.h"
#include "host/renderer.h"
#include "kelointerfaceview.h"

#include <gtest/gtest.h>

namespace {

const Interface_ID keloId(0x08C17F84, 0x1747358C);
const Class_ID rendererClassId(0x73bab286, 0x77f8fd0c);

struct RendererOptions {
  bool legacyModels = false;
  bool photometricUnits = true;
};

// What a plug-in takes from the current renderer: the low byte of each answer as a flag, or the
// defaults when there is no renderer or it has no such interface.
RendererOptions currentRendererOptions() {
  RendererOptions options;
  Renderer* renderer = GetCOREInterface()->GetCurrentRenderer();
  auto* view = renderer ? static_cast<KeloInterfaceView*>(renderer->GetInterface(keloId)) : nullptr;
  if (view) {
    options.legacyModels = (view->getUseLegacyModels() & 0xff) != 0;
    options.photometricUnits = (view->getUse3dsMaxPhotometricUnits() & 0xff) != 0;
  }
  return options;
}

TEST(KeloInterfacePlugin, OtherPlugInsReadTheGlobalSwitchesOfTheCurrentRenderer) {
  ASSERT_GE(startHost(KELO_TEST_PLUGIN_DIR), 1);
  ClassDesc2* rendererClass =
      GetCOREInterface()->GetDllDir().ClassDir().FindClass(RENDERER_CLASS_ID, rendererClassId);
  ASSERT_NE(rendererClass, nullptr);
  FPInterfaceDesc* desc = findPublishedInterface("Kelo");
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->GetID(), keloId);
  EXPECT_EQ(desc->cd, rendererClass);
  EXPECT_EQ(desc->flags, FP_MIXIN);

  auto* renderer = static_cast<Renderer*>(rendererClass->Create(FALSE));
  GetCOREInterface()->AssignCurRenderer(renderer);
  RendererOptions options = currentRendererOptions();
  EXPECT_FALSE(options.legacyModels);
  EXPECT_TRUE(options.photometricUnits);

  IParamBlock2* switches = renderer->GetParamBlockByID(14);
  ASSERT_NE(switches, nullptr);
  switches->SetValue(285, 0, 1);
  switches->SetValue(286, 0, 0);
  options = currentRendererOptions();
  EXPECT_TRUE(options.legacyModels);
  EXPECT_FALSE(options.photometricUnits);

  // The host's dispatch reaches the same part.
  auto* view = static_cast<KeloInterfaceView*>(renderer->GetInterface(keloId));
  EXPECT_EQ(view->GetDesc(), desc);
  FPValue result(-99);
  EXPECT_EQ(view->_dispatch_fn(7, 0, result, nullptr), FPS_OK);
  EXPECT_EQ(result.i, 0);

  GetCOREInterface()->AssignCurRenderer(nullptr);
  options = currentRendererOptions();
  EXPECT_FALSE(options.legacyModels);
  EXPECT_TRUE(options.photometricUnits);
  renderer->DeleteThis();
  shutDownHost();
  // The module took its descriptor with it.
  EXPECT_EQ(findPublishedInterface("Kelo"), nullptr);
}

}  // namespace
