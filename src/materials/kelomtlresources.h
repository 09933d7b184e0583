// The main material's resources in quilmar's resource table: its strings (rollout titles,
// drop-down items, parameter display names).
#pragma once

#include <windows.h>

#include <vector>

const std::vector<kwin32::ModuleResource> &keloMtlResources();
