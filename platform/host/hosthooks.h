// What tests observe of the host stand-in beyond its own API. Production code never includes
// this header.
#pragma once

#include "host/classid.h"
#include "host/paramdef.h"

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class Bitmap;
class ExclList;
class IRollupWindow;
class ReferenceTarget;

namespace hosthooks {

struct Broadcast {
  int code;
  void *callParam;
};

// Every BroadcastNotification since the last clear, in order: the newest 65536 of them.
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

// The bitmap manager's file-output dialog: the answer is the file the user picks for the
// proposed name (nullopt, or no function: cancelled). Each request records its parent window
// and the proposed name.
struct FileOutputRequest {
  HWND parent;
  std::string proposed;
};
void setFileOutputAnswer(std::function<std::optional<std::string>(const std::string &proposed)> answer);
std::vector<FileOutputRequest> fileOutputRequests();
void clearFileOutputRequests();

// Bitmap calls that fail while set: creation gives null, the others BMMRES_IOERROR.
enum class BitmapCall { create, openOutput, write, close };
void setBitmapCallFails(BitmapCall call, bool fails);

// The host's frame buffer windows that Bitmap::Display opened and that are still open, oldest
// first; closing them deletes their bitmaps.
struct FrameBufferWindow {
  Bitmap *bitmap;
  std::string title;
  int position;
  BOOL autonomous;
  BOOL crop;
  bool hasCropCallback;
};
std::vector<FrameBufferWindow> frameBufferWindows();
void closeFrameBufferWindows();

// The exclusion-list dialog: the script edits the list it is given and answers whether the user
// pressed OK (no function: cancelled, the list left as it was). Each request records the list
// and whether the include choice was offered.
struct ExclusionListRequest {
  ExclList *list;
  BOOL includeFlag;
};
void setExclusionListAnswer(std::function<bool(ExclList &list)> answer);
std::vector<ExclusionListRequest> exclusionListRequests();
void clearExclusionListRequests();

} // namespace hosthooks
