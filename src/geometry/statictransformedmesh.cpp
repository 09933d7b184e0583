/*
 * Places an object-space mesh in the world and answers queries about it. Points go out through the
 * placement and normals through normalMatrix, while rays come in through the inverse placement and
 * meet the mesh's trees in object space. Queries rely on what init derives, so it has to run
 * first; moving rays also need endPlacement. Ray directions keep their scaled length, so a hit
 * found in object space can be handed back without converting its distance.
 */
#include "geometry/statictransformedmesh.h"

#include "geometry/staticmeshinfo.h"
#include "host/interval.h"
#include "host/mtl.h"
#include "raycast/meshmbtree.h"
#include "raycast/meshsdtree.h"
#include "sobrane/raycastrecord.h"

#include <algorithm>
#include <cmath>

using KUtils::Box;
using KUtils::Matrix;
using KUtils::MovingBox;
using KUtils::Transform;
using KUtils::Vector;

namespace {

constexpr Vector kZero(0.0f, 0.0f, 0.0f);

// Ticks between a vertex and its previous position.
constexpr float kVelocityTicks = 8.0f;

Vector toVector(const Point3& p) { return Vector(p.x, p.y, p.z); }

// Unit length, unless the vector is 1e-12 long or shorter.
void normalizeLong(Vector& v) {
  float length = v.length();
  // Shorter vectors stay as they are, so a zero normal remains zero instead of becoming NaN.
  if (length > 1e-12f) v /= length;
}

// Whether end's mesh can stand for the mesh's vertices and faces one for one.
bool sameTopology(const Mesh* mesh, const Mesh* endMesh) {
  // Only the counts are compared, not which vertices the faces use. A missing end mesh answers
  // false, which sends the callers to their fallback.
  return endMesh && endMesh->numVerts == mesh->numVerts && endMesh->numFaces == mesh->numFaces;
}

// Grows a moving box by a point that goes from start at t0 to finish at t1; a zero interval
// gives no velocity.
void addMovingPoint(MovingBox& moving, const Vector& start, const Vector& finish) {
  float span = moving.t1 - moving.t0;
  Vector velocity = span != 0.0f ? (finish - start) / span : kZero;
  // box[0] holds positions carried back to time 0 and box[1] velocities. A point going from 3 at
  // t0 = 1 to 7 at t1 = 3 has velocity 2 and adds 3 - 2 * 1 = 1; at time 3 that gives 1 + 2 * 3 =
  // 7 again.
  moving.box[0] += start - velocity * moving.t0;
  moving.box[1] += velocity;
}

// rc's query with its ray moved to object space: the direction is not renormalised, so distances
// are the same in both spaces; the segment ends at the closest hit so far.
KUtils::RaycastRecord objectRay(const KUtils::RaycastRecord& rc, const Vector& origin, const Vector& direction) {
  KUtils::RaycastRecord local = rc;
  local.origin = origin;
  local.direction = direction;
  for (int axis = 0; axis < 3; axis++) {
    float d = direction[axis];
    // A zero component counts as negative here and in the inverse below, so the two agree: d = 0
    // gives sign 1 and -1e18. The large finite value avoids a division by zero.
    local.dirSign[axis] = d > 0.0f ? 0 : 1;
    if (std::fabs(d) >= 1e-18f)
      local.invDirection[axis] = 1.0 / d;
    else
      local.invDirection[axis] = d > 0.0f ? 1e18 : -1e18;
  }
  local.tMax = std::min(rc.tMax, rc.hit.distance);
  return local;
}

bool isFinite(const Transform& tm) {
  for (const Vector& row : {tm.m[0], tm.m[1], tm.m[2], tm.offs})
    if (!std::isfinite(row.x) || !std::isfinite(row.y) || !std::isfinite(row.z)) return false;
  return true;
}

// Squared distance from p to the line through a and b (to a when they coincide).
double lineDistanceSquared(const Vector& p, const Vector& a, const Vector& b) {
  // The differences are taken in double so that a small distance from a long edge is not lost in
  // rounding. With a = (0,0,0), b = (4,0,0) and p = (1,3,0) the cross product is (0,0,-12), and
  // 144 / 16 gives 9, the square of distance 3. The line is endless: a point beyond b still
  // measures to its extension.
  double ab[3] = {b.x - static_cast<double>(a.x), b.y - static_cast<double>(a.y), b.z - static_cast<double>(a.z)};
  double ap[3] = {p.x - static_cast<double>(a.x), p.y - static_cast<double>(a.y), p.z - static_cast<double>(a.z)};
  double cross[3] = {ap[1] * ab[2] - ap[2] * ab[1], ap[2] * ab[0] - ap[0] * ab[2], ap[0] * ab[1] - ap[1] * ab[0]};
  double lengthSquared = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
  if (lengthSquared == 0.0) return ap[0] * ap[0] + ap[1] * ap[1] + ap[2] * ap[2];
  return (cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]) / lengthSquared;
}

