#include "driver/animatedcamerasampler.h"

#include "driver/hostvalues.h"
#include "driver/sequencedata.h"
#include "host/coreinterface.h"
#include "host/inode.h"
#include "sobrane/keloframedata.h"
#include "sobrane/kelorenderer.h"
#include "sobrane/ray.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

using KUtils::Transform;
using KUtils::Vector;

void AnimatedCameraSampler::renderBegin(KUtils::KeloRenderer* renderer) {
  KeloCameraSampler::renderBegin(renderer);
  renderer_ = renderer;
  samples_.clear();
  sampleCount_ = 0;
  const auto* sequence = static_cast<const KUtils::SequenceData*>(renderer->getSequenceData());
  INode* camera = sequence ? sequence->cameraNode : nullptr;
  if (!camera) return;
  Interval range = GetCOREInterface()->GetAnimRange();
  int ticksPerFrame = GetTicksPerFrame();
  rangeStart_ = range.Start();
  rangeEnd_ = range.End() + ticksPerFrame;
  int perFrame = std::max(sequence->cameraSamplesPerFrame, 1);
  sampleCount_ = std::max((rangeEnd_ - rangeStart_) / ticksPerFrame, 0) * perFrame;
  samples_.reserve(static_cast<size_t>(sampleCount_) + 1);
  for (int i = 0; i <= sampleCount_; i++) {
    int64_t span = static_cast<int64_t>(rangeEnd_) - rangeStart_;
    TimeValue t = sampleCount_ ? static_cast<TimeValue>(rangeStart_ + span * i / sampleCount_) : rangeStart_;
    Matrix3 tm = camera->GetObjTMAfterWSM(t);
    tm.NoScale();
    samples_.push_back(toTransform(tm));
  }
}

void AnimatedCameraSampler::renderEnd(KUtils::KeloRenderer* renderer) {
  KeloCameraSampler::renderEnd(renderer);
  samples_.clear();
  sampleCount_ = 0;
  renderer_ = nullptr;
}

bool AnimatedCameraSampler::blend(double time, const Transform*& first, const Transform*& second,
                                  float& weight) const {
  if (!renderer_ || samples_.empty()) return false;
  const KUtils::KeloFrameData* frame = renderer_->getFrameData();
  if (!frame || !frame->nodeView) return false;
  double t = frame->shutterStart + (frame->shutterEnd - frame->shutterStart) * time;
  double c = sampleCount_ ? sampleCount_ * (t - rangeStart_) / (static_cast<double>(rangeEnd_) - rangeStart_) : 0.0;
  double below = std::floor(c);
  weight = static_cast<float>(c - below);
  // Clamped as doubles first: far times must not overflow the index.
  double last = sampleCount_;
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
  out = KUtils::Ray(a + (second->transformPoint(p) - a) * weight, b + (second->transformVector(d) - b) * weight);
}
