/*
 * Runs the driver's beginSequence() and endSequence() over a small host scene made of recording
 * test doubles, then checks what the scan built and which calls it sent. The fixture's constructor
 * fills the sequence data and attaches the nodes. A test changes the data or arms a double before
 * beginSequence(), because the scan happens inside that call, and afterwards reads the driver's
 * lists and the call logs. Those logs are shared by the doubles and are emptied by clearCalls(),
 * so tests that look at the end of a sequence clear them between begin and end. The parameterized
 * tests and the default-light test cover node filtering, failing lights, failing stages and scenes
 * without lights.
 */
#include "driver/kelo.h"

#include "driver/genthreaddata.h"
#include "driver/multimtldispatch.h"
#include "driver/renderlight.h"
#include "drivertestdoubles.h"
#include "geometry/krenderinstance.h"
#include "geometry/krenderobject.h"
#include "geometry/multisamplemeshobject.h"
#include "geometry/staticmeshrenderobject.h"
#include "host/atmospheric.h"
#include "host/bitmaptex.h"
#include "host/effect.h"
#include "host/genlight.h"
#include "host/multimtl.h"
#include "host/primitives.h"
#include "host/scene.h"
#include "host/stdmat.h"
#include "host/toneop.h"
#include "scenetestdoubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace drivertest {
namespace {

// Box01 and Box02 share one object and a Multi/Sub-Object material (slots: id 5 Red, id 2 a native
// material, id 9 Blue switched off; Red and Blue share the map Checker, Blue also uses Legacy, a
// map of an incompatible class). Teapot01 and Teapot02 (in the group Group01) share an
// instance-dependent object and Old, a material of an incompatible class. Plain01 is a host mesh.
// Off01 is a switched-off light, Sky01 a skylight. Spot01 includes only Box01 and Group01 for
// light and shadows; Omni02 excludes Box02 from its light only.
class SceneScanTest : public ::testing::Test {
public:
  SceneScanTest() {
    // The call logs are reached through free functions rather than the fixture, so they are
    // emptied before the scene is built and each test starts counting from nothing.
    clearCalls();
    data.progress = &progress;
    data.numThreads = 2;
    // The fraction is deliberate: the host's RenderBegin is expected at time 320, so the start
    // time has to be cut off and not rounded to 321.
    data.timeStart = 320.9;
    data.params.options_lights = 1;
    // Default lights are allowed here but must not appear, since the scene has light nodes of its
    // own; the expected light list holds none of them.
    data.params.options_defaultLights = 1;
    data.sceneRoot = scene.GetRootNode();
    data.cameraNode = &camera;
    data.atmosphere = &fog;
    data.renderEffect = &glow;
    data.environmentMap = &sky;
    data.giEnvironment = &giEnvironment;
    data.reflectEnvironment = &reflectEnvironment;
    data.refractEnvironment = &refractEnvironment;
    data.toneOperator = &tone;
    data.renderElements = &elements;
    camera.SetObjectRef(new CameraObject);
    // The three elements cover the cases that matter: enabled with a hook, disabled with a hook,
    // and no hook. The RenderBegin test tells them apart by their calls and their released counts.
    off.hasHook = true;
    off.enabled = 0;
    noHook.hasHook = false;
    elements.elements = {&beauty, &off, &noHook};

    native->SetName("Native");
    red->SetName("Red");
    blue->SetName("Blue");
    checker->SetName("Checker");
    multi->SetName("Multi");
    // Checker hangs under both Red and Blue so that the scan meets it twice and has to list it and
    // send it RenderBegin once.
    red->SetSubTexmap(ID_DI, checker);
    blue->SetSubTexmap(ID_DI, checker);
    blue->SetSubTexmap(ID_RL, legacy);
    multi->SetNumSubMtls(3);
    multi->SetSubMtl(0, red);
    multi->SetSubMtl(1, native);
    multi->SetSubMtl(2, blue);
    IParamBlock2* slots = multi->GetParamBlock(0);
    // The IDs are set out of order (5, 2, 9 for slots 0, 1, 2), so a dispatch table sorted by ID
    // can be told from one that merely follows the slots.
    slots->SetValue(multi_ids, 0, 5, 0);
    slots->SetValue(multi_ids, 0, 2, 1);
    slots->SetValue(multi_ids, 0, 9, 2);
    // Writes 0 for slot 2, which switches Blue off. Blue stays attached to Multi, so it is still
    // collected as a material and still receives RenderBegin.
    slots->SetValue(multi_ons, 0, 0, 2);
    dependent->instanceDependent = 1;

    // The order of these calls fixes the scan order that the tests count on: Box01, Box02,
    // Teapot01, Plain01 and Teapot02 get render IDs 0 to 4. A node with a mesh inserted between
    // them would shift the IDs used throughout.
    box01 = add(new SceneNode("Box01"), shared, multi);
    box02 = add(new SceneNode("Box02"), shared, multi);
    teapot01 = add(new SceneNode("Teapot01"), dependent, old);
    plain01 = add(new SceneNode("Plain01"), CreateBoxObject(1.0f, 1.0f, 1.0f), nullptr);
    group01 = add(new SceneNode("Group01"), nullptr, nullptr);
    // As a child of Group01, which comes after Plain01 under the root, Teapot02 is reached last of
    // the five and gets ID 4.
    teapot02 = add(new SceneNode("Teapot02"), dependent, old, group01);
    teapot02->SetGroupMember(TRUE);
    GenLight* offLight = new GenLight(OMNI_LGT);
    offLight->SetUseLight(0);
    off01 = add(new SceneNode("Off01"), offLight, nullptr);
    sky01 = add(new SceneNode("Sky01"), skyLight, nullptr);
    spot01 = add(new SceneNode("Spot01"), spot, nullptr);
    omni02 = add(new SceneNode("Omni02"), omni, nullptr);
    ExclList& included = spot->GetExclusionList();
    // NT_INCLUDE turns the list around: nodes that are not in it are the ones left out. Group01
    // stands for its members, which is how Teapot02 comes to be lit by Spot01 without being
    // listed.
    included.SetFlag(NT_INCLUDE | NT_AFFECT_ILLUM | NT_AFFECT_SHADOWCAST);
    included.AddNode(box01);
    included.AddNode(group01);
    ExclList& excluded = omni->GetExclusionList();
    // With the shadow flag cleared the list still excludes Box02 from illumination, which gives a
    // node that is unlit by Omni02 but casts its shadows.
    excluded.SetFlag(NT_AFFECT_SHADOWCAST, FALSE);
    excluded.AddNode(box02);
  }

