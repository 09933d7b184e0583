// The module resources of the renderer's rollouts: the 19 templates and the About picture.
#pragma once

#include <windows.h>

#include <vector>

const std::vector<kwin32::ModuleResource>& rolloutResources();
