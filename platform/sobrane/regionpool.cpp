/*
 * Shares out the regions under one mutex, which also serialises the calls to the order's next.
 * Each successful takeRemote raises outstanding and must be matched by one remoteFinished or
 * giveBack. Without that match takeLocal goes on waiting until stop answers true.
 */
#include "sobrane/regionpool.h"

#include <chrono>

namespace KUtils {

void RegionPool::start(RegionSequence* sequence) {
  std::lock_guard<std::mutex> guard(lock);
  order = sequence;
  returned.clear();
  outstanding = 0;
}

// The caller must hold lock, since this touches returned and the order without locking.
bool RegionPool::takeAvailable(SequenceRegion& region) {
  if (!returned.empty()) {
    region = returned.front();
    returned.pop_front();
    return true;
  }
  int index;
  SequenceRegion* next = order ? order->next(0, &index) : nullptr;
  if (!next) return false;
  region = *next;
  return true;
}

bool RegionPool::takeLocal(SequenceRegion& region, const std::function<bool()>& stop) {
  std::unique_lock<std::mutex> guard(lock);
  for (;;) {
    if (stop()) return false;
    if (takeAvailable(region)) return true;
    // giveBack lowers the count and queues its region under one lock, so zero here means nothing
    // can come back.
    if (outstanding == 0) return false;
    changed.wait_for(guard, std::chrono::milliseconds(100));
  }
}

bool RegionPool::takeRemote(SequenceRegion& region) {
  std::lock_guard<std::mutex> guard(lock);
  if (!takeAvailable(region)) return false;
  outstanding++;
  return true;
}

void RegionPool::remoteFinished() {
  std::lock_guard<std::mutex> guard(lock);
  outstanding--;
  changed.notify_all();
}

void RegionPool::giveBack(const SequenceRegion& region) {
  std::lock_guard<std::mutex> guard(lock);
  outstanding--;
  returned.push_back(region);
  changed.notify_all();
}

void RegionPool::wake() {
  std::lock_guard<std::mutex> guard(lock);
  changed.notify_all();
}

}  // namespace KUtils
