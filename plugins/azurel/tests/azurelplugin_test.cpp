// azurel as the host meets it: loaded from the plug-in folder with quilmar, its two classes made
// through their descriptors, the sun's render descriptor brought to a frame, the sky map updated
// from the scene, and both saved and loaded.
#include "azurel/kelosky.h"
#include "azurel/kelosun.h"
#include "azurel/skymodel.h"
#include "azurel/sunlightdesc.h"
#include "host/classdesc.h"
#include "host/classdirectory.h"
#include "host/commandmode.h"
#include "host/coreinterface.h"
#include "host/dlldir.h"
#include "host/functionpublishing.h"
#include "host/graphicswindow.h"
#include "host/hold.h"
#include "host/hostapp.h"
#include "host/object.h"
#include "host/hosthooks.h"
#include "host/imtlparams.h"
#include "host/iload.h"
#include "host/isave.h"
#include "host/keytrack.h"
#include "host/paramblock.h"
#include "host/paramblockdesc.h"
#include "host/paramdlg.h"
#include "host/parammap2.h"
#include "host/rollupwindow.h"
#include "host/renderglobalcontext.h"
#include "host/scene.h"
#include "host/toneop.h"
#include "host/viewexp.h"
#include "sobrane/kelocontext.h"
#include "tests/testshadecontext.h"

#include <dlfcn.h>
#include <winhooks.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr float pi = std::numbers::pi_v<float>;
const std::string pluginFolder = KELO_TEST_PLUGIN_FOLDER;

class AzurelPlugin : public testing::Test {
protected:
  void SetUp() override { ASSERT_GE(startHost(pluginFolder.c_str()), 2); }
  void TearDown() override { shutDownHost(); }

  static ClassDesc2* descOf(SClass_ID superClass, Class_ID id) {
    return GetCOREInterface()->GetDllDir().ClassDir().FindClass(superClass, id);
  }
  static KeloSun* newSun() { return static_cast<KeloSun*>(descOf(LIGHT_CLASS_ID, keloSunClassId)->Create(FALSE)); }
  static KeloSky* newSky() { return static_cast<KeloSky*>(descOf(TEXMAP_CLASS_ID, keloSkyClassId)->Create(FALSE)); }
};

// A frame's light level.
class Frame final : public RendContext {
public:
  Color GlobalLightLevel() const override { return Color(1.0f, 1.0f, 1.0f); }
};

// A tone operator whose display unit is worth unit candelas.
class UnitTone final : public ToneOperator {
public:
  explicit UnitTone(float unit) : unit(unit) {}
  Class_ID ClassID() override { return Class_ID(0x7e57, 1); }
  float GetPhysicalUnit(TimeValue, Interval&) override { return unit;  }

private:
  float unit;
};

// A node of scene at position p whose local z is the unit vector z.
INode* placedNode(HostScene& scene, Object* object, const char* name, const Point3& p, const Point3& z) {
  INode* node = scene.CreateObjectNode(object, name);
  Point3 x = CrossProd(Point3(0.0f, 0.0f, 1.0f), z);
  if (x.Length() < 1e-6f) x = Point3(1.0f, 0.0f, 0.0f);
  x = Normalize(x);
  Matrix3 tm(TRUE);
  tm.SetRow(0, x);
  tm.SetRow(1, CrossProd(z, x));
  tm.SetRow(2, z);
  tm.SetTrans(p);
  node->SetNodeTM(0, tm);
  return node;
}

