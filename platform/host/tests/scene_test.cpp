// The scene: node tree, transforms over time, object evaluation through modifier stacks, render
// properties, user properties, cameras, and a whole scene built and shaded.
#include "host/bitmap.h"
#include "host/bitmaptex.h"
#include "host/camera.h"
#include "host/coreinterface.h"
#include "host/derivedobject.h"
#include "host/genlight.h"
#include "host/primitives.h"
#include "host/scene.h"
#include "host/stdmat.h"
#include "testing/tempfolder.h"
#include "tests/testshadecontext.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// An absolute tolerance, suited to the small coordinates used in these tests.
constexpr float kEps = 1e-5f;

// The tolerance applies to each coordinate separately, not to the distance between the points.
void expectPoint(const Point3 &got, const Point3 &want, float eps = kEps) {
  EXPECT_NEAR(got.x, want.x, eps);
  EXPECT_NEAR(got.y, want.y, eps);
  EXPECT_NEAR(got.z, want.z, eps);
}

TEST(HostScene, IsTheCoreInterfacesSceneWhileItLives) {
  {
    // The inner block ends the scene's life, so that the check after it can see the core interface
    // without a root node.
    HostScene scene;
    EXPECT_EQ(GetCOREInterface()->GetRootNode(), scene.GetRootNode());
    EXPECT_TRUE(scene.GetRootNode()->IsRootNode());
    // A node needs no object, and without a parent argument it goes under the root node.
    INode *a = scene.CreateObjectNode(nullptr, "a");
    INode *b = scene.CreateObjectNode(nullptr, "b", a);
    EXPECT_FALSE(a->IsRootNode());
    EXPECT_EQ(scene.GetINodeByName("b"), b);
    EXPECT_EQ(scene.GetINodeByName("missing"), nullptr);
    EXPECT_EQ(b->GetParentNode(), a);
    // Only direct children count: b hangs below a. An index past the last child gives null.
    EXPECT_EQ(scene.GetRootNode()->NumberOfChildren(), 1);
    EXPECT_EQ(scene.GetRootNode()->GetChildNode(0), a);
    EXPECT_EQ(scene.GetRootNode()->GetChildNode(1), nullptr);
    EXPECT_NE(a->GetHandle(), b->GetHandle());
  }
  EXPECT_EQ(GetCOREInterface()->GetRootNode(), nullptr);
}

TEST(INode, AttachingMovesSubtreesButNeverMakesCycles) {
  HostScene scene;
  INode *a = scene.CreateObjectNode(nullptr, "a");
  INode *b = scene.CreateObjectNode(nullptr, "b", a);
  INode *c = scene.CreateObjectNode(nullptr, "c");
  // a takes its child b along, and the root goes from two children, a and c, to one.
  c->AttachChild(a);
  EXPECT_EQ(a->GetParentNode(), c);
  EXPECT_EQ(scene.GetRootNode()->NumberOfChildren(), 1);
  // The tree is now c -> a -> b, so putting c below b would close a ring. The call changes
  // nothing, and c stays under the root.
  b->AttachChild(c);
  EXPECT_EQ(c->GetParentNode(), scene.GetRootNode());
  b->AttachChild(scene.GetRootNode());
  EXPECT_EQ(scene.GetRootNode()->GetParentNode(), nullptr);
}

TEST(INode, DeletedNodeLeavesTheSelection) {
  HostScene scene;
  INode *a = scene.CreateObjectNode(nullptr, "a");
  GetCOREInterface()->SelectNode(a);
  // The selection is kept by the core interface, not by the scene, so a deleted node has to be
  // taken out of it or the selection would go on counting it.
  a->DeleteThis();
  EXPECT_EQ(GetCOREInterface()->GetSelNodeCount(), 0);
  EXPECT_EQ(scene.GetRootNode()->NumberOfChildren(), 0);
}