  // A destructor's body runs before any member is destroyed. Ending the sequence here lets the
  // driver still reach the camera, effects, maps and elements, which are declared after it and
  // would otherwise be gone first.
  ~SceneScanTest() override {
    if (driver.getSequence()) driver.endSequence();
  }

  // Attaches the node to the given parent, or to the scene root when there is none. A null object
  // or material leaves that part of the node unset, as for Group01, which has neither.
  SceneNode* add(SceneNode* node, Object* object, Mtl* mtl, INode* parent = nullptr) {
    (parent ? parent : scene.GetRootNode())->AttachChild(node);
    if (object) node->SetObjectRef(object);
    if (mtl) node->SetMtl(mtl);
    return node;
  }

  // Picks out the progress lines logged at level 19999 and keeps their order, so a test can
  // compare both the texts and their sequence.
  std::vector<std::string> warnings() const {
    std::vector<std::string> result;
    for (const TestProgress::Line& line : progress.lines)
      if (line.level == 19999) result.push_back(line.text);
    return result;
  }

  std::vector<std::string> materialNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < driver.sceneMaterials.count; i++) names.push_back(driver.sceneMaterials[i]->GetName());
    return names;
  }

  // Turns a light list into node names for comparison. A light without a node reads as "GI", which
  // is unambiguous in this scene because the GI light is the one light there without a node.
  static std::vector<std::string> nodesOf(KRenderLightObj* const* lights, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; i++) names.push_back(lights[i]->getNode() ? lights[i]->getNode()->GetName() : "GI");
    return names;
  }

  // Indexes by position in the driver's list, which equals the render ID because instances are
  // numbered in scan order.
  KRenderInstance& instance(int id) { return *driver.renderInstances[id]; }
  // Index 0 is the GI light, so in the fixture's scene Spot01 is 1 and Omni02 is 2.
  ObjLightDesc& lightDesc(int i) { return *driver.renderLights[i]->getDescriptor(); }

  // Declared before the driver, and so destroyed after it.
  HostScene scene;
  Kelo driver;
  TestProgress progress;
  KUtils::SequenceData data;
  SceneNode camera{"Camera01"};
  Recorded<Atmospheric> fog{"Fog"};
  Recorded<Effect> glow{"Glow"};
  ClassedMap sky{"Sky", Class_ID(0x100, 0), "Plain Map"};
  ClassedMap giEnvironment{"GIEnv", Class_ID(0x100, 0), "Plain Map"};
  ClassedMap reflectEnvironment{"ReflEnv", Class_ID(0x100, 0), "Plain Map"};
  ClassedMap refractEnvironment{"RefrEnv", Class_ID(0x100, 0), "Plain Map"};
  Recorded<ToneOperator> tone{"Tone"};
  TestElement beauty{"Beauty"}, off{"Off"}, noHook{"NoHook"};
  TestElementManager elements;

  // The fixture hands these heap objects to nodes, materials or other references and never deletes
  // them itself.
  NativeObject* shared = new NativeObject("Shared");
  NativeObject* dependent = new NativeObject("Dependent");
  Recorded<MultiMtl>* multi = new Recorded<MultiMtl>("Multi");
  Recorded<StdMat2>* red = new Recorded<StdMat2>("Red");
  Recorded<StdMat2>* blue = new Recorded<StdMat2>("Blue");
  NativeMtl* native = new NativeMtl("Native");
  Recorded<BitmapTex>* checker = new Recorded<BitmapTex>("Checker");
  ClassedMap* legacy = new ClassedMap("Legacy", Class_ID(0, 0x284441bc), "Legacy Map");
  ClassedMtl* old = new ClassedMtl("Old", Class_ID(0x27190ff4, 0x329b106e), "Old Material");
  SkyLight* skyLight = new SkyLight;
  ScriptedLight* spot = new ScriptedLight;
  ScriptedLight* omni = new ScriptedLight;
  // These have no initial value; the constructor's add() calls set them, so nothing may use them
  // before that.
  SceneNode *box01, *box02, *teapot01, *plain01, *group01, *teapot02, *off01, *sky01, *spot01, *omni02;
};

// A tone operator with one reference slot, whose lookup fails once when armed.
class TrapToneOperator : public Recorded<ToneOperator> {
public:
  TrapToneOperator() : Recorded<ToneOperator>("Tone") {}
  Trap failGetReference;
  // Reporting one slot makes code that walks the references call GetReference(), where the trap
  // sits.
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int) override {
    failGetReference.spring();
    return nullptr;
  }
};

