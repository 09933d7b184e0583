/*
 * Ties one parameter block to the host's camera protocol, the command panel and the viewport.
 * Edits reach NotifyRefChanged, which refreshes the open rollouts, keeps preset and colour in step
 * and adds or removes target nodes. Field of view and depth of field come from image_, which is
 * also what the renderer receives through GetInterface, so viewport and render share one source.
 * Drawing, hit testing and bounding boxes are built on the same icon, target and depth-of-field
 * helpers, and a change to one of these shows in all three. Loading clears the version flag first,
 * and a callback after the load upgrades cameras whose flag stayed at zero.
 */
#include "kelophysicalcamera.h"

#include "cameracreatemode.h"
#include "cameraicon.h"
#include "cameraevaluation.h"
#include "physicalcameraclassdesc.h"
#include "physicalcameraparams.h"

#include "foundation/initpblockdesc.h"
#include "host/box3.h"
#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/graphicswindow.h"
#include "host/iload.h"
#include "host/inode.h"
#include "host/isave.h"
#include "host/keytrack.h"
#include "host/mesh.h"
#include "host/notify.h"
#include "host/paramblock.h"
#include "host/parammap2.h"
#include "host/parammapselection.h"
#include "host/remapdir.h"
#include "host/scene.h"
#include "host/viewexp.h"

#include <cmath>
#include <string>

