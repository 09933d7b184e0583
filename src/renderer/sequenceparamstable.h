// How the render settings flatten into the core's sequence parameters. One table says, for each
// entry, the setting it takes, the value the sequence record's reset gives it and the value of
// material-editor renders; the entries that are computed from several settings follow the table.
#pragma once

#include "host/paramblockdesc.h"

#include <functional>

class IParamBlock2;
namespace KUtils {
class KeloSequenceParams;
}

// The block of a settings id, null when the renderer has none.
using SettingsBlocks = std::function<IParamBlock2*(BlockID)>;

// The values every sequence starts from; entries that the reset does not name keep theirs.
void resetSequenceParams(KUtils::KeloSequenceParams& params);
// The fixed values of material-editor renders; antialiasing (the host's material-editor
// antialiasing flag) selects the adaptive subdivision sampler at rate 2. Entries without a
// material-editor value keep theirs.
void setMtlEditSequenceParams(KUtils::KeloSequenceParams& params, bool antialiasing);
// Every entry from the settings at time 0, the computed ones included; ticksPerFrame sets the
// motion-blur geometry step. The secondary-ray bias is the setting as it is.
void readSequenceParams(KUtils::KeloSequenceParams& params, const SettingsBlocks& blocks,
                        int ticksPerFrame);
// Only the four cache auto-save file names, as readSequenceParams reads them.
void readAutoSaveFileNames(KUtils::KeloSequenceParams& params, const SettingsBlocks& blocks);
