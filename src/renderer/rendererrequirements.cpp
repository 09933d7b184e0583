#include "renderer/rendererrequirements.h"

#include "renderer/krender.h"

bool RendererRequirements::HasRequirement(int requirement) { return renderer.hasRequirement(requirement); }