namespace lensik {

namespace {

using namespace params;

// The nodes under root whose object is camera.
void nodesUsing(INode* root, Object* camera, std::vector<INode*>& nodes) {
  // Goes down the whole tree depth first; root itself is not tested. Comparing base objects also
  // finds nodes that carry modifiers on top of the camera.
  for (int i = 0; i < root->NumberOfChildren(); ++i) {
    INode* node = root->GetChildNode(i);
    if (Object* object = node->GetObjectRef(); object && object->FindBaseObject() == camera) nodes.push_back(node);
    nodesUsing(node, camera, nodes);
  }
}

// Places a camera made without the creation mode at the first click.
class PlacementCallback : public CreateMouseCallBack {
public:
  int proc(ViewExp* vpt, int msg, int, int, IPoint2 m, Matrix3& mat) override {
    if (msg == MOUSE_ABORT) return CREATE_ABORT;
    if (msg != MOUSE_POINT && msg != MOUSE_MOVE) return CREATE_CONTINUE;
    IPoint2 snapped;
    mat.SetTrans(vpt->SnapPoint(m, snapped));
    // Moves go on placing the node under the cursor; the first click fixes it and ends the
    // creation.
    return msg == MOUSE_POINT ? CREATE_STOP : CREATE_CONTINUE;
  }
};

}  // namespace

// The Basic rollout's own part: the enabling rules when it opens, and the shift button.
class KeloPhysicalCamera::BasicRolloutProc : public ParamMap2UserDlgProc {
public:
  explicit BasicRolloutProc(KeloPhysicalCamera& camera) : camera_(camera) {}
  INT_PTR DlgProc(TimeValue, IParamMap2* map, HWND, UINT message, WPARAM wParam, LPARAM) override {
    if (message == WM_INITDIALOG) {
      camera_.applyEnablingRules(map);
      return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == guessShiftButtonId && HIWORD(wParam) == BN_CLICKED) {
      camera_.guessVerticalShift();
      return TRUE;
    }
    return FALSE;
  }
  // The procedure is made with new in BeginEditParams and ends its life here, so it must not be
  // deleted elsewhere.
  void DeleteThis() override { delete this; }

private:
  KeloPhysicalCamera& camera_;
};

// Brings a camera of a scene saved before the version flag to the rules it was made under.
class KeloPhysicalCamera::PostLoad : public PostLoadCallback {
public:
  explicit PostLoad(KeloPhysicalCamera& camera) : camera_(camera) {}
  void proc(ILoad*) override {
    // Runs once the load is over, so the block already holds its saved values and these writes are
    // not overwritten. Setting the preset to 0 comes back through NotifyRefChanged, which leaves
    // the colour alone for 0, so the saved white balance survives.
    if (camera_.newVersion_ == 0) {
      camera_.pblock_->SetValue(legacy_ISO, 0, 1);
      camera_.pblock_->SetValue(whiteBalance_preset, 0, 0);
      camera_.pblock_->SetValue(systemLightingUnits, 0, 0);
      camera_.newVersion_ = 1;
    }
    delete this;
  }

private:
  KeloPhysicalCamera& camera_;
};

KeloPhysicalCamera::KeloPhysicalCamera() {
  cameraIconMesh();
  // The block's parameters take the renderer's names before the first block is made.
  static const bool named = (initPBlockDesc(&physicalCameraBlockDesc(physicalCameraClassDesc())), true);
  (void)named;
  // Creates the block that pblock_ refers to; nearly all other methods read it without a null
  // test.
  physicalCameraClassDesc()->MakeAutoParamBlocks(this);
  RegisterNotification(unitsChanged, this, NOTIFY_UNITS_CHANGE);
}

KeloPhysicalCamera::~KeloPhysicalCamera() {
  // Has to name the same function, pointer and code as the registration in the constructor, or the
  // host would go on calling a destroyed camera.
  UnRegisterNotification(unitsChanged, this, NOTIFY_UNITS_CHANGE);
  for (IParamMap2* map : maps_)
    if (map) DestroyCPParamMap2(map);
}

void KeloPhysicalCamera::unitsChanged(void* param, NotifyInfo*) {
  // The host calls a plain function, so the camera comes back through the pointer given at
  // registration. Lengths derived from the unit scale are stale now, hence the notice to
  // dependents before the redraw.
  static_cast<KeloPhysicalCamera*>(param)->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
  GetCOREInterface()->RedrawViews(GetCOREInterface()->GetTime());
}

Animatable* KeloPhysicalCamera::SubAnim(int i) { return i == 0 ? pblock_ : nullptr; }

std::string KeloPhysicalCamera::SubAnimName(int i) { return i == 0 ? "KeloPhysicalCamera Parameters" : ""; }

IParamBlock2* KeloPhysicalCamera::GetParamBlock(int i) { return i == 0 ? pblock_ : nullptr; }

IParamBlock2* KeloPhysicalCamera::GetParamBlockByID(short id) { return id == cameraBlockId ? pblock_ : nullptr; }

RefTargetHandle KeloPhysicalCamera::GetReference(int i) { return i == cameraBlockRef ? pblock_ : nullptr; }

void KeloPhysicalCamera::SetReference(int i, RefTargetHandle target) {
  if (i == cameraBlockRef) pblock_ = static_cast<IParamBlock2*>(target);
}

void KeloPhysicalCamera::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) {
  physicalCameraClassDesc()->BeginEditParams(ip, this, flags, prev);
  for (int map = 0; map < rolloutCount; ++map) {
    // A rollout that is still open is kept, so a second call without an EndEditParams between does
    // not make it twice.
    if (maps_[map]) continue;
    char title[256] = "";
    LoadStringA(lensikInstance(), UINT(rollouts[map].titleString), title, sizeof title);
    ParamMap2UserDlgProc* proc = map == 0 ? new BasicRolloutProc(*this) : nullptr;
    maps_[map] = CreateCPParamMap2(rolloutParams(map), pblock_, ip, lensikInstance(), rollouts[map].dialogId, title,
                                   0, proc);
    // A map that could not be made leaves its procedure with the caller.
    if (!maps_[map] && proc) proc->DeleteThis();
  }
}

void KeloPhysicalCamera::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) {
  for (IParamMap2*& map : maps_) {
    if (map) DestroyCPParamMap2(map);
    // Cleared so that the destructor does not destroy the map again and NotifyRefChanged passes it
    // over.
    map = nullptr;
  }
  physicalCameraClassDesc()->EndEditParams(ip, this, flags, next);
}

void KeloPhysicalCamera::applyEnablingRules(IParamMap2* map) {
  const TimeValue now = GetCOREInterface()->GetTime();
  const int cameraType = pblock_->GetInt(type, now);
  // A label id of 0 stands for a control without a label of its own, as with lens_shift below.
  auto enable = [&](ParamID id, int label, bool on) {
    map->Enable(id, on);
    if (label) EnableWindow(GetDlgItem(map->GetHWnd(), label), on);
  };
  // Whether the camera being created has a target is the creation mode's to decide.
  enable(targeted, targetedLabelId, cameraCreateMode().creating() != this);
  enable(shutter_speed, shutterSpeedLabelId, cameraType == stillCamera);
  enable(shutter_angle, shutterAngleLabelId, cameraType == movieCamera);
  enable(shutter_offset, shutterOffsetLabelId, cameraType == movieCamera);
  enable(latency, latencyLabelId, cameraType == videoCamera);
  // With a target the distance is measured between the two nodes, and UpdateTargDistance would
  // overwrite a typed value.
  enable(target_distance, targetDistanceLabelId, pblock_->GetInt(targeted, now) == 0);
  enable(lens_shift, 0, pblock_->GetInt(lens_shift_auto, now) == 0);
}

