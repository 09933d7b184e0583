// KeloPhysicalCamera as the host and the core meet it: its parameter block, the white-balance
// presets, the switch between free and targeted, storage with and without the version chunk,
// the viewport tilt, its render-time state over a sequence of the core, and the module's entry
// points loaded from the plug-in folder.
#include "cameracreatemode.h"
#include "cameraevaluation.h"
#include "kelophysicalcamera.h"
#include "physicalcameraclassdesc.h"
#include "physicalcameraparams.h"

#include "host/classdesc.h"
#include "host/classdirectory.h"
#include "host/coreinterface.h"
#include "host/box3.h"
#include "host/dlldir.h"
#include "host/graphicswindow.h"
#include "host/hold.h"
#include "host/hostapp.h"
#include "host/iload.h"
#include "host/inode.h"
#include "host/isave.h"
#include "host/keytrack.h"
#include "host/notify.h"
#include "host/paramblock.h"
#include "host/paramblockdesc.h"
#include "host/remapdir.h"
#include "host/rollupwindow.h"
#include "host/scene.h"
#include "host/viewexp.h"
#include "sobrane/kelocontext.h"
#include "sobrane/keloframedata.h"
#include "sobrane/kelorenderer.h"
#include "sobrane/kelosequencedata.h"

#include <dlfcn.h>
#include <winuseraction.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>

namespace lensik {
namespace {

using namespace params;

// The caller owns the result: tests that leave it without a node or a Watcher end with DeleteThis,
// the others leave it to whatever holds it.
KeloPhysicalCamera* newCamera() {
  return static_cast<KeloPhysicalCamera*>(physicalCameraClassDesc()->Create(FALSE));
}

// Holds a camera as a node would, and records what it hears.
class Watcher : public ReferenceMaker {
public:
  // The body runs after target_ has its initial null, so a target stored through SetReference is
  // not overwritten. Calls made from here also reach the overrides of this class.
  explicit Watcher(ReferenceTarget* target) { ReplaceReference(0, target); }
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int) override { return target_; }
  void SetReference(int, RefTargetHandle target) override { target_ = target; }
  // Messages are kept in the order they arrive, so a test can look at the last one or clear the
  // list before the step it is interested in.
  RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage message) override {
    messages.push_back(message);
    return REF_SUCCEED;
  }
  std::vector<RefMessage> messages;

private:
  RefTargetHandle target_ = nullptr;
};

TEST(KeloPhysicalCamera, ParameterBlockHoldsTheTableDefaultsAndRanges) {
  struct Row {
    ParamID id;
    const char* name;
    ParamType2 type;
    bool animatable;
    // One double holds float, integer and switch defaults alike; the loop below casts it to the
    // parameter's own kind. An empty range means that the definition must have none, not that the
    // range goes unchecked.
    double value;
    std::optional<std::pair<double, double>> range;
  };
  using R = std::pair<double, double>;
  const Row rows[] = {
      {film_width, "film_width", TYPE_WORLD, true, 36, R{0, 1e9}},
      {focal_length, "focal_length", TYPE_WORLD, true, 40, R{1e-6, 1e9}},
      {f_number, "f_number", TYPE_FLOAT, true, 8, R{0.01, 1e9}},
      {zoom_factor, "zoom_factor", TYPE_FLOAT, true, 1, R{1e-6, 1e9}},
      {distortion, "distortion", TYPE_FLOAT, true, 0, R{-1e6, 1e6}},
      {target_distance, "target_distance", TYPE_WORLD, true, 200, R{1e-6, 1e9}},
      {focus_distance, "focus_distance", TYPE_WORLD, true, 200, R{1e-6, 1e9}},
      {specify_focus, "specify_focus", TYPE_BOOL, true, 0, {}},
      {targeted, "targeted", TYPE_BOOL, false, 1, {}},
      {dof_display_thresh, "dof_display_thresh", TYPE_FLOAT, true, 0.001, R{1e-9, 1e9}},
      {exposure, "exposure", TYPE_BOOL, false, 1, {}},
      {vignetting, "vignetting", TYPE_BOOL, false, 1, {}},
      {shutter_speed, "shutter_speed", TYPE_FLOAT, true, 200, R{-1e9, 1e9}},
      {type, "type", TYPE_INT, false, 0, R{0, 3}},
      {shutter_angle, "shutter_angle", TYPE_FLOAT, true, 180, R{0, 360}},
      {latency, "latency", TYPE_FLOAT, true, 0, R{-1e9, 1e9}},
      {ISO, "ISO", TYPE_FLOAT, true, 100, R{-1e9, 1e9}},
      {shutter_offset, "shutter_offset", TYPE_FLOAT, true, 0, R{-360, 360}},
      {lens_shift, "lens_shift", TYPE_FLOAT, true, 0, R{-1e9, 1e9}},
      {whiteBalance, "whiteBalance", TYPE_RGBA, true, 1, {}},
      {use_blades, "use_blades", TYPE_BOOL, false, 0, {}},
      {blades_number, "blades_number", TYPE_INT, false, 5, R{2, 20}},
      {blades_rotation, "blades_rotation", TYPE_FLOAT, true, 0, R{-1e6, 1e6}},
      {center_bias, "center_bias", TYPE_FLOAT, true, 0, R{-100, 100}},
      {anisotropy, "anisotropy", TYPE_FLOAT, true, 0, R{-0.9999, 0.9999}},
      {use_dof, "use_dof", TYPE_BOOL, false, 0, {}},
      {use_moblur, "use_moblur", TYPE_BOOL, false, 0, {}},
      {subdivs, "subdivs", TYPE_INT, false, 6, {}},
      {distortion_type, "distortion_type", TYPE_INT, false, 0, {}},
      {lens_shift_auto, "lens_shift_auto", TYPE_BOOL, true, 0, {}},
      {environment_near, "environment_near", TYPE_WORLD, true, 0, {}},
      {environment_far, "environment_far", TYPE_WORLD, true, 1000, {}},
      {clip_on, "clip_on", TYPE_BOOL, true, 0, {}},
      {clip_near, "clip_near", TYPE_WORLD, true, 0, {}},
      {clip_far, "clip_far", TYPE_WORLD, true, 1000, {}},
      {horizon_on, "horizon_on", TYPE_BOOL, true, 0, {}},
      {legacy_ISO, "legacy_ISO", TYPE_BOOL, false, 0, {}},
      {whiteBalance_preset, "whiteBalance_preset", TYPE_INT, false, 0, R{0, 2}},
      {systemLightingUnits, "systemLightingUnits", TYPE_BOOL, false, 1, {}},
  };
  KeloPhysicalCamera* camera = newCamera();
  IParamBlock2* block = camera->GetParamBlock(0);
  ASSERT_NE(block, nullptr);
  // Equals params::count. A new parameter needs an enumerator, this number and a row in the table,
  // since the loop only visits the rows.
  EXPECT_EQ(block->NumParams(), 39);
  EXPECT_STREQ(block->GetDesc()->int_name, "KeloPhysicalCamera Parameters");
  EXPECT_EQ(camera->SubAnimName(0), "KeloPhysicalCamera Parameters");
  EXPECT_EQ(camera->projection().imageWidth, 320.0f);
  EXPECT_EQ(camera->projection().imageHeight, 400.0f);
  // A power of 1 is what the default center_bias of 0 stands for: an even spread over the
  // aperture.
  EXPECT_EQ(camera->projection().centerBiasPower, 1.0f);
  for (const Row& row : rows) {
    // Adds the parameter's name to a failure, as all rows share the same lines.
    SCOPED_TRACE(row.name);
    const ParamDef* def = block->GetParamDef(row.id);
    ASSERT_NE(def, nullptr);
    EXPECT_STREQ(def->int_name, row.name);
    EXPECT_EQ(def->type, row.type);
    EXPECT_EQ((def->flags & P_ANIMATABLE) != 0, row.animatable);
    // The renderer's accessor names every parameter by its internal name.
    EXPECT_EQ(block->GetLocalName(row.id), row.name);
    // Switches are stored as integers, so both kinds are read with GetInt and compared exactly.
    // For the colour only the red channel is compared with the row.
    const bool isInt = row.type == TYPE_INT || row.type == TYPE_BOOL;
    if (row.type == TYPE_RGBA)
      EXPECT_EQ(block->GetColor(row.id).r, 1.0f);
    else if (isInt)
      EXPECT_EQ(block->GetInt(row.id), int(row.value));
    else
      EXPECT_FLOAT_EQ(block->GetFloat(row.id), float(row.value));
    // An assertion, so the limits below are not read when a range is missing on one side.
    ASSERT_EQ(def->has_range, row.range.has_value());
    if (row.range) {
      // The limits lie in the i member for integer and switch parameters and in the f member for
      // the rest; reading the other member would give a meaningless number.
      EXPECT_FLOAT_EQ(isInt ? float(def->range_low.i) : def->range_low.f, float(row.range->first));
      EXPECT_FLOAT_EQ(isInt ? float(def->range_high.i) : def->range_high.f, float(row.range->second));
    }
  }
  camera->DeleteThis();
}

