/*
 * Turns a default light's record into a descriptor that answers illumination queries from its
 * stored colour, position and transform.
 */
#include "driver/defaultlightdesc.h"

#include "host/shadecontext.h"

DefaultLightDesc::DefaultLightDesc(const DefaultLight& light) : ObjLightDesc(nullptr), transform(light.tm) {
  affectDiffuse = TRUE;
  affectSpecular = TRUE;
  ambientOnly = FALSE;
  extra = 0;
  ls = light.ls;
  ls.on = TRUE;
  colour = ls.color;
  position = light.tm.GetRow(3);
  noTransform = 1;
  for (int row = 0; row < 4; row++)
    if (light.tm.GetRow(row) != Point3()) noTransform = 0;
}

BOOL DefaultLightDesc::Illuminate(ShadeContext& sc, Point3& normal, Color& color, Point3& dir, float& dot_nl,
                                  float& diffuseCoef) {
  // Direction and position are brought from world space into the context's space, where sc.P()
  // lies; with a unit normal, the normalized result makes dot_nl the cosine.
  if (ls.type == DIRECT_LGT)
    dir = Normalize(sc.VectorFrom(transform.GetRow(2), REF_WORLD));
  else
    dir = Normalize(sc.PointFrom(position, REF_WORLD) - sc.P());
  color = colour;
  dot_nl = diffuseCoef = DotProd(normal, dir);
  return TRUE;
}
