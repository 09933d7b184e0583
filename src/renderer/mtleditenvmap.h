// The environment of material-editor renders: wraps the material editor's environment map so that
// an environment lookup sees it as a latitude-longitude image around the scene.
#pragma once

#include "host/mtl.h"

class MtlEditEnvmap : public Texmap {
public:
  void GetClassName(std::string& name) override { name = "MtlEditEnvmap"; }
  Class_ID ClassID() override;

  // Black with alpha 0 without a source map. An environment lookup by the core evaluates the
  // source map at the (u, v) of the caller's world-space view direction, with the seam at +y,
  // -y at u = 0.5, +x at 0.75, and v from 0 straight down to 1 straight up; any other context
  // is handed to the source map unchanged.
  AColor EvalColor(ShadeContext& sc) override;

  // The map looked up; not owned, may be null. Set before the render threads start.
  void setSourceMap(Texmap* map) { sourceMap = map; }

private:
  Texmap* sourceMap = nullptr;
};
