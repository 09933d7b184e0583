// The fur object in the viewport as the host drives it: the plug-in loaded from the plug-in
// folder, its node displayed, hit tested and bounded in a headless viewport, and the preview
// strands read back from what the viewport's graphics window recorded.
#include "furparamids.h"
#include "furscene.h"

#include "host/graphicswindow.h"
#include "host/mtl.h"
#include "host/paramblock.h"
#include "host/parammap2.h"
#include "host/viewexp.h"
#include "winuseraction.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace fur;

// Polylines that the icon draws before any strand: the two triangles of the square and its
// eleven segments.
constexpr size_t iconPolylines = 13;
// The source object's position in the world (FurScene's source node).
const Point3 sourceOrigin(10.0f, 20.0f, 35.0f);

// faces upright triangles side by side along x, face f from x = 100 + 10 f + shift to 5 units
// further in the source object's space, each with its normal along -y, far from the fur's icon.
void makeStrip(Mesh &mesh, int faces, float shift = 0.0f) {
  mesh.setNumVerts(3 * faces);
  mesh.setNumFaces(faces);
  for (int f = 0; f < faces; f++) {
    const float x = 100.0f + 10.0f * static_cast<float>(f) + shift;
    mesh.setVert(3 * f, Point3(x, 0.0f, 0.0f));
    mesh.setVert(3 * f + 1, Point3(x + 5.0f, 0.0f, 0.0f));
    mesh.setVert(3 * f + 2, Point3(x, 0.0f, 5.0f));
    mesh.faces[f].setVerts(3 * f, 3 * f + 1, 3 * f + 2);
    mesh.faces[f].setSmGroup(1);
  }
}

// A strand as drawn: its points from the tip back to the root.
struct DrawnStrand {
  std::vector<Point3> points;
  const Point3 &root() const { return points.back(); }
};

struct FurViewport : FurScene {
  void SetUp() override {
    FurScene::SetUp();
    makeStrip(sourceMesh(), 10);
    node = create();
    ASSERT_NE(node, nullptr);
    fur = node->GetObjectRef();
    fur->GetParamBlock(paramsBlockId)->SetValue(numKnots, 0, knots);
  }
  Mesh &sourceMesh() { return static_cast<TriObject *>(source->GetObjectRef())->mesh; }
  IParamBlock2 *block(int id) { return fur->GetParamBlock(id); }

  // What the fur draws at t, the graphics window cleared first.
  const GraphicsWindow &display(TimeValue t = 0) {
    gw.clearPolylines();
    EXPECT_EQ(fur->Display(t, node, &view, 0), 0);
    return gw;
  }
  // The strands of the last drawing, in the order drawn; each segment joins the previous one.
  std::vector<DrawnStrand> strands() const {
    std::vector<DrawnStrand> out;
    const auto &lines = gw.polylines();
    for (size_t i = iconPolylines; i < lines.size(); i++) {
      const GraphicsWindow::Polyline &line = lines[i];
      EXPECT_TRUE(line.transform.IsIdentity()) << "strands are drawn in world space";
      EXPECT_EQ(line.points.size(), 2u);
      if (out.empty() || out.back().points.size() == static_cast<size_t>(knots)) out.push_back({{line.points[0]}});
      EXPECT_EQ(out.back().points.back(), line.points[0]);
      out.back().points.push_back(line.points[1]);
    }
    return out;
  }
  // The source faces that the drawn strands grow from, in the order drawn.
  std::vector<int> strandFaces(float shift = 0.0f) const {
    std::vector<int> faces;
    for (const DrawnStrand &s : strands()) {
      EXPECT_EQ(s.points.size(), static_cast<size_t>(knots));
      faces.push_back(static_cast<int>(std::floor((s.root().x - sourceOrigin.x - 100.0f - shift) / 10.0f)));
    }
    return faces;
  }
  Box3 worldBox() {
    Box3 box;
    fur->GetWorldBoundBox(0, node, &view, box);
    return box;
  }

  const int knots = 5;
  ViewExp view;
  GraphicsWindow &gw = *view.getGW();
  INode *node = nullptr;
  Object *fur = nullptr;
};

