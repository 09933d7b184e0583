// Presets: named sets of render settings kept as text in a presets file, one roll-up (settings
// block, numbered as the renderer's GetParamBlock) per selected bit of a 32-bit mask, bit k
// selecting roll-up k + 1. Every function returns an empty chain on success.
#pragma once

#include "foundation/errorchain.h"

#include <string>
#include <utility>
#include <vector>

class KRender;

// The current presets file: the first line of the pointer file in the plug-in configuration
// folder without its line ends, or the default presets file there when the pointer file cannot
// be opened or is empty. A pointer file holding only a line end gives an empty path.
std::string presetsFilePath();
// The default presets file, "kelo.cfg" in the plug-in configuration folder.
std::string defaultPresetsFilePath();

// With a name, makes it the only line of the pointer file; with null, removes the pointer file
// (back to the default presets file).
ErrorChain setPresetsFile(const char* presetsFile);

// Applies every roll-up of the named preset to the renderer's blocks at the host's current
// time; the mask is not consulted. A preset missing from the file is success. Follows "file"
// redirects; a redirect to a file already visited is an error.
ErrorChain loadPreset(const char* presetsFile, const char* name, unsigned mask, KRender* renderer);

// Replaces any preset of that name by the selected roll-ups of the renderer, appended to the file
// the deletion ended in; the file is replaced as deletePreset replaces it, so a save that cannot
// be written leaves it as it was. A string value holding a double quote cannot be read back: its
// line is left out and named in the returned chain, the rest is saved.
ErrorChain savePreset(const char* presetsFile, const char* name, unsigned mask, KRender* renderer);

// Removes every preset of that name; the other presets are kept in order, everything outside
// them is dropped. The path of the file finally worked on (after redirects) goes to pathBuffer.
// A missing file is success. The new contents go to a scratch file created beside the file,
// which then replaces it in one atomic rename; a device, a pipe, or a redirect target that does
// not read to its end as preset items, redirects and comments is left untouched with an error.
ErrorChain deletePreset(const char* presetsFile, const char* name, char* pathBuffer, int bufferSize);

// The names of the presets in the file, in file order (redirects followed); empty when it
// cannot be read.
std::vector<std::string> presetNames(const char* presetsFile);

// The roll-ups a preset can hold, in roll-up order: each block's number and display name, the
// block named "about" (in any letter case) left out.
std::vector<std::pair<int, std::string>> presetRollups(KRender* renderer);
