// The render mesh of a node: its intake from the host at the render time with the velocity
// vertices, texture coordinates, the geometry compile, its lifetime and its shared static tree.
#include "geometry/staticmeshinfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometrytestdoubles.h"
#include "host/inode.h"
#include "host/triobject.h"
#include "foundation/winthreadmanager.h"
#include "raycast/meshmbtree.h"
#include "raycast/meshsdtree.h"
#include "sobrane/testing/expectnear.h"

using KUtils::Transform;
using KUtils::Vector;
using namespace geometrytest;

namespace {

// One frame in ticks. The moving triangle's vertex 1, at x = 1 in the source mesh, is expected at
// 21 at tick 160 and at 22 eight ticks later.
constexpr int kFrame = 160;

void expectVector(const Vector& got, const Vector& want, float eps = 1e-5f) { expectNearVector(got, want, eps); }

// A node whose object is obj (the node frees it).
struct NodeWith {
  INode node{"box"};
  explicit NodeWith(Object* obj) { node.SetObjectRef(obj); }
};

}  // namespace

TEST(StaticMeshInfo, NodeUpdateTakesTheRenderMeshAtTheUpdateTime) {
  auto* obj = new MovingObject(makeTriangle());
  NodeWith scene(obj);
  TestCore core;
  StaticMeshInfo info;
  info.update(&scene.node, obj, kFrame, &core, 0);
  // The host is asked once, at the update time itself; a second entry would mean that velocity
  // vertices were fetched though the core renders no velocity.
  EXPECT_EQ(obj->times, std::vector<int>{kFrame});
  ASSERT_NE(info.mesh, nullptr);
  // This object hands over a mesh that the info must free, unlike a TriObject, whose mesh stays
  // the host's.
  EXPECT_EQ(info.ownMesh, 1);
  EXPECT_EQ(info.node, &scene.node);
  expectVector(info.getVertex(1), Vector(21.0f, 0.0f, 0.0f));
  // Without a velocity channel a fresh object has no previous positions.
  Vector bary(0.2f, 0.3f, 0.5f);
  // With velocityVerts empty, getPrevPoint falls back to the current vertices and the point shows
  // no motion.
  EXPECT_TRUE(info.velocityVerts.empty());
  expectVector(info.getPrevPoint(0, bary), info.getPoint(0, bary));
}