TEST(KeloPhysicalCamera, WhiteBalancePresetsSetTheColourAndEditsReturnToCustom) {
  KeloPhysicalCamera* camera = newCamera();
  IParamBlock2& block = *camera->GetParamBlock(0);
  // Setting the preset also writes whiteBalance, and a write to whiteBalance sets the preset back.
  // The test goes through both directions, because each could set off the other.
  block.SetValue(whiteBalance_preset, 0, 2);
  ::Color c = block.GetColor(whiteBalance);
  EXPECT_FLOAT_EQ(c.r, 0.75f);
  EXPECT_FLOAT_EQ(c.g, 0.8863636f);
  EXPECT_FLOAT_EQ(c.b, 1.0f);
  // The preset's own write does not turn it back to Custom.
  EXPECT_EQ(block.GetInt(whiteBalance_preset), 2);
  block.SetValue(whiteBalance, 0, ::Color(0.9f, 0.9f, 1.0f));
  EXPECT_EQ(block.GetInt(whiteBalance_preset), 0);
  block.SetValue(whiteBalance_preset, 0, 1);
  // Neutral overwrites the edited colour with white. Checking red is enough, since the edit had
  // left it at 0.9.
  EXPECT_EQ(block.GetColor(whiteBalance).r, 1.0f);
  block.SetValue(whiteBalance, 0, ::Color(0.5f, 0.6f, 0.7f));
  // Custom leaves the colour as it is.
  block.SetValue(whiteBalance_preset, 0, 0);
  // Green is still the 0.6 of the last edit, so going to preset 0 wrote no colour.
  EXPECT_FLOAT_EQ(block.GetColor(whiteBalance).g, 0.6f);
  camera->DeleteThis();
}

TEST(KeloPhysicalCamera, TargetedSwitchMakesAndRemovesTheTargetNode) {
  HostScene scene;
  KeloPhysicalCamera* camera = newCamera();
  INode* node = scene.CreateObjectNode(camera, "Cam01");
  node->SetNodeTM(0, TransMatrix(Point3(10.0f, 20.0f, 30.0f)));
  IParamBlock2& block = *camera->GetParamBlock(0);
  // The switch is on by default, so a new camera calls itself targeted although its node has no
  // target yet. Turning it off must cope with that missing target.
  EXPECT_EQ(camera->Type(), TARGETED_CAMERA);
  camera->SetType(FREE_CAMERA);
  EXPECT_EQ(camera->Type(), FREE_CAMERA);
  EXPECT_EQ(node->GetTarget(), nullptr);

  // The node is not rotated and looks down -z from a height of 30, so a distance of 50 puts the
  // new target at 30 - 50 = -20.
  block.SetValue(target_distance, 0, 50.0f);
  camera->SetType(TARGETED_CAMERA);
  INode* target = node->GetTarget();
  ASSERT_NE(target, nullptr);
  EXPECT_STREQ(target->GetName(), "Cam01.Target");
  EXPECT_EQ(scene.GetINodeByName("Cam01.Target"), target);
  // The target distance ahead along the camera's -z.
  const Point3 aim = target->GetNodeTM(0).GetTrans();
  EXPECT_NEAR(aim.x, 10.0f, 1e-4f);
  EXPECT_NEAR(aim.y, 20.0f, 1e-4f);
  EXPECT_NEAR(aim.z, -20.0f, 1e-4f);

  // Moving the target changes the distance, which turning the target off keeps with the view.
  target->SetNodeTM(0, TransMatrix(Point3(10.0f, 100.0f, 30.0f)));
  // Taken while the node still has its target, because the view that must survive is the one that
  // aims at it. The target went from y = 20 to y = 100, hence the distance of 80 below.
  const Matrix3 looking = node->GetNodeTM(0);
  camera->SetType(FREE_CAMERA);
  EXPECT_EQ(node->GetTarget(), nullptr);
  EXPECT_EQ(scene.GetINodeByName("Cam01.Target"), nullptr);
  EXPECT_FLOAT_EQ(block.GetFloat(target_distance), 80.0f);
  const Matrix3 kept = node->GetNodeTM(0);
  // Rows 0 to 2 are the axes and row 3 is the position, so both the direction and the place must
  // stay.
  for (int row = 0; row < 4; ++row)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(kept[row][k], looking[row][k], 1e-5f);
}