TEST_F(SceneScanTest, MakesTheRenderTimeSceneOfTheHostScene) {
  driver.beginSequence(data);

  // Box01 and Box02 share one render object; the instance-dependent object gets one per node.
  ASSERT_EQ(shared->handedOut.size(), 1u);
  // The same object is on two nodes, yet it hands out two render objects because it is marked
  // instance-dependent; Shared, also on two nodes, hands out one.
  ASSERT_EQ(dependent->handedOut.size(), 2u);
  struct ObjectCase {
    KRenderObject* object;
    Object* source;
    const char* nodeNames;
    int numNodes;
  } objects[] = {
      {shared->handedOut[0].get(), shared, "Box01, Box02", 2},
      {dependent->handedOut[0].get(), dependent, "Teapot01", 1},
      {dependent->handedOut[1].get(), dependent, "Teapot02", 1},
  };
  // The host mesh Plain01 gets a static-mesh render object that the driver made (native 0, no
  // source), in scan order between the two teapots.
  ASSERT_EQ(driver.renderObjects.count, 4);
  const Kelo::RenderObjectRecord& plain = driver.renderObjects[2];
  EXPECT_NE(dynamic_cast<StaticMeshRenderObject*>(plain.object), nullptr);
  EXPECT_EQ(plain.native, 0);
  EXPECT_EQ(plain.source, nullptr);
  EXPECT_STREQ(plain.object->nodeNames, "Plain01");
  // Position 2 belongs to Plain01, so the three native objects sit at 0, 1 and 3. The loop also
  // checks that an object's id is its position in the list, for example 3 for Teapot02's.
  const int objectSlots[] = {0, 1, 3};
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(objects[i].nodeNames);
    const Kelo::RenderObjectRecord& record = driver.renderObjects[objectSlots[i]];
    EXPECT_EQ(record.object, objects[i].object);
    EXPECT_EQ(record.native, 1);
    EXPECT_EQ(record.source, objects[i].source);
    EXPECT_EQ(record.object->id, static_cast<unsigned>(objectSlots[i]));
    EXPECT_STREQ(record.object->nodeNames, objects[i].nodeNames);
    EXPECT_EQ(record.object->numNodes, objects[i].numNodes);
    EXPECT_EQ(record.object->object, objects[i].source);
  }
  // The cast takes the address of the driver's KeloCore base, which can differ from the address of
  // the driver itself when there are several bases.
  EXPECT_EQ(shared->handedOut[0]->initCore, static_cast<KUtils::KeloCore*>(&driver));

  // One instance per node of a render object, render IDs in scan order; Plain01, without a
  // material, gets a default material of its own.
  struct InstanceCase {
    INode* node;
    KRenderObject* object;
    Mtl* mtl;
    int isMultiMtl;
  } instances[] = {
      {box01, objects[0].object, multi, 1},
      {box02, objects[0].object, multi, 1},
      {teapot01, objects[1].object, old, 0},
      {teapot02, objects[2].object, old, 0},
  };
  ASSERT_EQ(driver.renderInstances.count, 5);
  EXPECT_EQ(instance(3).GetINode(), plain01);
  EXPECT_EQ(instance(3).renderObject, plain.object);
  EXPECT_EQ(instance(3).ownsMaterial, 1);
  for (int i = 0; i < 4; i++) {
    // The table leaves out Plain01, whose ID is 3, so rows 0, 1 and 2 stand for their own IDs and
    // row 3 stands for ID 4.
    const int id = i < 3 ? i : 4;
    SCOPED_TRACE(id);
    KRenderInstance& made = instance(id);
    EXPECT_EQ(made.GetINode(), instances[i].node);
    EXPECT_EQ(made.renderID, id);
    EXPECT_EQ(made.nodeID, id);
    EXPECT_EQ(instances[i].node->GetRenderID(), id);
    EXPECT_EQ(made.renderObject, instances[i].object);
    EXPECT_EQ(made.GetMtl(0), instances[i].mtl);
    EXPECT_EQ(made.isMultiMtl, instances[i].isMultiMtl);
    EXPECT_EQ(made.ownsMaterial, 0);
  }

  // The GI light, then the scene lights that are on; the skylight is refused without being asked
  // for a descriptor. All four light nodes count as scene lights.
  EXPECT_EQ(driver.sceneLightCount, 4);
  // Of the four light nodes Off01 and Sky01 drop out, and the GI light is added in front: 4 - 2 +
  // 1 = 3.
  ASSERT_EQ(driver.renderLights.Count(), 3);
  EXPECT_TRUE(driver.renderLights[0]->isGILight());
  EXPECT_EQ(driver.renderLights[0]->getNode(), nullptr);
  EXPECT_EQ(driver.renderLights[1]->getNode(), spot01);
  EXPECT_EQ(driver.renderLights[2]->getNode(), omni02);
  EXPECT_EQ(skyLight->descriptorsMade, 0);
  // A light's node carries its descriptor as render data while the sequence runs; a light that is
  // switched off gets none.
  EXPECT_EQ(spot01->GetRenderData(), driver.renderLights[1]->getDescriptor());
  EXPECT_EQ(off01->GetRenderData(), nullptr);

  // Spot01 lights and shadows only Box01 and the members of Group01; Omni02 does not light Box02
  // but Box02 still casts its shadows.
  struct LightsCase {
    std::vector<std::string> lights, illumExcluded, shadowExcluded;
  } lights[] = {
      {{"GI", "Spot01", "Omni02"}, {}, {}},
      {{"GI"}, {"Spot01", "Omni02"}, {"Spot01"}},
      {{"GI", "Omni02"}, {"Spot01"}, {"Spot01"}},
      {{"GI", "Omni02"}, {"Spot01"}, {"Spot01"}},
      {{"GI", "Spot01", "Omni02"}, {}, {}},
  };
  for (int id = 0; id < 5; id++) {
    SCOPED_TRACE(id);
    KRenderInstance& made = instance(id);
    EXPECT_EQ(nodesOf(made.lights, made.numLights), lights[id].lights);
    EXPECT_EQ(nodesOf(made.illumExcluded, made.numIllumExcluded), lights[id].illumExcluded);
    EXPECT_EQ(nodesOf(made.shadowExcluded, made.numShadowExcluded), lights[id].shadowExcluded);
  }
  // The instance's own light interface counts the GI light as well, so its light 1 is Spot01, the
  // same descriptor as the driver's light 1.
  EXPECT_EQ(instance(0).NumLights(), 3);
  EXPECT_EQ(instance(0).Light(1), &lightDesc(1));

  // Every material and map once: a duplicate's place goes to the last entry of the list. Plain01's
  // default material has no name.
  EXPECT_EQ(materialNames(), std::vector<std::string>({"Multi", "RefrEnv", "Blue", "Legacy", "Checker", "Native",
                                                       "Red", "ReflEnv", "GIEnv", "Sky", "Old", ""}));
  // The skylight is refused while the scene is scanned and materials are collected later, so its
  // warning comes first; the other two follow the order of the material list.
  EXPECT_EQ(warnings(),
            std::vector<std::string>(
                {"Skylight light type (\"Sky01\") is not supported; ignored.\n",
                 "Texture map \"Legacy\" (Legacy Map) is not compatible with Kelo and may cause problems\n",
                 "Material \"Old\" (Old Material) is not compatible with Kelo and may cause problems\n"}));

  // The Multi/Sub-Object material dispatches by material ID; the others carry no render data.
  const auto* dispatch = static_cast<const MultiMtlDispatch*>(multi->GetRenderData());
  ASSERT_NE(dispatch, nullptr);
  const std::vector<MultiMtlDispatch::Entry>& entries = dispatch->getEntries();
  // A slot that is switched off keeps its entry with a null sub-material, hence three entries for
  // three slots. They come sorted by ID, 2, 5, 9, although the slots hold 5, 2, 9.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].mtlID, 2);
  EXPECT_EQ(entries[0].subMtl, native);
  EXPECT_EQ(entries[0].renderMtl, static_cast<KUtils::KRenderMtl*>(native));
  EXPECT_EQ(entries[1].mtlID, 5);
  EXPECT_EQ(entries[1].subMtl, red);
  // Red is a plain host material without a native render interface, so its entry names the
  // sub-material but has no render material to forward to.
  EXPECT_EQ(entries[1].renderMtl, nullptr);
  EXPECT_EQ(entries[2].mtlID, 9);
  EXPECT_EQ(entries[2].subMtl, nullptr);
  EXPECT_EQ(red->GetRenderData(), nullptr);
  EXPECT_EQ(old->GetRenderData(), nullptr);

  std::vector<std::string> texts = progress.texts();
  for (const char* line : {"4 render object(s)\r\n", "5 render instance(s)\r\n", "3 render light(s)\r\n"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), line), texts.end()) << line;
}

