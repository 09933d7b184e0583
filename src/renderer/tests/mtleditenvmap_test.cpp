// The material-editor environment: which lookups become spherical, the (u, v) of a direction, and
// the shading context that the wrapped map sees.
#include "renderer/mtleditenvmap.h"

#include "host/baseinterface.h"
#include "host/tests/countedinterface.h"
#include "host/tests/testshadecontext.h"
#include "sobrane/kelocontext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <stdexcept>

namespace {

// A ray context as the driver's: the core side first, then the host's shading side. Its view is
// in camera space, a quarter turn about x from the world.
class LookupRay : public KUtils::KeloContext, public TestShadeContext {
public:
  explicit LookupRay(unsigned flags) { rayFlags = flags; }

  void setWorldView(const Point3& world) { view = Point3(world.x, world.z, -world.y); }

  Point3 V() override {
    viewQueries++;
    return view;
  }
  Point3 VectorTo(const Point3& p, RefFrame frame) override {
    return frame == REF_WORLD ? Point3(p.x, -p.z, p.y) : p;
  }

  int viewQueries = 0;
};

// Records what the context it is evaluated on answers, leaves an interface in the context's
// output, and returns (u, v, 0.25, 0.5) of the screen coordinates it was given.
class RecordingMap : public Texmap {
public:
  AColor EvalColor(ShadeContext& sc) override {
    context = &sc;
    sc.ScreenUV(uv, duv);
    inMaterialEditor = sc.InMtlEditor();
    farRange = sc.CamFarRange();
    nodeId = sc.NodeID();
    ior = sc.GetIOR();
    uvwNormal = sc.UVWNormal();
    toWorld = sc.VectorTo(Point3(1.0f, 2.0f, 3.0f), REF_WORLD);
    fromObject = sc.PointFrom(Point3(4.0f, 5.0f, 6.0f), REF_OBJECT);
    sc.out.AddInterface(new CountedInterface(interfacesDeleted));
    if (throwing) throw std::runtime_error("map failed");
    return AColor(uv.x, uv.y, 0.25f, 0.5f);
  }

  bool throwing = false;
  ShadeContext* context = nullptr;
  Point2 uv, duv{9.0f, 9.0f};
  BOOL inMaterialEditor = FALSE;
  float farRange = 0.0f;
  int nodeId = -1;
  float ior = 0.0f;
  Point3 uvwNormal{9.0f, 9.0f, 9.0f};
  Point3 toWorld, fromObject;
  int interfacesDeleted = 0;
};

class MtlEditEnvmapTest : public ::testing::Test {
protected:
  MtlEditEnvmapTest() { envmap.setSourceMap(&source); }

  // (u, v) that the source map sees for a world-space direction of an environment lookup.
  Point2 lookUp(const Point3& world) {
    LookupRay ray(KUtils::rayFlagEnvironment);
    ray.setWorldView(world);
    envmap.EvalColor(ray);
    return source.uv;
  }