TEST(KeloPhysicalCamera, TargetDistanceFollowsTheTargetWithoutMakingKeys) {
  HostScene scene;
  KeloPhysicalCamera* camera = newCamera();
  INode* node = scene.CreateObjectNode(camera, "Cam01");
  // A node without an object is enough as a target, since only its position counts.
  INode* target = scene.CreateObjectNode(nullptr, "aim");
  target->SetNodeTM(0, TransMatrix(Point3(0.0f, 120.0f, 0.0f)));
  node->SetTarget(target);
  // With animate mode on, an ordinary write at a time other than 0 could make keys. The update at
  // time 160 must change the value for all times instead, which the read at time 0 and the key
  // count confirm.
  AnimateOn();
  camera->UpdateTargDistance(160, node);
  AnimateOff();
  IParamBlock2& block = *camera->GetParamBlock(0);
  EXPECT_FLOAT_EQ(block.GetFloat(target_distance, 0), 120.0f);
  EXPECT_EQ(block.NumKeys(target_distance), 0);
  // Checks that the update left the animate state as it found it, so that the single AnimateOff
  // ends it.
  EXPECT_FALSE(Animating());
  CameraState state;
  Interval valid = FOREVER;
  camera->EvalCameraState(0, valid, &state);
  EXPECT_FLOAT_EQ(state.tdist, 120.0f);
  EXPECT_FALSE(state.isOrtho);
  EXPECT_FLOAT_EQ(state.yon, 1000.0f);
  // 36 mm film behind a 40 mm lens focused 120 units away.
  const double v = 0.04 * 120.0 / (120.0 - 0.04);
  // The image distance v is about 0.04001, slightly more than the focal length, so the angle is
  // about 0.845 radians. The lengths are in metres, with one scene unit taken as one metre.
  EXPECT_NEAR(state.fov, 2.0 * std::atan(0.036 / (2.0 * v)), 1e-5);
}

// The exposure of the default still camera (f/8, 1/200 s, ISO 100, focus far beyond the 40 mm
// focal length) under each rule of the renderer's options, and the white balance.
TEST(KeloPhysicalCamera, ExposureFollowsTheRendererOptionsAndWhiteBalanceKeepsItsMean) {
  KeloPhysicalCamera* camera = newCamera();
  IParamBlock2& block = *camera->GetParamBlock(0);
  // v is the image distance from the thin lens equation, q the focus distance over it, and b the
  // f-number corrected for the focus. At this distance q is about 4999, so b is only slightly
  // above 8.
  const double v = 0.04 * 200.0 / (200.0 - 0.04), q = 200.0 / v, b = 8.0 * (q + 1.0) / q;
  // The shutter time of 1/200 s times ISO 100, which is 0.5; it scales every case in the table.
  const double pi = std::numbers::pi, open = 1.0 / 200.0 * 100.0;
  // The unit counts only with photometric units on and legacy models off. The second and third
  // case differ in nothing else, so their results stand as 1500 to 100; the legacy case has a unit
  // too but its formula leaves it out.
  struct Case {
    bool legacy, photometric;
    float unit;
    double expected;
  } cases[] = {
      {false, false, 1500.0f, 0.008333334 / (b * b) * open},
      {false, true, 1500.0f, 0.008333334 / (b * b) / pi * 1500.0 * open},
      {false, true, 100.0f, 0.008333334 / (b * b) / pi * 100.0 * open},
      {true, true, 100.0f, pi * 0.0025 * 0.0025 / (v * v) * open},
  };
  for (const Case& c : cases) {
    CameraSurroundings surroundings;
    surroundings.renderer.legacyModels = c.legacy;
    surroundings.renderer.photometricUnits = c.photometric;
    surroundings.physicalUnit = c.unit;
    const CameraParams record = evaluateCameraParams(block, 0, surroundings);
    EXPECT_NEAR(record.colorMultiplier[0], c.expected, 1e-6 * c.expected) << c.legacy << c.photometric << c.unit;
    // The duration is counted in frames: 1/200 s at 30 frames a second is 0.15.
    EXPECT_FLOAT_EQ(record.shutterDuration, 30.0f / 200.0f);
    // Focal length over f-number, 0.04 / 8 = 0.005; half of it is the radius 0.0025 in the legacy
    // case above.
    EXPECT_FLOAT_EQ(record.apertureDiameter, 0.005f);
  }
  // Millimetres whatever the unit: a scene in centimetres has a 3.6 unit film.
  CameraSurroundings centimetres;
  centimetres.metersPerUnit = 0.01;
  EXPECT_FLOAT_EQ(evaluateCameraParams(block, 0, centimetres).filmWidth, 3.6f);

  block.SetValue(whiteBalance_preset, 0, 2);
  CameraParams balanced = evaluateCameraParams(block, 0, CameraSurroundings());
  // The default surroundings are photometric with a unit of 1500, so this is the second case of
  // the table without white balance.
  const double e = 0.008333334 / (b * b) / pi * 1500.0 * open;
  // Each factor is the inverse of the colour channel over the mean of the three inverses.
  // Daylight's inverses are 1.3333, 1.1282 and 1, with a mean of 1.1538, which gives 1.156, 0.978
  // and 0.867. The factors average 1.
  EXPECT_NEAR(balanced.colorMultiplier[0] / e, 1.156, 1e-3);
  EXPECT_NEAR(balanced.colorMultiplier[1] / e, 0.978, 1e-3);
  EXPECT_NEAR(balanced.colorMultiplier[2] / e, 0.867, 1e-3);
  block.SetValue(exposure, 0, 0);
  balanced = evaluateCameraParams(block, 0, CameraSurroundings());
  // The Daylight preset is still set, so turning exposure off must drop the white balance as well.
  for (float m : balanced.colorMultiplier) EXPECT_EQ(m, 1.0f);
  // A video camera without latency is open one frame.
  block.SetValue(type, 0, videoCamera);
  EXPECT_FLOAT_EQ(evaluateCameraParams(block, 0, CameraSurroundings()).shutterDuration, 1.0f);
  camera->DeleteThis();
}

// Saves the camera's own data as the scene file does: one chunk per object.
std::vector<uint8_t> saved(KeloPhysicalCamera& camera) {
  // The id of the outer chunk is the one that the hand-written byte lists below start with, so
  // load can read both kinds.
  ISave isave;
  isave.BeginChunk(0x21);
  EXPECT_EQ(camera.Save(&isave), IO_OK);
  isave.EndChunk();
  return isave.bytes();
}

