// Particle-flow meshes: assembly of the particles' shapes into one mesh in the node's object
// space, with material indices, texture coordinates and motion-blur velocities.
#include "geometry/particlemesh.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <numbers>

#include "geometrytestdoubles.h"
#include "host/inode.h"
#include "particletestdoubles.h"
#include "sobrane/testing/expectnear.h"

using KUtils::Vector;
using namespace geometrytest;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

void expectPoint(const Point3& got, const Point3& want) { expectNearVector(Vector(got.x, got.y, got.z), Vector(want.x, want.y, want.z)); }

// A node whose object transform scales by 2, then moves up by 5.
struct ScaledNode {
  INode node{"particles"};
  ScaledNode() {
    Matrix3 tm = ScaleMatrix(Point3(2.0f, 2.0f, 2.0f));
    // The move follows the scale, so object point p lies at 2p + (0, 0, 5) in the world. The way
    // back takes off the 5 before halving: world (10, 2, 0) gives (5, 1, -2.5).
    tm.Translate(Point3(0.0f, 0.0f, 5.0f));
    node.SetNodeTM(0, tm);
  }
};

// The unit right triangle with texture vertices and texture faces as given.
Mesh texturedTriangle(int numTVerts, bool textureFaces, int firstIndex = 0) {
  Mesh mesh = makeTriangle();
  mesh.setNumTVerts(numTVerts);
  // Each texture vertex carries its index in x, 0.1 for index 0 and 0.3 for index 2, so an
  // expected value tells which source vertex was copied.
  for (int i = 0; i < numTVerts; i++) mesh.tVerts[i] = Point3(0.1f * (i + 1), 0.0f, 0.0f);
  if (textureFaces) {
    // The face names three consecutive texture vertices from firstIndex on. With firstIndex 1 and
    // three vertices it names 1, 2 and 3, one past the end.
    mesh.setNumTVFaces(1);
    mesh.tvFace[0].setTVerts(firstIndex, firstIndex + 1, firstIndex + 2);
  }
  return mesh;
}

struct Assembly {
  std::unique_ptr<Mesh> mesh;
  std::vector<Vector> velocities;
};

// The mesh passes into the unique_ptr, so a null result can be tested and a real one is freed with
// the Assembly. A null core means no motion-blur settings and no log.
Assembly assemble(ScriptedParticles& particles, INode& node, KUtils::KeloCore* core, int t = 0) {
  Assembly out;
  out.mesh.reset(assembleParticleMesh(particles, &node, t, core, out.velocities));
  return out;
}

}  // namespace

