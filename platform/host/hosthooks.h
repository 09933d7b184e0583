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

// What Mesh::checkNormals does, for tests of renderers' normal builds: build the render normals
// (the default), leave them unbuilt, or throw std::bad_alloc, a text or an int.
enum class NormalBuild { build, leaveUnbuilt, throwBadAlloc, throwText, throwOther };
void setNormalBuild(NormalBuild behaviour);

} // namespace hosthooks