TEST_F(AzurelPlugin, EntryAndClasses) {
  void* module = dlopen((pluginFolder + "/azurel.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(module, nullptr);
  auto description = reinterpret_cast<const char* (*)()>(dlsym(module, "LibDescription"));
  auto count = reinterpret_cast<int (*)()>(dlsym(module, "LibNumberClasses"));
  auto classDesc = reinterpret_cast<ClassDesc2* (*)(int)>(dlsym(module, "LibClassDesc"));
  auto version = reinterpret_cast<ULONG (*)()>(dlsym(module, "LibVersion"));
  ASSERT_TRUE(description && count && classDesc && version);
  EXPECT_STREQ(description(), "Kelo physical sky");
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(version(), 0x23281500u);
  EXPECT_EQ(classDesc(2), nullptr);
  dlclose(module);

  ClassDesc2* sun = descOf(LIGHT_CLASS_ID, keloSunClassId);
  ClassDesc2* sky = descOf(TEXMAP_CLASS_ID, keloSkyClassId);
  ASSERT_NE(sun, nullptr);
  ASSERT_NE(sky, nullptr);
  EXPECT_STREQ(sun->ClassName(), "KeloSun");
  EXPECT_STREQ(sun->InternalName(), "KeloSun");
  EXPECT_STREQ(sun->Category(), "Kelo");
  EXPECT_STREQ(sky->ClassName(), "KeloSky");
  EXPECT_STREQ(sky->Category(), "");
  EXPECT_TRUE(sun->IsPublic() && sky->IsPublic());

  // The daylight system's question.
  auto* natural = static_cast<FPInterface*>(sun->GetInterface(Interface_ID(0x75985ea5, 0x115c2791)));
  ASSERT_NE(natural, nullptr);
  EXPECT_EQ(natural->GetDesc()->internalName, "NaturalLightClass");
  const struct {
    FunctionID fid;
    FPStatus status;
    int answer;
  } calls[] = {{0, FPS_OK, 1}, {1, FPS_OK, 0}, {2, FPS_NO_SUCH_FUNCTION, -7}};
  for (const auto& call : calls) {
    FPValue result(-7);
    EXPECT_EQ(natural->_dispatch_fn(call.fid, 0, result, nullptr), call.status) << call.fid;
    EXPECT_EQ(result.i, call.answer) << call.fid;
  }
}

// Both blocks in their order, each parameter shown under its internal name, with the control
// ids of the per-class counter.
TEST_F(AzurelPlugin, ParameterBlocks) {
  struct Row {
    ParamID id;
    const char* name;
    int controls[2];
  };
  const Row sunRows[] = {{10, "", {}},
                         {0, "enabled", {100}},
                         {9, "invisible", {101}},
                         {1, "turbidity", {102, 103}},
                         {5, "ozone", {104, 105}},
                         {8, "water_vapour", {}},
                         {2, "intensity_multiplier", {106, 107}},
                         {11, "lighting units", {}},
                         {3, "size_multiplier", {108, 109}},
                         {4, "shadow_subdivs", {110, 111}},
                         {6, "shadow_bias", {112, 113}},
                         {7, "photon_emit_radius", {114, 115}}};
  const Row skyRows[] = {{2, "manual_sun_node", {100}},
                         {0, "sun_node", {101}},
                         {8, "", {}},
                         {1, "sun_turbidity", {102, 103}},
                         {5, "sun_ozone", {104, 105}},
                         {6, "sun_water", {}},
                         {3, "sun_intensity_multiplier", {106, 107}},
                         {9, "", {}},
                         {4, "sun_size_multiplier", {108, 109}},
                         {7, "sun_invisible", {110}}};
  KeloSun* sun = newSun();
  KeloSky* sky = newSky();
  auto check = [](IParamBlock2* block, const Row* rows, size_t n) {
    ASSERT_EQ(block->NumParams(), static_cast<int>(n));
    for (size_t i = 0; i < n; i++) {
      const Row& row = rows[i];
      EXPECT_EQ(block->IndextoID(static_cast<int>(i)), row.id) << row.name;
      const ParamDef* def = block->GetParamDef(row.id);
      EXPECT_STREQ(def->int_name, row.name);
      EXPECT_TRUE(def->flags & P_COMPUTED_NAME) << row.name;
      if (row.name[0]) {
        EXPECT_EQ(block->GetLocalName(row.id), row.name);
      }
      for (int k = 0; k < def->ctrl_count; k++) EXPECT_EQ(def->ctrl_IDs[k], row.controls[k]) << row.name;
      EXPECT_EQ(def->ctrl_count, row.controls[0] == 0 ? 0 : row.controls[1] == 0 ? 1 : 2) << row.name;
    }
  };
  check(sun->pblock, sunRows, std::size(sunRows));
  check(sky->pblock, skyRows, std::size(skyRows));
  EXPECT_EQ(sky->pblock->GetParamDef(sky_manual_sun_node)->local_name, 5);
  EXPECT_EQ(sky->pblock->GetDesc()->title, 1);
  EXPECT_EQ(sun->pblock->GetInt(sun_shadow_subdivs), 3);
  EXPECT_FLOAT_EQ(sun->pblock->GetFloat(sun_shadow_bias), 0.2f);
  EXPECT_EQ(sun->pblock->GetInt(sun_lighting_units), 1);
  EXPECT_EQ(sky->pblock->GetInt(sky_unused_flag), 1);
  EXPECT_EQ(sky->getVersion(), KeloSky::currentVersion);
  sun->DeleteThis();
  sky->DeleteThis();
}

TEST_F(AzurelPlugin, SunIsADirectionalLightForTheHost) {
  KeloSun* sun = newSun();
  sun->pblock->SetValue(sun_photon_emit_radius, 0, 80.0f);
  LightState ls;
  Interval valid = FOREVER;
  sun->EvalLightState(0, valid, &ls);
  EXPECT_EQ(ls.type, DIRECT_LGT);
  EXPECT_TRUE(ls.on);
  EXPECT_EQ(ls.color, Color(1.0f, 1.0f, 1.0f));
  EXPECT_EQ(ls.hotsize, 80.0f);
  EXPECT_EQ(ls.fallsize, 80.0f);
  EXPECT_TRUE(ls.shadow && ls.overshoot && !ls.useAtten && !ls.useNearAtten);
  sun->SetUseLight(FALSE);
  EXPECT_FALSE(sun->GetUseLight());
  sun->EvalLightState(0, valid, &ls);
  EXPECT_FALSE(ls.on);
  EXPECT_EQ(ls.color, Color(0.0f, 0.0f, 0.0f));
  sun->DeleteThis();
}

// The rollouts are generated from the blocks: the sun's on the command panel with its
// "Exclude..." button, the sky's in the material editor, where the manual switch enables the
// map's own settings.
TEST_F(AzurelPlugin, Rollouts) {
  KeloSun* sun = newSun();
  RollupWindow& panel = commandPanelRollup();
  const int before = panel.GetNumPanels();
  sun->BeginEditParams(GetCOREInterface(), 0, nullptr);
  ASSERT_EQ(panel.GetNumPanels(), before + 1);
  HWND page = panel.GetPanelDlg(before);
  EXPECT_EQ(panel.pageTitle(page), "KeloSun Parameters");
  HWND exclude = GetDlgItem(page, 116);
  ASSERT_NE(exclude, nullptr);
  char caption[32] = {};
  GetWindowTextA(exclude, caption, sizeof caption);
  EXPECT_STREQ(caption, "Exclude...");
  hosthooks::clearExclusionListRequests();
  SendMessageA(page, WM_COMMAND, MAKELONG(116, BN_CLICKED), reinterpret_cast<LPARAM>(exclude));
  ASSERT_EQ(hosthooks::exclusionListRequests().size(), 1u);
  EXPECT_EQ(hosthooks::exclusionListRequests()[0].list, &sun->GetExclusionList());
  sun->EndEditParams(GetCOREInterface(), 0, nullptr);
  EXPECT_EQ(panel.GetNumPanels(), before);
  sun->DeleteThis();

  KeloSky* sky = newSky();
  KeloSky* other = newSky();
  HeadlessMtlParams editor;
  ParamDlg* dialog = sky->CreateParamDlg(nullptr, &editor);
  ASSERT_NE(dialog, nullptr);
  ASSERT_EQ(editor.rollup().GetNumPanels(), 1);
  HWND skyPage = editor.rollup().GetPanelDlg(0);
  EXPECT_EQ(editor.rollup().pageTitle(skyPage), "KeloSky Parameters");
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(skyPage, 102)));
  sky->pblock->SetValue(sky_manual_sun_node, 0, 1);
  dialog->ReloadDialog();
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(skyPage, 102)));
  dialog->SetThing(other);
  EXPECT_EQ(dialog->GetThing(), other);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(skyPage, 102)));  // the other map is not manual
  dialog->DeleteThis();
  EXPECT_EQ(editor.rollup().GetNumPanels(), 0);
  sky->DeleteThis();
  other->DeleteThis();
}

