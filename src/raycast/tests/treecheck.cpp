/*
 * Fills a tree with numbered triangles and checks the built result against brute-force geometry. A
 * triangle's id is its index in the input plus 1, which ties leaf entries back to their source.
 * The checks descend the flat nodes from index 0, where a node's two children lie side by side,
 * and narrow a cell at every split. Separate helpers collect the ids below a node and write the
 * tree as text for comparison.
 */
#include "treecheck.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <new>
#include <sstream>

using KUtils::Box;
using KUtils::Vector;

namespace {

struct Cell {
  double lo[3];
  double hi[3];
};

// Separating-axis test of a triangle against an axis-aligned box, in double precision; touching
// counts as overlap.
bool triangleOverlapsBox(const TriangleCorners& triangle, const Cell& cell) {
  // The corners are moved so that the box centre is the origin, which lets one radius per axis
  // stand for the whole box.
  double centre[3], half[3], v[3][3];
  for (int a = 0; a < 3; a++) {
    centre[a] = 0.5 * (cell.lo[a] + cell.hi[a]);
    half[a] = 0.5 * (cell.hi[a] - cell.lo[a]);
  }
  for (int i = 0; i < 3; i++)
    for (int a = 0; a < 3; a++) v[i][a] = triangle.c[3 * i + a] - centre[a];
  auto separated = [&](const double axis[3]) {
    double p[3];
    for (int i = 0; i < 3; i++) p[i] = v[i][0] * axis[0] + v[i][1] * axis[1] + v[i][2] * axis[2];
    // This is the box's half extent along the axis: for half sizes of 0.5 and axis (1, 1, 0) it is
    // 1. The axis needs no unit length, since the projections scale alike.
    double r = half[0] * std::fabs(axis[0]) + half[1] * std::fabs(axis[1]) + half[2] * std::fabs(axis[2]);
    return std::min({p[0], p[1], p[2]}) > r || std::max({p[0], p[1], p[2]}) < -r;
  };
  double edges[3][3];
  for (int i = 0; i < 3; i++)
    for (int a = 0; a < 3; a++) edges[i][a] = v[(i + 1) % 3][a] - v[i][a];
  // Thirteen axes are tried: the three box normals, nine cross products with the triangle's edges,
  // and last the triangle's normal. An edge parallel to a box axis gives a zero cross product, for
  // which all projections and the radius are 0, so it never separates.
  for (int a = 0; a < 3; a++) {
    double unit[3] = {0, 0, 0};
    unit[a] = 1;
    if (separated(unit)) return false;
    for (int i = 0; i < 3; i++) {
      double axis[3] = {unit[1] * edges[i][2] - unit[2] * edges[i][1], unit[2] * edges[i][0] - unit[0] * edges[i][2],
                        unit[0] * edges[i][1] - unit[1] * edges[i][0]};
      if (separated(axis)) return false;
    }
  }
  double normal[3] = {edges[0][1] * edges[1][2] - edges[0][2] * edges[1][1],
                      edges[0][2] * edges[1][0] - edges[0][0] * edges[1][2],
                      edges[0][0] * edges[1][1] - edges[0][1] * edges[1][0]};
  return !separated(normal);
}

// The cell shrunk by a small margin, so that triangles that only touch its boundary do not count
// as reaching in; false when nothing is left.
bool interiorOf(const Cell& cell, Cell& interior) {
  for (int a = 0; a < 3; a++) {
    // A cell of side 1 loses 0.00011 on each side, and one thinner than about 0.00002 has no
    // interior left, so nothing is required of it.
    double margin = 1e-4 * (cell.hi[a] - cell.lo[a]) + 1e-5;
    interior.lo[a] = cell.lo[a] + margin;
    interior.hi[a] = cell.hi[a] - margin;
    if (interior.lo[a] >= interior.hi[a]) return false;
  }
  return true;
}

// Compares only bounding boxes, with a slack that grows with the coordinates. This is looser than
// triangleOverlapsBox on purpose of use: a leaf may list a triangle whose box touches the cell
// though the triangle itself misses it.
bool boxTouchesCell(const TriangleCorners& triangle, const Cell& cell) {
  for (int a = 0; a < 3; a++) {
    double lo = std::min({triangle.c[a], triangle.c[3 + a], triangle.c[6 + a]});
    double hi = std::max({triangle.c[a], triangle.c[3 + a], triangle.c[6 + a]});
    double slack = 1e-5 * (std::fabs(lo) + std::fabs(hi) + 1.0);
    if (lo > cell.hi[a] + slack || hi < cell.lo[a] - slack) return false;
  }
  return true;
}

}  // namespace

