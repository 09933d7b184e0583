// The displacement function of 3D-displaced render meshes, evaluated through the driver's pooled
// ray contexts in a running sequence, and the settings and edge levels of those meshes.
#include "displacement/displacementfunc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <climits>
#include <functional>
#include <random>
#include <ostream>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "displacement/displacementsettings.h"
#include "displacement/displacementshadedata.h"
#include "displacement/kelodisplacementmod.h"
#include "driver/genthreaddata.h"
#include "driver/tests/drivertestdoubles.h"
#include "foundation/threadcrashmarker.h"
#include "geometry/corerecords.h"
#include "geometry/displaced3dmesh.h"
#include "geometry/staticmeshinfo.h"
#include "geometry/tests/geometrytestdoubles.h"
#include "host/classdesc.h"
#include "host/noise.h"
#include "host/paramblock.h"
#include "host/stdmat.h"
#include "raycast/microtriangle.h"
#include "raycast/tests/testrays.h"
#include "sobrane/defaultdynamicgeometrymanager.h"
#include "sobrane/intersectiondata.h"
#include "sobrane/raycaster.h"

namespace {

using KUtils::Vector;

constexpr Vector up(0.0f, 0.0f, 1.0f);

void expectVector(const Vector& actual, const Vector& expected) {
  EXPECT_EQ(actual.x, expected.x);
  EXPECT_EQ(actual.y, expected.y);
  EXPECT_EQ(actual.z, expected.z);
}

// A map whose value is a fixed intensity on face 0 and another elsewhere; it records what the
// context showed it on its last evaluation, and may throw.
class FaceMap : public Texmap {
public:
  float onFace0 = 0.5f, elsewhere = 0.5f;
  bool throws = false;
  bool record = true;  // off where threads evaluate at once
  std::atomic<int> evaluations{0};
  // Of the last evaluation.
  RayContext* seen = nullptr;
  int seenFace = -1, seenMtlNum = -1, seenFilterMaps = -1, seenBackFace = -1;
  Point3 seenBary;
  ThreadCrashMarker marker;

  AColor EvalColor(ShadeContext& sc) override {
    evaluations++;
    if (!record) {
      const float v = sc.FaceNumber() == 0 ? onFace0 : elsewhere;
      return AColor(v, v, v, 1.0f);
    }
    seen = static_cast<RayContext*>(&sc);
    seenFace = sc.FaceNumber();
    seenBary = sc.BarycentricCoords();
    seenMtlNum = sc.mtlNum;
    seenFilterMaps = sc.filterMaps;
    seenBackFace = sc.backFace;
    marker = threadCrashMarker;
    if (throws) throw std::runtime_error("map failed");
    const float v = seenFace == 0 ? onFace0 : elsewhere;
    return AColor(v, v, v, 1.0f);
  }
};

// 0.5 + 0.5 sin(2 pi x / wavelength) at the point shaded, x in world units.
class SineMap : public Texmap {
public:
  static constexpr float wavelength = 0.5f;
  static double value(double x) { return 0.5 + 0.5 * std::sin(2.0 * M_PI * x / wavelength); }
  AColor EvalColor(ShadeContext& sc) override {
    const float v = static_cast<float>(value(static_cast<RayContext&>(sc).hit.point.x));
    return AColor(v, v, v, 1.0f);
  }
};

// The U coordinate of map channel 1 at the point shaded.
class UMap : public Texmap {
public:
  AColor EvalColor(ShadeContext& sc) override {
    const float u = sc.UVW(1).x;
    return AColor(u, u, u, 1.0f);
  }
};

// U of map channel 1 on the faces it is told to ask, 0.5 elsewhere; with cached, kept in the
// context's map cache as maps that are costly to evaluate keep their result at a point.
class SelectiveUMap : public Texmap {
public:
  bool askOnFace0 = true, askOnFace1 = true, cached = false;
  AColor EvalColor(ShadeContext& sc) override {
    AColor c;
    if (cached && sc.GetCache(this, c)) return c;
    const bool ask = sc.FaceNumber() == 0 ? askOnFace0 : askOnFace1;
    const float u = ask ? sc.UVW(1).x : 0.5f;
    c = AColor(u, u, u, 1.0f);
    if (cached) sc.PutCache(this, c);
    return c;
  }
};

// The sum of the U filter widths along x and y in map channel 1.
class WidthMap : public Texmap {
public:
  AColor EvalColor(ShadeContext& sc) override {
    const float w = sc.DUVW(1).x;
    return AColor(w, w, w, 1.0f);
  }
};

// Counts the releases its holder gives it.
class CountedInterface : public OwnedInterface {
public:
  static constexpr uint64_t id = 0x5a5a0001;
  int releases = 0;
  uint64_t getID() override { return id; }
  InterfaceHolder* getOwner() override { return nullptr; }
  void release() override { releases++; }
};

// Lists an owned interface on the hit's surface holder and shade data, counting the evaluations
// that found one listed already.
class ListingMap : public Texmap {
public:
  CountedInterface onSurface, onShadeData;
  int foundListed = 0;
  AColor EvalColor(ShadeContext& sc) override {
    KUtils::IntersectionData& hit = static_cast<RayContext&>(sc).hit;
    if (hit.surfaceData->findInterface(CountedInterface::id) || hit.shadeData->findInterface(CountedInterface::id))
      foundListed++;
    hit.surfaceData->addInterface(&onSurface, 1);
    hit.shadeData->addInterface(&onShadeData, 1);
    return AColor(0.5f, 0.5f, 0.5f, 1.0f);
  }
};

// Records some of what a map can see through the shade context, then changes all of it; with
// tracesItsContext it also takes the context's ray on as tracing it to a miss would.
class MeddlingMap : public Texmap {
public:
  bool tracesItsContext = false;
  struct Seen {
    int mtlNum, filterMaps, backFace, mode;
    float ior, outIor;
    Point3 normal;
    bool cached;
    Texmap* environment;
    unsigned rayFlags;
    float e1x;
  } seen{};
  AColor EvalColor(ShadeContext& sc) override {
    auto& rc = static_cast<RayContext&>(sc);
    float value = 0.0f;
    seen = {sc.mtlNum,   sc.filterMaps, sc.backFace, sc.mode, sc.GetIOR(), sc.out.ior, sc.Normal(),
            sc.GetCache(this, value) != 0, rc.getEnvironmentOverride(nullptr), rc.rayFlags, rc.hit.e1.x};
    if (tracesItsContext) {
      rc.rayFlags = KUtils::rayFlagShadow;
      rc.setRayResult(0, nullptr, 0);
    }
    sc.mtlNum = 7;
    sc.filterMaps = 1;
    sc.backFace = 1;
    sc.mode = SCMODE_SHADOW;
    sc.SetIOR(1.5f);
    sc.out.ior = 2.0f;
    sc.SetNormal(Point3(1.0f, 0.0f, 0.0f));
    sc.PutCache(this, 0.5f);
    rc.setEnvironmentOverride(this, 1, false);
    return AColor(0.5f, 0.5f, 0.5f, 1.0f);
  }
};

// Records, bit for bit, what a map can read of its context, then makes the change it is given.
class SnapshotMap : public Texmap {
public:
  std::function<void(RayContext&)> change;
  std::vector<uint64_t> seen;
  AColor EvalColor(ShadeContext& sc) override {
    auto& rc = static_cast<RayContext&>(sc);
    seen.clear();
    const auto add = [&](auto... values) { (seen.push_back(bits(values)), ...); };
    const auto addVector = [&](const auto& v) { add(v.x, v.y, v.z); };
    add(sc.mode, sc.doMaps, sc.filterMaps, sc.shadow, sc.backFace, sc.mtlNum, sc.ambientLight.r, sc.ambientLight.g,
        sc.ambientLight.b, sc.nLights, sc.rayLevel, sc.xshadeID, sc.globContext, sc.out.flags, sc.out.c.r, sc.out.c.g,
        sc.out.c.b, sc.out.t.r, sc.out.t.g, sc.out.t.b, sc.out.ior, sc.out.gbufId, sc.GetIOR(), sc.FaceNumber());
    for (const Point3& v : {sc.Normal(), sc.OrigNormal(), sc.GNormal(), sc.V(), sc.P(), sc.UVW(1), sc.DUVW(1),
                            sc.BarycentricCoords(), sc.DP(), sc.PObj()})
      addVector(v);
    int priority = 0;
    add(rc.getEnvironmentOverride(&priority), priority, rc.getCurrentLight(), rc.getCurrentInstance(), rc.rayFlags,
        rc.hitFound, rc.KeloContext::backFace, rc.flippedNormal, rc.surfaceProperties, rc.time, rc.rayMin, rc.rayMax,
        rc.weight.r, rc.missFill, rc.parent, rc.hit.primitive, rc.hit.surfaceShader, rc.hit.volume,
        rc.hit.surfaceProperties, rc.hit.extra, rc.hit.distance, rc.hit.faceIndex, rc.hit.w);
    for (const Vector& v : {rc.ray.p, rc.ray.dir, rc.initialDirection, rc.viewDir, rc.origNormal, rc.dPdx, rc.dPdy,
                            rc.hit.point, rc.hit.normal, rc.hit.geomNormal, rc.hit.bary, rc.hit.p0, rc.hit.e1,
                            rc.hit.e2})
      addVector(v);
    if (change) change(rc);
    return AColor(0.5f, 0.5f, 0.5f, 1.0f);
  }

private:
  template <typename T>
  static uint64_t bits(T value) {
    if constexpr (std::is_pointer_v<T>) return reinterpret_cast<uintptr_t>(value);
    else if constexpr (std::is_same_v<T, float>) return std::bit_cast<uint32_t>(value);
    else if constexpr (std::is_same_v<T, double>) return std::bit_cast<uint64_t>(value);
    else return static_cast<uint64_t>(value);
  }
};

// On its outer call evaluates a function again at another point, as a map that traces into
// displaced geometry compiling on the same thread does, then records the point and the face's
// material that its own hit's surface and shade data answer.
class NestingMap : public Texmap {
public:
  DisplacementFunction* nested = nullptr;
  bool nests = false;
  Vector worldPoint;
  int faceMtlID = -1;
  AColor EvalColor(ShadeContext& sc) override {
    if (!nests) return AColor(0.5f, 0.5f, 0.5f, 1.0f);
    nests = false;
    nested->evaluate(static_cast<RayContext&>(sc).threadIndex, 0, 0.25f, 0.25f, Vector(0.25f, 0.25f, 0.0f), 0.0f, up, up);
    nests = true;
    KUtils::IntersectionData& hit = static_cast<RayContext&>(sc).hit;
    auto* surface = static_cast<KUtils::SurfaceDataInterface*>(hit.surfaceData->findInterface(2006012001ull));
    worldPoint = surface->getWorldPoint(static_cast<RayContext&>(sc));
    faceMtlID = static_cast<KUtils::DefaultShadeData*>(hit.shadeData)->getFaceMtlID(static_cast<RayContext&>(sc));
    return AColor(0.5f, 0.5f, 0.5f, 1.0f);
  }
};

// Records the title calls and answers its abort flag.
class TitleProgress : public drivertest::TestProgress {
public:
  std::vector<std::string> titles;
  void pushTitle(const char* title) override { titles.push_back(std::string("push ") + title); }
  void popTitle() override { titles.push_back("pop"); }
};

// A driver in an eight-thread sequence and a mesh of two faces sharing the edge (1,0,0)-(0,1,0):
// face 0 (0,0,0) (1,0,0) (0,1,0) and face 1 (1,0,0) (1,1,0) (0,1,0), material IDs 0 and 1, at
// z = 0 under the identity placement, in a 3D-displaced render mesh.
class DisplacementFixture : public drivertest::DriverFixture {
protected:
  void SetUp() override {
    DriverFixture::SetUp();
    data.numThreads = 8;
    data.params.options_displacement = 1;
    restart();
    hostMesh = geometrytest::makeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {0, 1, 2, 1, 3, 2});
    hostMesh.faces[1].setMatID(1);
    meshInfo.update(hostMesh);
    std::snprintf(instance.name, sizeof instance.name, "plane");
    modifier = static_cast<KeloDisplacementMod*>(static_cast<Modifier*>(GetKeloDisplacementModDesc()->Create()));
  }
  // Not in TearDown, which restart calls.
  ~DisplacementFixture() override { modifier->DeleteThis(); }

