// The camera samplers: the animated camera's samples over the shutter interval and the moved
// points, vectors and rays; the bake camera's texture-space lookups and the rays it starts on the
// baked surface; the screen-space motion of a hit.
#include "driver/animatedcamerasampler.h"
#include "driver/bakecamerasampler.h"
#include "driver/screenvelocity.h"

#include "drivertestdoubles.h"
#include "driver/hostvalues.h"
#include "geometry/staticmeshinfo.h"
#include "geometry/statictransformedmesh.h"
#include "host/coreinterface.h"
#include "host/inode.h"
#include "raycast/bakesdtree.h"
#include "sobrane/intersectiondata.h"
#include "sobrane/testing/expectnear.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using KUtils::Transform;
using KUtils::Vector;

namespace drivertest {
namespace {

// A camera that travels along x by one unit per tick, turned a quarter round z and scaled by 2
// (which the samples drop), from tick -480 to 480.
class AnimatedCameraTest : public DriverFixture {
protected:
  void SetUp() override {
    DriverFixture::SetUp();
    for (TimeValue t : {-480, 480}) {
      Matrix3 tm = RotateZMatrix(1.5707964f) * ScaleMatrix(Point3(2.0f, 2.0f, 2.0f));
      tm.SetTrans(Point3(static_cast<float>(t), 5.0f, 0.0f));
      camera.SetNodeTM(t, tm);
    }
    data.cameraNode = &camera;
    data.cameraSamplesPerFrame = 2;
    // The reference camera stands at the origin of the world; the shutter spans ticks 100 to 140.
    frame.worldToCamera = Transform(1);
    frame.shutterStart = 100.0;
    frame.shutterEnd = 140.0;
    frame.nodeView = 1;
  }
  void TearDown() override {
    sampler.renderEnd(driver.get());
    DriverFixture::TearDown();
  }
  void begin() {
    sampler.renderBegin(driver.get());
    sampler.frameBegin(driver.get());
  }

