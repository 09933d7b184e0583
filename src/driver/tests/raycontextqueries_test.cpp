/*
 * Checks what a shading context tells the host when the renderer shades in world space and when it
 * shades in camera space. A fixture places one fixed hit on the context, and a table pairs each
 * query with the floats expected in either mode. The test parameter sets the driver's space flag
 * and also picks the expected column, so the two must agree. Answers of different types are
 * flattened to float lists, which lets one loop compare them. Further tests cover the setters,
 * which convert the other way, and the answers left when instance, shade data and surface data are
 * null.
 */
#include "driver/raycontext.h"

#include "drivertestdoubles.h"
#include "host/object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace drivertest {
namespace {

using KUtils::Vector;
using Values = std::vector<float>;

Values values(const Point3& p) { return {p.x, p.y, p.z}; }
Values values(const Point2& p) { return {p.x, p.y}; }
Values values(const IPoint2& p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }
Values values(const Box3& b) { return {b.pmin.x, b.pmin.y, b.pmin.z, b.pmax.x, b.pmax.y, b.pmax.z}; }
Values values(float f) { return {f}; }
Values truth(bool b) { return {b ? 1.0f : 0.0f}; }

// Appends b after a, so a query with several outputs becomes one list. The DPPair row, for
// example, yields six floats, dx first and then dy, and its expected lists must be joined in the
// same order.
Values operator+(Values a, const Values& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Takes magnitudes before adding, so derivatives of opposite sign cannot cancel. (0.1, 0, 0) and
// (0, -0.2, 0.05) give (0.1, 0.2, 0.05).
Point3 absoluteSum(const Point3& a, const Point3& b) {
  return Point3(std::fabs(a.x) + std::fabs(b.x), std::fabs(a.y) + std::fabs(b.y), std::fabs(a.z) + std::fabs(b.z));
}

// One host query with what it answers when shading works in world space and in camera space.
struct Query {
  const char* name;
  // Runs later against the live context, after the function that built the row has returned, so it
  // must not hold references to that function's locals.
  std::function<Values(RayContext&)> ask;
  Values world;
  Values camera;
};

// The hit of every row: a point on a tilted surface of an instance, seen along a unit direction,
// in an orthographic 64 x 48 frame whose view spans 90 degrees.
class ShadeQueryTest : public DriverFixture, public ::testing::WithParamInterface<bool> {
protected:
  void SetUp() override {
    DriverFixture::SetUp();
    // True means camera space here, in the choice of expected column and in the suite's name
    // generator; all of them have to change together.
    data.workInCameraSpace = GetParam();
    frame.orthographic = 1;
    frame.fov = std::numbers::pi_v<float> / 2.0f;
    restart();

    node = std::make_unique<INode>("box");
    // The instance holds plain pointers to the node, light and object, which the fixture owns as
    // members so that they last for the whole test.
    instance.node = node.get();
    instance.light = &light;
    instance.object = &object;
    instance.nodeID = 7;
    instance.obBox = Box3(Point3(-2.0f, -2.0f, -2.0f), Point3(2.0f, 2.0f, 2.0f));
    // These matrices shift only z, by 5, while the world to object step shifts x by 10. The
    // different shifts make it visible in the PointTo and PointFrom rows which transform was used:
    // (1, 2, 3) to object space gives (1, 2, -2) from camera space but (-9, 2, 3) from world
    // space.
    instance.camToObj = TransMatrix(Point3(0.0f, 0.0f, -5.0f));
    instance.objToCam = TransMatrix(Point3(0.0f, 0.0f, 5.0f));

    context->currentInstance = &instance;
    context->hit.point = Vector(1.0f, 2.0f, 3.0f);
    context->hit.normal = Vector(0.0f, 0.6f, 0.8f);
    // Has length 2 while the GNormal row expects (0, 0, 1), so that row passes only if the answer
    // is brought to unit length.
    context->hit.geomNormal = Vector(0.0f, 0.0f, 2.0f);
    context->origNormal = Vector(0.6f, 0.0f, 0.8f);
    context->viewDir = Vector(0.6f, 0.0f, -0.8f);
    // Not a unit vector, and the OrigView row expects the same length back: this direction is
    // rotated into the shading space but not normalized.
    context->initialDirection = Vector(1.0f, 0.0f, -4.0f);
    context->hit.bary = Vector(0.2f, 0.3f, 0.5f);
    context->hit.faceIndex = 12;
    context->dPdx = Vector(0.1f, 0.0f, 0.0f);
    context->dPdy = Vector(0.0f, -0.2f, 0.05f);
    context->sampleX = 10.5;
    context->sampleY = 20.25;
    context->ior = 1.33f;
    context->hit.shadeData = &shadeData;
    context->hit.surfaceData = &surface;
  }

public:
  // Public because the free function queries() reads these members through a fixture pointer to
  // compare addresses.
  std::unique_ptr<INode> node;
  TestInstance instance;
  LightDesc light;
  Object object;
  TestShadeData shadeData;
  TestSurfaceHolder surface;
};

// Builds the table with expected values worked out by hand or from small formulas, not by asking
// the context. The camera frame maps a world vector (x, y, z) to (-y, x, z), and the camera stands
// at (-2, 1, -3).
std::vector<Query> queries(const ShadeQueryTest* test) {
  const Point3 p(1.0f, 2.0f, 3.0f), n(0.0f, 0.6f, 0.8f), v(0.6f, 0.0f, -0.8f), q(1.0f, 2.0f, 3.0f);
  const Point3 dPdx(0.1f, 0.0f, 0.0f), dPdy(0.0f, -0.2f, 0.05f);
  // Mirror and Snell refraction (vector form, cos_i = -n.v) of the unit view about the unit normal.
  const Point3 reflected = v - n * (2.0f * DotProd(n, v));
  const float eta = 1.0f / 1.5f, cosI = -DotProd(n, v);
  // With eta 2/3 and cosI 0.64 the root is about 0.859, which gives roughly (0.4, -0.259, -0.879).
  // The 1.5 comes from the argument of RefractVector; the context's own ior of 1.33 plays no part.
  const Point3 refracted = v * eta + n * (eta * cosI - std::sqrt(1.0f - eta * eta * (1.0f - cosI * cosI)));
  // Object space is world space moved by (-10, 0, 0); the object box spans -2 to 2.
  const Point3 objectPoint(-9.0f, 2.0f, 3.0f), objectDerivs = absoluteSum(dPdx, dPdy);
  // Frame: x and y scales -32 and 32 about the centre (32, 24); the point's camera position
  // is (-1, 3, 6).
  const Point2 screen(-1.0f * -32.0f + 32.0f, 3.0f * 32.0f + 24.0f);
  // Rotates first and takes magnitudes afterwards, giving (0.2, 0.1, 0.05). Rotating the finished
  // world sum (0.1, 0.2, 0.05) would produce a negative x instead.
  const Point3 cameraDP = absoluteSum(cameraVector(dPdx), cameraVector(dPdy));
  // Undoing the rotation turns (1, 2, 3) into (2, -1, 3), and adding the camera position (-2, 1,
  // -3) lands on the origin. Vectors skip the second step, hence the separate value below.
  const Point3 worldOfQ(0.0f, 0.0f, 0.0f);  // q taken from camera space to world
  const Point3 worldVectorOfQ(2.0f, -1.0f, 3.0f);
  auto same = [](Values w) { return std::make_pair(w, w); };
  std::vector<Query> rows;
  auto add = [&](const char* name, std::function<Values(RayContext&)> ask, std::pair<Values, Values> expected) {
    rows.push_back({name, std::move(ask), expected.first, expected.second});
  };
  auto spaces = [](Values w, Values c) { return std::make_pair(w, c); };

  // Compares the ids as integers inside the query, since a float cannot hold every 32-bit value
  // exactly and a near match would prove nothing.
  add("ClassID", [](RayContext& c) { return Values{float(c.ClassID().PartA() == 0x777f469e), float(c.ClassID().PartB() == 0x4b0675f2)}; },
      same({1.0f, 1.0f}));
  add("GetInterface", [](RayContext& c) { return truth(c.GetInterface(Interface_ID(1, 2)) == nullptr); }, same({1.0f}));
  add("InMtlEditor", [](RayContext& c) { return values(static_cast<float>(c.InMtlEditor())); }, same({0.0f}));
  add("Antialias", [](RayContext& c) { return values(static_cast<float>(c.Antialias())); }, same({0.0f}));
  add("ProjType", [](RayContext& c) { return values(static_cast<float>(c.ProjType())); }, same({1.0f}));
  add("Light", [=](RayContext& c) { return truth(c.Light(0) == &test->light); }, same({1.0f}));
  add("CurTime", [](RayContext& c) { return values(static_cast<float>(c.CurTime())); }, same({321.0f}));
  add("NodeID", [](RayContext& c) { return values(static_cast<float>(c.NodeID())); }, same({7.0f}));
  add("Node", [=](RayContext& c) { return truth(c.Node() == test->node.get()); }, same({1.0f}));
  add("GetEvalObject", [=](RayContext& c) { return truth(c.GetEvalObject() == test->instance.object); }, same({1.0f}));
  add("BarycentricCoords", [](RayContext& c) { return values(c.BarycentricCoords()); }, same({0.2f, 0.3f, 0.5f}));
  add("FaceNumber", [](RayContext& c) { return values(static_cast<float>(c.FaceNumber())); }, same({12.0f}));
  add("Normal", [](RayContext& c) { return values(c.Normal()); }, spaces(values(n), values(cameraVector(n))));
  add("OrigNormal", [](RayContext& c) { return values(c.OrigNormal()); },
      spaces({0.6f, 0.0f, 0.8f}, values(cameraVector(Point3(0.6f, 0.0f, 0.8f)))));
  add("GNormal", [](RayContext& c) { return values(c.GNormal()); }, same({0.0f, 0.0f, 1.0f}));
  add("Curve", [](RayContext& c) { return values(c.Curve()); }, same({0.0f}));
  add("V", [](RayContext& c) { return values(c.V()); }, spaces(values(v), values(cameraVector(v))));
  add("OrigView", [](RayContext& c) { return values(c.OrigView()); },
      spaces({1.0f, 0.0f, -4.0f}, values(cameraVector(Point3(1.0f, 0.0f, -4.0f)))));
  add("ReflectVector", [](RayContext& c) { return values(c.ReflectVector()); },
      spaces(values(reflected), values(cameraVector(reflected))));
  add("RefractVector", [](RayContext& c) { return values(c.RefractVector(1.5f)); },
      spaces(values(refracted), values(cameraVector(refracted))));
  add("GetIOR", [](RayContext& c) { return values(c.GetIOR()); }, same({1.33f}));
  add("CamPos", [](RayContext& c) { return values(c.CamPos()); }, spaces({-2.0f, 1.0f, -3.0f}, {0.0f, 0.0f, 0.0f}));
  add("P", [](RayContext& c) { return values(c.P()); }, spaces(values(p), values(cameraPoint(p))));
  add("DPPair",
      [](RayContext& c) {
        Point3 dx, dy;
        c.DP(dx, dy);
        return values(dx) + values(dy);
      },
      spaces(values(dPdx) + values(dPdy), values(cameraVector(dPdx)) + values(cameraVector(dPdy))));
  add("DP", [](RayContext& c) { return values(c.DP()); }, spaces(values(absoluteSum(dPdx, dPdy)), values(cameraDP)));
  // A rotation keeps lengths, so both spaces expect the length of (0.1, 0.2, 0.05), about 0.229.
  add("RayDiam", [](RayContext& c) { return values(c.RayDiam()); }, same({absoluteSum(dPdx, dPdy).Length()}));
  add("RayConeAngle", [](RayContext& c) { return values(c.RayConeAngle()); }, same({0.0f}));
  // Stays the same in both modes, as the answer is the hit's world point moved to object space.
  // The PointTo rows differ because their input is read in the current shading space.
  add("PObj", [](RayContext& c) { return values(c.PObj()); }, same(values(objectPoint)));
  add("DPObj", [](RayContext& c) { return values(c.DPObj()); }, same(values(objectDerivs)));
  add("ObjectBox", [](RayContext& c) { return values(c.ObjectBox()); }, same({-2.0f, -2.0f, -2.0f, 2.0f, 2.0f, 2.0f}));
  // The box is centred on the origin with half size 2, so (-9, 2, 3) becomes (-4.5, 1, 1.5);
  // points outside the box are not clamped to -1 and 1.
  add("PObjRelBox", [](RayContext& c) { return values(c.PObjRelBox()); }, same(values(objectPoint * 0.5f)));
  add("DPObjRelBox", [](RayContext& c) { return values(c.DPObjRelBox()); }, same(values(objectDerivs * 0.5f)));
  add("ScreenUV",
      [](RayContext& c) {
        Point2 uv, duv;
        c.ScreenUV(uv, duv);
        return values(uv) + values(duv);
      },
      same({10.5f / 64.0f, 1.0f - 20.25f / 48.0f, 1.0f / 64.0f, 1.0f / 48.0f}));
  // Drops the fractions of the sample position (10.5, 20.25).
  add("ScreenCoord", [](RayContext& c) { return values(c.ScreenCoord()); }, same({10.0f, 20.0f}));
  add("SurfacePtScreen", [](RayContext& c) { return values(c.SurfacePtScreen()); }, same(values(screen)));
  add("UVW", [](RayContext& c) { return values(c.UVW(1)); }, same({0.25f, 0.5f, 0.0f}));
  add("DUVW", [](RayContext& c) { return values(c.DUVW(1)); }, same({0.1f, 0.2f, 0.0f}));
  add("DPdUVW",
      [](RayContext& c) {
        Point3 bases[3];
        c.DPdUVW(bases, 1);
        return values(bases[0]) + values(bases[1]) + values(bases[2]);
      },
      spaces({1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f},
             {0.0f, 1.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}));
  add("BumpBasisVectors",
      [](RayContext& c) {
        Point3 dP[2];
        // Only the returned 0 is compared; the contents of dP are not looked at.
        return values(static_cast<float>(c.BumpBasisVectors(dP, 0, 1)));
      },
      same({0.0f}));
  add("SuperSampling",
      [](RayContext& c) {
        return Values{static_cast<float>(c.IsSuperSampleOn()), static_cast<float>(c.IsTextureSuperSampleOn()),
                      static_cast<float>(c.GetNSuperSample()), c.GetSampleSizeScale()};
      },
      same({0.0f, 0.0f, 0.0f, 1.0f}));
  add("UVWNormal", [](RayContext& c) { return values(c.UVWNormal(1)); }, same({0.0f, 0.0f, -1.0f}));
  add("CamRange", [](RayContext& c) { return Values{c.CamNearRange(), c.CamFarRange()}; }, same({5.0f, 500.0f}));
  add("PointToCamera", [=](RayContext& c) { return values(c.PointTo(q, REF_CAMERA)); },
      spaces(values(cameraPoint(q)), values(q)));
  add("PointToWorld", [=](RayContext& c) { return values(c.PointTo(q, REF_WORLD)); },
      spaces(values(q), values(worldOfQ)));
  add("PointToObject", [=](RayContext& c) { return values(c.PointTo(q, REF_OBJECT)); },
      spaces({-9.0f, 2.0f, 3.0f}, {1.0f, 2.0f, -2.0f}));
  // PointFrom mirrors PointTo: from camera while shading in world is the same conversion as
  // PointTo world while shading in camera, so the two share worldOfQ.
  add("PointFromCamera", [=](RayContext& c) { return values(c.PointFrom(q, REF_CAMERA)); },
      spaces(values(worldOfQ), values(q)));
  add("PointFromWorld", [=](RayContext& c) { return values(c.PointFrom(q, REF_WORLD)); },
      spaces(values(q), values(cameraPoint(q))));
  add("PointFromObject", [=](RayContext& c) { return values(c.PointFrom(q, REF_OBJECT)); },
      spaces({11.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 8.0f}));
  add("VectorToCamera", [=](RayContext& c) { return values(c.VectorTo(q, REF_CAMERA)); },
      spaces(values(cameraVector(q)), values(q)));
  add("VectorToWorld", [=](RayContext& c) { return values(c.VectorTo(q, REF_WORLD)); },
      spaces(values(q), values(worldVectorOfQ)));
  // Both routes to object space are pure translations, which leave a direction unchanged.
  add("VectorToObject", [=](RayContext& c) { return values(c.VectorTo(q, REF_OBJECT)); }, same(values(q)));
  add("VectorFromCamera", [=](RayContext& c) { return values(c.VectorFrom(q, REF_CAMERA)); },
      spaces(values(worldVectorOfQ), values(q)));
  add("VectorFromWorld", [=](RayContext& c) { return values(c.VectorFrom(q, REF_WORLD)); },
      spaces(values(q), values(cameraVector(q))));
  add("VectorFromObject", [=](RayContext& c) { return values(c.VectorFrom(q, REF_OBJECT)); }, same(values(q)));
  add("DebugFileAndExecute", [](RayContext& c) { return Values{float(c.DebugFile() == nullptr), float(c.Execute(1))}; },
      same({1.0f, 0.0f}));
  return rows;
}

TEST_P(ShadeQueryTest, AnswersEveryQueryInItsShadingSpace) {
  for (const Query& query : queries(this)) {
    SCOPED_TRACE(query.name);
    const Values& expected = GetParam() ? query.camera : query.world;
    Values answer = query.ask(*context);
    // Guards the indexing below. A size mismatch ends the whole test, so later rows are not run,
    // whereas a wrong component is reported and the loop goes on.
    ASSERT_EQ(answer.size(), expected.size());
    for (size_t i = 0; i < answer.size(); i++) EXPECT_NEAR(answer[i], expected[i], 1e-5f) << "component " << i;
  }
}

// Also applies to the parameterized tests further down, because gtest expands the suite when the
// program starts, not at this point of the file.
INSTANTIATE_TEST_SUITE_P(Spaces, ShadeQueryTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "CameraSpace" : "WorldSpace"); });