// A click and drag makes a sun and its target and offers the sky map; a click alone makes
// nothing and leaves no undo step; the right button leaves the mode.
TEST_F(AzurelPlugin, TargetedCreation) {
  HostScene scene;
  Interface* ip = GetCOREInterface();
  ClassDesc2* desc = descOf(LIGHT_CLASS_ID, keloSunClassId);
  const int panels = commandPanelRollup().GetNumPanels();
  desc->BeginCreate(ip);
  CommandMode* mode = ip->GetCommandMode();
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->Class(), CREATE_COMMAND);
  EXPECT_EQ(mode->ID(), 116608);
  EXPECT_EQ(commandPanelRollup().GetNumPanels(), panels + 1);  // the pending sun's rollout
  int points = 0;
  MouseCallBack* mouse = mode->MouseProc(&points);
  EXPECT_EQ(points, 1000);
  ip->GetActiveViewExp()->worldPerPixel = 2.0f;
  theHold.clearSteps();
  kwin32::hooks::clearMessageBoxes();

  EXPECT_TRUE(mouse->proc(nullptr, MOUSE_POINT, 0, 0, IPoint2(10, 10)));
  EXPECT_EQ(scene.GetRootNode()->NumberOfChildren(), 2);
  EXPECT_FALSE(mouse->proc(nullptr, MOUSE_POINT, 1, 0, IPoint2(11, 11)));  // 1.4 pixels: no drag
  EXPECT_EQ(scene.GetRootNode()->NumberOfChildren(), 0);
  EXPECT_TRUE(theHold.acceptedSteps().empty());
  EXPECT_TRUE(kwin32::hooks::messageBoxes().empty());

  kwin32::hooks::setMessageBoxAnswer(IDNO);
  mouse->proc(nullptr, MOUSE_POINT, 0, 0, IPoint2(0, 0));
  EXPECT_TRUE(mouse->proc(nullptr, MOUSE_MOVE, 1, 0, IPoint2(20, 0)));
  EXPECT_FALSE(mouse->proc(nullptr, MOUSE_POINT, 1, 0, IPoint2(50, 0)));
  INode* sunNode = scene.GetINodeByName("KeloSun");
  INode* target = scene.GetINodeByName("KeloSun.Target");
  ASSERT_TRUE(sunNode && target);
  EXPECT_EQ(sunNode->GetTarget(), target);
  EXPECT_EQ(sunNode->GetObjectRef()->ClassID(), keloSunClassId);
  EXPECT_EQ(target->GetNodeTM(0).GetTrans(), Point3(100.0f, 0.0f, 0.0f));
  EXPECT_EQ(ip->GetSelNode(0), sunNode);
  ASSERT_EQ(theHold.acceptedSteps().size(), 1u);
  EXPECT_EQ(theHold.acceptedSteps()[0], "Create KeloSun");
  ASSERT_EQ(kwin32::hooks::messageBoxes().size(), 1u);
  EXPECT_EQ(kwin32::hooks::messageBoxes()[0].caption, "Kelo Sun");
  EXPECT_EQ(kwin32::hooks::messageBoxes()[0].text, "Would you like to automatically add a KeloSky environment map?");
  EXPECT_EQ(ip->GetEnvironmentMap(), nullptr);

  // Yes: the sky goes into the environment; a second Yes replaces it after asking.
  kwin32::hooks::setMessageBoxAnswer(IDYES);
  ip->SetUseEnvironmentMap(FALSE);
  for (int i = 0; i < 2; i++) {
    mouse->proc(nullptr, MOUSE_POINT, 0, 0, IPoint2(0, 0));
    mouse->proc(nullptr, MOUSE_POINT, 1, 0, IPoint2(0, 30));
  }
  auto* sky = static_cast<KeloSky*>(ip->GetEnvironmentMap());
  ASSERT_NE(sky, nullptr);
  EXPECT_EQ(sky->ClassID(), keloSkyClassId);
  EXPECT_STREQ(sky->GetName(), "DefaultKeloSky");
  EXPECT_TRUE(ip->GetUseEnvironmentMap());
  ASSERT_EQ(kwin32::hooks::messageBoxes().size(), 4u);
  EXPECT_EQ(kwin32::hooks::messageBoxes()[3].caption, "Kelo Sky");
  kwin32::hooks::setMessageBoxAnswer(IDOK);

  // The right button leaves the mode, dropping the sun being placed and its rollout.
  const int suns = scene.GetRootNode()->NumberOfChildren();
  mouse->proc(nullptr, MOUSE_POINT, 0, 0, IPoint2(0, 0));
  EXPECT_FALSE(mouse->proc(nullptr, MOUSE_ABORT, 1, 0, IPoint2(0, 0)));  // an abort starts again
  EXPECT_EQ(scene.GetRootNode()->NumberOfChildren(), suns);
  EXPECT_EQ(ip->GetCommandMode(), mode);
  mouse->proc(nullptr, MOUSE_POINT, 0, 0, IPoint2(0, 0));
  EXPECT_FALSE(mouse->proc(nullptr, MOUSE_PROPCLICK, 1, 0, IPoint2(0, 0)));
  EXPECT_EQ(scene.GetRootNode()->NumberOfChildren(), suns);
  EXPECT_EQ(ip->GetCommandMode(), nullptr);
  EXPECT_FALSE(theHold.Holding());
  EXPECT_EQ(commandPanelRollup().GetNumPanels(), panels);
  desc->EndCreate(ip);
  ip->SetEnvironmentMap(nullptr);
}

