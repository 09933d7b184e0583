// The edges of displaced render meshes and their segment counts, and the choice of the displaced
// render mesh by the node's modifier stack.
#include "geometry/meshedgelist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "displacement/kelodisplacementmod.h"
#include "driver/tests/drivertestdoubles.h"
#include "geometry/rendermeshfactory.h"
#include "geometry/staticmeshinfo.h"
#include "geometry/statictransformedmesh.h"
#include "geometry/tests/geometrytestdoubles.h"
#include "host/derivedobject.h"
#include "host/inode.h"
#include "host/paramblock.h"
#include "host/triobject.h"

namespace {

using KUtils::Vector;

EdgeLevelSettings worldLengths(float edgeLength, int maxSubdivs = 256) {
  EdgeLevelSettings settings;
  settings.viewDependent = 0;
  settings.edgeLength = edgeLength;
  settings.maxSubdivs = maxSubdivs;
  return settings;
}

struct CountCase {
  float length, edgeLength;
  int expected;
};

TEST(EdgeSegmentCount, IsTheFlooredLengthPlusOneUpToMaxSubdivs) {
  const CountCase cases[] = {{3.9f, 4.0f, 1}, {4.0f, 4.0f, 2}, {8.0f, 4.0f, 3}, {3999.0f, 4.0f, 256},
                             {1.0f, 0.5f, 3}, {0.3f, 1.0f, 1}};
  for (const CountCase& c : cases)
    EXPECT_EQ(edgeSegmentCount(Vector(0, 0, 0), Vector(c.length, 0, 0), worldLengths(c.edgeLength)), c.expected)
        << c.length << " / " << c.edgeLength;
}

TEST(EdgeSegmentCount, ViewDependentCountsPixels) {
  EdgeLevelSettings settings;
  settings.viewDependent = 1;
  settings.edgeLength = 1.0f;
  settings.fov = 1.0f;
  settings.imageWidth = 100;
  settings.maxSubdivs = 256;
  // Seen from the camera at the origin under a little more than fov / width radians: 2.
  const float angle = 1.05f / 100.0f;
  EXPECT_EQ(edgeSegmentCount(Vector(0, 0, -10), Vector(10 * std::sin(angle), 0, -10 * std::cos(angle)), settings), 2);
  // No number of segments comes from an end at the camera or a zero field of view.
  EXPECT_EQ(edgeSegmentCount(Vector(0, 0, 0), Vector(1, 0, -10), settings), 256);
  settings.fov = 0.0f;
  EXPECT_EQ(edgeSegmentCount(Vector(0, 0, -10), Vector(1, 0, -10), settings), 256);
  settings.fov = 1.0f;
  settings.imageWidth = std::numeric_limits<int>::max();
  EXPECT_EQ(edgeSegmentCount(Vector(0, 0, -10), Vector(10, 0, -10), settings), 256);
}

TEST(MeshEdgeList, VisitsFacesLastToFirstAndStartsANewEdgeForAThirdFace) {
  // Three faces on the vertex pair 0-1.
  Mesh mesh = geometrytest::makeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1}, {0, 1, 2, 1, 0, 3, 0, 1, 4});
  StaticMeshInfo info;
  info.update(mesh);
  MeshEdgeList list(info);
  // Face 2 first: its edges 0-1, 1-4, 4-0 are 0, 1, 2; face 1 shares 0-1 and adds 0-3, 3-1.
  ASSERT_EQ(list.numEdges(), 8);
  EXPECT_EQ(list.edges[0], (std::array<int, 2>{0, 1}));
  EXPECT_EQ(list.cornerEdge[3 * 2 + 0], 0);
  EXPECT_EQ(list.cornerEdge[3 * 1 + 0], 0);
  EXPECT_EQ(list.edges[3], (std::array<int, 2>{0, 3}));
  // Face 0 meets 0-1 a third time: a new edge, stored in its own direction.
  EXPECT_EQ(list.cornerEdge[3 * 0 + 0], 5);
  EXPECT_EQ(list.edges[5], (std::array<int, 2>{0, 1}));
}

TEST(MeshEdgeList, FacesTakeTheirLongestEdgeThenEdgesTheirLargestFace) {
  // Face 0 (0,0,0) (8,0,0) (0,1,0) has edges of 3, 3 and 1 segments at edge length 4; face 1
  // (0,0,0) (0,1,0) (-1,0,0) only edges of 1 segment and shares 0-2 with face 0.
  Mesh mesh = geometrytest::makeMesh({0, 0, 0, 8, 0, 0, 0, 1, 0, -1, 0, 0}, {0, 1, 2, 0, 2, 3});
  StaticMeshInfo info;
  info.update(mesh);
  StaticTransformedMesh placed;
  const KUtils::Transform identity(1);
  placed.init(identity, info, identity, nullptr, identity);
  MeshEdgeList list(info);
  const std::vector<int> levels = list.levels(placed, worldLengths(4.0f));
  for (int k = 0; k < 3; k++) EXPECT_EQ(levels[list.cornerEdge[k]], 3) << k;
  EXPECT_EQ(levels[list.cornerEdge[3 + 0]], 3);  // 0-2, shared
  EXPECT_EQ(levels[list.cornerEdge[3 + 1]], 1);
  EXPECT_EQ(levels[list.cornerEdge[3 + 2]], 1);
}

// Nodes whose object carries a stack of displacement modifiers, each of a type.
class RenderMeshChoice : public drivertest::DriverFixture {
protected:
  KeloDisplacementMod* newModifier(int type) {
    auto* mod = static_cast<KeloDisplacementMod*>(static_cast<Modifier*>(GetKeloDisplacementModDesc()->Create()));
    mod->GetParamBlock(0)->SetValue(dm_type, 0, type);
    return mod;
  }
  RenderMeshKind kindFor(std::initializer_list<KeloDisplacementMod*> topFirst) {
    auto* derived = new IDerivedObject(new TriObject);
    for (auto it = std::rbegin(topFirst); it != std::rend(topFirst); ++it) derived->AddModifier(*it);
    node.SetObjectRef(derived);
    instance.node = &node;
    return chooseRenderMeshKind(&instance, driver.get());
  }

  INode node{"displaced"};
  drivertest::TestInstance instance;
};

TEST_F(RenderMeshChoice, TheUpperEnabledModifierDecides) {
  data.params.options_displacement = 1;
  restart();
  EXPECT_EQ(kindFor({newModifier(0), newModifier(1)}), RenderMeshKind::displaced2d);
  KeloDisplacementMod* off = newModifier(0);
  off->DisableMod();
  EXPECT_EQ(kindFor({off, newModifier(2)}), RenderMeshKind::displaced3d);
  KeloDisplacementMod* only = newModifier(1);
  only->DisableMod();
  EXPECT_EQ(kindFor({only}), RenderMeshKind::plain);
}

TEST_F(RenderMeshChoice, DisplacementSwitchedOffRendersUndisplaced) {
  data.params.options_displacement = 0;
  restart();
  EXPECT_EQ(kindFor({newModifier(1)}), RenderMeshKind::plain);
}

}  // namespace
