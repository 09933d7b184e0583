// The fur object as the host meets it: the plug-in loaded from the plug-in folder, its class's
// create button pressed with a node selected, the rollouts edited, the object cloned and the
// scene saved and loaded again.
#include "furparamids.h"
#include "furscene.h"

#include "host/classdesc.h"
#include "host/classdirectory.h"
#include "host/commandmode.h"
#include "host/coreinterface.h"
#include "host/customcontrols.h"
#include "host/dlldir.h"
#include "host/inode.h"
#include "host/paramblock.h"
#include "host/parammap2.h"
#include "host/remapdir.h"
#include "host/rollupwindow.h"
#include "host/scene.h"
#include "host/triobject.h"
#include "host/viewexp.h"
#include "testing/tempfolder.h"
#include "winuseraction.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>

namespace {

using namespace fur;

// An object with the shape superclass, so that the create button can be offered a node that holds
// an object but not a geometric one.
class Shape final : public Object {
public:
  SClass_ID SuperClassID() override { return SHAPE_CLASS_ID; }
};

// The cases run from nothing selected through two meshes, a shape and a node without an object to
// the one selection that is accepted, a single mesh node. Asking whether creation is possible and
// starting it must give the same answer each time.
TEST_F(FurScene, TheCreateButtonNeedsOneGeometricNode) {
  INode *shape = scene.CreateObjectNode(new Shape(), "Line01");
  INode *empty = scene.CreateObjectNode(nullptr, "Point01");
  struct Case {
    std::vector<INode *> selected;
    BOOL ok;
  };
  for (const Case &c : {Case{{}, FALSE}, Case{{source, other}, FALSE}, Case{{shape}, FALSE},
                        Case{{empty}, FALSE}, Case{{source}, TRUE}}) {
    ip->ClearNodeSelection();
    // The zero adds the node to the selection instead of replacing it; without it the case with
    // source and other would end with one node selected and be accepted.
    for (INode *node : c.selected) ip->SelectNode(node, 0);
    EXPECT_EQ(desc->OkToCreate(ip), c.ok) << c.selected.size();
    EXPECT_EQ(ip->startCreating(desc), c.ok);
    // This runs after refused starts as well; only the last case has a creation to end.
    ip->StopCreating();
  }
}

TEST_F(FurScene, CreationPutsTheFurNodeUnderTheSelectedNode) {
  RollupWindow &panel = commandPanelRollup();
  // The count is taken before the creation, so the checks below measure the fur's three rollouts
  // against whatever the panel already holds.
  const int pages = panel.GetNumPanels();
  INode *node = create();
  ASSERT_NE(node, nullptr);
  auto *fur = node->GetObjectRef();
  ASSERT_NE(fur, nullptr);
  EXPECT_EQ(fur->ClassID(), furClass);
  EXPECT_EQ(fur->SuperClassID(), GEOMOBJECT_CLASS_ID);
  // The fur goes to the source's object transform, which includes the object offset, and not to
  // its node transform: the node stands at z = 30 and the offset adds 5, hence the 35 below.
  EXPECT_EQ(node->GetNodeTM(0).GetTrans(), source->GetObjectTM(0).GetTrans());
  EXPECT_EQ(node->GetNodeTM(0).GetTrans(), Point3(10.0f, 20.0f, 35.0f));
  // The creation moves the selection from the source to the new fur node.
  ASSERT_EQ(ip->GetSelNodeCount(), 1);
  EXPECT_EQ(ip->GetSelNode(0), node);
  EXPECT_EQ(fur->GetParamBlockByID(paramsBlockId)->GetReferenceTarget(sourceNode), source);
  // The creation stays active, with the rollouts open, until it is stopped.
  CommandMode *mode = ip->GetCommandMode();
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->Class(), CREATE_COMMAND);
  // The constant does not fit a signed int, so it is cast to compare with the int that ID returns.
  EXPECT_EQ(mode->ID(), static_cast<int>(0xc78a3abd));
  // Starting from -1 shows that MouseProc itself writes the 0. The fur node exists as soon as the
  // creation starts, so the mode asks for no mouse points.
  int points = -1;
  EXPECT_EQ(mode->MouseProc(&points)->proc(nullptr, MOUSE_POINT, 0, 0, IPoint2(0, 0)), 0);
  EXPECT_EQ(points, 0);
  EXPECT_TRUE(ip->isSetKeyModeSuspended());
  EXPECT_EQ(panel.GetNumPanels(), pages + 3);
  ip->StopCreating();
  EXPECT_EQ(ip->GetCommandMode(), nullptr);
  EXPECT_FALSE(ip->isSetKeyModeSuspended());
  EXPECT_EQ(panel.GetNumPanels(), pages);
  // Deleting the fur leaves its source in the scene.
  ip->DeleteNode(node);
  // The fur node is a child of the source and its block refers to the source, yet deletion must
  // not spread along either link.
  EXPECT_EQ(scene.GetINodeByName("Box01"), source);
  EXPECT_EQ(source->NumberOfChildren(), 0);
}