// The icon: the disc at ten times the sun's apparent size from the target, its diameters and
// arrow, the target line and, when selected, the photon volume; hit tests pick its lines.
TEST_F(AzurelPlugin, IconAndHitTest) {
  HostScene scene;
  KeloSun* sun = newSun();
  // Straight above the target: the icon lies in the world's XY plane, as the top view sees it.
  INode* node = placedNode(scene, sun, "sun", Point3(0.0f, 0.0f, 3000.0f), Point3(0.0f, 0.0f, 1.0f));
  node->SetTarget(placedNode(scene, nullptr, "sun.Target", Point3(), Point3(0.0f, 0.0f, 1.0f)));
  const float radius = 10.0f * 695000.0f / 1.4914e8f * 3000.0f;  // about 140
  ViewExp view;
  GraphicsWindow* gw = view.getGW();
  sun->Display(0, node, &view, 0);
  ASSERT_EQ(gw->polylines().size(), 9u);  // circle, two diameters, arrow and four barbs, target line
  const GraphicsWindow::Polyline& circle = gw->polylines()[0];
  EXPECT_EQ(circle.points.size(), 20u);
  EXPECT_TRUE(circle.closed);
  EXPECT_NEAR(Length(circle.points[5]), radius, 1e-2f);
  EXPECT_EQ(circle.colour, GetUIColor(COLOR_LIGHT_OBJ));
  EXPECT_NEAR(gw->polylines()[8].points[1].z, -3000.0f, 1e-2f);
  Box3 box;
  sun->GetLocalBoundBox(0, node, &view, box);
  EXPECT_NEAR(box.pmax.x, radius, 1e-2f);
  EXPECT_NEAR(box.pmin.z, -3000.0f, 1e-2f);

  gw->clearPolylines();
  node->setSelected(TRUE);
  sun->Display(0, node, &view, 0);
  ASSERT_EQ(gw->polylines().size(), 15u);
  EXPECT_EQ(gw->polylines()[9].points.size(), 40u);
  EXPECT_EQ(gw->polylines()[14].colour, Point3(0.5f, 0.8f, 0.5f));

  IPoint2 onCircle(static_cast<int>(std::lround(radius)), 0);
  IPoint2 away(static_cast<int>(radius) + 20, static_cast<int>(radius) + 20);
  EXPECT_EQ(sun->HitTest(0, node, HITTYPE_POINT, 0, 0, &onCircle, &view), 1);
  node->setSelected(FALSE);
  EXPECT_EQ(sun->HitTest(0, node, HITTYPE_POINT, 0, HIT_ABORTONHIT, &away, &view), 0);

  // Without a target the icon has no size and no target line.
  node->SetTarget(nullptr);
  gw->clearPolylines();
  sun->Display(0, node, &view, 0);
  ASSERT_EQ(gw->polylines().size(), 8u);
  EXPECT_EQ(Length(gw->polylines()[0].points[3]), 0.0f);
}

