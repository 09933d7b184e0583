// The camera sampler of scene renders: the core keeps generating camera rays with the frame's
// reference camera, and this sampler moves points, vectors and rays to where the camera really is
// at a moment of the shutter interval, from camera transforms sampled over that interval.
//
// renderBegin, renderEnd and frameBegin run on the host's thread; the transforms only read the
// samples and the frame and run on render threads at once.
#pragma once

#include "sobrane/kelocamerasampler.h"
#include "sobrane/transform.h"

#include <vector>

class INode;

class AnimatedCameraSampler final : public KUtils::KeloCameraSampler {
public:
  // The core's renderBegin, then the sequence's camera node and samples per frame (below 1
  // counts as 1).
  void renderBegin(KUtils::KeloRenderer* renderer) override;
  // The core's renderEnd; the samples go.
  void renderEnd(KUtils::KeloRenderer* renderer) override;
  // The core's frameBegin, then the frame's camera transforms (camera node's object transform
  // after world-space modifiers, without scale) at every step of 1 / (samples per frame) frames
  // from the last step at or before the shutter's start to the first at or after its end. The
  // steps are counted from tick 0, so a frame takes the same samples whichever frames render
  // with it. Without a camera node there are no samples.
  void frameBegin(KUtils::KeloRenderer* renderer) override;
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
  int sampleCount() const { return samples_.empty() ? 0 : static_cast<int>(samples_.size()) - 1; }
  // The sampled camera-to-world transforms, n + 1 of them after a frameBegin with a camera.
  const std::vector<KUtils::Transform>& samples() const { return samples_; }

private:
  // The two samples around time and the weight of the second; false when nothing moves.
  bool blend(double time, const KUtils::Transform*& first, const KUtils::Transform*& second, float& weight) const;

  KUtils::KeloRenderer* renderer_ = nullptr;
  INode* camera_ = nullptr;
  int perFrame_ = 1;
  int firstTime_ = 0;  // ticks: the time of the first sample
  std::vector<KUtils::Transform> samples_;
};
