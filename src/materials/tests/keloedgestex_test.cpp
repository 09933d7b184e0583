// The edges map: which points of a hit triangle lie on its visible edges in world units, in
// pixels and outside the renderer's context, its bump answer, and the map in scene files.
#include "materials/keloedgestex.h"

#include "host/iload.h"
#include "host/isave.h"
#include "host/matrix3.h"
#include "host/paramblock.h"
#include "host/remapdir.h"
#include "host/tests/testshadecontext.h"
#include "host/uvgen.h"
#include "materials/tests/kelomtltesting.h"
#include "materialsfixture.h"

#include <gtest/gtest.h>

namespace {

using materialstest::Vector;
using Ptr = std::unique_ptr<KeloEdgesTex, kelomtltest::DeleteTarget>;

// A hit face whose edge-visibility bits the test sets.
class EdgeShadeData : public drivertest::TestShadeData {
public:
  // One bit for each edge: 7 = 1 + 2 + 4 makes all three visible, and a test clears a bit to hide
  // an edge.
  int visibility = 7;
  int getEdgeVisibility(const KUtils::KeloContext&) override { return visibility; }
};

// A shade context of another renderer, with its barycentric coordinates.
class BaryContext : public TestShadeContext {
public:
  Point3 bary;
  Point3 BarycentricCoords() override { return bary; }
};

// The width type is 0 for world units and 1 for pixels. The edge colour has three different
// channels, none of them the default 1, so a swapped or unset channel shows. Update comes last so
// that it picks up the values set before it.
Ptr newMap(int widthType, float thickness = 0.1f) {
  Ptr map(new KeloEdgesTex());
  map->GetParamBlock(0)->SetValue(KeloEdgesTex::widthType, 0, widthType);
  map->GetParamBlock(0)->SetValue(KeloEdgesTex::thickness, 0, thickness);
  map->GetParamBlock(0)->SetValue(KeloEdgesTex::edgesColor, 0, Color(0.25f, 0.5f, 0.75f));
  Interval valid = FOREVER;
  map->Update(0, valid);
  return map;
}

class EdgesTexTest : public materialstest::MaterialsFixture {
protected:
  // The base class must set up first, because the shade context used here comes from it. The edge
  // vectors and the shade data are assigned after setHit so that the values given here are the
  // ones in force.
  void SetUp() override {
    MaterialsFixture::SetUp();
    setHit(Vector(0.0f, 0.0f, -1.0f), Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 0.0f, 1.0f));
    context->hit.shadeData = &shadeData;
    // The unit right triangle.
    context->hit.e1 = Vector(1.0f, 0.0f, 0.0f);
    context->hit.e2 = Vector(0.0f, 1.0f, 0.0f);
  }
  // True when the map draws its colour at barycentric (b1, b2) of the hit.
  bool drawsAt(KeloEdgesTex& map, float b1, float b2) {
    // The weights belong to corners 0, 1 and 2 and add up to 1. On the unit triangle this puts the
    // hit at x = b1, y = b2, so b2 is the distance from the edge along x and b1 the distance from
    // the edge along y.
    context->hit.bary = Vector(1.0f - b1 - b2, b1, b2);
    const AColor c = map.EvalColor(*context);
    if (c.a == 0.0f) {
      // Off the edges the colour must be black as well as transparent.
      EXPECT_EQ(c.r + c.g + c.b, 0.0f);
      return false;
    }
    // An edge is drawn fully or not at all: any alpha between 0 and 1 fails here.
    EXPECT_EQ(c.a, 1.0f);
    EXPECT_FLOAT_EQ(c.r, 0.25f);
    EXPECT_FLOAT_EQ(c.b, 0.75f);
    return true;
  }

  EdgeShadeData shadeData;
};

