// Which scene nodes take part in a render.
#pragma once

#include <windows.h>

class INode;
class Object;

namespace KUtils {
class SequenceData;
}  // namespace KUtils

// A scene object that carries render settings answers this identifier through
// GetInterface(ULONG) and takes the interface back with ReleaseInterface. No object of the system
// answers it; the driver keeps what it is handed for the sequence.
constexpr ULONG RenderSettingsInterfaceId = 0x1032005;

// The base object of the node's object reference; null without one.
Object* baseObjectOf(INode* node);

// A node without a base object does not take part. A render-settings object always does; a light
// when the sequence renders lights and the node is visible or hidden lights are rendered; any
// other node when it is renderable, visible or hidden objects are rendered, and not frozen while
// the render flags hide frozen objects (8).
bool passesRenderFilter(INode* node, const KUtils::SequenceData& data);
