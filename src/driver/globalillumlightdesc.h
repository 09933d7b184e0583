// The driver's global-illumination light: a light without a node that heads every render light
// list. It affects diffuse shading only and brings the indirect light of the GI caches to host
// materials as if it came straight along the normal.
#pragma once

#include "host/objlightdesc.h"

class GlobalIllumLightDesc final : public ObjLightDesc {
public:
  GlobalIllumLightDesc() : ObjLightDesc(nullptr) {
    affectDiffuse = TRUE;
    affectSpecular = FALSE;
    ambientOnly = FALSE;
    extra = 0;
  }

  // The GI caches' indirect light at the ray context's point for the instance's light
  // multiplier, divided by that multiplier; dir is the normal, dot_nl 0.999999, diffuseCoef 1.
  // FALSE in shadow mode, for a context that is not a RayContext and for a standard material
  // whose refraction map is on.
  BOOL Illuminate(ShadeContext& sc, Point3& normal, Color& color, Point3& dir, float& dot_nl,
                  float& diffuseCoef) override;
};