TEST(KeloEdgesTexClass, DescribesTheClassWithItsParametersAndReferences) {
  ClassDesc2* desc = GetKeloEdgesTexDesc();
  EXPECT_STREQ(desc->InternalName(), "EdgesTex");
  EXPECT_STREQ(desc->ClassName(), "KeloEdgesTex");
  EXPECT_EQ(desc->ClassID(), Class_ID(0x275b64b5, 0x10d60363));
  EXPECT_EQ(desc->SuperClassID(), TEXMAP_CLASS_ID);
  Ptr map(static_cast<KeloEdgesTex*>(desc->Create(FALSE)));
  IParamBlock2* block = map->GetParamBlock(0);
  ASSERT_EQ(map->GetReference(KeloEdgesTex::blockRef), block);
  EXPECT_EQ(block->ID(), 10);
  EXPECT_EQ(block->GetDesc()->dlg_template, 141);
  EXPECT_FLOAT_EQ(block->GetFloat(KeloEdgesTex::thickness), 0.1f);
  EXPECT_EQ(block->GetInt(KeloEdgesTex::hiddenEdges), 0);
  EXPECT_FLOAT_EQ(block->GetFloat(KeloEdgesTex::pixelWidth), 1.0f);
  // A new map measures in pixels, whereas a scene without a version chunk ends up with 0. The
  // loading test further down depends on the two being different.
  EXPECT_EQ(block->GetInt(KeloEdgesTex::widthType), 1);
  EXPECT_EQ(block->GetColor(KeloEdgesTex::edgesColor), Color(1.0f, 1.0f, 1.0f));
  ASSERT_NE(map->GetTheUVGen(), nullptr);
  // The coordinate generator and the parameter block are both held as references of the map, each
  // under its own index.
  EXPECT_EQ(map->GetReference(KeloEdgesTex::uvGenRef), map->GetTheUVGen());
  EXPECT_EQ(map->LocalRequirements(0), MTLREQ_UV);
  EXPECT_EQ(map->GetTextureTiling(), U_WRAP | V_WRAP);
  EXPECT_EQ(map->SubAnimName(0), "Coords");
  EXPECT_EQ(map->SubAnimName(1), "Parameters");
  EXPECT_EQ(map->SubAnimName(2), "Map #1");
  EXPECT_EQ(map->GetInterface(0x66b073eaul), map.get());
  auto* slots = static_cast<ISubMap*>(map->GetInterface(I_SUBMAP));
  ASSERT_NE(slots, nullptr);
  EXPECT_EQ(slots->NumSubTexmaps(), 1);
  EXPECT_FALSE(slots->SetDlgThing(nullptr));
}

TEST_F(EdgesTexTest, WorldUnitsMeasureTheDistanceFromEachVisibleEdge) {
  // World units with a thickness of 0.1. For the hypotenuse, (0.46, 0.47) is 0.07 / 1.414 = 0.049
  // away and draws, while (0.4, 0.35) is 0.25 / 1.414 = 0.177 away and does not.
  Ptr map = newMap(0);
  struct Case {
    float b1, b2;
    bool onEdge;
  };
  // 0.05 and 0.2 from each edge in turn, the hypotenuse's distance being (1 - b1 - b2) / sqrt 2.
  for (const Case& c : {Case{0.5f, 0.05f, true}, Case{0.5f, 0.2f, false}, Case{0.05f, 0.5f, true},
                        Case{0.2f, 0.5f, false}, Case{0.46f, 0.47f, true}, Case{0.4f, 0.35f, false}})
    EXPECT_EQ(drawsAt(*map, c.b1, c.b2), c.onEdge) << c.b1 << ", " << c.b2;
}

TEST_F(EdgesTexTest, InvisibleEdgesDrawOnlyWithHiddenEdges) {
  // A quad's first triangle: its diagonal, corner 2 to corner 0, is invisible.
  shadeData.visibility = 1 | 2;
  // Both width types have to respect the visibility bits. The pixel footprint set below matters
  // for type 1.
  for (int widthType : {0, 1}) {
    Ptr map = newMap(widthType);
    context->dPdx = Vector(0.01f, 0.0f, 0.0f);
    context->dPdy = Vector(0.0f, 0.01f, 0.0f);
    // The point is at x = 0.002, within reach of the hidden edge alone: 0.002 in world units, or
    // 0.2 of a pixel. The next check moves it to y = 0.002, next to an edge whose bit is set.
    EXPECT_FALSE(drawsAt(*map, 0.002f, 0.5f)) << widthType;
    EXPECT_TRUE(drawsAt(*map, 0.5f, 0.002f)) << widthType;
    map->GetParamBlock(0)->SetValue(KeloEdgesTex::hiddenEdges, 0, 1);
    Interval valid = FOREVER;
    map->Update(0, valid);
    EXPECT_TRUE(drawsAt(*map, 0.002f, 0.5f)) << widthType;
  }
  // Without shade data every edge counts.
  context->hit.shadeData = nullptr;
  // The null shade data must not be asked for visibility. The same point as above now draws with
  // hiddenEdges left at its default of 0.
  EXPECT_TRUE(drawsAt(*newMap(0), 0.002f, 0.5f));
}