// The direction in which one texture coordinate grows over a face: the solution of both edges
// when the mapping is regular enough, else the first edge along which that coordinate changes.
Vector tangent(const Vector& solved, double det, const Vector& e1, float d1, const Vector& e2, float d2) {
  // Each test accepts a quotient only when its length stays below 1e9, compared in squares to save
  // the root and the division. A divisor of zero fails its test, so nothing is divided by zero;
  // when all three fail, the direction is zero.
  if (det * det * 1e18 > solved.lengthSqr()) return solved / static_cast<float>(det);
  if (static_cast<double>(d1) * d1 * 1e18 > e1.lengthSqr()) return e1 / d1;
  if (static_cast<double>(d2) * d2 * 1e18 > e2.lengthSqr()) return e2 / d2;
  return kZero;
}

}  // namespace

StaticTransformedMesh::StaticTransformedMesh() = default;

StaticTransformedMesh::~StaticTransformedMesh() = default;

void StaticTransformedMesh::init(const Transform& place, StaticMeshInfo& mesh, const Transform& second, MtlBase* mtl,
                                 const Transform& third) {
  meshInfo = &mesh;
  placement = place;
  inversePlacement = place.inverse();
  // The inverse is taken without a check beforehand; an infinity or NaN in it marks the placement
  // as unusable. The box and ray queries test this flag before they use either matrix.
  singular = isFinite(inversePlacement) ? 0 : 1;
  secondTransform = second;
  const Matrix& m = place.m;
  normalMatrix = Matrix(m[1] ^ m[2], m[2] ^ m[0], m[0] ^ m[1]);
  mirrored = m.determinant() >= 0.0f ? 0 : 1;
  // Cofactors carry the sign of the determinant. Mirroring x gives the rows (1,0,0), (0,-1,0),
  // (0,0,-1), which would turn a y normal to the other side; negated, they flip only x, as the
  // mirror does.
  if (mirrored)
    for (Vector& row : normalMatrix.m) row = -row;
  auxTransform = inversePlacement * third;

  // Cleared first, so that after the early return below getTexCoords goes by faceMapped and not by
  // bits from a former frame.
  faceMapCount = 0;
  faceMapped = mtl && (mtl->Requirements(-1) & MTLREQ_FACEMAP) ? 1 : 0;
  // The order of the tests matters: faceMapped is 0 without a material, which ends the condition
  // before mtl is read, and the cast to Mtl happens only once the super class is known.
  if (!faceMapped || mtl->SuperClassID() != MATERIAL_CLASS_ID || !static_cast<Mtl*>(mtl)->IsMultiMtl()) return;
  int maxID = 0;
  if (const Mesh* faces = mesh.mesh)
    for (int f = 0; f < faces->numFaces; f++) maxID = std::max(maxID, mesh.getFaceMtlID(f));
  // For a highest id of 9 this gives (10 >> 3) + 1 = 2 bytes, and id 9 is bit 1 of byte 1. A
  // highest id of 7 also gets 2 bytes, the second one spare. Without a host mesh only id 0 is
  // covered.
  faceMapBits.assign(static_cast<size_t>(((maxID + 1) >> 3) + 1), 0);
  faceMapCount = maxID + 1;
  for (int id = 0; id <= maxID; id++)
    if (mtl->Requirements(id) & MTLREQ_FACEMAP) faceMapBits[id >> 3] |= static_cast<unsigned char>(1 << (id & 7));
}