TEST_P(ShadeQueryTest, SettersTakeShadingSpaceValuesBackToWorld) {
  // The z axis passes the camera rotation unchanged, so this part is about scaling length 2 to 1.
  // The view below tests the rotation: its camera form is (0, 1, 0), which must come back as (1,
  // 0, 0).
  Point3 normal = GetParam() ? cameraVector(Point3(0.0f, 0.0f, 2.0f)) : Point3(0.0f, 0.0f, 2.0f);
  context->SetNormal(normal);
  EXPECT_NEAR(context->hit.normal.z, 1.0f, 1e-6f);
  Point3 view = GetParam() ? cameraVector(Point3(1.0f, 0.0f, 0.0f)) : Point3(1.0f, 0.0f, 0.0f);
  context->SetView(view);
  EXPECT_NEAR(context->viewDir.x, 1.0f, 1e-6f);
  EXPECT_NEAR(context->viewDir.y, 0.0f, 1e-6f);
  context->SetIOR(2.0f);
  EXPECT_EQ(context->ior, 2.0f);
  context->SetGBufferID(5);
  EXPECT_EQ(context->out.gbufId, 5);
}

// Without an instance, shade data or surface data a context answers the documented defaults.
TEST_P(ShadeQueryTest, HitWithoutSceneDataAnswersDefaults) {
  context->currentInstance = nullptr;
  context->hit.shadeData = nullptr;
  context->hit.surfaceData = nullptr;
  EXPECT_EQ(context->Light(0), nullptr);
  EXPECT_EQ(context->NodeID(), 0);
  EXPECT_EQ(context->Node(), nullptr);
  EXPECT_EQ(context->GetEvalObject(), nullptr);
  EXPECT_EQ(values(context->ObjectBox()), Values({-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f}));
  EXPECT_EQ(values(context->PObj()), Values({0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(values(context->DPObj()), Values({0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(values(context->UVW(1)), Values({0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(values(context->DUVW(1)), Values({0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(values(context->UVWNormal(1)), Values({0.0f, 0.0f, 1.0f}));
  // The 7 is a marker: without shade data DPdUVW leaves the caller's array as it was, so a caller
  // has to initialize it beforehand.
  Point3 bases[3] = {Point3(7.0f, 7.0f, 7.0f), Point3(), Point3()};
  context->DPdUVW(bases, 1);
  EXPECT_EQ(bases[0].x, 7.0f);
  Point3 q(1.0f, 2.0f, 3.0f);
  // With no instance there is no object transform, and the conversion hands its input back in both
  // shading spaces.
  EXPECT_EQ(values(context->PointTo(q, REF_OBJECT)), values(q));
  EXPECT_EQ(values(context->VectorFrom(q, REF_OBJECT)), values(q));
}

}  // namespace
}  // namespace drivertest