TEST(ParticleMesh, EachShapedParticleAddsItsFacesAndVerticesAtTheRunningBase) {
  Mesh triangle = makeTriangle();
  struct Case {
    const char* name;
    std::vector<Mesh*> shapes;
  };
  const Case cases[] = {{"two particles", {&triangle, &triangle}},
                        {"a particle without shape between", {&triangle, nullptr, &triangle}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedParticles particles;
    particles.setShapes(c.shapes);
    // The position list covers shapeless particles as well, since channels are indexed by particle
    // and not by shape.
    particles.positions.values.assign(c.shapes.size(), Point3(0.0f, 0.0f, 0.0f));
    particles.positions.values.back() = Point3(5.0f, 0.0f, 0.0f);
    INode node("particles");
    Assembly a = assemble(particles, node, nullptr);
    ASSERT_NE(a.mesh, nullptr);
    ASSERT_EQ(a.mesh->numFaces, 2);
    ASSERT_EQ(a.mesh->numVerts, 6);
    // The first triangle fills vertices 0 to 2, and a particle without shape adds none, so the
    // last triangle's corners start at 3 in both cases.
    EXPECT_EQ(a.mesh->faces[1].v[0], 3u);
    EXPECT_EQ(a.mesh->faces[1].v[1], 4u);
    EXPECT_EQ(a.mesh->faces[1].v[2], 5u);
    expectPoint(a.mesh->verts[4], Point3(6.0f, 0.0f, 0.0f));
  }
}

TEST(ParticleMesh, PlacesShapesByScaleThenRotationThenPositionInTheNodesObjectSpace) {
  Mesh triangle = makeTriangle();
  ScriptedParticles particles;
  particles.setShapes({&triangle});
  // Unequal factors in x and y make the order visible: turning before scaling would stretch (1, 0,
  // 0) by 3 instead of 2.
  particles.scales.values = {Point3(2.0f, 3.0f, 1.0f)};
  particles.orientations.values = {Quat(AngAxis(Point3(0.0f, 0.0f, 1.0f), kPi / 2))};
  particles.positions.values = {Point3(10.0f, 0.0f, 0.0f)};
  ScaledNode scene;
  Assembly a = assemble(particles, scene.node, nullptr);
  ASSERT_EQ(a.mesh->numVerts, 3);
  // (1, 0, 0) scales to (2, 0, 0), turns to (0, 2, 0), moves to (10, 2, 0); the node's inverse
  // takes off the 5 up and halves.
  expectPoint(a.mesh->verts[0], Point3(5.0f, 0.0f, -2.5f));
  expectPoint(a.mesh->verts[1], Point3(5.0f, 1.0f, -2.5f));
  // (0, 1, 0) scales to (0, 3, 0), turns to (-3, 0, 0) and moves to (7, 0, 0), which the node's
  // inverse takes to (3.5, 0, -2.5).
  expectPoint(a.mesh->verts[2], Point3(3.5f, 0.0f, -2.5f));
}

TEST(ParticleMesh, MaterialIndexReplacesTheShapesMaterialIdUnlessMinusOne) {
  Mesh triangle = makeTriangle();
  triangle.faces[0].setMatID(7);
  triangle.faces[0].setSmGroup(5);
  triangle.faces[0].setEdgeVisFlags(1, 0, 1);
  triangle.faces[0].SetHide(true);
  // The low 16 bits hold the edge visibility and hide flags, apart from the material id in the
  // high word, so replacing the id must leave them as they were.
  const DWORD lowFlags = triangle.faces[0].flags & 0xFFFF;
  ScriptedParticles particles;
  particles.setShapes({&triangle, &triangle, &triangle});
  // Index 0 is a real material id and replaces the 7 just as 4 does.
  particles.mtlIndices.values = {-1, 4, 0};
  INode node("particles");
  Assembly a = assemble(particles, node, nullptr);
  ASSERT_EQ(a.mesh->numFaces, 3);
  const MtlID expected[] = {7, 4, 0};
  for (int f = 0; f < 3; f++) {
    EXPECT_EQ(a.mesh->faces[f].getMatID(), expected[f]) << f;
    EXPECT_EQ(a.mesh->faces[f].flags & 0xFFFF, lowFlags) << f;
    EXPECT_EQ(a.mesh->faces[f].smGroup, 5u) << f;
  }
  // Without the channel every face keeps its shape's id.
  particles.mtlIndices.values.clear();
  EXPECT_EQ(assemble(particles, node, nullptr).mesh->faces[1].getMatID(), 7);
}

TEST(ParticleMesh, TextureFacesFollowTheRunningBaseAndOnlyValidOnesAreCarried) {
  Mesh mapped = texturedTriangle(3, true);
  Mesh vertsOnly = texturedTriangle(2, false);
  Mesh pastItsVerts = texturedTriangle(3, true, 1);
  Mesh facesOnly = texturedTriangle(0, true);
  ScriptedParticles particles;
  // Texture vertices number 3, 2, 3, 3 and 0, so the bases of the five shapes are 0, 3, 5, 8 and
  // 11.
  particles.setShapes({&mapped, &vertsOnly, &mapped, &pastItsVerts, &facesOnly});
  INode node("particles");
  Assembly a = assemble(particles, node, nullptr);
  ASSERT_EQ(a.mesh->getNumTVFaces(), 5);
  ASSERT_EQ(a.mesh->numTVerts, 3 + 2 + 3 + 3);
  // The second mapped triangle's indices 0, 1, 2 move up by the base 5. Shapes whose texture faces
  // are missing or name a vertex past their own count get a zeroed face, which keeps tvFace
  // parallel to faces.
  const DWORD expected[5][3] = {{0, 1, 2}, {0, 0, 0}, {5, 6, 7}, {0, 0, 0}, {0, 0, 0}};
  for (int f = 0; f < 5; f++)
    for (int k = 0; k < 3; k++) EXPECT_EQ(a.mesh->tvFace[f].t[k], expected[f][k]) << f << " " << k;
  expectPoint(a.mesh->tVerts[4], Point3(0.2f, 0.0f, 0.0f));
  expectPoint(a.mesh->tVerts[7], Point3(0.3f, 0.0f, 0.0f));

  // Shapes without usable texture faces give none, but still their texture vertices.
  particles.setShapes({&vertsOnly, &pastItsVerts, &vertsOnly});
  Assembly unmapped = assemble(particles, node, nullptr);
  // No shape here has a usable texture face, so the array is left out altogether rather than
  // filled with zeros, while 2 + 3 + 2 vertices are carried.
  EXPECT_EQ(unmapped.mesh->getNumTVFaces(), 0);
  EXPECT_EQ(unmapped.mesh->tvFace, nullptr);
  EXPECT_EQ(unmapped.mesh->numTVerts, 7);
}

TEST(ParticleMesh, VelocitiesOnlyUnderMotionBlur) {
  Mesh triangle = makeTriangle();
  ScriptedParticles particles;
  particles.setShapes({&triangle});
  particles.speeds.values = {Point3(1.0f, 0.0f, 0.0f)};
  INode node("particles");
  EXPECT_TRUE(assemble(particles, node, nullptr).velocities.empty());
  TestCore core;
  core.sequence.params.moblur_on = 0;
  EXPECT_TRUE(assemble(particles, node, &core).velocities.empty());
  core.sequence.params.moblur_on = 1;
  EXPECT_EQ(assemble(particles, node, &core).velocities.size(), 3u);
}

TEST(ParticleMesh, VelocityIsTheDisplacementOverTheMotionBlurInterval) {
  // The three corners coincide at (1, 0, 0), so one expected velocity serves the whole mesh.
  Mesh point = makeMesh({1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}, {0, 1, 2});
  TestCore core;
  core.sequence.params.moblur_on = 1;
  core.sequence.params.moblur_duration = 0.5f;  // 80 ticks
  ScaledNode scene;
  struct Case {
    const char* name;
    Point3 speed;  // per tick
    AngAxis spin;  // radians per tick
    Point3 velocity;
  };
  // Over 80 ticks a spin of pi / 160 makes a quarter turn, and the axis length of 2 doesn't change
  // that. A speed of 0.02 per tick covers 1.6 units, halved to 0.8 in object space. A zero axis
  // gives no direction to turn about, so just the speed counts.
  const Case cases[] = {
      // (11, 0, 0) turns a quarter about (10, 0, 0) to (10, 1, 0), which moves 0.8 along x: the
      // world displacement (-0.2, 1, 0) is halved by the node's inverse.
      {"moving and spinning", {0.01f, 0.0f, 0.0f}, AngAxis(Point3(0.0f, 0.0f, 2.0f), kPi / 160), {-0.1f, 0.5f, 0.0f}},
      {"at rest", {0.0f, 0.0f, 0.0f}, AngAxis(Point3(0.0f, 0.0f, 1.0f), 0.0f), {0.0f, 0.0f, 0.0f}},
      {"spin without axis", {0.0f, 0.02f, 0.0f}, AngAxis(Point3(0.0f, 0.0f, 0.0f), 1.0f), {0.0f, 0.8f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedParticles particles;
    particles.setShapes({&point});
    particles.positions.values = {Point3(10.0f, 0.0f, 0.0f)};
    particles.speeds.values = {c.speed};
    particles.spins.values = {c.spin};
    Assembly a = assemble(particles, scene.node, &core);
    ASSERT_EQ(a.velocities.size(), 3u);
    for (const Vector& v : a.velocities) expectNearVector(v, Vector(c.velocity.x, c.velocity.y, c.velocity.z));
    // Vertices stay at their place at time t, world (11, 0, 0) here; the motion goes into the
    // velocities alone.
    expectPoint(a.mesh->verts[0], Point3(5.5f, 0.0f, -2.5f));
  }
}

TEST(ParticleMesh, MissingContainerAmountOrShapeChannelLeaveNoOrAnEmptyMesh) {
  Mesh triangle = makeTriangle();
  struct Case {
    const char* name;
    bool container, amount, shape;
    bool mesh;
  };
  const Case cases[] = {{"no container", false, true, true, false},
                        {"no amount channel", true, false, true, true},
                        {"no shape channel", true, true, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedParticles particles;
    particles.hasContainer = c.container;
    if (c.amount) particles.amount = 2;
    if (c.shape) particles.shapes.values = {&triangle, &triangle};
    INode node("particles");
    TestCore core;
    Assembly a = assemble(particles, node, &core, 320);
    // The system is brought to the asked time before its container is fetched, once each, even
    // when it then answers none.
    EXPECT_EQ(particles.calls, (std::vector<std::string>{"update 320", "container"}));
    ASSERT_EQ(a.mesh != nullptr, c.mesh);
    if (a.mesh) {
      EXPECT_EQ(a.mesh->numFaces, 0);
    }
    // Without a container the assembly ends before the count is logged. A missing shape channel
    // counts as 0 particles although the amount says 2.
    const bool logged = !core.log.lines.empty() && core.log.lines.back().level == 20000 &&
                        core.log.lines.back().text == "Number of particles for \"particles\" is 0\n";
    EXPECT_EQ(logged, c.container);
  }
}

TEST(ParticleMesh, LogsTheParticleCountAtInfoLevel) {
  Mesh triangle = makeTriangle();
  ScriptedParticles particles;
  particles.setShapes({&triangle, nullptr});
  INode node("sparks");
  TestCore core;
  assemble(particles, node, &core);
  ASSERT_FALSE(core.log.lines.empty());
  EXPECT_EQ(core.log.lines.back().level, 20000);
  EXPECT_EQ(core.log.lines.back().text, "Number of particles for \"sparks\" is 2\n");
}

TEST(ParticleMesh, TotalsBeyondTheMeshRangeGiveAnEmptyMeshAndAnError) {
  // Only the counts of a shape are read before the totals are known.
  Mesh huge;
  // Three shapes of 2^30 faces add up to 3221225472, above the int limit of 2147483647; a signed
  // 32-bit sum would wrap to a negative number and hide the overflow.
  huge.numFaces = 1 << 30;
  huge.numVerts = 3;
  ScriptedParticles particles;
  particles.setShapes({&huge, &huge, &huge});
  INode node("particles");
  TestCore core;
  Assembly a = assemble(particles, node, &core);
  ASSERT_NE(a.mesh, nullptr);
  EXPECT_EQ(a.mesh->numFaces, 0);
  EXPECT_EQ(a.mesh->numVerts, 0);
  ASSERT_FALSE(core.log.lines.empty());
  EXPECT_LT(core.log.lines.back().level, 10000);
  EXPECT_NE(core.log.lines.back().text.find("3221225472 faces"), std::string::npos) << core.log.lines.back().text;
  // The count goes back to 0 before huge is destroyed, as no array of 2^30 faces stands behind it.
  huge.numFaces = 0;
}