// Runs the callbacks left for after the load before it returns, so callers see the parameters in
// their final state. The result is that of Load itself.
IOResult load(KeloPhysicalCamera& camera, const std::vector<uint8_t>& bytes) {
  ILoad iload(bytes.data(), bytes.size());
  EXPECT_EQ(iload.OpenChunk(), IO_OK);
  const IOResult result = camera.Load(&iload);
  iload.runPostLoadCallbacks();
  return result;
}

TEST(KeloPhysicalCamera, ScenesWithoutTheVersionChunkLoadWithTheOldRules) {
  KeloPhysicalCamera* original = newCamera();
  const std::vector<uint8_t> current = saved(*original);
  // A chunk header takes 6 bytes, a 2-byte id and a 4-byte length. The file is the object's
  // header, the version chunk's header and one 4-byte integer.
  ASSERT_EQ(current.size(), 6u + 6u + 4u);
  // The inner id starts right after the outer header, low byte first.
  EXPECT_EQ(current[6] | current[7] << 8, versionChunkId);

  KeloPhysicalCamera* kept = newCamera();
  // A preset other than the default, so that a load which wrongly applied the old rules would be
  // seen resetting it.
  kept->GetParamBlock(0)->SetValue(whiteBalance_preset, 0, 2);
  EXPECT_EQ(load(*kept, current), IO_OK);
  EXPECT_EQ(kept->newVersion(), 1);
  EXPECT_EQ(kept->GetParamBlock(0)->GetInt(legacy_ISO), 0);
  // The version chunk was found, so the preset set before the load stays.
  EXPECT_EQ(kept->GetParamBlock(0)->GetInt(whiteBalance_preset), 2);
  EXPECT_EQ(kept->GetParamBlock(0)->GetInt(systemLightingUnits), 1);

  // An empty object chunk: a scene from before the flag.
  const std::vector<uint8_t> old = {0x21, 0, 0, 0, 0, 0};
  KeloPhysicalCamera* upgraded = newCamera();
  upgraded->GetParamBlock(0)->SetValue(whiteBalance_preset, 0, 2);
  EXPECT_EQ(load(*upgraded, old), IO_OK);
  // The camera counts as the new version once its parameters are converted, so saving it again
  // writes current data and the old rules are not applied twice.
  EXPECT_EQ(upgraded->newVersion(), 1);
  EXPECT_EQ(upgraded->GetParamBlock(0)->GetInt(legacy_ISO), 1);
  // The preset was 2 before the load, so the upgrade must have written this 0.
  EXPECT_EQ(upgraded->GetParamBlock(0)->GetInt(whiteBalance_preset), 0);
  EXPECT_EQ(upgraded->GetParamBlock(0)->GetInt(systemLightingUnits), 0);

  // A version chunk cut short fails the load.
  std::vector<uint8_t> cut = {0x21, 0, 8, 0, 0, 0, 0x00, 0x03, 2, 0, 0, 0, 1, 0};
  KeloPhysicalCamera* broken = newCamera();
  // The outer length of 8 covers a 6-byte header and 2 bytes of data, half of the integer that is
  // read.
  EXPECT_EQ(load(*broken, cut), IO_ERROR);
  for (KeloPhysicalCamera* c : {original, kept, upgraded, broken}) c->DeleteThis();
}

TEST(KeloPhysicalCamera, CloneCopiesTheBlockAndTheVersion) {
  KeloPhysicalCamera* camera = newCamera();
  camera->GetParamBlock(0)->SetValue(f_number, 0, 2.8f);
  // The empty object chunk takes the camera through the upgrade first, so the copy is made from a
  // camera that was loaded and not just created.
  load(*camera, {0x21, 0, 0, 0, 0, 0});
  RemapDir remap;
  auto* copy = static_cast<KeloPhysicalCamera*>(camera->Clone(remap));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->GetParamBlock(0), camera->GetParamBlock(0));
  EXPECT_FLOAT_EQ(copy->GetParamBlock(0)->GetFloat(f_number), 2.8f);
  EXPECT_EQ(copy->newVersion(), camera->newVersion());
  // The copied block must name the copy as its owner; with the original there, changes to the
  // copy's parameters would be reported to the wrong camera.
  EXPECT_EQ(copy->GetParamBlock(0)->GetOwner(), copy);
  // Deleting the copy first also shows that the original does not depend on it.
  copy->DeleteThis();
  camera->DeleteThis();
}

TEST(KeloPhysicalCamera, UnitChangesReachTheDependents) {
  KeloPhysicalCamera* camera = newCamera();
  Watcher watcher(camera);
  // The interface is shared by all tests of the process, so the redraws are counted from here and
  // not from zero.
  const size_t redraws = GetCOREInterface()->redraws().size();
  BroadcastNotification(NOTIFY_UNITS_CHANGE);
  ASSERT_FALSE(watcher.messages.empty());
  // Looks at the last message because attaching the watcher or other steps may have sent earlier
  // ones.
  EXPECT_EQ(watcher.messages.back(), REFMSG_CHANGE);
  EXPECT_EQ(GetCOREInterface()->redraws().size(), redraws + 1);
}

// The core's renderer with the driver's callbacks that sequences and frames do not reach.
class CoreRenderer : public KUtils::KeloRenderer {
public:
  // Nothing is shaded in these tests, so no thread data is needed and the two shading callbacks
  // stay empty.
  KUtils::KeloThreadData* getThreadData(int) override { return nullptr; }
  void shadeAtmosphere(KUtils::KeloContext&) override {}
  void shadeBackground(KUtils::KeloContext&) override {}
  // Converts with the host's own frame length, so shutter times agree with the host's ticks.
  double getTimeInFrames(double ticks) override { return ticks / GetTicksPerFrame(); }
};

// A camera node at the origin looking along +y, drawn in the headless top view at one world unit
// a pixel, where the icon shows at its own size (world width 360, object size 1).
struct ViewedCamera {
  // The order matters: members are initialised from top to bottom, and node needs both scene and
  // camera.
  HostScene scene;
  KeloPhysicalCamera* camera = newCamera();
  INode* node = scene.CreateObjectNode(camera, "Cam01");
  ViewExp view;

  ViewedCamera() {
    // A quarter turn about x takes the camera's -z to the world's +y, so the view direction lies
    // in the plane of the top view.
    node->SetNodeTM(0, RotateXMatrix(float(std::numbers::pi / 2)));
    // Pure red is easy to tell from the interface colours that Display uses for selection, target
    // line and cone.
    node->SetWireColor(RGB(255, 0, 0));
  }
  const std::vector<GraphicsWindow::Polyline>& drawn() { return view.getGW()->polylines(); }
};