// The descriptor's update reads the node: its local z, position, target distance and settings;
// photometric units multiply the intensity by π and scale it by the render's tone operator, or
// divide it by 1500 without one.
TEST_F(AzurelPlugin, DescriptorUpdateReadsTheNode) {
  HostScene scene;
  KeloSun* sun = newSun();
  const Point3 towardsSun = Normalize(Point3(0.0f, -1.0f, 2.0f));
  INode* node = placedNode(scene, sun, "sun", towardsSun * 300.0f, towardsSun);
  INode* target = scene.CreateObjectNode(nullptr, "sun.Target");
  node->SetTarget(target);
  sun->pblock->SetValue(sun_intensity_multiplier, 0, 3.0f);
  sun->pblock->SetValue(sun_shadow_subdivs, 0, 5);
  sun->pblock->SetValue(sun_turbidity, 0, 4.0f);

  // The descriptor's own operations are the module's: they are reached through the host's type.
  ObjLightDesc* light = sun->CreateLightDesc(node);
  ASSERT_NE(light, nullptr);
  auto* desc = static_cast<SunLightDesc*>(light);
  auto* sampler = static_cast<LightSamplerInterface*>(light->GetInterface(KRenderLightInterfaceId));
  ASSERT_NE(sampler, nullptr);
  EXPECT_EQ(light->GetInterface(Interface_ID(1, 2)), nullptr);
  EXPECT_EQ(sampler->getInterface(LightSamplerInterface::samplerId), sampler);
  EXPECT_EQ(sampler->self(), sampler);
  EXPECT_EQ(sampler->getInterfaceId(), 1u);
  EXPECT_EQ(sampler->isStoredInIrradianceMap(), 0);
  EXPECT_EQ(desc->getModel(), nullptr);
  EXPECT_EQ(desc->params.shadowSubdivs, 8);  // the record's defaults until the first update

  const Frame frame;
  RenderGlobalContext rgc;
  EXPECT_EQ(light->Update(0, frame, &rgc, TRUE, TRUE), 1);
  const SunSkyParams& p = desc->params;
  EXPECT_NEAR(p.sunDirection.y, towardsSun.y, 1e-5f);
  EXPECT_NEAR(p.sunDirection.z, towardsSun.z, 1e-5f);
  EXPECT_NEAR(p.position.z, towardsSun.z * 300.0f, 1e-3f);
  EXPECT_NEAR(p.targetDistance, 300.0f, 1e-3f);
  EXPECT_EQ(p.shadowSubdivs, 5);
  EXPECT_FLOAT_EQ(p.turbidity, 4.0f);
  EXPECT_FLOAT_EQ(p.shadowBias, 0.2f);
  EXPECT_EQ(p.photometricUnits, 1);  // no current renderer
  EXPECT_EQ(p.legacyModel, 0);
  EXPECT_FLOAT_EQ(p.intensityMultiplier, 3.0f * pi / 1500.0f);
  ASSERT_NE(desc->getModel(), nullptr);
  EXPECT_NEAR(desc->getModel()->thetaS, std::acos(towardsSun.z), 1e-5f);
  EXPECT_EQ(desc->enabled, 1);

  UnitTone tone(300.0f);
  rgc.pToneOp = &tone;
  node->SetTarget(nullptr);
  sun->SetUseLight(FALSE);
  light->Update(0, frame, &rgc, TRUE, TRUE);
  EXPECT_FLOAT_EQ(desc->params.intensityMultiplier, 3.0f * pi / 300.0f);
  EXPECT_EQ(desc->params.targetDistance, 0.0f);
  EXPECT_EQ(desc->enabled, 0);
  light->DeleteThis();
}