// With motion blur on, the meshes that the driver renders itself are sampled across the shutter
// interval; objects that bring their own render objects keep them.
TEST_F(SceneScanTest, MotionBlurSamplesTheDriversOwnMeshes) {
  data.params.moblur_on = 1;
  // An odd value of its own, so the sample count checked below can be traced back to this setting.
  data.params.moblur_geomSamples = 3;
  driver.beginSequence(data);

  ASSERT_EQ(driver.renderObjects.count, 4);
  const Kelo::RenderObjectRecord& plain = driver.renderObjects[2];
  auto* sampled = dynamic_cast<MultiSampleMeshObject*>(plain.object);
  ASSERT_NE(sampled, nullptr);
  EXPECT_EQ(plain.native, 0);
  EXPECT_STREQ(sampled->nodeNames, "Plain01");
  EXPECT_EQ(sampled->numSamples, 3);
  EXPECT_NE(sampled->meshInfos, nullptr) << "renderBegin made the samples";
  EXPECT_EQ(driver.renderObjects[0].object, shared->handedOut[0].get());
  ASSERT_EQ(driver.renderInstances.count, 5);
  // The instance type has to change along with the object type: the sampled mesh comes with its
  // own kind of instance.
  EXPECT_NE(dynamic_cast<MultiSampleMeshInstance*>(&instance(3)), nullptr);
  EXPECT_EQ(instance(3).GetINode(), plain01);
}

TEST_F(SceneScanTest, RenderBeginReachesEachItemOnceInItsOrder) {
  driver.beginSequence(data);

  // The host's RenderBegin: the scene's nodes that take part (each before its children) with
  // what they reference, the camera node, then the environment.
  std::vector<std::string> order = {"Box01",   "Shared",   "Multi", "Red",      "Checker",  "Native", "Blue",
                                    "Legacy",  "Box02",    "Teapot01", "Dependent", "Old",  "Plain01", "Teapot02",
                                    "Off01",   "Sky01",    "Spot01",  "Omni02",  "Camera01", "Fog",   "Glow",
                                    "Sky",     "GIEnv",    "ReflEnv", "RefrEnv", "Tone"};
  std::vector<HostCall> expected;
  // The time is the start time 320.9 without its fraction, and the flags are 0 because this is not
  // a material editor render.
  for (const std::string& label : order) expected.push_back({label, 320, 0});
  EXPECT_EQ(hostRenderBegins(), expected);

  // The native renderBegin: render materials, render objects, instances, enabled elements.
  EXPECT_EQ(nativeCalls(), std::vector<std::string>({"material Native", "object Shared", "object Dependent",
                                                     "object Dependent", "instance Box01", "instance Box02",
                                                     "instance Teapot01", "instance Teapot02", "element Beauty"}));
  EXPECT_EQ(beauty.renderer, static_cast<KUtils::KeloRenderer*>(&driver));
  // The disabled element is released once as well although it gets no renderBegin, while the
  // element without a hook has nothing to release.
  EXPECT_EQ(beauty.released, 1);
  EXPECT_EQ(off.released, 1);
  EXPECT_EQ(noHook.released, 0);

  // The instances are ready for the sequence's two render threads.
  EXPECT_EQ(instance(2).objMotBlurFrame, -1);
  ASSERT_NE(instance(2).threadShades, nullptr);
  // With two render threads, index 1 is the last per-thread entry, so this checks that the array
  // covers both threads.
  EXPECT_EQ(instance(2).threadShades[1].value, 0u);
}