void addFaces(SDTree& tree, const std::vector<TriangleCorners>& triangles) {
  int id = 1;
  // Each face is constructed in place in the tree's own storage, with ids counting from 1;
  // treeFaults looks up triangles[id - 1], so both must be given the same list in the same order.
  for (const TriangleCorners& triangle : triangles) new (tree.faces.newElement()) StaticTriangle(nullptr, id++, triangle.c);
}

std::vector<const StaticTriangle*> leafFaces(const SDTree& tree, const SDTreeFlatNode& leaf) {
  std::vector<const StaticTriangle*> faces;
  const int lanes = SDTreeLeafGroup::kLanes;
  // Faces fill the groups lane by lane: if a group had 4 lanes, face 5 would be lane 1 of the
  // leaf's second group.
  for (uint32_t i = 0; i < leaf.faceCount(); i++)
    faces.push_back(tree.leafGroups()[leaf.firstGroup() + i / lanes].face[i % lanes]);
  return faces;
}

// Visits a node before its children, the lower side first, and does nothing for a tree without
// flat nodes.
void visitFlat(const SDTree& tree, uint32_t index, const std::function<void(const SDTreeFlatNode&)>& visit) {
  if (!tree.flatNodes()) return;
  const SDTreeFlatNode& node = tree.flatNodes()[index];
  visit(node);
  if (node.isLeaf()) return;
  visitFlat(tree, node.children(), visit);
  visitFlat(tree, node.children() + 1, visit);
}