// Photons leave a disc of photonEmitRadius around the target, perpendicular to the sun, from
// the target distance back along their direction inside the sun's cone, with the power of the
// disc's light over the emitting disc.
TEST_F(AzurelPlugin, PhotonsLeaveTheDiscAroundTheTarget) {
  HostScene scene;
  KeloSun* sun = newSun();
  const Point3 towardsSun = Normalize(Point3(1.0f, -1.0f, 1.0f));
  const Point3 targetPoint(10.0f, 20.0f, 0.0f);
  INode* node = placedNode(scene, sun, "sun", targetPoint + towardsSun * 500.0f, towardsSun);
  node->SetTarget(placedNode(scene, nullptr, "sun.Target", targetPoint, Point3(0.0f, 0.0f, 1.0f)));
  sun->pblock->SetValue(sun_photon_emit_radius, 0, 40.0f);
  sun->pblock->SetValue(sun_size_multiplier, 0, 30.0f);
  ObjLightDesc* light = sun->CreateLightDesc(node);
  const Frame frame;
  light->Update(0, frame, nullptr, TRUE, TRUE);
  auto* desc = static_cast<SunLightDesc*>(light);
  const SkyModel& m = *desc->getModel();
  auto* sampler = static_cast<LightSamplerInterface*>(light->GetInterface(KRenderLightInterfaceId));
  const KUtils::Vector w(towardsSun.x, towardsSun.y, towardsSun.z), target(targetPoint.x, targetPoint.y, 0.0f);
  for (uint32_t i = 0; i < 64; i++) {
    KUtils::KeloContext context;
    context.qmcSeed = 17;
    context.qmcIndex = i;
    const float red = sampler->emitPhoton(context, 2.0f);
    const KUtils::Vector d = -context.ray.dir;
    EXPECT_GE(d * w, m.cosSunRadius - 1e-6f);
    // Back along d by the target distance lies the disc around the target.
    const KUtils::Vector onDisc = context.ray.p - d * 500.0f;
    EXPECT_NEAR((onDisc - target) * w, 0.0f, 1e-2f);
    EXPECT_LE((onDisc - target).length(), 40.0f + 1e-2f);
    EXPECT_FLOAT_EQ(red, m.sunColor.r * (1.0f - m.cosSunRadius) * 1600.0f * 2.0f);
    EXPECT_EQ(context.photonColor.r, red);
  }
  light->DeleteThis();
}