TEST_F(SceneScanTest, MaterialEditorRenderSendsItsFlagOncePerItem) {
  data.mtlEditRender = 1;
  driver.beginSequence(data);
  ASSERT_FALSE(hostRenderBegins().empty());
  int shares = 0;
  for (const HostCall& call : hostRenderBegins()) {
    EXPECT_EQ(call.flags, RENDERBEGIN_IN_MEDIT) << call.label;
    // Adds 1 for a match and 0 otherwise. Box01 and Box02 both refer to Shared, so a total of 1
    // shows the call was not repeated for the second node.
    shares += call.label == "Shared";
  }
  EXPECT_EQ(shares, 1);
}

TEST_F(SceneScanTest, SequenceEndGivesBackWhatTheScanMadeAndSentRenderBegin) {
  TestLightSampler sampler;
  // The sampler must be in place before the sequence begins, since that is when it is given the
  // core and a render ID.
  spot->sampler = &sampler;
  driver.beginSequence(data);
  EXPECT_EQ(sampler.core, static_cast<KUtils::KeloCore*>(&driver));
  EXPECT_EQ(sampler.renderID, -1);
  // The light's node has no instance and so no render ID of its own; 0xffff is -1 in 16 bits,
  // matching the sampler's -1.
  EXPECT_EQ(spot01->GetRenderID(), 0xffff);
  // Drops the calls made by the sequence begin, so the lists compared below hold the calls of the
  // sequence end alone.
  clearCalls();

  driver.endSequence();
  // The end is not the begin run backwards. Begin goes materials, objects, instances, elements;
  // end goes elements, materials, instances, objects, so instances are finished before the render
  // objects they point to.
  EXPECT_EQ(nativeCalls(),
            std::vector<std::string>({"element end Beauty", "material end Native", "instance end Box01",
                                      "instance end Box02", "instance end Teapot01", "instance end Teapot02",
                                      "object end Shared", "object end Dependent", "object end Dependent"}));
  std::vector<std::string> ends = hostRenderEnds();
  // Guards the next check, which steps back eight entries from the end and would leave the vector
  // if it were shorter.
  ASSERT_GE(ends.size(), 8u);
  // The tone operator comes before the environment maps here, whereas in RenderBegin it comes
  // after them.
  EXPECT_EQ(std::vector<std::string>(ends.end() - 8, ends.end()),
            std::vector<std::string>({"Camera01", "Fog", "Glow", "Tone", "Sky", "GIEnv", "ReflEnv", "RefrEnv"}));
  EXPECT_EQ(ends.front(), "Box01");

  // Render objects go back to the objects that handed them out; the scene lights' descriptors
  // leave their nodes and are deleted; the Multi/Sub-Object material loses its dispatch.
  EXPECT_EQ(shared->released, 1);
  EXPECT_EQ(dependent->released, 2);
  EXPECT_EQ(spot01->GetRenderData(), nullptr);
  EXPECT_EQ(spot->descriptorsDeleted, 1);
  EXPECT_EQ(omni->descriptorsDeleted, 1);
  EXPECT_EQ(multi->GetRenderData(), nullptr);
  EXPECT_EQ(driver.renderObjects.count, 0);
  EXPECT_EQ(driver.renderInstances.count, 0);
  EXPECT_EQ(driver.renderLights.Count(), 0);
  EXPECT_EQ(driver.sceneMaterials.count, 0);
  EXPECT_STREQ(progress.markerFile, ".\\src\\kelo");
  EXPECT_EQ(progress.markerLine, 391);
}

// A renderer may begin again before it ends; the new scene replaces the old one, which is given
// back as a sequence end would.
TEST_F(SceneScanTest, SequenceBegunAgainGivesBackTheSceneItReplaces) {
  driver.beginSequence(data);
  driver.beginSequence(data);
  // These releases can only come from the first scene, because the second sequence has not ended
  // yet.
  EXPECT_EQ(shared->released, 1);
  EXPECT_EQ(dependent->released, 2);
  EXPECT_EQ(spot->descriptorsDeleted, 1);
  EXPECT_EQ(driver.renderObjects.count, 4);
  EXPECT_EQ(driver.renderInstances.count, 5);
  EXPECT_EQ(driver.renderLights.Count(), 3);
  // Twelve again and not twenty-four: the lists were emptied before the second scan filled them.
  EXPECT_EQ(driver.sceneMaterials.count, 12);
  // The old dispatch must be taken off Multi before the new one is attached; the other way round,
  // the material would end up with none.
  EXPECT_NE(multi->GetRenderData(), nullptr);
}

// A failing instance ends the instances' renderEnd; everything else is still released, the
// instances that missed their renderEnd (one with a default material) included.
TEST_F(SceneScanTest, SequenceEndGoesOnAfterAFailingInstance) {
  // Without a material the node gets a default one that its instance owns. Teapot02 is the last
  // instance, so it is certain to be among those that miss their renderEnd.
  teapot02->SetMtl(nullptr);
  // The trap springs at the first instance of Shared, which is Box01, so the instances after it
  // get no renderEnd.
  shared->failInstanceRenderEnd.armed = true;
  driver.beginSequence(data);
  EXPECT_EQ(instance(4).ownsMaterial, 1);
  clearCalls();
  driver.endSequence();
  EXPECT_EQ(progress.reports, std::vector<std::string>({"Sending RenderEnd() to render instances"}));
  std::vector<std::string>& calls = nativeCalls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "instance end Teapot02"), 0);
  // Both render objects still get their renderEnd, which shows that the failure stops its own
  // stage and not the ones after it.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "object end Dependent"), 2);
  EXPECT_FALSE(hostRenderEnds().empty());
  EXPECT_EQ(dependent->released, 2);
  EXPECT_EQ(driver.renderInstances.count, 0);
}

