// A mesh placed in the world: its transforms, face mapping, boxes, velocity, tangent frames,
// smooth normals and the object-space intersection through the mesh's static tree.
#include "geometry/statictransformedmesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>

#include "foundation/winthreadmanager.h"
#include "geometry/staticmeshinfo.h"
#include "geometrytestdoubles.h"
#include "host/inode.h"
#include "host/mtl.h"
#include "host/primitives.h"
#include "raycast/meshmbtree.h"
#include "raycast/meshsdtree.h"
#include "sobrane/raycastrecord.h"
#include "sobrane/testing/expectnear.h"

using KUtils::Box;
using KUtils::Matrix;
using KUtils::MovingBox;
using KUtils::Transform;
using KUtils::Vector;
using namespace geometrytest;

namespace {

void expectBox(const Box& got, const Vector& pmin, const Vector& pmax, float eps = 1e-4f) {
  expectNearVector(got.pmin, pmin, eps);
  expectNearVector(got.pmax, pmax, eps);
}

// An empty box has its minimum at 1e20 and its maximum at -1e20, so the first point added would
// replace both. The values are set and not computed, hence the tolerance of 0.
void expectEmpty(const Box& box) { expectBox(box, Vector(1e20f, 1e20f, 1e20f), Vector(-1e20f, -1e20f, -1e20f), 0.0f); }

Transform translation(float x, float y, float z) { return Transform(Matrix(1), Vector(x, y, z)); }

// The three vectors are the images of the x, y and z axes. Negative factors mirror, and a factor
// of 0 makes the transform singular.
Transform scaling(float x, float y, float z) {
  return Transform(Matrix(Vector(x, 0, 0), Vector(0, y, 0), Vector(0, 0, z)), Vector(0, 0, 0));
}

// Right-handed rotation by angle about the unit axis.
Transform rotation(const Vector& axis, float angle) {
  // Each vector below is where one axis goes. For a quarter turn about z, c = 0, s = 1 and t = 1,
  // and the first becomes (0, 1, 0): x turns to y. Products of these transforms apply from left to
  // right, so rotation * translation turns first and then moves.
  float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  const Vector& a = axis;
  return Transform(Matrix(Vector(t * a.x * a.x + c, t * a.x * a.y + s * a.z, t * a.x * a.z - s * a.y),
                          Vector(t * a.x * a.y - s * a.z, t * a.y * a.y + c, t * a.y * a.z + s * a.x),
                          Vector(t * a.x * a.z + s * a.y, t * a.y * a.z - s * a.x, t * a.z * a.z + c)),
                   Vector(0, 0, 0));
}

// A material whose listed sub-material ids ask for face mapping; a multi-material on request.
class FaceMapMtl : public Mtl {
public:
  std::vector<int> faceMappedIds;
  bool multi = true;

  void Shade(ShadeContext&) override {}
  BOOL IsMultiMtl() override { return multi; }
  ULONG Requirements(int id) override {
    // A negative id asks about the material as a whole, which needs face mapping as soon as one
    // listed id does.
    if (id < 0) return faceMappedIds.empty() ? 0 : MTLREQ_FACEMAP;
    for (int mapped : faceMappedIds)
      if (mapped == id) return MTLREQ_FACEMAP;
    // An id that is not listed still reports a requirement, so a caller that tests for nonzero
    // instead of the face-map bit would map the wrong faces.
    return MTLREQ_UV;
  }
};

// A placed mesh that owns its mesh information.
struct Placed {
  // Declared in the order they build on each other. Destruction runs backwards, so the placed mesh
  // goes first and the source mesh last.
  Mesh mesh;
  StaticMeshInfo info;
  StaticTransformedMesh placed;

  // The material comes before the two further transforms here, while init takes it between them;
  // the defaults let a test give the placement alone.
  Placed(const Mesh& source, const Transform& placement, MtlBase* mtl = nullptr,
         const Transform& second = Transform(1), const Transform& third = Transform(1))
      : mesh(source) {
    info.update(mesh);
    placed.init(placement, info, second, mtl, third);
  }
};

// The hit of a ray against a world triangle in double precision, for the brute-force search.
std::optional<double> hitDistance(const Vector& origin, const Vector& direction, const Vector& a, const Vector& b,
                                  const Vector& c) {
  // Solves origin + t * direction = a + u * e1 + v * e2 by Cramer's rule. The determinant's sign
  // is divided out, so a face is hit from either side.
  double e1[3], e2[3], s[3], d[3] = {direction.x, direction.y, direction.z};
  for (int i = 0; i < 3; i++) {
    // Widened before the subtraction, so the reference result does not inherit float rounding from
    // differences of nearby coordinates.
    e1[i] = static_cast<double>(b[i]) - a[i];
    e2[i] = static_cast<double>(c[i]) - a[i];
    s[i] = static_cast<double>(origin[i]) - a[i];
  }
  double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
  double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
  // A ray parallel to the face, or a face without area, has no single crossing point, and dividing
  // by this value would be meaningless.
  if (std::fabs(det) < 1e-14) return std::nullopt;
  double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
  double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
  double v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / det;
  // t counts multiples of the direction as given, not world units. The direction is not
  // normalised, and the record's hit distance is compared on the same scale.
  double t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
  // Points exactly on an edge or corner count as hits, and a crossing behind the origin does not.
  if (u < 0.0 || v < 0.0 || u + v > 1.0 || t < 0.0) return std::nullopt;
  return t;
}

// A fresh record: the whole ray is open, no hit has been found yet and, with skipId -1, no face is
// left out. The hit distance matters on input as well, since a farther hit does not replace a
// closer one.
KUtils::RaycastRecord rayRecord(const Vector& origin, const Vector& direction) {
  KUtils::RaycastRecord rc{};
  rc.setRay(origin, direction);
  rc.tMin = 0.0;
  rc.tMax = 1e30;
  rc.hit.distance = KUtils::kNoHitDistance;
  rc.skipId = -1;
  return rc;
}

}  // namespace

