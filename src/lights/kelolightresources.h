// quilmar's resources of the area light: its rollout (dialog 136) and the texts of its parameter
// table, the parameters' local names and the items of its two drop-down lists.
#pragma once

#include "host/paramdef.h"

#include <windows.h>

#include <vector>

namespace kelolightresources {

// The string id of a parameter's local name; 0 for the parameters without one.
int localNameId(ParamID id);
// String ids of the "Type:" items (plane, dome, sphere) and of the "Units:" items (0 to 4).
constexpr int typeItems[] = {13640, 13641, 13642};
constexpr int unitItems[] = {13650, 13651, 13652, 13653, 13654};

const std::vector<kwin32::ModuleResource>& resources();

}  // namespace kelolightresources
