// The render meshes displaced in 3D (3D mapping or subdivision), fixed and moving: each frame
// they read their displacement settings from the node's displacement modifier, or from the
// renderer's displacement settings for a material that asks for displacement, and refresh the
// displacement function through which their displaced primitives ask for heights.
#pragma once

#include "displacement/displacementfunc.h"
#include "displacement/displacementsettings.h"
#include "geometry/fixedrendermesh.h"
#include "geometry/movingrendermesh.h"
#include "sobrane/box.h"
#include "sobrane/movingbox.h"

class KeloDisplacementMod;

class Fixed3dDisplacedMesh final : public FixedRenderMesh {
public:
  DisplacementSettings settings;
  KUtils::Box normalBox;  // the mesh moved along its normals over the height range
  KUtils::KeloCore* core = nullptr;
  DisplacementFunction function;

  // Bound to modifier, or to the renderer's displacement settings when it is null.
  explicit Fixed3dDisplacedMesh(KeloDisplacementMod* modifier) { settings.modifier = modifier; }

  // Places the mesh, then fills the settings at the instance's frame time and builds the face
  // connectivity when keepContinuity asks for it.
  void init(const KUtils::Transform& placement, StaticMeshInfo& mesh, KUtils::SurfaceShader* shader,
            KRenderInstance* owner, KUtils::KeloCore* core, const KUtils::Transform& second,
            const KUtils::Transform& third) override;
  // Keeps the core; for a visible instance takes the normal-bound box and refreshes the function
  // for the frame.
  void compileGeometry(KUtils::KeloCore* core) override;
};

class Moving3dDisplacedMesh final : public MovingRenderMesh {
public:
  DisplacementSettings settings;
  KUtils::MovingBox movingBox;  // the step's normal-bound box
  DisplacementFunction function;

  explicit Moving3dDisplacedMesh(KeloDisplacementMod* modifier) { settings.modifier = modifier; }

  // Fills the settings at the instance's frame time; for a step to add, takes the step's moving
  // box, checks the topology and refreshes the function from this sample towards the next one
  // (this one again after a topology change).
  void compileGeometry(KUtils::KeloCore* core) override;
};
