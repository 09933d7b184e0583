// What tests observe of the host stand-in beyond its own API. Production code never includes
// this header.
#pragma once

#include "host/classid.h"
#include "host/paramdef.h"

#include <windows.h>

#include <functional>
#include <vector>

class IRollupWindow;
class ReferenceTarget;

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

// The user's part in the host's custom controls and rollouts: the colour chosen in a swatch's
// picker (CC_COLOR_CHANGE follows), a thing dropped on a custom button through its
// drag-and-drop manager (false when it has none or refuses), a click on a rollup page's title
// bar (it opens or rolls up), and the answer of the browsers that map, material, bitmap and
// node buttons open (null, or no function: cancelled).
void pickSwatchColor(HWND swatch, COLORREF color);
bool dropOnButton(HWND button, ReferenceTarget *thing, SClass_ID type);
void toggleRollupPage(IRollupWindow *rollup, HWND page);
void setBrowserAnswer(std::function<ReferenceTarget *(ParamType2 type)> answer);

} // namespace hosthooks
