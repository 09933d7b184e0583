// tintmask's resources: its string table and the about rollout's dialog, found by the platform's
// resource loaders through the module handle.
#pragma once

#include <windows.h>

namespace tintmask {

constexpr int descriptionStringId = 1;
constexpr int gbufOnStringId = 13;
constexpr int gbufIdStringId = 14;
constexpr int isMatIdStringId = 19;
constexpr int aboutDialogId = 117;

}  // namespace tintmask

// The module's handle, kept by its entry; null before the first call.
HINSTANCE tintmaskInstance();
