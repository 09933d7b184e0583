// Grows strand i of face f: a pure function of the face's corners and normals, the face index and
// the strand index, so that the strand primitives and the preview regenerate the same strand
// whenever they need it instead of keeping it. Every random choice comes from two Rand48
// sequences seeded from (f, i): one places the root, the other shapes the strand. Keeps no state
// between calls; render threads may grow strands of one generator at once.
#pragma once

#include "sobrane/vector.h"

class StrandMapSampler;
struct StrandParams;

class StrandGenerator {
public:
  // Neither is owned; both must outlive the generator.
  StrandGenerator(const StrandParams &params, const StrandMapSampler &maps);

  int getNumKnots() const;
  float getThickness() const;
  KUtils::Vector getGravity() const;
  float getLength() const;
  float getBend() const;
  float getLengthVar() const;
  float getDirectionVar() const;
  float getThicknessVar() const;
  float getGravityVar() const;
  int getFlatNormals() const;

  // Face ids count from this id; 0 (the face id is the face index) until set.
  void setFirstFaceId(int id) { firstFaceId_ = id; }

  // The strand's knots (knot 0 its root) and, when both s and t are given, the two radius vectors
  // at every knot that span its round cross-section; each array holds getNumKnots() vectors.
  // corners and normals are the face's placed corner positions and normals. 1 when the strand
  // exists; 0 when the density map thins it out or it degenerates (the outputs are then partly
  // written), and for fewer than two knots.
  int generateStrand(int faceId, int strandIndex, const KUtils::Vector corners[3], const KUtils::Vector normals[3],
                     KUtils::Vector *knots, KUtils::Vector *s, KUtils::Vector *t) const;
  // The barycentric weights of the strand's root on its face, uniform over the triangle.
  KUtils::Vector getStrandRoot(int faceId, int strandIndex) const;

private:
  const StrandParams &params_;
  const StrandMapSampler &maps_;
  int firstFaceId_ = 0;
};
