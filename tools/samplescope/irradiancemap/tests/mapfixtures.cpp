/*
 * Builds the samples, maps and files the irradiance-map tests start from, and checks a built tree
 * by walking it. Samples are made singly or drawn at random, then go into a map through addSample
 * after its parameters are set; storedSamples reads them back as the pointers the map's iterator
 * yields. That is where filling ends, so a test that needs the tree calls buildLookup itself. File
 * contents grow in a Bytes object, whose calls return the object and so can be chained, and reach
 * the disk through writeFile.
 */
#include "mapfixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

namespace maptest {

IrradianceSample makeSample(const Vector& position, const Vector& normal, int group, int level) {
  IrradianceSample s;
  s.position = position;
  s.normal = normal;
  s.size = 0.0f;
  s.color = 0x81402010u;
  s.color2 = 0x81000040u;
  s.normalCode = DirectionCode::encode(normal);
  s.directionCode = DirectionCode::encode(Vector(0.0f, 0.0f, 1.0f));
  s.group = group;
  // Six different words, 0x80000000 to 0x80000005, so a byte comparison of two records also shows
  // entries that were swapped.
  for (int i = 0; i < 6; i++) s.extraColors[i] = 0x80000000u + static_cast<uint32_t>(i);
  s.level = level;
  s.distance = IrradianceSample::noDistance;
  s.stamp = 0.5f;
  return s;
}

std::vector<IrradianceSample> randomSamples(int count, std::mt19937& random) {
  std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
  std::vector<IrradianceSample> samples;
  while (static_cast<int>(samples.size()) < count) {
    const Vector normal(coordinate(random), coordinate(random), coordinate(random));
    // Keeping only lengths from 0.1 to 1 cuts the cube down to a ball, so the directions are
    // evenly spread, and normalize gets no near-zero vector. A rejected draw adds nothing and the
    // loop tries again.
    if (normal.lengthSqr() < 0.01f || normal.lengthSqr() > 1.0f) continue;
    samples.push_back(makeSample(Vector(coordinate(random), coordinate(random), coordinate(random)),
                                 KUtils::normalize(normal)));
  }
  return samples;
}

void fill(DefaultIrradianceMap& map, const std::vector<IrradianceSample>& samples, int lookupType, int sizeSamples,
          int separateGroups) {
  IrradianceMapParams params;
  params.setDefaults();
  params.lookupType = lookupType;
  params.sizeSamples = sizeSamples;
  params.separateGroups = separateGroups;
  map.setParameters(1, &params, 1);
  for (const IrradianceSample& s : samples) map.addSample(&s);
}

std::vector<IrradianceSample*> storedSamples(const DefaultIrradianceMap& map) {
  std::vector<IrradianceSample*> stored;
  SequenceIterator<IrradianceSample> iterator = map.sampleIterator();
  while (IrradianceSample* s = iterator.nextPointer()) stored.push_back(s);
  return stored;
}

bool contains(const Box& box, const Box& inner) {
  // The bounds are inclusive: a box that touches the outer one from inside, or equals it, is
  // contained.
  for (int axis = 0; axis < 3; axis++)
    if (inner.pmin[axis] < box.pmin[axis] || inner.pmax[axis] > box.pmax[axis]) return false;
  return true;
}

TreeWalk walk(const SampleTree& tree, bool spheres) {
  TreeWalk result;
  std::function<void(const SampleTreeNode*, int)> visit = [&](const SampleTreeNode* node, int depth) {
    result.nodes.push_back(node);
    result.depth = std::max(result.depth, depth);
    for (int side = 0; side < 2; side++) {
      void* child = side == 0 ? node->left : node->right;
      const uint32_t flag = side == 0 ? SampleTreeNode::leftIsSample : SampleTreeNode::rightIsSample;
      // The child pointer is untyped, and this flag alone tells whether it leads to a sample or to
      // another node.
      if (node->flags & flag) {
        const IrradianceSample* s = static_cast<const IrradianceSample*>(child);
        result.leaves.push_back(s);
        result.depth = std::max(result.depth, depth + 1);
        // With spheres, size is read as a squared radius: 0.25 gives a reach of 0.5 along each
        // axis.
        const float r = spheres ? std::sqrt(s->size) : 0.0f;
        if (!contains(node->box, Box(s->position - Vector(r, r, r), s->position + Vector(r, r, r))))
          result.faults++;
      } else {
        const SampleTreeNode* inner = static_cast<const SampleTreeNode*>(child);
        if (!contains(node->box, inner->box)) result.faults++;
        visit(inner, depth + 1);
      }
    }
  };
  // The root has depth 1 and a sample directly below it depth 2; a tree without a root keeps depth
  // 0.
  if (tree.root()) visit(tree.root(), 1);
  return result;
}

Bytes& Bytes::u32(uint32_t word) {
  // The lowest byte goes first whatever the host's byte order: 0x30001 becomes 01 00 03 00.
  for (int i = 0; i < 4; i++) data.push_back(static_cast<unsigned char>(word >> (8 * i)));
  return *this;
}

Bytes& Bytes::f32(float value) {
  uint32_t word;
  std::memcpy(&word, &value, sizeof word);
  return u32(word);
}

Bytes& Bytes::fill(size_t count, unsigned char byte) {
  data.insert(data.end(), count, byte);
  return *this;
}

Bytes& Bytes::append(const Bytes& more) {
  data.insert(data.end(), more.data.begin(), more.data.end());
  return *this;
}

std::string tempPath(const std::string& name) { return ::testing::TempDir() + "irradiancemap_" + name; }

void writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<unsigned char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace maptest
