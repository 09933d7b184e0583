/*
 * Looks up a face's texture coordinates and, in the W channel, replaces w with the place along the
 * strand.
 */
#include "strandfaceuvws.h"

#include "geometry/staticmeshinfo.h"

int strandFaceUVWs(const StaticMeshInfo &mesh, KUtils::Vector out[3], int channel, int face, int faceMapped,
                   const StrandWCoord &wCoord, float w) {
  const int found = mesh.getTexCoords(out, channel, face, faceMapped);
  if (!wCoord.generate || channel != wCoord.channel) return found;
  for (int k = 0; k < 3; k++) {
    // The lookup left out unset, so u and v need a value before w is written.
    if (!found) out[k] = KUtils::Vector(0.0f, 0.0f, 0.0f);
    out[k].z = w;
  }
  return 1;
}
