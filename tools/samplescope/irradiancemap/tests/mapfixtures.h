// Samples and brute-force references shared by the irradiance-map tests.
#pragma once

#include "samplescope/irradiancemap/defaultirradiancemap.h"
#include "sobrane/irradiancesample.h"
#include "samplescope/irradiancemap/sampletree.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace maptest {

using KUtils::Box;
using KUtils::DirectionCode;
using KUtils::IrradianceMapParams;
using KUtils::IrradianceSample;
using KUtils::Vector;

// A sample with every field set, the normal taken as given.
IrradianceSample makeSample(const Vector& position, const Vector& normal = Vector(0.0f, 0.0f, 1.0f), int group = 0,
                            int level = 0);

// count samples with positions uniform in the cube [-1, 1]^3 and random unit normals.
std::vector<IrradianceSample> randomSamples(int count, std::mt19937& random);

// A map holding samples, with the given lookup type and neighbour counts.
void fill(DefaultIrradianceMap& map, const std::vector<IrradianceSample>& samples, int lookupType = 3,
          int sizeSamples = 15, int separateGroups = 0);

// The map's samples in store order.
std::vector<IrradianceSample*> storedSamples(const DefaultIrradianceMap& map);

// Every node of the tree with its sample leaves, and what a walk finds wrong with it: a leaf
// outside its parent's box (a sphere's reach, when spheres), a child box outside its parent's.
struct TreeWalk {
  std::vector<const SampleTreeNode*> nodes;
  std::vector<const IrradianceSample*> leaves;
  int faults = 0;
  int depth = 0;  // leaves included
};
TreeWalk walk(const SampleTree& tree, bool spheres = false);

bool contains(const Box& box, const Box& inner);

// Little-endian file contents, put together field by field.
struct Bytes {
  std::vector<unsigned char> data;

  Bytes& u32(uint32_t word);
  Bytes& f32(float value);
  Bytes& f32s(const Vector& v) { return f32(v.x).f32(v.y).f32(v.z); }
  Bytes& fill(size_t count, unsigned char byte);
  Bytes& append(const Bytes& more);
  size_t size() const { return data.size(); }
};

// The table index of a virtual operation: the platform's pointer to a virtual member holds its
// byte offset in the table plus one.
template <class Member>
std::uintptr_t slotOf(Member member) {
  std::uintptr_t raw;
  std::memcpy(&raw, &member, sizeof raw);
  return (raw - 1) / sizeof(void*);
}

// A path in the test's temporary folder.
std::string tempPath(const std::string& name);
void writeFile(const std::string& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> readFile(const std::string& path);

}  // namespace maptest