// A negative count makes no records. Existing ones are replaced, so pointers to them do not
// survive this call.
void StaticTransformedMesh::initThreadRecords(int n) { threadRecords.assign(static_cast<size_t>(n > 0 ? n : 0), {}); }

void StaticTransformedMesh::compileGeometry(KUtils::KeloCore* core, KUtils::GeometryGenerator* owner) {
  firstFaceId = meshInfo->compileGeometry(placement, core, owner);
}

Vector StaticTransformedMesh::worldNormal(int face, int corner) const {
  // The length varies with the scale of the placement, which is why callers divide by it before
  // using a height in world units.
  return meshInfo->getVertexNormal(face, corner) * normalMatrix;
}

Box StaticTransformedMesh::getBBox() const {
  Box world;
  Box local = meshInfo->getBBox();
  if (singular || local.isEmpty()) return world;
  for (int i = 0; i < 8; i++) {
    // The three low bits of i choose the side on each axis: i = 5 takes the largest x, the
    // smallest y and the largest z. All eight corners are needed, since a rotation can bring any
    // of them to the outside.
    Vector corner((i & 1 ? local.pmax : local.pmin).x, (i & 2 ? local.pmax : local.pmin).y,
                  (i & 4 ? local.pmax : local.pmin).z);
    world += placement.transformPoint(corner);
  }
  return world;
}

Box StaticTransformedMesh::getNormalBBox(float low, float high) const {
  Box box;
  const Mesh* mesh = meshInfo->mesh;
  if (singular || !mesh) return box;
  // Goes by face corner and not by vertex, because faces that share a vertex can have different
  // normals there.
  for (int f = 0; f < mesh->numFaces; f++) {
    for (int k = 0; k < 3; k++) {
      Vector p = placement.transformPoint(toVector(mesh->verts[mesh->faces[f].v[k]]));
      Vector n = worldNormal(f, k);
      float length = n.length();
      // Written as a negated comparison so that a NaN length is skipped as well.
      if (!(length > 1e-8f)) continue;
      // One factor both normalises and scales: a normal of length 4 with a height of -2 is
      // multiplied by -0.5, which moves the point 2 units against it.
      box += p + n * (low / length);
      box += p + n * (high / length);
    }
  }
  return box;
}

MovingBox StaticTransformedMesh::getDiffBBox(const StaticTransformedMesh& end, float t0, float t1) const {
  MovingBox moving;
  moving.t0 = t0;
  moving.t1 = t1;
  const Mesh* mesh = meshInfo->mesh;
  const Mesh* endMesh = end.meshInfo->mesh;
  // The early return still carries t0 and t1, with nothing added to the boxes.
  if (singular || end.singular || !mesh) return moving;
  const Mesh* endVerts = sameTopology(mesh, endMesh) ? endMesh : mesh;
  for (int i = 0; i < mesh->numVerts; i++) {
    addMovingPoint(moving, placement.transformPoint(toVector(mesh->verts[i])),
                   end.placement.transformPoint(toVector(endVerts->verts[i])));
  }
  return moving;
}

