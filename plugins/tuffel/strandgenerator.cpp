#include "strandgenerator.h"

#include "strandmapsampler.h"
#include "strandparams.h"

#include "foundation/rand48.h"

#include <cmath>
#include <cstdint>

using KUtils::Vector;

namespace {

// a i + f with 32-bit wrap: the seed of strand i of face f.
int32_t strandSeed(int32_t a, int strandIndex, int face) {
  return static_cast<int32_t>(static_cast<uint32_t>(strandIndex) * static_cast<uint32_t>(a) +
                              static_cast<uint32_t>(face));
}

Vector rootOf(int face, int strandIndex) {
  Rand48 random(strandSeed(82093, strandIndex, face));
  const float r1 = static_cast<float>(random.next());
  const float r2 = static_cast<float>(random.next());
  const float q = std::sqrt(r2);
  return Vector(q * (1.0f - r1), q * r1, 1.0f - q);
}

// v / |v| when |v| >= 1e-6, else v as it is.
Vector unitOrAsIs(const Vector &v) {
  const float length = v.length();
  return length >= 1e-6f ? v / length : v;
}

}  // namespace

StrandGenerator::StrandGenerator(const StrandParams &params, const StrandMapSampler &maps)
    : params_(params), maps_(maps) {}

int StrandGenerator::getNumKnots() const { return params_.numKnots; }
float StrandGenerator::getThickness() const { return params_.thickness; }
Vector StrandGenerator::getGravity() const { return params_.gravity; }
float StrandGenerator::getLength() const { return params_.length; }
float StrandGenerator::getBend() const { return params_.bend; }
float StrandGenerator::getLengthVar() const { return params_.lengthVar; }
float StrandGenerator::getDirectionVar() const { return params_.directionVar; }
float StrandGenerator::getThicknessVar() const { return params_.thicknessVar; }
float StrandGenerator::getGravityVar() const { return params_.gravityVar; }
int StrandGenerator::getFlatNormals() const { return params_.flatNormals; }

Vector StrandGenerator::getStrandRoot(int faceId, int strandIndex) const {
  return rootOf(faceId - firstFaceId_, strandIndex);
}

int StrandGenerator::generateStrand(int faceId, int strandIndex, const Vector corners[3], const Vector normals[3],
                                    Vector *knots, Vector *s, Vector *t) const {
  const int face = faceId - firstFaceId_;
  const int numKnots = getNumKnots();
  // A block set past its range by a script or a scene file: one knot has no segment to follow.
  if (numKnots < 2) return 0;
  const Vector b = rootOf(face, strandIndex);
  Rand48 random(strandSeed(84903249, strandIndex, face));

  const Vector root = corners[0] * b.x + corners[1] * b.y + corners[2] * b.z;
  const Vector normal = normals[0] * b.x + normals[1] * b.y + normals[2] * b.z;

  // The density map thins the face's slots; compared unrounded, so a density of 1 keeps all.
  const float density = maps_.evalDensity(face, b, root, normal);
  if (!(random.next() < density)) return 0;

  // The limits below are tested as !(x >= limit), so that a value that is not a number (a face
  // whose first two corners coincide has no frame) fails them as a small one does.
  Vector initial;
  maps_.evalInitialDirection(initial, face, b, root, normal, corners);
  const float initialLength = initial.length();
  if (!(initialLength >= 1e-8f)) return 0;
  initial /= initialLength;

  Vector target;
  maps_.evalDirection(target, face, b, root, normal, corners);
  const float directionVar = getDirectionVar();

  const Vector e1 = corners[1] - corners[0], e2 = corners[2] - corners[0];
  const Vector U = e1 / e1.length();
  const Vector V = KUtils::normalize(U ^ (e1 ^ e2));

  const float alpha = (static_cast<float>(random.next()) - 0.5f) * directionVar;
  const float beta = (static_cast<float>(random.next()) - 0.5f) * directionVar;
  const Vector tilted = target + U * alpha + V * beta;
  const float tiltedLength = tilted.length();
  if (!(tiltedLength >= 1e-8f)) return 0;
  const Vector direction = tilted / tiltedLength;

  const float segments = static_cast<float>(numKnots - 1);
  const float gravityVar = getGravityVar();
  const Vector gravityStep = getGravity() * (1.0f - gravityVar + gravityVar * static_cast<float>(random.next())) *
                             maps_.evalGravity(face, b, root, normal) / segments;

  const float lengthVar = getLengthVar();
  const float length = getLength() * (1.0f - lengthVar + lengthVar * static_cast<float>(random.next())) *
                       maps_.evalLength(face, b, root, direction);
  const float bend = getBend() * maps_.evalBend(face, b, root, normal);
  if (!(length >= 1e-12f)) return 0;

  const float thicknessVar = getThicknessVar();
  const float radius = getThickness() * (1.0f - thicknessVar + thicknessVar * static_cast<float>(random.next())) *
                       maps_.evalThickness(face, b, root, normal);
  if (!(radius >= 1e-6f)) return 0;

  // The turn per knot: the bend scales the pull toward the direction and the gravity alike.
  const Vector turn = ((direction - normal) + gravityStep) * bend;
  const float segmentLength = length / segments;
  Vector d = initial, p = root;
  for (int k = 0; k < numKnots; k++) {
    d += turn;
    knots[k] = p;
    const float dLength = d.length();
    if (!(dLength >= 1e-6f)) return 0;
    d /= dLength;
    p += d * segmentLength;
  }
  if (s == nullptr || t == nullptr) return 1;

  // The cross-section frame starts at a random angle in the face's plane and is carried along the
  // strand, each knot's frame made perpendicular to the strand there.
  const float theta = 2.0f * 3.1415927f * static_cast<float>(random.next());
  Vector side = e1 * std::cos(theta) + e2 * std::sin(theta);
  for (int k = 0; k < numKnots; k++) {
    const Vector along = k == 0               ? knots[1] - knots[0]
                         : k == numKnots - 1 ? knots[k] - knots[k - 1]
                                             : knots[k + 1] - knots[k - 1];
    const Vector sigma = unitOrAsIs(side ^ along);
    const Vector tau = unitOrAsIs(along ^ sigma);
    s[k] = sigma * radius;
    t[k] = tau * radius;
    side = tau;
  }
  return 1;
}
