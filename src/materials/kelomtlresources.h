// The main material's resources in quilmar's resource table: its strings (rollout titles,
// drop-down items, parameter display names) the dialogs of its rollouts and
// its browser icons.
#pragma once

#include <windows.h>

#include <vector>

const std::vector<kwin32::ModuleResource> &keloMtlResources();
