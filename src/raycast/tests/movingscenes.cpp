/*
 * Generates reproducible moving triangles, loads them into a motion-blur tree or a ray server, and
 * checks a built tree without tracing rays. The check follows sample points down through the
 * moving planes to a leaf, then gathers the leaves to compare velocities and totals. Triangle i of
 * the vector is tied to face id i + 1, so the check needs the same vector, in the same order, that
 * filled the tree.
 */
#include "movingscenes.h"

#include "raycast/rayserver.h"
#include "testscenes.h"

#include <cmath>
#include <random>

using KUtils::Vector;

Vector MovingCorners::corner(int k, float t) const {
  Vector a(start[3 * k], start[3 * k + 1], start[3 * k + 2]);
  Vector b(end[3 * k], end[3 * k + 1], end[3 * k + 2]);
  // A zero-length interval yields the start corners instead of dividing by zero. The factor is not
  // clamped, so a time outside the interval extrapolates.
  float f = t1 != t0 ? (t - t0) / (t1 - t0) : 0.0f;
  return a + (b - a) * f;
}

std::vector<MovingCorners> randomMovingSoup(int count, unsigned seed, float extent, float size, float speed,
                                            float deform, bool someIntervals) {
  std::vector<TriangleCorners> soup = randomSoup(count, seed, extent, size);
  // Motion has its own random sequence, so changing speed or deform leaves the start corners as
  // they were.
  std::mt19937 random(seed + 1000);
  std::uniform_real_distribution<float> move(-speed, speed);
  std::uniform_real_distribution<float> bend(-deform, deform);
  std::uniform_real_distribution<float> early(-0.5f, 0.5f);
  std::uniform_real_distribution<float> late(0.5f, 1.5f);
  std::vector<MovingCorners> triangles;
  for (int i = 0; i < count; i++) {
    MovingCorners triangle;
    float shift[3] = {move(random), move(random), move(random)};
    // k % 3 is the axis. The shift is shared by all three corners and moves the triangle as a
    // whole, while the bend is drawn anew for each coordinate and changes its shape.
    for (int k = 0; k < 9; k++) {
      triangle.start[k] = soup[i].c[k];
      triangle.end[k] = soup[i].c[k] + shift[k % 3] + bend(random);
    }
    triangle.t0 = 0.0f;
    triangle.t1 = 1.0f;
    // The ranges meet at 0.5, so t0 does not pass t1. These extra draws advance the sequence, so
    // the triangles that follow move differently than without intervals.
    if (someIntervals && i % 3 == 0) {
      triangle.t0 = early(random);
      triangle.t1 = late(random);
    }
    triangles.push_back(triangle);
  }
  return triangles;
}

void addMovingFaces(MBTree& tree, const std::vector<MovingCorners>& triangles) {
  int id = 1;
  for (const MovingCorners& t : triangles)
    new (tree.faces.newElement()) MovingTriangle(nullptr, id++, t.start, t.end, t.t0, t.t1);
}

void addMovingFaces(RayServer& server, const std::vector<MovingCorners>& triangles) {
  for (const MovingCorners& t : triangles) server.addMovingTriangle(nullptr, server.newId(), t.start, t.end, t.t0, t.t1);
}