TEST_F(SceneScanTest, RenderSettingsObjectsAreKeptForTheSequence) {
  SettingsObject* settings = new SettingsObject;
  SceneNode* node = add(new SceneNode("Settings01"), settings, nullptr);
  // The node is hidden to show that the search for settings objects does not depend on visibility.
  node->Hide(TRUE);
  driver.beginSequence(data);
  ASSERT_EQ(driver.renderSettings.count, 1);
  EXPECT_EQ(driver.renderSettings[0].object, settings);
  // The record points at the settings inside the host object, not at a copy, so the object has to
  // stay alive until the sequence ends.
  EXPECT_EQ(driver.renderSettings[0].settings, &settings->settings);
  // Still five: a settings node makes no render instance.
  EXPECT_EQ(driver.renderInstances.count, 5);
  std::vector<std::string> texts = progress.texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Render settings node found (\"Settings01\")\n"), texts.end());
  driver.endSequence();
  EXPECT_EQ(settings->released, 1);
  EXPECT_EQ(driver.renderSettings.count, 0);
}

TEST_F(SceneScanTest, InstancesAnswerShadowAndLightQueriesFromTheirLists) {
  driver.beginSequence(data);
  // Box02 is the useful case, since Omni02 does not light it but it casts Omni02's shadows, so the
  // two queries must give different answers for the same light.
  KRenderInstance& box = instance(1);
  EXPECT_FALSE(box.CastsShadowsFrom(lightDesc(1)));
  EXPECT_TRUE(box.CastsShadowsFrom(lightDesc(2)));
  EXPECT_FALSE(box.isIlluminatedBy(&lightDesc(1)));
  EXPECT_FALSE(box.isIlluminatedBy(&lightDesc(2)));
  EXPECT_TRUE(box.isIlluminatedBy(&lightDesc(0)));

  // An invisible node neither casts shadows nor is lit, whatever its lists hold.
  KRenderInstance& lit = instance(0);
  // Checks the answer while the node is visible, so that the false answers below can be put down
  // to the visibility and not to the lists.
  EXPECT_TRUE(lit.CastsShadowsFrom(lightDesc(1)));
  lit.visibility = 0.0f;
  EXPECT_FALSE(lit.CastsShadowsFrom(lightDesc(1)));
  EXPECT_FALSE(lit.isIlluminatedBy(&lightDesc(1)));
}

TEST_F(SceneScanTest, AbortBeforeTheScanLeavesTheSceneEmpty) {
  progress.abortFlag = 1;
  driver.beginSequence(data);
  EXPECT_TRUE(hostRenderBegins().empty());
  // Not even the GI light is made, so the abort takes effect before any light is added.
  EXPECT_EQ(driver.renderLights.Count(), 0);
  EXPECT_EQ(driver.renderObjects.count, 0);
  EXPECT_TRUE(nativeCalls().empty());
}

// What the scan made before the abort stays until the sequence end releases it.
TEST_F(SceneScanTest, AbortDuringTheScanStopsAfterIt) {
  // Sets the abort flag from inside the scan, when Shared is evaluated for the first time. The
  // scan still runs through all nodes, but the light lists, the material list and the native
  // renderBegin calls are left undone.
  shared->onEval = [this] { progress.abortFlag = 1; };
  driver.beginSequence(data);
  EXPECT_EQ(driver.renderObjects.count, 4);
  EXPECT_EQ(driver.renderInstances.count, 5);
  EXPECT_EQ(instance(0).numLights, 0);
  EXPECT_EQ(driver.sceneMaterials.count, 0);
  EXPECT_TRUE(nativeCalls().empty());
  driver.endSequence();
  EXPECT_EQ(dependent->released, 2);
}

TEST_F(SceneScanTest, RenderObjectThatFailsItsInitIsGivenBackAtOnce) {
  // Makes the init of both teapots' render objects fail. That leaves 4 - 2 = 2 objects and 5 - 2 =
  // 3 instances, and the second teapot is still tried after the first one failed.
  dependent->initResult = 0;
  driver.beginSequence(data);
  EXPECT_EQ(dependent->handedOut.size(), 2u);
  EXPECT_EQ(dependent->released, 2);
  EXPECT_EQ(driver.renderObjects.count, 2);
  EXPECT_EQ(driver.renderInstances.count, 3);
}

TEST_F(SceneScanTest, NodeNameListStopsGrowingAtEightyCharacters) {
  // The length is tested before a name is added, not after. "Box01" has 5 characters, so the long
  // name still goes in and makes 5 + 2 + 78 = 85; Box03 and Box04 then find the list past 80 and
  // are left out. The node count and the instances still include them.
  const std::string longName(78, 'n');
  box02->SetName(longName.c_str());
  for (const char* name : {"Box03", "Box04"}) add(new SceneNode(name), shared, nullptr);
  driver.beginSequence(data);
  const KRenderObject& object = *driver.renderObjects[0].object;
  EXPECT_EQ(std::string(object.nodeNames), "Box01, " + longName);
  EXPECT_EQ(object.numNodes, 4);
  EXPECT_EQ(driver.renderInstances.count, 7);
}

TEST_F(SceneScanTest, DispatchForwardsToTheSubMaterialOfTheContextsMaterialId) {
  TestBSDF bsdf;
  native->bsdf = &bsdf;
  driver.beginSequence(data);
  auto* dispatch = static_cast<MultiMtlDispatch*>(multi->GetRenderData());
  ASSERT_NE(dispatch, nullptr);
  // The context comes from thread 0's data and must be released at the end of the test; its
  // material ID decides which entry the dispatch uses.
  RayContext* context = static_cast<GenThreadData*>(driver.getThreadData(0))->newContext();
  context->mtlNum = 2;
  EXPECT_EQ(dispatch->getBSDF(*context, false), &bsdf);
  // The sub-material sees the context's material ID unchanged when it is called.
  EXPECT_EQ(native->lastMtlNum, 2);
  // The release is routed by material ID too, so the context must still hold the ID that the BSDF
  // was fetched with.
  dispatch->releaseBSDF(*context, &bsdf);
  EXPECT_EQ(native->bsdfsReleased, 1);
  // Three ways to end up without a shader: 5 is Red, which has no render material, 9 is switched
  // off, and 3 has no entry. Each answers null.
  for (int id : {5, 9, 3}) {
    context->mtlNum = id;
    EXPECT_EQ(dispatch->getBSDF(*context, false), nullptr) << id;
    EXPECT_EQ(dispatch->getVolume(*context), nullptr) << id;
  }
  context->releaseContext();
}