  KUtils::KeloCore* core() { return driver.get(); }
  IParamBlock2& block() { return *modifier->GetParamBlock(0); }
  // A fixed 3D-displaced mesh of the modifier (or of none) through init and compileGeometry.
  DisplacementFunction& prepare(KeloDisplacementMod* mod, const KUtils::Transform& placement = KUtils::Transform(1)) {
    renderMesh = std::make_unique<Fixed3dDisplacedMesh>(mod);
    const KUtils::Transform identity(1);
    renderMesh->init(placement, meshInfo, nullptr, &instance, core(), identity, identity);
    renderMesh->compileGeometry(core());
    return renderMesh->function;
  }
  Vector camera() { return coreFrameOf().cameraToWorld.offs; }
  // One face whose box runs from (0,0,0) to (12,16,0).
  void useBoxOfDiagonal20() {
    hostMesh = geometrytest::makeMesh({0, 0, 0, 12, 0, 0, 12, 16, 0}, {0, 1, 2});
    meshInfo.update(hostMesh);
  }
  // A map of 0.5 everywhere under amount 2 and shift 0.25 (heights 1.25), cut by world edge
  // lengths of edgeLength.
  void displaceByConstant(float edgeLength) {
    auto* map = new FaceMap;
    map->onFace0 = map->elsewhere = 0.5f;
    map->record = false;
    block().SetValue(dm_texmap, 0, map);
    block().SetValue(dm_amount, 0, 2.0f);
    block().SetValue(dm_shift, 0, 0.25f);
    block().SetValue(dm_viewDependent, 0, 0);
    block().SetValue(dm_edgeLength, 0, edgeLength);
  }
  // Traces straight down from (x, y, 10) at time; the closest hit, or none.
  ClosestHit traceDown(float x, float y, float time, KUtils::RaycastRecord& rc) {
    rc = makeQuery(Vector(x, y, 10.0f), Vector(0.0f, 0.0f, -1.0f));
    rc.time = time;
    ClosestHit receiver;
    coreSequence(core())->rayServer->intersect(rc, 0, &receiver, 0.0);
    rc.hit = receiver.hit;
    return receiver;
  }
  // The square as a moving mesh of two samples, the second 1 higher at the end of the step.
  void initRisingSquare(Moving3dDisplacedMesh& first, Moving3dDisplacedMesh& last) {
    const KUtils::Transform identity(1);
    KUtils::Transform raised(1);
    raised.offs = Vector(0.0f, 0.0f, 1.0f);
    first.init(&instance, nullptr, 0, 0.0f, 0, identity, &meshInfo, &last, &first, core(), identity);
    last.init(&instance, nullptr, 1, 1.0f, 160, raised, &meshInfo, nullptr, &first, core(), identity);
  }
  const KUtils::KeloFrameData& coreFrameOf() { return *static_cast<KUtils::KeloRenderer*>(core())->getFrameData(); }

  Mesh hostMesh;
  StaticMeshInfo meshInfo;
  drivertest::TestInstance instance;
  KeloDisplacementMod* modifier = nullptr;
  std::unique_ptr<Fixed3dDisplacedMesh> renderMesh;
};

TEST_F(DisplacementFixture, NewModifierGivesTheDocumentedSettings) {
  prepare(modifier);
  const DisplacementSettings& s = renderMesh->settings;
  EXPECT_EQ(modifier->getType(), displacement3d);
  EXPECT_EQ(s.isSubdivision, 0);
  EXPECT_FLOAT_EQ(s.amount, 1.0f);
  EXPECT_FLOAT_EQ(s.shift, 0.0f);
  EXPECT_EQ(s.viewDependent, 1);
  EXPECT_FLOAT_EQ(s.edgeLength, 4.0f);
  EXPECT_EQ(s.maxSubdivs, 256);
  EXPECT_EQ(s.filterMap, 1);
  EXPECT_FLOAT_EQ(s.filterBlur, 0.001f);
  EXPECT_EQ(s.tightBounds, 1);
  EXPECT_FLOAT_EQ(s.waterLevel, -1e20f);
  EXPECT_FLOAT_EQ(s.minDisplacement, 0.0f);
  EXPECT_FLOAT_EQ(s.maxDisplacement, 1.0f);
  EXPECT_EQ(s.modifier, modifier);
  // updateForRender ran: the kept validity covers the frame.
  EXPECT_TRUE(modifier->getKeptValidity().InInterval(0));
}

TEST_F(DisplacementFixture, RelativeToBoxScalesAmountShiftAndWaterLevelFixedAndMoving) {
  useBoxOfDiagonal20();
  block().SetValue(dm_relativeToBBox, 0, 1);
  block().SetValue(dm_amount, 0, 1.5f);
  block().SetValue(dm_shift, 0, -0.5f);
  block().SetValue(dm_waterLevelOn, 0, 1);
  block().SetValue(dm_waterLevelValue, 0, 0.25f);
  prepare(modifier);
  EXPECT_FLOAT_EQ(renderMesh->settings.amount, 3.0f);
  EXPECT_FLOAT_EQ(renderMesh->settings.shift, -1.0f);
  EXPECT_FLOAT_EQ(renderMesh->settings.waterLevel, 0.5f);
  EXPECT_FLOAT_EQ(renderMesh->settings.minDisplacement, -1.0f);
  EXPECT_FLOAT_EQ(renderMesh->settings.maxDisplacement, 2.0f);

  Moving3dDisplacedMesh first(modifier), last(modifier);
  const KUtils::Transform identity(1);
  first.init(&instance, nullptr, 0, 0.0f, 0, identity, &meshInfo, &last, &first, core(), identity);
  last.init(&instance, nullptr, 1, 1.0f, 160, identity, &meshInfo, nullptr, &first, core(), identity);
  first.compileGeometry(core());
  EXPECT_FLOAT_EQ(first.settings.amount, 3.0f);
  EXPECT_FLOAT_EQ(first.settings.shift, -1.0f);
  EXPECT_FLOAT_EQ(first.settings.waterLevel, 0.5f);
  EXPECT_FLOAT_EQ(first.function.amount, 3.0f);
  EXPECT_FLOAT_EQ(first.function.t1, 1.0f);
}