// Enabled and disabled suns in a hierarchy, and the map's own node in manual mode.
TEST_F(AzurelPlugin, SkyFindsTheScenesSun) {
  HostScene scene;
  KeloSun* off = newSun();
  off->SetUseLight(FALSE);
  off->pblock->SetValue(sun_turbidity, 0, 7.0f);
  INode* offNode = placedNode(scene, off, "off", Point3(0.0f, 0.0f, 100.0f), Point3(0.0f, 0.0f, 1.0f));
  KeloSky* sky = newSky();
  Interval valid = FOREVER;
  sky->Update(0, valid);
  EXPECT_EQ(sky->getSunNode(), offNode);  // the only sun, though off
  EXPECT_FLOAT_EQ(sky->getParams().turbidity, 7.0f);
  EXPECT_EQ(valid, Interval(0, 0));

  KeloSun* on = newSun();
  on->pblock->SetValue(sun_turbidity, 0, 5.0f);
  INode* group = scene.CreateObjectNode(nullptr, "group");
  INode* onNode = placedNode(scene, on, "on", Point3(), Normalize(Point3(1.0f, 0.0f, 1.0f)));
  scene.GetRootNode()->AttachChild(group);
  group->AttachChild(onNode);
  sky->Update(0, valid);
  EXPECT_EQ(sky->getSunNode(), onNode);
  EXPECT_FLOAT_EQ(sky->getParams().turbidity, 5.0f);
  EXPECT_NEAR(sky->getParams().sunDirection.x, std::sqrt(0.5f), 1e-5f);

  // Manual: the picked node's direction with the map's own atmosphere; no node stands the sun at
  // the zenith.
  sky->pblock->SetValue(sky_manual_sun_node, 0, 1);
  sky->pblock->SetValue(sky_sun_turbidity, 0, 9.0f);
  sky->Update(0, valid);
  EXPECT_EQ(sky->getSunNode(), nullptr);
  EXPECT_FLOAT_EQ(sky->getParams().turbidity, 9.0f);
  EXPECT_EQ(sky->getParams().sunDirection.z, 1.0f);
  sky->pblock->SetValue(sky_sun_node, 0, onNode);
  sky->Update(0, valid);
  EXPECT_EQ(sky->getSunNode(), onNode);
  EXPECT_NEAR(sky->getParams().sunDirection.z, std::sqrt(0.5f), 1e-5f);
  EXPECT_FLOAT_EQ(sky->getParams().turbidity, 9.0f);
  EXPECT_FLOAT_EQ(sky->getParams().intensityMultiplier, pi / 1500.0f);

  // The atmosphere is read at time 0; intensity, size and visibility follow their animation.
  AnimateOn();
  sky->pblock->SetValue(sky_sun_turbidity, 1600, 15.0f);
  sky->pblock->SetValue(sky_sun_intensity_multiplier, 1600, 3.0f);
  AnimateOff();
  sky->Update(1600, valid);
  EXPECT_FLOAT_EQ(sky->getParams().turbidity, 9.0f);
  EXPECT_FLOAT_EQ(sky->getParams().intensityMultiplier, 3.0f * pi / 1500.0f);
  scene.keep(sky);
}

