// Rays and hit receivers for the ray server's tests.
#pragma once

#include <vector>

#include "sobrane/hitreceiver.h"
#include "sobrane/raycastrecord.h"

// A query from origin along direction over [tMin, tMax] that skips no primitive (ids start at 1).
inline KUtils::RaycastRecord makeQuery(const KUtils::Vector& origin, const KUtils::Vector& direction,
                                       double tMin = 0.0, double tMax = 1e30) {
  KUtils::RaycastRecord rc = {};
  rc.setRay(origin, direction);
  rc.tMin = tMin;
  rc.tMax = tMax;
  rc.skipId = 0;
  return rc;
}

// Takes the first, that is the closest, hit.
class ClosestHit : public KUtils::HitReceiver {
public:
  int hits = 0;
  KUtils::HitState hit = {};

  int report(KUtils::RaycastRecord& rc, int isHit, int) override {
    if (isHit) {
      hits++;
      hit = rc.hit;
    }
    return 0;
  }
};

// Records every call and answers from a script (1 once the script runs out).
class RecordingReceiver : public KUtils::HitReceiver {
public:
  struct Call {
    int hit;
    int number;
    double distance;
    int id;
  };
  std::vector<Call> calls;
  std::vector<int> answers;

  int report(KUtils::RaycastRecord& rc, int hit, int number) override {
    calls.push_back(Call{hit, number, rc.hit.distance, rc.hit.id});
    size_t index = calls.size() - 1;
    return index < answers.size() ? answers[index] : 1;
  }
};
