/*
 * Checks how a render instance takes its data from a host node and gives it up again, and how many
 * motion-blur samples the object and the instance ask for. The fixture builds a small scene, a
 * mesh node under a group node, and binds the render object to it. A test first sets up the node
 * and the sequence, since init reads the name, colour, material and placement from them. The calls
 * then run in the order init, renderBegin, frameBegin, frameEnd, renderEnd, and the tests read the
 * instance's fields between them.
 */
#include "geometry/krenderinstance.h"

#include "geometry/krenderobject.h"
#include "geometry/tests/bareinstance.h"
#include "geometrytestdoubles.h"
#include "host/bitarray.h"
#include "host/exclist.h"
#include "host/inode.h"
#include "host/multimtl.h"
#include "host/scene.h"
#include "host/stdmat.h"
#include "host/triobject.h"
#include "materials/defaultmtl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace geometrytest {
namespace {

class PlainInstance : public BareInstance {};

// The tests work on the fixture's own instance, so this object hands out none and has none to
// delete.
class PlainObject : public KRenderObject {
public:
  KRenderInstance* newRenderInstance(INode*, KUtils::KeloCore*, int) override { return nullptr; }
  void deleteRenderInstance(KRenderInstance*) override {}
};

// An object whose evaluation fails.
class FailingEvalObject : public GeomObject {
public:
  ObjectState Eval(TimeValue) override { throw std::runtime_error("eval"); }
};

class RenderInstanceTest : public ::testing::Test {
protected:
  // Members are initialised in the order of declaration: the scene must precede its nodes, and the
  // group and mesh must precede the node that is built from them.
  TestCore core;
  HostScene scene;
  INode* group = scene.CreateObjectNode(nullptr, "Group01");
  TriObject* mesh = CreateNewTriObject();
  INode* node = scene.CreateObjectNode(mesh, "Box01", group);
  PlainObject object;
  PlainInstance instance;