MovingBox StaticTransformedMesh::getDiffNormalBBox(const StaticTransformedMesh& end, float t0, float t1, float low,
                                                   float high) const {
  MovingBox moving;
  moving.t0 = t0;
  moving.t1 = t1;
  const Mesh* mesh = meshInfo->mesh;
  const Mesh* endMesh = end.meshInfo->mesh;
  if (singular || end.singular || !mesh) return moving;
  const bool endHasFaces = sameTopology(mesh, endMesh);
  for (int f = 0; f < mesh->numFaces; f++) {
    for (int k = 0; k < 3; k++) {
      Vector p = placement.transformPoint(toVector(mesh->verts[mesh->faces[f].v[k]]));
      Vector n = worldNormal(f, k);
      Vector endPoint, endNormal;
      if (endHasFaces) {
        endPoint = end.placement.transformPoint(toVector(endMesh->verts[endMesh->faces[f].v[k]]));
        endNormal = end.worldNormal(f, k);
      } else {
        endPoint = end.placement.transformPoint(toVector(mesh->verts[mesh->faces[f].v[k]]));
        // When the meshes do not match, face f and corner k mean nothing in the end mesh. This
        // mesh's own normal is used instead, turned by the end's matrix to go with the point
        // above.
        endNormal = meshInfo->getVertexNormal(f, k) * end.normalMatrix;
      }
      float length = n.length();
      float endLength = endNormal.length();
      // A corner needs a direction at both ends, so one short normal drops it for the whole step.
      if (!(length > 1e-8f) || !(endLength > 1e-8f)) continue;
      // The height at either end is free: displacement may change over the step.
      for (float h0 : {low, high})
        for (float h1 : {low, high})
          addMovingPoint(moving, p + n * (h0 / length), endPoint + endNormal * (h1 / endLength));
    }
  }
  return moving;
}

Vector StaticTransformedMesh::getVertex(int i) const { return placement.transformPoint(meshInfo->getVertex(i)); }

Vector StaticTransformedMesh::getPoint(int face, const Vector& bary) const {
  return placement.transformPoint(meshInfo->getPoint(face, bary));
}

Vector StaticTransformedMesh::getVelocity(int face, const Vector& bary) const {
  Vector previous = secondTransform.transformPoint(meshInfo->getPrevPoint(face, bary));
  // At 160 ticks per frame the factor is 160 / 8 = 20, so a difference of 0.1 units gives 2 units
  // per frame.
  return (previous - getPoint(face, bary)) * (static_cast<float>(GetTicksPerFrame()) / kVelocityTicks);
}

Vector StaticTransformedMesh::getGNormal(int face) const { return meshInfo->getGNormal(face) * normalMatrix; }

Vector StaticTransformedMesh::getNormal(int face, const Vector& bary) const {
  return meshInfo->getNormal(face, bary) * normalMatrix;
}

Vector StaticTransformedMesh::getDisplacementNormal(int face, int corner, int smooth) const {
  Vector n = meshInfo->getDisplacementNormal(face, corner, smooth) * normalMatrix;
  float length = n.length();
  // The fallback keeps whatever length normalMatrix gives it, so callers cannot count on a unit
  // vector in that case.
  return length >= 1e-12f ? n / length : getGNormal(face);
}

Vector StaticTransformedMesh::getDisplacementNormal(int face, const Vector& bary, int smooth) const {
  return getDisplacementNormal(face, 0, smooth) * bary.x + getDisplacementNormal(face, 1, smooth) * bary.y +
         getDisplacementNormal(face, 2, smooth) * bary.z;
}

