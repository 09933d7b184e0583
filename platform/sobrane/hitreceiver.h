// The core's receiver of a ray's hits, nearest first.
#pragma once

namespace KUtils {

struct RaycastRecord;

class HitReceiver {
public:
  // Called with hit 1 for each hit while rc holds it, and once with hit 0 when the hits run out
  // (never after an answer of 0). hitNumber is 0 for the first hit, then 2, 3, ... (hits so far
  // including this one); with hit 0 it is the count reported. A non-zero answer asks for more.
  virtual int report(RaycastRecord& rc, int hit, int hitNumber) = 0;

protected:
  ~HitReceiver() = default;
};

}  // namespace KUtils