TEST_F(FurViewport, StrandsGrowOnFacesSpreadEvenlyOverTheWholeMesh) {
  struct Case {
    int maxHairs;
    int placementRule;
    std::vector<int> faces;  // last strand first, as drawn
  };
  for (const Case &c : {Case{3, placementAll, {9, 6, 3}}, Case{3, placementMaterialID, {9, 6, 3}},
                        Case{3, placementSelected, {9, 6, 3}}, Case{50, placementAll, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
                        Case{10, placementAll, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}}}) {
    block(displayBlockId)->SetValue(viewport_maxHairs, 0, c.maxHairs);
    block(paramsBlockId)->SetValue(placement, 0, c.placementRule);
    block(paramsBlockId)->SetValue(materialID, 0, 7);
    display();
    EXPECT_EQ(strandFaces(), c.faces) << c.maxHairs << " " << c.placementRule;
  }
  // Each strand starts on its face and goes out along the face's normal (-y).
  for (const DrawnStrand &s : strands()) {
    EXPECT_NEAR(s.root().y, sourceOrigin.y, 1e-4f);
    EXPECT_LT(s.points.front().y, s.root().y - 1.0f);
  }
}

TEST_F(FurViewport, DisplaysRebuildAtANewTimeOrAfterAChangeUnlessAutomaticUpdateIsOff) {
  block(displayBlockId)->SetValue(viewport_maxHairs, 0, 3);
  display(0);
  ASSERT_EQ(strandFaces(), (std::vector<int>{9, 6, 3}));
  // The mesh moves without telling the fur: a display at the same time keeps the strands.
  makeStrip(sourceMesh(), 10, 1000.0f);
  display(0);
  EXPECT_EQ(strandFaces(), (std::vector<int>{9, 6, 3}));
  display(160);
  EXPECT_EQ(strandFaces(1000.0f), (std::vector<int>{9, 6, 3}));
  // A change of any block marks the preview stale.
  makeStrip(sourceMesh(), 10, 2000.0f);
  block(mapsBlockId)->SetValue(map_base_chan, 0, 2);
  display(160);
  EXPECT_EQ(strandFaces(2000.0f), (std::vector<int>{9, 6, 3}));
  // So does moving the source node: the parameter block that holds it passes its change on.
  const Matrix3 placed = source->GetNodeTM(160);
  Matrix3 moved = placed;
  moved.SetTrans(placed.GetTrans() + Point3(500.0f, 0.0f, 0.0f));
  source->SetNodeTM(160, moved);
  display(160);
  EXPECT_EQ(strandFaces(2500.0f), (std::vector<int>{9, 6, 3}));
  source->SetNodeTM(160, placed);
  display(160);
  EXPECT_EQ(strandFaces(2000.0f), (std::vector<int>{9, 6, 3}));

  // Without automatic update neither another time nor a change rebuilds.
  block(displayBlockId)->SetValue(viewport_autoUpdate, 0, 0);
  makeStrip(sourceMesh(), 10);
  display(320);
  EXPECT_EQ(strandFaces(2000.0f), (std::vector<int>{9, 6, 3}));
  block(paramsBlockId)->SetValue(length, 0, 20.0f);
  display(320);
  EXPECT_EQ(strandFaces(2000.0f), (std::vector<int>{9, 6, 3}));
  // The rollout's "Manual update" does, at the dialog's time.
  HWND page = block(displayBlockId)->GetMap()->GetHWnd();
  kwin32::user::click(GetDlgItem(page, 1052));
  display(ip->GetTime());
  EXPECT_EQ(strandFaces(), (std::vector<int>{9, 6, 3}));
}

// A black map that remembers the times it was brought up to.
class BlackMap final : public Texmap {
public:
  AColor EvalColor(ShadeContext &) override { return AColor(0.0f, 0.0f, 0.0f, 1.0f); }
  void Update(TimeValue t, Interval &) override { updates.push_back(t); }
  std::vector<TimeValue> updates;
};

TEST_F(FurViewport, TheMapsShapeThePreviewAtItsTime) {
  auto *density = new BlackMap;
  block(mapsBlockId)->SetValue(map_density, 0, density);
  display(160);
  EXPECT_EQ(gw.polylines().size(), iconPolylines) << "a black density map thins out every strand";
  EXPECT_EQ(density->updates, std::vector<TimeValue>{160});
  block(mapsBlockId)->SetValue(map_density_on, 0, 0);
  display(160);
  EXPECT_EQ(strands().size(), 10u);
  EXPECT_EQ(density->updates.size(), 1u) << "a map switched off is not updated";
}