int StaticTransformedMesh::getUVWBases(int channel, int face, const Vector&, Vector bases[3]) const {
  Vector uvw[3];
  if (!meshInfo->getTexCoords(uvw, channel, face, 0)) return 0;
  float du1 = uvw[1].x - uvw[0].x, dv1 = uvw[1].y - uvw[0].y;
  float du2 = uvw[2].x - uvw[0].x, dv2 = uvw[2].y - uvw[0].y;
  Vector w0 = getVertex(meshInfo->getFaceVertIndex(face, 0));
  Vector e1 = getVertex(meshInfo->getFaceVertIndex(face, 1)) - w0;
  Vector e2 = getVertex(meshInfo->getFaceVertIndex(face, 2)) - w0;
  // Solves e1 = du1 U + dv1 V and e2 = du2 U + dv2 V by determinants. Edges (2,0,0) and (0,3,0)
  // with coordinate steps (1,0) and (0,1) give det = 1, U = (2,0,0) and V = (0,3,0), so the bases
  // keep the world size of one texture unit.
  double det = static_cast<double>(du1) * dv2 - static_cast<double>(du2) * dv1;
  bases[0] = tangent(e1 * dv2 - e2 * dv1, det, e1, du1, e2, du2);
  bases[1] = tangent(e2 * du1 - e1 * du2, det, e1, dv1, e2, dv2);
  bases[2] = bases[0] ^ bases[1];
  return 1;
}

void StaticTransformedMesh::getSmoothUVWBases(int channel, int face, const Vector& bary, Vector bases[3]) const {
  meshInfo->getSmoothUVWBases(channel, face, bary, bases);
  // The bases are directions, so the offset of the placement stays out; its scale remains in their
  // lengths.
  for (int k = 0; k < 3; k++) bases[k] = placement.transformVector(bases[k]);
}

void StaticTransformedMesh::getSmoothUVWBases(int channel, int face, int corner, Vector bases[3]) const {
  meshInfo->getSmoothUVWBases(channel, face, corner, bases);
  for (int k = 0; k < 3; k++) bases[k] = placement.transformVector(bases[k]);
}

Vector StaticTransformedMesh::getSmoothNormal(int face, const Vector& bary, float radius) const {
  // Has to come before the neighbour arrays are read further down.
  meshInfo->buildConnectivityInfo();
  const int vertex[3] = {meshInfo->getFaceVertIndex(face, 0), meshInfo->getFaceVertIndex(face, 1),
                         meshInfo->getFaceVertIndex(face, 2)};
  const Vector w[3] = {getVertex(vertex[0]), getVertex(vertex[1]), getVertex(vertex[2])};
  Vector p = w[0] + (w[1] - w[0]) * bary.y + (w[2] - w[0]) * bary.z;

  // The edges in the order they are tried, each with its two ends; ties keep the earlier edge.
  struct Edge {
    int index;
    int first;
    int second;
  };
  // Edge i joins corners i and (i + 1) mod 3, so the corner facing it is (i + 2) mod 3. The
  // neighbour lookup below depends on this numbering.
  static constexpr Edge kEdges[3] = {{0, 0, 1}, {2, 0, 2}, {1, 2, 1}};
  // Starting at the squared radius means only edges nearer than the radius are taken. Radius 0
  // finds none, since no square is below 0, and returns before the divisions by radius.
  double best = static_cast<double>(radius) * radius;
  const Edge* nearest = nullptr;
  for (const Edge& edge : kEdges) {
    double distance = lineDistanceSquared(p, w[edge.first], w[edge.second]);
    if (distance < best) {
      best = distance;
      nearest = &edge;
    }
  }
  Vector n = getNormal(face, bary);
  normalizeLong(n);
  if (!nearest) return n;

  // Across the edge: the neighbour's normal at this point mirrored over the edge.
  Vector across = n;
  int slot = 3 * face + nearest->index;
  int neighbour = meshInfo->faceNeighbour[slot];
  // A negative entry means no face lies across the edge; across then stays the face's own normal.
  if (neighbour >= 0) {
    int opposite = (nearest->index + 2) % 3;
    float g = bary[opposite];
    int edge = meshInfo->faceNeighbourEdge[slot];
    Vector mirrored;
    // The far corner gets weight -g, and the two edge corners are scaled by (1 + g) / (1 - g) so
    // that the sum stays 1: weights 0.2, 0.5 and 0.3 become -0.2, 0.75 and 0.45. The edge corners
    // swap places because the neighbour runs along the shared edge in the opposite direction.
    mirrored[(edge + 2) % 3] = -g;
    mirrored[(edge + 1) % 3] = (g + 1.0f) * bary[(opposite + 1) % 3] / (1.0f - g);
    mirrored[edge] = (g + 1.0f) * bary[(opposite + 2) % 3] / (1.0f - g);
    Vector m = getNormal(neighbour, mirrored);
    float length = m.length();
    if (length >= 1e-6f) m /= length;
    across = n + m;
    normalizeLong(across);
  }

  Vector direction = w[nearest->first] - w[nearest->second];
  normalizeLong(direction);
  // These are distances measured along the edge, not straight to the corner. The nearer end within
  // the radius is chosen below, and on a tie the second.
  float toFirst = std::fabs(direction * (p - w[nearest->first]));
  float toSecond = std::fabs(direction * (p - w[nearest->second]));
  int corner = -1;
  float distance = 0.0f;
  if (toFirst < std::min(radius, toSecond)) {
    corner = nearest->first;
    distance = toFirst;
  } else if (toSecond < radius) {
    corner = nearest->second;
    distance = toSecond;
  }
  if (corner >= 0) {
    Vector vertexNormal = meshInfo->vertexNormals[vertex[corner]] * normalMatrix;
    normalizeLong(vertexNormal);
    // With radius 0.5 and distance 0.1, s is 0.2: the result takes 0.2 of the edge normal and 0.8
    // of the vertex normal.
    float s = distance / radius;
    across = across * s + vertexNormal * (1.0f - s);
  }
  // The edge distance as a fraction of the radius: 0.1 within 0.4 gives 0.25. On the edge the
  // weight is 0 and only the shared normal counts; at the radius it reaches 1, so the blend ends
  // without a jump.
  float weight = static_cast<float>(std::sqrt(best / (static_cast<double>(radius) * radius)));
  Vector result = n * weight + across * (1.0f - weight);
  normalizeLong(result);
  return result;
}