TEST(KeloPhysicalCamera, DisplayDrawsTheIconTheTargetLineAndForSelectedNodesTheDepthOfField) {
  ViewedCamera v;
  v.camera->Display(0, v.node, &v.view, 0);
  // Two visible edges of each of the 24 triangles, then the target line.
  ASSERT_EQ(v.drawn().size(), 48u + 1u);
  EXPECT_EQ(v.drawn().front().colour, Point3(1.0f, 0.0f, 0.0f));
  const GraphicsWindow::Polyline& target = v.drawn().back();
  EXPECT_EQ(target.colour, GetUIColor(COLOR_TARGET_LINE));
  // Points are recorded in the space of the transform that was set when they were drawn, so they
  // are moved to the world first. The end lies at the default target distance of 200.
  const Point3 end = target.points[1] * target.transform;
  EXPECT_NEAR(end.y, 200.0f, 1e-3f);

  v.view.getGW()->clearPolylines();
  v.node->setSelected(TRUE);
  v.camera->Display(0, v.node, &v.view, 0);
  // Four rays to the far corners and three 9 x 9 grids of 2 x 9 x 8 segments.
  ASSERT_EQ(v.drawn().size(), 49u + 4u + 3u * 144u);
  EXPECT_EQ(v.drawn().front().colour, GetUIColor(COLOR_SELECTION));
  EXPECT_EQ(v.drawn().back().colour, GetUIColor(COLOR_CAMERA_CONE));
  v.node->setSelected(FALSE);

  // A frozen node keeps the colour the host set.
  v.view.getGW()->clearPolylines();
  v.node->Freeze(TRUE);
  // The node is no longer selected at this point, so this colour can only be replaced by the wire
  // colour, which Display must not apply to a frozen node.
  v.view.getGW()->setColor(LINE_COLOR, 0.1f, 0.2f, 0.3f);
  v.camera->Display(0, v.node, &v.view, 0);
  EXPECT_EQ(v.drawn().front().colour, Point3(0.1f, 0.2f, 0.3f));
}

TEST(KeloPhysicalCamera, HitTestsTheIconAndTheTargetLine) {
  ViewedCamera v;
  // One pixel is one world unit. The line runs from y = 0 to y = 200, so (0, 150) lies on it, and
  // (40, 150) is 40 pixels away from it and outside the icon.
  IPoint2 onIcon(2, 0), onLine(0, 150), beside(40, 150);
  EXPECT_EQ(v.camera->HitTest(0, v.node, HITTYPE_POINT, 0, 0, &onIcon, &v.view), 1);
  EXPECT_EQ(v.camera->HitTest(0, v.node, HITTYPE_POINT, 0, 0, &onLine, &v.view), 1);
  EXPECT_EQ(v.camera->HitTest(0, v.node, HITTYPE_POINT, 0, 0, &beside, &v.view), 0);
  // The pick flag must be gone afterwards, or later drawing in the same window would be treated as
  // picking.
  EXPECT_EQ(v.view.getGW()->getRndLimits() & GW_PICK, 0u);
}

TEST(KeloPhysicalCamera, BoundingBoxesHoldTheIconAtItsScreenSizeAndTheTarget) {
  ViewedCamera v;
  Box3 local;
  v.camera->GetLocalBoundBox(0, v.node, &v.view, local);
  // Half the icon's width at a world width of 360. It grows with the view so that the icon keeps
  // its size on screen: 720 doubles it to 12.8.
  EXPECT_NEAR(local.pmax.x, 6.4f, 1e-4f);
  // The lens reaches 16.4 ahead along -z.
  EXPECT_NEAR(local.pmin.z, -16.4f, 1e-4f);
  v.view.worldWidth = 720.0f;
  v.camera->GetLocalBoundBox(0, v.node, &v.view, local);
  EXPECT_NEAR(local.pmax.x, 12.8f, 1e-4f);
  // With this display flag the local box also takes in the target, 200 ahead along -z.
  v.camera->SetExtendedDisplay(8);
  v.camera->GetLocalBoundBox(0, v.node, &v.view, local);
  EXPECT_NEAR(local.pmin.z, -200.0f, 1e-3f);

  Box3 world;
  v.camera->GetWorldBoundBox(0, v.node, &v.view, world);
  EXPECT_NEAR(world.pmax.y, 200.0f, 1e-3f);
  EXPECT_NEAR(world.pmax.x, 12.8f, 1e-3f);
  // With this flag the icon is left out of the world box. What remains lies on the y axis, so the
  // largest x falls to 0.
  v.camera->SetExtendedDisplay(0x20);
  v.camera->GetWorldBoundBox(0, v.node, &v.view, world);
  EXPECT_NEAR(world.pmax.x, 0.0f, 1e-4f);
  // A selected camera's box holds its depth of field: the far limit lies beyond the focus.
  v.node->setSelected(TRUE);
  v.camera->GetWorldBoundBox(0, v.node, &v.view, world);
  // The target alone gives exactly 200, so anything larger comes from the depth of field.
  EXPECT_GT(world.pmax.y, 200.0f);
  v.node->setSelected(FALSE);
}

TEST(KeloPhysicalCamera, ItsOwnCreationCallbackPlacesItAtTheFirstClick) {
  KeloPhysicalCamera* camera = newCamera();
  ViewExp view;
  view.worldPerPixel = 2.0f;
  Matrix3 at(TRUE);
  CreateMouseCallBack* callback = camera->GetCreateMouseCallBack();
  // Moving the mouse before the first click must not end the creation.
  EXPECT_EQ(callback->proc(&view, MOUSE_MOVE, 0, 0, IPoint2(5, 7), at), CREATE_CONTINUE);
  EXPECT_EQ(callback->proc(&view, MOUSE_POINT, 0, 0, IPoint2(10, 20), at), CREATE_STOP);
  // The click at (10, 20) is scaled by 2 world units a pixel, and the point lies in the ground
  // plane.
  EXPECT_EQ(at.GetTrans(), Point3(20.0f, 40.0f, 0.0f));
  EXPECT_EQ(callback->proc(&view, MOUSE_ABORT, 0, 0, IPoint2(0, 0), at), CREATE_ABORT);
  camera->DeleteThis();
}

