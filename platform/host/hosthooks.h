// What tests observe of the host stand-in beyond its own API. Production code never includes
// this header.
#pragma once

#include <vector>

namespace hosthooks {

struct Broadcast {
  int code;
  void *callParam;
};

// Every BroadcastNotification since the last clear, in order.
std::vector<Broadcast> broadcasts();
void clearBroadcasts();

} // namespace hosthooks
