#include "samplescope/irradiancemap/sampletree.h"

#include "sobrane/irradiancesample.h"

#include <algorithm>
#include <cmath>
#include <utility>

void SampleTree::build(KUtils::IrradianceSample** samples, int count, Bounds bounds) {
  clear();
  if (count < 2) return;
  root_ = static_cast<SampleTreeNode*>(buildNode(samples, count, bounds, 1, true));
}

void SampleTree::clear() {
  nodes_.clear();
  root_ = nullptr;
  depth_ = 0;
}

void SampleTree::freeMem() {
  nodes_.freeMem();
  root_ = nullptr;
  depth_ = 0;
}

void* SampleTree::buildNode(KUtils::IrradianceSample** samples, int n, Bounds bounds, int depth, bool maySetApart) {
  if (depth > depth_) depth_ = depth;
  if (n == 1) return samples[0];

  SampleTreeNode* node = nodes_.newElementLocked();
  KUtils::Box positions;
  node->minInverseSize = 1e18f;
  for (int i = 0; i < n; i++) {
    const KUtils::IrradianceSample& s = *samples[i];
    positions += s.position;
    if (bounds == Bounds::sizes && 1.0f / s.size < node->minInverseSize) node->minInverseSize = 1.0f / s.size;
  }
  node->box = positions;
  if (bounds == Bounds::spheres) {
    node->box.init();
    for (int i = 0; i < n; i++) {
      const float r = std::sqrt(samples[i]->size);
      node->box += samples[i]->position - KUtils::Vector(r, r, r);
      node->box += samples[i]->position + KUtils::Vector(r, r, r);
    }
  }

  auto child = [&](void*& to, KUtils::IrradianceSample** part, int count, uint32_t sampleFlag, bool setApart) {
    to = buildNode(part, count, bounds, depth + 1, setApart);
    if (count == 1) node->flags |= sampleFlag;
  };

  // A sphere that spans the node on some axis gains nothing from a split: it hangs alone on the
  // left. Its sibling sets none apart at its top, since in a flat node every sample of radius 0
  // spans the zero extent and would otherwise hang the node's samples in a list as long as their
  // count.
  if (bounds == Bounds::spheres && maySetApart) {
    const KUtils::Vector extent = node->box.pmax - node->box.pmin;
    for (int i = 0; i < n; i++) {
      const float r = std::sqrt(samples[i]->size);
      if (r >= 0.999f * extent.x || r >= 0.999f * extent.y || r >= 0.999f * extent.z) {
        std::rotate(samples, samples + i, samples + i + 1);
        node->flags = 0;
        node->split = -1e18f;
        child(node->left, samples, 1, SampleTreeNode::leftIsSample, true);
        child(node->right, samples + 1, n - 1, SampleTreeNode::rightIsSample, false);
        return node;
      }
    }
  }

  const KUtils::Vector extent = positions.pmax - positions.pmin;
  int axis = 0;
  if (extent.y > extent.x) axis = 1;
  if (extent.z > extent[axis]) axis = 2;
  const float split = (positions.pmin[axis] + positions.pmax[axis]) * 0.5f;
  node->flags = static_cast<uint32_t>(axis);
  node->split = split;

  int i = 0;
  for (int j = n - 1; i <= j;) {
    if (samples[i]->position[axis] > split)
      std::swap(samples[i], samples[j--]);
    else
      i++;
  }
  // Samples that the plane cannot part (coincident ones, NaN coordinates) are halved by count, so
  // that the depth grows with the logarithm of their number.
  if (i == 0 || i == n) i = n / 2;
  child(node->left, samples, i, SampleTreeNode::leftIsSample, true);
  child(node->right, samples + i, n - i, SampleTreeNode::rightIsSample, true);
  return node;
}