TEST(KeloPhysicalCamera, CreationModePlacesTheCameraAndItsTargetWithTwoClicks) {
  HostScene scene;
  Interface* ip = GetCOREInterface();
  CameraCreateMode& mode = cameraCreateMode();
  // The hold is shared by the whole process, and the exact step counts below would include steps
  // of earlier tests.
  theHold.clearSteps();
  ip->PushCommandMode(&mode);
  ASSERT_EQ(ip->GetCommandMode(), &mode);
  EXPECT_EQ(mode.Class(), CREATE_COMMAND);
  EXPECT_EQ(mode.ID(), 116608);
  int points = 0;
  MouseCallBack* mouse = mode.MouseProc(&points);
  // The number of points is far above the two clicks a camera takes, so each camera ends by the
  // handler's return value and not by this limit.
  EXPECT_EQ(points, 1000);
  KeloPhysicalCamera* first = mode.creating();
  // Entering the mode already makes a camera that has no node; the first click puts that same
  // object into the scene.
  ASSERT_NE(first, nullptr);

  EXPECT_TRUE(mouse->proc(nullptr, MOUSE_POINT, 0, 0, IPoint2(10, 20)));
  INode* node = scene.GetINodeByName("KeloPhysicalCamera001");
  INode* target = scene.GetINodeByName("KeloPhysicalCamera001.Target");
  ASSERT_NE(node, nullptr);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(node->GetObjectRef(), first);
  EXPECT_EQ(node->GetTarget(), target);
  EXPECT_EQ(node->GetNodeTM(0).GetTrans(), Point3(10.0f, 20.0f, 0.0f));
  EXPECT_TRUE(node->Selected());
  const Point3 wire = GetUIColor(COLOR_CAMERA_OBJ);
  // Interface colours run from 0 to 1 and wire colours from 0 to 255, cut down to whole numbers,
  // so the test has to convert in the same way.
  EXPECT_EQ(node->GetWireColor(), RGB(int(wire.x * 255.0f), int(wire.y * 255.0f), int(wire.z * 255.0f)));
  // The third argument numbers the clicks: 0 places the camera, and from 1 on moves and clicks
  // carry the target.
  EXPECT_TRUE(mouse->proc(nullptr, MOUSE_MOVE, 1, 0, IPoint2(50, 20)));
  EXPECT_EQ(target->GetNodeTM(0).GetTrans(), Point3(50.0f, 20.0f, 0.0f));
  // FALSE ends this camera, while the mode stays active for the next one.
  EXPECT_FALSE(mouse->proc(nullptr, MOUSE_POINT, 1, 0, IPoint2(60, 80)));
  EXPECT_EQ(target->GetNodeTM(0).GetTrans(), Point3(60.0f, 80.0f, 0.0f));
  // Camera, target and the move between the clicks form a single undo step.
  ASSERT_EQ(theHold.acceptedSteps().size(), 1u);
  EXPECT_EQ(theHold.acceptedSteps()[0], "Create KeloPhysicalCamera");
  EXPECT_FALSE(theHold.Holding());

  // The next camera: a second click within 2 pixels of the first starts over.
  ASSERT_NE(mode.creating(), first);
  mouse->proc(nullptr, MOUSE_POINT, 0, 0, IPoint2(100, 100));
  EXPECT_NE(scene.GetINodeByName("KeloPhysicalCamera002"), nullptr);
  // One pixel from the first click is too close for a target. Both nodes are taken back, and the
  // count below stays at one because the step was not accepted.
  EXPECT_FALSE(mouse->proc(nullptr, MOUSE_POINT, 1, 0, IPoint2(101, 100)));
  EXPECT_EQ(scene.GetINodeByName("KeloPhysicalCamera002"), nullptr);
  EXPECT_EQ(scene.GetINodeByName("KeloPhysicalCamera002.Target"), nullptr);
  EXPECT_EQ(theHold.acceptedSteps().size(), 1u);
  // After starting over the mode again has a camera ready to place.
  EXPECT_NE(mode.creating(), nullptr);

  // A right click leaves the mode, and the camera nobody placed goes.
  mouse->proc(nullptr, MOUSE_PROPCLICK, 0, 0, IPoint2(0, 0));
  EXPECT_EQ(ip->GetCommandMode(), nullptr);
  EXPECT_EQ(mode.creating(), nullptr);
  // The placed camera was selected in the shared interface, so the selection is cleared for the
  // tests that follow.
  ip->ClearNodeSelection();
}

const std::string pluginFolder = KELO_TEST_PLUGIN_FOLDER;

// A sequence of the core with the camera as its render camera, as the renderer hands it over. The
// renderer plug-in, loaded as the host loads it, gives the core its ray server.
struct CoreSequence {
  KUtils::KeloSequenceData data;
  KUtils::KeloFrameData frame;
  CoreRenderer renderer;

  explicit CoreSequence(KeloPhysicalCamera& camera) {
    // A local static, so the renderer plug-in is loaded once, when the first sequence is built;
    // later ones only check the stored result.
    static const bool loaded = GetCOREInterface()->GetDllDir().LoadDll((pluginFolder + "/libquilmar.so").c_str());
    EXPECT_TRUE(loaded);
    // This hands over a pointer into the camera, so the camera must live as long as the sequence
    // uses it.
    data.renderCamera = static_cast<KUtils::RenderCamera*>(camera.GetInterface(renderCameraInterfaceId));
    // At 160 ticks a frame this is frame 10. The frame's own shutter is open for 80 ticks, half a
    // frame, which is what remains when the camera does not set the interval.
    frame.time = 1600.0;
    frame.shutterStart = 1600.0;
    frame.shutterEnd = 1680.0;
    frame.imageWidth = 64;
    frame.imageHeight = 48;
  }
};

TEST(KeloPhysicalCamera, ViewportTiltsByTheLensShiftOutsideARender) {
  KeloPhysicalCamera* camera = newCamera();
  Watcher watcher(camera);
  camera->GetParamBlock(0)->SetValue(lens_shift, 0, 0.5f);
  ObjectState state = camera->Eval(0);
  ASSERT_NE(state.tm, nullptr);
  const Point3 y = state.tm->GetRow(1);
  // The tilt turns the up axis by the angle whose tangent is the shift: for 0.5 the axis is (1,
  // -0.5) / 1.118, about (0.894, -0.447).
  EXPECT_NEAR(y.y, 1.0f / std::sqrt(1.25f), 1e-6f);
  EXPECT_NEAR(y.z, -0.5f / std::sqrt(1.25f), 1e-6f);
  // The matrix is valid at the evaluated time only, so the host asks again at other times.
  EXPECT_EQ(state.tmvalid.Start(), 0);
  EXPECT_EQ(state.tmvalid.End(), 0);
  {
    CoreSequence core(*camera);
    // Drops what the parameter change sent, so that the check below sees only the messages of
    // beginSequence.
    watcher.messages.clear();
    ASSERT_EQ(core.renderer.beginSequence(core.data), 1);
    EXPECT_TRUE(camera->image().rendering());
    // Dependents must hear about the start of a render, because the camera's matrix changes
    // without any parameter changing.
    EXPECT_FALSE(watcher.messages.empty());
    // While rendering, the rays carry the shift themselves; a tilted matrix would apply it a
    // second time.
    EXPECT_TRUE(camera->Eval(0).tm->IsIdentity());
    core.renderer.endSequence();
  }
  EXPECT_FALSE(camera->image().rendering());
  EXPECT_FALSE(camera->Eval(0).tm->IsIdentity());
  // Giving the render camera back leaves it with the camera.
  camera->ReleaseInterface(renderCameraInterfaceId, &camera->image());
  // The interface is the camera's own member, so it can be asked for again after it was released.
  EXPECT_EQ(camera->GetInterface(renderCameraInterfaceId), &camera->image());
}