TEST_F(FurViewport, ThePreviewBoxFollowsBuildsAndSurvivesClears) {
  const Box3 icon = [&] {
    SIZE label;
    gw.getTextExtents("KeloFur", &label);
    const float margin = static_cast<float>(std::max(label.cx, label.cy) / 2);
    const float side = std::max(40.0f, margin);
    return Box3(sourceOrigin + Point3(-side, -side, -margin), sourceOrigin + Point3(side, side, std::max(40.0f, margin)));
  }();
  EXPECT_EQ(worldBox().pmin, icon.pmin) << "empty before the first build";
  EXPECT_EQ(worldBox().pmax, icon.pmax);

  display();
  const Box3 grown = worldBox();
  EXPECT_GE(grown.pmax.x, sourceOrigin.x + 190.0f);

  // The preview switched off draws only the icon and the label; its box stays.
  block(displayBlockId)->SetValue(viewport_preview, 0, 0);
  display();
  EXPECT_EQ(gw.polylines().size(), iconPolylines);
  EXPECT_EQ(gw.texts().size(), 2u);
  EXPECT_EQ(worldBox().pmax, grown.pmax);
  EXPECT_EQ(worldBox().pmin, grown.pmin);

  block(displayBlockId)->SetValue(viewport_preview, 0, 1);
  display();
  EXPECT_EQ(strands().size(), 10u);

  // A build that yields no strands empties the box.
  sourceMesh().setNumFaces(0);
  block(paramsBlockId)->SetValue(length, 0, 20.0f);
  display();
  EXPECT_EQ(gw.polylines().size(), iconPolylines);
  EXPECT_EQ(worldBox().pmin, icon.pmin);
  EXPECT_EQ(worldBox().pmax, icon.pmax);
}

TEST_F(FurViewport, WithoutASourceNodeThePreviewIsEmpty) {
  auto *loose = static_cast<Object *>(desc->Create(FALSE));
  INode *looseNode = scene.CreateObjectNode(loose, "KeloFur02");
  gw.clearPolylines();
  loose->Display(0, looseNode, &view, 0);
  EXPECT_EQ(gw.polylines().size(), iconPolylines);

  // Once the source is deleted, the next update, at the same time too, clears the strands; their
  // box stays.
  display();
  ASSERT_EQ(strands().size(), 10u);
  const float farthest = worldBox().pmax.x;
  ip->DeleteNode(source);
  display(0);
  EXPECT_EQ(gw.polylines().size(), iconPolylines);
  EXPECT_EQ(worldBox().pmax.x, farthest);
}