TEST(StaticTransformedMesh, PlacementInverseAndNormalMatrixKeepNormalsOutside) {
  struct Case {
    const char* name;
    Transform placement;
    int mirrored;
  };
  const Case cases[] = {
      {"identity", Transform(1), 0},
      {"turned, stretched and moved", rotation(KUtils::normalize(Vector(1, 2, 3)), 0.7f) * scaling(2, 0.5f, 3) *
                                          translation(4, -5, 6), 0},
      {"mirrored in x", scaling(-1, 1, 1), 1},
      {"mirrored, turned and moved", scaling(1, -2, 1) * rotation(Vector(0, 0, 1), 1.0f) * translation(1, 2, 3), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Placed tetra(makeTetrahedron(), c.placement);
    const StaticTransformedMesh& placed = tetra.placed;
    // A placement that mirrors turns the winding of the faces around; this flag records it, and
    // the normals have to be corrected for it.
    EXPECT_EQ(placed.mirrored, c.mirrored);
    EXPECT_EQ(placed.singular, 0);
    Vector centre(0, 0, 0);
    // The average of the four corners lies strictly inside the solid, which makes it a fixed point
    // to judge "outward" from under any placement that is not flat.
    for (int i = 0; i < 4; i++) centre += placed.getVertex(i) * 0.25f;
    const Vector middle(1.0f / 3, 1.0f / 3, 1.0f / 3);
    for (int f = 0; f < 4; f++) {
      Vector p = placed.getPoint(f, middle);
      // Going back through the inverse has to land on the same point that the object-space face
      // gives for the same weights.
      expectNearVector(placed.inversePlacement.transformPoint(p), tetra.info.getPoint(f, middle));
      // The world normal is perpendicular to the placed face and points away from the centre.
      Vector n = placed.getGNormal(f);
      Vector w0 = placed.getVertex(tetra.info.getFaceVertIndex(f, 0));
      Vector e1 = placed.getVertex(tetra.info.getFaceVertIndex(f, 1)) - w0;
      Vector e2 = placed.getVertex(tetra.info.getFaceVertIndex(f, 2)) - w0;
      // The product of two vectors is their dot product. Stretching would tilt a normal that was
      // carried over like a direction, and this check would then fail.
      EXPECT_NEAR(KUtils::normalize(n) * KUtils::normalize(e1), 0.0f, 1e-5f);
      EXPECT_NEAR(KUtils::normalize(n) * KUtils::normalize(e2), 0.0f, 1e-5f);
      // A positive product means the normal leaves the solid. It would turn negative for the
      // mirrored cases if the sign were not corrected.
      EXPECT_GT(n * (p - centre), 0.0f);
    }
  }

  // Normals are carried by the cofactors of the placement. For (-1, 1, 1) these are (1, -1, -1),
  // and with the mirror's sign turned they become (-1, 1, 1): x flips and z keeps pointing the
  // same way.
  Placed mirrored(makeTriangle(), scaling(-1, 1, 1));
  expectNearVector(Vector(1, 0, 0) * mirrored.placed.normalMatrix, Vector(-1, 0, 0));
  expectNearVector(Vector(0, 0, 1) * mirrored.placed.normalMatrix, Vector(0, 0, 1));
}

TEST(StaticTransformedMesh, TheAuxiliarySpaceIsReachedFromWorldSpace) {
  const Transform placement = rotation(Vector(0, 1, 0), 0.5f) * translation(1, 2, 3);
  const Transform third = scaling(2, 2, 2) * translation(0, 0, -1);
  // The third transform leads from object space to the auxiliary space, so from the world the path
  // is the inverse placement first and the third transform after it. The object origin, for
  // instance, has to arrive at (0, 0, -1).
  Placed tetra(makeTetrahedron(), placement, nullptr, Transform(1), third);
  for (int i = 0; i < 4; i++)
    expectNearVector(tetra.placed.auxTransform.transformPoint(tetra.placed.getVertex(i)),
                 third.transformPoint(tetra.info.getVertex(i)));
}

TEST(StaticTransformedMesh, FaceMappingFollowsTheMaterialAndItsSubMaterialIds) {
  // The tetrahedron's faces carry material ids 0 to 3; no map channel has data.
  Mesh mesh = makeTetrahedron();
  for (int f = 0; f < 4; f++) mesh.faces[f].setMatID(static_cast<MtlID>(f));
  FaceMapMtl multi;
  multi.faceMappedIds = {1, 3};
  FaceMapMtl single;
  single.faceMappedIds = {0};
  single.multi = false;
  // A multi-material is asked once per id, which gives a count of 4 for ids 0 to 3. For a single
  // material the face ids do not matter: its list names only 0, yet all four faces are mapped and
  // the count stays 0.
  struct Case {
    const char* name;
    MtlBase* mtl;
    int faceMapCount;
    int mapped[4];
  };
  const Case cases[] = {
      {"no material", nullptr, 0, {0, 0, 0, 0}},
      {"multi-material", &multi, 4, {0, 1, 0, 1}},
      {"one material", &single, 0, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Placed tetra(mesh, Transform(1), c.mtl);
    EXPECT_EQ(tetra.placed.faceMapCount, c.faceMapCount);
    for (int f = 0; f < 4; f++) {
      Vector uvw[3];
      // The mesh has no data in channel 5, so a return of 1 can come only from face mapping.
      EXPECT_EQ(tetra.placed.getTexCoords(uvw, 5, f), c.mapped[f]) << "face " << f;
    }
  }
}

TEST(StaticTransformedMesh, TheWorldBoxHoldsThePlacedCornersOfTheLocalBox) {
  const float r = std::sqrt(0.5f);
  // The box is built from the placed corners of the local box and not from the vertices, so it may
  // be larger than the mesh. Corner (1, 1, 0) turns by 45 degrees to (0, 2r, 0), about 1.414 up,
  // and then moves to x = 5.
  Placed turned(makeTetrahedron(), rotation(Vector(0, 0, 1), 3.14159265f / 4) * translation(5, 0, 0));
  expectBox(turned.placed.getBBox(), Vector(5 - r, 0, 0), Vector(5 + r, 2 * r, 1));
  // A mesh without vertices must yield the empty box and not a point at the origin.
  Placed empty(Mesh(), Transform(1));
  expectEmpty(empty.placed.getBBox());
}

TEST(StaticTransformedMesh, TheNormalBoxMovesEveryCornerAlongItsUnitWorldNormal) {
  // The triangle faces +z; scaled by 2 its world normals are still unit long.
  Placed triangle(makeTriangle(), scaling(2, 2, 2) * translation(0, 0, 1));
  // With both heights 0 nothing is displaced, and the result is the plain box of the placed
  // corners.
  expectBox(triangle.placed.getNormalBBox(0.0f, 0.0f), Vector(0, 0, 1), Vector(2, 2, 1));
  // Heights are world units: from z = 1 the corners go to 1 - 1 = 0 and 1 + 2 = 3. Normals scaled
  // with the placement would have given -1 and 5.
  expectBox(triangle.placed.getNormalBBox(-1.0f, 2.0f), Vector(0, 0, 0), Vector(2, 2, 3));
  // Corners whose normal vanishes add nothing.
  Mesh flatless = makeTriangle();
  flatless.SpecifyNormals();
  MeshNormalSpec* spec = flatless.GetSpecifiedNormals();
  spec->SetNumNormals(1);
  spec->SetNumFaces(1);
  // The flags declare the one normal built and computed, so it is taken as it stands instead of
  // being worked out from the face.
  spec->SetFlag(MESH_NORMAL_NORMALS_BUILT | MESH_NORMAL_NORMALS_COMPUTED);
  Placed zeroNormals(flatless, Transform(1));
  expectEmpty(zeroNormals.placed.getNormalBBox(-1.0f, 1.0f));
}

TEST(StaticTransformedMesh, MovingBoxesExtrapolateToTimeZeroWithVelocityPerUnitTime) {
  Placed start(makeTetrahedron(), Transform(1));
  struct Case {
    const char* name;
    Mesh endMesh;
    Transform endPlacement;
    float t0, t1;
    Vector positionMin, positionMax, velocityMin, velocityMax;
  };
  // box[0] holds positions carried back to time 0 and box[1] the velocities. Moving 3 in the 0.5
  // between 0.25 and 0.75 is a velocity of 6, so x starts at 0 - 6 * 0.25 = -1.5 and ends at 1 -
  // 1.5 = -0.5. With equal times there is no interval to divide by, and the start box stays with
  // zero velocity.
  const Case cases[] = {
      {"standing", makeTetrahedron(), Transform(1), 0.25f, 0.75f, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}},
      {"moving along x", makeTetrahedron(), translation(3, 0, 0), 0.25f, 0.75f, {-1.5f, 0, 0}, {-0.5f, 1, 1},
       {6, 0, 0}, {6, 0, 0}},
      // The end sample has another vertex count: this mesh's vertices move with the placement.
      {"changed topology", makeTriangle(), translation(0, 0, 1), 0.0f, 1.0f, {0, 0, 0}, {1, 1, 1}, {0, 0, 1},
       {0, 0, 1}},
      {"no time between the placements", makeTetrahedron(), translation(3, 0, 0), 0.5f, 0.5f, {0, 0, 0}, {1, 1, 1},
       {0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Placed end(c.endMesh, c.endPlacement);
    MovingBox moving = start.placed.getDiffBBox(end.placed, c.t0, c.t1);
    // The times come back as passed in, also when they are equal.
    EXPECT_EQ(moving.t0, c.t0);
    EXPECT_EQ(moving.t1, c.t1);
    expectBox(moving.box[0], c.positionMin, c.positionMax);
    expectBox(moving.box[1], c.velocityMin, c.velocityMax);
    // Displaced by nothing, the normal box moves the same points.
    MovingBox displaced = start.placed.getDiffNormalBBox(end.placed, c.t0, c.t1, 0.0f, 0.0f);
    expectBox(displaced.box[0], c.positionMin, c.positionMax);
    expectBox(displaced.box[1], c.velocityMin, c.velocityMax);
  }

  Placed flat(makeTriangle(), Transform(1));
  Placed lifted(makeTriangle(), translation(0, 0, 2));
  // Positions at time 0 span z = -1 to 1. In the 2 time units the lift adds 2 while the height may
  // change by -2 to 2, so the velocity runs from (2 - 2) / 2 = 0 to (2 + 2) / 2 = 2.
  MovingBox displaced = flat.placed.getDiffNormalBBox(lifted.placed, 0.0f, 2.0f, -1.0f, 1.0f);
  expectBox(displaced.box[0], Vector(0, 0, -1), Vector(1, 1, 1));
  // Lifted by 2 over 2 time units, with the height free to go from -1 to 1 or back.
  expectBox(displaced.box[1], Vector(0, 0, 0), Vector(0, 0, 2));
}

TEST(StaticTransformedMesh, ASingularPlacementHitsNothingAndHasEmptyBoxes) {
  Mesh mesh = makeTetrahedron();
  StaticMeshInfo info;
  info.update(mesh);
  // The tree is built, so the miss below comes from the placement and not from a mesh that cannot
  // be searched.
  info.buildSDTree(nullptr);
  StaticTransformedMesh flattened;
  // A factor of 0 along z flattens the mesh and leaves no inverse to bring a ray into object
  // space.
  flattened.init(scaling(1, 1, 0), info, Transform(1), nullptr, Transform(1));
  EXPECT_EQ(flattened.singular, 1);
  KUtils::RaycastRecord rc = rayRecord(Vector(0.2f, 0.2f, 5.0f), Vector(0, 0, -1));
  // Kept to show that a refused ray leaves the record as it was; a changed distance or limit would
  // cut off hits on other meshes.
  const KUtils::RaycastRecord before = rc;
  EXPECT_EQ(flattened.intersect(rc, 1, nullptr), 0);
  EXPECT_EQ(rc.hit.distance, before.hit.distance);
  EXPECT_EQ(rc.tMax, before.tMax);
  expectEmpty(flattened.getBBox());
  expectEmpty(flattened.getNormalBBox(-1.0f, 1.0f));
  StaticTransformedMesh regular;
  regular.init(Transform(1), info, Transform(1), nullptr, Transform(1));
  // One singular end is enough to empty a moving box, whichever of the two meshes it is on.
  for (const MovingBox& moving :
       {flattened.getDiffBBox(regular, 0.0f, 1.0f), regular.getDiffBBox(flattened, 0.0f, 1.0f),
        flattened.getDiffNormalBBox(regular, 0.0f, 1.0f, 0.0f, 1.0f)}) {
    expectEmpty(moving.box[0]);
    expectEmpty(moving.box[1]);
  }
}

TEST(StaticTransformedMesh, VelocityIsWorldUnitsPerFrameFromPositionsEightTicksApart) {
  // The moving object runs 1 unit along x in 8 ticks: 20 units per frame of 160 ticks.
  struct Case {
    const char* name;
    std::vector<int> channels;
    Transform second;
    Vector velocity;
  };
  // The second transform is the placement 8 ticks later. Its shift of 2 along y becomes 2 * 20 =
  // 40 and adds to the mesh's own 20 along x. Without a velocity channel the moving object still
  // gives zero.
  const Case cases[] = {
      {"velocity rendered", {9199}, Transform(1), {20, 0, 0}},
      {"the object moved too", {9199}, translation(0, 2, 0), {20, 40, 0}},
      {"no velocity channel", {}, Transform(1), {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* obj = new MovingObject(makeTriangle());
    INode node("moving");
    node.SetObjectRef(obj);
    TestDriver driver(c.channels);
    StaticMeshInfo info;
    // The object is sampled through the node at time 160, and the core tells the update whether a
    // velocity channel wants the later positions too.
    info.update(&node, obj, 160, driver.core(), 0);
    StaticTransformedMesh placed;
    placed.init(Transform(1), info, c.second, nullptr, Transform(1));
    expectNearVector(placed.getVelocity(0, Vector(0.2f, 0.3f, 0.5f)), c.velocity);
  }
}

TEST(StaticTransformedMesh, TangentFramesFollowTheMappingInWorldSpace) {
  // Channel 1 grows u by 0.5 per object x and v by 0.25 per object y; the placement doubles x:
  // u grows along (4,0,0) and v along (0,4,0) in world space.
  Placed grid(makeGrid(2, 0.5f, 0.25f), scaling(2, 1, 1) * translation(1, 1, 1));
  Vector bases[3];
  // The bases say how far the point moves per unit of u and v: 1 / 0.5 = 2 object units doubled to
  // 4, and 1 / 0.25 = 4. The third is the cross product of the two, 4 * 4 = 16, and is not
  // normalised.
  ASSERT_EQ(grid.placed.getUVWBases(1, 3, Vector(0.2f, 0.3f, 0.5f), bases), 1);
  expectNearVector(bases[0], Vector(4, 0, 0));
  expectNearVector(bases[1], Vector(0, 4, 0));
  expectNearVector(bases[2], Vector(0, 0, 16));
  // Channel 2 has no map data, which the return value 0 reports.
  EXPECT_EQ(grid.placed.getUVWBases(2, 3, Vector(0.2f, 0.3f, 0.5f), bases), 0);
  // The smooth variant fills in the two mapping directions and sets the third to zero, overwriting
  // the 16 left in the array by the call before.
  grid.placed.getSmoothUVWBases(1, 3, Vector(0.2f, 0.3f, 0.5f), bases);
  expectNearVector(bases[0], Vector(4, 0, 0));
  expectNearVector(bases[1], Vector(0, 4, 0));
  expectNearVector(bases[2], Vector(0, 0, 0));
  // This overload takes a corner number in place of weights and has to agree with the blended
  // result on a flat grid.
  grid.placed.getSmoothUVWBases(1, 3, 1, bases);
  expectNearVector(bases[0], Vector(4, 0, 0));
  expectNearVector(bases[1], Vector(0, 4, 0));

  // A face whose map vertices coincide has no directions.
  Mesh collapsed = makeGrid(1, 0.5f, 0.25f);
  for (int i = 0; i < collapsed.getNumMapVerts(1); i++) collapsed.mapVerts(1)[i] = UVVert(0.5f, 0.5f, 0.0f);
  Placed still(collapsed, Transform(1));
  // The channel itself exists, so the answer is still 1. A caller therefore has to expect zero
  // vectors and not rely on the return value alone.
  ASSERT_EQ(still.placed.getUVWBases(1, 0, Vector(0.2f, 0.3f, 0.5f), bases), 1);
  for (int k = 0; k < 3; k++) expectNearVector(bases[k], Vector(0, 0, 0));
}

TEST(StaticTransformedMesh, SmoothNormalsBlendAcrossEdgesAndTowardsCorners) {
  // A crease along the y axis: face 0 lies in z = 0 facing +z, face 1 tilts down to (1,0,-1)
  // facing (1,0,1)/sqrt 2. Each face is its own smoothing group.
  Mesh mesh = makeMesh({0, 0, 0, 0, 1, 0, -1, 0, 0, 1, 0, -1}, {0, 1, 2, 1, 0, 3});
  mesh.faces[1].setSmGroup(2);
  // The shift along x must have no effect, since normals do not depend on where the mesh stands.
  Placed crease(mesh, translation(3, 0, 0));
  const Vector up(0, 0, 1);
  const Vector tilted = KUtils::normalize(Vector(1, 0, 1));
  const Vector bisector = KUtils::normalize(up + tilted);
  // The vertex normals weigh the faces by area: (0,0,1) and (1,0,1).
  const Vector atVertex = KUtils::normalize(Vector(1, 0, 2));
  struct Case {
    const char* name;
    Vector bary;
    float radius;
    Vector normal;
  };
  // The radius is measured in barycentric weights. A point at weight 0.1 from the crease with
  // radius 0.2 is half way, so up and bisector count equally. At weight 0.05 from vertex 0 along
  // the crease, 0.05 / 0.2 = 0.25 of the bisector remains and 0.75 comes from the vertex normal. A
  // border edge has no neighbour to blend with.
  const Case cases[] = {
      {"radius 0", {0.45f, 0.5f, 0.05f}, 0.0f, up},
      {"on the crease, away from its ends", {0.5f, 0.5f, 0.0f}, 0.4f, bisector},
      {"on the border, away from its ends", {0.45f, 0.05f, 0.5f}, 0.2f, up},
      {"on the crease near vertex 0", {0.95f, 0.05f, 0.0f}, 0.2f,
       KUtils::normalize(bisector * 0.25f + atVertex * 0.75f)},
      {"half the radius from the crease", {0.6f, 0.3f, 0.1f}, 0.2f,
       KUtils::normalize(up * 0.5f + bisector * 0.5f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectNearVector(crease.placed.getSmoothNormal(0, c.bary, c.radius), c.normal);
  }
}

TEST(StaticTransformedMesh, DisplacementNormalsAreUnitWorldNormals) {
  // Flat faces: each corner normal is its face's normal.
  Mesh flat = makeTetrahedron();
  // Smoothing group 0 joins a face to no neighbour, so its corners keep the face's own normal.
  for (int f = 0; f < 4; f++) flat.faces[f].setSmGroup(0);
  // Stretches and mirrors at once: the normals have to be brought back to unit length and still
  // point to the outer side.
  Placed mirrored(flat, scaling(-2, 1, 1));
  for (int f = 0; f < 4; f++) {
    Vector n = mirrored.placed.getDisplacementNormal(f, 0, 0);
    EXPECT_NEAR(n.length(), 1.0f, 1e-5f);
    expectNearVector(n, KUtils::normalize(mirrored.placed.getGNormal(f)));
  }
  // A corner without a usable normal takes the face's geometric normal as it is.
  Mesh mesh = makeTriangle();
  mesh.SpecifyNormals();
  MeshNormalSpec* spec = mesh.GetSpecifiedNormals();
  spec->SetNumNormals(1);
  spec->SetNumFaces(1);
  spec->SetFlag(MESH_NORMAL_NORMALS_BUILT | MESH_NORMAL_NORMALS_COMPUTED);
  Placed zero(mesh, scaling(3, 3, 3));
  // The face's normal keeps its length: edges of 3 and 3 give a cross product of 9. Unlike the
  // results above it is not of unit length. The overload that takes weights falls back in the same
  // way.
  expectNearVector(zero.placed.getDisplacementNormal(0, 1, 0), Vector(0, 0, 9));
  expectNearVector(zero.placed.getDisplacementNormal(0, Vector(0.5f, 0.5f, 0.0f), 0), Vector(0, 0, 9));
}

TEST(StaticTransformedMesh, CompileHandsThePlacedFacesToTheCore) {
  Placed tetra(makeTetrahedron(), translation(0, 0, 10));
  TestCore core;
  // Takes ids 1 and 2 away first, so the mesh's first face has to start at 3 and a fixed starting
  // id would be noticed.
  core.rayServer.reserveIds(2);
  tetra.placed.compileGeometry(&core, nullptr);
  EXPECT_EQ(tetra.placed.firstFaceId, 3);
  std::vector<const StaticTriangle*> added = core.triangles();
  ASSERT_EQ(added.size(), 4u);
  // The last corner of the last face is (0, 0, 1) in object space, so 11 shows that the faces
  // arrive placed and in their order.
  expectNearVector(added[3]->p[2], Vector(0, 0, 11));
}

TEST(StaticTransformedMeshIntersect, AgreesWithABruteForceSearchOfThePlacedFaces) {
  struct Case {
    const char* name;
    Transform placement;
    bool threaded;
  };
  const Case cases[] = {
      {"turned, stretched and moved", rotation(KUtils::normalize(Vector(1, -1, 2)), 0.9f) * scaling(3, 1, 0.5f) *
                                          translation(2, -1, 4), false},
      {"mirrored, built on the thread pool", scaling(-1, 2, 1) * translation(0, 3, 0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TriObject* sphere = CreateSphereObject(2.0f, 48);
    // The mesh is copied out first, because DeleteThis takes the object and its mesh with it.
    Mesh mesh = sphere->mesh;
    sphere->DeleteThis();
    StaticMeshInfo info;
    info.update(mesh);
    // The pool serves the building of the tree alone and is gone before the first ray. The tree it
    // leaves has to answer like one built without threads.
    KUtils::ThreadManager* threads = c.threaded ? newThreadManager() : nullptr;
    info.buildSDTree(threads);
    if (threads) deleteThreadManager(threads);
    StaticTransformedMesh placed;
    placed.init(c.placement, info, Transform(1), nullptr, Transform(1));

    // A fixed seed gives the same rays on each run, so a failing ray number can be looked up
    // again.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> spread(-1.0f, 1.0f);
    Vector centre = placed.getBBox().pmin * 0.5f + placed.getBBox().pmax * 0.5f;
    int hits = 0;
    for (int ray = 0; ray < 2000; ray++) {
      // Origins spread up to 12 units from the centre per axis and targets up to 3, so the rays
      // include misses, hits from outside and starts inside the sphere.
      Vector origin = centre + Vector(spread(random), spread(random), spread(random)) * 12.0f;
      Vector target = centre + Vector(spread(random), spread(random), spread(random)) * 3.0f;
      Vector direction = target - origin;
      std::optional<double> nearest;
      // Tries each face in world space without a tree and keeps the nearest. intersect goes the
      // other way, bringing the ray into object space, so the two share little beyond the mesh.
      for (int f = 0; f < mesh.numFaces; f++) {
        std::optional<double> t = hitDistance(origin, direction, placed.getVertex(info.getFaceVertIndex(f, 0)),
                                              placed.getVertex(info.getFaceVertIndex(f, 1)),
                                              placed.getVertex(info.getFaceVertIndex(f, 2)));
        if (t && (!nearest || *t < *nearest)) nearest = t;
      }
      KUtils::RaycastRecord rc = rayRecord(origin, direction);
      int hit = placed.intersect(rc, 9, nullptr);
      ASSERT_EQ(hit != 0, nearest.has_value()) << "ray " << ray;
      if (!hit) continue;
      hits++;
      // The tolerance grows with the distance, as float rounding in the placed vertices does.
      EXPECT_NEAR(rc.hit.distance, *nearest, 1e-4 * *nearest) << "ray " << ray;
      Vector bary(rc.hit.bary[0], rc.hit.bary[1], rc.hit.bary[2]);
      // The weights found in object space must give the same point on the placed face as walking
      // along the world ray.
      expectNearVector(placed.getPoint(rc.hit.faceIndex, bary),
                   origin + direction * static_cast<float>(rc.hit.distance), 1e-3f);
      // The hit id joins the primitive's id in the upper bits with the face number: for id 9 and
      // face 5 it is 9 * 65536 + 5 = 589829.
      EXPECT_EQ(rc.hit.id, (9 << 16) ^ rc.hit.faceIndex);
    }
    // Guards against an agreement that rests on misses: with hardly any hits the distance checks
    // above would not have run.
    EXPECT_GT(hits, 500);
  }
}

TEST(StaticTransformedMeshIntersect, HonoursTheRaysSegmentItsClosestHitAndItsSkippedFace) {
  // Two parallel triangles across the ray at z = 1 and z = 3 (object space), doubled in z.
  Mesh mesh = makeMesh({-1, -1, 1, 3, -1, 1, -1, 3, 1, -1, -1, 3, 3, -1, 3, -1, 3, 3}, {0, 1, 2, 3, 4, 5});
  StaticMeshInfo info;
  info.update(mesh);
  info.buildSDTree(nullptr);
  StaticTransformedMesh placed;
  // Doubling z puts the faces at 2 and 6. The ray's direction keeps length 1 in the world, so
  // these are the distances expected, not the 1 and 3 of object space.
  placed.init(scaling(1, 1, 2), info, Transform(1), nullptr, Transform(1));
  struct Case {
    const char* name;
    double tMin, tMax, closest;
    int skipFace;
    int face;  // -1: no hit
    double distance;
    bool otherOwner = false;  // the skip names another primitive's owner
  };
  // The segment limits and the earlier hit are world distances too: a start of 3 passes the face
  // at 2, while an end of 1.5 or an earlier hit at 1 leaves nothing to find.
  const Case cases[] = {
      {"nearest first", 0.0, 1e30, KUtils::kNoHitDistance, -1, 0, 2.0},
      {"segment starts past the first", 3.0, 1e30, KUtils::kNoHitDistance, -1, 1, 6.0},
      {"segment ends before the first", 0.0, 1.5, KUtils::kNoHitDistance, -1, -1, 0.0},
      {"an earlier hit is closer", 0.0, 1e30, 1.0, -1, -1, 0.0},
      {"the first face is skipped", 0.0, 1e30, KUtils::kNoHitDistance, 0, 1, 6.0},
      {"another owner's face of that id is not skipped", 0.0, 1e30, KUtils::kNoHitDistance, 0, 0, 2.0, true},
  };
  struct Owner : KUtils::GeometryGenerator {};
  Owner owner, otherOwner;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KUtils::RaycastRecord rc = rayRecord(Vector(0, 0, 0), Vector(0, 0, 1));
    rc.tMin = c.tMin;
    rc.tMax = c.tMax;
    rc.hit.distance = c.closest;
    // Built like a hit id, from primitive 4 and the face number: face 0 gives 262144. It counts
    // only together with the owner, so the same id under another owner skips nothing.
    rc.skipId = c.skipFace < 0 ? -1 : (4 << 16) ^ c.skipFace;
    rc.skipOwner = c.otherOwner ? &otherOwner : &owner;
    int hit = placed.intersect(rc, 4, &owner);
    EXPECT_EQ(hit, c.face >= 0 ? 1 : 0);
    if (c.face < 0) {
      // A miss must leave the closest distance as it came in, or an earlier hit would be lost.
      EXPECT_EQ(rc.hit.distance, c.closest);
      continue;
    }
    EXPECT_EQ(rc.hit.faceIndex, c.face);
    EXPECT_NEAR(rc.hit.distance, c.distance, 1e-9);
    // The ray meets the face at (0, 0). From corner (-1, -1) with edges of length 4 that is a
    // quarter along each edge, leaving 0.5 for the first corner.
    EXPECT_NEAR(rc.hit.bary[0], 0.5f, 1e-6f);
    EXPECT_NEAR(rc.hit.bary[1], 0.25f, 1e-6f);
    EXPECT_NEAR(rc.hit.bary[2], 0.25f, 1e-6f);
  }
}

TEST(StaticTransformedMeshIntersectMoving, AgreesWithTheFacesAndTheRayBlendedToTheFraction) {
  // A sphere that swells and shifts from one sample to the next under a placement that turns and
  // moves: at fraction f the ray meets, in object space, the faces blended by f, along the ray
  // blended by f between the two inverse placements.
  TriObject* sphere = CreateSphereObject(2.0f, 32);
  Mesh start = sphere->mesh;
  sphere->DeleteThis();
  // Starting from a copy keeps the faces and the vertex count equal, which blending vertex by
  // vertex between the two samples needs.
  Mesh end = start;
  for (int i = 0; i < end.numVerts; i++)
    end.verts[i] = Point3(end.verts[i].x * 1.3f + 0.5f, end.verts[i].y * 0.8f, end.verts[i].z + 0.02f * (i % 7));
  StaticMeshInfo info, next;
  info.update(start);
  next.update(end);
  // Linked before the tree is built, since the moving tree has to enclose the faces at both
  // samples.
  info.nextSample = &next;
  KUtils::ThreadManager* threads = newThreadManager();
  info.buildMBTree(threads);
  deleteThreadManager(threads);
  ASSERT_NE(info.mbTree, nullptr);
  StaticTransformedMesh placed, nextPlaced;
  placed.init(translation(1, 0, 0), info, Transform(1), nullptr, Transform(1));
  nextPlaced.init(rotation(Vector(0, 0, 1), 0.3f) * translation(2, 1, 0), next, Transform(1), nullptr, Transform(1));
  // Held as a pointer, so the later placement has to stay alive while rays are traced through this
  // one.
  placed.endPlacement = &nextPlaced;

  std::mt19937 random(17);
  std::uniform_real_distribution<float> spread(-1.0f, 1.0f);
  std::uniform_real_distribution<float> fraction(0.0f, 1.0f);
  int hits = 0;
  for (int ray = 0; ray < 1500; ray++) {
    // Each tenth ray takes a fixed fraction so that the exact ends are covered: ray 0 gets 0, ray
    // 10 gets 0.5 and ray 20 gets 1.
    float f = ray % 10 == 0 ? static_cast<float>(ray % 3) * 0.5f : fraction(random);
    Vector origin = Vector(spread(random), spread(random), spread(random)) * 10.0f;
    Vector direction = Vector(spread(random), spread(random), spread(random)) * 2.0f - origin;
    Vector o0 = placed.inversePlacement.transformPoint(origin);
    Vector d0 = placed.inversePlacement.transformVector(direction);
    // The ray is carried into object space by both inverses and the two results are blended, which
    // differs from inverting a blended placement once the mesh turns. Origin and direction are
    // blended alike, so a distance along the object ray is also one along the world ray.
    Vector objectOrigin = o0 + (nextPlaced.inversePlacement.transformPoint(origin) - o0) * f;
    Vector objectDirection = d0 + (nextPlaced.inversePlacement.transformVector(direction) - d0) * f;
    std::optional<double> nearest;
    for (int face = 0; face < start.numFaces; face++) {
      Vector corners[3];
      for (int k = 0; k < 3; k++) {
        Vector a = info.getVertex(info.getFaceVertIndex(face, k));
        // Corners move in a straight line between the samples: f = 0 gives this sample and f = 1
        // the next.
        corners[k] = a + (next.getVertex(info.getFaceVertIndex(face, k)) - a) * f;
      }
      std::optional<double> t = hitDistance(objectOrigin, objectDirection, corners[0], corners[1], corners[2]);
      if (t && (!nearest || *t < *nearest)) nearest = t;
    }
    KUtils::RaycastRecord rc = rayRecord(origin, direction);
    int hit = placed.intersectMoving(rc, 5, nullptr, f);
    ASSERT_EQ(hit != 0, nearest.has_value()) << "ray " << ray << " at " << f;
    if (!hit) continue;
    hits++;
    EXPECT_NEAR(rc.hit.distance, *nearest, 1e-4 * *nearest) << "ray " << ray;
    EXPECT_EQ(rc.hit.id, (5 << 16) ^ rc.hit.faceIndex);
  }
  EXPECT_GT(hits, 300);
}

TEST(StaticTransformedMeshIntersectMoving, EdgeCasesOfTheFractionThePlacementsAndTheSamples) {
  // A triangle across the z axis at z = 2 that moves to z = 4 in the next sample.
  Mesh near = makeMesh({-1, -1, 2, 3, -1, 2, -1, 3, 2}, {0, 1, 2});
  Mesh far = makeMesh({-1, -1, 4, 3, -1, 4, -1, 3, 4}, {0, 1, 2});
  Mesh fewer = makeMesh({-1, -1, 4, 3, -1, 4}, {});
  // At fraction f the face stands at z = 2 + 2 * f, so 0.5 gives 3 and 1 gives 4. Fractions just
  // outside 0 to 1 give no hit instead of being carried on past the samples.
  struct Case {
    const char* name;
    const Mesh* nextMesh;  // null: no next sample
    bool endPlaced;
    float f;
    double distance;  // 0: no hit
  } cases[] = {
      {"half way", &far, true, 0.5f, 3.0},
      {"at the next sample", &far, true, 1.0f, 4.0},
      {"before this sample", &far, true, -0.01f, 0.0},
      {"after the next sample", &far, true, 1.01f, 0.0},
      {"no end placement", &far, false, 0.5f, 0.0},
      // Without a next sample the static tree answers along the blended ray.
      {"no next sample", nullptr, true, 0.5f, 2.0},
      // A next mesh of other counts is never indexed: the faces stand still.
      {"a next mesh of other counts", &fewer, true, 0.5f, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StaticMeshInfo info, next;
    Mesh mesh = near;
    info.update(mesh);
    // Without a next sample a copy of the first mesh still feeds the end placement, but it is not
    // linked to the mesh information.
    Mesh nextMesh = c.nextMesh ? *c.nextMesh : near;
    next.update(nextMesh);
    if (c.nextMesh) info.nextSample = &next;
    // Called in each case, also with no next sample or one of other counts, so the build has to
    // cope with both.
    info.buildMBTree(nullptr);
    StaticTransformedMesh placed, nextPlaced;
    placed.init(Transform(1), info, Transform(1), nullptr, Transform(1));
    nextPlaced.init(Transform(1), next, Transform(1), nullptr, Transform(1));
    if (c.endPlaced) placed.endPlacement = &nextPlaced;
    KUtils::RaycastRecord rc = rayRecord(Vector(0, 0, 0), Vector(0, 0, 1));
    int hit = placed.intersectMoving(rc, 3, nullptr, c.f);
    EXPECT_EQ(hit, c.distance > 0.0 ? 1 : 0);
    if (c.distance > 0.0) {
      EXPECT_NEAR(rc.hit.distance, c.distance, 1e-9);
      EXPECT_EQ(rc.hit.faceIndex, 0);
    } else {
      EXPECT_EQ(rc.hit.distance, KUtils::kNoHitDistance);
    }
  }
}
