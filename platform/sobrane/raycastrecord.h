// The core library's record of one ray query, shared by the core, the ray server and every
// primitive's intersect. Fields keep the core's order; the words marked as the core's are never
// touched by the ray server.
#pragma once

#include "sobrane/vector.h"

namespace KUtils {

class GeometryGenerator;

// Hit distance of a record that holds no hit: 1e18 rounded to single precision.
constexpr double kNoHitDistance = static_cast<double>(1e18f);

// What caching a hit copies and restoring it copies back.
struct HitState {
  double distance;               // closest hit so far, kNoHitDistance for none
  GeometryGenerator* primitive;  // the hit primitive, or null
  float bary[3];                 // weights of the first (1 - u - v), second (u) and third (v) corner
  int nodeVisits;                // nodes entered by the trees that count them
  Vector extra[2];               // further hit data of primitives' own intersect
  int id;                        // id word of the hit primitive
  int faceIndex;                 // the hit face within a primitive that intersects a whole mesh
};

struct RaycastRecord {
  Vector origin;
  Vector direction;
  double invDirection[3];  // 1 / direction per axis
  int dirSign[3];          // 1 where the direction component is negative, else 0
  int coreWord0;           // the core's: the ray flags of the query's context
  double segmentStart;     // scratch of the traversals
  double segmentEnd;
  float time;              // motion-blur time, in the units of the primitives' intervals
  double tMin;             // start of the searched segment; advanced past each reported hit
  double tMax;             // end of the searched segment
  HitState hit;
  int skipId;              // a primitive with this id is never reported
  GeometryGenerator* skipOwner;  // the owner of the primitive to skip; primitives whose ids may
                                 // meet another owner's skip only when owner and id both match
  int coreWord1;
  int level;               // nesting level of the query on its thread
  unsigned rayNumber;      // low 32 bits of the thread's ray count before the query
  int threadIndex;
  GeometryGenerator* heldPrimitive;  // pinned for the receiver of a hit, or null

  // Sets origin and direction with the inverse direction and signs that the traversals read. A
  // zero component counts as +0, so that its inverse and its sign agree.
  void setRay(const Vector& rayOrigin, const Vector& rayDirection) {
    origin = rayOrigin;
    for (int axis = 0; axis < 3; axis++) {
      float d = rayDirection[axis] == 0.0f ? 0.0f : rayDirection[axis];
      direction[axis] = d;
      invDirection[axis] = 1.0 / static_cast<double>(d);
      dirSign[axis] = invDirection[axis] < 0.0 ? 1 : 0;
    }
  }
};

}  // namespace KUtils