namespace {

using Node = MBTree::Node;

// The leaf whose cell holds point p at time t, null for an empty subtree; unknown is set when a
// plane passes within 1e-4 of the point on the way.
const Node* leafAt(const Node* node, const Vector& p, float t, bool& unknown) {
  while (node && node->flags != Node::kLeaf) {
    // Compares time itself on a time plane; otherwise moves the point back to time 0 at the node's
    // velocity. With p at 5, velocity 2 and t 0.5, the value compared with the split is 4.
    double x = node->flags == Node::kTimeAxis ? t : p[node->flags] - static_cast<double>(node->velocity[node->flags]) * t;
    // So close to a plane, rounding may put the point on either side, so neither child can be
    // demanded.
    if (std::fabs(x - node->split) < 1e-4) {
      unknown = true;
      return nullptr;
    }
    node = node->children[x > node->split ? 1 : 0];
  }
  return node;
}

// Counts interior nodes and leaves alike; a face listed in several leaves adds one entry for each.
void collect(const Node* node, int& nodes, int& entries, std::vector<const Node*>& leaves) {
  if (!node) return;
  nodes++;
  if (node->flags == Node::kLeaf) {
    entries += node->leaf.count;
    leaves.push_back(node);
    return;
  }
  collect(node->children[0], nodes, entries, leaves);
  collect(node->children[1], nodes, entries, leaves);
}

// Mean velocity of the three corners over the triangle's full interval, not clipped to [0, 1].
// Corners travelling 2, 3 and 4 in 0.5 give 9 / 1.5 = 6.
Vector velocityOf(const MovingCorners& t) {
  Vector travel(0.0f, 0.0f, 0.0f);
  for (int k = 0; k < 3; k++) travel += t.corner(k, t.t1) - t.corner(k, t.t0);
  return t.t1 != t.t0 ? travel / (3.0f * (t.t1 - t.t0)) : Vector(0.0f, 0.0f, 0.0f);
}

}  // namespace

std::vector<std::string> mbTreeFaults(const MBTree& tree, const std::vector<MovingCorners>& triangles) {
  std::vector<std::string> faults;
  for (size_t i = 0; i < triangles.size(); i++) {
    const MovingCorners& triangle = triangles[i];
    float ta = std::max(triangle.t0, 0.0f);
    float tb = std::min(triangle.t1, 1.0f);
    for (int step = 0; step <= 4; step++) {
      float t = ta + (tb - ta) * (step / 4.0f);
      Vector c[3] = {triangle.corner(0, t), triangle.corner(1, t), triangle.corner(2, t)};
      Vector centroid = (c[0] + c[1] + c[2]) / 3.0f;
      // Besides the centroid, takes points 1% of the way from each corner towards it, which test
      // the triangle's extremes while staying inside it.
      for (const Vector& p : {centroid, c[0] + (centroid - c[0]) * 0.01f, c[1] + (centroid - c[1]) * 0.01f,
                              c[2] + (centroid - c[2]) * 0.01f}) {
        bool unknown = false;
        const Node* leaf = leafAt(tree.root, p, t, unknown);
        // Must come before the listing check, because leafAt also returns null here. A null leaf
        // without this flag is an empty subtree and counts as a fault.
        if (unknown) continue;
        bool listed = false;
        for (int e = 0; leaf && e < leaf->leaf.count; e++) listed |= leaf->leaf.faces[e]->id == static_cast<int>(i + 1);
        if (!listed)
          faults.push_back("triangle " + std::to_string(i + 1) + " at time " + std::to_string(t) +
                           " reaches a leaf that does not list it");
      }
    }
  }
  int nodes = 0, entries = 0;
  std::vector<const Node*> leaves;
  collect(tree.root, nodes, entries, leaves);
  for (const Node* leaf : leaves) {
    double sum[3] = {0.0, 0.0, 0.0};
    for (int e = 0; e < leaf->leaf.count; e++) {
      Vector v = velocityOf(triangles[leaf->leaf.faces[e]->id - 1]);
      for (int a = 0; a < 3; a++) sum[a] += v[a];
    }
    for (int a = 0; a < 3; a++) {
      double mean = sum[a] / leaf->leaf.count;
      // The tolerance is absolute near zero and grows with the mean: a mean of 9 allows a
      // difference of 0.001.
      if (std::fabs(mean - leaf->velocity[a]) > 1e-4 * (1.0 + std::fabs(mean)))
        faults.push_back("a leaf's velocity is not the mean of its triangles'");
    }
  }
  if (entries != tree.leaves.count) faults.push_back("leaf entries differ from the leaf store's count");
  if (static_cast<int>(leaves.size()) != tree.statistics().leafCount()) faults.push_back("leaf count differs");
  // Only an upper bound, so allocated nodes that the root does not reach are accepted.
  if (nodes > tree.nodes.count) faults.push_back("more reachable nodes than allocated");
  return faults;
}