// Counts the deletions of the node it references.
class NodeWatcher final : public ReferenceMaker {
public:
  // node_ is already null here, because member initialisers run before the constructor body, so
  // ReplaceReference starts from an empty slot.
  explicit NodeWatcher(INode *node) { ReplaceReference(0, node, FALSE); }
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int) override { return node_; }
  void SetReference(int, RefTargetHandle target) override { node_ = target; }
  RefResult NotifyRefChanged(const Interval &, RefTargetHandle, PartID &, RefMessage message) override {
    // The comparison adds 1 for a deletion message and 0 for any other.
    deletions += message == REFMSG_TARGET_DELETED;
    return REF_SUCCEED;
  }
  RefTargetHandle node_ = nullptr;
  int deletions = 0;
};

TEST(INode, DeleteNodeTellsItsDependents) {
  HostScene scene;
  INode *a = scene.CreateObjectNode(nullptr, "a");
  NodeWatcher watcher(a);
  // Three effects are checked: the watcher gets one message, its slot is cleared, and the name can
  // no longer be found in the scene.
  GetCOREInterface()->DeleteNode(a);
  EXPECT_EQ(watcher.deletions, 1);
  EXPECT_EQ(watcher.node_, nullptr);
  EXPECT_EQ(scene.GetINodeByName("a"), nullptr);
}

TEST(INode, LosingItsLastReferenceLeavesTheNodeInItsTree) {
  HostScene scene;
  INode *a = scene.CreateObjectNode(nullptr, "a");
  {
    NodeWatcher watcher(a);
    // Dropping the last reference this way frees an ordinary target, as it could be left without
    // an owner. A node is still held by its tree and must survive.
    watcher.ReplaceReference(0, nullptr);
  }
  EXPECT_EQ(scene.GetINodeByName("a"), a);
}

TEST(INode, AnswersTheNodeInterfaceOnly) {
  HostScene scene;
  INode *a = scene.CreateObjectNode(nullptr, "a");
  BaseInterface *i = a->GetInterface(INODE_INTERFACE);
  ASSERT_NE(i, nullptr);
  // The cast back matters: INode may hold its BaseInterface part at another address, and
  // static_cast adjusts the pointer before the comparison.
  EXPECT_EQ(static_cast<INode *>(i), a);
  EXPECT_EQ(a->GetInterface(Interface_ID(1, 2)), nullptr);
}

TEST(INode, ChildTransformFollowsItsParent) {
  HostScene scene;
  INode *parent = scene.CreateObjectNode(nullptr, "parent");
  INode *child = scene.CreateObjectNode(nullptr, "child", parent);
  parent->SetNodeTM(0, TransMatrix(Point3(10.0f, 0.0f, 0.0f)));
  // SetNodeTM takes a world transform. With the parent at (10, 0, 0), this leaves the child a
  // local offset of (0, 5, 0).
  child->SetNodeTM(0, TransMatrix(Point3(10.0f, 5.0f, 0.0f)));
  // The left factor applies first: the parent makes a quarter turn about its own origin and is
  // then moved to (10, 0, 0). In the other order the move itself would be turned as well.
  parent->SetNodeTM(0, RotateZMatrix(1.5707964f) * TransMatrix(Point3(10.0f, 0.0f, 0.0f)));
  // The child keeps its offset (0, 5, 0) in the parent's turned frame: (-5, 0, 0) from it.
  expectPoint(child->GetNodeTM(0).GetTrans(), Point3(5.0f, 0.0f, 0.0f));
}