// Here the deletion goes the other way: the source disappears while the fur's creation is still
// active. The mode has to end without a call to StopCreating, and key setting has to resume with
// it.
TEST_F(FurScene, DeletingTheSourceEndsTheCreation) {
  ASSERT_NE(create(), nullptr);
  ASSERT_NE(ip->GetCommandMode(), nullptr);
  ip->DeleteNode(source);
  EXPECT_EQ(ip->GetCommandMode(), nullptr);
  EXPECT_FALSE(ip->isSetKeyModeSuspended());
  INode *fur = scene.GetINodeByName("KeloFur");
  ASSERT_NE(fur, nullptr);
  // The fur node was the source's child; it outlives its parent by moving up to the scene's root,
  // and its source parameter becomes null.
  EXPECT_EQ(fur->GetParentNode(), scene.GetRootNode());
  EXPECT_EQ(fur->GetObjectRef()->GetParamBlockByID(paramsBlockId)->GetReferenceTarget(sourceNode), nullptr);
}

bool enabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; }

// The steps build on one another, since each click starts from the state the previous one left.
// The checks after a click cover the controls that depend on the changed parameter.
TEST_F(FurScene, TheParametersRolloutEnablesByDistributionPlacementAndWCoordinate) {
  INode *node = create();
  ASSERT_NE(node, nullptr);
  Object *fur = node->GetObjectRef();
  IParamBlock2 *params = fur->GetParamBlock(0);
  IParamMap2 *map = params->GetMap();
  ASSERT_NE(map, nullptr);
  HWND page = map->GetHWnd();
  // The defaults as the rollout opens: per area, entire object, W-coordinate on.
  EXPECT_FALSE(enabled(page, 1014));
  EXPECT_TRUE(enabled(page, 1016));
  EXPECT_TRUE(enabled(page, 1030));
  EXPECT_TRUE(enabled(page, 1032));
  EXPECT_FALSE(enabled(page, 1028));
  EXPECT_TRUE(enabled(page, 1034));
  EXPECT_TRUE(enabled(page, 1036));

  // Choosing per face swaps the inputs: 1014, disabled at opening, comes on, while 1016, 1030 and
  // 1032 go off.
  kwin32::user::click(GetDlgItem(page, 1012));
  EXPECT_EQ(params->GetInt(distribution), distributionPerFace);
  EXPECT_TRUE(enabled(page, 1014));
  EXPECT_TRUE(enabled(page, 1015));
  EXPECT_FALSE(enabled(page, 1016));
  EXPECT_FALSE(enabled(page, 1030));
  EXPECT_FALSE(enabled(page, 1032));

  // Control 1028 is enabled only while placement is by material ID, so choosing 1026 instead
  // disables it again.
  kwin32::user::click(GetDlgItem(page, 1027));
  EXPECT_EQ(params->GetInt(placement), placementMaterialID);
  EXPECT_TRUE(enabled(page, 1028));
  kwin32::user::click(GetDlgItem(page, 1026));
  EXPECT_FALSE(enabled(page, 1028));

  // The W-coordinate is on by default, so a single click sets the parameter to 0 and disables 1034
  // and 1036.
  kwin32::user::click(GetDlgItem(page, 1033));
  EXPECT_EQ(params->GetInt(generateWcoord), 0);
  EXPECT_FALSE(enabled(page, 1034));
  EXPECT_FALSE(enabled(page, 1036));

  // A value set in the block, not through the rollout, shows in it too.
  params->SetValue(numKnots, 0, 12);
  // The spinner interface is borrowed from the control and has to be released after reading.
  ISpinnerControl *knots = GetISpinner(GetDlgItem(page, 1011));
  EXPECT_EQ(knots->GetIVal(), 12);
  ReleaseISpinner(knots);
}