TEST(StaticMeshInfo, VelocityVerticesComeFromEightTicksLaterWhenTheCoreRendersVelocity) {
  struct Case {
    int channel;
    std::vector<int> times;
    float previousX;  // of vertex 1, which is at x = 21 at the update time
  };
  // Channels 9199 and 113 make the update fetch a second mesh at tick 168, before the one at 160.
  // Channel 9195 doesn't, so the previous position equals the current one.
  const Case cases[] = {
      {9199, {kFrame + 8, kFrame}, 22.0f},
      {113, {kFrame + 8, kFrame}, 22.0f},
      {9195, {kFrame}, 21.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    auto* obj = new MovingObject(makeTriangle());
    NodeWith scene(obj);
    TestDriver driver({c.channel});
    StaticMeshInfo info;
    info.update(&scene.node, obj, kFrame, driver.core(), 0);
    EXPECT_EQ(obj->times, c.times);
    // The weights (0, 1, 0) pick vertex 1 alone, so the result is that vertex's own position.
    expectVector(info.getPrevPoint(0, Vector(0.0f, 1.0f, 0.0f)), Vector(c.previousX, 0.0f, 0.0f));
    expectVector(info.getPoint(0, Vector(0.0f, 1.0f, 0.0f)), Vector(21.0f, 0.0f, 0.0f));
  }
}

TEST(StaticMeshInfo, PreviousPositionsNeverReadPastTheVelocityVertices) {
  // Eight ticks later the object has lost its last vertex: its velocity vertices no longer cover
  // the mesh, so every face answers its current positions.
  auto* obj = new MovingObject(makeTetrahedron());
  obj->dropTime = kFrame + 8;
  NodeWith scene(obj);
  TestDriver driver({9199});
  StaticMeshInfo info;
  info.update(&scene.node, obj, kFrame, driver.core(), 0);
  // Three velocity vertices stand against the mesh's four, and the mismatch turns them off for the
  // whole mesh, even for the face that doesn't use the lost vertex.
  ASSERT_EQ(info.velocityVerts.size(), 3u);
  const Vector bary(0.2f, 0.3f, 0.5f);
  for (int face = 0; face < 4; face++) expectVector(info.getPrevPoint(face, bary), info.getPoint(face, bary));
}

TEST(StaticMeshInfo, WithoutARenderableObjectTheUpdateLeavesNoMeshAndKeepsTheLazyData) {
  auto* obj = new MovingObject(makeTetrahedron());
  NodeWith scene(obj);
  CameraLikeObject camera;
  struct Case {
    const char* name;
    INode* node;
    Object* obj;
  };
  const Case cases[] = {
      {"camera", &scene.node, &camera}, {"no node", nullptr, obj}, {"no object", &scene.node, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StaticMeshInfo info;
    // A first, successful update gives the second one a mesh to drop and connectivity to keep.
    info.update(&scene.node, obj, 0, nullptr, 0);
    info.buildConnectivityInfo();
    info.update(c.node, c.obj, 0, nullptr, 0);
    EXPECT_EQ(info.mesh, nullptr);
    // A failed intake clears the mesh but not the connectivity built from it: four faces of three
    // edges keep their 12 neighbour entries until init empties them.
    EXPECT_EQ(info.connectivityBuilt.load(), 1);
    EXPECT_EQ(info.faceNeighbour.size(), 12u);
  }
}

TEST(StaticMeshInfo, FailingRenderMeshCallsAreReportedAndLeaveNoMesh) {
  struct Case {
    bool badAlloc;
    const char* report;
  };
  const Case cases[] = {{true, "1: Memory allocation failure"},
                        {false, "1: Calling GetRenderMesh() for node \"box\" at time 160"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    // Depending on the flag, the host call fails by allocation or otherwise. Each failure has its
    // own message, and neither exception may leave update.
    auto* obj = new FailingObject(c.badAlloc);
    NodeWith scene(obj);
    TestCore core;
    StaticMeshInfo info;
    info.update(&scene.node, obj, kFrame, &core, 0);
    EXPECT_EQ(info.mesh, nullptr);
    EXPECT_EQ(core.log.exceptions, std::vector<std::string>{c.report});
    // Without a core there is nowhere to report, yet the exception must still be caught and the
    // mesh left null.
    info.update(&scene.node, obj, kFrame, nullptr, 0);
    EXPECT_EQ(info.mesh, nullptr);
  }
}

TEST(StaticMeshInfo, CopyMeshMakesABorrowedMeshAnOwnedCopy) {
  TriObject* tri = CreateNewTriObject();
  tri->mesh = makeTetrahedron();
  NodeWith scene(tri);
  StaticMeshInfo info;
  info.update(&scene.node, tri, 0, nullptr, 0);
  // Without a copy the info points straight at the host object's mesh, and ownMesh 0 keeps it from
  // freeing that mesh.
  EXPECT_EQ(info.mesh, &tri->mesh);
  EXPECT_EQ(info.ownMesh, 0);
  // The last argument 1 asks for a copy. It must be a different object marked as owned, so that
  // the info frees the copy and not the host's mesh.
  info.update(&scene.node, tri, 0, nullptr, 1);
  ASSERT_NE(info.mesh, nullptr);
  EXPECT_NE(info.mesh, &tri->mesh);
  EXPECT_EQ(info.ownMesh, 1);
  EXPECT_EQ(info.mesh->numFaces, 4);
  expectVector(info.getVertex(3), Vector(0.0f, 0.0f, 1.0f));
}

TEST(StaticMeshInfo, TheRenderMeshViewComesFromTheCoresFrame) {
  const float pi = 3.14159265f;
  struct Case {
    const char* name;
    bool core;
    int useDisplacement;
    int overrideMax;
    DWORD flags;
  };
  // Flag 1 needs three things together: a core, useDisplacement set and displacement_overrideMax
  // clear.
  const Case cases[] = {
      {"no core", false, 1, 0, 0},
      {"displacement asked", true, 1, 0, 1},
      {"displacement overridden", true, 1, 1, 0},
      {"no displacement", true, 0, 0, 0},
  };
  // The rotation is not symmetric, so a transposed copy would fail: its first row would read (0,
  // 0, 1) instead of (0, 0, -1).
  const Transform worldToCamera(KUtils::Matrix(Vector(0, 0, -1), Vector(0, 1, 0), Vector(1, 0, 0)), Vector(5, 6, 7));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* obj = new MovingObject(makeTriangle());
    NodeWith scene(obj);
    TestCore core;
    core.frame.imageWidth = 640;
    core.frame.imageHeight = 360;
    core.frame.worldToCamera = worldToCamera;
    core.frame.fov = 1.2f;
    core.frame.orthographic = 1;
    core.sequence.useDisplacement = c.useDisplacement;
    core.sequence.params.displacement_overrideMax = c.overrideMax;
    StaticMeshInfo info;
    info.update(&scene.node, obj, 0, c.core ? &core : nullptr, 0);
    ASSERT_EQ(obj->views.size(), 1u);
    const ViewSeen& view = obj->views[0];
    EXPECT_EQ(view.flags, c.flags);
    EXPECT_EQ(view.pixelSize, 1.0f);
    if (c.core) {
      EXPECT_EQ(view.screenW, 640.0f);
      EXPECT_EQ(view.screenH, 360.0f);
      // The three vectors of the matrix become host rows 0 to 2, and the offset becomes row 3.
      const Matrix3 rows(Point3(0, 0, -1), Point3(0, 1, 0), Point3(1, 0, 0), Point3(5, 6, 7));
      for (int r = 0; r < 4; r++) {
        EXPECT_EQ(view.worldToView[r], rows[r]) << "row " << r;
        EXPECT_EQ(view.affineTM[r], rows[r]) << "row " << r;
      }
      EXPECT_EQ(view.projType, 1);
      EXPECT_EQ(view.fov, 1.2f);
      EXPECT_EQ(view.projected, Point2(0.0f, 0.0f));
    } else {
      // Without a core the view falls back to fixed values: 320 by 240, identity matrices,
      // projection type 0 and a field of view of a quarter pi.
      EXPECT_EQ(view.screenW, 320.0f);
      EXPECT_EQ(view.screenH, 240.0f);
      EXPECT_TRUE(view.worldToView.IsIdentity());
      EXPECT_TRUE(view.affineTM.IsIdentity());
      EXPECT_EQ(view.projType, 0);
      EXPECT_NEAR(view.fov, pi / 4.0f, 1e-6f);
      EXPECT_EQ(view.projected, Point2(3.0f, 4.0f));
    }
  }
}

TEST(StaticMeshInfo, FaceMappingLaysTheSquareAlongTheFirstHiddenEdge) {
  // Corners 0, 1, 2 of a face over the vertices 0, 1, 2: the documented tables
  // T1 = (0,0) (1,0) (1,1) and T2 = (1,1) (0,1) (0,0).
  struct Case {
    const char* name;
    int visible[3];  // edges 0-1, 1-2, 2-0
    Vector corners[3];
  };
  // The hidden edge is laid on the square's diagonal from (0, 0) to (1, 1). With 0-1 hidden,
  // corners 0, 1, 2 take T2[2], T2[0], T2[1], that is (0, 0), (1, 1), (0, 1); with 1-2 hidden they
  // take T1[1], T1[2], T1[0].
  const Case cases[] = {
      {"2-0 hidden: T1 in corner order", {1, 1, 0}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}},
      {"0-1 hidden: corner 0 takes T2[2]", {0, 1, 1}, {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}}},
      {"1-2 hidden: corner 0 takes T1[1]", {1, 0, 1}, {{1, 0, 0}, {1, 1, 0}, {0, 0, 0}}},
      {"all visible count as 2-0 hidden", {1, 1, 1}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh mesh = makeTriangle();
    mesh.faces[0].setEdgeVisFlags(c.visible[0], c.visible[1], c.visible[2]);
    StaticMeshInfo info;
    info.update(mesh);
    Vector uvw[3];
    // The last argument 1 chooses face mapping, which needs no map data: channel 7 was not set up
    // here and the call still answers 1.
    ASSERT_EQ(info.getTexCoords(uvw, 7, 0, 1), 1);
    for (int k = 0; k < 3; k++) expectVector(uvw[k], c.corners[k]);
  }

  // A quad split along its hidden diagonal maps onto the unit square as it lies.
  Mesh quad = makeMesh({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 2, 0, 2, 3});
  // Both faces hide the diagonal 0-2, which is edge 2-0 of the first and edge 0-1 of the second.
  // One face thus uses T1 and the other T2, and the halves meet along the diagonal.
  quad.faces[0].setEdgeVisFlags(1, 1, 0);
  quad.faces[1].setEdgeVisFlags(0, 1, 1);
  StaticMeshInfo info;
  info.update(quad);
  for (int face = 0; face < 2; face++) {
    Vector uvw[3];
    ASSERT_EQ(info.getTexCoords(uvw, 1, face, 1), 1);
    for (int k = 0; k < 3; k++) expectVector(uvw[k], info.getVertex(info.getFaceVertIndex(face, k)));
  }
}

TEST(StaticMeshInfo, TextureCoordinatesComeFromTheChannelOrForChannelZeroTheDefaultVertices) {
  Mesh mesh = makeGrid(2, 0.5f, 0.25f);
  mesh.setMapSupport(3, TRUE);
  // Channel 3 gets a single map vertex and its faces are left at index 0, so each corner must read
  // (7, 8, 9).
  mesh.setNumMapVerts(3, 1);
  mesh.mapVerts(3)[0] = UVVert(7.0f, 8.0f, 9.0f);
  StaticMeshInfo info;
  info.update(mesh);
  // Face 0 of the grid lies on the vertices (0,0), (1,0), (1,1).
  const Vector mapped[3] = {{0.0f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f}, {0.5f, 0.25f, 0.0f}};
  for (int channel : {0, 1}) {
    SCOPED_TRACE(channel);
    Vector uvw[3];
    ASSERT_EQ(info.getTexCoords(uvw, channel, 0, 0), 1);
    for (int k = 0; k < 3; k++) expectVector(uvw[k], mapped[k]);
    // The weights give u = 0.25 x 0.5 + 0.25 x 0.5 = 0.25 and v = 0.25 x 0.25 = 0.0625.
    expectVector(info.getSmoothUVWcoords(0, Vector(0.5f, 0.25f, 0.25f), channel), Vector(0.25f, 0.0625f, 0.0f));
  }
  Vector channel3[3];
  ASSERT_EQ(info.getTexCoords(channel3, 3, 0, 0), 1);
  for (const Vector& uvw : channel3) expectVector(uvw, Vector(7.0f, 8.0f, 9.0f));

  // The -1 fill shows that a failed look-up leaves the caller's array alone and speaks through its
  // return value 0; getSmoothUVWcoords has no such code and answers zero coordinates.
  Vector untouched[3] = {{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}};
  EXPECT_EQ(info.getTexCoords(untouched, 2, 0, 0), 0);
  for (const Vector& uvw : untouched) expectVector(uvw, Vector(-1.0f, -1.0f, -1.0f));
  expectVector(info.getSmoothUVWcoords(0, Vector(0.5f, 0.25f, 0.25f), 2), Vector(0.0f, 0.0f, 0.0f));
}

TEST(StaticMeshInfo, CompileAddsEveryVisibleFaceUnderItsReservedId) {
  struct Case {
    const char* name;
    std::vector<int> hidden;
    std::vector<int> addedFaces;
  };
  const Case cases[] = {
      {"one hidden", {1}, {0, 2, 3}},
      {"all hidden", {0, 1, 2, 3}, {}},
  };
  const Transform shift(KUtils::Matrix(Vector(2, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(10, 0, 0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh mesh = makeTetrahedron();
    for (int f : c.hidden) mesh.faces[f].SetHide(true);
    StaticMeshInfo info;
    info.update(mesh);
    TestCore core;
    // Five ids are taken beforehand, so the mesh's first id is 6 and a face index mistaken for an
    // id would show.
    ASSERT_EQ(core.rayServer.reserveIds(5), 1);
    int first = info.compileGeometry(shift, &core, nullptr);
    EXPECT_EQ(first, 6);
    // Since hidden faces use up ids as well, id minus first gives the face index. With face 1
    // hidden the triangles carry 6, 8 and 9.
    EXPECT_EQ(core.rayServer.newId(), 10) << "one id per face, hidden ones too";
    std::vector<const StaticTriangle*> added = core.triangles();
    ASSERT_EQ(added.size(), c.addedFaces.size());
    for (size_t i = 0; i < added.size(); i++) {
      int f = c.addedFaces[i];
      const StaticTriangle* triangle = added[i];
      EXPECT_EQ(triangle->id, first + f);
      for (int k = 0; k < 3; k++) {
        Vector v = info.getVertex(info.getFaceVertIndex(f, k));
        // The transform doubles x and then adds 10; the ray server's triangle holds these placed
        // corners, not the mesh's own.
        expectVector(triangle->p[k], Vector(2 * v.x + 10, v.y, v.z));
      }
    }
  }
}

// Workers place a large mesh's vertices and add its faces: every visible face under its id, its
// corners the transformed vertices bit for bit; a mesh without faces needs no vertex array.
TEST(StaticMeshInfo, CompileOnWorkerThreadsPlacesEachFaceAsTheTransformDoes) {
  // The grid has 201 x 201 = 40401 vertices and 200 x 200 x 2 = 80000 faces.
  const int side = 200;
  std::vector<float> points;
  std::vector<int> corners;
  for (int j = 0; j <= side; j++)
    for (int i = 0; i <= side; i++)
      points.insert(points.end(), {0.37f * static_cast<float>(i), -1.3f * static_cast<float>(j), std::sin(0.1f * static_cast<float>(i * j))});
  for (int j = 0; j < side; j++)
    for (int i = 0; i < side; i++) {
      // v is the cell's first corner, and v + side + 1 lies one row further, as a row has side + 1
      // vertices. The cell's two faces share the edge from v to v + side + 2.
      const int v = j * (side + 1) + i;
      corners.insert(corners.end(), {v, v + 1, v + side + 2, v, v + side + 2, v + side + 1});
    }
  Mesh mesh = makeMesh(points, corners);
  // Hides faces 5, 1014, 2023 and so on up to 79716, so the gaps are spread over the whole face
  // range.
  for (int f = 5; f < mesh.numFaces; f += 1009) mesh.faces[f].SetHide(true);
  StaticMeshInfo info;
  info.update(mesh);
  const Transform tm(KUtils::Matrix(Vector(0.8f, 0.6f, 0.1f), Vector(-0.6f, 0.8f, 0.3f), Vector(0.2f, 0.0f, 1.1f)),
                     Vector(3.5f, -2.25f, 1e3f));
  KUtils::ThreadManager* threads = newThreadManager();
  TestCore core;
  core.sequence.threadManager = threads;
  const int first = info.compileGeometry(tm, &core, nullptr);
  // The core lets go of the thread manager before it is deleted, so that it keeps no dangling
  // pointer.
  core.sequence.threadManager = nullptr;
  deleteThreadManager(threads);
  std::vector<const StaticTriangle*> added = core.triangles();
  // The hidden count rounds up: (80000 - 5 + 1008) / 1009 = 80, which leaves 79920 triangles.
  ASSERT_EQ(added.size(), static_cast<size_t>(mesh.numFaces - (mesh.numFaces - 5 + 1008) / 1009));
  size_t next = 0;
  for (int f = 0; f < mesh.numFaces; f++) {
    if (f % 1009 == 5) continue;
    // Triangles are read in sequence, so the list must come in face order whichever worker placed
    // each one.
    const StaticTriangle* triangle = added[next++];
    ASSERT_EQ(triangle->id, first + f);
    for (int k = 0; k < 3; k++) {
      const Vector placed = tm.transformPoint(info.getVertex(info.getFaceVertIndex(f, k)));
      ASSERT_EQ(triangle->p[k].x, placed.x) << f;
      ASSERT_EQ(triangle->p[k].y, placed.y) << f;
      ASSERT_EQ(triangle->p[k].z, placed.z) << f;
    }
  }

  Mesh empty = makeMesh({}, {});
  StaticMeshInfo none;
  none.update(empty);
  // Cleared after update has taken in the mesh. A vertex count without an array is an error when
  // there are faces; with none, the compile logs nothing and answers the next free id, 1.
  empty.verts = nullptr;
  empty.numVerts = 3;
  TestCore emptyCore;
  EXPECT_EQ(none.compileGeometry(tm, &emptyCore, nullptr), 1);
  EXPECT_TRUE(emptyCore.triangles().empty());
  EXPECT_TRUE(emptyCore.log.lines.empty());
}

TEST(StaticMeshInfo, CompileWithoutUsableArraysLogsAndAddsNothing) {
  struct Case {
    const char* name;
    bool mesh;
    bool faces;
    bool verts;
    int level;
    const char* text;
  };
  const Case cases[] = {
      {"no mesh", false, true, true, 19999, "NULL mesh in StaticMeshInfo::compileGeometry()\n"},
      {"no faces", true, false, true, 9999,
       "Mesh has no face array, but has non-zero number of faces in StaticMeshInfo::compileGeometry()\n"},
      {"no vertices", true, true, false, 9999,
       "Mesh has no vertex array, but has non-zero number of faces in StaticMeshInfo::compileGeometry()\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh mesh = makeTriangle();
    StaticMeshInfo info;
    // Skipping update leaves info.mesh null for the first case. Otherwise info refers to this very
    // mesh, so arrays cleared afterwards are seen as missing by compileGeometry.
    if (c.mesh) info.update(mesh);
    if (!c.faces) mesh.faces = nullptr;
    if (!c.verts) mesh.verts = nullptr;
    TestCore core;
    // The answer -1 marks failure and can't be mistaken for an id, as these start at 1. No ids are
    // used up on the way: newId still answers 1 below.
    EXPECT_EQ(info.compileGeometry(Transform(1), &core, nullptr), -1);
    ASSERT_EQ(core.log.lines.size(), 1u);
    EXPECT_EQ(core.log.lines[0].level, c.level);
    EXPECT_EQ(core.log.lines[0].text, c.text);
    EXPECT_TRUE(core.triangles().empty());
    EXPECT_EQ(core.rayServer.newId(), 1);
  }
}

TEST(StaticMeshInfo, TheLocalBoxHoldsEveryVertexAndIsEmptyWithoutAMesh) {
  StaticMeshInfo info;
  KUtils::Box empty = info.getBBox();
  // The empty box is inverted, its minimum above its maximum, so that a first point taken in would
  // set both ends.
  expectVector(empty.pmin, Vector(1e20f, 1e20f, 1e20f));
  expectVector(empty.pmax, Vector(-1e20f, -1e20f, -1e20f));
  // The minimum takes one coordinate from each vertex, -1, -5 and -7, so the axes have to be
  // tracked separately.
  Mesh mesh = makeMesh({-1, 2, 3, 4, -5, 6, 0, 0, -7}, {0, 1, 2});
  info.update(mesh);
  KUtils::Box box = info.getBBox();
  expectVector(box.pmin, Vector(-1, -5, -7));
  expectVector(box.pmax, Vector(4, 2, 6));
}

// Workers share the walk over a large mesh's vertices and give the box of one walk, bit for bit:
// of 0 and -0 the first met stays, and NaN coordinates are skipped.
TEST(StaticMeshInfo, WorkerThreadsFindTheSameLocalBox) {
  const int count = 400000;
  std::vector<float> points(static_cast<size_t>(3 * count));
  for (int i = 0; i < count; i++) {
    // x stays at 1 or above and y at -1 or below, so the zeros planted next are the sole
    // candidates for the least x and the greatest y.
    points[3 * i] = 1.0f + static_cast<float>(i % 1000) / 1000.0f;
    points[3 * i + 1] = -1.0f - static_cast<float>(i % 777) / 777.0f;
    points[3 * i + 2] = static_cast<float>(i % 3);
  }
  // Vertex 10 holds 0 and vertex 399990 holds -0. They compare equal, so the earlier one stays as
  // the least x only if the workers' results are joined in vertex order. For y the signs are
  // swapped, with -0 first at vertex 20.
  points[3 * 10] = 0.0f;
  points[3 * (count - 10)] = -0.0f;
  points[3 * 20 + 1] = -0.0f;
  points[3 * (count - 20) + 1] = 0.0f;
  // Comparisons with NaN are false, so this coordinate must not disturb the z bounds of 0 and 2.
  points[3 * 30 + 2] = std::nanf("");
  Mesh mesh = makeMesh(points, {0, 1, 2});
  StaticMeshInfo info;
  info.update(mesh);
  KUtils::ThreadManager* threads = newThreadManager();
  const KUtils::Box shared = info.getBBox(threads);
  deleteThreadManager(threads);
  const KUtils::Box alone = info.getBBox();
  for (int axis = 0; axis < 3; axis++) {
    // EXPECT_EQ takes 0 and -0 as equal, so the sign is compared on its own.
    EXPECT_EQ(std::signbit(shared.pmin[axis]), std::signbit(alone.pmin[axis])) << axis;
    EXPECT_EQ(std::signbit(shared.pmax[axis]), std::signbit(alone.pmax[axis])) << axis;
    EXPECT_EQ(shared.pmin[axis], alone.pmin[axis]) << axis;
    EXPECT_EQ(shared.pmax[axis], alone.pmax[axis]) << axis;
  }
  EXPECT_FALSE(std::signbit(alone.pmin.x));
  EXPECT_TRUE(std::signbit(alone.pmax.y));
  EXPECT_EQ(alone.pmax.z, 2.0f);
}

TEST(StaticMeshInfo, InitOnAFilledObjectFreesWhatItOwnsAndEmptiesEveryField) {
  TriObject* tri = CreateNewTriObject();
  tri->mesh = makeGrid(2, 1.0f, 1.0f);
  NodeWith scene(tri);
  auto* moving = new MovingObject(makeTetrahedron());
  INode movingNode("moving");
  movingNode.SetObjectRef(moving);
  // Channel 9199 makes the update of the moving node fetch velocity vertices, so that init has
  // some to empty.
  TestDriver driver({9199});
  struct Case {
    const char* name;
    INode* node;
    Object* obj;
  };
  const Case cases[] = {{"borrowed host mesh", &scene.node, tri}, {"owned mesh", &movingNode, moving}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StaticMeshInfo info;
    info.update(c.node, c.obj, 0, driver.core(), 0);
    ASSERT_NE(info.mesh, nullptr);
    // The tree, the connectivity and the bump vectors are built on request and not by update, so
    // they are built here to give init something to free.
    info.buildSDTree(nullptr);
    info.buildConnectivityInfo();
    info.buildBumpVectors(1);
    EXPECT_EQ(info.init(), 1);
    EXPECT_EQ(info.mesh, nullptr);
    EXPECT_EQ(info.ownMesh, 0);
    EXPECT_EQ(info.node, nullptr);
    EXPECT_EQ(info.sdTree, nullptr);
    EXPECT_EQ(info.sdTreeRefs, 0);
    EXPECT_TRUE(info.velocityVerts.empty());
    EXPECT_TRUE(info.normals.empty());
    EXPECT_TRUE(info.faceNormalIndex.empty());
    EXPECT_TRUE(info.faceNeighbour.empty());
    EXPECT_TRUE(info.faceNeighbourEdge.empty());
    EXPECT_TRUE(info.vertexNormals.empty());
    EXPECT_EQ(info.connectivityBuilt.load(), 0);
    EXPECT_EQ(info.bumpSlots[1].built.load(), 0);
    EXPECT_TRUE(info.bumpSlots[1].uVectors.empty());
  }
  // The host's mesh is still the host's, whole.
  EXPECT_EQ(tri->mesh.numFaces, 8);
  // Vertex 8 is the last of the grid's 3 x 3. Reading it after info is gone shows that the
  // borrowed mesh was not freed along with it.
  EXPECT_EQ(tri->mesh.verts[8], Point3(2.0f, 2.0f, 0.0f));
}

TEST(StaticMeshInfoTree, BuildsAndReleasesCountTheTreesHolders) {
  // One face: one block each of face indices (1000 x 4 + 20), nodes (1000 x 16 + 20) and leaf
  // entries (1000 x 4 + 20).
  const int oneFaceBytes = 4020 + 16020 + 4020;
  Mesh mesh = makeTriangle();
  StaticMeshInfo info;
  info.update(mesh);
  // The first build returns the bytes it allocated, 24060 here; a further build just adds a holder
  // and returns 0.
  EXPECT_EQ(info.buildSDTree(nullptr), oneFaceBytes);
  ASSERT_NE(info.sdTree, nullptr);
  const MeshSDTree* tree = info.sdTree;
  EXPECT_EQ(info.buildSDTree(nullptr), 0);
  EXPECT_EQ(info.sdTreeRefs, 2);
  EXPECT_EQ(info.sdTree, tree);
  // The first release merely drops a holder. The last one frees the tree and returns the byte
  // count the build reported, so a caller's running total comes back to zero.
  EXPECT_EQ(info.releaseSDTree(), 0);
  EXPECT_EQ(info.sdTree, tree);
  EXPECT_EQ(info.releaseSDTree(), oneFaceBytes);
  EXPECT_EQ(info.sdTree, nullptr);
  EXPECT_EQ(info.sdTreeRefs, 0);
}

TEST(StaticMeshInfoTree, AReleaseWithoutABuildLeavesTheCountAtZero) {
  Mesh mesh = makeTriangle();
  StaticMeshInfo info;
  info.update(mesh);
  // The count must not fall to -1 here, or the next two builds would bring it to 1 and a single
  // release would free a tree that is still held.
  EXPECT_EQ(info.releaseSDTree(), 0);
  EXPECT_EQ(info.sdTreeRefs, 0);
  // Two holders and one release: the tree is still held.
  info.buildSDTree(nullptr);
  info.buildSDTree(nullptr);
  EXPECT_EQ(info.releaseSDTree(), 0);
  EXPECT_NE(info.sdTree, nullptr);
  EXPECT_EQ(info.sdTreeRefs, 1);
  EXPECT_GT(info.releaseSDTree(), 0);
  EXPECT_EQ(info.sdTree, nullptr);
}

TEST(StaticMeshInfoTree, HiddenAndDegenerateFacesStayOutOfTheTree) {
  struct Case {
    const char* name;
    std::vector<float> points;
    std::vector<int> hidden;
    int faces;
  };
  // Points on one line give faces without area. With vertex 3 at infinity the three faces that use
  // it are dropped, and face 0, over vertices 0, 2 and 1, stays.
  const Case cases[] = {
      {"all hidden", {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 1, 2, 3}, 0},
      {"all degenerate", {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0}, {}, 0},
      {"one hidden", {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, {2}, 3},
      {"not finite", {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, INFINITY}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh mesh = makeMesh(c.points, {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3});
    for (int f : c.hidden) mesh.faces[f].SetHide(true);
    StaticMeshInfo info;
    info.update(mesh);
    int bytes = info.buildSDTree(nullptr);
    ASSERT_NE(info.sdTree, nullptr);
    EXPECT_EQ(info.sdTree->faces.count, c.faces);
    if (c.faces == 0) {
      // Without a usable face there is still a tree object, but no blocks are allocated and its
      // root is null, which code walking the tree has to accept.
      EXPECT_EQ(bytes, 0);
      EXPECT_EQ(info.sdTree->root, nullptr);
    }
  }
}

TEST(StaticMeshInfoTree, FreeMemDestroysTheTreeWhateverItsUseCount) {
  Mesh mesh = makeTetrahedron();
  StaticMeshInfo info;
  info.update(mesh);
  info.buildSDTree(nullptr);
  info.buildSDTree(nullptr);
  // Two holders are registered, yet one freeMem destroys the tree and resets the count, so tree
  // pointers kept from before are invalid afterwards.
  info.freeMem();
  EXPECT_EQ(info.sdTree, nullptr);
  EXPECT_EQ(info.sdTreeRefs, 0);
}

TEST(StaticMeshInfoMBTree, WithoutANextSampleBuildAndReleaseAreTheStaticTrees) {
  const int oneFaceBytes = 4020 + 16020 + 4020;
  Mesh mesh = makeTriangle();
  StaticMeshInfo info;
  info.update(mesh);
  // nextSample is null, so the build passes on to the static tree: the bytes and the holder count
  // are the static ones, and mbTree stays null.
  EXPECT_EQ(info.buildMBTree(nullptr), oneFaceBytes);
  EXPECT_NE(info.sdTree, nullptr);
  EXPECT_EQ(info.sdTreeRefs, 1);
  EXPECT_EQ(info.mbTree, nullptr);
  EXPECT_EQ(info.mbTreeRefs, 0);
  EXPECT_EQ(info.releaseMBTree(), oneFaceBytes);
  EXPECT_EQ(info.sdTree, nullptr);
}

TEST(StaticMeshInfoMBTree, BuildsAndReleasesCountTheTreesHolders) {
  // One face: one block each of face indices (1000 x 4 + 20), nodes (1000 x 28 + 20) and leaf
  // entries (1000 x 4 + 20).
  const int oneFaceBytes = 4020 + 28020 + 4020;
  Mesh mesh = makeTriangle();
  // The next time sample is the same triangle one unit up in z.
  Mesh later = makeMesh({0, 0, 1, 1, 0, 1, 0, 1, 1}, {0, 1, 2});
  StaticMeshInfo info, next;
  info.update(mesh);
  next.update(later);
  // The next sample is linked by pointer and not owned; next lives in this function and info
  // merely refers to it.
  info.nextSample = &next;
  EXPECT_EQ(info.buildMBTree(nullptr), oneFaceBytes);
  ASSERT_NE(info.mbTree, nullptr);
  const MeshMBTree* tree = info.mbTree;
  EXPECT_EQ(info.buildMBTree(nullptr), 0);
  EXPECT_EQ(info.mbTreeRefs, 2);
  // With a next sample the static tree isn't built, and the two kinds of tree keep separate holder
  // counts.
  EXPECT_EQ(info.sdTree, nullptr);
  EXPECT_EQ(info.releaseMBTree(), 0);
  EXPECT_EQ(info.mbTree, tree);
  EXPECT_EQ(info.releaseMBTree(), oneFaceBytes);
  EXPECT_EQ(info.mbTree, nullptr);
  EXPECT_EQ(info.mbTreeRefs, 0);
  // A release without a build leaves the count at 0; freeMem and init drop the tree and the
  // next sample whatever the count.
  EXPECT_EQ(info.releaseMBTree(), 0);
  EXPECT_EQ(info.mbTreeRefs, 0);
  info.buildMBTree(nullptr);
  info.buildMBTree(nullptr);
  info.freeMem();
  EXPECT_EQ(info.mbTree, nullptr);
  EXPECT_EQ(info.mbTreeRefs, 0);
  // freeMem drops the tree but keeps the link to the next sample; it takes init to clear the link
  // too.
  EXPECT_EQ(info.nextSample, &next);
  info.init();
  EXPECT_EQ(info.nextSample, nullptr);
}

TEST(StaticMeshInfoMBTree, FacesLeftOutAreHiddenOrUnusableInBothSamples) {
  // Four faces of a tetrahedron whose last vertex moves; the cases change that vertex.
  struct Case {
    const char* name;
    float startTop[3];
    float endTop[3];
    std::vector<int> hidden;
    int faces;
  } cases[] = {
      {"all usable", {0, 0, 1}, {0, 0, 2}, {}, 4},
      {"one hidden", {0, 0, 1}, {0, 0, 2}, {1}, 3},
      // On the first vertex, the top collapses faces 1 and 2 (face 3 keeps an area).
      {"degenerate at the start only", {0, 0, 0}, {0, 0, 2}, {}, 4},
      {"degenerate in both samples", {0, 0, 0}, {0, 0, 0}, {}, 2},
      {"not finite in the next sample", {0, 0, 1}, {0, 0, INFINITY}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int> faces = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    Mesh mesh = makeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0, c.startTop[0], c.startTop[1], c.startTop[2]}, faces);
    Mesh later = makeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0, c.endTop[0], c.endTop[1], c.endTop[2]}, faces);
    // The hide flag is set on the start sample alone, and that is enough to leave a face out.
    for (int f : c.hidden) mesh.faces[f].SetHide(true);
    StaticMeshInfo info, next;
    info.update(mesh);
    next.update(later);
    info.nextSample = &next;
    info.buildMBTree(nullptr);
    ASSERT_NE(info.mbTree, nullptr);
    // A face that is flat in one sample stays in, since it has an area in the other. A corner that
    // isn't finite in the next sample is enough by itself: faces 1, 2 and 3 use vertex 3 and go,
    // and face 0 remains.
    EXPECT_EQ(info.mbTree->faces.count, c.faces);
  }
}

TEST(StaticMeshInfoMBTree, TranslatedFacesMoveWithTheirTranslationAndAChangedTopologyStandsStill) {
  Mesh mesh = makeTriangle();
  Mesh moved = makeMesh({2, 1, 0, 3, 1, 0, 2, 2, 0}, {0, 1, 2});
  // The same moved triangle with a fourth vertex that no face uses. The vertex counts differ, so
  // the two samples are not paired.
  Mesh grown = makeMesh({2, 1, 0, 3, 1, 0, 2, 2, 0, 9, 9, 9}, {0, 1, 2});
  struct Case {
    const char* name;
    Mesh* next;
    Vector velocity;
    bool deforms;
  } cases[] = {
      {"the same faces, moved by (2, 1, 0)", &moved, Vector(2, 1, 0), true},
      {"one vertex more in the next sample", &grown, Vector(0, 0, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StaticMeshInfo info, next;
    info.update(mesh);
    next.update(*c.next);
    info.nextSample = &next;
    info.buildMBTree(nullptr);
    ASSERT_NE(info.mbTree, nullptr);
    // Samples that can't be paired give a tree that doesn't deform, and the face rests at its
    // start position with velocity 0.
    EXPECT_EQ(info.mbTree->deforms(), c.deforms);
    MeshMBTree::Record record = info.mbTree->faceRecord(*info.mbTree->faces.first->elements);
    // Velocity is the shift over the interval from 0 to 1: corner (0, 0, 0) goes to (2, 1, 0),
    // which gives (2, 1, 0).
    expectVector(record.box.v, c.velocity);
    // In the moving frame the face keeps the box of its corners at time 0.
    expectVector(record.box.lo, Vector(0, 0, 0));
    expectVector(record.box.hi, Vector(1, 1, 0));
    EXPECT_EQ(record.box.tmin, 0.0f);
    EXPECT_EQ(record.box.tmax, 1.0f);
  }
}