TEST(KeloPhysicalCamera, FramesTakeTheShutterOfTheCameraType) {
  // start and end are in ticks, 160 a frame. The still camera is open for 1/200 s, which is 0.15
  // frames or 24 ticks, and the movie shutter for 180 / 360 of a frame, or 80 ticks.
  struct Case {
    int type;
    bool motionBlur;
    double start, end;
    float bias;
  } cases[] = {
      {stillCamera, true, 1600.0, 1600.0 + 160.0 * 30.0 / 200.0, 0.0f},
      // A half-open movie shutter (180 degrees) from the frame time.
      {movieCamera, true, 1600.0, 1680.0, 0.0f},
      // A video camera without latency, open over the frame before.
      {videoCamera, true, 1440.0, 1600.0, 1.0f},
      // Without motion blur the interval is the frame's own.
      {videoCamera, false, 1600.0, 1680.0, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    KeloPhysicalCamera* camera = newCamera();
    IParamBlock2& block = *camera->GetParamBlock(0);
    block.SetValue(type, 0, c.type);
    block.SetValue(use_moblur, 0, c.motionBlur ? 1 : 0);
    block.SetValue(use_dof, 0, 1);
    // Differs from the default of 6, so the sample counts checked below can only come from this
    // parameter.
    block.SetValue(subdivs, 0, 9);
    {
      CoreSequence core(*camera);
      // Asks for three camera records over the shutter. Without motion blur a single record is
      // enough.
      core.data.params.moblur_geomSamples = 3;
      // A value that none of the camera types sets here, so the last case shows that the bias is
      // left alone without motion blur.
      core.data.params.moblur_bias = -1.0f;
      ASSERT_EQ(core.renderer.beginSequence(core.data), 1);
      EXPECT_EQ(core.data.params.dof_on, 1);
      EXPECT_EQ(core.data.params.dof_subdivs, 9);
      EXPECT_EQ(core.data.params.moblur_qmc_minSamples, 9);
      EXPECT_EQ(core.data.params.moblur_on, c.motionBlur ? 1 : 0);
      ASSERT_EQ(core.renderer.beginFrame(core.frame), 1);
      EXPECT_NEAR(core.frame.shutterStart, c.start, 1e-3);
      EXPECT_NEAR(core.frame.shutterEnd, c.end, 1e-3);
      EXPECT_EQ(core.data.params.moblur_bias, c.bias);
      EXPECT_EQ(camera->image().records().size(), c.motionBlur ? 3u : 1u);
      EXPECT_EQ(camera->image().cameraType(), c.type);
      EXPECT_NEAR(core.frame.fov, camera->GetFOV(0), 1e-6f);
      // The frame ends before its sequence, and the sequence object is gone before the camera it
      // points to is deleted.
      core.renderer.endFrame();
      core.renderer.endSequence();
    }
    camera->DeleteThis();
  }
}

TEST(KeloPhysicalCamera, RenderRaysComeFromTheFrameCamera) {
  KeloPhysicalCamera* camera = newCamera();
  // Vignetting would scale the weight that is passed in.
  camera->GetParamBlock(0)->SetValue(vignetting, 0, 0);
  camera->GetParamBlock(0)->SetValue(clip_on, 0, 1);
  camera->GetParamBlock(0)->SetValue(clip_near, 0, 10.0f);
  camera->GetParamBlock(0)->SetValue(clip_far, 0, 50.0f);
  CoreSequence core(*camera);
  // The camera at (0, -200, 0) looking along +y.
  core.frame.cameraToWorld = KUtils::Transform(
      KUtils::Matrix(KUtils::Vector(1, 0, 0), KUtils::Vector(0, 0, 1), KUtils::Vector(0, -1, 0)),
      KUtils::Vector(0, -200, 0));
  // Both directions are set by hand, as the renderer would do: rays need camera to world, and
  // mapToScreen needs the inverse.
  core.frame.worldToCamera = core.frame.cameraToWorld.inverse();
  ASSERT_EQ(core.renderer.beginSequence(core.data), 1);
  ASSERT_EQ(core.renderer.beginFrame(core.frame), 1);
  KUtils::RenderCamera& image = *core.data.renderCamera;
  KUtils::Ray ray;
  // Starting at -1 shows that getRay writes both limits.
  double tMin = -1.0, tMax = -1.0;
  KUtils::RayDerivatives derivatives;
  KUtils::Color weight(1.0f, 1.0f, 1.0f);
  // Pixel (32, 24) is the centre of the 64 by 48 image, so the ray must follow the view axis and
  // the clip distances apply to it unchanged.
  ASSERT_EQ(image.getRay(32.0, 24.0, 0.0, 0.0f, 0.0f, ray, tMin, tMax, derivatives, weight), 1);
  EXPECT_NEAR(ray.p.y, -200.0f, 1e-4f);
  EXPECT_NEAR(ray.dir.y, 1.0f, 1e-6f);
  EXPECT_DOUBLE_EQ(tMin, 10.0);
  EXPECT_DOUBLE_EQ(tMax, 50.0);
  // Right in the image is +x in the world; derivatives point that way per pixel.
  EXPECT_GT(derivatives.dDdx.x, 0.0f);
  // Pixel rows count downwards, so one step in y turns the ray towards -z in the world.
  EXPECT_LT(derivatives.dDdy.z, 0.0f);
  // Any point along the ray must come back to its own pixel; 100 is an arbitrary distance.
  const KUtils::ScreenPosition back = image.mapToScreen(ray.p + ray.dir * 100.0f);
  EXPECT_NEAR(back.x, 32.0f, 1e-3f);
  EXPECT_NEAR(back.y, 24.0f, 1e-3f);
  // The camera stands at y = -200 and looks along +y, so this point is 100 units behind it.
  const KUtils::ScreenPosition behind = image.mapToScreen(KUtils::Vector(0, -300, 0));
  EXPECT_EQ(behind.x, -1.0f);
  EXPECT_EQ(image.reservedQuery(), 1);
  EXPECT_EQ(image.reservedSet(1, 2, 3), 0);
  core.renderer.endFrame();
  core.renderer.endSequence();
  camera->DeleteThis();
}

// Loads the plug-in from the folder once per process: a second load of the same module only
// gives up its extra count.
DllDir& loadedLensik() {
  DllDir& dlls = GetCOREInterface()->GetDllDir();
  // The result is not looked at here. If the load failed, FindClass in the tests gives no class
  // and their assertions stop them.
  dlls.LoadDll((pluginFolder + "/lensik.so").c_str());
  return dlls;
}

TEST(LensikModule, LoadsFromThePluginFolderWithItsOneClass) {
  const std::string path = pluginFolder + "/lensik.so";
  DllDir& dlls = loadedLensik();
  // RTLD_NOLOAD only returns a handle when the module is already in the process, so this checks
  // the load without causing one. It adds a count, which the dlclose at the end gives back.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(module, nullptr);
  auto description = reinterpret_cast<const char* (*)()>(dlsym(module, "LibDescription"));
  auto classes = reinterpret_cast<int (*)()>(dlsym(module, "LibNumberClasses"));
  auto classDesc = reinterpret_cast<ClassDesc2* (*)(int)>(dlsym(module, "LibClassDesc"));
  auto version = reinterpret_cast<ULONG (*)()>(dlsym(module, "LibVersion"));
  // All four entry points are called below, so the test stops if one is missing.
  ASSERT_TRUE(description && classes && classDesc && version);
  EXPECT_STREQ(description(), "Kelo SDK KeloPhysicalCamera example");
  EXPECT_EQ(classes(), 1);
  // An index past the last class gives null.
  EXPECT_EQ(classDesc(1), nullptr);
  EXPECT_EQ(version(), 0x23281500u);
  ClassDesc2* cd = dlls.ClassDir().FindClass(CAMERA_CLASS_ID, physicalCameraClassId);
  ASSERT_NE(cd, nullptr);
  // The directory must hold the module's own descriptor, not a second one.
  EXPECT_EQ(cd, classDesc(0));
  EXPECT_STREQ(cd->ClassName(), "KeloPhysicalCamera");
  EXPECT_STREQ(cd->InternalName(), "KeloPhysicalCamera");
  EXPECT_STREQ(cd->Category(), "Kelo");
  EXPECT_EQ(cd->IsPublic(), 1);
  // The module handle doubles as the instance that dialogs and strings are loaded from.
  EXPECT_EQ(cd->HInstance(), static_cast<HINSTANCE>(module));
  auto* camera = static_cast<Object*>(cd->Create(FALSE));
  EXPECT_EQ(camera->SuperClassID(), CAMERA_CLASS_ID);
  EXPECT_NE(camera->GetInterface(renderCameraInterfaceId), nullptr);
  // The object's code lies in the module, so it is deleted before the handle is closed.
  camera->DeleteThis();
  dlclose(module);
}

}  // namespace
}  // namespace lensik