  INode camera{"camera"};
  AnimatedCameraSampler sampler;
};

TEST_F(AnimatedCameraTest, SamplesSpanTheShutterOnStepsCountedFromTickZeroWithoutScale) {
  // Two samples per frame: steps of 80 ticks.
  struct Case {
    const char* name;
    double start, end;
    std::vector<float> times;
  } cases[] = {
      {"within two steps", 100.0, 140.0, {80.0f, 160.0f}},
      {"around tick 0", -40.0, 40.0, {-80.0f, 0.0f, 80.0f}},
      {"on steps", 160.0, 320.0, {160.0f, 240.0f, 320.0f}},
      {"no length", 240.0, 240.0, {240.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame.shutterStart = c.start;
    frame.shutterEnd = c.end;
    begin();
    ASSERT_EQ(sampler.sampleCount(), static_cast<int>(c.times.size()) - 1);
    ASSERT_EQ(sampler.samples().size(), c.times.size());
    for (size_t i = 0; i < c.times.size(); i++) {
      SCOPED_TRACE(i);
      const Transform& sample = sampler.samples()[i];
      expectNearVector(sample.offs, Vector(c.times[i], 5.0f, 0.0f));
      expectNearVector(sample.m[0], Vector(0.0f, 1.0f, 0.0f));
      expectNearVector(sample.m[1], Vector(-1.0f, 0.0f, 0.0f));
    }
  }
  sampler.renderEnd(driver.get());
  EXPECT_EQ(sampler.sampleCount(), 0);
  EXPECT_TRUE(sampler.samples().empty());
}

TEST_F(AnimatedCameraTest, PointsVectorsAndRaysMoveWithTheCameraAndClampOutsideTheSamples) {
  begin();
  // A camera-space point (1, 0, 0) seen at tick t lies at (t, 6, 0): turned onto y, moved.
  struct Case {
    const char* name;
    double time;
    float x;
  } cases[] = {
      {"shutter start", 0.0, 100.0f},
      {"half way, between samples", 0.5, 120.0f},
      {"shutter end", 1.0, 140.0f},
      {"before the first sample", -10.0, 80.0f},
      {"past the last sample", 20.0, 160.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vector point, vector;
    sampler.transformPoint(point, Vector(1, 0, 0), c.time);
    expectNearVector(point, Vector(c.x, 6.0f, 0.0f), 1e-3f);
    sampler.transformVector(vector, Vector(1, 0, 0), c.time);
    expectNearVector(vector, Vector(0.0f, 1.0f, 0.0f));
    KUtils::Ray ray;
    sampler.transformRay(ray, KUtils::Ray(Vector(1, 0, 0), Vector(0, 2, 0)), c.time);
    expectNearVector(ray.p, point);
    expectNearVector(ray.dir, Vector(-2.0f, 0.0f, 0.0f));
  }
}

TEST_F(AnimatedCameraTest, WithoutACameraNodeOrCameraMotionNothingMoves) {
  struct Case {
    const char* name;
    INode* camera;
    int nodeView;
  } cases[] = {
      {"no camera node", nullptr, 1},
      {"a viewport view", &camera, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    data.cameraNode = c.camera;
    frame.nodeView = c.nodeView;
    begin();
    Vector point, vector;
    sampler.transformPoint(point, Vector(1, 2, 3), 0.5);
    sampler.transformVector(vector, Vector(4, 5, 6), 0.5);
    expectNearVector(point, Vector(1, 2, 3), 0.0f);
    expectNearVector(vector, Vector(4, 5, 6), 0.0f);
    KUtils::Ray ray;
    sampler.transformRay(ray, KUtils::Ray(Vector(1, 2, 3), Vector(4, 5, 6)), 0.5);
    expectNearVector(ray.p, Vector(1, 2, 3), 0.0f);
    expectNearVector(ray.dir, Vector(4, 5, 6), 0.0f);
    sampler.renderEnd(driver.get());
  }
}

TEST_F(AnimatedCameraTest, SamplesPerFrameBelowOneCountAsOne) {
  // One sample per frame over the shutter from tick 100 to 420: ticks 0 to 480, 3 steps.
  frame.shutterEnd = 420.0;
  for (int perFrame : {0, -4}) {
    SCOPED_TRACE(perFrame);
    data.cameraSamplesPerFrame = perFrame;
    begin();
    EXPECT_EQ(sampler.sampleCount(), 3);
    EXPECT_EQ(sampler.samples().size(), 4u);
    for (double time : {-1.0, 0.0, 0.5, 1.0, 7.0}) {
      Vector point;
      sampler.transformPoint(point, Vector(1, 0, 0), time);
      EXPECT_TRUE(std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z)) << time;
    }
    sampler.renderEnd(driver.get());
  }
}

// Texture-space triangles as the bake set-up stores them: a lower and an upper triangle of the
// square [32, 96]^2 (faces 0 and 1), and a lone triangle near (8, 8) (face 2).
class BakeTreeTest : public ::testing::Test {
protected:
  void SetUp() override {
    add(Vector(32, 32, 0), Vector(96, 32, 0), Vector(32, 96, 0), 0);
    add(Vector(96, 32, 0), Vector(96, 96, 0), Vector(32, 96, 0), 1);
    add(Vector(4, 4, 0), Vector(12, 4, 0), Vector(4, 12, 0), 2);
    tree.build(nullptr, nullptr);
  }

  void add(const Vector& a, const Vector& b, const Vector& c, int face) {
    BakeUVTriangle* triangle = tree.faces.newElement();
    triangle->p0 = a;
    triangle->e1 = b - a;
    triangle->e2 = c - a;
    triangle->normal = triangle->e1 ^ triangle->e2;
    triangle->faceIndex = face;
  }

  BakeSDTree tree;
};

TEST_F(BakeTreeTest, APointInsideATriangleHitsItWithItsWeights) {
  struct Case {
    const char* name;
    float u, v;
    int face;  // -1: no hit
    Vector bary;
  } cases[] = {
      {"inside the lower triangle", 48, 40, 0, Vector(0.625f, 0.25f, 0.125f)},
      {"inside the upper triangle", 88, 80, 1, Vector(0.25f, 0.625f, 0.125f)},
      {"inside the lone triangle", 5, 6, 2, Vector(0.625f, 0.125f, 0.25f)},
      {"outside every triangle", 20, 20, -1, Vector(0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BakeUVHit hit = BakeCameraSampler::castUVRay(tree, c.u, c.v);
    if (c.face < 0) {
      EXPECT_EQ(hit.triangle, nullptr);
      continue;
    }
    ASSERT_NE(hit.triangle, nullptr);
    EXPECT_EQ(hit.triangle->faceIndex, c.face);
    expectNearVector(hit.bary, c.bary, 1e-5f);
  }
}

TEST_F(BakeTreeTest, AMissWithinTheMarginTakesTheNearestCornerOrEdge) {
  struct Case {
    const char* name;
    float u, v, radius;
    int face;  // -1: nothing within the margin
    Vector bary;
  } cases[] = {
      // Beyond the lone triangle's second corner (12, 4), nearer to it than to anything else.
      {"the second corner", 13, 3, 3, 2, Vector(1e-6f, 0.999998f, 1e-6f)},
      {"the first corner", 31, 31, 3, 0, Vector(0.999998f, 1e-6f, 1e-6f)},
      // Below the edge from (32, 32) to (96, 32) a quarter of the way along.
      {"the first to second edge", 48, 30, 3, 0, Vector(0.749999f, 0.249999f, 2e-6f)},
      // Left of the edge from (32, 32) to (32, 96) half way up.
      {"the first to third edge", 30, 64, 3, 0, Vector(0.499999f, 2e-6f, 0.499999f)},
      {"beyond the margin", 30, 64, 1.5f, -1, Vector(0, 0, 0)},
      {"a margin of 0", 31, 31, 0, -1, Vector(0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BakeUVHit hit = BakeCameraSampler::nearestUVFeature(tree, c.u, c.v, c.radius * c.radius);
    if (c.face < 0) {
      EXPECT_EQ(hit.triangle, nullptr);
      continue;
    }
    ASSERT_NE(hit.triangle, nullptr);
    EXPECT_EQ(hit.triangle->faceIndex, c.face);
    expectNearVector(hit.bary, c.bary, 1e-6f);
  }
}

// A shader that records the ray and hit it shades and leaves the surface half transparent.
class RecordingShader : public KUtils::SurfaceShader {
public:
  int shaded = 0;
  KUtils::Ray ray;
  KUtils::IntersectionData hit;
  Vector dPdx, derivativeX;

  void shade(KUtils::KeloContext& context) override {
    shaded++;
    ray = context.ray;
    hit = context.hit;
    dPdx = context.dPdx;
    derivativeX = context.derivatives.dPdx;
    context.resultColor = KUtils::Color(1.0f, 0.0f, 0.0f);
    context.resultTransparency = KUtils::Color(0.5f, 0.5f, 0.5f);
  }
  const char* getName() override { return "recording"; }
};

// A driver sequence that bakes a flat square: faces 0 and 1 of a mesh over [0, 2]^2 at z = 1,
// placed one unit along y, unwrapped onto the lower and upper triangles of the bake tree's
// square; the frame is 64 x 48 pixels and the background grey.
class BakeCameraTest : public DriverFixture {
protected:
  void SetUp() override {
    DriverFixture::SetUp();
    BakeSDTree& bakeTree = tree;
    auto add = [&bakeTree](const Vector& a, const Vector& b, const Vector& c, int face) {
      BakeUVTriangle* triangle = bakeTree.faces.newElement();
      triangle->p0 = a;
      triangle->e1 = b - a;
      triangle->e2 = c - a;
      triangle->normal = triangle->e1 ^ triangle->e2;
      triangle->faceIndex = face;
    };
    add(Vector(32, 32, 0), Vector(96, 32, 0), Vector(32, 96, 0), 0);
    add(Vector(96, 32, 0), Vector(96, 96, 0), Vector(32, 96, 0), 1);
    tree.build(nullptr, nullptr);
    mesh.setNumVerts(4);
    mesh.setNumFaces(2);
    mesh.setVert(0, Point3(0, 0, 1));
    mesh.setVert(1, Point3(2, 0, 1));
    mesh.setVert(2, Point3(0, 2, 1));
    mesh.setVert(3, Point3(2, 2, 1));
    mesh.faces[0].setVerts(0, 1, 2);
    mesh.faces[1].setVerts(1, 3, 2);
    info.update(mesh);
    placed.init(Transform(KUtils::Matrix(1), Vector(0, 1, 0)), info, Transform(1), nullptr, Transform(1));
    static_cast<NodeBakeProperties*>(bakeNode.GetInterface(NODE_BAKE_PROPERTIES_INTERFACE))->SetBakeMargin(3);
    data.bakeNode = &bakeNode;
    data.bakeMapChannel = 2;
    frame.background = KUtils::Color(0.25f, 0.25f, 0.25f);
    restart();
    sampler.tree = &tree;
    sampler.target.mesh = &placed;
    sampler.target.shader = &shader;
    sampler.target.shadeData = &shadeData;
  }

  BakeSDTree tree;
  Mesh mesh;
  StaticMeshInfo info;
  StaticTransformedMesh placed;
  INode bakeNode{"baked"};
  RecordingShader shader;
  TestShadeData shadeData;
  BakeCameraSampler sampler;
};

TEST_F(BakeCameraTest, APixelInsideTheUnwrapStartsOnTheSurfaceAgainstItsNormal) {
  // Pixel (24, 15) is the texture point (48, 40): face 0 at weights (0.625, 0.25, 0.125), the
  // world point (0.5, 1.25, 1) of the square placed along y.
  sampler.traceCamera(24.0, 15.0, 0.25, 0.0, *context);
  ASSERT_EQ(shader.shaded, 1);
  expectNearVector(shader.ray.p, Vector(0.5f, 1.25f, 1.0f));
  Vector normal = placed.getNormal(0, Vector(0.625f, 0.25f, 0.125f));
  expectNearVector(shader.ray.dir, -normal);
  EXPECT_EQ(shader.hit.faceIndex, 0);
  EXPECT_EQ(shader.hit.distance, 0.0);
  expectNearVector(shader.hit.bary, Vector(0.625f, 0.25f, 0.125f), 1e-5f);
  expectNearVector(shader.hit.p0, Vector(0, 1, 1));
  expectNearVector(shader.hit.e1, Vector(2, 0, 0));
  // The first UVW base (2, 0, 0) per pixel of a 64-pixel row.
  expectNearVector(shader.dPdx, Vector(2.0f / 64.0f, 0, 0));
  expectNearVector(shader.derivativeX, Vector(2.0f / 64.0f, 0, 0));
  EXPECT_EQ(context->hit.primitive, nullptr);
  // Half transparent: half the background shows through.
  EXPECT_FLOAT_EQ(context->backgroundColor.r, 0.125f);
}

TEST_F(BakeCameraTest, PixelsNearTheUnwrapUseTheMarginAndFartherOnesOnlyTheBackground) {
  struct Case {
    const char* name;
    double x, y;  // pixels; the texture point is (2 x, 128 y / 48)
    int shaded;
    Vector origin;
  } cases[] = {
      // Texture (31, 31): nearest the first corner of face 0, within the 3-pixel margin (6 units).
      {"just outside a corner", 15.5, 31.0 * 48.0 / 128.0, 1, Vector(0, 1, 1)},
      {"far outside", 2.0, 2.0, 0, Vector(0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shader.shaded = 0;
    sampler.traceCamera(c.x, c.y, 0.0, 0.0, *context);
    EXPECT_EQ(shader.shaded, c.shaded);
    if (c.shaded) expectNearVector(shader.ray.p, c.origin, 1e-3f);
    if (!c.shaded) {
      expectNearVector(context->ray.p, Vector(0, 0, 0), 0.0f);
      expectNearVector(context->ray.dir, Vector(0, 0, 0), 0.0f);
      EXPECT_EQ(context->rayMax, 0.0);
    }
  }
}

class ScreenVelocityTest : public DriverFixture {};

TEST_F(ScreenVelocityTest, SplitsTheMotionAlongThePixelStepsAndTheRay) {
  // A hit 10 units along +z from the origin; one pixel step is 0.1 along x and 0.2 along y at
  // the hit. The object moves by (0.3, 0.4, 0.5) per frame and the camera stands still.
  context->ray = KUtils::Ray(Vector(0, 0, 0), Vector(0, 0, 2));
  context->rayMin = 0.0;
  context->hit.distance = 5.0;
  context->hit.point = Vector(0, 0, 10);
  context->derivatives = KUtils::RayDerivatives();
  context->derivatives.dDdx = Vector(0.01f, 0, 0);
  context->derivatives.dDdy = Vector(0, 0.02f, 0);
  context->channelRecord.motion = Vector(0.3f, 0.4f, 0.5f);
  context->channelsEnabled = 1;
  expectNearVector(screenVelocity3(*context, Transform(1)), Vector(3.0f, 2.0f, 0.5f));
  std::array<float, 2> flat = screenVelocity(*context, Transform(1));
  EXPECT_NEAR(flat[0], 3.0f, 1e-4f);
  EXPECT_NEAR(flat[1], 2.0f, 1e-4f);

  // The camera's motion: 8 ticks later the camera sees points 0.01 further along -x, so over a
  // frame of 160 ticks the point moves 0.2 along +x: 2 more pixels.
  expectNearVector(screenVelocity3(*context, Transform(KUtils::Matrix(1), Vector(-0.01f, 0, 0))), Vector(5.0f, 2.0f, 0.5f));

  // Pixel steps without area leave only the motion along the ray; a ray without direction none.
  context->derivatives.dDdy = Vector(0, 0, 0);
  expectNearVector(screenVelocity3(*context, Transform(1)), Vector(0.0f, 0.0f, 0.5f));
  context->ray.dir = Vector(0, 0, 0);
  expectNearVector(screenVelocity3(*context, Transform(1)), Vector(0.0f, 0.0f, 0.0f));
  // A sample that feeds no channels has no velocity.
  context->ray.dir = Vector(0, 0, 2);
  context->channelsEnabled = 0;
  expectNearVector(screenVelocity3(*context, Transform(1)), Vector(0.0f, 0.0f, 0.0f));
}

}  // namespace
}  // namespace drivertest
