// The fur plug-in's string table: its description, the rollout titles and the parameters'
// display names, by string id.
#pragma once

#include <windows.h>

#include <span>

namespace kwin32 {
struct ModuleResource;
}

namespace fur {

constexpr int descriptionStringId = 1;
constexpr int paramsTitleStringId = 2;
constexpr int mapsTitleStringId = 22;
constexpr int displayTitleStringId = 37;

// The text of string id, or null when the table has none.
const char *furString(int id);

// The strings and the three rollout templates, as the module's resource table lists them.
std::span<const kwin32::ModuleResource> furResources();

}  // namespace fur