void KeloPhysicalCamera::guessVerticalShift() {
  Interface* host = GetCOREInterface();
  if (host->GetSelNodeCount() != 1) return;
  const Matrix3 tm = host->GetSelNode(0)->GetNodeTM(host->GetTime());
  // Rows 1 and 2 are the node's y and z axes. The camera looks along its -z, so view points
  // backwards, the same convention as in depthOfFieldPoints.
  const Point3 up = tm.GetRow(1), view = tm.GetRow(2);
  pblock_->SetValue(lens_shift, 0, automaticLensShift(Vector(up.x, up.y, up.z), Vector(view.x, view.y, view.z)));
}

void* KeloPhysicalCamera::GetInterface(ULONG id) {
  // The cast comes before the conversion to void*, because the caller turns the pointer straight
  // back into a RenderCamera; the address of image_ itself need not be the address of that base.
  if (id == renderCameraInterfaceId) return static_cast<KUtils::RenderCamera*>(&image_);
  return CameraObject::GetInterface(id);
}

void KeloPhysicalCamera::ReleaseInterface(ULONG id, void* i) {
  if (id != renderCameraInterfaceId) CameraObject::ReleaseInterface(id, i);
}

RefResult KeloPhysicalCamera::NotifyRefChanged(const Interval&, RefTargetHandle target, PartID&, RefMessage message) {
  if (target != pblock_ || message != REFMSG_CHANGE) return REF_SUCCEED;
  const ParamID changed = pblock_->LastNotifyParamID();
  // The changed parameter may be on any of the rollouts, so all open ones are told.
  for (IParamMap2* map : maps_)
    if (map) map->Invalidate(changed);
  const TimeValue now = GetCOREInterface()->GetTime();
  switch (changed) {
    case targeted:
      switchTarget();
      if (maps_[0]) applyEnablingRules(maps_[0]);
      break;
    case type:
    case lens_shift_auto:
      if (maps_[0]) applyEnablingRules(maps_[0]);
      break;
    case whiteBalance:
      // The guard tells an edit by the user from the write made by the preset case below. Choosing
      // preset 3 writes the colour, which notifies this method again; without the flag that inner
      // call would turn the preset back to 0. An edited colour writes preset 0, whose own notice
      // writes no colour, so the exchange ends there.
      if (!applyingPreset_) pblock_->SetValue(whiteBalance_preset, now, 0);
      break;
    case whiteBalance_preset: {
      applyingPreset_ = 1;
      const int preset = pblock_->GetInt(whiteBalance_preset, now);
      // Preset 0 is Custom and keeps the present colour, as does a number past the table.
      if (preset > 0 && preset < whiteBalancePresetCount)
        pblock_->SetValue(whiteBalance, now, whiteBalancePreset(preset));
      applyingPreset_ = 0;
      break;
    }
    default:
      break;
  }
  return REF_SUCCEED;
}

