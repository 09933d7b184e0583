/*
 * Samples the scene camera's transform at fixed steps across a frame's shutter and uses the
 * samples to move points, vectors and rays. renderBegin picks the camera and the step rate;
 * frameBegin refills samples_ and firstTime_ from them, so it has to run after renderBegin and
 * before the transforms. Each transform asks blend for two neighbouring samples and a weight, goes
 * through worldToCamera and mixes the two results linearly. When blend returns false, the input
 * passes through unchanged.
 */
#include "driver/animatedcamerasampler.h"

#include "driver/hostvalues.h"
#include "driver/sequencedata.h"
#include "host/interval.h"
#include "host/inode.h"
#include "sobrane/keloframedata.h"
#include "sobrane/kelorenderer.h"
#include "sobrane/ray.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

using KUtils::Transform;
using KUtils::Vector;

namespace {

// The tick of step k of 1 / perFrame frames from tick 0, rounded down.
int stepTime(int64_t k, int perFrame) {
  const int64_t ticks = k * GetTicksPerFrame();
  // Integer division truncates toward zero, so a negative remainder needs one tick less to round
  // down: -4 ticks at 3 steps per frame give -1 with remainder -1, hence -2.
  return static_cast<int>(ticks / perFrame - (ticks % perFrame < 0 ? 1 : 0));
}

}  // namespace

void AnimatedCameraSampler::renderBegin(KUtils::KeloRenderer* renderer) {
  KeloCameraSampler::renderBegin(renderer);
  renderer_ = renderer;
  samples_.clear();
  const auto* sequence = static_cast<const KUtils::SequenceData*>(renderer->getSequenceData());
  camera_ = sequence ? sequence->cameraNode : nullptr;
  perFrame_ = sequence ? std::max(sequence->cameraSamplesPerFrame, 1) : 1;
}

void AnimatedCameraSampler::renderEnd(KUtils::KeloRenderer* renderer) {
  KeloCameraSampler::renderEnd(renderer);
  samples_.clear();
  camera_ = nullptr;
  renderer_ = nullptr;
}

void AnimatedCameraSampler::frameBegin(KUtils::KeloRenderer* renderer) {
  KeloCameraSampler::frameBegin(renderer);
  samples_.clear();
  const KUtils::KeloFrameData* frame = renderer->getFrameData();
  if (!camera_ || !frame) return;
  const double stepsPerTick = static_cast<double>(perFrame_) / GetTicksPerFrame();
  const auto first = static_cast<int64_t>(std::floor(frame->shutterStart * stepsPerTick));
  // Rounding outward keeps the shutter between samples: step positions 10.2 to 10.9 give first 10
  // and last 11. The lower bound keeps the reserved size at 1 or more even if the end lies before
  // the start.
  const auto last = std::max(static_cast<int64_t>(std::ceil(frame->shutterEnd * stepsPerTick)), first);
  firstTime_ = stepTime(first, perFrame_);
  samples_.reserve(static_cast<size_t>(last - first) + 1);
  for (int64_t k = first; k <= last; k++) {
    Matrix3 tm = camera_->GetObjTMAfterWSM(stepTime(k, perFrame_));
    tm.NoScale();
    samples_.push_back(toTransform(tm));
  }
}

bool AnimatedCameraSampler::blend(double time, const Transform*& first, const Transform*& second,
                                  float& weight) const {
  if (!renderer_ || samples_.empty()) return false;
  const KUtils::KeloFrameData* frame = renderer_->getFrameData();
  if (!frame || !frame->nodeView) return false;
  double t = frame->shutterStart + (frame->shutterEnd - frame->shutterStart) * time;
  double c = perFrame_ * (t - firstTime_) / static_cast<double>(GetTicksPerFrame());
  double below = std::floor(c);
  weight = static_cast<float>(c - below);
  // Clamped as doubles first: far times must not overflow the index.
  double last = sampleCount();
  // Only the indices are clamped, not the weight. With 5 samples, c = 2.25 blends samples 2 and 3
  // by 0.25, while c = -0.5 picks sample 0 twice and c = 6.3 sample 4 twice, so the weight has no
  // effect there.
  int i0 = static_cast<int>(std::clamp(below, 0.0, last));
  int i1 = static_cast<int>(std::clamp(below + 1.0, 0.0, last));
  first = &samples_[i0];
  second = &samples_[i1];
  return true;
}

void AnimatedCameraSampler::transformPoint(Vector& out, const Vector& p, double time) {
  const Transform *first, *second;
  float weight;
  if (!blend(time, first, second, weight)) {
    out = p;
    return;
  }
  Vector q = renderer_->getFrameData()->worldToCamera.transformPoint(p);
  Vector a = first->transformPoint(q);
  // The transformed points are blended, not the matrices. p is no longer read here, so out may be
  // the same object as p.
  out = a + (second->transformPoint(q) - a) * weight;
}

void AnimatedCameraSampler::transformVector(Vector& out, const Vector& v, double time) {
  const Transform *first, *second;
  float weight;
  if (!blend(time, first, second, weight)) {
    out = v;
    return;
  }
  Vector q = renderer_->getFrameData()->worldToCamera.transformVector(v);
  Vector a = first->transformVector(q);
  out = a + (second->transformVector(q) - a) * weight;
}

void AnimatedCameraSampler::transformRay(KUtils::Ray& out, const KUtils::Ray& ray, double time) {
  const Transform *first, *second;
  float weight;
  if (!blend(time, first, second, weight)) {
    out = ray;
    return;
  }
  const Transform& toCamera = renderer_->getFrameData()->worldToCamera;
  Vector p = toCamera.transformPoint(ray.p);
  Vector d = toCamera.transformVector(ray.dir);
  Vector a = first->transformPoint(p);
  Vector b = first->transformVector(d);
  // The blended direction is not normalised again, so its length can differ from that of ray.dir.
  out = KUtils::Ray(a + (second->transformPoint(p) - a) * weight, b + (second->transformVector(d) - b) * weight);
}
