// The host as element tests meet it: started with the kelo program's plug-ins once per suite, and
// quilmar's renderer as the render dialog's current one for tests that ask for it.
#pragma once

#include "foundation/krenderclassid.h"
#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/hostapp.h"
#include "host/kelo/pluginclasses.h"
#include "host/renderelement.h"
#include "host/renderer.h"
#include "kelotestsupport.h"
#include "renderer/settingsschema.h"

#include <gtest/gtest.h>

class ElementHost : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ASSERT_GE(startHost(kelotest::testPluginFolder().c_str()), 1); }
  static void TearDownTestSuite() { shutDownHost(); }

  void TearDown() override { dropRenderer(); }

  void dropRenderer() {
    GetCOREInterface()->AssignCurRenderer(nullptr);
    if (renderer) renderer->DeleteThis();
    renderer = nullptr;
  }

  // quilmar's renderer as the render dialog's current one, with its own frame buffer on or off.
  void useKRender(bool frameBufferOn) {
    ClassDesc2* desc = GetCOREInterface()->GetDllDir().ClassDir().FindClass(RENDERER_CLASS_ID, KRenderClassId);
    ASSERT_NE(desc, nullptr);
    renderer = static_cast<Renderer*>(desc->Create(FALSE));
    renderer->GetParamBlockByID(frameBufferBlockId)->SetValue(settings::output_on, 0, frameBufferOn ? 1 : 0);
    GetCOREInterface()->AssignCurRenderer(renderer);
  }

  // A new element of the class of that name in superClass, made by its descriptor as the host
  // makes it; null when no such class is loaded.
  template <class Element>
  static Element* makeElement(SClass_ID superClass, const char* className) {
    ClassDesc2* desc = findClassByName(superClass, className);
    EXPECT_NE(desc, nullptr) << className;
    return desc ? static_cast<Element*>(static_cast<IRenderElement*>(desc->Create(FALSE))) : nullptr;
  }

  Renderer* renderer = nullptr;
};