  RecordingMap source;
  MtlEditEnvmap envmap;
};

struct Direction {
  const char* label;
  Point3 world;
  float u, v;
};

std::ostream& operator<<(std::ostream& out, const Direction& d) { return out << d.label; }

class LookupDirection : public MtlEditEnvmapTest, public ::testing::WithParamInterface<Direction> {};

// u = atan2(x, -y) / 2 pi + 0.5, v = 1 - acos(z) / pi.
const Direction directions[] = {
    {"MinusY", Point3(0.0f, -1.0f, 0.0f), 0.5f, 0.5f},
    {"PlusX", Point3(1.0f, 0.0f, 0.0f), 0.75f, 0.5f},
    {"MinusX", Point3(-1.0f, 0.0f, 0.0f), 0.25f, 0.5f},
    {"Diagonal", Point3(0.7071f, 0.7071f, 0.0f), 0.875f, 0.5f},
    {"HalfwayUp", Point3(0.0f, -0.5f, 0.8660254f), 0.5f, 1.0f - 1.0f / 6.0f},
};

INSTANTIATE_TEST_SUITE_P(Directions, LookupDirection, ::testing::ValuesIn(directions),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_P(LookupDirection, MapsTheWorldDirectionToLatitudeAndLongitude) {
  Point2 uv = lookUp(GetParam().world);
  EXPECT_NEAR(uv.x, GetParam().u, 1e-6);
  EXPECT_NEAR(uv.y, GetParam().v, 1e-6);
}

TEST_F(MtlEditEnvmapTest, SeamAtPlusYFallsJustAboveZero) {
  // cos of the single-precision quarter turn is -4.37e-8, so +y lies 4.37e-8 / 2 pi past the seam.
  Point2 uv = lookUp(Point3(0.0f, 1.0f, 0.0f));
  EXPECT_GT(uv.x, 0.0f);
  EXPECT_NEAR(uv.x, 6.96e-9, 1e-10);
  EXPECT_NEAR(uv.y, 0.5f, 1e-6);
}

// Straight up is v = 1 and straight down v = 0, also for a z that rounding left a step beyond
// 1, which must not make acos answer NaN; the longitude of a pole means nothing but stays a number.
TEST_F(MtlEditEnvmapTest, PolesLieAtTheTopAndBottomRows) {
  float beyond = std::nextafter(1.0f, 2.0f);
  struct Pole {
    float z, v;
  };
  for (Pole pole : {Pole{1.0f, 1.0f}, Pole{-1.0f, 0.0f}, Pole{beyond, 1.0f}, Pole{-beyond, 0.0f}}) {
    Point2 uv = lookUp(Point3(0.0f, 0.0f, pole.z));
    EXPECT_EQ(uv.y, pole.v) << pole.z;
    EXPECT_GE(uv.x, 0.0f) << pole.z;
    EXPECT_LE(uv.x, 1.0f) << pole.z;
  }
  Point2 tilted = lookUp(Point3(1e-4f, 0.0f, beyond));
  EXPECT_NEAR(tilted.x, 0.75f, 1e-6);
  EXPECT_EQ(tilted.y, 1.0f);
}

TEST_F(MtlEditEnvmapTest, ReturnsTheSourceMapsColourUnscaled) {
  LookupRay ray(KUtils::rayFlagEnvironment);
  ray.setWorldView(Point3(1.0f, 0.0f, 0.0f));
  AColor c = envmap.EvalColor(ray);
  EXPECT_FLOAT_EQ(c.r, 0.75f);
  EXPECT_FLOAT_EQ(c.g, 0.5f);
  EXPECT_EQ(c.b, 0.25f);
  EXPECT_EQ(c.a, 0.5f);
  EXPECT_FLOAT_EQ(envmap.EvalMono(ray), (0.75f + 0.5f + 0.25f) / 3.0f);
}

TEST_F(MtlEditEnvmapTest, SourceMapSeesAMaterialEditorContextOfItsOwn) {
  LookupRay ray(KUtils::rayFlagEnvironment);
  ray.setWorldView(Point3(1.0f, 0.0f, 0.0f));
  ray.nLights = 2;
  envmap.EvalColor(ray);
  ASSERT_NE(source.context, nullptr);
  EXPECT_NE(source.context, static_cast<ShadeContext*>(&ray));
  EXPECT_TRUE(source.inMaterialEditor);
  EXPECT_EQ(source.duv, Point2(0.0f, 0.0f));
  EXPECT_EQ(source.farRange, 1e18f);
  EXPECT_EQ(source.nodeId, 0);
  EXPECT_EQ(source.ior, 1.0f);
  EXPECT_EQ(source.uvwNormal, Point3(0.0f, 0.0f, 0.0f));
  EXPECT_EQ(source.toWorld, Point3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(source.fromObject, Point3(4.0f, 5.0f, 6.0f));
  EXPECT_EQ(source.interfacesDeleted, 1);
}

TEST_F(MtlEditEnvmapTest, ReleasesTheLookupsInterfacesWhenTheSourceMapThrows) {
  LookupRay ray(KUtils::rayFlagEnvironment);
  ray.setWorldView(Point3(1.0f, 0.0f, 0.0f));
  source.throwing = true;
  EXPECT_THROW(envmap.EvalColor(ray), std::runtime_error);
  EXPECT_EQ(source.interfacesDeleted, 1);
}

TEST_F(MtlEditEnvmapTest, HandsOtherLookupsToTheSourceMapUnchanged) {
  LookupRay reflection(KUtils::rayFlagReflection);
  reflection.uvw = Point3(0.125f, 0.625f, 0.0f);
  AColor c = envmap.EvalColor(reflection);
  EXPECT_EQ(source.context, static_cast<ShadeContext*>(&reflection));
  EXPECT_EQ(reflection.viewQueries, 0);
  EXPECT_EQ(c.r, 0.125f);
  EXPECT_EQ(c.g, 0.625f);

  // A shading context that is no ray context of the core is not a lookup either.
  TestShadeContext plain;
  envmap.EvalColor(plain);
  EXPECT_EQ(source.context, &plain);
}

TEST_F(MtlEditEnvmapTest, IsTransparentBlackWithoutASourceMap) {
  envmap.setSourceMap(nullptr);
  LookupRay lookup(KUtils::rayFlagEnvironment), other(0);
  lookup.setWorldView(Point3(1.0f, 0.0f, 0.0f));
  for (LookupRay* ray : {&lookup, &other}) {
    AColor c = envmap.EvalColor(*ray);
    EXPECT_EQ(c.r, 0.0f);
    EXPECT_EQ(c.g, 0.0f);
    EXPECT_EQ(c.b, 0.0f);
    EXPECT_EQ(c.a, 0.0f);
    EXPECT_EQ(ray->viewQueries, 0);
  }
  EXPECT_EQ(source.context, nullptr);
}

TEST_F(MtlEditEnvmapTest, IsATexmapOfItsOwnClass) {
  std::string name;
  envmap.GetClassName(name);
  EXPECT_EQ(name, "MtlEditEnvmap");
  EXPECT_EQ(envmap.ClassID(), Class_ID(0x6fb97590, 0x2b832ff3));
  EXPECT_EQ(envmap.SuperClassID(), TEXMAP_CLASS_ID);
  Interval validity = envmap.Validity(160);
  EXPECT_EQ(validity.Start(), FOREVER.Start());
  EXPECT_EQ(validity.End(), FOREVER.End());
}

}  // namespace