void KeloPhysicalCamera::switchTarget() {
  Interface* host = GetCOREInterface();
  HostScene* scene = host->currentScene();
  if (!scene) return;
  const TimeValue now = host->GetTime();
  std::vector<INode*> nodes;
  // The nodes are gathered before the loop, since creating and deleting target nodes changes the
  // tree that the search walks.
  nodesUsing(scene->GetRootNode(), this, nodes);
  const bool on = pblock_->GetInt(targeted, now) != 0;
  for (INode* node : nodes) {
    INode* target = node->GetTarget();
    if (on && !target) {
      // The target goes the target distance ahead, along the camera's -z.
      const Matrix3 tm = node->GetNodeTM(now);
      const std::string name = std::string(node->GetName()) + ".Target";
      target = scene->CreateObjectNode(nullptr, name.c_str());
      // The offset stands on the left so that it is applied in camera space, before the node's
      // transform. An unrotated camera at (0, 0, 50) with distance 100 gets its target at (0, 0,
      // -50).
      target->SetNodeTM(now, TransMatrix(Point3(0.0f, 0.0f, -GetTDist(now))) * tm);
      node->SetTarget(target);
    } else if (!on && target) {
      // The camera stays where the target made it look, and keeps the distance it had.
      const Matrix3 tm = node->GetNodeTM(now);
      const float distance = (tm.GetTrans() - target->GetNodeTM(now).GetTrans()).Length();
      node->SetTarget(nullptr);
      target->DeleteMe();
      node->SetNodeTM(now, tm);
      SetTDist(0, distance);
    }
  }
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
  // The first notice covers the changed values; this one makes views of the animation tree rebuild
  // for the nodes that came or went.
  NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
  host->RedrawViews(now);
}

ReferenceTarget* KeloPhysicalCamera::Clone(RemapDir& remap) {
  auto* copy = new KeloPhysicalCamera();
  BaseClone(this, copy, remap);
  // The constructor has already given the copy a default block; this replaces it with the clone.
  // Open rollouts and the preset guard are not carried over.
  copy->ReplaceReference(cameraBlockRef, remap.CloneRef(pblock_));
  copy->newVersion_ = newVersion_;
  return copy;
}

IOResult KeloPhysicalCamera::Save(ISave* isave) {
  isave->BeginChunk(versionChunkId);
  const IOResult result = writeU32(isave, static_cast<uint32_t>(newVersion_));
  // The chunk is closed even when the write failed, and the write's result is what the caller
  // gets.
  isave->EndChunk();
  return result;
}

IOResult KeloPhysicalCamera::Load(ILoad* iload) {
  // The constructor sets 1, so the flag is cleared here to make a scene without the chunk
  // recognisable to PostLoad. The callback only looks at the flag after the load, so it can be
  // registered before the chunk is read.
  newVersion_ = 0;
  iload->RegisterPostLoadCallback(new PostLoad(*this));
  for (;;) {
    const IOResult opened = iload->OpenChunk();
    if (opened == IO_END) break;
    if (opened != IO_OK) return opened;
    if (iload->CurChunkID() == versionChunkId) {
      int32_t flag = 0;
      if (const IOResult read = readI32(iload, flag); read != IO_OK) return read;
      newVersion_ = flag;
    }
    // Closing also skips whatever was not read, so chunks with other ids are passed over.
    iload->CloseChunk();
  }
  return IO_OK;
}

ObjectState KeloPhysicalCamera::Eval(TimeValue t) {
  ObjectState state(this);
  tilt_.IdentityMatrix();
  // A render gets the identity, as its record carries the shift itself and a tilt would count it
  // twice. In a viewport a shift of 0.5 turns the y row into (0, 0.894, -0.447).
  if (!image_.rendering()) {
    // The viewport shows the vertical shift as a tilt of the view.
    tilt_.SetRow(1, Point3(0.0f, 1.0f, -pblock_->GetFloat(lens_shift, t)).Normalize());
  }
  // The state keeps a pointer, so the matrix has to be a member that outlives this call; the next
  // Eval overwrites it.
  state.tm = &tilt_;
  state.tmvalid = Interval(t, t);
  return state;
}

Interval KeloPhysicalCamera::ObjectValidity(TimeValue t) {
  // Starts unlimited, and each GetValue narrows it to the span over which that parameter holds
  // still. The values themselves are dropped; the type only picks the matching overload, with
  // float for the rest.
  Interval valid = FOREVER;
  for (int i = 0; i < pblock_->NumParams(); ++i) {
    const ParamID id = pblock_->IndextoID(i);
    if (pblock_->GetParameterType(id) == TYPE_RGBA) {
      ::Color colour;
      pblock_->GetValue(id, t, colour, valid);
    } else if (pblock_->GetParameterType(id) == TYPE_INT || pblock_->GetParameterType(id) == TYPE_BOOL) {
      int value;
      pblock_->GetValue(id, t, value, valid);
    } else {
      float value;
      pblock_->GetValue(id, t, value, valid);
    }
  }
  return valid;
}

