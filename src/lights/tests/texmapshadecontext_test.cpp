/*
 * Plays the part of a map against a TexmapShadeContext and checks both the answers it gets and
 * what becomes of the objects it leaves behind. ProbeMap copies the context's answers into its own
 * fields during EvalColor, so a test calls that first and compares the fields afterwards. The
 * lifetime test reads the deletion count from the probe, which therefore has to outlive the
 * context.
 */
#include "lights/texmapshadecontext.h"

#include "host/mtl.h"
#include "host/tests/countedinterface.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace {

// Reads what a map typically asks, leaves an interface in the output and may throw.
class ProbeMap : public Texmap {
public:
  AColor EvalColor(ShadeContext& sc) override {
    channel1 = sc.UVW(1);
    channel3 = sc.UVW(3);
    sc.ScreenUV(uv, duv);
    relBox = sc.PObjRelBox();
    genericPath = sc.ClassID() != Class_ID(0x777f469e, 0x4b0675f2);
    environment = sc.EvalEnvironMap(this, Point3(1.0f, 0.0f, 0.0f));
    // Two different greys go in, so a GetBGColor that wrote to either colour would fail the
    // comparison below.
    Color bg(0.3f, 0.3f, 0.3f), transp(0.4f, 0.4f, 0.4f);
    sc.GetBGColor(bg, transp);
    backgroundKept = bg == Color(0.3f, 0.3f, 0.3f) && transp == Color(0.4f, 0.4f, 0.4f);
    AColor cached;
    cachedAnything = sc.GetCache(this, cached);
    // Both interfaces are added before the possible throw, so each outcome leaves the same two to
    // release.
    sc.out.AddInterface(new CountedInterface(deleted));
    sc.out.AddInterface(new CountedInterface(deleted));
    if (throwing) throw std::runtime_error("map failed");
    return AColor(1.0f, 1.0f, 1.0f, 1.0f);
  }

  bool throwing = false;
  int deleted = 0;
  Point3 channel1, channel3, relBox;
  Point2 uv, duv;
  bool genericPath = false;
  // Starts far from the expected (0, 0, 0, 1), so a pass can only come from the context's answer;
  // cachedAnything starts TRUE for the same reason.
  AColor environment{9.0f, 9.0f, 9.0f, 9.0f};
  bool backgroundKept = false;
  BOOL cachedAnything = TRUE;
};

TEST(TexmapShadeContext, AnswersAMapFromItsFields) {
  ProbeMap map;
  TexmapShadeContext sc;
  sc.uvw = Point3(0.25f, 0.75f, 0.5f);
  sc.duvw = Point3(0.01f, 0.02f, 0.03f);
  // The centre of the default unit box: 2 * 0.5 / 1 - 1 = 0 on each axis, the relative position
  // expected below.
  sc.point = Point3(0.5f, 0.5f, 0.5f);
  map.EvalColor(sc);
  EXPECT_EQ(map.channel3, map.channel1);
  EXPECT_EQ(map.channel1, Point3(0.25f, 0.75f, 0.5f));
  EXPECT_EQ(map.uv.x, 0.25f);
  EXPECT_EQ(map.uv.y, 0.75f);
  EXPECT_EQ(map.duv.x, 0.01f);
  EXPECT_EQ(map.duv.y, 0.02f);
  EXPECT_EQ(map.relBox, Point3(0.0f, 0.0f, 0.0f));
  EXPECT_TRUE(map.genericPath);
  EXPECT_EQ(map.environment.r, 0.0f);
  EXPECT_EQ(map.environment.a, 1.0f);
  EXPECT_TRUE(map.backgroundKept);
  EXPECT_FALSE(map.cachedAnything);
}

TEST(TexmapShadeContext, DescribesAMaterialEditorPointWithoutScene) {
  TexmapShadeContext sc;
  EXPECT_EQ(sc.ClassID(), Class_ID(0, 0));
  EXPECT_TRUE(sc.InMtlEditor());
  EXPECT_EQ(sc.ProjType(), 1);
  EXPECT_EQ(sc.NodeID(), -1);
  EXPECT_EQ(sc.Node(), nullptr);
  EXPECT_EQ(sc.Light(0), nullptr);
  EXPECT_EQ(sc.NRenderElements(), 0);
  EXPECT_EQ(sc.filterMaps, FALSE);
  EXPECT_EQ(sc.shadow, FALSE);
  EXPECT_EQ(sc.out.ior, 1.0f);
  EXPECT_EQ(sc.ObjectBox().pmax, Point3(1.0f, 1.0f, 1.0f));
  // A 3-4-5 triangle, so the expected ray diameter is the length of dpoint: sqrt(9 + 16) = 5.
  sc.dpoint = Point3(3.0f, 4.0f, 0.0f);
  EXPECT_FLOAT_EQ(sc.RayDiam(), 5.0f);
  Point3 same(1.0f, 2.0f, 3.0f);
  EXPECT_EQ(sc.PointTo(same, REF_WORLD), same);
  EXPECT_EQ(sc.VectorFrom(same, REF_OBJECT), same);
  sc.objectBoxSize = 0.0f;
  EXPECT_EQ(sc.PObjRelBox(), Point3(0.0f, 0.0f, 0.0f));
}

TEST(TexmapShadeContext, ReleasesWhatTheMapAddedAlsoWhenItThrows) {
  for (bool throwing : {false, true}) {
    ProbeMap map;
    map.throwing = throwing;
    try {
      // Declared inside the try block so that it is destroyed before the count is checked, either
      // at the end of the block or by unwinding.
      TexmapShadeContext sc;
      map.EvalColor(sc);
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(map.deleted, 2) << "throwing " << throwing;
  }
}

}  // namespace
