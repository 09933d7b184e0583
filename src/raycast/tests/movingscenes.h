// Moving-triangle scenes and checks of a built motion-blur tree that need no ray.
#pragma once

#include <string>
#include <vector>

#include "raycast/mbtree.h"
#include "sobrane/vector.h"

class RayServer;

// One moving triangle as the ray server takes it.
struct MovingCorners {
  float start[9];
  float end[9];
  float t0, t1;

  // Corner k at time t of [t0, t1], from the corners as given.
  KUtils::Vector corner(int k, float t) const;
};

// randomSoup's triangles moving over [0, 1]: each translates by up to speed on each axis, its
// corners deform by up to deform more; with someIntervals, every third triangle moves over an
// interval that reaches outside [0, 1]. Reproducible from the seed.
std::vector<MovingCorners> randomMovingSoup(int count, unsigned seed, float extent, float size, float speed,
                                            float deform, bool someIntervals);

// Appends the triangles to the tree's store with ids 1, 2, ... in order, as the ray server would.
void addMovingFaces(MBTree& tree, const std::vector<MovingCorners>& triangles);
// Adds them to the ray server with ids from newId, 1, 2, ... for a fresh server.
void addMovingFaces(RayServer& server, const std::vector<MovingCorners>& triangles);

// Walks the tree and reports every broken invariant as one line: each triangle's centroid and
// points near its corners, at times across its interval within [0, 1], lead through the moving
// planes to a leaf that lists the triangle (points within 1e-4 of a plane are not followed); each
// leaf's velocity is the mean of its triangles' velocities; leaf entries and node counts agree
// with the statistics. triangles are the corners added with ids 1, 2, ...
std::vector<std::string> mbTreeFaults(const MBTree& tree, const std::vector<MovingCorners>& triangles);