int StaticTransformedMesh::intersect(KUtils::RaycastRecord& rc, int id, const KUtils::GeometryGenerator* owner) const {
  const MeshSDTree* tree = meshInfo->sdTree;
  if (singular || !tree) return 0;
  KUtils::RaycastRecord local =
      objectRay(rc, inversePlacement.transformPoint(rc.origin), inversePlacement.transformVector(rc.direction));
  if (!tree->intersect(local, id, owner)) return 0;
  // Only the hit goes back; the caller's ray and limits stay in world space.
  rc.hit = local.hit;
  return 1;
}

int StaticTransformedMesh::intersectMoving(KUtils::RaycastRecord& rc, int id, const KUtils::GeometryGenerator* owner,
                                           float f) const {
  if (!endPlacement || singular || endPlacement->singular) return 0;
  const Transform& endInverse = endPlacement->inversePlacement;
  Vector origin = inversePlacement.transformPoint(rc.origin);
  Vector direction = inversePlacement.transformVector(rc.direction);
  // The two object-space rays are blended, not the matrices: at f = 0.25 the origin lies a quarter
  // of the way from this sample's to the next one's. The record is built afterwards, because its
  // signs and inverses must belong to the blended direction.
  origin += (endInverse.transformPoint(rc.origin) - origin) * f;
  direction += (endInverse.transformVector(rc.direction) - direction) * f;
  KUtils::RaycastRecord local = objectRay(rc, origin, direction);
  int hit = 0;
  // Without a next sample the vertices stand still and only the placement moves, so the static
  // tree is enough. A mesh that has a next sample but no motion-blur tree reports no hit.
  if (!meshInfo->nextSample) {
    if (const MeshSDTree* tree = meshInfo->sdTree) hit = tree->intersect(local, id, owner);
  } else if (const MeshMBTree* tree = meshInfo->mbTree) {
    hit = tree->intersect(local, id, owner, f);
  }
  if (!hit) return 0;
  rc.hit = local.hit;
  return 1;
}