RefResult KeloPhysicalCamera::EvalCameraState(TimeValue t, Interval&, CameraState* cs) {
  cs->isOrtho = FALSE;
  // The angle is computed by image_ from film, lens, focus and zoom, whereas the other fields are
  // read directly from the block.
  cs->fov = GetFOV(t);
  cs->tdist = pblock_->GetFloat(target_distance, t);
  cs->horzLine = pblock_->GetInt(horizon_on, t);
  cs->manualClip = pblock_->GetInt(clip_on, t);
  cs->hither = pblock_->GetFloat(clip_near, t);
  cs->yon = pblock_->GetFloat(clip_far, t);
  cs->nearRange = pblock_->GetFloat(environment_near, t);
  cs->farRange = pblock_->GetFloat(environment_far, t);
  return REF_SUCCEED;
}

void KeloPhysicalCamera::UpdateTargDistance(TimeValue t, INode* inode) {
  if (!inode || !inode->GetTarget()) return;
  const float distance = (inode->GetNodeTM(t).GetTrans() - inode->GetTarget()->GetNodeTM(t).GetTrans()).Length();
  // Writing only on a change avoids a notice to dependents at each evaluation. The tolerance is
  // far below float precision at ordinary distances, so practically any difference is stored.
  if (std::fabs(double(distance) - GetTDist(t)) > 1e-12) SetTDist(t, distance);
}

void KeloPhysicalCamera::SetTDist(TimeValue t, float distance) {
  // Not a key, whatever the animate mode.
  const bool animating = Animating();
  AnimateOff();
  pblock_->SetValue(target_distance, t, distance);
  // Switched back on only if it was on before, so the caller finds the animate mode as it left it.
  if (animating) AnimateOn();
}

float KeloPhysicalCamera::GetTDist(TimeValue t) { return pblock_->GetFloat(target_distance, t); }

int KeloPhysicalCamera::Type() { return pblock_->GetInt(targeted, 0) ? TARGETED_CAMERA : FREE_CAMERA; }

// The write comes back through NotifyRefChanged, and it is there that switchTarget adds or removes
// the target nodes. Type reads the same time, 0.
void KeloPhysicalCamera::SetType(int type) { pblock_->SetValue(targeted, 0, type == TARGETED_CAMERA ? 1 : 0); }

Point3 KeloPhysicalCamera::targetPoint(TimeValue t) { return Point3(0.0f, 0.0f, -GetTDist(t)); }

std::vector<Point3> KeloPhysicalCamera::depthOfFieldPoints(TimeValue t, int n) {
  // Called for the record it brings to time t, which viewRecord returns next; the angle is not
  // needed.
  image_.cameraFieldOfView(t);
  const CameraParams& record = image_.viewRecord();
  // The circle of confusion is 0.025 mm.
  const double confusion = 0.000025 / GetMasterScale(UNITS_METERS);
  // Focal length squared over confusion times f-number. With one metre to the unit, a focal length
  // of 0.04 and f/8 give 0.0016 / 0.0002 = 8 units.
  const double hyperfocal = double(record.focalLength) * record.focalLength / (confusion * record.fNumber);
  const double d = record.focusDistance;
  // Both factors scale the distance to the focus plane. With a hyperfocal distance of 8 and focus
  // at 2 they are 0.8 and 1.333, so the limits lie at 1.6 and 2.667.
  const double nearFactor = hyperfocal / (hyperfocal + d);
  // From the hyperfocal distance on sharpness reaches to infinity; with no finite limit to draw,
  // the far points fall on the near ones.
  const double farFactor = d < hyperfocal ? hyperfocal / (hyperfocal - d) : nearFactor;
  std::vector<Point3> points;
  const Vector up(0.0f, 1.0f, 0.0f), view(0.0f, 0.0f, 1.0f);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      // n has to be at least 2, or the step divides by zero. For n = 5 the positions are -0.5,
      // -0.25, 0, 0.25 and 0.5.
      const double fx = -0.5 + double(i) / (n - 1), fy = -0.5 + double(j) / (n - 1);
      const LensRay ray = physicalLensRay(fx, fy, 0.0f, 0.0f, record, nullptr, up, view, image_.rendering());
      const Point3 o(ray.origin.x, ray.origin.y, ray.origin.z), D(ray.direction.x, ray.direction.y, ray.direction.z);
      // The direction is not of unit length: it ends on the focus plane, so a factor of 1 is the
      // focus point. drawDepthOfField indexes the points by this order of near, far, focus.
      points.push_back(o + D * float(nearFactor));
      points.push_back(o + D * float(farFactor));
      points.push_back(o + D);
    }
  }
  return points;
}

