// The regions of one frame, shared by the client's render threads and its render servers. The
// bucket order hands them out; a region a server took but did not finish goes back to the pool,
// and render threads wait for such returns while servers still hold regions.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "sobrane/regionsequence.h"

namespace KUtils {

class RegionPool {
public:
  // A frame's regions in order's order; nothing outstanding.
  void start(RegionSequence* order);
  // For a render thread: a returned region first, else the next of the order. With none left it
  // waits while servers hold regions (waking every 100 ms to ask stop); false when all regions
  // are handed out and none is outstanding, or stop answers true.
  bool takeLocal(SequenceRegion& region, const std::function<bool()>& stop);
  // For a server: the same, without waiting; the region counts as outstanding until it is
  // finished or given back.
  bool takeRemote(SequenceRegion& region);
  // A server's region arrived.
  void remoteFinished();
  // A server's region did not arrive: it goes to the next render thread.
  void giveBack(const SequenceRegion& region);
  // Wakes the waiting render threads (an abort).
  void wake();

private:
  bool takeAvailable(SequenceRegion& region);

  std::mutex lock;
  std::condition_variable changed;
  RegionSequence* order = nullptr;
  std::deque<SequenceRegion> returned;
  int outstanding = 0;
};

}  // namespace KUtils