TEST(INode, KeyedTransformBlendsBetweenKeysAndHoldsOutside) {
  HostScene scene;
  INode *n = scene.CreateObjectNode(nullptr, "n");
  n->SetNodeTM(0, TransMatrix(Point3(0.0f, 0.0f, 0.0f)));
  n->SetNodeTM(160, TransMatrix(Point3(16.0f, 0.0f, 0.0f)));
  // From x = 0 at tick 0 to x = 16 at tick 160 the blend gains 0.1 a tick, so tick 40 gives 4, and
  // that result is valid for that tick alone. Before the first key and from the last key on, the
  // value holds, so validity runs to infinity on that side.
  struct Case {
    TimeValue t;
    float x;
    Interval valid;
  } cases[] = {
      {-50, 0.0f, Interval(TIME_NegInfinity, 0)},
      {40, 4.0f, Interval(40, 40)},
      {160, 16.0f, Interval(160, TIME_PosInfinity)},
      {500, 16.0f, Interval(160, TIME_PosInfinity)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.t);
    // The call narrows the interval it is given, so each case has to start again from FOREVER.
    Interval valid = FOREVER;
    EXPECT_NEAR(n->GetObjTMAfterWSM(c.t, &valid).GetTrans().x, c.x, kEps);
    EXPECT_EQ(valid, c.valid);
  }
  Interval still = FOREVER;
  // This node was never given a transform, so nothing limits the validity at tick 77 or elsewhere.
  scene.CreateObjectNode(nullptr, "still")->GetNodeTM(77, &still);
  EXPECT_TRUE(still.IsInfinite());
}

TEST(INode, ObjectOffsetComesBeforeTheNodeTransform) {
  HostScene scene;
  INode *n = scene.CreateObjectNode(nullptr, "n");
  n->SetNodeTM(0, ScaleMatrix(Point3(2.0f, 2.0f, 2.0f)) * TransMatrix(Point3(0.0f, 0.0f, 1.0f)));
  n->SetObjOffsetPos(Point3(1.0f, 0.0f, 0.0f));
  // The offset (1, 0, 0) is doubled by the node's scale to (2, 0, 0) and then raised by 1.
  expectPoint(n->GetObjectTM(0).GetTrans(), Point3(2.0f, 0.0f, 1.0f));
  // The point is offset to (1, 1, 0), scaled to (2, 2, 0) and raised to (2, 2, 1).
  expectPoint(n->GetObjTMBeforeWSM(0).PointTransform(Point3(0.0f, 1.0f, 0.0f)), Point3(2.0f, 2.0f, 1.0f));
  // The offset belongs to the object alone; the node's own transform does not show it.
  expectPoint(n->GetNodeTM(0).GetTrans(), Point3(0.0f, 0.0f, 1.0f));
}

TEST(INode, TargetedNodeLooksAtItsTarget) {
  HostScene scene;
  INode *target = scene.CreateObjectNode(nullptr, "target");
  INode *cam = scene.CreateObjectNode(new GenCamera(TARGETED_CAMERA), "camera");
  target->SetNodeTM(0, TransMatrix(Point3(0.0f, 0.0f, 0.0f)));
  cam->SetNodeTM(0, TransMatrix(Point3(0.0f, -10.0f, 10.0f)));
  // From here on the rotation comes from the target's position, while the camera keeps the
  // position it was given.
  cam->SetTarget(target);
  Matrix3 tm = cam->GetNodeTM(0);
  // 1 / sqrt(2). The way to the target is (0, 10, -10), of unit length (0, s, -s), and the Z row
  // is its negative.
  const float s = 0.70710678f;
  // -Z towards the target, X level, Y completing a right-handed frame.
  expectPoint(tm.GetRow(2), Point3(0.0f, -s, s));
  expectPoint(tm.GetRow(0), Point3(1.0f, 0.0f, 0.0f));
  // Y is Z cross X: (0, -s, s) x (1, 0, 0) = (0, s, s).
  expectPoint(tm.GetRow(1), Point3(0.0f, s, s));
  expectPoint(tm.GetTrans(), Point3(0.0f, -10.0f, 10.0f));

  auto *camera = static_cast<GenCamera *>(cam->GetObjectRef());
  // Stores the distance between camera and target in the camera, where EvalCameraState then finds
  // it: sqrt(10 * 10 + 10 * 10) = 14.142136.
  camera->UpdateTargDistance(0, cam);
  CameraState cs;
  Interval valid = FOREVER;
  camera->EvalCameraState(0, valid, &cs);
  EXPECT_NEAR(cs.tdist, 14.142136f, 1e-4f);
}