// Hears what a target tells its dependents.
class Watcher final : public ReferenceMaker {
public:
  // Holding a reference is what makes the target's messages arrive here. The destructor drops it,
  // so the target is not left with a dependent that no longer exists.
  explicit Watcher(ReferenceTarget *target) { ReplaceReference(0, target, FALSE); }
  ~Watcher() override { ReplaceReference(0, nullptr, FALSE); }
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int) override { return target_; }
  void SetReference(int, RefTargetHandle target) override { target_ = target; }
  RefResult NotifyRefChanged(const Interval &, RefTargetHandle, PartID &part, RefMessage message) override {
    // Only changes announced for all parts are counted, so messages about other parts cannot
    // disturb the exact counts the test expects.
    if (message == REFMSG_CHANGE && part == PART_ALL) ++changes;
    return REF_SUCCEED;
  }
  int changes = 0;

private:
  RefTargetHandle target_ = nullptr;
};

TEST_F(FurScene, ManualUpdateTellsTheDependentsOnlyWhileEdited) {
  INode *node = create();
  ASSERT_NE(node, nullptr);
  Object *fur = node->GetObjectRef();
  Watcher watcher(fur);
  HWND page = fur->GetParamBlock(displayBlockId)->GetMap()->GetHWnd();
  // One click must send exactly one such message to the fur's dependents.
  kwin32::user::click(GetDlgItem(page, 1052));
  EXPECT_EQ(watcher.changes, 1);
  ip->StopCreating();
  // The procedure no longer has an object.
  ParamMap2UserDlgProc *proc = desc->GetParamBlockDescByID(displayBlockId)->dlg_proc;
  ASSERT_NE(proc, nullptr);
  // The procedure belongs to the class's block descriptor and so outlasts the creation. It is
  // handed the button's command directly, and the count must stay at 1.
  proc->DlgProc(0, nullptr, page, WM_COMMAND, 1052, 0);
  EXPECT_EQ(watcher.changes, 1);
}

TEST_F(FurScene, SubAnimsAndBlocksByIndexAndId) {
  // Made through the class descriptor with no creation under way, so the blocks must exist without
  // any rollout having been opened.
  auto *fur = static_cast<Object *>(desc->Create(FALSE));
  ASSERT_NE(fur, nullptr);
  INode *node = scene.CreateObjectNode(fur, "KeloFur01");
  ASSERT_EQ(fur->NumSubs(), 3);
  ASSERT_EQ(fur->NumRefs(), 3);
  ASSERT_EQ(fur->NumParamBlocks(), 3);
  const char *names[] = {"Parameters", "Maps", "Viewport display"};
  for (int i = 0; i < 3; ++i) {
    IParamBlock2 *block = fur->GetParamBlock(i);
    ASSERT_NE(block, nullptr);
    // Each block's ID equals its index, which is why lookups by index, by reference number and by
    // ID all have to return the same block.
    EXPECT_EQ(block->ID(), i);
    EXPECT_EQ(fur->SubAnim(i), block);
    EXPECT_EQ(fur->GetReference(i), block);
    EXPECT_EQ(fur->GetParamBlockByID(static_cast<short>(i)), block);
    EXPECT_EQ(fur->SubAnimName(i), names[i]);
  }
  // These are the indices just outside the valid range 0 to 2; they must give null or an empty
  // name.
  for (int i : {-1, 3}) {
    EXPECT_EQ(fur->SubAnim(i), nullptr);
    EXPECT_EQ(fur->GetParamBlock(i), nullptr);
    EXPECT_EQ(fur->GetReference(i), nullptr);
    EXPECT_EQ(fur->SubAnimName(i), "");
  }
  EXPECT_EQ(fur->GetParamBlockByID(3), nullptr);
  // Setting a reference past the last block is ignored, even with a valid block as the target.
  fur->SetReference(3, fur->GetParamBlock(0));
  EXPECT_EQ(fur->GetReference(3), nullptr);
  Box3 box;
  fur->GetLocalBoundBox(0, node, nullptr, box);
  // The box is in the object's own space, 80 units wide in x and y and 40 high from the ground
  // plane, and it is obtained without a view.
  EXPECT_EQ(box.pmin, Point3(-40.0f, -40.0f, 0.0f));
  EXPECT_EQ(box.pmax, Point3(40.0f, 40.0f, 40.0f));
}