TEST_F(EdgesTexTest, PixelWidthsUseThePixelFootprint) {
  // A pixel spans 0.01 along x and y on a triangle scaled by 2 in x.
  context->hit.e1 = Vector(2.0f, 0.0f, 0.0f);
  context->dPdx = Vector(0.01f, 0.0f, 0.0f);
  context->dPdy = Vector(0.0f, 0.01f, 0.0f);
  // The default pixel width is 1, so a point draws up to half a pixel, 0.005 in world units, from
  // an edge.
  Ptr map = newMap(1);
  // y = 0.0025 is a quarter of a pixel from the edge along x; the 0.01 of the next line is a whole
  // pixel and lies outside.
  EXPECT_TRUE(drawsAt(*map, 0.5f, 0.0025f));
  EXPECT_FALSE(drawsAt(*map, 0.5f, 0.01f));
  // The triangle is 2 wide, so b1 is halved to keep the same world distances as above: x = 2 *
  // 0.00125 = 0.0025.
  EXPECT_TRUE(drawsAt(*map, 0.0025f / 2.0f, 0.5f));
  EXPECT_FALSE(drawsAt(*map, 0.01f / 2.0f, 0.5f));
  // Corner 0 has a weight of 0.003 left, which is 0.003 * 2 / sqrt 5 = 0.0027 or 0.27 of a pixel
  // from the slanted edge. On the next line the weight is 0.02, about 1.8 pixels.
  EXPECT_TRUE(drawsAt(*map, 0.498f, 0.499f));
  EXPECT_FALSE(drawsAt(*map, 0.49f, 0.49f));
  // Three pixels wide reaches 1.5 pixels away.
  map->GetParamBlock(0)->SetValue(KeloEdgesTex::pixelWidth, 0, 3.0f);
  Interval valid = FOREVER;
  map->Update(0, valid);
  // The point one pixel away that failed above is now within the 1.5 pixels.
  EXPECT_TRUE(drawsAt(*map, 0.5f, 0.01f));
}

TEST_F(EdgesTexTest, DegenerateTrianglesTakeTheBarycentricTest) {
  context->dPdx = Vector(0.01f, 0.0f, 0.0f);
  context->dPdy = Vector(0.0f, 0.01f, 0.0f);
  // The second edge is twice the first, equal to it, or zero. In each case the triangle has no
  // area, so a distance derived from its height would mean dividing by zero.
  for (const Vector& e2 : {Vector(2.0f, 0.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f)}) {
    context->hit.e2 = e2;
    for (int widthType : {0, 1}) {
      Ptr map = newMap(widthType);
      // The smallest barycentric coordinate, 0.05, is below the thickness of 0.1, while 0.3 on the
      // next line is not. This holds for pixel widths too: compared with the pixel width of 1
      // instead, both points would draw.
      EXPECT_TRUE(drawsAt(*map, 0.5f, 0.05f));
      EXPECT_FALSE(drawsAt(*map, 0.4f, 0.3f));
    }
  }
}

TEST(KeloEdgesTexElsewhere, OutsideARayContextBarycentricCoordinatesBelowThicknessDraw) {
  // Pixel widths are asked for, yet this context takes the thickness of 0.1 instead. The cases put
  // the small coordinate first and last, and the third has none below 0.1.
  Ptr map = newMap(1);
  BaryContext sc;
  struct Case {
    Point3 bary;
    bool onEdge;
  };
  for (const Case& c : {Case{Point3(0.05f, 0.5f, 0.45f), true}, Case{Point3(0.45f, 0.5f, 0.05f), true},
                        Case{Point3(0.3f, 0.3f, 0.4f), false}}) {
    sc.bary = c.bary;
    EXPECT_EQ(map->EvalColor(sc).a, c.onEdge ? 1.0f : 0.0f);
    // The bump answer follows the same edge test and returns the edge colour as a vector, or zero
    // away from the edges.
    const Point3 bump = map->EvalNormalPerturb(sc);
    EXPECT_EQ(bump, c.onEdge ? Point3(0.25f, 0.5f, 0.75f) : Point3());
  }
}

TEST_F(EdgesTexTest, BumpIsZeroWithoutTheEdgeNormalInterface) {
  Ptr map = newMap(0);
  // The point is 0.05 from two edges, near enough for the colour to draw, so the zero bump comes
  // from the kind of hit and not from its position.
  context->hit.bary = Vector(0.9f, 0.05f, 0.05f);
  EXPECT_EQ(map->EvalNormalPerturb(*context), Point3());
}