TEST(GenCamera, StateCarriesItsSettings) {
  auto camera = std::make_unique<GenCamera>(FREE_CAMERA);
  camera->SetOrtho(TRUE);
  camera->SetFOV(0, 1.0f);
  camera->SetTDist(0, 50.0f);
  camera->SetManualClip(1);
  camera->SetClipDist(0, CAM_HITHER_CLIP, 2.0f);
  camera->SetClipDist(0, CAM_YON_CLIP, 200.0f);
  camera->SetEnvRange(0, ENV_NEAR_RANGE, 3.0f);
  camera->SetEnvRange(0, ENV_FAR_RANGE, 300.0f);
  // Without a node there is no target to measure to, so the distance of 50 set above must stay.
  camera->UpdateTargDistance(0, nullptr);
  CameraState cs;
  Interval valid = FOREVER;
  camera->EvalCameraState(0, valid, &cs);
  EXPECT_TRUE(cs.isOrtho);
  // Exact comparison is right here, since the settings are handed back as stored and not computed.
  EXPECT_EQ(cs.fov, 1.0f);
  EXPECT_EQ(cs.tdist, 50.0f);
  EXPECT_EQ(cs.manualClip, 1);
  EXPECT_EQ(cs.hither, 2.0f);
  EXPECT_EQ(cs.yon, 200.0f);
  EXPECT_EQ(cs.nearRange, 3.0f);
  EXPECT_EQ(cs.farRange, 300.0f);
  EXPECT_EQ(camera->SuperClassID(), CAMERA_CLASS_ID);
  EXPECT_FALSE(camera->IsRenderable());
}

TEST(INode, VisibilityMultipliesDownTheTreeWhenInherited) {
  HostScene scene;
  INode *parent = scene.CreateObjectNode(nullptr, "parent");
  INode *child = scene.CreateObjectNode(nullptr, "child", parent);
  parent->SetVisibility(0, 0.5f);
  child->SetVisibility(0, 0.5f);
  // 0.5 of the parent times 0.5 of the child. The local value leaves the parent out, and so does
  // the full value once inheritance is off.
  EXPECT_FLOAT_EQ(child->GetVisibility(0), 0.25f);
  EXPECT_FLOAT_EQ(child->GetLocalVisibility(0), 0.5f);
  child->SetInheritVisibility(FALSE);
  EXPECT_FLOAT_EQ(child->GetVisibility(0), 0.5f);
}

TEST(INode, RenderPropertiesStartAsARendererExpects) {
  HostScene scene;
  INode *n = scene.CreateObjectNode(nullptr, "n");
  EXPECT_TRUE(n->Renderable());
  EXPECT_TRUE(n->CastShadows());
  EXPECT_TRUE(n->RcvShadows());
  EXPECT_TRUE(n->GetPrimaryVisibility());
  EXPECT_TRUE(n->GetSecondaryVisibility());
  EXPECT_TRUE(n->ApplyAtmospherics());
  EXPECT_FALSE(n->IsHidden());
  EXPECT_FALSE(n->IsFrozen());
  EXPECT_FALSE(n->IsGroupMember());
  EXPECT_EQ(n->GetMtl(), nullptr);
  EXPECT_EQ(n->GetRenderData(), nullptr);
  // A value in the upper half of the 16-bit range: held in a signed 16-bit integer it would come
  // back as -2.
  n->SetRenderID(0xFFFE);
  EXPECT_EQ(n->GetRenderID(), 0xFFFE);
  n->SetWireColor(0x00112233);
  EXPECT_EQ(n->GetWireColor(), 0x00112233u);
}