std::vector<int> subtreeIds(const SDTree& tree, uint32_t index) {
  std::vector<int> ids;
  visitFlat(tree, index, [&](const SDTreeFlatNode& node) {
    if (!node.isLeaf()) return;
    for (const StaticTriangle* face : leafFaces(tree, node)) ids.push_back(face->id);
  });
  std::sort(ids.begin(), ids.end());
  // A triangle that straddles a split is listed in several leaves, so repeated ids are dropped.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// Returns an empty list for a tree that passes, and at most 20 messages otherwise. Every leaf and
// empty subtree is tested against all triangles, so the cost grows with their product.
std::vector<std::string> treeFaults(const SDTree& tree, const std::vector<TriangleCorners>& triangles) {
  std::vector<std::string> faults;
  auto fault = [&faults](const std::string& text) {
    if (faults.size() < 20) faults.push_back(text);
  };
  int leaves = 0;
  // The listed ids must be sorted, as they are searched by bisection. An empty list makes every
  // triangle that reaches into the interior a fault.
  auto missing = [&](const Cell& cell, const std::vector<int>& listed, const char* where) {
    Cell interior;
    if (!interiorOf(cell, interior)) return;
    for (size_t i = 0; i < triangles.size(); i++) {
      int id = static_cast<int>(i) + 1;
      if (triangleOverlapsBox(triangles[i], interior) && !std::binary_search(listed.begin(), listed.end(), id))
        fault("triangle " + std::to_string(id) + " reaches into a cell but is not in its " + where);
    }
  };
  std::function<void(uint32_t, const Cell&)> walk = [&](uint32_t index, const Cell& cell) {
    const SDTreeFlatNode& node = tree.flatNodes()[index];
    if (node.isNull()) {
      missing(cell, {}, "empty subtree");
      return;
    }
    if (node.isLeaf()) {
      leaves++;
      std::vector<int> ids;
      const std::vector<const StaticTriangle*> faces = leafFaces(tree, node);
      for (size_t i = 0; i < faces.size(); i++) {
        // The strict comparison also reports a face listed twice in a row.
        if (i > 0 && !(faces[i - 1] < faces[i])) fault("leaf entries not in ascending address order");
        ids.push_back(faces[i]->id);
        if (!boxTouchesCell(triangles[faces[i]->id - 1], cell))
          fault("triangle " + std::to_string(faces[i]->id) + " is listed in a leaf its box does not touch");
        // The group's bounds: per coordinate a run of the leaf's centres, then of its half sizes.
        const size_t groups = (faces.size() + SDTreeLeafGroup::kLanes - 1) / SDTreeLeafGroup::kLanes;
        const size_t group = i / SDTreeLeafGroup::kLanes;
        const float* bounds = tree.groupBounds() + SDTreeGroupBounds::kFloatsPerGroup * size_t{node.firstGroup()};
        for (int axis = 0; axis < 3; axis++) {
          // In a leaf of 2 groups, the y centre of group 1 is at 1 x 2 + 1 = 3 and its y half size
          // at 4 x 2 + 1 = 9. The negated test below also reports bounds that are NaN.
          float centre = bounds[axis * groups + group];
          float half = bounds[(3 + axis) * groups + group];
          for (int k = 0; k < 3; k++)
            if (!(std::fabs(faces[i]->p[k][axis] - centre) <= half))
              fault("triangle " + std::to_string(faces[i]->id) + " lies outside its group's bounds");
        }
      }
      std::sort(ids.begin(), ids.end());
      missing(cell, ids, "leaf");
      return;
    }
    int axis = node.axis();
    // A plane on the cell's border is accepted; a NaN split is reported, since both comparisons
    // fail.
    if (!(node.split >= cell.lo[axis] && node.split <= cell.hi[axis])) fault("split plane outside its cell");
    // The traversal finds a child's sibling from its index.
    if (node.children() % 2 != 0) fault("children at an odd index");
    Cell below = cell;
    below.hi[axis] = node.split;
    Cell above = cell;
    above.lo[axis] = node.split;
    walk(node.children(), below);
    walk(node.children() + 1, above);
  };
  Cell scene;
  for (int a = 0; a < 3; a++) {
    scene.lo[a] = tree.sceneBox.pmin[a];
    scene.hi[a] = tree.sceneBox.pmax[a];
  }
  if (tree.flatNodes())
    walk(0, scene);
  else
    missing(scene, {}, "empty tree");
  // A leaf without faces reads as a null child in the flat copy.
  if (leaves > tree.statistics().leafCount()) fault("more leaves than the statistics count");
  return faults;
}

// Writes splits as axis and position and leaves as sorted ids, such as (0:0.5 [1 2 ] [2 3 ]).
// Addresses stay out, so trees built separately can be compared as strings; a tree without flat
// nodes gives an empty one.
std::string treeShape(const SDTree& tree) {
  std::ostringstream text;
  // Nine significant digits tell any two different floats apart.
  text.precision(9);
  std::function<void(uint32_t)> walk = [&](uint32_t index) {
    const SDTreeFlatNode& node = tree.flatNodes()[index];
    if (node.isLeaf()) {
      std::vector<int> ids;
      for (const StaticTriangle* face : leafFaces(tree, node)) ids.push_back(face->id);
      std::sort(ids.begin(), ids.end());
      text << "[";
      for (int id : ids) text << id << " ";
      text << "]";
      return;
    }
    text << "(" << node.axis() << ":" << node.split << " ";
    walk(node.children());
    text << " ";
    walk(node.children() + 1);
    text << ")";
  };
  if (tree.flatNodes()) walk(0);
  return text.str();
}