namespace lensik {
namespace {

// The rollouts as the user meets them: the camera made by the class of the plug-in loaded from the
// folder, edited on the command panel.
TEST(LensikModule, RolloutsShowTheParametersFollowTheEnablingRulesAndGuessTheShift) {
  DllDir& dlls = loadedLensik();
  ClassDesc2* cd = dlls.ClassDir().FindClass(CAMERA_CLASS_ID, physicalCameraClassId);
  ASSERT_NE(cd, nullptr);
  HostScene scene;
  // Handled through the host's base class, because this object comes from the loaded module and
  // not from the copy of the class that the test itself can create.
  auto* camera = static_cast<CameraObject*>(cd->Create(FALSE));
  INode* node = scene.CreateObjectNode(camera, "Cam01");
  IParamBlock2& block = *camera->GetParamBlock(0);
  RollupWindow& panel = commandPanelRollup();
  // The panel is shared and may already have pages, so the rollouts are found by counting from
  // here.
  const int before = panel.GetNumPanels();
  camera->BeginEditParams(GetCOREInterface(), 0, nullptr);
  ASSERT_EQ(panel.GetNumPanels(), before + 4);
  const char* titles[] = {"Basic parameters", "Bokeh effects", "Sampling", "Miscellaneous"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(panel.pageTitle(panel.GetPanelDlg(before + i)), titles[i]);
  HWND basic = panel.GetPanelDlg(before), bokeh = panel.GetPanelDlg(before + 1);

  // A targeted still camera: its shutter speed shows, the other shutters and the distance do not.
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(basic, 1036)));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(basic, shutterSpeedLabelId)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(basic, 1039)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(basic, latencyLabelId)));
  // The distance field is off because the default camera is targeted, and there the target sets
  // the distance.
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(basic, 1022)));
  // Picking an item goes the user's way, through the dialog, and must both store the type and run
  // the enabling rules again.
  kwin32::user::pickComboItem(GetDlgItem(basic, 1034), movieCamera);
  EXPECT_EQ(block.GetInt(type), movieCamera);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(basic, 1036)));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(basic, 1039)));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(basic, shutterOffsetLabelId)));

  // Control 1055 is the distortion list in one rollout and the blade count in the other.
  EXPECT_EQ(SendMessageA(GetDlgItem(basic, 1055), CB_GETCOUNT, 0, 0), 2);
  kwin32::user::pickComboItem(GetDlgItem(basic, 1055), 1);
  EXPECT_EQ(block.GetInt(distortion_type), 1);
  // The blade count keeps its default of 5, so the pick reached distortion_type and not the
  // parameter behind the other control.
  EXPECT_EQ(block.GetInt(blades_number), 5);
  // Now the other direction: a change in the block must show in the open dialog.
  block.SetValue(blades_number, 0, 7);
  char text[32] = "";
  GetWindowTextA(GetDlgItem(bokeh, 1055), text, sizeof text);
  EXPECT_STREQ(text, "7");

  // Picking Daylight in the white-balance list sets the colour.
  kwin32::user::pickComboItem(GetDlgItem(basic, 1059), 2);
  EXPECT_FLOAT_EQ(block.GetColor(whiteBalance).g, 0.8863636f);

  // The shift of the one selected node, looking 0.3 radians above the horizon: tan 0.3.
  node->SetNodeTM(0, RotateXMatrix(float(std::numbers::pi / 2 + 0.3)));
  GetCOREInterface()->SelectNode(node);
  kwin32::user::click(GetDlgItem(basic, guessShiftButtonId));
  // tan 0.3 is about 0.309, the value that automaticLensShift gives for this tilt.
  EXPECT_NEAR(block.GetFloat(lens_shift), std::tan(0.3), 1e-5);
  GetCOREInterface()->ClearNodeSelection();

  camera->EndEditParams(GetCOREInterface(), 0, nullptr);
  // Ending the edit must take all four rollouts away again.
  EXPECT_EQ(panel.GetNumPanels(), before);
}

}  // namespace
}  // namespace lensik