// Outside this renderer's contexts the map shows the sky without the disc; views below the
// horizon see the horizon of their azimuth.
TEST_F(AzurelPlugin, SkyEvaluatesHostContexts) {
  HostScene scene;
  KeloSky* sky = newSky();
  scene.keep(sky);
  Interval valid = FOREVER;
  sky->Update(0, valid);
  const SkyModel* model = sky->getModel();
  ASSERT_NE(model, nullptr);
  TestShadeContext sc;
  const KUtils::Vector sun = sky->getParams().sunDirection;
  sc.view = Point3(sun.x, sun.y, sun.z);
  const AColor towardsSun = sky->EvalColor(sc);
  const KUtils::Color plain = skyColor(*model, sun, 0.0f);
  EXPECT_NEAR(towardsSun.r, plain.r, plain.r * 1e-2f);  // no disc, which is millions of times brighter
  EXPECT_EQ(towardsSun.a, 1.0f);
  sc.view = Normalize(Point3(1.0f, 2.0f, -3.0f));
  const AColor down = sky->EvalColor(sc);
  const KUtils::Color horizon = skyColor(*model, KUtils::normalize(KUtils::Vector(1.0f, 2.0f, 0.001f * std::sqrt(5.0f))), 0.0f);
  EXPECT_NEAR(down.g, horizon.g, horizon.g * 1e-3f);
  EXPECT_NEAR(sky->EvalMono(sc), (down.r + down.g + down.b) / 3.0f, 1e-6f);
}

// Saved and loaded through the host's chunks; older scenes are converted once loaded.
TEST_F(AzurelPlugin, SaveLoadAndConversion) {
  KeloSun* sun = newSun();
  ISave save;
  ASSERT_EQ(sun->Save(&save), IO_OK);
  {
    KeloSun* loaded = newSun();
    ILoad load(save.bytes().data(), save.bytes().size());
    ASSERT_EQ(loaded->Load(&load), IO_OK);
    load.runPostLoadCallbacks();
    EXPECT_EQ(loaded->isConverted(), 1);
    EXPECT_EQ(loaded->pblock->GetInt(sun_lighting_units), 1);
    EXPECT_EQ(loaded->pblock->GetInt(sun_converted_flag), 0);
    loaded->DeleteThis();
  }
  {
    KeloSun* old = newSun();
    ILoad load(nullptr, 0);
    ASSERT_EQ(old->Load(&load), IO_OK);
    load.runPostLoadCallbacks();
    EXPECT_EQ(old->isConverted(), 1);
    EXPECT_EQ(old->pblock->GetInt(sun_lighting_units), 0);
    EXPECT_EQ(old->pblock->GetInt(sun_converted_flag), 1);
    old->DeleteThis();
  }
  sun->DeleteThis();

  KeloSky* sky = newSky();
  sky->SetName("daylight");
  ISave skySave;
  ASSERT_EQ(sky->Save(&skySave), IO_OK);
  KeloSky* loaded = newSky();
  ILoad load(skySave.bytes().data(), skySave.bytes().size());
  ASSERT_EQ(loaded->Load(&load), IO_OK);
  load.runPostLoadCallbacks();
  EXPECT_STREQ(loaded->GetName(), "daylight");
  EXPECT_EQ(loaded->getVersion(), 2);
  EXPECT_EQ(loaded->pblock->GetInt(sky_manual_sun_node), 0);
  EXPECT_EQ(loaded->pblock->GetInt(sky_legacy_flag), 0);
  // Without the version chunk: version 0 inverts the manual switch and sets parameter 8.
  ISave baseOnly;
  baseOnly.BeginChunk(0x4000);
  sky->MtlBase::Save(&baseOnly);
  baseOnly.EndChunk();
  ILoad oldLoad(baseOnly.bytes().data(), baseOnly.bytes().size());
  ASSERT_EQ(loaded->Load(&oldLoad), IO_OK);
  oldLoad.runPostLoadCallbacks();
  EXPECT_EQ(loaded->getVersion(), 2);
  EXPECT_EQ(loaded->pblock->GetInt(sky_manual_sun_node), 1);
  EXPECT_EQ(loaded->pblock->GetInt(sky_legacy_flag), 1);
  sky->DeleteThis();
  loaded->DeleteThis();
}

} // namespace