TEST(KeloEdgesTexScene, SavesVersionAndBaseDataAndLoadsOldScenesInWorldUnits) {
  Ptr map = newMap(1);
  map->SetName("wire");
  ISave isave;
  ASSERT_EQ(map->Save(&isave), IO_OK);
  const std::vector<uint8_t> bytes = isave.bytes();
  {
    ILoad iload(bytes.data(), bytes.size());
    // The version has to come first, so that it is known before the data after it is read. 4352 is
    // 0x1100.
    ASSERT_EQ(iload.OpenChunk(), IO_OK);
    EXPECT_EQ(iload.CurChunkID(), 0x100);
    int32_t version = 0;
    EXPECT_EQ(readI32(&iload, version), IO_OK);
    EXPECT_EQ(version, 4352);
  }
  // A save that runs out of room at any byte must report it, for the version chunk as well as for
  // the base data and name.
  for (std::size_t capacity = 0; capacity < bytes.size(); ++capacity) {
    ISave small(capacity);
    EXPECT_EQ(map->Save(&small), IO_ERROR) << capacity;
  }

  // The saved map keeps its name and its pixel widths.
  Ptr loaded(new KeloEdgesTex());
  ILoad iload(bytes.data(), bytes.size());
  ASSERT_EQ(loaded->Load(&iload), IO_OK);
  // The width type is settled only in the post-load callbacks, so the parameters are checked after
  // running them.
  iload.runPostLoadCallbacks();
  EXPECT_STREQ(loaded->GetName(), "wire");
  EXPECT_EQ(loaded->loadVersion(), 4352);
  EXPECT_EQ(loaded->GetParamBlock(0)->GetInt(KeloEdgesTex::widthType), 1);

  // A scene from before the version chunk: world units.
  Ptr old(new KeloEdgesTex());
  // An empty stream loads without error and leaves version 4096, or 0x1000. The callback then
  // changes the width type from the default 1 to 0, which keeps such scenes in world units.
  ILoad empty(nullptr, 0);
  ASSERT_EQ(old->Load(&empty), IO_OK);
  empty.runPostLoadCallbacks();
  EXPECT_EQ(old->loadVersion(), 4096);
  EXPECT_EQ(old->GetParamBlock(0)->GetInt(KeloEdgesTex::widthType), 0);

  // A version cut short is an error.
  const std::vector<uint8_t> shortVersion = [] {
    ISave isave;
    isave.BeginChunk(0x100);
    // The chunk holds two bytes where the version takes four, so the read inside it fails and Load
    // has to pass the error on.
    writeU16(&isave, 0x1100);
    isave.EndChunk();
    return isave.bytes();
  }();
  Ptr broken(new KeloEdgesTex());
  ILoad cut(shortVersion.data(), shortVersion.size());
  EXPECT_EQ(broken->Load(&cut), IO_ERROR);
  // The callbacks also run after the failed load, while the map they may refer to still exists.
  cut.runPostLoadCallbacks();
}

TEST(KeloEdgesTexScene, CloneKeepsTheCoordinateSettingsAndParameters) {
  Ptr map = newMap(0, 0.3f);
  // Channel 4 and the offsets differ from a new generator's settings, so they can reach the copy
  // only by cloning.
  map->GetTheUVGen()->SetMapChannel(4);
  map->GetTheUVGen()->SetOffset(0.5f, 0.25f);
  RemapDir remap;
  Ptr copy(static_cast<KeloEdgesTex*>(map->Clone(remap)));
  ASSERT_NE(copy->GetTheUVGen(), map->GetTheUVGen());
  EXPECT_EQ(copy->GetTheUVGen()->GetMapChannel(), 4);
  Matrix3 uv;
  copy->GetUVTransform(uv);
  // The offsets appear as the translation of the UV transform, with nothing along the third axis.
  EXPECT_EQ(uv.GetTrans(), Point3(0.5f, 0.25f, 0.0f));
  EXPECT_FLOAT_EQ(copy->GetParamBlock(0)->GetFloat(KeloEdgesTex::thickness), 0.3f);
  // Reset has to put back both the coordinate generator, to channel 1, and the parameters, to a
  // thickness of 0.1.
  copy->Reset();
  EXPECT_EQ(copy->GetTheUVGen()->GetMapChannel(), 1);
  EXPECT_FLOAT_EQ(copy->GetParamBlock(0)->GetFloat(KeloEdgesTex::thickness), 0.1f);
}

}  // namespace