TEST_F(FurScene, ACloneHasItsOwnBlocks) {
  INode *node = create();
  ASSERT_NE(node, nullptr);
  ip->StopCreating();
  Object *fur = node->GetObjectRef();
  // One value is changed in each of two blocks, so the clone has to copy the current values and
  // not merely build new default blocks.
  fur->GetParamBlock(paramsBlockId)->SetValue(length, 0, 7.5f);
  fur->GetParamBlock(displayBlockId)->SetValue(viewport_maxHairs, 0, 50);
  RemapDir remap;
  auto *copy = static_cast<Object *>(fur->Clone(remap));
  ASSERT_NE(copy, nullptr);
  INode *copyNode = scene.CreateObjectNode(copy, "KeloFur02");
  EXPECT_EQ(copy->ClassID(), furClass);
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(copy->GetParamBlock(i), nullptr);
    EXPECT_NE(copy->GetParamBlock(i), fur->GetParamBlock(i));
  }
  EXPECT_FLOAT_EQ(copy->GetParamBlock(paramsBlockId)->GetFloat(length), 7.5f);
  // The blocks are copied but the source node is not: the original and the clone both refer to the
  // same mesh node.
  EXPECT_EQ(copy->GetParamBlock(paramsBlockId)->GetReferenceTarget(sourceNode), source);
  EXPECT_EQ(copy->GetParamBlock(displayBlockId)->GetInt(viewport_maxHairs), 50);
  // Independence is checked twice: neither a change to the clone nor the deletion of its node may
  // alter the original's 7.5.
  copy->GetParamBlock(paramsBlockId)->SetValue(length, 0, 3.0f);
  EXPECT_FLOAT_EQ(fur->GetParamBlock(paramsBlockId)->GetFloat(length), 7.5f);
  ip->DeleteNode(copyNode);
  EXPECT_FLOAT_EQ(fur->GetParamBlock(paramsBlockId)->GetFloat(length), 7.5f);
}

TEST_F(FurScene, TheBlocksSurviveASavedScene) {
  INode *node = create();
  ASSERT_NE(node, nullptr);
  ip->StopCreating();
  Object *fur = node->GetObjectRef();
  // One parameter in each of the three blocks is set, so a block lost in saving or loading would
  // show up below.
  fur->GetParamBlock(paramsBlockId)->SetValue(numKnots, 0, 17);
  fur->GetParamBlock(mapsBlockId)->SetValue(map_base_chan, 0, 4);
  fur->GetParamBlock(displayBlockId)->SetValue(viewport_autoUpdate, 0, 0);
  TempFolder folder{"kelofur"};
  const std::string path = folder / "fur.klscene";
  ASSERT_TRUE(ip->SaveToFile(path.c_str()));
  ASSERT_TRUE(ip->LoadFromFile(path.c_str()));
  // The nodes are looked up again by name in the current scene; the pointers taken before the load
  // are not used from here on.
  HostScene *loaded = ip->currentScene();
  INode *loadedSource = loaded->GetINodeByName("Box01");
  ASSERT_NE(loadedSource, nullptr);
  ASSERT_EQ(loadedSource->NumberOfChildren(), 1);
  Object *copy = loadedSource->GetChildNode(0)->GetObjectRef();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->ClassID(), furClass);
  EXPECT_EQ(copy->GetParamBlock(paramsBlockId)->GetInt(numKnots), 17);
  // The saved reference must lead to the source node of the loaded scene, which is also the fur
  // node's parent.
  EXPECT_EQ(copy->GetParamBlock(paramsBlockId)->GetReferenceTarget(sourceNode), loadedSource);
  EXPECT_EQ(copy->GetParamBlock(mapsBlockId)->GetInt(map_base_chan), 4);
  EXPECT_EQ(copy->GetParamBlock(displayBlockId)->GetInt(viewport_autoUpdate), 0);
}

}  // namespace