TEST_F(FurViewport, TheNodeColourIsTheFreezeThenTheSelectionThenTheWireColour) {
  node->SetWireColor(RGB(255, 0, 0));
  struct Case {
    BOOL frozen, selected;
    Point3 colour;
  };
  for (const Case &c : {Case{TRUE, TRUE, GetUIColor(COLOR_FREEZE)}, Case{FALSE, TRUE, GetUIColor(COLOR_SELECTION)},
                        Case{FALSE, FALSE, Point3(1.0f, 0.0f, 0.0f)}, Case{TRUE, FALSE, GetUIColor(COLOR_FREEZE)}}) {
    node->Freeze(c.frozen);
    node->setSelected(c.selected);
    display();
    const auto &lines = gw.polylines();
    ASSERT_EQ(lines.size(), iconPolylines + 10u * (knots - 1));
    for (size_t i = 0; i < lines.size(); i++) {
      EXPECT_EQ(lines[i].colour, c.colour) << i;
      EXPECT_EQ(lines[i].filled, i < 2) << i;
    }
    // The label: white over a black shadow one pixel to its lower right.
    ASSERT_EQ(gw.texts().size(), 2u);
    EXPECT_EQ(gw.texts()[0].text, "KeloFur");
    EXPECT_EQ(gw.texts()[0].colour, Point3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(gw.texts()[1].text, "KeloFur");
    EXPECT_EQ(gw.texts()[1].colour, Point3(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(gw.texts()[1].position.x, gw.texts()[0].position.x - 1);
    EXPECT_EQ(gw.texts()[1].position.y, gw.texts()[0].position.y - 1);
  }
}

// The icon's first side, corner 0 to corner 1, on screen.
struct ScreenSide {
  Point3 from, to;
};

TEST_F(FurViewport, TheIconKeepsItsScreenSizeWhateverTheZoomAndTheNodeScale) {
  auto side = [&] {
    display();
    const GraphicsWindow::Polyline &line = gw.polylines()[2];
    EXPECT_EQ(line.points[0], Point3(-40.0f, -40.0f, 0.0f));
    EXPECT_EQ(line.points[1], Point3(40.0f, -40.0f, 0.0f));
    return ScreenSide{line.points[0] * line.transform / view.worldPerPixel,
                      line.points[1] * line.transform / view.worldPerPixel};
  };
  auto expectSide = [](const ScreenSide &s, const Point3 &from, const Point3 &to) {
    EXPECT_NEAR(s.from.x, from.x, 1e-3f);
    EXPECT_NEAR(s.from.y, from.y, 1e-3f);
    EXPECT_NEAR(s.to.x, to.x, 1e-3f);
    EXPECT_NEAR(s.to.y, to.y, 1e-3f);
  };
  expectSide(side(), Point3(-30.0f, -20.0f, 0.0f), Point3(50.0f, -20.0f, 0.0f));
  const std::vector<DrawnStrand> before = strands();

  // Zoomed out twice: the world is half as large on screen, the icon is not.
  view.worldPerPixel = 2.0f;
  view.worldWidth = 720.0f;
  expectSide(side(), Point3(-35.0f, -30.0f, 0.0f), Point3(45.0f, -30.0f, 0.0f));
  view.worldPerPixel = 1.0f;
  view.worldWidth = 360.0f;

  // The node scaled three times and turned a quarter: the icon turns and keeps its size; the
  // strands stay where the source grows them.
  Matrix3 tm = RotateZMatrix(std::numbers::pi_v<float> / 2.0f);
  tm.Scale(Point3(3.0f, 3.0f, 3.0f));
  tm.SetTrans(sourceOrigin);
  node->SetNodeTM(0, tm);
  expectSide(side(), Point3(50.0f, -20.0f, 0.0f), Point3(50.0f, 60.0f, 0.0f));
  const std::vector<DrawnStrand> after = strands();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); i++) EXPECT_EQ(after[i].points, before[i].points);

  // The label is centred on the object's position.
  SIZE label;
  gw.getTextExtents("KeloFur", &label);
  EXPECT_EQ(gw.texts()[0].position, IPoint3(10 - label.cx / 2, 20 - label.cy / 2, 0));
}

TEST_F(FurViewport, APickOnAStrandAwayFromTheIconHitsTheNode) {
  auto pick = [&](const Point3 &world) {
    IPoint2 p(static_cast<int>(std::lround(world.x)), static_cast<int>(std::lround(world.y)));
    return fur->HitTest(0, node, HITTYPE_POINT, 0, 0, &p, &view);
  };
  display();
  const std::vector<DrawnStrand> drawn = strands();
  ASSERT_FALSE(drawn.empty());
  const DrawnStrand &s = drawn.front();
  const Point3 onStrand = (s.points[1] + s.points[2]) * 0.5f;
  EXPECT_TRUE(pick(onStrand));
  EXPECT_FALSE(pick(s.root() + Point3(0.0f, 30.0f, 0.0f)));
  // Inside the icon's filled square, away from its lines.
  EXPECT_TRUE(pick(sourceOrigin + Point3(20.0f, -10.0f, 0.0f)));
  EXPECT_EQ(gw.getRndLimits() & GW_PICK, 0u) << "the window's limits are restored";
  // The hit test takes the strands as they stand: only a display clears them.
  block(displayBlockId)->SetValue(viewport_preview, 0, 0);
  EXPECT_TRUE(pick(onStrand));
  display();
  EXPECT_FALSE(pick(onStrand));
}

TEST_F(FurViewport, TheObjectNamesAndEvaluatesItself) {
  std::string name;
  fur->GetClassName(name);
  EXPECT_EQ(name, "KeloFur");
  EXPECT_STREQ(node->GetName(), "KeloFur");
  EXPECT_EQ(fur->Eval(480).obj, fur);
}

}  // namespace