TEST_F(DisplacementFixture, WithoutModifierTheRenderersSettingsApplyAndAreLogged) {
  useBoxOfDiagonal20();
  data.params.displacement_overrideMax = 1;
  data.params.displacement_amount = 3.0f;
  data.params.displacement_relative = 1;
  data.params.displacement_edgeLength = 2.0f;
  data.params.displacement_viewDependent = 0;
  data.params.displacement_maxSubdivs = 64;
  data.params.displacement_tightBounds = 0;
  restart();
  progress.lines.clear();
  prepare(nullptr);
  const DisplacementSettings& s = renderMesh->settings;
  EXPECT_EQ(s.modifier, nullptr);
  EXPECT_FLOAT_EQ(s.amount, 6.0f);
  EXPECT_FLOAT_EQ(s.shift, 0.0f);
  EXPECT_EQ(s.useObjectMtl, 1);
  EXPECT_FLOAT_EQ(s.edgeThresh, 0.1f);
  EXPECT_FLOAT_EQ(s.filterBlur, 0.001f);
  EXPECT_EQ(s.minSubdivs, 8);
  EXPECT_FLOAT_EQ(s.waterLevel, -1e20f);
  EXPECT_FLOAT_EQ(s.edgeLength, 2.0f);
  EXPECT_EQ(s.viewDependent, 0);
  EXPECT_EQ(s.maxSubdivs, 64);
  EXPECT_EQ(s.tightBounds, 0);
  EXPECT_EQ(s.isSubdivision, 0);
  bool logged = false;
  for (const auto& line : progress.lines)
    logged |= line.level == 30000 && line.text == "Using displacement amount 6 for 'plane'\n";
  EXPECT_TRUE(logged);
}