// Node user properties as a renderer reads them.
TEST(INode, UserPropertiesAreReadWithExistence) {
  HostScene scene;
  INode *n = scene.CreateObjectNode(nullptr, "n");
  // The lines differ in letter case and in the spacing around the equals sign, neither of which
  // may affect a lookup. The last two are a value that is not a number and a line that is no
  // property.
  n->SetUserPropBuffer("Kelo_GI_Generate = false\r\nkelo_gi_multipier=0.5\r\nKelo_GI_SurfaceID = 12\r\n"
                       "Kelo_Matte_ShadowColor = [1,0.5,0]\r\nbroken = 1x\r\nno equals sign\r\n");
  EXPECT_TRUE(n->UserPropExists("Kelo_GI_Generate"));
  EXPECT_TRUE(n->UserPropExists("KELO_GI_MULTIPIER"));
  EXPECT_FALSE(n->UserPropExists("Kelo_GI_Receive"));
  EXPECT_FALSE(n->UserPropExists("no equals sign"));

  // Starts as the opposite of the stored value, so the check below can tell that it was written.
  BOOL generate = TRUE;
  EXPECT_TRUE(n->GetUserPropBool("Kelo_GI_Generate", generate));
  EXPECT_FALSE(generate);
  float mult = 0.0f;
  EXPECT_TRUE(n->GetUserPropFloat("Kelo_GI_Multipier", mult));
  EXPECT_EQ(mult, 0.5f);
  int id = 0;
  EXPECT_TRUE(n->GetUserPropInt("Kelo_GI_SurfaceID", id));
  EXPECT_EQ(id, 12);
  std::string text;
  EXPECT_TRUE(n->GetUserPropString("Kelo_Matte_ShadowColor", text));
  EXPECT_EQ(text, "[1,0.5,0]");

  // Absent or unparsable values leave the output alone.
  int untouched = 42;
  // The whole value must parse: 1x is refused, not read as 1, and further down 0.5 is refused as
  // an int.
  EXPECT_FALSE(n->GetUserPropInt("broken", untouched));
  EXPECT_FALSE(n->GetUserPropInt("Kelo_GI_Receive", untouched));
  EXPECT_FALSE(n->GetUserPropInt("Kelo_GI_Multipier", untouched));
  EXPECT_EQ(untouched, 42);
  BOOL flag = TRUE;
  // A number is accepted as a bool, and 12 reads as TRUE.
  EXPECT_TRUE(n->GetUserPropBool("Kelo_GI_SurfaceID", flag));
  EXPECT_TRUE(flag);
  EXPECT_FALSE(n->GetUserPropBool("broken", flag));
}

TEST(INode, SettingUserPropertiesReplacesOrAppends) {
  HostScene scene;
  INode *n = scene.CreateObjectNode(nullptr, "n");
  n->SetUserPropBuffer("a = 1\r\nb = 2");
  // Finds the line with the key a despite the letter case, and rewrites it with the key as spelled
  // here.
  n->SetUserPropInt("A", 5);
  n->SetUserPropFloat("f", 0.1f);
  n->SetUserPropBool("flag", TRUE);
  n->SetUserPropString("b", "two words");
  std::string buf;
  n->GetUserPropBuffer(buf);
  // Replaced lines keep their place and new ones follow in the order they were set. The last
  // original line had no line end and gains one, which keeps the next property from running into
  // it.
  EXPECT_EQ(buf, "A = 5\r\nb = two words\r\nf = 0.1\r\nflag = true\r\n");
  float f = 0.0f;
  EXPECT_TRUE(n->GetUserPropFloat("f", f));
  EXPECT_EQ(f, 0.1f);
  // Needs more than six significant digits: written as 123457 it would not read back as the same
  // float.
  n->SetUserPropFloat("big", 123456.789f);
  EXPECT_TRUE(n->GetUserPropFloat("big", f));
  EXPECT_EQ(f, 123456.789f);
}

