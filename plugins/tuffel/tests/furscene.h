// The fur object's tests as the host meets it: the plug-in loaded from the plug-in folder, with a
// scene of two mesh nodes to grow fur on.
#pragma once

#include "host/classdesc.h"
#include "host/classdirectory.h"
#include "host/coreinterface.h"
#include "host/dlldir.h"
#include "host/inode.h"
#include "host/scene.h"
#include "host/triobject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

inline const std::string tuffelPath = std::string(KELO_TEST_PLUGIN_FOLDER) + "/tuffel.so";
inline const Class_ID furClass(0x527763c6, 0x26b35193);

// A scene with the plug-in loaded, a mesh node moved away from the origin and a second node.
struct FurScene : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(ip->GetDllDir().LoadDll(tuffelPath.c_str()));
    desc = ip->GetDllDir().ClassDir().FindClass(GEOMOBJECT_CLASS_ID, furClass);
    ASSERT_NE(desc, nullptr);
    source = scene.CreateObjectNode(CreateNewTriObject(), "Box01");
    Matrix3 tm(TRUE);
    tm.SetTrans(Point3(10.0f, 20.0f, 30.0f));
    source->SetNodeTM(0, tm);
    source->SetObjOffsetPos(Point3(0.0f, 0.0f, 5.0f));
    other = scene.CreateObjectNode(CreateNewTriObject(), "Box02");
    ip->ClearNodeSelection();
  }
  // The scene's objects go before the module that made them.
  void TearDown() override {
    ip->StopCreating();
    ip->ClearNodeSelection();
    scenes.reset();
    ip->GetDllDir().UnloadAllDlls();
  }
  // Presses the create button with the source node selected.
  INode *create() {
    ip->SelectNode(source);
    EXPECT_TRUE(ip->startCreating(desc));
    return source->NumberOfChildren() > 0 ? source->GetChildNode(0) : nullptr;
  }

  Interface *ip = GetCOREInterface();
  std::unique_ptr<HostScene> scenes = std::make_unique<HostScene>();
  HostScene &scene = *scenes;
  ClassDesc2 *desc = nullptr;
  INode *source = nullptr;
  INode *other = nullptr;
};