TEST_F(DisplacementFixture, NoMapNoMaterialGivesNoiseTimesAmountWithoutShift) {
  block().SetValue(dm_amount, 0, 2.0f);
  block().SetValue(dm_shift, 0, 5.0f);
  DisplacementFunction& function = prepare(modifier);
  for (const Vector p : {Vector(3.0f, 4.0f, 5.0f), Vector(-7.3f, 2.2f, 0.4f), Vector(0.5f, 0.5f, 0.0f)}) {
    const float noise = noise3(Point3(0.1f * p.x, 0.1f * p.y, 0.1f * p.z));
    const float expected = 2.0f * std::clamp(noise, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(function.evaluate(0, 0, 0.2f, 0.2f, p, 0.0f, up, up).z, expected);
    EXPECT_EQ(threadCrashMarker.line, 111);
  }
}

struct ValueCase {
  float mapValue;
  float expected;  // amount 2, shift 5
};

class MapValue : public DisplacementFixture, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(MapValue, IsClampedThenScaledAndShifted) {
  auto* map = new FaceMap;
  map->onFace0 = map->elsewhere = GetParam().mapValue;
  block().SetValue(dm_texmap, 0, map);
  block().SetValue(dm_amount, 0, 2.0f);
  block().SetValue(dm_shift, 0, 5.0f);
  DisplacementFunction& function = prepare(modifier);
  EXPECT_FLOAT_EQ(function.evaluate(0, 0, 0.2f, 0.2f, Vector(0.2f, 0.2f, 0.0f), 0.0f, up, up).z,
                  GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(DisplacementFunction, MapValue,
                         ::testing::Values(ValueCase{1.7f, 7.0f}, ValueCase{-0.3f, 5.0f}, ValueCase{0.25f, 5.5f}));

TEST_F(DisplacementFixture, ObjectMaterialGivesShiftWithoutMaterialAndItsDisplacementWithOne) {
  block().SetValue(dm_useObjectMtl, 0, 1);
  block().SetValue(dm_amount, 0, 2.0f);
  block().SetValue(dm_shift, 0, 5.0f);
  DisplacementFunction& function = prepare(modifier);
  const Vector p(0.2f, 0.2f, 0.0f);
  EXPECT_FLOAT_EQ(function.evaluate(0, 0, 0.2f, 0.2f, p, 0.0f, up, up).z, 5.0f);

  // The standard material's slot: 0.5 times its amount 0.8 is 0.4; 3 times 0.8 is clamped to 1.
  auto* material = new StdMat2;
  auto* map = new FaceMap;
  map->onFace0 = 0.5f;
  map->elsewhere = 3.0f;
  material->GetParamBlock(0)->SetValue(std_displacementMap, 0, map);
  material->GetParamBlock(0)->SetValue(std_displacementMapAmount, 0, 0.8f);
  EXPECT_TRUE(material->Requirements(-1) & MTLREQ_DISPLACEMAP);
  instance.mtl = material;
  EXPECT_FLOAT_EQ(function.evaluate(0, 0, 0.2f, 0.2f, p, 0.0f, up, up).z, 0.4f * 2.0f + 5.0f);
  EXPECT_FLOAT_EQ(function.evaluate(0, 1, 0.2f, 0.2f, p, 0.0f, up, up).z, 2.0f + 5.0f);
  material->GetParamBlock(0)->SetValue(std_displacementMapOn, 0, 0);
  EXPECT_FALSE(material->Requirements(-1) & MTLREQ_DISPLACEMAP);
  EXPECT_FLOAT_EQ(function.evaluate(0, 0, 0.2f, 0.2f, p, 0.0f, up, up).z, 5.0f);
  instance.mtl = nullptr;
  material->DeleteThis();
}

// Vertex i has u = scale i / 10 in map channel 1; the map's value is u at the point.
TEST_F(DisplacementFixture, MapSeesTheCoordinatesOfEachFaceInTurnAndOfANewFrame) {
  const auto mapCoordinates = [&](float scale) {
    hostMesh.setMapSupport(1);
    hostMesh.setNumMapVerts(1, 4);
    for (int i = 0; i < 4; i++) hostMesh.mapVerts(1)[i] = Point3(scale * 0.1f * i, 0.0f, 0.0f);
    hostMesh.mapFaces(1)[0].setTVerts(0, 1, 2);
    hostMesh.mapFaces(1)[1].setTVerts(1, 3, 2);
    meshInfo.update(hostMesh);
  };
  mapCoordinates(1.0f);
  block().SetValue(dm_texmap, 0, new UMap);
  DisplacementFunction* function = &prepare(modifier);
  // At barycentric (0.5, 0.2, 0.3): face 0 weighs u of vertices 0, 1, 2, face 1 those of 1, 3, 2.
  const auto height = [&](int thread, int face) {
    return function->evaluate(thread, face, 0.2f, 0.3f, Vector(0.4f, 0.4f, 0.0f), 0.0f, up, up).z;
  };
  for (int thread : {0, 5}) {
    EXPECT_FLOAT_EQ(height(thread, 0), 0.08f);
    EXPECT_FLOAT_EQ(height(thread, 1), 0.17f);
    EXPECT_FLOAT_EQ(height(thread, 0), 0.08f);
  }
  mapCoordinates(2.0f);
  function = &prepare(modifier);
  EXPECT_FLOAT_EQ(height(0, 0), 0.16f);
  EXPECT_FLOAT_EQ(height(5, 1), 0.34f);
}

// Filter blur 0.125 and 0.25 give U widths of 0.25 and 0.5, whichever mesh a thread evaluated
// before.
TEST_F(DisplacementFixture, FunctionsTakingTurnsOnAThreadEachShowTheirOwnFilterWidth) {
  block().SetValue(dm_texmap, 0, new WidthMap);
  block().SetValue(dm_filterBlur, 0, 0.125f);
  DisplacementFunction& first = prepare(modifier);
  const std::unique_ptr<Fixed3dDisplacedMesh> firstMesh = std::move(renderMesh);
  block().SetValue(dm_filterBlur, 0, 0.25f);
  DisplacementFunction& second = prepare(modifier);
  const Vector p(0.4f, 0.4f, 0.0f);
  for (int i = 0; i < 2; i++) {
    EXPECT_FLOAT_EQ(first.evaluate(0, 0, 0.2f, 0.3f, p, 0.0f, up, up).z, 0.25f);
    EXPECT_FLOAT_EQ(second.evaluate(0, 0, 0.2f, 0.3f, p, 0.0f, up, up).z, 0.5f);
  }
}

TEST_F(DisplacementFixture, InterfacesAMapListsOnTheHitEndWithItsEvaluation) {
  auto* map = new ListingMap;
  block().SetValue(dm_texmap, 0, map);
  DisplacementFunction& function = prepare(modifier);
  for (int i = 0; i < 3; i++) function.evaluate(0, 0, 0.2f, 0.3f, Vector(0.4f, 0.4f, 0.0f), 0.0f, up, up);
  EXPECT_EQ(map->foundListed, 0);
  EXPECT_EQ(map->onSurface.releases, 3);
  EXPECT_EQ(map->onShadeData.releases, 3);
}

// Each evaluation's map finds the context as a new faked hit has it, whatever the map before it
// changed through its shade-context view or by tracing the context's ray.
TEST_F(DisplacementFixture, WhatAMapChangesOnTheContextIsGoneForTheNextPoint) {
  auto* map = new MeddlingMap;
  block().SetValue(dm_texmap, 0, map);
  block().SetValue(dm_filterMap, 0, 0);
  DisplacementFunction& function = prepare(modifier);
  const Vector n(0.0f, 0.0f, 2.0f);
  for (int i = 0; i < 4; i++) {
    map->tracesItsContext = i == 1;
    function.evaluate(0, 1, 0.25f, 0.5f, Vector(0.5f, 0.25f, 0.0f), 0.0f, n, up);
    EXPECT_EQ(map->seen.rayFlags, 0x20001u);
    EXPECT_EQ(map->seen.e1x, 1.0f);
    EXPECT_EQ(map->seen.mtlNum, 1);
    EXPECT_EQ(map->seen.filterMaps, 0);
    EXPECT_EQ(map->seen.backFace, 0);
    EXPECT_EQ(map->seen.mode, SCMODE_NORMAL);
    EXPECT_EQ(map->seen.ior, 1.0f);
    EXPECT_EQ(map->seen.normal.x, 0.0f);
    EXPECT_EQ(map->seen.normal.z, 1.0f);
    EXPECT_FALSE(map->seen.cached);
    EXPECT_EQ(map->seen.environment, nullptr);
    EXPECT_EQ(map->seen.outIor, 1.0f);
  }
}

// A context taken back from the thread's last evaluation shows the map, bit for bit, what one
// prepared whole shows, whatever single thing the last map changed through its view.
TEST_F(DisplacementFixture, ATakenBackContextShowsWhatAWholePreparedOneShows) {
  auto* map = new SnapshotMap;
  block().SetValue(dm_texmap, 0, map);
  DisplacementFunction& function = prepare(modifier);
  const Vector p(0.5f, 0.25f, 0.0f), n(0.0f, 0.0f, 2.0f), g(0.0f, 0.0f, 3.0f);
  const auto evaluate = [&](int thread) {
    function.evaluate(thread, 1, 0.25f, 0.5f, p, 0.375f, n, g);
    return map->seen;
  };
  const std::vector<uint64_t> whole = evaluate(1);
  const std::vector<std::function<void(RayContext&)>> changes = {
      nullptr,
      [](RayContext& c) { c.mode = SCMODE_SHADOW; },
      [](RayContext& c) { c.doMaps = 0; },
      [](RayContext& c) { c.filterMaps = 0; },
      [](RayContext& c) { c.shadow = 0; },
      [](RayContext& c) { c.ShadeContext::backFace = 1; },
      [](RayContext& c) { c.mtlNum = 7; },
      [](RayContext& c) { c.ambientLight.r = -0.0f; },
      [](RayContext& c) { c.ambientLight.g = 0.5f; },
      [](RayContext& c) { c.ambientLight.b = 2.0f; },
      [](RayContext& c) { c.nLights = 2; },
      [](RayContext& c) { c.rayLevel = 3; },
      [](RayContext& c) { c.xshadeID = 4; },
      [](RayContext& c) { c.globContext = nullptr; },
      [](RayContext& c) { c.out.flags = 1; },
      [](RayContext& c) { c.out.c.r = 1.0f; },
      [](RayContext& c) { c.out.c.g = -0.0f; },
      [](RayContext& c) { c.out.c.b = 0.25f; },
      [](RayContext& c) { c.out.t.r = 0.5f; },
      [](RayContext& c) { c.out.t.g = -0.0f; },
      [](RayContext& c) { c.out.t.b = 1.0f; },
      [](RayContext& c) { c.out.ior = 2.0f; },
      [](RayContext& c) { c.out.gbufId = 5; },
      [](RayContext& c) { c.SetIOR(1.5f); },
      [](RayContext& c) { c.SetNormal(Point3(1.0f, 0.0f, 0.0f)); },
      [](RayContext& c) { c.SetView(Point3(1.0f, 0.0f, 0.0f)); },
      [&](RayContext& c) { c.PutCache(map, 0.5f); },
      [](RayContext& c) { c.UVW(0); },
      [](RayContext& c) { c.DUVW(1); },
      [](RayContext& c) { c.cacheShadingFrame(); },
      [](RayContext& c) { c.setCurrentLight(&c); },
      [&](RayContext& c) { c.setEnvironmentOverride(map, 1, false); },
  };
  for (size_t i = 0; i < changes.size(); i++) {
    map->change = changes[i];
    function.evaluate(0, 1, 0.2f, 0.3f, Vector(0.4f, 0.4f, 0.0f), 0.0f, up, up);
    map->change = nullptr;
    EXPECT_EQ(evaluate(0), whole) << "after change " << i;
  }
}

// The camera position that setup copies only lets the ray's arithmetic start early: a copy that
// disagrees with the context's origin leaves every field the map sees as it is.
TEST_F(DisplacementFixture, ACameraCopyThatDisagreesWithTheContextChangesNothing) {
  auto* map = new SnapshotMap;
  block().SetValue(dm_texmap, 0, map);
  DisplacementFunction& function = prepare(modifier);
  const Vector p(0.5f, 0.25f, 0.0f), n(0.0f, 0.0f, 2.0f), g(0.0f, 0.0f, 3.0f);
  function.evaluate(0, 1, 0.25f, 0.5f, p, 0.375f, n, g);
  const std::vector<uint64_t> agreeing = map->seen;
  function.cameraOrigin = function.cameraOrigin + Vector(1.0f, -2.0f, 0.5f);
  function.evaluate(0, 1, 0.25f, 0.5f, p, 0.375f, n, g);
  EXPECT_EQ(map->seen, agreeing);
}

// A context that another ray of the thread took between two evaluations is prepared whole again.
TEST_F(DisplacementFixture, AContextAnotherRayUsedMeanwhileIsPreparedWhole) {
  auto* map = new FaceMap;
  block().SetValue(dm_texmap, 0, map);
  DisplacementFunction& function = prepare(modifier);
  const auto evaluate = [&] { function.evaluate(4, 0, 0.2f, 0.3f, Vector(0.4f, 0.4f, 0.0f), 0.0f, up, up); };
  evaluate();
  GenThreadData& thread = *static_cast<GenThreadData*>(driver->getThreadData(4));
  RayContext* other = thread.newContext();
  ASSERT_EQ(other, map->seen);
  other->clear(4, 0x8, nullptr, 0);
  other->missFill = 1;
  other->hit.e1 = Vector(5.0f, 5.0f, 5.0f);
  other->weight = KUtils::Color(0.5f, 0.5f, 0.5f);
  other->releaseContext();
  evaluate();
  ASSERT_EQ(map->seen, other);
  EXPECT_EQ(other->rayFlags, 0x20001u);
  EXPECT_EQ(other->missFill, 0);
  EXPECT_EQ(other->hit.e1.x, 1.0f);
  EXPECT_EQ(other->weight.r, 1.0f);
}

// A nested evaluation, of the same function or of another mesh's, leaves the outer one's hit
// answering the outer point and face.
TEST_F(DisplacementFixture, AnEvaluationNestedInTheMapLeavesTheOuterHitAlone) {
  auto* map = new NestingMap;
  block().SetValue(dm_texmap, 0, map);
  DisplacementFunction& function = prepare(modifier);
  Fixed3dDisplacedMesh otherMesh(modifier);
  const KUtils::Transform identity(1);
  otherMesh.init(identity, meshInfo, nullptr, &instance, core(), identity, identity);
  otherMesh.compileGeometry(core());
  for (DisplacementFunction* nested : {&function, &otherMesh.function}) {
    map->nested = nested;
    map->nests = true;
    const Vector point(0.75f, 0.5f, 0.0f);
    function.evaluate(2, 1, 0.25f, 0.5f, point, 0.0f, up, up);
    expectVector(map->worldPoint, point);
    EXPECT_EQ(map->faceMtlID, 1);
  }
}

// The view, original normal and back-face word of the faked hit are the core's derivation from
// its ray and hit, bit for bit: at seeded random points near and far, and where the direction
// has no finite length.
TEST_F(DisplacementFixture, TheHitsViewIsTheCoresDerivationOfItsRay) {
  auto* map = new FaceMap;
  block().SetValue(dm_texmap, 0, map);
  DisplacementFunction& function = prepare(modifier);
  const Vector eye = camera();
  const float huge = 3e38f, infinity = INFINITY;
  std::vector<Vector> points = {eye, Vector(huge, huge, 0.0f), Vector(infinity, 0.0f, 0.0f),
                                Vector(NAN, 0.0f, 0.0f), eye + Vector(1e-30f, 0.0f, 0.0f)};
  std::mt19937 random(7);
  for (const float scale : {1e-3f, 1.0f, 1e3f, 1e6f}) {
    std::uniform_real_distribution<float> across(-scale, scale);
    for (int i = 0; i < 2000; i++) points.emplace_back(across(random), across(random), across(random));
  }
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (const Vector& p : points) {
    const Vector n(unit(random), unit(random), unit(random)), g(unit(random), unit(random), unit(random));
    function.evaluate(0, 1, 0.25f, 0.5f, p, 0.0f, n, g);
    const RayContext& c = *map->seen;
    KUtils::KeloContext core;
    core.ray = c.ray;
    core.hit.normal = c.hit.normal;
    core.hit.geomNormal = c.hit.geomNormal;
    core.deriveHitView();
    EXPECT_EQ(std::bit_cast<uint32_t>(c.viewDir.x), std::bit_cast<uint32_t>(core.viewDir.x));
    EXPECT_EQ(std::bit_cast<uint32_t>(c.viewDir.y), std::bit_cast<uint32_t>(core.viewDir.y));
    EXPECT_EQ(std::bit_cast<uint32_t>(c.viewDir.z), std::bit_cast<uint32_t>(core.viewDir.z));
    expectVector(c.origNormal, n);
    EXPECT_EQ(c.KeloContext::backFace, core.backFace);
  }
}

TEST_F(DisplacementFixture, MapSeesARayFromTheCameraHittingThePoint) {
  auto* map = new FaceMap;
  block().SetValue(dm_texmap, 0, map);
  block().SetValue(dm_filterMap, 0, 0);
  block().SetValue(dm_filterBlur, 0, 0.25f);
  DisplacementFunction& function = prepare(modifier);
  const Vector p(0.5f, 0.25f, 0.0f), n(0.0f, 0.0f, 2.0f), g(0.0f, 0.0f, 3.0f);
  function.evaluate(3, 1, 0.25f, 0.5f, p, 0.375f, n, g);

  RayContext& c = *map->seen;
  EXPECT_EQ(c.ClassID(), RayContextClassId);
  EXPECT_EQ(c.threadData, driver->getThreadData(3));
  const Vector toPoint = p - camera();
  EXPECT_NEAR((c.ray.p - camera()).length(), 0.0f, 1e-5f);
  EXPECT_NEAR((c.ray.dir - toPoint / toPoint.length()).length(), 0.0f, 1e-6f);
  EXPECT_EQ(c.rayFlags, 0x20001u);
  EXPECT_FLOAT_EQ(c.time, 0.375f);
  EXPECT_NEAR(c.hit.distance, toPoint.length(), 1e-4);
  EXPECT_EQ(c.hit.point.x, p.x);
  EXPECT_EQ(c.hit.normal.z, 2.0f);
  EXPECT_EQ(c.hit.geomNormal.z, 3.0f);
  EXPECT_EQ(map->seenFace, 1);
  EXPECT_FLOAT_EQ(map->seenBary.x, 0.25f);
  EXPECT_FLOAT_EQ(map->seenBary.y, 0.25f);
  EXPECT_FLOAT_EQ(map->seenBary.z, 0.5f);
  EXPECT_EQ(c.hit.surfaceProperties, &instance.surfaceProperties);
  EXPECT_EQ(map->seenMtlNum, 1);
  EXPECT_EQ(map->seenFilterMaps, 0);
  EXPECT_EQ(map->seenBackFace, 0);
  EXPECT_EQ(c.dPdx.y, 0.25f);
  EXPECT_EQ(c.dPdy.z, 0.25f);
  EXPECT_EQ(c.currentInstance, &instance);
  EXPECT_EQ(map->marker.line, 176);
  EXPECT_STREQ(map->marker.file, ".\\src\\displacementfunc");
  EXPECT_STREQ(map->marker.label, "Evaluating displacement function {3}");
  EXPECT_EQ(threadCrashMarker.line, 196);
  EXPECT_STREQ(threadCrashMarker.label, "Done evaluating displacement function");
}

TEST_F(DisplacementFixture, ContextGoesBackToItsPoolAlsoWhenTheMapThrows) {
  auto* map = new FaceMap;
  map->throws = true;
  block().SetValue(dm_texmap, 0, map);
  DisplacementFunction& function = prepare(modifier);
  progress.markerLine = 5;
  EXPECT_THROW(function.evaluate(2, 0, 0.2f, 0.2f, Vector(0.2f, 0.2f, 0.0f), 0.0f, up, up), std::runtime_error);
  // The thread's marker names the step the map failed in; the log's shared one, which every
  // render thread would write at once, stays.
  EXPECT_EQ(threadCrashMarker.line, 176);
  EXPECT_EQ(progress.markerLine, 5);
  GenThreadData& thread = *static_cast<GenThreadData*>(driver->getThreadData(2));
  RayContext* again = thread.newContext();
  EXPECT_EQ(again, map->seen);
  again->releaseContext();
}

struct BlendCase {
  const char* label;
  float b0;             // the point's weight on corner 0 of face 1: its distance from the shared edge
  int neighbourMtlID;   // face 0's
  float expected;       // face 1 gives 0, face 0 gives 1
};

std::ostream& operator<<(std::ostream& out, const BlendCase& c) { return out << c.label; }

class BlendAcrossEdges : public DisplacementFixture, public ::testing::WithParamInterface<BlendCase> {};

// Face 1's corner 0 is (1,0,0): its opposite edge (1,1,0)-(0,1,0) has no neighbour; the edge
// opposite its corner 1, (0,1,0)-(1,0,0), is shared with face 0. So b[1] measures the distance.
TEST_P(BlendAcrossEdges, WeighsTheNeighbourByNearness) {
  const BlendCase& c = GetParam();
  hostMesh.faces[0].setMatID(static_cast<MtlID>(c.neighbourMtlID));
  meshInfo.update(hostMesh);
  auto* map = new FaceMap;
  map->onFace0 = 1.0f;
  map->elsewhere = 0.0f;
  block().SetValue(dm_texmap, 0, map);
  block().SetValue(dm_keepContinuity, 0, 1);
  block().SetValue(dm_edgeThresh, 0, 0.05f);
  DisplacementFunction& function = prepare(modifier);
  const float d = c.b0;
  const float b2 = 0.5f;
  const float h = function.evaluate(0, 1, d, b2, Vector(0.5f, 0.5f, 0.0f), 0.0f, up, up).z;
  EXPECT_NEAR(h, c.expected, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(
    DisplacementFunction, BlendAcrossEdges,
    ::testing::Values(BlendCase{"NearAnotherMaterial", 0.02f, 0, 0.6f / 1.6f},
                      BlendCase{"BeyondTheThreshold", 0.06f, 0, 0.0f},
                      BlendCase{"NearTheSameMaterialIsNotBlended", 0.02f, 1, 0.0f},
                      BlendCase{"OnTheEdgeOfTheSameMaterialIsBlended", 0.0f, 1, 1.0f / 2.0f}),
    [](const auto& info) { return std::string(info.param.label); });

// Face 0 has u = 0, 0.1, 0.2 at its corners, face 1 u = 0.4, 0.6, 0.8 (corners 1, 3, 2), so the
// coordinates jump across the shared edge. Points after the first on a face answer from the
// corners kept at the first; a neighbour that blending asks finds its own coordinates and no
// value the map cached at the point, whatever the map asked there.
TEST_F(DisplacementFixture, KeptCornersAnswerLaterPointsOfTheFaceNeighboursTheirOwn) {
  hostMesh.setMapSupport(1);
  hostMesh.setNumMapVerts(1, 6);
  const float u[6] = {0.0f, 0.1f, 0.2f, 0.4f, 0.6f, 0.8f};
  for (int i = 0; i < 6; i++) hostMesh.mapVerts(1)[i] = Point3(u[i], 0.0f, 0.0f);
  hostMesh.mapFaces(1)[0].setTVerts(0, 1, 2);
  hostMesh.mapFaces(1)[1].setTVerts(3, 4, 5);
  meshInfo.update(hostMesh);
  auto* map = new SelectiveUMap;
  block().SetValue(dm_texmap, 0, map);
  block().SetValue(dm_edgeThresh, 0, 0.05f);
  DisplacementFunction* function = nullptr;
  const auto height = [&](float b1, float b2) {
    return function->evaluate(0, 1, b1, b2, Vector(0.5f, 0.5f, 0.0f), 0.0f, up, up).z;
  };
  for (int keepContinuity : {0, 1}) {
    block().SetValue(dm_keepContinuity, 0, keepContinuity);
    function = &prepare(modifier);
    // Far from the edges: face 1 alone, at (1 - b1 - b2) 0.4 + b1 0.6 + b2 0.8.
    EXPECT_FLOAT_EQ(height(0.3f, 0.4f), 0.3f * 0.4f + 0.3f * 0.6f + 0.4f * 0.8f);
    EXPECT_FLOAT_EQ(height(0.2f, 0.5f), 0.3f * 0.4f + 0.2f * 0.6f + 0.5f * 0.8f);
  }
  // At b1 = 0.02 beside face 0 (another material ID): the value here blended with weight 0.6 with
  // face 0's u at the mirrored point (-d, (1 + d) 0.48 / (1 - d), (1 + d) 0.5 / (1 - d)).
  const float d = 0.02f;
  const float neighbourU = 0.1f * (1 + d) * 0.48f / (1 - d) + 0.2f * (1 + d) * 0.5f / (1 - d);
  const float hereU = 0.48f * 0.4f + d * 0.6f + 0.5f * 0.8f;
  for (bool askHere : {false, true})
    for (bool cached : {false, true}) {
      map->askOnFace1 = askHere;
      map->cached = cached;
      const float here = askHere ? hereU : 0.5f;
      EXPECT_NEAR(height(d, 0.5f), (here + 0.6f * neighbourU) / 1.6f, 1e-6f) << askHere << cached;
    }
}

TEST_F(DisplacementFixture, NeighbourIsAskedAtTheMirroredPoint) {
  auto* map = new FaceMap;
  block().SetValue(dm_texmap, 0, map);
  block().SetValue(dm_keepContinuity, 0, 1);
  block().SetValue(dm_edgeThresh, 0, 0.05f);
  DisplacementFunction& function = prepare(modifier);
  // Face 1 at b = (0.48, 0.02, 0.5): its edge 2 (corner 2 to 0) is face 0's edge 1 (k = 1).
  function.evaluate(0, 1, 0.02f, 0.5f, Vector(0.5f, 0.5f, 0.0f), 0.0f, up, up);
  EXPECT_EQ(map->seenFace, 0);
  EXPECT_EQ(map->marker.line, 181);
  const float d = 0.02f;
  // nb[(k + 2) % 3] = -d, nb[(k + 1) % 3] = (1 + d) b[2] / (1 - d), nb[k] = (1 + d) b[0] / (1 - d).
  EXPECT_FLOAT_EQ(map->seenBary.x, -d);
  EXPECT_FLOAT_EQ(map->seenBary.z, (1 + d) * 0.5f / (1 - d));
  EXPECT_FLOAT_EQ(map->seenBary.y, (1 + d) * 0.48f / (1 - d));
  EXPECT_EQ(map->seenMtlNum, 0);
}

TEST_F(DisplacementFixture, EvaluatorsLeaveDegenerateNormalsUndisplaced) {
  // A right triangle of side s has a geometric normal of squared length s^4: 1e-16 passes the
  // fixed test (1e-18) and fails the subdivision test (1e-12); 1e-20 fails both.
  auto* map = new FaceMap;
  block().SetValue(dm_texmap, 0, map);
  block().SetValue(dm_amount, 0, 2.0f);
  for (float side : {1e-4f, 1e-5f}) {
    hostMesh = geometrytest::makeMesh({0, 0, 0, side, 0, 0, 0, side, 0}, {0, 1, 2});
    meshInfo.update(hostMesh);
    DisplacementFunction& function = prepare(modifier);
    const Vector p(0.0f, 0.0f, 0.0f);
    Vector fixed, moving, subdiv;
    static_cast<DisplacementEvaluator&>(function).evalDisplacement(&fixed, 0, 0, 0.2f, 0.2f, p);
    static_cast<MovingDisplacementEvaluator&>(function).evalDisplacement(&moving, 0, 0, 0.2f, 0.2f, p, 0.5f);
    static_cast<SubdivDisplacementEvaluator&>(function).evalDisplacement(&subdiv, 0, 0, Vector(0.6f, 0.2f, 0.2f), p);
    const float expectedFixed = side > 5e-5f ? 1.0f : 0.0f;
    EXPECT_FLOAT_EQ(fixed.z, expectedFixed) << side;
    EXPECT_FLOAT_EQ(moving.z, expectedFixed) << side;
    EXPECT_FLOAT_EQ(subdiv.z, 0.0f) << side;
  }
}

TEST_F(DisplacementFixture, MovingNormalsAreInterpolatedBetweenThePlacements) {
  DisplacementFunction& function = prepare(modifier);
  // The end placement turns the mesh upside down about x: its normal is -z.
  StaticTransformedMesh turned;
  const KUtils::Transform flip(KUtils::Matrix(Vector(1, 0, 0), Vector(0, -1, 0), Vector(0, 0, -1)), Vector(0, 0, 0));
  turned.init(flip, meshInfo, flip, nullptr, flip);
  function.endMesh = &turned;
  function.t0 = 0.25f;
  function.t1 = 0.75f;
  auto& moving = static_cast<MovingDisplacementEvaluator&>(function);
  Vector n;
  moving.getSmoothNormal(&n, nullptr, 0, 0.2f, 0.2f, 0.375f);
  EXPECT_NEAR(n.z, 0.5f, 1e-6f);  // a quarter of the way from +1 to -1, not renormalised
  // Half way the normals cancel: the point stays where it is.
  Vector h;
  moving.evalDisplacement(&h, 0, 0, 0.2f, 0.2f, Vector(0.2f, 0.2f, 0.0f), 0.5f);
  EXPECT_EQ(h.z, 0.0f);
  // Equal times give the start mesh, never 0/0.
  function.t1 = function.t0;
  moving.getSmoothNormal(&n, nullptr, 0, 0.2f, 0.2f, 0.9f);
  EXPECT_NEAR(n.z, 1.0f, 1e-6f);
  EXPECT_EQ(moving.getWaterLevel(5), -1e20f);
}

TEST_F(DisplacementFixture, EdgeSegmentsAreFlooredLengthsPlusOneWithoutCap) {
  block().SetValue(dm_viewDependent, 0, 0);
  DisplacementFunction& function = prepare(modifier);
  const Vector o(0.0f, 0.0f, 0.0f);
  EXPECT_EQ(function.getEdgeSegments(o, Vector(8.0f, 0.0f, 0.0f)), 3);
  EXPECT_EQ(function.getEdgeSegments(o, Vector(3.9f, 0.0f, 0.0f)), 1);
  EXPECT_EQ(function.getEdgeSegments(o, Vector(4000.0f, 0.0f, 0.0f)), 1001);
  EXPECT_EQ(function.getEdgeSegments(o, Vector(1e18f, 0.0f, 0.0f)), INT_MAX);
  EXPECT_EQ(function.getEdgeSegments(o, Vector(INFINITY, 0.0f, 0.0f)), 1);

  function.viewDependent = 1;
  EXPECT_EQ(function.getEdgeSegments(camera(), Vector(8.0f, 0.0f, 0.0f)), 1);
  // 64 pixels over a field of view of pi/2: an edge seen under a/r radians spans
  // 64 (a/r) / (pi/2) pixels.
  const Vector far = camera() + Vector(0.0f, 0.0f, -100.0f);
  const float pixels = 64.0f * (10.0f / 100.0f) / coreFrameOf().fov;
  EXPECT_EQ(function.getEdgeSegments(far, far + Vector(10.0f, 0.0f, 0.0f)), static_cast<int>(pixels / 4.0f) + 1);
}

TEST_F(DisplacementFixture, AbortAndTitlesGoToTheProgressObject) {
  DisplacementFunction& function = prepare(modifier);
  TitleProgress titles;
  function.progress = &titles;
  EXPECT_EQ(function.checkAbort(), 0);
  titles.abortFlag = 1;
  EXPECT_EQ(function.checkAbort(), 1);
  function.pushTitle("Displacing");
  function.popTitle();
  EXPECT_EQ(titles.titles, (std::vector<std::string>{"push Displacing", "pop"}));
  function.progress = nullptr;
  EXPECT_EQ(function.checkAbort(), 0);
  function.pushTitle("ignored");
  function.popTitle();
  EXPECT_EQ(function.useTightBounds(), 1);
  EXPECT_FLOAT_EQ(function.getMaxDisplacement(), 1.0f);
  KUtils::RaycastRecord record{};
  record.threadIndex = 6;
  EXPECT_EQ(static_cast<SubdivDisplacementEvaluator&>(function).getThreadIndex(&record), 6);
}

TEST_F(DisplacementFixture, SurfaceHoldersMatchTheWholeIdentifier) {
  prepare(modifier);
  const Vector p(1, 2, 3), n(0, 0, 1), g(0, 1, 0);
  DisplacementSurfaceHolder holder(renderMesh.get(), &p, &n, &g);
  for (InterfaceHolder* h : {static_cast<InterfaceHolder*>(&holder), static_cast<InterfaceHolder*>(renderMesh.get())}) {
    EXPECT_NE(h->findInterface(0xFFFF0001ull), nullptr);
    EXPECT_EQ(h->findInterface(0x1FFFF0001ull), nullptr);
    EXPECT_NE(h->findInterface(2006012001ull), nullptr);
    EXPECT_EQ(h->findInterface(2006012001ull | (1ull << 40)), nullptr);
  }
  auto* normals = static_cast<KUtils::SurfaceNormalsInterface*>(holder.findInterface(0xFFFF0001ull));
  EXPECT_EQ(normals->getPoint(*context, 0).z, 3.0f);
  EXPECT_EQ(normals->getSmoothNormal(*context, 1).z, 1.0f);
  EXPECT_EQ(normals->getGNormal(*context, 0).y, 1.0f);
  auto* surface = static_cast<KUtils::SurfaceDataInterface*>(holder.findInterface(2006012001ull));
  EXPECT_EQ(surface->getObjectPoint(*context).y, 2.0f);  // the identity placement
  EXPECT_EQ(surface->getWorldPoint(*context).x, 1.0f);
  EXPECT_EQ(surface->getVelocity(*context).length(), 0.0f);
}

TEST_F(DisplacementFixture, ShadeDataAnswersFixedValuesAndTheFaceMaterial) {
  prepare(modifier);
  DisplacementShadeData shadeData(7, &renderMesh->shadeData, 0.125f, &meshInfo);
  Vector out[3];
  shadeData.getUVWderivs(*context, 1, out);
  expectVector(out[0], Vector(0.125f, 0.125f, 0.125f));
  expectVector(out[1], Vector(0.125f, 0.125f, 0.125f));
  shadeData.getSmoothUVWbases(*context, 1, out);
  expectVector(out[0], Vector(1, 0, 0));
  expectVector(out[1], Vector(0, 1, 0));
  expectVector(out[2], Vector(0, 0, 1));
  expectVector(shadeData.getUVWnormal(*context, 1), Vector(0, 0, 1));
  EXPECT_EQ(shadeData.getFaceMtlID(*context), 7);
  EXPECT_EQ(shadeData.getObjectID(*context), 0);
  EXPECT_EQ(shadeData.getSmoothingGroup(*context), 0);
  EXPECT_EQ(shadeData.getEdgeVisibility(*context), 7);
  EXPECT_EQ(shadeData.getFaceUVWs(out, 1, *context), 0);
  EXPECT_NE(shadeData.findInterface(builtInInterfaceId), nullptr);
}

TEST_F(DisplacementFixture, EightRenderThreadsEvaluateOneFunctionAtOnce) {
  auto* map = new FaceMap;
  map->onFace0 = 0.25f;
  map->elsewhere = 0.75f;
  map->record = false;
  block().SetValue(dm_texmap, 0, map);
  block().SetValue(dm_amount, 0, 4.0f);
  DisplacementFunction& function = prepare(modifier);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; i++) {
        const int face = (i + t) % 2;
        const float h = function.evaluate(t, face, 0.2f, 0.3f, Vector(0.4f, 0.4f, 0.0f), 0.0f, up, up).z;
        if (h != (face == 0 ? 1.0f : 3.0f)) wrong++;
        if (threadCrashMarker.line != 196) wrong++;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(map->evaluations.load(), 16000);
}

// The square of the fixture under a constant map value 0.5, amount 2 and shift 0.25, cut by
// world edge lengths: every micro-triangle lies at height 1.25, so rays straight down hit at that
// height everywhere, on the right face, with the base face's weights of the point below.
TEST_F(DisplacementFixture, RaysHitTheFixedMeshAtTheConstantDisplacement) {
  displaceByConstant(0.05f);
  prepare(modifier);
  KUtils::RayServerInterface* server = coreSequence(core())->rayServer;
  ASSERT_NE(server, nullptr);
  KUtils::DefaultDynamicGeometryManager manager(8);
  server->build(1, &manager, nullptr, nullptr);
  for (int i = 0; i < 9; i++)
    for (int j = 0; j < 9; j++) {
      const float x = 0.04f + 0.1131f * static_cast<float>(i), y = 0.07f + 0.1077f * static_cast<float>(j);
      KUtils::RaycastRecord rc;
      ASSERT_EQ(traceDown(x, y, 0.0f, rc).hits, 1) << x << " " << y;
      EXPECT_NEAR(rc.hit.distance, 10.0 - 1.25, 1e-4);
      KUtils::IntersectionData out{};
      rc.hit.primitive->getSurfaceInfo(&rc, &out);
      const int face = x + y < 1.0f ? 0 : 1;
      EXPECT_EQ(out.faceIndex, face);
      EXPECT_NEAR(out.point.z, 1.25f, 1e-4f);
      EXPECT_NEAR(out.normal.z, 1.0f, 1e-4f);
      EXPECT_NEAR(out.geomNormal.z, 1.0f, 1e-4f);
      // The base face's point at those weights is the point below the hit.
      const Vector below = out.p0 + out.e1 * out.bary.y + out.e2 * out.bary.z;
      EXPECT_NEAR(below.x, x, 1e-4f);
      EXPECT_NEAR(below.y, y, 1e-4f);
      EXPECT_NEAR(out.bary.x + out.bary.y + out.bary.z, 1.0f, 1e-5f);
    }
  manager.releaseAll(0);
  server->freeAll();
}

// The same square moving up by 1 over the step, traced at three times: the displaced surface
// rides along, at 1.25 above the face where the face is at that time.
TEST_F(DisplacementFixture, RaysHitTheMovingMeshAtTheConstantDisplacementAtTheirTime) {
  displaceByConstant(0.2f);
  Moving3dDisplacedMesh first(modifier), last(modifier);
  initRisingSquare(first, last);
  first.compileGeometry(core());
  last.compileGeometry(core());
  KUtils::RayServerInterface* server = coreSequence(core())->rayServer;
  KUtils::DefaultDynamicGeometryManager manager(8);
  server->build(1, &manager, nullptr, nullptr);
  for (float time : {0.0f, 0.5f, 1.0f})
    for (const Vector& at : {Vector(0.3f, 0.2f, 0.0f), Vector(0.8f, 0.7f, 0.0f)}) {
      KUtils::RaycastRecord rc;
      ASSERT_EQ(traceDown(at.x, at.y, time, rc).hits, 1) << time;
      EXPECT_NEAR(rc.hit.distance, 10.0 - 1.25 - time, 1e-4) << time;
      KUtils::IntersectionData out{};
      rc.hit.primitive->getSurfaceInfo(&rc, &out);
      EXPECT_EQ(out.faceIndex, at.x + at.y < 1.0f ? 0 : 1);
      EXPECT_NEAR(out.p0.z, time, 1e-5f);  // the face's corner at the ray's time
      const Vector below = out.p0 + out.e1 * out.bary.y + out.e2 * out.bary.z;
      EXPECT_NEAR(below.x, at.x, 1e-4f);
      EXPECT_NEAR(below.y, at.y, 1e-4f);
    }
  manager.releaseAll(0);
  server->freeAll();
}

// Mirrored along x, the micro-triangles wind the other way: the mesh turns both normals back
// towards the side the surface was displaced to.
TEST_F(DisplacementFixture, AMirroredPlacementTurnsBothNormalsBack) {
  displaceByConstant(0.2f);
  KUtils::Transform mirror(1);
  mirror.m.m[0] = Vector(-1.0f, 0.0f, 0.0f);
  prepare(modifier, mirror);
  KUtils::DefaultDynamicGeometryManager manager(8);
  coreSequence(core())->rayServer->build(1, &manager, nullptr, nullptr);
  KUtils::RaycastRecord rc;
  ASSERT_EQ(traceDown(-0.3f, 0.2f, 0.0f, rc).hits, 1);
  EXPECT_NEAR(rc.hit.distance, 10.0 - 1.25, 1e-4);
  KUtils::IntersectionData out{};
  rc.hit.primitive->getSurfaceInfo(&rc, &out);
  EXPECT_NEAR(out.normal.z, 1.0f, 1e-4f);
  EXPECT_NEAR(out.geomNormal.z, 1.0f, 1e-4f);
  manager.releaseAll(0);
  coreSequence(core())->rayServer->freeAll();
}

}  // namespace

namespace {

// What a ray hit: its distance, the base face, the micro-triangle's place in its leaf's grid and
// its corners (moving: bases and velocities). Records and ids below the faces are made anew by
// every compile, so a micro-triangle is known by these.
struct MicroHit {
  bool hit = false;
  double distance = 0.0;
  int face = -1, offset = -1;
  std::vector<float> corners;
  bool operator==(const MicroHit&) const = default;
};

void PrintTo(const MicroHit& hit, std::ostream* out) {
  *out << (hit.hit ? "hit at " + std::to_string(hit.distance) + " face " + std::to_string(hit.face) + " offset " +
                         std::to_string(hit.offset)
                   : std::string("miss"));
  for (float c : hit.corners) *out << " " << c;
}

MicroHit microHit(KUtils::GeometryGenerator* micro, double distance) {
  KUtils::GeometryGenerator* leaf = micro->owner;
  KUtils::GeometryGenerator* face = leaf;
  while (face->owner && face->owner->owner) face = face->owner;
  MicroHit hit{true, distance, face->owner->getFaceIndex(face), leaf->getFaceIndex(micro), {}};
  auto keep = [&hit](const Vector* points) {
    for (int i = 0; i < 3; i++) hit.corners.insert(hit.corners.end(), {points[i].x, points[i].y, points[i].z});
  };
  if (auto* fixed = dynamic_cast<MicroTriangle*>(micro)) keep(fixed->p);
  if (auto* moving = dynamic_cast<MovingMicroTriangle*>(micro)) {
    keep(moving->b);
    keep(moving->vel);
  }
  return hit;
}

// Compiles every generator it is given, down to the micro-triangles, and releases them all again.
class FullCompile final : public KUtils::GeometryCollector {
public:
  std::vector<KUtils::GeometryGenerator*> generators, micros;
  int ids = 1 << 20;

  ~FullCompile() {
    for (auto g = generators.rbegin(); g != generators.rend(); ++g) (*g)->releaseCompiled(this, 0);
  }
  void compileAll(KUtils::GeometryGenerator* top) {
    generators.push_back(top);
    top->compile(this, 0);
  }
  void add(int, KUtils::GeometryGenerator* primitive, KUtils::GeometryGenerator*, int) override {
    if (!primitive->isGenerator()) {
      micros.push_back(primitive);
      return;
    }
    generators.push_back(primitive);
    primitive->compile(this, 0);
  }
  void removeOwned(int, KUtils::GeometryGenerator*) override {}
  void releasePrimitive(int, KUtils::GeometryGenerator*) override {}
  int newId() override { return ids++; }
  int reserveIds(int n) override {
    ids += n;
    return ids - n;
  }
  // The nearest micro-triangle that the ray crosses.
  MicroHit nearest(KUtils::RaycastRecord rc) const {
    rc.hit.distance = rc.tMax;
    rc.segmentStart = rc.tMin;
    rc.segmentEnd = rc.tMax;
    KUtils::GeometryGenerator* best = nullptr;
    for (KUtils::GeometryGenerator* micro : micros)
      if (micro->intersect(&rc)) best = micro;
    return best ? microHit(best, rc.hit.distance) : MicroHit{};
  }
};

struct Ray {
  Vector origin, direction;
  float time;
};

}  // namespace

class DisplacedGeometry : public DisplacementFixture {
protected:
  static constexpr float amount = 0.3f, edgeLength = 0.05f;
  // The square under amount times the sine map, cut by world edge lengths.
  void displaceBySine() {
    block().SetValue(dm_texmap, 0, new SineMap);
    block().SetValue(dm_amount, 0, amount);
    block().SetValue(dm_shift, 0, 0.0f);
    block().SetValue(dm_viewDependent, 0, 0);
    block().SetValue(dm_edgeLength, 0, edgeLength);
  }
  // The nearest hits of rays through the ray server, traced by threads at once (thread t takes
  // every ray i with i mod threads = t), in the rays' order.
  std::vector<MicroHit> trace(const std::vector<Ray>& rays, int threads) {
    addGeometry();
    KUtils::RayServerInterface* server = coreSequence(core())->rayServer;
    KUtils::DefaultDynamicGeometryManager manager(8);
    server->build(threads, &manager, nullptr, nullptr);
    std::vector<MicroHit> hits(rays.size());
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++)
      workers.emplace_back([&, t] {
        for (size_t i = t; i < rays.size(); i += threads) {
          KUtils::RaycastRecord rc = makeQuery(rays[i].origin, rays[i].direction);
          rc.time = rays[i].time;
          ClosestHit receiver;
          server->intersect(rc, t, &receiver, 0.0);
          if (receiver.hits > 0) hits[i] = microHit(receiver.hit.primitive, receiver.hit.distance);
          if (receiver.hits > 0 && !top) {
            KUtils::GeometryGenerator* g = receiver.hit.primitive;
            while (g->owner) g = g->owner;
            top = g;
          }
        }
      });
    for (std::thread& worker : workers) worker.join();
    manager.releaseAll(0);
    server->freeAll();
    return hits;
  }
  // The mesh's own generator, above the micro-triangles hit.
  KUtils::GeometryGenerator* meshGenerator() const { return top.load(); }
  std::atomic<KUtils::GeometryGenerator*> top{nullptr};
  // Adds the meshes' generators to the ray server, which each trace frees again.
  std::function<void()> addGeometry;
};

// Rays down at a grid of points and slanted ones, at time.
std::vector<Ray> raysOverTheSquare(float time) {
  std::vector<Ray> rays;
  for (int i = 0; i < 23; i++)
    for (int j = 0; j < 23; j++) {
      const Vector at(0.0137f + 0.04311f * static_cast<float>(i), 0.0213f + 0.04273f * static_cast<float>(j), 10.0f);
      rays.push_back({at, Vector(0.0f, 0.0f, -1.0f), time});
      const Vector slant(0.1f, -0.05f, -1.0f);
      rays.push_back({Vector(at.x, at.y, 0.0f) - slant * 10.0f, slant / slant.length(), time});
    }
  return rays;
}

// Under the sine map, with world edge lengths, every hit lies within the linear interpolation's
// error l^2 max|h''| / 8 of the surface z = h(x); the nearest hits are those of a brute-force test
// over every micro-triangle of the fully compiled mesh, and eight threads find the same as one.
TEST_F(DisplacedGeometry, TheFixedMeshFollowsTheSineAndMatchesBruteForceOnAnyNumberOfThreads) {
  displaceBySine();
  prepare(modifier);
  addGeometry = [this] { renderMesh->compileGeometry(core()); };
  coreSequence(core())->rayServer->freeAll();
  const std::vector<Ray> rays = raysOverTheSquare(0.0f);
  const std::vector<MicroHit> one = trace(rays, 1), eight = trace(rays, 8);
  const double k = 2.0 * M_PI / SineMap::wavelength;
  const double bound = edgeLength * edgeLength * (amount * 0.5 * k * k) / 8.0;
  for (size_t i = 0; i < rays.size(); i += 2) {
    ASSERT_TRUE(one[i].hit) << i;
    const double x = rays[i].origin.x, z = 10.0 - one[i].distance;
    EXPECT_NEAR(z, amount * SineMap::value(x), bound + 1e-5) << "x " << x;
  }
  for (size_t i = 0; i < rays.size(); i++) EXPECT_EQ(one[i], eight[i]) << i;
  FullCompile all;
  all.compileAll(meshGenerator());
  ASSERT_GT(all.micros.size(), 2000u);
  for (size_t i = 0; i < rays.size(); i++) {
    KUtils::RaycastRecord rc = makeQuery(rays[i].origin, rays[i].direction);
    EXPECT_EQ(one[i], all.nearest(rc)) << i;
  }
}

// Rays lying exactly in the planes where leaves and micro-triangles meet (x or y at 0.25, 0.5 and
// 0.75) and in those of the square's own edges (0 and 1), straight down and slanted within the
// plane: the boxes and the tree's cuts fall on those planes, and every ray still hits.
TEST_F(DisplacedGeometry, RaysInThePlanesWhereLeavesMeetAllHit) {
  displaceBySine();
  prepare(modifier);
  addGeometry = [] {};
  std::vector<Ray> rays;
  for (float plane : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f})
    for (float along : {0.1f, 0.3f, 0.5f, 0.7f, 0.9f})
      for (float slope : {0.0f, 0.2f, -0.3f}) {
        const float unit = 1.0f / std::sqrt(1.0f + slope * slope);
        rays.push_back({Vector(plane, along - 10.0f * slope, 10.0f), Vector(0.0f, slope, -1.0f) * unit, 0.0f});
        rays.push_back({Vector(along - 10.0f * slope, plane, 10.0f), Vector(slope, 0.0f, -1.0f) * unit, 0.0f});
      }
  const std::vector<MicroHit> hits = trace(rays, 1);
  for (size_t i = 0; i < rays.size(); i++) EXPECT_TRUE(hits[i].hit) << rays[i].origin.x << " " << rays[i].origin.y;
}

// The same square moving up by 1 over the step: at each ray's time the surface is the sine above
// the face there, and eight threads find the hits of one.
TEST_F(DisplacedGeometry, TheMovingMeshFollowsTheSineAtTheRaysTimeOnAnyNumberOfThreads) {
  displaceBySine();
  Moving3dDisplacedMesh first(modifier), last(modifier);
  initRisingSquare(first, last);
  addGeometry = [&] {
    first.compileGeometry(core());
    last.compileGeometry(core());
  };
  std::vector<Ray> rays;
  for (float time : {0.0f, 0.25f, 1.0f}) {
    const std::vector<Ray> at = raysOverTheSquare(time);
    rays.insert(rays.end(), at.begin(), at.end());
  }
  const std::vector<MicroHit> one = trace(rays, 1), eight = trace(rays, 8);
  const double k = 2.0 * M_PI / SineMap::wavelength;
  const double bound = edgeLength * edgeLength * (amount * 0.5 * k * k) / 8.0;
  for (size_t i = 0; i < rays.size(); i += 2) {
    ASSERT_TRUE(one[i].hit) << i;
    const double x = rays[i].origin.x, z = 10.0 - one[i].distance - rays[i].time;
    EXPECT_NEAR(z, amount * SineMap::value(x), bound + 1e-4) << "x " << x << " time " << rays[i].time;
  }
  for (size_t i = 0; i < rays.size(); i++) EXPECT_EQ(one[i], eight[i]) << i;
  FullCompile all;
  all.compileAll(meshGenerator());
  for (size_t i = 0; i < rays.size(); i++) {
    KUtils::RaycastRecord rc = makeQuery(rays[i].origin, rays[i].direction);
    rc.time = rays[i].time;
    EXPECT_EQ(one[i], all.nearest(rc)) << i;
  }
}
