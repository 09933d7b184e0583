// The camera sampler of scene renders: the core keeps generating camera rays with the frame's
// reference camera, and this sampler moves points, vectors and rays to where the camera really is
// at a moment of the shutter interval, from camera transforms sampled over the animation range.
//
// renderBegin and renderEnd run on the host's thread; the transforms only read the samples and
// the frame and run on render threads at once.
#pragma once

#include "sobrane/kelocamerasampler.h"
#include "sobrane/transform.h"

#include <vector>

class AnimatedCameraSampler final : public KUtils::KeloCameraSampler {
public:
  // The core's renderBegin, then the sequence's camera transforms (camera node's object transform
  // after world-space modifiers, without scale) at n + 1 times evenly over the animation range,
  // extended by one frame: n = frames in the range x camera samples per frame. A samples setting
  // below 1 counts as 1 and a range shorter than a frame keeps one sample, so the times are always
  // defined. Without a camera node there are no samples.
  void renderBegin(KUtils::KeloRenderer* renderer) override;
  // The core's renderEnd; the samples go.
  void renderEnd(KUtils::KeloRenderer* renderer) override;
  // p, which the frame's reference camera sees, where the camera seen at time (0 to 1 over the
  // frame's shutter interval) would see it: taken into the reference camera's space and out by
  // the two samples around the time, blended. Times before the first sample use it for both
  // ends, times past the last the last one. Unchanged without a camera node, with the frame's
  // camera-motion flag off, or outside a frame.
  void transformPoint(KUtils::Vector& out, const KUtils::Vector& p, double time) override;
  // transformPoint without translations.
  void transformVector(KUtils::Vector& out, const KUtils::Vector& v, double time) override;
  // The origin as a point and the direction as a vector, with one blend.
  void transformRay(KUtils::Ray& out, const KUtils::Ray& ray, double time) override;

  // n: the samples span n steps; 0 with a single sample or none.
  int sampleCount() const { return sampleCount_; }
  // The sampled camera-to-world transforms, n + 1 of them after a renderBegin with a camera.
  const std::vector<KUtils::Transform>& samples() const { return samples_; }

private:
  // The two samples around time and the weight of the second; false when nothing moves.
  bool blend(double time, const KUtils::Transform*& first, const KUtils::Transform*& second, float& weight) const;

  KUtils::KeloRenderer* renderer_ = nullptr;
  int sampleCount_ = 0;
  int rangeStart_ = 0;  // ticks
  int rangeEnd_ = 0;
  std::vector<KUtils::Transform> samples_;
};