// What counts is whether the scene has a light node, not whether one shines. The switched-off
// light brings the count to 1 and so keeps the default lights away, leaving a scene with the GI
// light alone.
TEST(SceneScan, ScenesWithoutLightsUseTheDefaultLightsUnlessALightIsOff) {
  for (bool withOffLight : {false, true}) {
    SCOPED_TRACE(withOffLight);
    HostScene scene;
    if (withOffLight) {
      GenLight* light = new GenLight(OMNI_LGT);
      light->SetUseLight(0);
      scene.CreateObjectNode(light, "Off01");
    }
    DefaultLight defaults[2];
    // One default light starts switched off; both descriptors are expected to be on, so the driver
    // has to turn it on itself.
    defaults[0].ls.on = FALSE;
    TestProgress progress;
    KUtils::SequenceData data;
    data.progress = &progress;
    data.numThreads = 1;
    data.params.options_lights = 1;
    data.params.options_defaultLights = 1;
    data.defaultLights = defaults;
    data.numDefaultLights = 2;
    data.sceneRoot = scene.GetRootNode();
    Kelo driver;
    driver.beginSequence(data);
    EXPECT_EQ(driver.sceneLightCount, withOffLight ? 1 : 0);
    // Without a light node the list holds the GI light and the two default lights, 3 in all; with
    // the switched-off one it holds the GI light alone.
    ASSERT_EQ(driver.renderLights.Count(), withOffLight ? 1 : 3);
    if (!withOffLight) {
      for (int i : {1, 2}) {
        EXPECT_TRUE(driver.renderLights[i]->isDefaultLight());
        EXPECT_EQ(driver.renderLights[i]->getDescriptor()->ls.on, TRUE);
      }
      std::vector<std::string> texts = progress.texts();
      EXPECT_NE(std::find(texts.begin(), texts.end(), "Adding 2 default light(s)\n"), texts.end());
    }
    driver.endSequence();
  }
}

// One row of the filter test: set changes the node or the sequence data before the scan, and light
// chooses whether the node holds a light or a renderable object, and with it which of the driver's
// lists is counted.
struct FilterCase {
  const char* name;
  bool light;
  std::function<void(INode&, KUtils::SequenceData&)> set;
  bool takesPart;
};

class RenderFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(RenderFilterTest, DecidesWhichNodesTakePart) {
  const FilterCase& test = GetParam();
  HostScene scene;
  // The cast gives both branches of the conditional a common pointer type, which the two unrelated
  // classes do not have by themselves.
  Object* object = test.light ? static_cast<Object*>(new GenLight(OMNI_LGT)) : new NativeObject("Thing");
  INode* node = scene.CreateObjectNode(object, "Thing01");
  KUtils::SequenceData data;
  data.numThreads = 1;
  data.params.options_lights = 1;
  data.sceneRoot = scene.GetRootNode();
  // Runs after the defaults are filled in, so that a case can override them, as LightsOff does
  // with options_lights.
  test.set(*node, data);
  Kelo driver;
  driver.beginSequence(data);
  // One is taken off for the GI light, which is made even when scene lights are turned off.
  const int made = test.light ? driver.renderLights.Count() - 1 : driver.renderInstances.count;
  EXPECT_EQ(made, test.takesPart ? 1 : 0);
  driver.endSequence();
}