  // Only the object is bound here. The instance stays unbound so that a test can change the node
  // before calling init.
  RenderInstanceTest() { object.init(ObjectState(mesh), node, &core); }
};

TEST_F(RenderInstanceTest, InitNeedsACoreWithARayServer) {
  EXPECT_EQ(instance.init(&object, node, nullptr, 3), 0);
  core.sequence.rayServer = nullptr;
  EXPECT_EQ(instance.init(&object, node, &core, 3), 0);
  // A refused init must leave both sides untouched: the instance has no node, and the node doesn't
  // receive the render ID 3.
  EXPECT_EQ(instance.GetINode(), nullptr);
  EXPECT_EQ(node->GetRenderID(), 0);
  core.sequence.rayServer = &core.rayServer;
}

TEST_F(RenderInstanceTest, InitBindsTheNodeAndItsMaterial) {
  // Longer than the instance keeps: of the 600 characters the first 511 must survive, still ending
  // in a terminator because the check reads the name as a C string.
  const std::string longName(600, 'x');
  node->SetName(longName.c_str());
  // The lowest byte is red: 0x99 gives r = 153/255 = 0.6, 0x66 gives g = 0.4 and 0x33 gives b =
  // 0.2.
  node->SetWireColor(0x00336699);
  Matrix3 placement(TRUE);
  placement.SetTrans(Point3(1.0f, 2.0f, 3.0f));
  node->SetNodeTM(0, placement);
  StdMat2* mtl = new StdMat2;
  mtl->SetTwoSided(TRUE);
  node->SetMtl(mtl);

  ASSERT_EQ(instance.init(&object, node, &core, 7), 1);
  EXPECT_EQ(instance.GetINode(), node);
  EXPECT_EQ(instance.renderObject, &object);
  EXPECT_EQ(instance.renderID, 7);
  EXPECT_EQ(node->GetRenderID(), 7);
  EXPECT_EQ(std::string(instance.name), longName.substr(0, 511));
  EXPECT_FLOAT_EQ(instance.wireColor.r, 0x99 / 255.0f);
  EXPECT_FLOAT_EQ(instance.wireColor.g, 0x66 / 255.0f);
  EXPECT_FLOAT_EQ(instance.wireColor.b, 0x33 / 255.0f);
  EXPECT_EQ(instance.GetMtl(5), mtl);
  // A material set on the node is only borrowed; the flag is 1 only where init had to make one
  // itself, as the default material test shows.
  EXPECT_EQ(instance.ownsMaterial, 0);
  EXPECT_EQ(instance.mtlRequirements, MTLREQ_2SIDE);
  EXPECT_EQ(instance.MtlRequirements(3, 9), MTLREQ_2SIDE);
  EXPECT_EQ(instance.isMultiMtl, 0);
  EXPECT_EQ(instance.warnInvalidColor.load(), 1);
  EXPECT_EQ(instance.numLights, 0);
  EXPECT_EQ(instance.lights, nullptr);
  EXPECT_EQ(instance.threadShades, nullptr);
  EXPECT_FLOAT_EQ(instance.baseTransform.offs.x, 1.0f);
  EXPECT_FLOAT_EQ(instance.baseTransform.offs.z, 3.0f);
  EXPECT_EQ(instance.GetEvalObject(), mesh);
  EXPECT_EQ(instance.Next(), nullptr);

  // A second init without a renderEnd between must work out the material's properties anew, so the
  // multi-material flag changes from 0 to 1.
  node->SetMtl(new MultiMtl);
  instance.init(&object, node, &core, 7);
  EXPECT_EQ(instance.isMultiMtl, 1);
}

TEST_F(RenderInstanceTest, NodeWithoutMaterialGetsAndFreesADefaultOne) {
  // Pure red in the low byte, so the default material's diffuse colour must come out as (1, 0, 0).
  node->SetWireColor(0x000000ff);
  ASSERT_EQ(instance.init(&object, node, &core, 0), 1);
  ASSERT_NE(instance.mtl, nullptr);
  EXPECT_EQ(instance.ownsMaterial, 1);
  EXPECT_EQ(instance.mtl->ClassID(), defaultMtlClassId);
  const auto* made = static_cast<DefaultMtl*>(instance.mtl);
  EXPECT_EQ(made->diffuse, Color(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(made->specular, Color(0.2f, 0.2f, 0.2f));
  EXPECT_EQ(made->exponent, 4.0f);
  EXPECT_EQ(instance.mtlRequirements, 0u);

  // No frame is needed between the two calls: renderEnd alone drops the owned material, clears the
  // ownership flag and unbinds the node.
  instance.renderBegin(0, &core);
  instance.renderEnd(&core);
  EXPECT_EQ(instance.mtl, nullptr);
  EXPECT_EQ(instance.ownsMaterial, 0);
  EXPECT_EQ(instance.GetINode(), nullptr);
}

enum class ListMode { none, exclusion, inclusion };
enum class Listed { nothing, node, group };

// One row of the table: the override switch, the kind of list, what it names, whether the node is
// flagged as a group member, and the expected outcome. The name becomes the test's suffix.
struct OverrideCase {
  const char* name;
  bool overrideOn;
  ListMode mode;
  Listed listed;
  bool groupMember;
  bool getsOverride;
};

class OverrideMaterialTest : public RenderInstanceTest, public ::testing::WithParamInterface<OverrideCase> {};

TEST_P(OverrideMaterialTest, ReplacesTheNodesMaterialAsTheListSays) {
  const OverrideCase& test = GetParam();
  StdMat2* own = new StdMat2;
  node->SetMtl(own);
  // The node is a child of the group in every case; this flag alone decides whether listing the
  // group also counts for the node.
  node->SetGroupMember(test.groupMember);
  // The override and the list are locals of the test, so the instance must not own the material it
  // is given.
  StdMat2 overrideMtl;
  ExclList list;
  // The flag reverses the list's meaning: with it only listed nodes get the override, without it
  // listed nodes are spared.
  list.SetFlag(NT_INCLUDE, test.mode == ListMode::inclusion);
  if (test.listed == Listed::node) list.AddNode(node);
  if (test.listed == Listed::group) list.AddNode(group);
  core.sequence.params.options_overrideMtl_on = test.overrideOn;
  core.sequence.overrideMtl = &overrideMtl;
  core.sequence.overrideExcludes = test.mode == ListMode::none ? nullptr : &list;

  ASSERT_EQ(instance.init(&object, node, &core, 0), 1);
  EXPECT_EQ(instance.mtl, test.getsOverride ? static_cast<Mtl*>(&overrideMtl) : own);
  EXPECT_EQ(instance.ownsMaterial, 0);
}

// The last two rows differ only in the member flag. Both list the parent for inclusion, but the
// non-member counts as unlisted and keeps its own material.
INSTANTIATE_TEST_SUITE_P(
    Lists, OverrideMaterialTest,
    ::testing::Values(OverrideCase{"Off", false, ListMode::none, Listed::nothing, false, false},
                      OverrideCase{"NoList", true, ListMode::none, Listed::nothing, false, true},
                      OverrideCase{"ExclusionNotListed", true, ListMode::exclusion, Listed::nothing, false, true},
                      OverrideCase{"ExclusionListed", true, ListMode::exclusion, Listed::node, false, false},
                      OverrideCase{"ExclusionGroupListed", true, ListMode::exclusion, Listed::group, true, false},
                      OverrideCase{"InclusionListed", true, ListMode::inclusion, Listed::node, false, true},
                      OverrideCase{"InclusionNotListed", true, ListMode::inclusion, Listed::nothing, false, false},
                      OverrideCase{"InclusionGroupListed", true, ListMode::inclusion, Listed::group, true, true},
                      OverrideCase{"InclusionParentOfNonMember", true, ListMode::inclusion, Listed::group, false,
                                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderInstanceTest, CountsShadesPerRenderThreadAndSumsThemPerFrame) {
  // Set before renderBegin, which creates the counters; slots 0 and 2 used below are the first and
  // last of the three.
  core.sequence.numThreads = 3;
  node->SetGBufID(42);
  instance.init(&object, node, &core, 5);
  instance.renderBegin(0, &core);
  EXPECT_EQ(instance.wireSize, 1.0f);
  EXPECT_EQ(instance.vis, 1.0f);
  EXPECT_EQ(instance.objMotBlurFrame, -1);
  EXPECT_EQ(instance.flags, 0u);
  // The 5 passed to init comes back as the node ID, while the G-buffer ID 42 is read from the
  // node.
  EXPECT_EQ(instance.nodeID, 5);
  EXPECT_EQ(instance.objBlurID, 0);
  EXPECT_EQ(instance.gbufferID, 42);
  ASSERT_NE(instance.threadShades, nullptr);

  instance.frameBegin(320, &core);
  EXPECT_EQ(instance.frameTime, 320);
  instance.threadShades[0].value = 1;
  // A value of 2^32 shows that the sum is 64 bits wide: adding the 1 from slot 0 gives
  // 0x100000001, where 32 bits would leave 1. Slot 1 is never written, so it must start at zero.
  instance.threadShades[2].value = UINT64_C(0x100000000);
  instance.frameEnd(&core);
  EXPECT_EQ(instance.getNumShades(), UINT64_C(0x100000001));
  // Starting the next frame clears the thread counters and the total, so counts don't carry over
  // between frames.
  instance.frameBegin(480, &core);
  EXPECT_EQ(instance.threadShades[2].value, 0u);
  EXPECT_EQ(instance.getNumShades(), 0u);
  instance.renderEnd(&core);
  EXPECT_EQ(instance.threadShades, nullptr);
}

TEST_F(RenderInstanceTest, MapsRequiredAreChannelOneOnly) {
  // The caller's size and bits are replaced, not added to: five bits with bit 0 set become two
  // bits with only bit 1 set.
  BitArray maps(5);
  maps.Set(0);
  instance.MtlMapsRequired(maps);
  EXPECT_EQ(maps.GetSize(), 2);
  EXPECT_EQ(maps[0], 0);
  EXPECT_EQ(maps[1], 1);
}

class GeometrySamplesTest : public RenderInstanceTest {
protected:
  GeometrySamplesTest() {
    core.sequence.params.moblur_on = 1;
    core.sequence.params.moblur_geomSamples = 4;
    core.frame.shutterStart = 0.0;
    // The end is cut down to tick 80, not rounded to 81: a mesh valid through 80 covers the
    // shutter and needs one sample, while one valid through 79 needs all four.
    core.frame.shutterEnd = 80.9;
    instance.init(&object, node, &core, 0);
  }
};

TEST_F(GeometrySamplesTest, WithoutMotionBlurThereIsOneSample) {
  // The switch outranks everything set below, the node's count of 7 and a mesh valid only at tick
  // 0, which would otherwise call for more samples.
  core.sequence.params.moblur_on = 0;
  node->SetUserPropBool("Kelo_MoBlur_DefaultGeomSamples", FALSE);
  node->SetUserPropInt("Kelo_MoBlur_GeomSamples", 7);
  mesh->SetValidity(Interval(0, 0));
  EXPECT_EQ(object.getNumGeometrySamples(&core, 1), 1);
  EXPECT_EQ(instance.getNumGeometrySamples(&core), 1);
}

TEST_F(GeometrySamplesTest, NodePropertiesOverrideTheSequence) {
  // With 0 as the second argument the object's validity is not considered: the unchanged mesh
  // gives 4 here, but 1 when the argument is 1.
  EXPECT_EQ(object.getNumGeometrySamples(&core, 0), 4);
  node->SetUserPropBool("Kelo_MoBlur_DefaultGeomSamples", FALSE);
  // Turning the default off isn't enough; without a count on the node the sequence's 4 still
  // applies.
  EXPECT_EQ(object.getNumGeometrySamples(&core, 0), 4);
  node->SetUserPropInt("Kelo_MoBlur_GeomSamples", 6);
  EXPECT_EQ(object.getNumGeometrySamples(&core, 0), 6);
  // Turning the default back on makes the stored 6 ineffective without removing it.
  node->SetUserPropBool("Kelo_MoBlur_DefaultGeomSamples", TRUE);
  EXPECT_EQ(object.getNumGeometrySamples(&core, 0), 4);
}

// The object is re-evaluated at the shutter start; one valid to the end needs one sample.
TEST_F(GeometrySamplesTest, ObjectValidOverTheShutterNeedsOneSample) {
  // Cleared so that the pointer check after the call proves the evaluation filled it in.
  object.object = nullptr;
  EXPECT_EQ(object.getNumGeometrySamples(&core, 1), 1);
  EXPECT_EQ(object.object, mesh);
  mesh->SetValidity(Interval(0, 80));
  EXPECT_EQ(object.getNumGeometrySamples(&core, 1), 1);
  mesh->SetValidity(Interval(0, 79));
  EXPECT_EQ(object.getNumGeometrySamples(&core, 1), 4);
}

TEST_F(GeometrySamplesTest, InstanceTakesTheObjectsCountWhenItsTransformHolds) {
  EXPECT_EQ(instance.getNumGeometrySamples(&core), 1);
  // The node stands still, so the 4 can only come from the mesh, now valid at tick 0 alone.
  mesh->SetValidity(Interval(0, 0));
  EXPECT_EQ(instance.getNumGeometrySamples(&core), 4);
}

TEST_F(GeometrySamplesTest, MovingNodeTakesItsOwnCountWhenTheObjectHolds) {
  Matrix3 moved(TRUE);
  node->SetNodeTM(0, moved);
  moved.SetTrans(Point3(5.0f, 0.0f, 0.0f));
  // The placement differs between ticks 0 and 160, so it doesn't hold over the shutter. The mesh
  // does hold, and the result is the node's 3 rather than the sequence's 4.
  node->SetNodeTM(160, moved);
  node->SetUserPropBool("Kelo_MoBlur_DefaultGeomSamples", FALSE);
  node->SetUserPropInt("Kelo_MoBlur_GeomSamples", 3);
  EXPECT_EQ(instance.getNumGeometrySamples(&core), 3);
}

TEST_F(GeometrySamplesTest, FailedEvaluationIsReportedAndLeavesNoObject) {
  node->SetObjectRef(new FailingEvalObject);
  // The exception stays inside the call: the sequence's count is returned, the old object pointer
  // is cleared and the log entry names the node.
  EXPECT_EQ(object.getNumGeometrySamples(&core, 1), 4);
  EXPECT_EQ(object.object, nullptr);
  EXPECT_EQ(core.log.exceptions, std::vector<std::string>({"1: Calling EvalWorldState() for node \"Box01\""}));
}

}  // namespace
}  // namespace geometrytest
