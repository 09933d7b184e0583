// The fur plug-in's string table: its description, the rollout titles and the parameters'
// display names, by string id.
#pragma once

#include <windows.h>

namespace fur {

constexpr int descriptionStringId = 1;
constexpr int paramsTitleStringId = 2;
constexpr int mapsTitleStringId = 22;
constexpr int displayTitleStringId = 37;

// The text of string id, or null when the table has none.
const char *furString(int id);

// The strings and the three rollout templates, as the module's resource table lists them. The
// count is a constant so that the module's exported table needs no code to fill it: a table
// written at load time would be written through the dynamic linker, into whichever module's
// table of that name it finds first.
constexpr int furResourceCount = 45;
extern const kwin32::ModuleResource furResources[furResourceCount];

}  // namespace fur