// A modifier that lifts every vertex by its amount and is valid for ticks 0..100.
class LiftModifier : public Modifier {
public:
  explicit LiftModifier(float amount) : amount_(amount) {}
  // A finite interval, so that the test can see it carried over to the evaluated object.
  Interval LocalValidity(TimeValue) override { return Interval(0, 100); }
  // Writes the vertices in place, so the stack has to pass in a copy of the base object. The
  // unchecked cast needs that copy to be a TriObject.
  void ModifyObject(TimeValue, ModContext &, ObjectState *os, INode *) override {
    Mesh &mesh = static_cast<TriObject *>(os->obj)->GetMesh();
    for (int i = 0; i < mesh.getNumVerts(); ++i) mesh.verts[i].z += amount_;
  }

private:
  float amount_;
};

TEST(IDerivedObject, AppliesEnabledModifiersToACopyFromTheBottomUp) {
  HostScene scene;
  TriObject *base = CreatePlaneObject(2.0f, 2.0f);
  auto *stack = new IDerivedObject(base);
  auto *first = new LiftModifier(1.0f), *second = new LiftModifier(10.0f);
  // The modifier added last lies on top and has index 0, so second comes before first in
  // GetModifier.
  stack->AddModifier(first);
  stack->AddModifier(second);
  INode *n = scene.CreateObjectNode(stack, "lifted");

  EXPECT_EQ(stack->NumModifiers(), 2);
  EXPECT_EQ(stack->GetModifier(0), second);
  EXPECT_EQ(stack->GetModifier(1), first);
  EXPECT_EQ(stack->GetModifier(2), nullptr);
  EXPECT_EQ(stack->SuperClassID(), GEN_DERIVOB_CLASS_ID);
  EXPECT_EQ(stack->GetObjRef(), base);
  EXPECT_EQ(stack->FindBaseObject(), base);
  EXPECT_TRUE(stack->IsRenderable());

  // Both lifts add up to 1 + 10 = 11 on the copy, the base mesh stays at 0, and the result is
  // valid only for the modifiers' ticks 0 to 100.
  const ObjectState &os = n->EvalWorldState(0);
  ASSERT_NE(os.obj, nullptr);
  ASSERT_NE(os.obj, base);
  EXPECT_NEAR(static_cast<TriObject *>(os.obj)->GetMesh().verts[0].z, 11.0f, kEps);
  EXPECT_EQ(os.obj->ObjectValidity(0), Interval(0, 100));
  EXPECT_EQ(base->GetMesh().verts[0].z, 0.0f);

  second->DisableMod();
  EXPECT_FALSE(second->IsEnabled());
  EXPECT_NEAR(static_cast<TriObject *>(n->EvalWorldState(0).obj)->GetMesh().verts[0].z, 1.0f, kEps);
  // With both modifiers disabled there is nothing to apply, so the base itself comes back instead
  // of a copy, and the modifiers no longer limit the validity.
  first->DisableMod();
  EXPECT_EQ(n->EvalWorldState(0).obj, base);
  EXPECT_TRUE(stack->ObjectValidity(0).IsInfinite());
}

TEST(INode, NodeWithoutObjectEvaluatesToNothing) {
  HostScene scene;
  EXPECT_EQ(scene.CreateObjectNode(nullptr, "empty")->EvalWorldState(0).obj, nullptr);
  // A stack without a base object has nothing to evaluate, and modifiers alone would not change
  // that.
  EXPECT_EQ(scene.CreateObjectNode(new IDerivedObject, "stack")->EvalWorldState(0).obj, nullptr);
}

class PointView : public View {
public:
  // Drops z; the tests need a View only because GetRenderMesh takes one.
  Point2 ViewToScreen(Point3 p) override { return Point2(p.x, p.y); }
};

// A geometric object that is not a triangle object but converts to one.
class ConvertingObject : public GeomObject {
public:
  int CanConvertToType(Class_ID id) override { return id == triObjectClassID; }
  // Makes a new box on each call and keeps no pointer to it.
  Object *ConvertToType(TimeValue, Class_ID id) override {
    return id == triObjectClassID ? CreateBoxObject(1.0f, 1.0f, 1.0f) : nullptr;
  }
};