// Lights and meshes follow different rules. A mesh that is not renderable is left out but such a
// light is kept, and the hidden light is brought back by an option for hidden lights, where the
// hidden mesh uses renderHidden.
INSTANTIATE_TEST_SUITE_P(
    Nodes, RenderFilterTest,
    ::testing::Values(
        FilterCase{"Plain", false, [](INode&, KUtils::SequenceData&) {}, true},
        FilterCase{"NotRenderable", false, [](INode& n, KUtils::SequenceData&) { n.SetRenderable(FALSE); }, false},
        FilterCase{"Hidden", false, [](INode& n, KUtils::SequenceData&) { n.Hide(TRUE); }, false},
        FilterCase{"HiddenRenderedHidden", false,
                   [](INode& n, KUtils::SequenceData& d) {
                     n.Hide(TRUE);
                     d.renderHidden = 1;
                   },
                   true},
        FilterCase{"Frozen", false, [](INode& n, KUtils::SequenceData&) { n.Freeze(TRUE); }, true},
        FilterCase{"FrozenHidingFrozen", false,
                   [](INode& n, KUtils::SequenceData& d) {
                     // The case before this one shows that freezing alone does not leave a node
                     // out; it takes the flag set on the next line as well.
                     n.Freeze(TRUE);
                     d.renderFlags = 8;
                   },
                   false},
        FilterCase{"Light", true, [](INode&, KUtils::SequenceData&) {}, true},
        FilterCase{"LightsOff", true, [](INode&, KUtils::SequenceData& d) { d.params.options_lights = 0; }, false},
        FilterCase{"HiddenLight", true, [](INode& n, KUtils::SequenceData&) { n.Hide(TRUE); }, false},
        FilterCase{"HiddenLightRenderedHidden", true,
                   [](INode& n, KUtils::SequenceData& d) {
                     n.Hide(TRUE);
                     d.params.options_hiddenLights = 1;
                   },
                   true},
        FilterCase{"NotRenderableLight", true, [](INode& n, KUtils::SequenceData&) { n.SetRenderable(FALSE); },
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

struct LightInitCase {
  const char* name;
  ScriptedLight::Failure failure;
  const char* report;
};

// Takes the parameter interface instead of TestWithParam because SceneScanTest already brings in
// the Test base, and a second one would be ambiguous.
class LightInitFailureTest : public SceneScanTest, public ::testing::WithParamInterface<LightInitCase> {};

// The light is refused and reported; the render goes on without it.
TEST_P(LightInitFailureTest, RefusesTheLightAndReportsWhy) {
  spot->createFailure = GetParam().failure;
  driver.beginSequence(data);
  EXPECT_EQ(progress.reports, std::vector<std::string>({GetParam().report}));
  // The GI light and Omni02 are left, and Omni02 moves up from index 2 to index 1: a refused light
  // leaves no gap in the list.
  ASSERT_EQ(driver.renderLights.Count(), 2);
  EXPECT_EQ(driver.renderLights[1]->getNode(), omni02);
  EXPECT_EQ(spot01->GetRenderData(), nullptr);
  // The render elements are the last stage, so this entry shows that the stages after the scan
  // still ran.
  EXPECT_EQ(nativeCalls().back(), "element Beauty");
}

// Running out of memory has a fixed message, while other failures are reported with the name of
// the node.
INSTANTIATE_TEST_SUITE_P(Failures, LightInitFailureTest,
                         ::testing::Values(LightInitCase{"OutOfMemory", ScriptedLight::Failure::badAlloc,
                                                         "Memory allocation failure"},
                                           LightInitCase{"Other", ScriptedLight::Failure::other,
                                                         "Creating ObjLightDesc for node Spot01"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Declared ahead because the two types need each other: a case's function takes the fixture, and
// the fixture takes the case as its parameter.
class StageFailureTest;

struct StageCase {
  const char* label;
  std::function<void(StageFailureTest&)> arm;
};

class StageFailureTest : public SceneScanTest, public ::testing::WithParamInterface<StageCase> {
public:
  // The sequence's end reaches the tone operator, which goes before the base's destructor runs.
  ~StageFailureTest() override {
    // After this the base destructor finds no sequence to end, so the end does not run twice.
    if (driver.getSequence()) driver.endSequence();
  }

  TrapToneOperator trapTone;
};

// A failing stage is reported with its label once; the stages after it still run, up to the
// render elements, the last one, and the sequence begin goes on to its end.
TEST_P(StageFailureTest, IsReportedWithItsLabelAndTheScanGoesOn) {
  // Replaces the fixture's tone operator for every case, since two of them need the traps of this
  // one; unarmed it behaves like an ordinary tone operator without a reference.
  data.toneOperator = &trapTone;
  GetParam().arm(*this);
  // The return value stays 1 even though a stage failed: a failure inside a stage does not refuse
  // the sequence.
  EXPECT_EQ(driver.beginSequence(data), 1);
  EXPECT_EQ(progress.reports, std::vector<std::string>({GetParam().label}));
  ASSERT_FALSE(nativeCalls().empty());
  EXPECT_EQ(nativeCalls().back(), "element Beauty");
  EXPECT_EQ(progress.lines.back().text, "beginSequence() done.\r\n");
  // The failing stage must also undo its indentation, or the log lines of later stages would drift
  // to the right.
  EXPECT_EQ(progress.indentLevel, 0);
}

// Each case arms one trap in the double that its stage is the first to touch in that way. The
// label must match the reported text to the letter, down to the full stop in the one for render
// elements.
INSTANTIATE_TEST_SUITE_P(
    Stages, StageFailureTest,
    ::testing::Values(
        StageCase{"Clearing ref flags for RenderBegin()", [](StageFailureTest& t) { t.trapTone.failGetReference.armed = true; }},
        StageCase{"Sending RenderBegin() to scene", [](StageFailureTest& t) { t.shared->failRenderBegin.armed = true; }},
        StageCase{"Sending RenderBegin() to camera node", [](StageFailureTest& t) { t.camera.failRenderBegin.armed = true; }},
        StageCase{"Sending RenderBegin() to atmospheric effects",
                  [](StageFailureTest& t) { t.fog.failRenderBegin.armed = true; }},
        StageCase{"Sending RenderBegin() to render effects", [](StageFailureTest& t) { t.glow.failRenderBegin.armed = true; }},
        StageCase{"Sending RenderBegin() to environment maps",
                  [](StageFailureTest& t) { t.reflectEnvironment.failRenderBegin.armed = true; }},
        StageCase{"Sending RenderBegin() to the tone operator",
                  [](StageFailureTest& t) { t.trapTone.failRenderBegin.armed = true; }},
        StageCase{"Scanning scene", [](StageFailureTest& t) { t.dependent->failEval.armed = true; }},
        StageCase{"Setting up instance lights", [](StageFailureTest& t) { t.spot->failExclList.armed = true; }},
        StageCase{"Collecting scene materials", [](StageFailureTest& t) { t.old->failSuperClass.armed = true; }},
        StageCase{"Calling renderBegin() on render materials",
                  [](StageFailureTest& t) { t.native->failNativeRenderBegin.armed = true; }},
        StageCase{"Sending renderBegin() to render objects",
                  [](StageFailureTest& t) { t.shared->failObjectRenderBegin.armed = true; }},
        StageCase{"Sending renderBegin() to render instances",
                  [](StageFailureTest& t) { t.shared->failInstanceRenderBegin.armed = true; }},
        StageCase{"Sending renderBegin() to render elements.",
                  [](StageFailureTest& t) { t.beauty.failRenderBegin.armed = true; }}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so the label is stripped of the
      // rest: "Scanning scene" becomes "Scanningscene". The labels must stay distinct after this.
      // The cast to unsigned char is there because isalnum() is not defined for negative values.
      std::string name;
      for (const char* c = info.param.label; *c; c++)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      return name;
    });

}  // namespace
}  // namespace drivertest
