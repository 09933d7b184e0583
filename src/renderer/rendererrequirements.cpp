/*
 * Forwards both host queries to the KRender it refers to, which must outlive it.
 */
#include "renderer/rendererrequirements.h"

#include "renderer/krender.h"

bool RendererRequirements::HasRequirement(int requirement) { return renderer.hasRequirement(requirement); }

BaseInterface* RendererRequirements::GetInterface(Interface_ID id) { return renderer.GetInterface(id); }