TEST(GeomObject, RenderMeshIsOwnOrAConvertedCopy) {
  PointView view;
  // Starts as TRUE so that the FALSE written for the first object can be seen.
  BOOL needDelete = TRUE;
  auto tri = std::unique_ptr<TriObject>(CreatePlaneObject(1.0f, 1.0f));
  EXPECT_EQ(tri->GetRenderMesh(0, nullptr, view, needDelete), &tri->GetMesh());
  EXPECT_FALSE(needDelete);

  auto converting = std::make_unique<ConvertingObject>();
  // needDelete comes back TRUE for a converted mesh, which the caller must then free, hence the
  // unique_ptr. A TriObject's own mesh must not be deleted by the caller.
  std::unique_ptr<Mesh> mesh(converting->GetRenderMesh(0, nullptr, view, needDelete));
  ASSERT_NE(mesh, nullptr);
  EXPECT_TRUE(needDelete);
  // A box has six sides of two triangles each.
  EXPECT_EQ(mesh->getNumFaces(), 12);
}

// A plane with a standard material whose diffuse map is a bitmap file, lit by an omni light and
// seen by a target camera, shaded at a point of the plane found through its mesh.
TEST(HostScene, BuildsAndShadesASceneWithABitmapMappedMaterial) {
  // Declared first and so destroyed last, after the scene whose texture map names a file in this
  // folder.
  TempFolder folder("kelo-host-scene");
  const std::string file = folder / "map.png";
  {
    // 2 x 1 image: left half (u < 0.5) orange, right half grey.
    BitmapInfo bi(file.c_str());
    bi.SetWidth(2);
    bi.SetHeight(1);
    bi.SetType(BMM_TRUE_32);
    // A Bitmap is released through DeleteThis, so the unique_ptr needs its own deleter instead of
    // a plain delete.
    std::unique_ptr<Bitmap, void (*)(Bitmap *)> bm(TheManager->Create(&bi), [](Bitmap *b) { b->DeleteThis(); });
    // Channels have 16 bits: 32896 is 128 * 257, which is exactly 128 in 8 bits, so the expected
    // colour can be worked out without rounding.
    BMM_Color_64 row[2] = {{65535, 32896, 0, 65535}, {32896, 32896, 32896, 65535}};
    bm->PutPixels(0, 0, 2, row);
    ASSERT_EQ(bm->OpenOutput(&bi), BMMRES_SUCCESS);
    ASSERT_EQ(bm->Write(&bi), BMMRES_SUCCESS);
    bm->Close(&bi);
  }

  HostScene scene;
  INode *plane = scene.CreateObjectNode(CreatePlaneObject(10.0f, 10.0f), "plane");
  auto *mtl = new StdMat2;
  auto *map = new BitmapTex;
  map->SetMapName(file.c_str());
  mtl->SetSubTexmap(ID_DI, map);
  plane->SetMtl(mtl);
  INode *lightNode = scene.CreateObjectNode(new GenLight(OMNI_LGT), "omni");
  // Directly above the point shaded below, at a height of 5.
  lightNode->SetNodeTM(0, TransMatrix(Point3(-2.5f, 0.0f, 5.0f)));
  INode *target = scene.CreateObjectNode(nullptr, "target");
  INode *camera = scene.CreateObjectNode(new GenCamera(TARGETED_CAMERA), "camera");
  camera->SetTarget(target);
  camera->SetNodeTM(0, TransMatrix(Point3(0.0f, -20.0f, 20.0f)));

  // What a renderer would do: evaluate, load the maps, make the light descriptor.
  const ObjectState &os = plane->EvalWorldState(0);
  ASSERT_NE(os.obj, nullptr);
  ASSERT_TRUE(os.obj->IsRenderable());
  PointView view;
  BOOL needDelete = FALSE;
  Mesh *mesh = static_cast<GeomObject *>(os.obj)->GetRenderMesh(0, plane, view, needDelete);
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(mesh->getNumFaces(), 2);
  ASSERT_TRUE(mesh->mapSupport(1));
  Mtl *m = plane->GetMtl();
  ASSERT_EQ(m, mtl);
  // The map must be read from its file before Shade samples it.
  ASSERT_EQ(m->GetSubTexmap(ID_DI)->LoadMapFiles(0), 1);
  Interval valid = FOREVER;
  LightState ls;
  auto *light = static_cast<LightObject *>(lightNode->EvalWorldState(0).obj);
  light->EvalLightState(0, valid, &ls);
  EXPECT_TRUE(ls.on);
  EXPECT_EQ(ls.type, OMNI_LGT);
  struct Deleter {
    void operator()(ObjLightDesc *d) const { d->DeleteThis(); }
  };
  std::unique_ptr<ObjLightDesc, Deleter> desc(light->CreateLightDesc(lightNode));
  // Gives a global light level of 1, so that it does not scale the light's colour.
  class Level : public RendContext {
  public:
    Color GlobalLightLevel() const override { return Color(1.0f, 1.0f, 1.0f); }
  } rc;
  // Done before shading, so that the descriptor matches the light node at tick 0.
  desc->Update(0, rc, nullptr, TRUE, TRUE);

  // The hit: the point (-2.5, 0, 0), which lies in face 1 (the upper-left half of the square),
  // its UVW from the face's map corners.
  TestShadeContext sc;
  sc.point = Point3(-2.5f, 0.0f, 0.0f);
  // Faces and map faces run in parallel: the same index gives the vertex corners in one and the
  // UVW corners in the other.
  const Face &face = mesh->faces[1];
  const TVFace &tface = mesh->mapFaces(1)[1];
  Point3 a = mesh->verts[face.v[0]], b = mesh->verts[face.v[1]], c = mesh->verts[face.v[2]];
  // Barycentric coordinates of the point in the face.
  Point3 n = CrossProd(b - a, c - a);
  // Each weight is the signed area of a smaller triangle over that of the whole face. Dividing by
  // n . n cancels the length of n, so it needs no normalising. The corner a gets what is left, 1 -
  // wb - wc.
  float wb = DotProd(CrossProd(sc.point - a, c - a), n) / DotProd(n, n);
  float wc = DotProd(CrossProd(b - a, sc.point - a), n) / DotProd(n, n);
  // The three checks together prove that the point lies inside face 1; outside it, the UVW below
  // would be extrapolated.
  ASSERT_GE(wb, 0.0f);
  ASSERT_GE(wc, 0.0f);
  ASSERT_LE(wb + wc, 1.0f);
  const UVVert *tv = mesh->mapVerts(1);
  sc.uvw = tv[tface.t[0]] * (1.0f - wb - wc) + tv[tface.t[1]] * wb + tv[tface.t[2]] * wc;
  // The plane runs from -5 to 5, so u = (-2.5 + 5) / 10 = 0.25. That is the centre of the left one
  // of two pixels, where blending with a neighbour adds no grey.
  EXPECT_NEAR(sc.uvw.x, 0.25f, kEps);
  // The context gets a plain pointer while desc keeps the ownership, so desc has to live until
  // shading is done.
  sc.setLights({desc.get()});
  m->Shade(sc);
  // Straight below the light: N . L = 1; the orange pixel centre (8 bits per channel).
  EXPECT_NEAR(sc.out.c.r, 1.0f, kEps);
  EXPECT_NEAR(sc.out.c.g, 128.0f / 255.0f, kEps);
  EXPECT_NEAR(sc.out.c.b, 0.0f, kEps);
  // The transparency is black, so the surface is opaque.
  EXPECT_EQ(sc.out.t, Color());
}

} // namespace
