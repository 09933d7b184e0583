// The choice of the render mesh of a mesh render instance, by the node's displacement modifier,
// its material and the render settings.
#pragma once

class FixedRenderMesh;
class MovingRenderMesh;
class KRenderInstance;

namespace KUtils {
class KeloCore;
}  // namespace KUtils

// The kinds of render mesh, in the order the choice tests them.
enum class RenderMeshKind { displaced2d, displaced3d, dynamic, plain };

// The kind for instance: a displacement modifier (the first enabled one down the node's stack)
// with displacement on gives 2d for type 0, else 3d; a material asking for displacement with
// displacement on and the renderer's override on gives 3d; the "Dynamic" default geometry gives
// dynamic; otherwise plain.
RenderMeshKind chooseRenderMeshKind(KRenderInstance* instance, KUtils::KeloCore* core);

// A new fixed render mesh of the chosen kind, with the log line that names it; the caller owns
// it. Subdivision displacement is not available yet: it logs so and makes the plain kind.
FixedRenderMesh* FixedMeshFactory(KRenderInstance* instance, KUtils::KeloCore* core);

// A new moving render mesh of the chosen kind for one geometry sample, with the same log line
// as FixedMeshFactory; the caller owns it. Subdivision displacement falls back to the plain kind
// as there.
MovingRenderMesh* MovingMeshFactory(KRenderInstance* instance, KUtils::KeloCore* core);
