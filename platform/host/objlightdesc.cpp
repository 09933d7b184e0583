/*
 * Computes a light's matrices for a render; UpdateViewDepParams builds on the lightToWorld that
 * Update sets, so Update comes first.
 */
#include "host/objlightdesc.h"

#include "host/inode.h"

#include <cmath>

BOOL LightDesc::Illuminate(ShadeContext &, Point3 &, Color &, Point3 &, float &, float &) { return FALSE; }

int ObjLightDesc::Update(TimeValue t, const RendContext &, RenderGlobalContext *, BOOL, BOOL) {
  // Without a node, lightToWorld stays as the caller set it.
  if (inode != nullptr) lightToWorld = inode->GetObjTMAfterWSM(t);
  worldToLight = Inverse(lightToWorld);
  lightPos = lightToWorld.GetTrans();
  float sx = lightToWorld.GetRow(0).Length(), sy = lightToWorld.GetRow(1).Length(), sz = lightToWorld.GetRow(2).Length();
  // The tolerance is relative: at sx = 100 the other axes may differ by about 0.001.
  uniformScale = std::fabs(sx - sy) <= 1e-5f * sx && std::fabs(sx - sz) <= 1e-5f * sx;
  return 1;
}

int ObjLightDesc::UpdateViewDepParams(const Matrix3 &worldToCam) {
  lightToCam = lightToWorld * worldToCam;
  camToLight = Inverse(lightToCam);
  return 1;
}
