// The render descriptor of one of the host's default lights, which a scene without lights renders
// with: the record's state (always on), colour, position and transform. It lights every point
// fully, without shadows or distance falloff.
#pragma once

#include "host/objlightdesc.h"

class DefaultLightDesc final : public ObjLightDesc {
public:
  Color colour;
  Point3 position;          // the transform's translation row
  int noTransform = 0;      // 1 when all twelve values of the transform are 0
  Matrix3 transform;

  // Affects diffuse and specular shading; the record's state with the light switched on.
  explicit DefaultLightDesc(const DefaultLight& light);

  // The colour from the light's direction (a direct light: its transform's Z row) or from its
  // position; dot_nl = diffuseCoef = normal . dir, and TRUE even facing away.
  BOOL Illuminate(ShadeContext& sc, Point3& normal, Color& color, Point3& dir, float& dot_nl,
                  float& diffuseCoef) override;
};