float KeloPhysicalCamera::iconScale(TimeValue t, INode* inode, ViewExp* vpt) {
  const Point3 position = inode->GetObjectTM(t).GetTrans();
  // The world width grows with the distance from the viewer, which cancels the perspective
  // shrinking. With an object size of 1, the body's 12.8 units take 12.8 / 360, about 3.6 percent,
  // of the view's width.
  return vpt->GetVPWorldWidth(position) * vpt->NonScalingObjectSize() / 360.0f;
}

Matrix3 KeloPhysicalCamera::cameraTransform(TimeValue t, INode* inode) {
  Matrix3 tm = inode->GetObjectTM(t);
  // A scaled node would otherwise stretch the target distance and the depth-of-field points, which
  // are in scene units already.
  tm.NoScale();
  return tm;
}

Matrix3 KeloPhysicalCamera::iconTransform(TimeValue t, INode* inode, ViewExp* vpt) {
  const float scale = iconScale(t, inode, vpt);
  // The scale is applied first, about the camera's own origin; in the other order it would move
  // the icon as well.
  return ScaleMatrix(Point3(scale, scale, scale)) * cameraTransform(t, inode);
}

void KeloPhysicalCamera::drawIcon(TimeValue t, INode* inode, ViewExp* vpt) {
  GraphicsWindow* gw = vpt->getGW();
  gw->setTransform(iconTransform(t, inode, vpt));
  const Mesh& icon = cameraIconMesh();
  for (int f = 0; f < icon.getNumFaces(); ++f) {
    const Face& face = icon.faces[f];
    for (int e = 0; e < 3; ++e) {
      // Leaves out the diagonals that split the quads. No colour is set here, so the icon takes
      // the one the caller chose.
      if (!face.getEdgeVis(e)) continue;
      Point3 edge[2] = {icon.getVert(int(face.v[e])), icon.getVert(int(face.v[(e + 1) % 3]))};
      gw->polyline(2, edge, nullptr, FALSE, nullptr);
    }
  }
}

void KeloPhysicalCamera::drawTargetLine(TimeValue t, INode* inode, ViewExp* vpt) {
  GraphicsWindow* gw = vpt->getGW();
  // Replaces the transform left by drawIcon, whose icon scale would give the line a wrong length.
  gw->setTransform(cameraTransform(t, inode));
  gw->setColor(LINE_COLOR, GetUIColor(COLOR_TARGET_LINE));
  Point3 line[2] = {Point3(0.0f, 0.0f, 0.0f), targetPoint(t)};
  gw->polyline(2, line, nullptr, FALSE, nullptr);
}

void KeloPhysicalCamera::drawDepthOfField(TimeValue t, INode* inode, ViewExp* vpt) {
  constexpr int n = 9;
  const std::vector<Point3> points = depthOfFieldPoints(t, n);
  // Point k of the grid: near limit, far limit, focus.
  auto at = [&](int i, int j, int which) { return points[size_t(3 * (i * n + j) + which)]; };
  GraphicsWindow* gw = vpt->getGW();
  gw->setTransform(cameraTransform(t, inode));
  // Each point is joined only to its next neighbour in i and in j, so no segment is drawn twice: 2
  // x 9 x 8 = 144 segments a grid.
  auto grid = [&](int which) {
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        if (i + 1 < n) {
          Point3 segment[2] = {at(i, j, which), at(i + 1, j, which)};
          gw->polyline(2, segment, nullptr, FALSE, nullptr);
        }
        if (j + 1 < n) {
          Point3 segment[2] = {at(i, j, which), at(i, j + 1, which)};
          gw->polyline(2, segment, nullptr, FALSE, nullptr);
        }
      }
    }
  };
  gw->setColor(LINE_COLOR, GetUIColor(COLOR_TARGET_LINE));
  // Only the origin of this ray is used, as the lens centre from which the four corner lines
  // start. The record is the one depthOfFieldPoints has just brought to t.
  const LensRay lens = physicalLensRay(0.0, 0.0, 0.0f, 0.0f, image_.viewRecord(), nullptr, Vector(0.0f, 1.0f, 0.0f),
                                       Vector(0.0f, 0.0f, 1.0f), image_.rendering());
  const Point3 centre(lens.origin.x, lens.origin.y, lens.origin.z);
  for (auto [i, j] : {std::pair{0, 0}, {0, n - 1}, {n - 1, 0}, {n - 1, n - 1}}) {
    Point3 ray[2] = {centre, at(i, j, 1)};
    gw->polyline(2, ray, nullptr, FALSE, nullptr);
  }
  grid(2);
  gw->setColor(LINE_COLOR, GetUIColor(COLOR_CAMERA_CONE));
  grid(0);
  grid(1);
}

int KeloPhysicalCamera::Display(TimeValue t, INode* inode, ViewExp* vpt, int) {
  GraphicsWindow* gw = vpt->getGW();
  // A frozen node's colour is the host's.
  if (inode->Selected()) {
    gw->setColor(LINE_COLOR, GetUIColor(COLOR_SELECTION));
  } else if (!inode->IsFrozen()) {
    const DWORD wire = inode->GetWireColor();
    gw->setColor(LINE_COLOR, GetRValue(wire) / 255.0f, GetGValue(wire) / 255.0f, GetBValue(wire) / 255.0f);
  }
  // Comes before the target line, which sets a colour of its own and would override the one chosen
  // above.
  drawIcon(t, inode, vpt);
  drawTargetLine(t, inode, vpt);
  if (inode->Selected()) drawDepthOfField(t, inode, vpt);
  return 0;
}

int KeloPhysicalCamera::HitTest(TimeValue t, INode* inode, int type, int crossing, int, IPoint2* p, ViewExp* vpt) {
  GraphicsWindow* gw = vpt->getGW();
  HitRegion region;
  MakeHitRegion(region, type, crossing, 4, p);
  const DWORD limits = gw->getRndLimits();
  // In pick mode the same drawing calls test against the region and leave the screen untouched, so
  // what can be hit is exactly what drawIcon and drawTargetLine draw.
  gw->setRndLimits(limits | GW_PICK);
  gw->setHitRegion(&region);
  gw->clearHitCode();
  drawIcon(t, inode, vpt);
  // The line is tried only when the icon was missed; one hit is enough.
  if (!gw->checkHitCode()) drawTargetLine(t, inode, vpt);
  const int hit = gw->checkHitCode();
  gw->setHitRegion(nullptr);
  // Without this the next drawing in the window would still be treated as picking.
  gw->setRndLimits(limits);
  return hit;
}

void KeloPhysicalCamera::GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) {
  const float scale = iconScale(t, inode, vpt);
  box = cameraIconMesh().getBoundingBox() * ScaleMatrix(Point3(scale, scale, scale));
  if (extendedDisplay_ & 8) {
    box += targetPoint(t);
    if (inode->Selected())
      for (const Point3& p : depthOfFieldPoints(t, 5)) box += p;
  }
}

void KeloPhysicalCamera::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) {
  const Matrix3 tm = cameraTransform(t, inode), display = iconTransform(t, inode, vpt);
  box.Init();
  // With this flag the camera's position alone stands for the icon, so the box does not depend on
  // the icon's size in the view.
  if (extendedDisplay_ & 0x20) {
    box += tm.GetTrans();
  } else {
    const Mesh& icon = cameraIconMesh();
    // Transforming the vertices one by one gives a tighter box than transforming the icon's box
    // when the camera is turned.
    for (int i = 0; i < icon.getNumVerts(); ++i) box += icon.getVert(i) * display;
  }
  box += targetPoint(t) * tm;
  // A 5 x 5 grid reaches the same film edges, -0.5 and 0.5, as the 9 x 9 grid that is drawn, with
  // fewer rays.
  if (inode->Selected())
    for (const Point3& p : depthOfFieldPoints(t, 5)) box += p * tm;
}

CreateMouseCallBack* KeloPhysicalCamera::GetCreateMouseCallBack() {
  // The callback holds no state, so one instance serves all cameras and the host never has to free
  // it.
  static PlacementCallback callback;
  return &callback;
}

}  // namespace lensik
